// The serial window against the in-process simulator, in direct and in buffered
// mode: what reaches the port, what the window shows, the node picture's lamps.
#include "app_test_support.hpp"
#include "layout_checks.hpp"

#include "nodelist/test_norvale.hpp"
#include "picture/base_display.hpp"
#include "picture/shapes.hpp"
#include "shell/app_state.hpp"
#include "shell/dialogs.hpp"
#include "shell/windows.hpp"
#include "windows/frm_send_serial.hpp"

#include <nodesim/modules/serial.hpp>

#include <QElapsedTimer>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

using namespace nbtest;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The simulated node's number; it is both the bench's node and the only entry of the update list.
constexpr std::uint16_t kNode = 1;
// A non-const array because NV_Buffered_UpdateNodes takes it with a count of 1.
std::uint16_t gNodes[] = {kNode};
// Generous, so a loaded machine does not see a retry (which the node would execute twice).
constexpr std::uint16_t kTimeoutMs = 1000;
// Positions of node 1: two serial modules, the base entry, then the base's own port.
constexpr int k112 = 0, k113 = 1, kBasePort = 3;

QRadioButton* radio(QWidget* w, const QString& name) { return child<QRadioButton>(w, name); }
void click(QWidget* w, const QString& name) { child<QPushButton>(w, name)->click(); }
// Text2 is the box in which received data is shown.
QString received(QWidget* w) { return child<QPlainTextEdit>(w, "Text2")->toPlainText(); }

// Lamp colours, taken during the events step of a handler or after it.
struct Lamps {
    // `t` holds EtherTXLed, `r` EtherRXLed, `tx` and `rx` the base lamps, and `comm` the slot's
    // four communication LEDs.
    QColor t, r, tx, rx, comm[4];
    // Set once a snapshot has been stored, so a later queued call does not overwrite it.
    bool taken = false;
};
Lamps lampsNow(int slot) {
    Lamps l;
    l.t = LampColor("EtherTXLed");
    l.r = LampColor("EtherRXLed");
    l.tx = LampColor("BaseTXLed");
    l.rx = LampColor("BaseRXLed");
    for (int k = 0; k < 4; ++k) l.comm[k] = nb::BaseDisplay().SlotCommLED(slot, k)->color();
    l.taken = true;
    return l;
}
// Clicks a button and returns the lamps as they were while the handler let events run.
Lamps clickWatchingLamps(QWidget* w, const QString& button, int slot) {
    // Shared, because the queued lambda may run after this function has returned. That happens
    // when the handler let no events run, and the lambda then still touches the same object.
    auto seen = std::make_shared<Lamps>();
    // A queued call runs only when events are processed. If the click handler processes events,
    // the snapshot shows the lamps mid-handler.
    QMetaObject::invokeMethod(
        qApp,
        [seen, slot] {
            if (!seen->taken) *seen = lampsNow(slot);
        },
        Qt::QueuedConnection);
    click(w, button);
    const Lamps result = *seen;
    // Blocks a queued call that has not yet run; the returned copy keeps taken == false, which the
    // callers check.
    seen->taken = true;  // a handler that let no events run leaves `result` untaken
    return result;
}

// The lamp a port action lights: "tx", "rx" or "comm<k>".
bool lit(const Lamps& l, const QString& which) {
    if (which == "tx") return l.tx == nb::colors::Green;
    if (which == "rx") return l.rx == nb::colors::Red;
    // For "comm2", mid(4) is "2". Even comm lamps count as lit when green and odd ones when red,
    // matching the transmit/receive pairs of CommLampIndex.
    const int k = which.mid(4).toInt();
    return l.comm[k] == (k % 2 == 0 ? nb::colors::Green : nb::colors::Red);
}
int litCount(const Lamps& l) {
    // Adds up the bools for all eight lamps, each in its lit colour, so a dark display gives 0.
    int n =
        (l.t == nb::colors::Green) + (l.r == nb::colors::Red) + (l.tx == nb::colors::Green) + (l.rx == nb::colors::Red);
    for (int k = 0; k < 4; ++k) n += l.comm[k] == (k % 2 == 0 ? nb::colors::Green : nb::colors::Red);
    return n;
}

}  // namespace

