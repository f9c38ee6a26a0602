// The digital, analog and counter windows against the in-process simulator, in
// direct and in buffered mode: what reaches the module, what the window shows,
// the node picture's lamps and the log.
#include "app_test_support.hpp"
#include "layout_checks.hpp"

#include "picture/base_display.hpp"
#include "picture/shapes.hpp"
#include "shell/app_state.hpp"
#include "shell/dialogs.hpp"
#include "shell/windows.hpp"
#include "windows/frm_analog_io.hpp"
#include "windows/frm_counters.hpp"
#include "windows/frm_digital_io.hpp"

#include <nodesim/modules/analog_input.hpp>
#include <nodesim/modules/analog_output.hpp>
#include <nodesim/modules/digital_input.hpp>
#include <nodesim/modules/digital_output.hpp>
#include <nodesim/modules/hs_counter.hpp>
#include <nodesim/modules/pulse_counter.hpp>

#include <QCheckBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>

using namespace nbtest;

namespace {

constexpr std::uint16_t kIoNode = 1;       // digital and analog modules
constexpr std::uint16_t kCounterNode = 2;  // counters
// The two nodes that every buffered update cycle in these tests exchanges, passed together with
// the count 2.
std::uint16_t gNodes[] = {kIoNode, kCounterNode};

// Node 1 positions.
constexpr int kDi16 = 0, kDi32 = 1, kDiSwitches = 2, kDo8 = 3, kDo24 = 4, kAo = 5, kAi8 = 6, kAi4 = 7;
// Node 2 positions.
constexpr int kCounter = 0, kHsCounter = 1, kAi8Sub3 = 2;

// Builds a simulator module whose starting state comes from a JSON config. The high-speed counter
// on node 2 uses it for its mode, flags, an output 2 range of -10..10 and input bits 9.
nodesim::ModuleSpec WithConfig(std::uint8_t type, std::uint8_t sub_type, nlohmann::json config) {
    return {type, sub_type, 0, std::move(config)};
}

QCheckBox* box(QWidget* w, const QString& name) { return child<QCheckBox>(w, name); }
QLineEdit* text(QWidget* w, const QString& name) { return child<QLineEdit>(w, name); }
void click(QWidget* w, const QString& name) { child<QPushButton>(w, name)->click(); }

// Reads the colour of lamp k of a slot in the node picture; litLamps treats only Green as lit.
QColor lamp(int slot, int k) { return nb::BaseDisplay().SlotLED(slot, k)->color(); }
// Bit k set for every lit lamp of the slot.
int litLamps(int slot) {
    int bits = 0;
    for (int k = 0; k < 8; ++k) {
        if (lamp(slot, k) == nb::colors::Green) bits |= 1 << k;
    }
    return bits;
}
// Bit i set for every ticked box named <prefix>_i, i < count.
std::uint32_t tickedBits(QWidget* w, const QString& prefix, int count) {
    // Built as a 32-bit unsigned word so that box 31 can set the top bit. ticked casts the result
    // to int, so the 32-box checks use tickedBits directly.
    std::uint32_t bits = 0;
    for (int i = 0; i < count; ++i) {
        if (box(w, QStringLiteral("%1_%2").arg(prefix).arg(i))->isChecked()) bits |= std::uint32_t{1} << i;
    }
    return bits;
}
int ticked(QWidget* w, const QString& prefix, int count) { return static_cast<int>(tickedBits(w, prefix, count)); }

// Where each visible control of a window sits, to see that nothing moves.
QList<QRect> placesOf(QWidget* window) {
    // Rectangles are taken relative to the window itself through InWindow, so moving the whole
    // window does not change them.
    QList<QRect> places;
    for (QWidget* control : VisibleControls(window)) places << InWindow(control, window);
    return places;
}

// Module windows open as child windows of a main frame's MDI area, as in the
// program, for as long as it lives.
class MdiFrame {
public:
    // The area is sized and shown before it is registered. Module windows opened after this land
    // in it as QMdiSubWindow frames, which windowsFitTheirContent checks.
    MdiFrame() {
        area_.resize(1400, 1000);
        area_.show();
        nb::setMdiArea(&area_);
    }
    // Windows are closed and their deferred deletes run while the area is still registered and
    // alive; only then is the area unregistered.
    ~MdiFrame() {
        nb::closeModuleWindows();
        FlushDeletes();
        nb::setMdiArea(nullptr);
    }

private:
    QMdiArea area_;
};

}  // namespace

// One simulator with two nodes serves the whole test case. cleanup returns it to direct mode with
// no faults and no recorded message boxes, so each test starts from the same state.
class IoWindowsTest : public QObject {
    Q_OBJECT

    TempLog log_;
    std::unique_ptr<nodesim::Simulator> sim_;
    // Installed through nb::setDialogs in initTestCase; the message boxes the windows raise
    // collect in its messages list, which the tests count and read.
    nb::ScriptedDialogs dialogs_;

    template <typename M>
    M& module(std::uint16_t node, int position) {
        // dynamic_cast to a reference throws std::bad_cast if the module at that position is not
        // an M. Every caller holds sim_->lock_modules() while it uses the result.
        return dynamic_cast<M&>(*sim_->module(node, static_cast<std::size_t>(position)));
    }

    // Picks a module as a tree click does and opens its window.
    QWidget* open(std::uint16_t node, int slot, std::uint8_t type, std::uint8_t sub_type) {
        nb::AppState& app = nb::App();
        // NodeOffset is set to 0 in initTestCase, so the selected node index equals the node
        // number.
        app.SelectedNodeIndex = static_cast<std::int16_t>(node - app.NodeOffset);
        app.SelectedSlot = static_cast<std::int16_t>(slot);
        app.SelectedType = type;
        app.SelectedSubType = sub_type;
        // Closes any open module window first, so the window returned is the only one the test
        // deals with.
        nb::closeModuleWindows();
        QWidget* window = nb::openModuleWindow(type);
        if (window == nullptr) qFatal("no window for type %d", type);
        return window;
    }

    // Runs one buffered update cycle over both nodes, and fails the check if the library does not
    // return 1.
    static void update() { QCOMPARE(nb::lib::NV_Buffered_UpdateNodes(gNodes, 2), 1); }

