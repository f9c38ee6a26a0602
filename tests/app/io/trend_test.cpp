// The trends of the analog input and counter windows: the rolling window, the CSV
// text and the counts per second on their own; then the windows against the
// in-process simulator, whose analog input ramps and whose counters count.
#include "app_test_support.hpp"

#include "shell/app_state.hpp"
#include "shell/dialogs.hpp"
#include "shell/windows.hpp"
#include "trend/trend_data.hpp"
#include "trend/trend_view.hpp"
#include "windows/frm_analog_io.hpp"
#include "windows/frm_counters.hpp"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QValueAxis>

#include <cmath>

using namespace nbtest;

namespace {

constexpr std::uint16_t kNode = 5;
constexpr int kAnalog = 0, kCounter = 1, kHsCounter = 2;
constexpr std::uint16_t kTimeoutMs = 500;

// Channel 1 rises by one a millisecond for a minute; channel 2 holds 4660 (0x1234).
const nlohmann::json kRampChannels = {{"channels",
                                       {{{"ramp", {{"min", 0}, {"max", 59999}, {"period_ms", 60000}}}},
                                        {{"constant", 4660}},
                                        {{"constant", 0}},
                                        {{"constant", 65535}}}}};

const QDateTime kStart = QDateTime(QDate(2026, 12, 17), QTime(5, 12, 3, 123));

nb::trend::Sample At(qint64 ms, std::vector<double> values) { return {kStart.addMSecs(ms), std::move(values)}; }

QPushButton* button(QWidget* w, const char* name) { return child<QPushButton>(w, QString::fromLatin1(name)); }

QValueAxis* valueAxis(QWidget* w) {
    QChart* chart = child<QChartView>(w, QStringLiteral("chtTrend"))->chart();
    return qobject_cast<QValueAxis*>(chart->axes(Qt::Vertical).value(0));
}

// The values of a channel's line, oldest first.
std::vector<double> lineValues(const nb::TrendView& trend, int channel) {
    std::vector<double> values;
    for (const QPointF& p : trend.points(channel)) values.push_back(p.y());
    return values;
}

QStringList fileLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    return lines;
}

}  // namespace

class TrendTest : public QObject {
    Q_OBJECT

    OneNodeBench bench_;
    nb::ScriptedDialogs dialogs_;
    QTemporaryDir dir_;

    static QWidget* open(int slot, std::uint8_t type, std::uint8_t sub_type) {
        nb::AppState& app = nb::App();
        app.SelectedSlot = static_cast<std::int16_t>(slot);
        app.SelectedType = type;
        app.SelectedSubType = sub_type;
        QWidget* w = nb::openModuleWindow(type);
        if (w == nullptr) qFatal("no window for type %d", type);
        return w;
    }

    static nb::frmAnalogInput* openAnalog() {
        auto* w = qobject_cast<nb::frmAnalogInput*>(open(kAnalog, 17, 1));
        if (w == nullptr) qFatal("no analog input window");
        return w;
    }

    // Reads `n` times, `gap_ms` apart.
    static void readTimes(QWidget* w, int n, int gap_ms = 15) {
        for (int i = 0; i < n; ++i) {
            button(w, "cmdReadInput")->click();
            QTest::qWait(gap_ms);
        }
    }

private slots:
    void initTestCase() { nb::setDialogs(&dialogs_); }
    void cleanupTestCase() { nb::setDialogs(nullptr); }
    void init() {
        bench_.start(
            {Node(kNode, {nodesim::ModuleSpec{17, 1, 0, kRampChannels},
                          nodesim::ModuleSpec{80, 1, 0, {{"rate_hz", {200, 0}}, {"flags", 17}, {"inputs", 17}}},
                          nodesim::ModuleSpec{82, 1, 0, {{"rate_hz", -400}, {"mode", 4}}}, Module(0, 0)})},
            kNode, kTimeoutMs, 4);
        dialogs_.messages.clear();
        dialogs_.answers_.clear();
    }
    void cleanup() { bench_.stop(); }

    // ---- The pieces on their own ----------------------------------------------------

    // The window keeps what lies within the span before the newest sample.
    void windowRolls() {
        nb::trend::Window window(300000);
        QCOMPARE(window.add(At(0, {1})), std::size_t{0});
        QCOMPARE(window.add(At(200000, {2})), std::size_t{0});
        QCOMPARE(window.add(At(300000, {3})), std::size_t{0});  // exactly the span: kept
        QCOMPARE(window.add(At(300001, {4})), std::size_t{1});
        QCOMPARE(window.add(At(900000, {5})), std::size_t{3});  // a long pause: only itself is left
        QCOMPARE(window.samples().size(), std::size_t{1});
        QCOMPARE(window.samples().front().values.front(), 5.0);
    }

