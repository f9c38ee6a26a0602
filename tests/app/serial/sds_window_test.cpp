// The SDS master window against the in-process simulator, in direct and in
// buffered mode: the request each button sends, the length it shows, the lamps.
#include "app_test_support.hpp"
#include "layout_checks.hpp"

#include "nodelist/test_norvale.hpp"
#include "picture/base_display.hpp"
#include "picture/shapes.hpp"
#include "shell/app_state.hpp"
#include "shell/windows.hpp"
#include "windows/frm_sds_master.hpp"

#include <nodesim/modules/sds_master.hpp>

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

using namespace nbtest;
using Bytes = std::vector<std::uint8_t>;
// Registers the byte vector as a metatype so the `buttons` data table can hold it in a column and
// read it back with QFETCH.
Q_DECLARE_METATYPE(Bytes)

namespace {

constexpr std::uint16_t kNode = 1;
// Node list handed with a count of 1 to NV_Buffered_UpdateNodes, so one update cycle covers node 1
// only.
std::uint16_t gNodes[] = {kNode};
// Generous, so a loaded machine does not see a retry (which the node would execute twice).
constexpr std::uint16_t kTimeoutMs = 1000;
// Used both as the window's selected slot and as the simulator's module index, so the two must
// agree.
constexpr int kSds = 0;  // position of the SDS master on node 1

// Type 120 with canned replies per command. The reply sizes set the lengths `buttons` expects: 161
// gives 4 bytes, shown as "4"; 162 with data [1] gives 3; 163 gives 2; 168 gives 5; and 169 gives
// 7.
nodesim::ModuleSpec SdsModule() {
    return {120, 1, 0, nlohmann::json::parse(R"({"replies": [
        {"command": 161, "reply": [0, 1, 0, 0]},
        {"command": 162, "data": [1], "reply": [1, 32, 5]},
        {"command": 163, "reply": [0, 0]},
        {"command": 168, "reply": [0, 0, 0, 6, 1]},
        {"command": 169, "reply": [9, 9, 9, 1, 2, 3, 4]}]})")};
}

QString shown(QWidget* w) { return child<QLineEdit>(w, "txtRtnLengthCmd")->text(); }

// Space-separated hex, so a failing QCOMPARE prints bytes that can be read; for example {65, 66}
// becomes "41 42".
QByteArray hex(const Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())).toHex(' ');
}

}  // namespace

class SdsWindowTest : public QObject {
    Q_OBJECT

    OneNodeBench bench_;

    // Reads the counter under the simulator's module lock. The cast relies on init placing
    // SdsModule at slot kSds.
    std::size_t requests(std::uint8_t command) {
        auto lock = bench_.sim->lock_modules();
        return static_cast<nodesim::SdsMasterModule*>(bench_.sim->module(kNode, kSds))->requests(command);
    }
    Bytes lastData(std::uint8_t command) {
        auto lock = bench_.sim->lock_modules();
        return static_cast<nodesim::SdsMasterModule*>(bench_.sim->module(kNode, kSds))->last_data(command);
    }
    // Sets the application state that openModuleWindow reads (slot, type, buffered flag) before
    // opening. A missing or mistyped window stops the run, because no test can go on without it.
    static nb::frmSdsMaster* open(bool buffered = false) {
        nb::AppState& app = nb::App();
        app.SelectedSlot = kSds;
        app.SelectedType = 120;
        app.BufferedMode = buffered ? 1 : 0;
        auto* w = qobject_cast<nb::frmSdsMaster*>(nb::openModuleWindow(120));
        if (w == nullptr) qFatal("no SDS master window");
        return w;
    }
    // Clicks a button; true when the network lamps were lit while it let events run.
    static bool clickWithLamps(QWidget* w, const QString& button) {
        // Shared so the queued lambda stays valid after this function returns. The lambda samples
        // the lamps only if click() lets events run; otherwise it runs later and finds *lit
        // already 0.
        auto lit = std::make_shared<int>(-1);
        QMetaObject::invokeMethod(
            qApp,
            [lit] {
                if (*lit < 0) *lit = NetworkLampsLit() ? 1 : 0;
            },
            Qt::QueuedConnection);
        child<QPushButton>(w, button)->click();
        // True only when the queued check ran during the click and saw the lamps lit. Resetting to
        // 0 makes any later run of the lambda do nothing.
        const bool result = *lit == 1;
        *lit = 0;
        return result;
    }

private slots:
    // Runs before every test and every data row, so faults set by one row do not carry into the
    // next.
    void init() { bench_.start({Node(kNode, {SdsModule(), Module(0, 0)})}, kNode, kTimeoutMs, 2); }
    void cleanup() { bench_.stop(); }