    // Data of the request items with this command the simulator received, oldest first.
    std::vector<std::vector<std::uint8_t>> requests(std::uint8_t command) {
        // Datagrams that do not parse as a request are skipped. Items from all datagrams are
        // collected in arrival order, so one click that sends several items shows each of them.
        std::vector<std::vector<std::uint8_t>> found;
        for (const nodesim::Datagram& d : sim_->received()) {
            const auto request = nodesim::parse_request(d.bytes);
            if (!request) continue;
            for (const auto& item : request->items) {
                if (item.command == command) found.push_back(item.data);
            }
        }
        return found;
    }

    // before is a LogEntries() count taken earlier, so this returns only the entries added since
    // that point.
    static QStringList entriesSince(int before) { return LogEntries().mid(before); }

private slots:
    void initTestCase() {
        // Node 1 carries eight modules and node 2 three; the trailing Module(0, 0) entries make
        // the counts 9 and 4 that QueryNode must report.
        sim_ = StartSim({
            Node(kIoNode, {Module(2, 1), Module(4, 1), Module(1, 3), Module(9, 1), Module(11, 1), Module(25, 1),
                           Module(18, 2), Module(17, 1), Module(0, 0)}),
            Node(kCounterNode,
                 {Module(80, 1), WithConfig(82, 1, {{"mode", 2}, {"flags", 2}, {"output2", {-10, 10}}, {"inputs", 9}}),
                  Module(18, 3), Module(0, 0)}),
        });
        // Dialogs are installed before the network is opened, so every message box in the run
        // lands in dialogs_.
        nb::setDialogs(&dialogs_);
        QCOMPARE(nb::lib::NV_NetworkInit(sim_->port(), NV_PROTOCOL_UDP, 100, 3), 1);
        QCOMPARE(QueryNode(kIoNode), 9);
        QCOMPARE(QueryNode(kCounterNode), 4);
        nb::App().NodeOffset = 0;
    }
    void cleanupTestCase() {
        nb::closeModuleWindows();
        nb::lib::NV_NetworkClose();
        nb::setDialogs(nullptr);
    }
    // Module windows are closed and deleted before the mode is reset, so nothing left over from
    // one test keeps running into the next.
    void cleanup() {
        nb::closeModuleWindows();
        FlushDeletes();
        nb::App().BufferedMode = 0;
        sim_->clear_node_faults(kIoNode);
        sim_->clear_node_faults(kCounterNode);
        dialogs_.messages.clear();
    }

    // Each module type opens its window: caption, Done as default button.
    void windowsOpenForTheirTypes() {
        // Every type is opened at node 1 slot 0 whatever module sits there; only the window class,
        // caption and Done button are checked.
        const struct {
            int type;
            const char* name;
            const char* caption;
        } cases[] = {
            {1, "frmDigitalInput", "Read Digital Inputs"},
            {5, "frmDigitalInput", "Read Digital Inputs"},
            {8, "frmDigitalOutput", "Write Digital Outputs"},
            {12, "frmDigitalOutput", "Write Digital Outputs"},
            {17, "frmAnalogInput", "Read Analog Inputs"},
            {18, "frmAnalogInput", "Read Analog Inputs"},
            {25, "frmAnalogOutput", "NV6053 (4 Channel Analog Output)"},
            {80, "frmCounter", "Read Counter Inputs"},
            {82, "frmHSCounter", "Form1"},
        };
        for (const auto& c : cases) {
            QWidget* w = open(kIoNode, 0, static_cast<std::uint8_t>(c.type), 1);
            QCOMPARE(w->objectName(), QString::fromLatin1(c.name));
            QCOMPARE(w->windowTitle(), QString::fromLatin1(c.caption));
            auto* done = child<QPushButton>(w, "cmdDone");
            QCOMPARE(done->text(), QStringLiteral("&Done"));
            QVERIFY(done->isDefault());
            // Held in a QPointer so the deletion that Done triggers can be seen after FlushDeletes
            // has run the deferred deletes.
            QPointer<QWidget> alive(w);
            QTest::keyClick(w, Qt::Key_Return);  // Enter presses Done
            FlushDeletes();
            QVERIFY2(alive.isNull(), c.name);
        }
        // The output box label carries a trailing space: "Output 0 ".
        QCOMPARE(box(open(kIoNode, 0, 8, 1), "Check1_0")->text(), QStringLiteral("Output 0 "));
    }

    void digitalInputDirect() {
        QWidget* w = open(kIoNode, kDi16, 2, 1);
        {
            auto lock = sim_->lock_modules();
            // 0x8005 sets inputs 0, 2 and 15. All three boxes show them, but the slot lamps show
            // only the low eight bits, giving 0x05.
            module<nodesim::DigitalInputModule>(kIoNode, kDi16).set_state(0x8005);
        }
        const int before = static_cast<int>(LogEntries().size());
        click(w, "cmdReadInput");
        QCOMPARE(ticked(w, "Check1", 16), 0x8005);
        QCOMPARE(litLamps(kDi16), 0x05);
        QVERIFY(NetworkLampsDark());
        QCOMPARE(entriesSince(before), QStringList{"Read from Node 1 Slot 0"});

        // Bit 31 set: each box still follows its own bit.
        w = open(kIoNode, kDi32, 4, 1);
        {
            auto lock = sim_->lock_modules();
            // With bit 31 set, tickedBits is used so the 32-box result stays unsigned. The lamps
            // again take only the low byte, giving 0x02.
            module<nodesim::DigitalInputModule>(kIoNode, kDi32).set_state(0x80000102);
        }
        click(w, "cmdReadInput");
        QCOMPARE(tickedBits(w, "Check1", 32), 0x80000102u);  // a box for each of the 32 inputs
        QCOMPARE(litLamps(kDi32), 0x02);

        // A failed read logs the failure entry and leaves the boxes alone.
        nodesim::FaultSpec nak;
        // nak_status 2 makes the node refuse requests. The boxes keep 0x0102 from the previous
        // read, and the entry gets "Failed." appended.
        nak.nak_status = 2;
        sim_->set_node_faults(kIoNode, nak);
        click(w, "cmdReadInput");
        QCOMPARE(ticked(w, "Check1", 16), 0x0102);
        QCOMPARE(LogEntries().last(), QStringLiteral("Read from Node 1 Slot 1Failed."));
        QVERIFY(NetworkLampsDark());
    }