    void csvText() {
        const std::deque<nb::trend::Sample> samples{At(0, {0, 65535}), At(1500, {2047.5, -3})};
        QCOMPARE(nb::trend::Csv({QStringLiteral("channel 1"), QStringLiteral("channel 2")}, samples),
                 QStringLiteral("time,channel 1,channel 2\n"
                                "2026-12-17T05:12:03.123,0,65535\n"
                                "2026-12-17T05:12:04.623,2047.5,-3\n"));
        QCOMPARE(nb::trend::Csv({QStringLiteral("counts/s")}, {}), QStringLiteral("time,counts/s\n"));
        // A column name that holds a comma, a quote or a line break is quoted as in
        // every other CSV file of the program, so each line keeps its columns.
        QCOMPARE(nb::trend::Csv({QStringLiteral("rate, 1/s"), QStringLiteral("say \"hi\""),
                                 QStringLiteral("two\nlines"), QStringLiteral("plain")},
                                {At(0, {1, 2, 3, 4})}),
                 QStringLiteral("time,\"rate, 1/s\",\"say \"\"hi\"\"\",\"two\nlines\",plain\n"
                                "2026-12-17T05:12:03.123,1,2,3,4\n"));
    }

    void countsPerSecond_data() {
        QTest::addColumn<quint32>("before");
        QTest::addColumn<quint32>("now");
        QTest::addColumn<qint64>("elapsed_ms");
        QTest::addColumn<bool>("up_only");
        QTest::addColumn<bool>("has_rate");
        QTest::addColumn<double>("rate");
        QTest::newRow("up") << 100u << 300u << qint64{500} << true << true << 400.0;
        QTest::newRow("standing") << 7u << 7u << qint64{250} << true << true << 0.0;
        QTest::newRow("up through the wrap") << 0xFFFFFFF0u << 0x10u << qint64{1000} << true << true << 32.0;
        QTest::newRow("up counter reset") << 5000u << 3u << qint64{500} << true << false << 0.0;
        QTest::newRow("down") << 1000u << 900u << qint64{2000} << false << true << -50.0;
        QTest::newRow("down through zero") << 10u << 0xFFFFFFF6u << qint64{1000} << false << true << -20.0;
        QTest::newRow("up through the signed top")
            << 0x7FFFFFFFu << 0x80000009u << qint64{1000} << false << true << 10.0;
        QTest::newRow("no time passed") << 1u << 2u << qint64{0} << true << false << 0.0;
    }
    void countsPerSecond() {
        QFETCH(quint32, before);
        QFETCH(quint32, now);
        QFETCH(qint64, elapsed_ms);
        QFETCH(bool, up_only);
        QFETCH(bool, has_rate);
        QFETCH(double, rate);
        const auto counting = up_only ? nb::trend::Counting::Up : nb::trend::Counting::UpDown;
        const std::optional<double> got = nb::trend::CountsPerSecond(before, now, elapsed_ms, counting);
        QCOMPARE(got.has_value(), has_rate);
        if (has_rate) QCOMPARE(*got, rate);
    }

    // The chart drops the points the window drops, whatever the order of events.
    void chartFollowsTheWindow() {
        nb::TrendView trend;
        trend.setChannels({QStringLiteral("1"), QStringLiteral("2")}, {QStringLiteral("a"), QStringLiteral("b")});
        for (int i = 0; i <= 20; ++i) trend.addSample(kStart.addSecs(i * 30), {double(i), double(-i)});
        trend.addSample(kStart.addSecs(700), {1, 2, 3});  // the wrong count: ignored
        // 300 s back from 600 s: samples 10 to 20.
        QCOMPARE(trend.samples().samples().size(), std::size_t{11});
        QCOMPARE(lineValues(trend, 0), (std::vector<double>{10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}));
        QCOMPARE(trend.points(1).size(), 11);
        QCOMPARE(trend.points(1).front(), QPointF(double(kStart.addSecs(300).toMSecsSinceEpoch()), -10));
        QVERIFY(trend.points(2).isEmpty());
    }

    // ---- The analog input window --------------------------------------------------------