    void layout() {
        nb::frmSdsMaster* w = open();
        QCOMPARE(w->windowTitle(), QStringLiteral("SDS Master"));
        QWidget* frame = nb::frameOf(w);
        // Minimum size works out to 636 by 168 pixels. The frame is centred horizontally, and its
        // top is at 6100/15 = 406 by integer division.
        QVERIFY(frame->width() >= 9540 / 15 && frame->height() >= 2520 / 15);
        QCOMPARE(frame->pos(), QPoint((frame->screen()->geometry().width() - frame->width()) / 2, 6100 / 15));
        QVERIFY(QTest::qWaitForWindowExposed(frame));
        const QStringList problems = LayoutProblems(w);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        // In Qt button text, "&&" shows a literal ampersand, and "&Done" makes D the mnemonic.
        const char* captions[][2] = {{"Command1", "Send/Receive I/O Data"},   {"Command2", "Read Status"},
                                     {"Command3", "Read Device Information"}, {"Command4", "Status && Diagnostics"},
                                     {"Command5", "Service Request"},         {"Command6", "Server Configuration"},
                                     {"Command7", "Cancel Request"},          {"cmdDone", "&Done"}};
        for (const auto& c : captions) QCOMPARE(child<QPushButton>(w, c[0])->text(), QString::fromLatin1(c[1]));
        // Being the default button is what lets Return in `closing` press Done.
        QVERIFY(child<QPushButton>(w, "cmdDone")->isDefault());
        auto* label = child<QLabel>(w, "Label1");
        QCOMPARE(label->text(), QStringLiteral("Return Length"));
        QCOMPARE(label->buddy(), child<QLineEdit>(w, "txtRtnLengthCmd"));
    }