    // Sub-type 3 also sets the module's switches.
    void digitalInputSwitches() {
        // Sub-type 3 on slot 2. State 0x81 sets bits 0 and 7, so for those two positions the on
        // switch is visible and the off switch hidden; the other six positions show the reverse.
        QWidget* w = open(kIoNode, kDiSwitches, 1, 3);
        {
            auto lock = sim_->lock_modules();
            module<nodesim::DigitalInputModule>(kIoNode, kDiSwitches).set_state(0x81);
        }
        click(w, "cmdReadInput");
        nb::frmBaseDisplay& picture = nb::BaseDisplay();
        for (int k = 0; k < 8; ++k) {
            const bool on = k == 0 || k == 7;
            QCOMPARE(picture.findChild<QWidget*>(QStringLiteral("swtOnSlot3_%1").arg(k))->isHidden(), !on);
            QCOMPARE(picture.findChild<QWidget*>(QStringLiteral("swtOffSlot3_%1").arg(k))->isHidden(), on);
        }
    }

    // In buffered mode the new state is picked up by the update cycle before Read, and the log
    // entry reads the same as in direct mode.
    void digitalInputBuffered() {
        nb::App().BufferedMode = 1;
        QWidget* w = open(kIoNode, kDi16, 2, 1);
        {
            auto lock = sim_->lock_modules();
            module<nodesim::DigitalInputModule>(kIoNode, kDi16).set_state(0x1234);
        }
        update();
        click(w, "cmdReadInput");
        QCOMPARE(ticked(w, "Check1", 16), 0x1234);
        QCOMPARE(LogEntries().last(), QStringLiteral("Read from Node 1 Slot 0"));
    }

    void digitalOutputWrite() {
        QWidget* w = open(kIoNode, kDo8, 9, 1);
        // Boxes 1 and 3 give pattern 2 + 8 = 10, which is both the module's pattern and the lamp
        // byte 0x0A.
        box(w, "Check1_1")->setChecked(true);
        box(w, "Check1_3")->setChecked(true);
        int before = static_cast<int>(LogEntries().size());
        click(w, "cmdWriteOutputs");
        {
            auto lock = sim_->lock_modules();
            QCOMPARE(module<nodesim::DigitalOutputModule>(kIoNode, kDo8).pattern(), 10u);
        }
        QCOMPARE(litLamps(kDo8), 0x0A);
        QVERIFY(NetworkLampsDark());
        QCOMPARE(entriesSince(before), QStringList{"Wrote 10 to Node 1 Slot 3"});

        // Buffered: the pattern reaches the module with the next update cycle.
        nb::App().BufferedMode = 1;
        // Unticking box 1 leaves 8. The module still holds 10 after the click and only takes 8
        // once the next update cycle has run.
        box(w, "Check1_1")->setChecked(false);
        click(w, "cmdWriteOutputs");
        {
            auto lock = sim_->lock_modules();
            QCOMPARE(module<nodesim::DigitalOutputModule>(kIoNode, kDo8).pattern(), 10u);
        }
        update();
        {
            auto lock = sim_->lock_modules();
            QCOMPARE(module<nodesim::DigitalOutputModule>(kIoNode, kDo8).pattern(), 8u);
        }
        QCOMPARE(LogEntries().last(), QStringLiteral("Wrote 8 to Node 1 Slot 3"));

        // A failed write logs nothing.
        nb::App().BufferedMode = 0;
        // Unlike a failed read, a failed direct write adds no log entry at all.
        nodesim::FaultSpec nak;
        nak.nak_status = 2;
        sim_->set_node_faults(kIoNode, nak);
        before = static_cast<int>(LogEntries().size());
        click(w, "cmdWriteOutputs");
        QCOMPARE(entriesSince(before), QStringList{});
    }

    // One lit output walks along the module and wraps; a second click stops it.
    void outputCycle_data() {
        QTest::addColumn<int>("slot");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("outputs");
        QTest::newRow("8 outputs") << kDo8 << 9 << 8;
        QTest::newRow("24 outputs") << kDo24 << 11 << 24;
    }
    void outputCycle() {
        QFETCH(int, slot);
        QFETCH(int, type);
        QFETCH(int, outputs);
        // Cast to the concrete class to reach StopCycle, which reports false while a cycle is
        // running.
        auto* w = qobject_cast<nb::frmDigitalOutput*>(open(kIoNode, slot, static_cast<std::uint8_t>(type), 1));
        QVERIFY(w != nullptr);
        box(w, "Check1_5")->setChecked(true);  // cleared when the cycle starts
        const int before = static_cast<int>(LogEntries().size());
        auto* cycle = child<QPushButton>(w, "cmdCycle");
        cycle->click();
        QCOMPARE(cycle->text(), QStringLiteral("&Stop Cycle"));
        QVERIFY(!w->StopCycle());
        // Two steps beyond the output count make the wrap visible. With 8 outputs the ten entries
        // write 1, 2, 4 ... 128, then 1 and 2 again, as computed by 1 << (step % outputs).
        const int steps = outputs + 2;
        QTRY_VERIFY_WITH_TIMEOUT(entriesSince(before).size() >= steps, 10000);
        cycle->click();
        QCOMPARE(cycle->text(), QStringLiteral("&Cycle Outputs"));
        QVERIFY(w->StopCycle());
        const QStringList written = entriesSince(before);
        for (int step = 0; step < steps; ++step) {
            const std::uint32_t value = 1u << (step % outputs);
            QCOMPARE(written[step], QStringLiteral("Wrote %1 to Node 1 Slot %2").arg(value).arg(slot));
        }
        // After Stop, waiting three cycle pauses must add no entry. Afterwards no box is left
        // ticked, including box 5, which was ticked before the cycle started.
        QTest::qWait(3 * nb::frmDigitalOutput::kCyclePauseMs);
        QCOMPARE(entriesSince(before).size(), written.size());
        QCOMPARE(ticked(w, "Check1", outputs), 0);
    }