class SerialWindowTest : public QObject {
    Q_OBJECT

    OneNodeBench bench_;
    // Records message boxes instead of showing them, so a test can read what would have been
    // shown.
    nb::ScriptedDialogs dialogs_;

    // The position is an index into the node's modules. The cast assumes the module there is a
    // serial one, which holds for positions 0, 1 and 3 of the bench node.
    nodesim::SerialModule* port(int position) {
        return static_cast<nodesim::SerialModule*>(bench_.sim->module(kNode, static_cast<std::size_t>(position)));
    }
    Bytes written(int position, std::uint8_t number) {
        // Holds the simulator's module lock while reading, so the port is not changed under the
        // read.
        auto lock = bench_.sim->lock_modules();
        return port(position)->written(number);
    }
    // Queues bytes on the port for the window's next read.
    void inject(int position, std::uint8_t number, const QByteArray& bytes) {
        auto lock = bench_.sim->lock_modules();
        port(position)->inject(number, std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                                 static_cast<std::size_t>(bytes.size())));
    }
    nodesim::SerialModule::LineParams line(int position, std::uint8_t number) {
        auto lock = bench_.sim->lock_modules();
        return port(position)->line(number);
    }
    // Sets the app state the window reads as it opens: slot, type and mode. Tests stop at once if
    // the opened window is not a serial one.
    static nb::frmSendSerial* open(std::uint8_t type, std::int16_t slot, bool buffered = false) {
        nb::AppState& app = nb::App();
        app.SelectedSlot = slot;
        app.SelectedType = type;
        app.BufferedMode = buffered ? 1 : 0;
        auto* w = qobject_cast<nb::frmSendSerial*>(nb::openModuleWindow(type));
        if (w == nullptr) qFatal("no serial window for type %d", type);
        return w;
    }
    // Runs one buffered update cycle for the single node; anything other than a result of 1 fails
    // the test.
    static void update() { QCOMPARE(nb::lib::NV_Buffered_UpdateNodes(gNodes, 1), 1); }