    // Each button: the request the module receives and the length shown, directly;
    // through the update cycle the first press requests and a press after the cycle
    // shows the answer.
    void buttons_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Bytes>("request");
        QTest::addColumn<QString>("direct");
        QTest::addColumn<QString>("beforeCycle");
        QTest::addColumn<QString>("afterCycle");
        QTest::addColumn<int>("padding");  // bytes the node adds after its reply
        QTest::newRow("I/O data") << "Command1" << 160 << "" << Bytes(34, 0) << "34"
                                  << "0"
                                  << "34" << 0;
        QTest::newRow("status tables") << "Command2" << 161 << "" << Bytes{} << "4"
                                       << "0"
                                       << "4" << 0;
        QTest::newRow("device") << "Command3" << 162 << "" << Bytes{1} << "3"
                                << "0"
                                << "3" << 0;
        QTest::newRow("diagnostics") << "Command4" << 163 << "" << Bytes{1} << "2"
                                     << "0"
                                     << "2" << 0;
        // Three junk bytes follow each reply, yet the shown lengths stay 5 and 7. The window
        // therefore shows the reply length, not the number of bytes received.
        QTest::newRow("service request AB") << "Command5" << 168 << "AB" << Bytes{65, 66} << "5"
                                            << "0"
                                            << "5" << 3;
        QTest::newRow("server configuration") << "Command6" << 169 << "xyz" << Bytes{'x', 'y', 'z'} << "7"
                                              << "0"
                                              << "7" << 3;
        // Unlike the other rows, cancel already shows 1 before the update cycle.
        QTest::newRow("cancel") << "Command7" << 175 << "" << Bytes{} << "1"
                                << "1"
                                << "1" << 0;
    }
    void buttons() {
        QFETCH(QString, button);
        QFETCH(int, command);
        QFETCH(QString, text);
        QFETCH(Bytes, request);
        QFETCH(QString, direct);
        QFETCH(QString, beforeCycle);
        QFETCH(QString, afterCycle);
        QFETCH(int, padding);
        if (padding != 0) {
            nodesim::FaultSpec faults;
            faults.junk_bytes = static_cast<std::uint32_t>(padding);
            bench_.sim->set_node_faults(kNode, faults);
        }
        const auto cmd = static_cast<std::uint8_t>(command);

        nb::frmSdsMaster* w = open();
        child<QLineEdit>(w, "txtRtnTable")->setText(text);
        // Direct mode: a single press sends exactly one request carrying the expected data, and
        // the lamps go dark again afterwards.
        QVERIFY(clickWithLamps(w, button));
        QVERIFY(NetworkLampsDark());
        QCOMPARE(requests(cmd), std::size_t{1});
        QCOMPARE(hex(lastData(cmd)), hex(request));
        QCOMPARE(shown(w), direct);

        // In buffered mode a press only queues. The count stays at 1 until NV_Buffered_UpdateNodes
        // returns 1, it is 2 after the cycle, and the third press shows the answer from that
        // cycle.
        nb::App().BufferedMode = 1;
        QVERIFY(clickWithLamps(w, button));
        QVERIFY(NetworkLampsDark());
        QCOMPARE(shown(w), beforeCycle);
        QCOMPARE(requests(cmd), std::size_t{1});
        QCOMPARE(nb::lib::NV_Buffered_UpdateNodes(gNodes, 1), 1);
        QCOMPARE(requests(cmd), std::size_t{2});
        QCOMPARE(hex(lastData(cmd)), hex(request));
        QVERIFY(clickWithLamps(w, button));
        QCOMPARE(shown(w), afterCycle);
    }

    // Cancel shows the call's result: 0 when the node does not answer.
    void cancelOnSilentNode() {
        nodesim::FaultSpec silent;
        // Every request is dropped. Presetting "7" means a shown "0" must have been written by the
        // window from the call's result.
        silent.drop_requests = 1.0;
        bench_.sim->set_node_faults(kNode, silent);
        nb::lib::NV_NetworkTimeout(20);
        nb::frmSdsMaster* w = open();
        child<QLineEdit>(w, "txtRtnLengthCmd")->setText("7");
        child<QPushButton>(w, "Command7")->click();
        QCOMPARE(shown(w), QStringLiteral("0"));
        // After the failed cancel, Read Device Information also shows 0.
        child<QPushButton>(w, "Command3")->click();  // the length as the library left it
        QCOMPARE(shown(w), QStringLiteral("0"));
        QVERIFY(NetworkLampsDark());
    }

    // Texts longer than the request area go out cut to its 51 bytes; an empty
    // service request sends nothing.
    void requestText() {
        nb::frmSdsMaster* w = open();
        QString text;
        // 70 letters cycling A to Z (A–Z, A–Z, A–R). Only the first 51 of them fit the request
        // area.
        for (int i = 0; i < 70; ++i) text += QChar('A' + i % 26);
        child<QLineEdit>(w, "txtRtnTable")->setText(text);
        child<QPushButton>(w, "Command5")->click();
        QCOMPARE(hex(lastData(168)), hex(nb::TextToBytes(text.left(51), 51)));
        child<QPushButton>(w, "Command6")->click();
        // Server configuration is cut to the same 51 bytes.
        QCOMPARE(lastData(169).size(), std::size_t{51});

        child<QLineEdit>(w, "txtRtnTable")->clear();
        child<QPushButton>(w, "Command5")->click();
        // The count is still 1 from the earlier press, so the empty text sent nothing, and the
        // length shows 0.
        QCOMPARE(requests(168), std::size_t{1});
        QCOMPARE(shown(w), QStringLiteral("0"));
    }

    // Enter presses Done; Done and the close box both bring the node list back.
    void closing() {
        // The node list is minimised so that its restoration can be checked after each way of
        // closing.
        nb::TestNorvale list;
        list.show();
        list.setWindowState(Qt::WindowMinimized);
        QPointer<nb::frmSdsMaster> w = open();
        nb::frameOf(w)->close();
        // Lets deferred deletes run so the QPointer can go null once the window is destroyed.
        FlushDeletes();
        QVERIFY(w.isNull());
        QVERIFY(!(list.windowState() & Qt::WindowMinimized));

        list.setWindowState(Qt::WindowMinimized);
        w = open();
        child<QLineEdit>(w, "txtRtnTable")->setFocus();
        // Return in the text box presses the default Done button, which closes the window just as
        // the close box did.
        QTest::keyClick(child<QLineEdit>(w, "txtRtnTable"), Qt::Key_Return);
        FlushDeletes();
        QVERIFY(w.isNull());
        QVERIFY(!(list.windowState() & Qt::WindowMinimized));
    }
};

NB_TEST_MAIN(SdsWindowTest)
#include "sds_window_test.moc"