    // Done in the middle of a cycle closes the window and ends the cycle.
    void doneStopsTheCycle() {
        // Two writes are awaited first so the cycle is known to be running when Done is pressed.
        QPointer<QWidget> w = open(kIoNode, kDo8, 9, 1);
        click(w, "cmdCycle");
        const int before = static_cast<int>(LogEntries().size());
        QTRY_VERIFY(entriesSince(before).size() >= 2);
        click(w, "cmdDone");
        FlushDeletes();
        QVERIFY(w.isNull());
        const auto count = LogEntries().size();
        QTest::qWait(3 * nb::frmDigitalOutput::kCyclePauseMs);
        QCOMPARE(LogEntries().size(), count);
    }

    // The boxes past 15 of a wide output module reach its outputs.
    void digitalOutputWide() {
        // A 24-output module has boxes 0-23 only. Boxes 1 and 23 reach the module as 0x800002.
        QWidget* w = open(kIoNode, kDo24, 11, 1);
        QVERIFY(w->findChild<QCheckBox*>("Check1_24") == nullptr);
        box(w, "Check1_1")->setChecked(true);
        box(w, "Check1_23")->setChecked(true);
        click(w, "cmdWriteOutputs");
        auto lock = sim_->lock_modules();
        QCOMPARE(module<nodesim::DigitalOutputModule>(kIoNode, kDo24).pattern(), 0x800002u);
    }

    // Poll reads the inputs every interval, so a change on the module shows by
    // itself; unticking Poll or closing the window ends it.
    void digitalInputPoll() {
        QPointer<QWidget> w = open(kIoNode, kDi16, 2, 1);
        auto* window = qobject_cast<nb::frmDigitalInput*>(w.data());
        QVERIFY(window != nullptr);
        {
            auto lock = sim_->lock_modules();
            module<nodesim::DigitalInputModule>(kIoNode, kDi16).set_state(0x0001);
        }
        auto* poll = box(w, "chkPoll");
        auto* interval = child<QSpinBox>(w, "txtPollInterval");
        // Polling is off at open and the interval starts at kPollMs; the test shortens it to 100
        // ms to keep the waits short.
        QCOMPARE(interval->value(), nb::frmDigitalInput::kPollMs);
        QVERIFY(!poll->isChecked() && !window->polling());
        constexpr int kIntervalMs = 100;
        interval->setValue(kIntervalMs);
        // Positions are recorded before Poll is ticked, so any relayout caused by starting the
        // poll would show as a difference.
        const QList<QRect> places = placesOf(w);
        poll->setChecked(true);
        QCOMPARE(placesOf(w), places);  // nothing moves under the pointer
        QVERIFY(window->polling());
        QCOMPARE(ticked(w, "Check1", 16), 0x0001);  // the first read is at once

        // Each state must appear in the boxes within 3 s without a click. The final 0 checks that
        // cleared inputs are shown as well.
        for (std::uint32_t state : {0x8000u, 0x0240u, 0u}) {
            {
                auto lock = sim_->lock_modules();
                module<nodesim::DigitalInputModule>(kIoNode, kDi16).set_state(state);
            }
            QTRY_COMPARE_WITH_TIMEOUT(tickedBits(w, "Check1", 16), state, 3000);
        }
        // Each poll read is logged with the same entry as a Read click.
        QCOMPARE(LogEntries().last(), QStringLiteral("Read from Node 1 Slot 0"));

        poll->setChecked(false);
        QVERIFY(!window->polling());
        auto count = LogEntries().size();
        // Three intervals with Poll unticked must add no entry. Ticking it again must resume
        // reads, and after Done no read may follow.
        QTest::qWait(3 * kIntervalMs);
        QCOMPARE(LogEntries().size(), count);

        poll->setChecked(true);
        QTRY_VERIFY_WITH_TIMEOUT(LogEntries().size() > count, 3000);
        click(w, "cmdDone");
        FlushDeletes();
        QVERIFY(w.isNull());
        count = LogEntries().size();
        QTest::qWait(3 * kIntervalMs);
        QCOMPARE(LogEntries().size(), count);
    }

    // Every window of this family as the program shows it, in the main frame's
    // area: nothing cut, covered or outside, and the frame holds the content. The
    // digital windows have a box per point of the wide modules.
    void windowsFitTheirContent_data() {
        // Digital windows have at least 16 boxes, and 24 or 32 for the wide modules. The analog
        // windows have no Check1_ boxes, so the column loop does not run for them.
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("subType");
        QTest::addColumn<int>("boxes");
        QTest::newRow("8 inputs") << 1 << 1 << 16;
        QTest::newRow("8 inputs with switches") << 1 << 3 << 16;
        QTest::newRow("16 inputs") << 2 << 1 << 16;
        QTest::newRow("24 inputs") << 3 << 1 << 24;
        QTest::newRow("32 inputs") << 4 << 1 << 32;
        QTest::newRow("4 inputs") << 5 << 1 << 16;
        QTest::newRow("4 outputs") << 8 << 1 << 16;
        QTest::newRow("8 outputs") << 9 << 1 << 16;
        QTest::newRow("16 outputs") << 10 << 1 << 16;
        QTest::newRow("24 outputs") << 11 << 1 << 24;
        QTest::newRow("32 outputs") << 12 << 1 << 32;
        QTest::newRow("4 analog inputs") << 17 << 1 << 0;
        QTest::newRow("8 analog inputs") << 18 << 2 << 0;
        QTest::newRow("4 analog outputs") << 25 << 1 << 0;
    }
    void windowsFitTheirContent() {
        QFETCH(int, type);
        QFETCH(int, subType);
        QFETCH(int, boxes);
        // Local to this test: the windows live in a real MDI area until the frame is destroyed at
        // the end of the test.
        MdiFrame frame;
        QWidget* w = open(kIoNode, 0, static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(subType));
        QWidget* outer = nb::frameOf(w);
        QVERIFY(qobject_cast<QMdiSubWindow*>(outer) != nullptr);
        // Pending show and layout events run before any geometry is measured.
        QApplication::processEvents();
        const QStringList problems = LayoutProblems(w);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        // The window's geometry is in its frame's coordinates, so it must lie inside the frame's
        // own rect.
        QVERIFY2(outer->rect().contains(w->geometry()), "the window runs out of its frame");
        QVERIFY(w->width() >= w->minimumSizeHint().width());
        QVERIFY(w->height() >= w->minimumSizeHint().height());

        // The pattern matches only Check1_ followed by digits, so other boxes such as Poll are not
        // counted.
        QCOMPARE(static_cast<int>(w->findChildren<QCheckBox*>(QRegularExpression("^Check1_\\d+$")).size()), boxes);
        // Boxes run down columns of eight, 0-7 first.
        for (int i = 1; i < boxes; ++i) {
            const QRect before = box(w, QStringLiteral("Check1_%1").arg(i - 1))->geometry();
            const QRect here = box(w, QStringLiteral("Check1_%1").arg(i))->geometry();
            if (i % 8 == 0) {
                QVERIFY(here.left() > before.right());
            } else {
                QCOMPARE(here.left(), before.left());
                QVERIFY(here.top() > before.bottom());
            }
        }
    }

