// The counter windows as a user meets them: their choices, the high-speed
// counter's range output and frequency against the in-process simulator, and
// nothing cut or overlapping.
#include "app_test_support.hpp"
#include "layout_checks.hpp"

#include "shell/app_state.hpp"
#include "shell/windows.hpp"
#include "windows/frm_counters.hpp"

#include <nodesim/modules/hs_counter.hpp>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

using namespace nbtest;

namespace {

constexpr std::uint16_t kNode = 1;
constexpr int kCounter = 0, kHsCounter = 1;
constexpr std::uint16_t kTimeoutMs = 1000;

QRadioButton* radio(QWidget* w, const char* name) { return child<QRadioButton>(w, QString::fromLatin1(name)); }
void click(QWidget* w, const char* name) { child<QPushButton>(w, QString::fromLatin1(name))->click(); }

}  // namespace

class CounterWindowsTest : public QObject {
    Q_OBJECT

    OneNodeBench bench_;

    static QWidget* open(int slot, std::uint8_t type) {
        nb::AppState& app = nb::App();
        app.SelectedSlot = static_cast<std::int16_t>(slot);
        app.SelectedType = type;
        app.SelectedSubType = 1;
        QWidget* w = nb::openModuleWindow(type);
        if (w == nullptr) qFatal("no window for type %d", type);
        return w;
    }

    // The range items (command 161 or 162) the simulator received, oldest first.
    std::vector<std::uint8_t> rangeCommands() {
        std::vector<std::uint8_t> found;
        for (const nodesim::Datagram& d : bench_.sim->received()) {
            const auto request = nodesim::parse_request(d.bytes);
            if (!request) continue;
            for (const auto& item : request->items) {
                if (item.command == 161 || item.command == 162) found.push_back(item.command);
            }
        }
        return found;
    }

private slots:
    void init() {
        bench_.start(
            {Node(kNode, {Module(80, 1), nodesim::ModuleSpec{82, 1, 0, {{"rate_hz", 100}, {"mode", 4}, {"flags", 3}}},
                          Module(0, 0)})},
            kNode, kTimeoutMs, 3);
    }
    void cleanup() { bench_.stop(); }

    // Each window at least as large as designed, its content fitting inside it.
    void fit_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("width_twips");
        QTest::addColumn<int>("height_twips");
        QTest::newRow("pulse counter") << 80 << 9630 << 2130;
        QTest::newRow("high-speed counter") << 82 << 10485 << 4485;
    }
    void fit() {
        QFETCH(int, type);
        QFETCH(int, width_twips);
        QFETCH(int, height_twips);
        QWidget* w = open(type == 80 ? kCounter : kHsCounter, static_cast<std::uint8_t>(type));
        QVERIFY(QTest::qWaitForWindowExposed(nb::frameOf(w)));
        const QStringList problems = LayoutProblems(w);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        const QSize designed = nb::pxSize(width_twips, height_twips);
        QVERIFY(nb::frameOf(w)->width() >= designed.width());
        QVERIFY(nb::frameOf(w)->height() >= designed.height());
    }

    // Output and number base are two choices: picking one leaves the other, and
    // Send Range as the window opens goes to output 1.
    void rangeChoices() {
        QWidget* w = open(kHsCounter, 82);
        QVERIFY(radio(w, "optOutput1")->isChecked());
        QVERIFY(radio(w, "optOutputRangeHex")->isChecked());

        bench_.sim->clear_log();
        click(w, "cmdSendRange");
        QCOMPARE(rangeCommands(), std::vector<std::uint8_t>{161});

        QTest::mouseClick(radio(w, "optOutputRangeDecimal"), Qt::LeftButton);
        QTest::mouseClick(radio(w, "optOutputRangeHex"), Qt::LeftButton);
        QVERIFY(radio(w, "optOutput1")->isChecked());
        QVERIFY(radio(w, "optOutputRangeHex")->isChecked());

        QTest::mouseClick(radio(w, "optOutput2"), Qt::LeftButton);
        QTest::mouseClick(radio(w, "optOutputRangeDecimal"), Qt::LeftButton);
        QVERIFY(radio(w, "optOutput2")->isChecked());
        QVERIFY(!radio(w, "optOutput1")->isChecked());
        QVERIFY(radio(w, "optOutputRangeDecimal")->isChecked());
        QVERIFY(!radio(w, "optOutputRangeHex")->isChecked());
        bench_.sim->clear_log();
        click(w, "cmdSendRange");
        QCOMPARE(rangeCommands(), std::vector<std::uint8_t>{162});

        // The configure choices of the other frames stay as they were.
        QVERIFY(radio(w, "optPulseDirection")->isChecked());
        QVERIFY(radio(w, "optPresetHex")->isChecked());
    }

    // The frequency field shows the pulses of the gate time: 100 Hz over one
    // second, then over 200 ms once the frequency period flag is set.
    void frequency() {
        QWidget* w = open(kHsCounter, 82);
        click(w, "cmdReadInput");
        QCOMPARE(child<QLineEdit>(w, "txtFrequency")->text(), QStringLiteral("0064"));
        {
            auto lock = bench_.sim->lock_modules();
            auto& hs = dynamic_cast<nodesim::HsCounterModule&>(*bench_.sim->module(kNode, kHsCounter));
            QCOMPARE(hs.frequency(), std::uint16_t{100});
        }
        child<QCheckBox>(w, "Check3_6")->setChecked(true);
        click(w, "cmdConfig");
        click(w, "cmdReadInput");
        QCOMPARE(child<QLineEdit>(w, "txtFrequency")->text(), QStringLiteral("0014"));
    }
};

NB_TEST_MAIN(CounterWindowsTest)
#include "counter_windows_test.moc"