    // Each accepted read adds the shown values to the lines, in order, as the boxes
    // show them; the boxes and the value axis follow Hex and Decimal.
    void analogReadsFollowTheRamp() {
        nb::frmAnalogInput* w = openAnalog();
        nb::TrendView* trend = w->trend();
        QCOMPARE(trend->channelCount(), 4);
        QCOMPARE(valueAxis(w)->labelFormat(), QStringLiteral("%X"));
        readTimes(w, 6);
        const std::vector<double> ramp = lineValues(*trend, 0);
        QCOMPARE(ramp.size(), std::size_t{6});
        for (std::size_t i = 1; i < ramp.size(); ++i) {
            QVERIFY2(ramp[i] > ramp[i - 1], "the ramp rises from read to read");
        }
        QCOMPARE(lineValues(*trend, 1), std::vector<double>(6, 4660));
        QCOMPARE(lineValues(*trend, 3), std::vector<double>(6, 65535));
        const QList<QPointF> points = trend->points(0);
        for (qsizetype i = 1; i < points.size(); ++i) QVERIFY(points[i].x() >= points[i - 1].x());
        QCOMPARE(child<QLineEdit>(w, QStringLiteral("txtAnalogIn_0"))->text(),
                 QString::number(static_cast<int>(ramp.back()), 16).toUpper());
        QCOMPARE(child<QLineEdit>(w, QStringLiteral("txtAnalogIn_1"))->text(), QStringLiteral("1234"));
        QCOMPARE(child<QLineEdit>(w, QStringLiteral("txtAnalogIn_3"))->text(), QStringLiteral("FFFF"));

        child<QRadioButton>(w, QStringLiteral("optDecimal"))->setChecked(true);
        QCOMPARE(child<QLineEdit>(w, QStringLiteral("txtAnalogIn_1"))->text(), QStringLiteral("4660"));
        QCOMPARE(child<QLineEdit>(w, QStringLiteral("txtAnalogIn_3"))->text(), QStringLiteral("65535"));
        QCOMPARE(valueAxis(w)->labelFormat(), QStringLiteral("%d"));
        // A failed read adds nothing.
        bench_.sim->set_node_faults(kNode, nodesim::FaultSpec{.drop_requests = 1.0});
        readTimes(w, 1);
        QCOMPARE(trend->points(0).size(), 6);
    }

    // The window's timer feeds the trend as it fills the boxes.
    void timerFeedsTheTrend() {
        nb::frmAnalogInput* w = openAnalog();
        button(w, "cmdStartTimer")->click();
        QTRY_VERIFY_WITH_TIMEOUT(w->trend()->points(0).size() >= 3, 4000);
        button(w, "cmdStartTimer")->click();
        QVERIFY(!w->timerRunning());
    }

    // Paused, reads still fill the boxes but the lines stay as they were; Resume
    // goes on from the next read.
    void pauseStopsTheLines() {
        nb::frmAnalogInput* w = openAnalog();
        readTimes(w, 3);
        QPushButton* pause = child<QPushButton>(w, QStringLiteral("cmdPause"));
        pause->click();
        QVERIFY(w->trend()->paused());
        QCOMPARE(pause->text(), QStringLiteral("&Resume"));
        const QList<QPointF> before = w->trend()->points(0);
        const QString box = child<QLineEdit>(w, QStringLiteral("txtAnalogIn_0"))->text();
        readTimes(w, 3);
        QCOMPARE(w->trend()->points(0), before);
        QCOMPARE(w->trend()->samples().samples().size(), std::size_t{3});
        QVERIFY(child<QLineEdit>(w, QStringLiteral("txtAnalogIn_0"))->text() != box);
        pause->click();
        QCOMPARE(pause->text(), QStringLiteral("&Pause"));
        readTimes(w, 2);
        QCOMPARE(w->trend()->points(0).size(), 5);
    }

    // A channel's box shows or hides its line; the value axis spans the shown lines.
    void channelsToggle() {
        nb::frmAnalogInput* w = openAnalog();
        readTimes(w, 2);
        QChart* chart = child<QChartView>(w, QStringLiteral("chtTrend"))->chart();
        QCOMPARE(chart->series().size(), 4);
        QVERIFY(valueAxis(w)->max() >= 65535);
        child<QCheckBox>(w, QStringLiteral("chkTrend_3"))->setChecked(false);
        QVERIFY(!chart->series().at(3)->isVisible());
        QVERIFY(chart->series().at(0)->isVisible());
        QVERIFY2(valueAxis(w)->max() < 65535, "the hidden line no longer sets the top");
        child<QCheckBox>(w, QStringLiteral("chkTrend_3"))->setChecked(true);
        QVERIFY(chart->series().at(3)->isVisible());
    }