    void analogInput() {
        QWidget* w = open(kIoNode, kAi8, 18, 2);
        {
            auto lock = sim_->lock_modules();
            auto& ai = module<nodesim::AnalogInputModule>(kIoNode, kAi8);
            // Values are shown as unsigned hex without leading zeros, so 0xFFFF reads FFFF and
            // 0x8000 reads 8000.
            const std::uint16_t values[] = {0x7FF, 0xFFFF, 0, 16, 0x8000, 1, 2, 0xABCD};
            for (std::size_t i = 0; i < 8; ++i) ai.set_value(i, values[i]);
        }
        // Box 8 lies past the eight channels. Its text must survive the read untouched.
        text(w, "txtAnalogIn_8")->setText(QStringLiteral("keep"));
        const int before = static_cast<int>(LogEntries().size());
        click(w, "cmdReadInput");
        const QStringList expected{"7FF", "FFFF", "0", "10", "8000", "1", "2", "ABCD"};
        for (int i = 0; i < 8; ++i) QCOMPARE(text(w, QStringLiteral("txtAnalogIn_%1").arg(i))->text(), expected[i]);
        QCOMPARE(text(w, "txtAnalogIn_8")->text(), QStringLiteral("keep"));
        QCOMPARE(entriesSince(before), QStringList{"Read from Node 1 Slot 6"});
        QVERIFY(NetworkLampsDark());

        // Buffered: values of the last cycle.
        nb::App().BufferedMode = 1;
        {
            auto lock = sim_->lock_modules();
            module<nodesim::AnalogInputModule>(kIoNode, kAi8).set_value(0, 0x123);
        }
        update();
        click(w, "cmdReadInput");
        QCOMPARE(text(w, "txtAnalogIn_0")->text(), QStringLiteral("123"));
        QCOMPARE(text(w, "txtAnalogIn_1")->text(), QStringLiteral("FFFF"));
    }

    // Sub-types that the window does not know are read and logged but not shown;
    // four-channel modules fill four boxes.
    void analogInputShownChannels() {
        // Type 18 sub-type 3 on node 2: the read goes out and is logged, yet all 16 boxes stay
        // empty because this sub-type shows no channels.
        QWidget* w = open(kCounterNode, kAi8Sub3, 18, 3);
        const int before = static_cast<int>(LogEntries().size());
        click(w, "cmdReadInput");
        QCOMPARE(entriesSince(before), QStringList{"Read from Node 2 Slot 2"});
        for (int i = 0; i < 16; ++i) QVERIFY(text(w, QStringLiteral("txtAnalogIn_%1").arg(i))->text().isEmpty());

        w = open(kIoNode, kAi4, 17, 1);
        {
            auto lock = sim_->lock_modules();
            // The four channels hold 1 to 4, which appear in boxes 0-3 while box 4 stays empty.
            for (std::size_t i = 0; i < 4; ++i) {
                module<nodesim::AnalogInputModule>(kIoNode, kAi4).set_value(i, static_cast<std::uint16_t>(i + 1));
            }
        }
        click(w, "cmdReadInput");
        for (int i = 0; i < 4; ++i)
            QCOMPARE(text(w, QStringLiteral("txtAnalogIn_%1").arg(i))->text(), QString::number(i + 1));
        QVERIFY(text(w, "txtAnalogIn_4")->text().isEmpty());
    }

    // The timer reads every half second until stopped, and closing stops it.
    void analogInputTimer() {
        QPointer<QWidget> w = open(kIoNode, kAi4, 17, 1);
        auto* window = qobject_cast<nb::frmAnalogInput*>(w.data());
        QVERIFY(!window->timerRunning());
        auto* start = child<QPushButton>(w, "cmdStartTimer");
        const int before = static_cast<int>(LogEntries().size());
        start->click();
        QCOMPARE(start->text(), QStringLiteral("&Stop Timer"));
        // At least two timer reads are awaited within 5 s, then Stop must leave no further read
        // over two periods.
        QTRY_VERIFY_WITH_TIMEOUT(entriesSince(before).size() >= 2, 5000);
        start->click();
        QCOMPARE(start->text(), QStringLiteral("&Start Timer"));
        QVERIFY(!window->timerRunning());
        auto count = LogEntries().size();
        QTest::qWait(2 * nb::frmAnalogInput::kTimerMs);
        QCOMPARE(LogEntries().size(), count);

        start->click();
        QTRY_VERIFY_WITH_TIMEOUT(LogEntries().size() > count, 5000);
        // Both the window and its frame are closed. Once they are deleted, no timer read may
        // follow.
        w->close();
        nb::frameOf(w)->close();
        FlushDeletes();
        QVERIFY(w.isNull());
        count = LogEntries().size();
        QTest::qWait(2 * nb::frmAnalogInput::kTimerMs);
        QCOMPARE(LogEntries().size(), count);
    }