private slots:
    void init() {
        // Each test starts a fresh node with a 112 at position 0, a 113 at 1 and a base entry at
        // 2.
        bench_.start({Node(kNode, {Module(112, 1), Module(113, 1), Module(0, 0)})}, kNode, kTimeoutMs, 3);
        dialogs_.messages.clear();
        nb::setDialogs(&dialogs_);
    }
    void cleanup() {
        bench_.stop();
        nb::setDialogs(nullptr);
    }

    // The window as it opens for the base entry and for the two serial module types.
    void load_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("moduleChosen");
        QTest::addColumn<bool>("baseEnabled");
        QTest::addColumn<bool>("moduleEnabled");
        QTest::addColumn<bool>("slowEnabled");  // the 300-baud buttons
        QTest::newRow("base entry") << 0 << false << true << false << true;
        QTest::newRow("112") << 112 << true << false << true << false;
        QTest::newRow("113 as designed") << 113 << false << true << true << true;
    }
    void load() {
        QFETCH(int, type);
        QFETCH(bool, moduleChosen);
        QFETCH(bool, baseEnabled);
        QFETCH(bool, moduleEnabled);
        QFETCH(bool, slowEnabled);
        // Both the base entry and the 112 use slot k112.
        nb::frmSendSerial* w = open(static_cast<std::uint8_t>(type), type == 113 ? k113 : k112);
        QCOMPARE(w->windowTitle(), QStringLiteral("Send/Receive Serial Data"));
        QWidget* frame = nb::frameOf(w);
        // The designed size and position are divided by 15 to get pixels.
        QVERIFY(frame->width() >= 8115 / 15 && frame->height() >= 5070 / 15);
        QCOMPARE(frame->pos(), QPoint(2205 / 15, 3210 / 15));
        QVERIFY(QTest::qWaitForWindowExposed(frame));
        const QStringList problems = LayoutProblems(w);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        QCOMPARE(radio(w, "optBoardSel_0")->isChecked(), !moduleChosen);
        QCOMPARE(radio(w, "optBoardSel_1")->isChecked(), moduleChosen);
        QCOMPARE(radio(w, "optBoardSel_0")->isEnabled(), baseEnabled);
        QCOMPARE(radio(w, "optBoardSel_1")->isEnabled(), moduleEnabled);
        QCOMPARE(child<QGroupBox>(w, "frmPortSel")->isVisible(), moduleChosen);
        QVERIFY(radio(w, "optPort_0")->isChecked());
        QCOMPARE(child<QLineEdit>(w, "Text1")->maxLength(), 48);
        QCOMPARE(child<QPushButton>(w, "cmdRecvStartTimer")->text(), QStringLiteral("Start Recv &Timer"));
        auto* timer = child<QTimer>(w, "Timer1");
        QVERIFY(!timer->isActive());
        QCOMPARE(timer->interval(), 10);
        for (const auto& b : nb::SerialParamButtons()) {
            auto* button = child<QPushButton>(w, QString::fromLatin1(b.name));
            QCOMPARE(button->text(), nb::SerialParamCaption(b));
            // Only column 0, the 300-baud column, depends on the module type; every other button
            // is always enabled.
            QCOMPARE(button->isEnabled(), b.column != 0 || slowEnabled);
        }
    }

    // The port frame shows exactly while a module port is chosen, and the choice
    // decides where a write goes.
    // Nothing else moves as it appears or goes.
    void boardChoice() {
        nb::frmSendSerial* w = open(113, k113);
        QVERIFY(QTest::qWaitForWindowExposed(nb::frameOf(w)));
        auto* frame = child<QGroupBox>(w, "frmPortSel");
        // Collects the geometry of the window's own visible children, to show that the port frame
        // appearing moves nothing.
        const auto places = [w] {
            QList<QRect> rects;
            for (QWidget* c : VisibleControls(w)) {
                if (c->parentWidget() == w) rects << c->geometry();
            }
            return rects;
        };
        const QList<QRect> before = places();
        QTest::mouseClick(radio(w, "optBoardSel_1"), Qt::LeftButton);
        QVERIFY(frame->isVisible());
        QApplication::processEvents();
        QList<QRect> after = places();
        // Drops the newly shown frame so only the controls that were already there are compared.
        after.removeOne(frame->geometry());
        QCOMPARE(after, before);
        QVERIFY2(LayoutProblems(w).isEmpty(), qPrintable(LayoutProblems(w).join(QLatin1Char('\n'))));
        // Module ports carry the slot and type, port 1 first; going back to the base gives the
        // fixed base address.
        QCOMPARE(w->address(), (nb::SerialPortAddress{k113, 113, 1, false}));
        radio(w, "optPort_1")->click();
        QCOMPARE(w->address(), (nb::SerialPortAddress{k113, 113, 2, false}));
        radio(w, "optBoardSel_0")->click();
        QVERIFY(!frame->isVisible());
        QCOMPARE(w->address(), (nb::SerialPortAddress{81, 0, 0, true}));
    }

    // Send and read on each kind of port, directly and through the update cycle,
    // with the lamps of that port lit while the handler runs and dark afterwards.
    void sendAndReceive_data() {
        // The lamp names follow CommLampIndex: port 1 uses comm0 and comm1, port 2 uses comm2 and
        // comm3.
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("portNumber");
        QTest::addColumn<bool>("buffered");
        QTest::addColumn<QString>("txLamp");
        QTest::addColumn<QString>("rxLamp");
        QTest::newRow("base direct") << 0 << kBasePort << 0 << false << "tx"
                                     << "rx";
        QTest::newRow("base buffered") << 0 << kBasePort << 0 << true << "tx"
                                       << "rx";
        QTest::newRow("112 port 2 direct") << 112 << k112 << 2 << false << "comm2"
                                           << "comm3";
        QTest::newRow("112 port 2 buffered") << 112 << k112 << 2 << true << "comm2"
                                             << "comm3";
        QTest::newRow("113 port 1 direct") << 113 << k113 << 1 << false << "comm0"
                                           << "comm1";
    }
    void sendAndReceive() {
        QFETCH(int, type);
        QFETCH(int, position);
        QFETCH(int, portNumber);
        QFETCH(bool, buffered);
        QFETCH(QString, txLamp);
        QFETCH(QString, rxLamp);
        const auto number = static_cast<std::uint8_t>(portNumber);
        // The base entry is at slot 0; for a module, the slot equals its position.
        const int slot = type == 0 ? 0 : position;
        nb::frmSendSerial* w = open(static_cast<std::uint8_t>(type), static_cast<std::int16_t>(slot), buffered);
        if (type == 113) radio(w, "optBoardSel_1")->click();
        if (portNumber == 2) radio(w, "optPort_1")->click();

        // 'é' is sent as the single byte 0xE9, as TextToBytes converts it.
        child<QLineEdit>(w, "Text1")->setText(QString::fromUtf8("abc\xC3\xA9"));
        Lamps seen = clickWatchingLamps(w, "cmdSendData", slot);
        QVERIFY(seen.taken);
        QCOMPARE(seen.t, nb::colors::Green);
        QCOMPARE(seen.r, nb::colors::Red);
        QVERIFY2(lit(seen, txLamp), qPrintable(txLamp));
        // Exactly three lamps are lit during a send: the two Ether lamps and the port's transmit
        // lamp. Once the handler returns, none are lit.
        QCOMPARE(litCount(seen), 3);
        QCOMPARE(litCount(lampsNow(slot)), 0);
        // In buffered mode nothing reaches the port until an update cycle runs.
        if (buffered) {
            QVERIFY(written(position, number).empty());
            update();
        }
        QCOMPARE(written(position, number), (Bytes{'a', 'b', 'c', 0xE9}));

        inject(position, number, "xyz");
        if (buffered) update();
        seen = clickWatchingLamps(w, "cmdRecvData", slot);
        QVERIFY2(lit(seen, rxLamp), qPrintable(rxLamp));
        QCOMPARE(litCount(seen), 3);
        QCOMPARE(litCount(lampsNow(slot)), 0);
        QCOMPARE(received(w), QStringLiteral("xyz"));

        // Nothing more arrived: the box keeps what it shows.
        if (buffered) update();
        click(w, "cmdRecvData");
        QCOMPARE(received(w), QStringLiteral("xyz"));
        inject(position, number, "q");
        if (buffered) update();
        click(w, "cmdRecvData");
        QCOMPARE(received(w), QStringLiteral("q"));
    }

    // An empty text sends nothing in direct mode, but the lamps still blink.
    void emptySend() {
        nb::frmSendSerial* w = open(0, 0);
        bench_.sim->clear_log();
        const Lamps seen = clickWatchingLamps(w, "cmdSendData", 0);
        QVERIFY(lit(seen, "tx"));
        QCOMPARE(litCount(lampsNow(0)), 0);
        QCOMPARE(bench_.sim->received().size(), std::size_t{0});
        QVERIFY(written(kBasePort, 0).empty());
    }

    // The timer reads every 10 ms and keeps at most a little over 50 characters.
    void timer() {
        nb::frmSendSerial* w = open(0, 0);
        auto* toggle = child<QPushButton>(w, "cmdRecvStartTimer");
        auto* timer = child<QTimer>(w, "Timer1");
        inject(kBasePort, 0, "012345678901234567890123456789012345678901234567890123456789");
        toggle->click();
        QVERIFY(timer->isActive());
        QCOMPARE(toggle->text(), QStringLiteral("Stop &Timer"));
        QTRY_COMPARE(received(w), QStringLiteral("123456789"));
        inject(kBasePort, 0, "ab");
        QTRY_COMPARE(received(w), QStringLiteral("123456789ab"));
        toggle->click();
        QVERIFY(!timer->isActive());
        // After stopping, the caption reads "Start &Timer", not the caption shown when the window
        // first opened.
        QCOMPARE(toggle->text(), QStringLiteral("Start &Timer"));
    }

    // The line parameters go out directly, also in buffered mode.
    void parameterButton_data() {
        QTest::addColumn<bool>("buffered");
        QTest::newRow("direct") << false;
        QTest::newRow("buffered") << true;
    }
    // btn24p7p2pE gives baud 3, 7 bits, even parity (2) and 2 stop bits, as in the button table.
    // Port 1 keeps its default parameters.
    void parameterButton() {
        QFETCH(bool, buffered);
        nb::frmSendSerial* w = open(112, k112, buffered);
        radio(w, "optPort_1")->click();
        click(w, "btn24p7p2pE");
        QCOMPARE(line(k112, 2), (nodesim::SerialModule::LineParams{3, 7, 2, 2}));
        QCOMPARE(line(k112, 1), nodesim::SerialModule::LineParams{});
        QCOMPARE(litCount(lampsNow(k112)), 0);

        // The deleted window is flushed before a second one opens, so only one serial window
        // exists.
        nb::closeModuleWindows();
        FlushDeletes();
        w = open(0, 0, buffered);
        click(w, "btn19p8p1pO");
        // On the base port, btn19p8p1pO gives baud 6, 8 bits, odd parity (1) and 1 stop bit; the
        // log names slot 0.
        QCOMPARE(line(kBasePort, 0), (nodesim::SerialModule::LineParams{6, 8, 1, 1}));
        QCOMPARE(LogEntries().last(), QStringLiteral("Configure Node 1 Slot 0"));
        QVERIFY(dialogs_.messages.empty());
    }

    // A refused or unanswered line-parameter change is logged as a failed
    // configure and shown.
    void parameterButtonFails_data() {
        QTest::addColumn<bool>("silent");
        QTest::newRow("refused") << false;
        QTest::newRow("silent node") << true;
    }
    // Either every request is dropped or the node answers with a refusal status of 2. Both give
    // the same "Failed." log entry and a single message box.
    void parameterButtonFails() {
        QFETCH(bool, silent);
        nb::frmSendSerial* w = open(112, k112);
        nodesim::FaultSpec fault;
        if (silent) {
            fault.drop_requests = 1.0;
        } else {
            fault.nak_status = 2;
        }
        bench_.sim->set_node_faults(kNode, fault);
        click(w, "btn24p7p2pE");
        QCOMPARE(LogEntries().last(), QStringLiteral("Configure Node 1 Slot 0Failed."));
        QCOMPARE(dialogs_.messages.size(), std::size_t{1});
        QVERIFY2(dialogs_.messages[0].text.startsWith("Configure Node 1 Slot 0 failed.\n\nLast error 0x"),
                 qPrintable(dialogs_.messages[0].text));
    }

    // Done and the close box both close the window and bring the node list back
    // from its minimised state.
    void doneAndClose_data() {
        QTest::addColumn<bool>("closeBox");
        QTest::newRow("Done") << false;
        QTest::newRow("close box") << true;
    }
    // The node list starts minimised; once the window has been deleted, the list must be shown
    // normally again.
    void doneAndClose() {
        QFETCH(bool, closeBox);
        nb::TestNorvale list;
        list.show();
        list.setWindowState(Qt::WindowMinimized);

        QPointer<nb::frmSendSerial> w = open(0, 0);
        if (closeBox) {
            nb::frameOf(w)->close();
        } else {
            click(w, "cmdDone");
        }
        FlushDeletes();
        QVERIFY(w.isNull());
        QVERIFY(!(list.windowState() & Qt::WindowMinimized));
    }

    // Closing stops the timer: no read reaches the node afterwards.
    void closeStopsTimer() {
        QPointer<nb::frmSendSerial> w = open(0, 0);
        click(w, "cmdRecvStartTimer");
        QTRY_VERIFY(bench_.sim->received().size() >= 3);
        nb::frameOf(w)->close();
        FlushDeletes();
        QVERIFY(w.isNull());
        const std::size_t before = bench_.sim->received().size();
        QTest::qWait(100);
        QCOMPARE(bench_.sim->received().size(), before);
    }

    // A window closed while a read lets events run makes no call, and leaves its
    // lamps dark.
    void closedMidRead() {
        QPointer<nb::frmSendSerial> w = open(112, k112);
        bench_.sim->clear_log();
        QMetaObject::invokeMethod(
            qApp, [w] { nb::frameOf(w)->close(); }, Qt::QueuedConnection);
        click(w, "cmdRecvData");
        FlushDeletes();
        QVERIFY(w.isNull());
        QCOMPARE(bench_.sim->received().size(), std::size_t{0});
        QCOMPARE(litCount(lampsNow(k112)), 0);
    }
};

NB_TEST_MAIN(SerialWindowTest)
#include "serial_window_test.moc"