    // Save CSV... writes the header and one row per point, every channel in decimal,
    // hidden lines too; a file that cannot be written is reported.
    void csvHoldsThePoints() {
        nb::frmAnalogInput* w = openAnalog();
        readTimes(w, 4);
        child<QCheckBox>(w, QStringLiteral("chkTrend_1"))->setChecked(false);
        const QString path = dir_.filePath(QStringLiteral("analog.csv"));
        dialogs_.answer(path);
        button(w, "cmdSaveCsv")->click();
        QCOMPARE(dialogs_.inputs.back().text, QStringLiteral("Save CSV"));
        const QStringList lines = fileLines(path);
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0], QStringLiteral("time,channel 1,channel 2,channel 3,channel 4"));
        const QList<QPointF> ramp = w->trend()->points(0);
        for (int i = 1; i < lines.size(); ++i) {
            const QStringList fields = lines[i].split(u',');
            QCOMPARE(fields.size(), 5);
            const QDateTime time = QDateTime::fromString(fields[0], QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
            QVERIFY2(time.isValid(), qPrintable(fields[0]));
            QCOMPARE(double(time.toMSecsSinceEpoch()), ramp[i - 1].x());
            QCOMPARE(fields[1].toDouble(), ramp[i - 1].y());
            QCOMPARE(fields.mid(2),
                     (QStringList{QStringLiteral("4660"), QStringLiteral("0"), QStringLiteral("65535")}));
        }
        QVERIFY(dialogs_.messages.empty());

        dialogs_.answer(std::nullopt);  // Cancel writes nothing
        button(w, "cmdSaveCsv")->click();
        QVERIFY(dialogs_.messages.empty());
        const QString nowhere = dir_.filePath(QStringLiteral("missing/analog.csv"));
        QVERIFY(!w->trend()->saveCsv(nowhere));
        QCOMPARE(dialogs_.messages.size(), std::size_t{1});
        QVERIFY(dialogs_.messages.front().text.startsWith(QStringLiteral("Cannot write ") + nowhere));
    }

    // ---- The counter windows ------------------------------------------------------------

    // Poll reads every half second; each read after the first gives the counts per
    // second: channel 1 counts 200 a second, channel 2 stands.
    void pulseCounterRates() {
        auto* w = qobject_cast<nb::frmCounter*>(open(kCounter, 80, 1));
        QVERIFY(w != nullptr);
        QCOMPARE(valueAxis(w)->labelFormat(), QStringLiteral("%.1f/s"));
        child<QCheckBox>(w, QStringLiteral("chkPoll"))->setChecked(true);
        QTRY_VERIFY_WITH_TIMEOUT(w->trend()->points(0).size() >= 2, 4000);
        child<QCheckBox>(w, QStringLiteral("chkPoll"))->setChecked(false);
        for (const double rate : lineValues(*w->trend(), 0))
            QVERIFY2(rate > 100 && rate < 300, qPrintable(QString::number(rate)));
        for (const double rate : lineValues(*w->trend(), 1)) QCOMPARE(rate, 0.0);
        // Reset on the read: the count went back, which is no rate.
        const qsizetype points = w->trend()->points(0).size();
        child<QCheckBox>(w, QStringLiteral("chkResetCh1"))->setChecked(true);
        QTest::qWait(50);
        button(w, "cmdReadInput")->click();
        QCOMPARE(w->trend()->points(0).size(), points);
    }

    // The high-speed counter counting down gives negative rates: 400 a second,
    // measured between reads whose times the window takes as they end. Each read
    // is timed here from its click to its return, so the simulator counted and the
    // window took its time somewhere inside: the rate must lie within what those
    // bounds allow, however long the reads took.
    void hsCounterRates() {
        auto* w = qobject_cast<nb::frmHSCounter*>(open(kHsCounter, 82, 1));
        QVERIFY(w != nullptr);
        QCOMPARE(w->trend()->channelCount(), 1);
        QElapsedTimer clock;
        clock.start();
        std::vector<std::pair<qint64, qint64>> reads;  // each read's start and end
        const auto read = [&] {
            const qint64 start = clock.elapsed();
            button(w, "cmdReadInput")->click();
            reads.emplace_back(start, clock.elapsed());
        };
        read();
        QVERIFY(w->trend()->points(0).isEmpty());  // one read is no rate yet
        QTest::qWait(250);
        read();
        QTest::qWait(250);
        read();
        const std::vector<double> rates = lineValues(*w->trend(), 0);
        QCOMPARE(rates.size(), std::size_t{2});
        for (std::size_t i = 0; i < rates.size(); ++i) {
            // Milliseconds between the two reads at the least and at the most, with
            // two either way for the clocks' whole milliseconds, and two counts either
            // way for the simulator's whole counts.
            const double shortest = static_cast<double>(reads[i + 1].first - reads[i].second - 2);
            const double longest = static_cast<double>(reads[i + 1].second - reads[i].first + 2);
            const double fastest = (400.0 * longest / 1000.0 + 2) * 1000.0 / shortest;
            const double slowest = (400.0 * shortest / 1000.0 - 2) * 1000.0 / longest;
            QVERIFY2(rates[i] <= -slowest && rates[i] >= -fastest,
                     qPrintable(QStringLiteral("%1 outside [%2, %3]").arg(rates[i]).arg(-fastest).arg(-slowest)));
        }
    }
};

NB_TEST_MAIN(TrendTest)
#include "trend_test.moc"