    void analogOutputWrite_data() {
        QTest::addColumn<bool>("hex");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QList<int>>("sent");
        QTest::newRow("hex") << true << QStringList{"7FF", "0", "FFFF", "10"} << QList<int>{2047, 0, 65535, 16};
        // In decimal, -1 is sent as its 16-bit pattern 65535 and 2.5 rounds to 3. In hex, FFFF is
        // also sent as 65535.
        QTest::newRow("decimal") << false << QStringList{"100", "-1", "2.5", "0"} << QList<int>{100, 65535, 3, 0};
    }
    void analogOutputWrite() {
        QFETCH(bool, hex);
        QFETCH(QStringList, texts);
        QFETCH(QList<int>, sent);
        QWidget* w = open(kIoNode, kAo, 25, 1);
        // Option1 selects hex and Option2 decimal. The output window reuses the txtAnalogIn_ names
        // for its four value boxes.
        child<QRadioButton>(w, hex ? "Option1" : "Option2")->setChecked(true);
        for (int k = 0; k < 4; ++k) text(w, QStringLiteral("txtAnalogIn_%1").arg(k))->setText(texts[k]);
        const int before = static_cast<int>(LogEntries().size());
        click(w, "cmdWriteOutputs");
        QCOMPARE(entriesSince(before), QStringList{"Write to Node 1 Slot 5"});
        auto lock = sim_->lock_modules();
        const auto& values = module<nodesim::AnalogOutputModule>(kIoNode, kAo).values();
        for (int k = 0; k < 4; ++k) QCOMPARE(int{values[static_cast<std::size_t>(k)]}, sent[k]);
        QVERIFY(dialogs_.messages.empty());
    }

    // A text that does not convert: a message box, nothing sent, nothing logged.
    void analogOutputBadText() {
        QWidget* w = open(kIoNode, kAo, 25, 1);
        // The bad text is in box 1, which the message calls Channel 2. The module's write count is
        // taken first, so an unchanged count proves nothing reached it.
        text(w, "txtAnalogIn_1")->setText(QStringLiteral("XYZ"));
        std::size_t writes = 0;
        {
            auto lock = sim_->lock_modules();
            writes = module<nodesim::AnalogOutputModule>(kIoNode, kAo).writes();
        }
        const int before = static_cast<int>(LogEntries().size());
        click(w, "cmdWriteOutputs");
        QCOMPARE(dialogs_.messages.size(), std::size_t{1});
        QVERIFY2(dialogs_.messages[0].text.startsWith("Channel 2: \"XYZ\""), qPrintable(dialogs_.messages[0].text));
        QCOMPARE(entriesSince(before), QStringList{});
        QVERIFY(NetworkLampsDark());
        auto lock = sim_->lock_modules();
        QCOMPARE(module<nodesim::AnalogOutputModule>(kIoNode, kAo).writes(), writes);
    }

    void analogOutputBufferedAndConfig() {
        QWidget* w = open(kIoNode, kAo, 25, 1);
        // Option4_0 gives channel 0 range 1, Option5_2 gives channel 2 range 2 and Option6_3 gives
        // channel 3 range 3. Channel 1 keeps 0.
        child<QRadioButton>(w, "Option4_0")->setChecked(true);
        child<QRadioButton>(w, "Option5_2")->setChecked(true);
        child<QRadioButton>(w, "Option6_3")->setChecked(true);
        click(w, "cmdConfigOutputs");
        {
            auto lock = sim_->lock_modules();
            const std::array<std::uint8_t, 4> ranges{1, 0, 2, 3};
            QCOMPARE(module<nodesim::AnalogOutputModule>(kIoNode, kAo).ranges(), ranges);
        }
        QCOMPARE(LogEntries().last(), QStringLiteral("Configure Node 1 Slot 5"));
        QVERIFY(dialogs_.messages.empty());

        // Buffered: configuration is not sent at all; the window says so and logs
        // the failure entry. The write goes out with the next cycle.
        nb::App().BufferedMode = 1;
        child<QRadioButton>(w, "Option3_0")->setChecked(true);
        // The simulator log is cleared so that an empty received() shows that the buffered
        // Configure sent nothing. Channel 0 still holding range 1 after the update confirms that
        // Option3_0 never reached the module.
        sim_->clear_log();
        click(w, "cmdConfigOutputs");
        QCOMPARE(LogEntries().last(), QStringLiteral("Configure Node 1 Slot 5Failed."));
        QCOMPARE(dialogs_.messages.size(), std::size_t{1});
        QCOMPARE(dialogs_.messages[0].text, QStringLiteral("Configure Node 1 Slot 5 failed.\n\nOutput ranges are "
                                                           "configured in direct mode only."));
        QVERIFY(sim_->received().empty());
        QVERIFY(NetworkLampsDark());
        // The window's base at open reads ABC as 0xABC. The buffered write reaches the module only
        // with the update.
        text(w, "txtAnalogIn_3")->setText(QStringLiteral("ABC"));
        click(w, "cmdWriteOutputs");
        QCOMPARE(LogEntries().last(), QStringLiteral("Write to Node 1 Slot 5"));
        update();
        auto lock = sim_->lock_modules();
        auto& ao = module<nodesim::AnalogOutputModule>(kIoNode, kAo);
        QCOMPARE(int{ao.values()[3]}, 0xABC);
        QCOMPARE(int{ao.ranges()[0]}, 1);
    }

    void counterRead() {
        QWidget* w = open(kCounterNode, kCounter, 80, 1);
        // Enable channel 1 and reset channel 2 travel as the data byte 0x21 in the single
        // command-160 item of the read.
        box(w, "chkEnableCh1")->setChecked(true);
        box(w, "chkResetCh2")->setChecked(true);
        sim_->clear_log();
        click(w, "cmdReadInput");
        const auto reads = requests(160);
        QCOMPARE(reads.size(), std::size_t{1});
        QCOMPARE(reads[0], std::vector<std::uint8_t>{0x21});

        box(w, "chkEnableCh1")->setChecked(false);
        box(w, "chkResetCh2")->setChecked(false);
        {
            auto lock = sim_->lock_modules();
            auto& counter = module<nodesim::PulseCounterModule>(kCounterNode, kCounter);
            counter.set_count(0, 5);
            counter.set_count(1, 256);
            // Counts 5 and 256 are shown as eight hex digits each. Inputs 0x11 tick boxes 0 and 4
            // and light the same lamps.
            counter.set_inputs(0x11);
        }
        const int before = static_cast<int>(LogEntries().size());
        click(w, "cmdReadInput");
        QCOMPARE(text(w, "txtCount_0")->text(), QStringLiteral("00000005"));
        QCOMPARE(text(w, "txtCount_1")->text(), QStringLiteral("00000100"));
        QCOMPARE(ticked(w, "Check1", 8), 0x11);
        QCOMPARE(litLamps(kCounter), 0x11);
        QVERIFY(NetworkLampsDark());
        QCOMPARE(entriesSince(before), QStringList{"Read from Node 2 Slot 0"});

        // A failed read empties the counts and logs the failure entry.
        nodesim::FaultSpec nak;
        nak.nak_status = 2;
        sim_->set_node_faults(kCounterNode, nak);
        click(w, "cmdReadInput");
        QVERIFY(text(w, "txtCount_0")->text().isEmpty());
        QVERIFY(text(w, "txtCount_1")->text().isEmpty());
        QCOMPARE(LogEntries().last(), QStringLiteral("Read from Node 2 Slot 0Failed."));
    }

    void counterConfigure() {
        QWidget* w = open(kCounterNode, kCounter, 80, 1);
        QVERIFY(child<QRadioButton>(w, "optDbSet1_3")->isChecked());  // 2.5KHz to start with
        box(w, "chkUseEnable2")->setChecked(true);
        // Debounce choice 1 sends filter 4 for channel 1, while channel 2 keeps the 16 of the
        // starting choice 3. Use Enable 2 gives hardware flag 0x10.
        child<QRadioButton>(w, "optDbSet1_1")->setChecked(true);
        click(w, "cmdConfig");
        {
            auto lock = sim_->lock_modules();
            auto& counter = module<nodesim::PulseCounterModule>(kCounterNode, kCounter);
            QCOMPARE(int{counter.hardware_flags()}, 0x10);
            QCOMPARE(counter.filters(), (std::array<std::uint8_t, 2>{4, 16}));
        }
        QCOMPARE(LogEntries().last(), QStringLiteral("Configure Node 2 Slot 0"));

        nb::App().BufferedMode = 1;
        // Use Reset 1 adds 0x02, giving 0x12, and debounce choice 0 on channel 2 sends filter 2.
        // In buffered mode both arrive with the update cycle.
        box(w, "chkUseReset1")->setChecked(true);
        child<QRadioButton>(w, "optDbSet2_0")->setChecked(true);
        click(w, "cmdConfig");
        update();
        auto lock = sim_->lock_modules();
        auto& counter = module<nodesim::PulseCounterModule>(kCounterNode, kCounter);
        QCOMPARE(int{counter.hardware_flags()}, 0x12);
        QCOMPARE(counter.filters(), (std::array<std::uint8_t, 2>{4, 2}));
    }

    void hsCounterRead() {
        QWidget* w = open(kCounterNode, kHsCounter, 82, 1);
        {
            auto lock = sim_->lock_modules();
            // The configured inputs 9 tick boxes 0 and 3. Output 2 is off because the count
            // 0x1A20F lies outside the configured -10..10.
            module<nodesim::HsCounterModule>(kCounterNode, kHsCounter).set_count(0x1A20F);
        }
        const int before = static_cast<int>(LogEntries().size());
        click(w, "cmdReadInput");
        QCOMPARE(ticked(w, "Check1", 8), 0x09);  // Input A, Input LS
        QCOMPARE(ticked(w, "Check2", 8), 0x20);  // pulse/direction; output 2 off: count outside -10..10
        QCOMPARE(litLamps(kHsCounter), 0x09);
        QCOMPARE(text(w, "txtCount")->text(), QStringLiteral("0001A20F"));
        QCOMPARE(text(w, "txtFrequency")->text(), QStringLiteral("0000"));
        QCOMPARE(entriesSince(before), QStringList{"Read from Node 2 Slot 1"});

        {
            auto lock = sim_->lock_modules();
            // Count 3 is inside -10..10, so output 2 turns on. Check2 becomes 0x22, and the lamps
            // add lamp 5 to inputs 0x09, giving 0x29.
            module<nodesim::HsCounterModule>(kCounterNode, kHsCounter).set_count(3);
        }
        nb::App().BufferedMode = 1;
        update();
        click(w, "cmdReadInput");
        QCOMPARE(ticked(w, "Check2", 8), 0x22);  // output 2 now on
        QCOMPARE(litLamps(kHsCounter), 0x29);    // lamps 0, 3 and 5
        QCOMPARE(text(w, "txtCount")->text(), QStringLiteral("00000003"));
        QVERIFY(NetworkLampsDark());
    }

    void hsCounterConfigure() {
        QWidget* w = open(kCounterNode, kHsCounter, 82, 1);
        // Quadrature sends mode 8, boxes 5 and 6 send flags 0xC0, and the preset "10" is read as
        // hex in the starting base, giving 16.
        box(w, "Check3_5")->setChecked(true);  // Hold Count
        box(w, "Check3_6")->setChecked(true);  // Frequency Period Selection
        child<QRadioButton>(w, "optQuadrature")->setChecked(true);
        text(w, "txtPreset")->setText(QStringLiteral("10"));
        click(w, "cmdConfig");
        {
            auto lock = sim_->lock_modules();
            auto& hs = module<nodesim::HsCounterModule>(kCounterNode, kHsCounter);
            QCOMPARE(int{hs.mode()}, 8);
            QCOMPARE(int{hs.flags()}, 0xC0);
            QCOMPARE(hs.preset(), 16);
        }
        QCOMPARE(LogEntries().last(), QStringLiteral("Configure Node 2 Slot 1"));

        // FFFF is the 16-bit pattern with zeros above it, in both modes.
        text(w, "txtPreset")->setText(QStringLiteral("FFFF"));
        click(w, "cmdConfig");
        {
            auto lock = sim_->lock_modules();
            QCOMPARE(module<nodesim::HsCounterModule>(kCounterNode, kHsCounter).preset(), 65535);
        }
        nb::App().BufferedMode = 1;
        child<QRadioButton>(w, "optPresetDecimal")->setChecked(true);
        text(w, "txtPreset")->setText(QStringLiteral("-2"));
        box(w, "Check3_0")->setChecked(true);
        click(w, "cmdConfig");
        update();
        auto lock = sim_->lock_modules();
        auto& hs = module<nodesim::HsCounterModule>(kCounterNode, kHsCounter);
        QCOMPARE(hs.preset(), 65534);
        QCOMPARE(int{hs.flags()}, 0xC1);
    }

    void hsCounterSendRange() {
        QWidget* w = open(kCounterNode, kHsCounter, 82, 1);
        // Output 2 selects range(1). The buffered part selects output 1, so its values land in
        // range(0).
        child<QRadioButton>(w, "optOutput2")->setChecked(true);
        child<QRadioButton>(w, "optOutputRangeDecimal")->setChecked(true);
        text(w, "txtMinValue")->setText(QStringLiteral("100"));
        text(w, "txtMaxValue")->setText(QStringLiteral("200"));
        click(w, "cmdSendRange");
        {
            auto lock = sim_->lock_modules();
            const auto& range = module<nodesim::HsCounterModule>(kCounterNode, kHsCounter).range(1);
            QCOMPARE(range.min, 100);
            QCOMPARE(range.max, 200);
        }
        QCOMPARE(LogEntries().last(), QStringLiteral("Send Range to Node 2 Slot 1"));

        // Hexadecimal FFFF widens with its sign; buffered goes out with the cycle.
        nb::App().BufferedMode = 1;
        child<QRadioButton>(w, "optOutput1")->setChecked(true);
        child<QRadioButton>(w, "optOutputRangeHex")->setChecked(true);
        // Unlike the preset, the range widens FFFF with its sign to -1, while 7FFF stays 32767.
        text(w, "txtMinValue")->setText(QStringLiteral("FFFF"));
        text(w, "txtMaxValue")->setText(QStringLiteral("7FFF"));
        click(w, "cmdSendRange");
        update();
        auto lock = sim_->lock_modules();
        const auto& range = module<nodesim::HsCounterModule>(kCounterNode, kHsCounter).range(0);
        QCOMPARE(range.min, -1);
        QCOMPARE(range.max, 32767);
    }

    // Preset and range texts that do not convert: a message box, nothing sent.
    void hsCounterBadTexts() {
        QWidget* w = open(kCounterNode, kHsCounter, 82, 1);
        // Hex 12345 exceeds FFFF, an empty Min fails in any base, and decimal 40000 is past 32767.
        // Each click gives one message box, in click order, and nothing is sent or logged.
        text(w, "txtPreset")->setText(QStringLiteral("12345"));
        text(w, "txtMinValue")->setText(QString());
        sim_->clear_log();
        const int before = static_cast<int>(LogEntries().size());
        click(w, "cmdConfig");
        click(w, "cmdSendRange");
        child<QRadioButton>(w, "optOutputRangeDecimal")->setChecked(true);
        text(w, "txtMinValue")->setText(QStringLiteral("0"));
        text(w, "txtMaxValue")->setText(QStringLiteral("40000"));
        click(w, "cmdSendRange");
        QCOMPARE(dialogs_.messages.size(), std::size_t{3});
        QVERIFY(dialogs_.messages[0].text.startsWith("Preset Value: "));
        QVERIFY(dialogs_.messages[1].text.startsWith("Min Value: "));
        QVERIFY(dialogs_.messages[2].text.startsWith("Max Value: "));
        QVERIFY(sim_->received().empty());
        QCOMPARE(entriesSince(before), QStringList{});
        QVERIFY(NetworkLampsDark());
    }

    // A configure or range command the node refuses or never answers: logged as
    // what it is with its failure, and a message box tells the user which command
    // failed and the library's reason.
    void failedSettingIsShownAndLogged_data() {
        QTest::addColumn<int>("node");
        QTest::addColumn<int>("slot");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("title");
        // Four commands, each with a refused row and a silent row, give eight rows in all.
        const struct {
            const char* what;
            int node, slot, type;
            const char* button;
            const char* entry;
            const char* title;
        } commands[] = {
            {"analog output ranges", kIoNode, kAo, 25, "cmdConfigOutputs", "Configure Node 1 Slot 5", "Configure"},
            {"counter configure", kCounterNode, kCounter, 80, "cmdConfig", "Configure Node 2 Slot 0", "Configure"},
            {"high-speed counter configure", kCounterNode, kHsCounter, 82, "cmdConfig", "Configure Node 2 Slot 1",
             "Configure"},
            {"high-speed counter range", kCounterNode, kHsCounter, 82, "cmdSendRange", "Send Range to Node 2 Slot 1",
             "Send Range"},
        };
        for (const auto& c : commands) {
            for (const bool silent : {false, true}) {
                const QByteArray row = QByteArray(c.what) + (silent ? ", silent node" : ", refused");
                QTest::newRow(row.constData()) << c.node << c.slot << c.type << QString::fromLatin1(c.button) << silent
                                               << QString::fromLatin1(c.entry) << QString::fromLatin1(c.title);
            }
        }
    }
    void failedSettingIsShownAndLogged() {
        QFETCH(int, node);
        QFETCH(int, slot);
        QFETCH(int, type);
        QFETCH(QString, button);
        QFETCH(bool, silent);
        QFETCH(QString, entry);
        QFETCH(QString, title);
        QWidget* w = open(static_cast<std::uint16_t>(node), slot, static_cast<std::uint8_t>(type), 1);
        nodesim::FaultSpec fault;
        if (silent) {
            // Silent rows drop the node's requests instead of refusing them, so the command fails
            // without any answer.
            fault.drop_requests = 1.0;
        } else {
            fault.nak_status = 2;
        }
        sim_->set_node_faults(static_cast<std::uint16_t>(node), fault);
        const int before = static_cast<int>(LogEntries().size());
        click(w, button);
        QCOMPARE(entriesSince(before), QStringList{entry + "Failed."});
        QCOMPARE(dialogs_.messages.size(), std::size_t{1});
        QCOMPARE(dialogs_.messages[0].title, title);
        const QString shown = dialogs_.messages[0].text;
        // The shown message is the log entry, " failed.", a blank line, and then a "Last error 0x"
        // text from the library.
        QVERIFY2(shown.startsWith(entry + " failed.\n\nLast error 0x"), qPrintable(shown));
        QVERIFY(NetworkLampsDark());

        // Once the node answers again the same command succeeds, says nothing and
        // logs its plain entry.
        sim_->clear_node_faults(static_cast<std::uint16_t>(node));
        // With the fault cleared, the message count stays at one, so a successful command raises
        // no box.
        click(w, button);
        QCOMPARE(LogEntries().last(), entry);
        QCOMPARE(dialogs_.messages.size(), std::size_t{1});
    }
};

NB_TEST_MAIN(IoWindowsTest)
#include "io_windows_test.moc"
