// The operator panel windows against the in-process simulator: what each button
// sends, direct and buffered, the log entries, the boxes and the node picture.
#include "app_test_support.hpp"
#include "layout_checks.hpp"

#include "nodelist/test_norvale.hpp"
#include "picture/base_display.hpp"
#include "picture/shapes.hpp"
#include "shell/app_state.hpp"
#include "shell/dialogs.hpp"
#include "shell/windows.hpp"
#include "windows/frm_nv6730.hpp"
#include "windows/frm_nv6770.hpp"
#include "windows/frm_nv6915.hpp"

#include <nodesim/modules/nv6730.hpp>
#include <nodesim/modules/nv6770.hpp>
#include <nodesim/modules/nv6790.hpp>
#include <nodesim/modules/nv6915.hpp>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>

using namespace nbtest;

namespace {

// Node addresses are NodeOffset + the tree position; the push-button window logs
// the position, the others the address.
constexpr std::int16_t kOffset = 2;
// Node 3 sits at tree position 1, so the push-button window logs it as "Node 1". The silent node 7
// is position 5 and is logged as "Node 5" by that window but "Node 7" by the others. The silent
// node holds a push-button module (type 128) like node 3, so the same window can be pointed at it.
constexpr std::uint16_t kNode6730 = 3, kNode6770 = 4, kNode6790 = 5, kNode6915 = 6, kSilent = 7;

// Builds the window for a module type code. Any code other than 128, 136 and 137 (185 in these
// rows) falls to the keypad window, so a mistyped code quietly tests that window.
std::unique_ptr<QWidget> makeWindow(int type) {
    switch (type) {
        case 128: return std::make_unique<nb::frmNV6730>();
        case 136: return std::make_unique<nb::frmNV6770>();
        case 137: return std::make_unique<nb::frmNV6790>();
        default: return std::make_unique<nb::frmNV6915>();
    }
}

// Simulator node holding the module of each type code. It uses the same fall-through as
// makeWindow, so both keep the same code-to-window pairing.
std::uint16_t nodeFor(int type) {
    switch (type) {
        case 128: return kNode6730;
        case 136: return kNode6770;
        case 137: return kNode6790;
        default: return kNode6915;
    }
}

// Points the windows at a node the way the program does: they read NodeOffset and
// SelectedNodeIndex from the shared app state. Node 3 gives index 1. The state is global, so each
// test must call this before it builds a window.
void select(std::uint16_t node, bool buffered = false) {
    nb::App().NodeOffset = kOffset;
    nb::App().SelectedNodeIndex = static_cast<std::int16_t>(node - kOffset);
    nb::App().BufferedMode = buffered ? 1 : 0;
}

// A lamp counts as lit only in red, green or yellow; any other colour counts as dark. A name with
// no shape in the base display also counts as dark, so a misspelt prefix reads as all zeros rather
// than failing.
bool lit(const QString& name) {
    const auto* shape = nb::BaseDisplay().findChild<nb::Shape*>(name);
    if (shape == nullptr) return false;
    const QColor c = shape->color();
    return c == nb::colors::Red || c == nb::colors::Green || c == nb::colors::Yellow;
}

// "0101": lamp prefix_0 dark, prefix_1 lit, ...
QString lamps(const QString& prefix, int count) {
    // Character i is lamp prefix_i, so "0101" over four lamps means lamps 1 and 3 are lit.
    QString states;
    for (int i = 0; i < count; ++i) states += lit(prefix + QString::number(i)) ? '1' : '0';
    return states;
}

// Sets the node picture through the display's own turn-on and turn-off calls rather than colouring
// shapes directly. The state a window then changes is the one the program itself would leave.
// `vesta` picks the VestaButtonLED family, otherwise QuillButtonLED.
void setLamps(const QString& states, bool vesta) {
    for (int i = 0; i < states.size(); ++i) {
        const bool on = states[i] == '1';
        auto index = static_cast<std::int16_t>(i);
        if (vesta) {
            on ? nb::BaseDisplay().TurnOnVestaButtonLED(index) : nb::BaseDisplay().TurnOffVestaButtonLED(index);
        } else {
            on ? nb::BaseDisplay().TurnOnQuillButtonLED(index) : nb::BaseDisplay().TurnOffQuillButtonLED(index);
        }
    }
}

// Clicks and reports whether the T and R lamps were lit while the handler ran and
// dark once it returned.
bool clickFramed(QAbstractButton* button) {
    // Set from the timer callback. It stays false unless that callback ran inside the click.
    bool lit_during = false;
    // A zero-delay timer fires only when an event loop runs. So the check sees the lamps only if
    // the click handler pumps events while it waits for the node. A handler that never does leaves
    // lit_during false and the click counts as unframed.
    QTimer::singleShot(0, [&] { lit_during = lit("EtherTXLed") && lit("EtherRXLed"); });
    // Synchronous: the handler has returned when click() does, so the two lamps must already be
    // dark again for the result to be true.
    button->click();
    return lit_during && !lit("EtherTXLed") && !lit("EtherRXLed");
}

// Names of the ticked check boxes of a window, sorted.
QStringList ticked(QWidget* window) {
    QStringList names;
    // findChildren searches the whole widget tree, so boxes inside group boxes count too.
    for (QCheckBox* box : window->findChildren<QCheckBox*>()) {
        if (box->isChecked()) names << box->objectName();
    }
    // Sorted so comparisons do not depend on the creation order of the widgets.
    names.sort();
    return names;
}

// Only ticks: boxes not named keep whatever state the window gave them, so a test starts from the
// window's defaults plus these names.
void tick(QWidget* window, const QStringList& names) {
    for (const QString& name : names) window->findChild<QCheckBox*>(name)->setChecked(true);
}

}  // namespace

class PanelWindowsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempLog> log_;
    // The in-process simulator started once for the whole class; every test shares its five nodes.
    std::unique_ptr<nodesim::Simulator> sim_;
    // Index in LogEntries where the current test's entries begin; init sets it after earlier tests
    // have logged.
    qsizetype log_mark_ = 0;

    // Panel request items the simulator received since the last clear, as
    // "command data..." in hexadecimal; only those of `command` when given.
    QStringList requests(int command = -1) const {
        QStringList items;
        for (const nodesim::Datagram& datagram : sim_->received()) {
            const auto request = nodesim::parse_request(datagram.bytes);
            if (!request) continue;
            for (const nodesim::RequestItem& item : request->items) {
                if (item.slot != 80 || (command >= 0 && item.command != command)) continue;
                QString text = QString::number(item.command, 16).toUpper();
                for (std::uint8_t byte : item.data)
                    text += QStringLiteral(" %1").arg(byte, 2, 16, QChar('0')).toUpper();
                items << text;
            }
        }
        return items;
    }
    // Log entries written since init took its mark, so entries of earlier tests never leak into
    // comparisons.
    QStringList newLog() const { return LogEntries().mid(log_mark_); }
    // Runs one buffered update for a single node. In buffered mode a window's request goes out and
    // its reply comes back only during such a cycle.
    void cycle(std::uint16_t node) {
        std::uint16_t nodes[1] = {node};
        nb::lib::NV_Buffered_UpdateNodes(nodes, 1);
    }
    // Node 3 holds a type 1 module first and the panel second, hence index 1 there and 0
    // elsewhere. A wrong node or type gives a null pointer from dynamic_cast.
    template <typename Panel>
    Panel* panel(std::uint16_t node) {
        return dynamic_cast<Panel*>(sim_->module(node, node == kNode6730 ? 1 : 0));
    }

private slots:
    // Five nodes: the three button panels, the four-line text panel and a second push-button node
    // that will be made silent.
    void initTestCase() {
        log_ = std::make_unique<TempLog>();
        sim_ = StartSim({Node(kNode6730, {Module(1, 1), Module(128, 1)}), Node(kNode6770, {Module(136, 1)}),
                         Node(kNode6790, {Module(137, 1)}), Node(kNode6915, {Module(185, 1)}),
                         Node(kSilent, {Module(128, 1)})});
        // The library must be attached to the simulator's port before any window call can reach a
        // node.
        QCOMPARE(nb::lib::NV_NetworkInit(nb::BasePort(), NV_PROTOCOL_UDP, 30, 3), 1);
        // Every node is queried before the faults are set. A query to node 7 after that would be
        // dropped and fail this check.
        for (std::uint16_t node = kNode6730; node <= kSilent; ++node) {
            QVERIFY(QueryNode(node) > 0);
        }
        // A drop rate of 1.0 discards every request to node 7, so each call to it runs into the
        // library's timeout and failure path.
        nodesim::FaultSpec silent;
        silent.drop_requests = 1.0;
        sim_->set_node_faults(kSilent, silent);
    }
    // The network is closed before the simulator goes, so the library is not left talking to a
    // stopped port.
    void cleanupTestCase() {
        nb::lib::NV_NetworkClose();
        sim_.reset();
        log_.reset();
    }
    // Runs before every test row, so rows can run in any order.
    void init() {
        {
            // The simulator's modules are shared with its own processing, so they are changed only
            // while holding the lock lock_modules returns.
            auto lock = sim_->lock_modules();
            for (nodesim::PanelButtons* buttons : {&panel<nodesim::Nv6730Panel>(kNode6730)->buttons(),
                                                   &panel<nodesim::Nv6770Panel>(kNode6770)->buttons(),
                                                   &panel<nodesim::Nv6915Panel>(kNode6915)->buttons()}) {
                // Zeroes force, configuration and pressed buttons on the three button panels, so a
                // row only sees the state it sets up itself.
                buttons->force(0, 0);
                buttons->configure(0);
                buttons->press(0);
            }
        }
        // The request log is cleared after the resets, so requests() reports only what the test's
        // windows send.
        sim_->clear_log();
        log_mark_ = LogEntries().size();
    }

    // Caption and place of each window as the node list opens it; Done closes it
    // and brings the node list back to its normal state.
    void windowsOpenFromTheirTypes_data() {
        // `top` is the expected top of the window frame; only the keypad window uses a different
        // one.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("top");
        QTest::newRow("128") << 128 << "frmNV6730"
                             << "NV6730 Panel" << nb::px(6100);
        QTest::newRow("136") << 136 << "frmNV6770"
                             << "NV6770 Panel" << nb::px(6100);
        QTest::newRow("137") << 137 << "frmNV6790"
                             << "NV6790 Panel" << nb::px(6100);
        QTest::newRow("185") << 185 << "frmNV6915"
                             << "NV6915 Panel" << nb::px(5650);
    }
    // Opens each window through the path the node list uses, keyed by module type code.
    void windowsOpenFromTheirTypes() {
        QFETCH(int, type);
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(int, top);
        nb::TestNorvale list;
        // The list is minimized first, so the later check shows that Done brings it back to its
        // normal state.
        list.showMinimized();
        QWidget* window = nb::openModuleWindow(static_cast<std::uint8_t>(type));
        QVERIFY(window != nullptr);
        // QPointer turns null once the frame is deleted, which is how the test shows Done really
        // removed the window.
        QPointer<QWidget> frame = nb::frameOf(window);
        QCOMPARE(window->objectName(), name);
        QCOMPARE(window->windowTitle(), caption);
        // The frame is centred across the screen: on a 1920-pixel screen a 600-pixel frame starts
        // at x = 660.
        QCOMPARE(frame->pos(), QPoint((window->screen()->geometry().width() - frame->width()) / 2, top));
        auto* done = child<QPushButton>(window, "cmdDone");
        QCOMPARE(done->text(), QStringLiteral("&Done"));
        QVERIFY(done->isDefault());
        done->click();
        QVERIFY(!list.isMinimized());
        // Deletion is deferred; the frame is gone only after pending deletes are processed.
        FlushDeletes();
        QVERIFY(frame.isNull());
    }

    // Each panel window as the program shows it, in the main frame's area: nothing
    // cut, covered or outside, the frame holds the content. The keypad panel's
    // message modes enable and disable boxes without moving anything.
    void windowsFitTheirContent_data() {
        QTest::addColumn<int>("type");
        QTest::newRow("push-button panel") << 128;
        QTest::newRow("two-line text panel") << 136;
        QTest::newRow("four-line text panel") << 137;
        QTest::newRow("keypad panel") << 185;
    }
    // Opens each window inside an MDI area and checks its layout there.
    void windowsFitTheirContent() {
        QFETCH(int, type);
        select(nodeFor(type));
        QMdiArea area;
        // Fixed area size, so every window opens in the same space.
        area.resize(1400, 1000);
        area.show();
        nb::setMdiArea(&area);
        // Its destructor also runs when a QVERIFY returns early. Windows are closed and deleted
        // before the area is unset, so no later test opens into an area that is about to be
        // destroyed.
        struct Unset {  // also when a check fails
            ~Unset() {
                nb::closeModuleWindows();
                FlushDeletes();
                nb::setMdiArea(nullptr);
            }
        } unset;
        QWidget* window = nb::openModuleWindow(static_cast<std::uint8_t>(type));
        QVERIFY(window != nullptr);
        QWidget* frame = nb::frameOf(window);
        QVERIFY(qobject_cast<QMdiSubWindow*>(frame) != nullptr);
        // Lets the layout and the subwindow settle before sizes and positions are read.
        QApplication::processEvents();
        // The problems are joined into the failure message, so a failing row names what overlaps
        // or is cut and in which state.
        auto check = [&](const char* state) {
            const QStringList problems = LayoutProblems(window);
            QVERIFY2(problems.isEmpty(), qPrintable(QString::fromLatin1(state) + ": " + problems.join('\n')));
            QVERIFY2(frame->rect().contains(window->geometry()), state);
            QVERIFY(window->width() >= window->minimumSizeHint().width());
            QVERIFY(window->height() >= window->minimumSizeHint().height());
        };
        check("opened");
        // Only the keypad window has message modes. Every visible control's rectangle is recorded
        // once, then both lines are switched to each mode in turn.
        if (type == 185) {
            QList<QRect> places;
            for (QWidget* control : VisibleControls(window)) places << InWindow(control, window);
            for (const char* mode : {"Keypad", "Arrow", "Text"}) {
                for (const char* line : {"1", "2"}) {
                    child<QRadioButton>(window, QStringLiteral("optMsg%1%2").arg(mode, line))->click();
                }
                QApplication::processEvents();
                check(mode);
                QList<QRect> now;
                for (QWidget* control : VisibleControls(window)) now << InWindow(control, window);
                // Compared as ordered lists, so a control appearing, disappearing or moving in any
                // mode fails the row.
                QCOMPARE(now, places);
            }
        }
    }

    // General Status sends the four lamp bytes and shows the button status it gets
    // back; in buffered mode the request goes out with the next cycle and the
    // status arrives with the call after it.
    void generalStatus6730_data() {
        QTest::addColumn<bool>("buffered");
        QTest::newRow("direct") << false;
        QTest::newRow("buffered") << true;
    }
    // Press 0x0A marks buttons 1 and 3 as pressed in the simulator, which should come back as
    // PBStatus A.
    void generalStatus6730() {
        QFETCH(bool, buffered);
        select(kNode6730, buffered);
        {
            auto lock = sim_->lock_modules();
            panel<nodesim::Nv6730Panel>(kNode6730)->buttons().press(0x0A);
        }
        nb::frmNV6730 window;
        // Ticks LED 0 and 2 (05), light 1 and 5 (22), LED flash 3 (08) and light flash 0 (01),
        // giving the lamp bytes in "A0 05 22 08 01". chkButton_0 is ticked so the status reply
        // must untick it.
        tick(&window, {"optLEDOn_0", "optLEDOn_2", "optLiteOn_1", "optLiteOn_5", "optLEDFlash_3", "optLiteFlash_0",
                       "chkButton_0"});
        // Button lamps 0 and 2 start lit, so "0101" afterwards shows the window repainted them
        // from the reply.
        setLamps("1010", false);
        auto* status = child<QPushButton>(&window, "cmdGeneralStatus");
        QVERIFY(clickFramed(status));
        // The buffered first click sends nothing yet and logs success with the status it has so
        // far (0). The cycle sends the request, and a second click shows the reply the cycle
        // fetched.
        if (buffered) {
            QCOMPARE(newLog(), QStringList{"Status Control to Node 1 was successful. PBStatus = 0"});
            QCOMPARE(requests(), QStringList());
            cycle(kNode6730);
            QVERIFY(requests().contains("A0 05 22 08 01"));
            QVERIFY(clickFramed(status));
        } else {
            QCOMPARE(requests(), QStringList{"A0 05 22 08 01"});
        }
        // In both modes the last entry carries the reply: "Node 1" is the tree position of node 3.
        QCOMPARE(newLog().last(), QStringLiteral("Status Control to Node 1 was successful. PBStatus = A"));
        QCOMPARE(ticked(&window).filter("chkButton"), (QStringList{"chkButton_1", "chkButton_3"}));
        QCOMPARE(lamps("ButtonLedQuill_", 4), QStringLiteral("0101"));
        // Indicators 1 and 5 lit match the light-on bits 1 and 5 (0x22) the window sent.
        QCOMPARE(lamps("IndicatorLed_", 6), QStringLiteral("010001"));
    }

    // Force Buttons sends the mode of the selected option and the ticked buttons,
    // reads the configuration back and repaints the LEDs of alternate-action buttons.
    void forceButtons6730_data() {
        // Option k selects mode byte 0x80 >> k: 80, 40 or 20. With none selected the byte is 00.
        QTest::addColumn<int>("option");  // -1: none selected
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<int>("configuration");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("after");
        // Boxes 0 and 2 give data 05. With all four buttons in alternate action (0F), ALL makes
        // the LEDs equal the data: "1010".
        QTest::newRow("force with data, 1 and 3") << 0 << QStringList{"chkButton_0", "chkButton_2"} << 0x0F << "0101"
                                                  << "A2 80 05"
                                                  << "1010";
        // OR adds the forced bits to lamps 1 and 3 already lit: 0101 OR 1010 gives "1111".
        QTest::newRow("or with data") << 1 << QStringList{"chkButton_0", "chkButton_2"} << 0x0F << "0101"
                                      << "A2 40 05"
                                      << "1111";
        // AND/complement darkens the forced buttons 0 and 2 and leaves 1 and 3 lit.
        QTest::newRow("and/complement") << 2 << QStringList{"chkButton_0", "chkButton_2"} << 0x0F << "1111"
                                        << "A2 20 05"
                                        << "0101";
        // Data 03 forces buttons 0 and 1, but only button 0 is alternate-action (01), so only its
        // LED changes.
        QTest::newRow("gated by the configuration") << 0 << QStringList{"chkButton_0", "chkButton_1"} << 0x01 << "0000"
                                                    << "A2 80 03"
                                                    << "1000";
        // Mode byte 00 with data 08 on alternate button 3: its LED goes dark and lamps 0 to 2 keep
        // their state.
        QTest::newRow("no mode selected") << -1 << QStringList{"chkButton_3"} << 0x08 << "1111"
                                          << "A2 00 08"
                                          << "1110";
    }
    void forceButtons6730() {
        QFETCH(int, option);
        QFETCH(QStringList, boxes);
        QFETCH(int, configuration);
        QFETCH(QString, before);
        QFETCH(QString, request);
        QFETCH(QString, after);
        // Each row sets the simulator's configuration first; the window then reads it back with C3
        // to decide which LEDs to repaint.
        select(kNode6730);
        {
            auto lock = sim_->lock_modules();
            panel<nodesim::Nv6730Panel>(kNode6730)->buttons().configure(static_cast<std::uint8_t>(configuration));
        }
        nb::frmNV6730 window;
        tick(&window, boxes);
        if (option >= 0) child<QRadioButton>(&window, QStringLiteral("optForce_%1").arg(option))->setChecked(true);
        setLamps(before, false);
        QVERIFY(clickFramed(child<QPushButton>(&window, "cmdForceButtons")));
        // The force is always followed by a configuration read (C3) in the same click.
        QCOMPARE(requests(), (QStringList{request, "C3"}));
        QCOMPARE(newLog(), QStringList{"Force Buttons for Node 1 was successful."});
        QCOMPARE(lamps("ButtonLedQuill_", 4), after);
    }

    void configurePanel6730_data() {
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QString>("request");
        // LED separation is bit 7 (80), and alternate action for buttons 0 to 3 is bits 0 to 3, so
        // all five give 8F.
        QTest::newRow("LED separation only") << QStringList{"optLEDSep_0"} << "C0 80";
        QTest::newRow("alternate 1 and 3") << QStringList{"optToggle_0", "optToggle_2"} << "C0 05";
        QTest::newRow("all") << QStringList{"optLEDSep_0", "optToggle_0", "optToggle_1", "optToggle_2", "optToggle_3"}
                             << "C0 8F";
    }
    void configurePanel6730() {
        QFETCH(QStringList, boxes);
        QFETCH(QString, request);
        select(kNode6730);
        nb::frmNV6730 window;
        tick(&window, boxes);
        QVERIFY(clickFramed(child<QPushButton>(&window, "cmdConfigurePanel")));
        QCOMPARE(requests(), QStringList{request});
        QCOMPARE(newLog(), QStringList{"Configure Panel for Node 1 was successful."});
    }

    // Configuration 0x83 sets bit 7 and bits 0 and 1.
    void readPanel6730() {
        select(kNode6730);
        {
            auto lock = sim_->lock_modules();
            panel<nodesim::Nv6730Panel>(kNode6730)->buttons().configure(0x83);
        }
        nb::frmNV6730 window;
        // optToggle_3 is ticked before the read and must be cleared, showing the read replaces
        // every box instead of adding to them.
        tick(&window, {"optToggle_3"});
        QVERIFY(clickFramed(child<QPushButton>(&window, "cmdReadPanel")));
        QCOMPARE(requests(), QStringList{"C3"});
        QCOMPARE(newLog(), QStringList{"Read Panel Configuration for Node 1 was successful."});
        // Bits 7, 0 and 1 map to optLEDSep_0, optToggle_0 and optToggle_1.
        QCOMPARE(ticked(&window), (QStringList{"optLEDSep_0", "optToggle_0", "optToggle_1"}));
    }

    // A node that does not answer: every button logs its failure entry; only the
    // push-button panel's Read Panel shows a configuration (the every-bit-set
    // byte a failed read leaves).
    void silentNode_data() {
        // The push-button rows log "Node 5", the tree position of node 7; the other windows log
        // the address 7.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QStringList>("tickedAfter");
        const QStringList none;
        QTest::newRow("6730 status") << 128 << "cmdGeneralStatus"
                                     << "Status Control to Node 5 failed. PBStatus = 0" << none;
        QTest::newRow("6730 configure") << 128 << "cmdConfigurePanel"
                                        << "Configure Panel for Node 5 failed." << none;
        QTest::newRow("6730 read") << 128 << "cmdReadPanel"
                                   << "Read Panel Configuration for Node 5 failed."
                                   << QStringList{"optLEDSep_0", "optToggle_0", "optToggle_1", "optToggle_2",
                                                  "optToggle_3"};
        QTest::newRow("6730 force") << 128 << "cmdForceButtons"
                                    << "Force Buttons for Node 5 failed." << none;
        QTest::newRow("6770 status") << 136 << "cmdStatusRequest"
                                     << "Status Control to Node 7 failed. PBStatus = 0" << none;
        QTest::newRow("6770 configure") << 136 << "cmdConfigPanel"
                                        << "Configure Panel for Node 7 failed." << none;
        QTest::newRow("6770 read") << 136 << "cmdReadPanel"
                                   << "Read Panel for Node 7 failed." << none;
        QTest::newRow("6770 force") << 136 << "cmdForceButtons"
                                    << "Force Buttons for Node 7 failed." << none;
        QTest::newRow("6915 status") << 185 << "cmdStatusRequest"
                                     << "Status Control to Node 7 failed. PBStatus = 0" << none;
        QTest::newRow("6915 configure") << 185 << "cmdConfigPanel"
                                        << "Configure Panel for Node 7 failed." << none;
        // The keypad window's Read Panel logs the same entry text as its Configure Panel.
        QTest::newRow("6915 read") << 185 << "cmdReadPanel"
                                   << "Configure Panel for Node 7 failed." << none;
        QTest::newRow("6915 force") << 185 << "cmdForceButtons"
                                    << "Force Buttons for Node 7 failed." << none;
    }
    // Every call to the silent node fails after the library's retries.
    void silentNode() {
        QFETCH(int, type);
        QFETCH(QString, button);
        QFETCH(QString, entry);
        QFETCH(QStringList, tickedAfter);
        select(kSilent);
        // Both lamp families start dark and must stay dark: a failed call does not repaint the
        // node picture.
        setLamps("0000", false);
        setLamps("00000", true);
        // makeWindow sends code 185 to the keypad window through its default branch.
        const std::unique_ptr<QWidget> window = makeWindow(type);
        QVERIFY(clickFramed(child<QPushButton>(window.get(), button)));
        QCOMPARE(newLog(), QStringList{entry});
        QCOMPARE(ticked(window.get()), tickedAfter);
        QCOMPARE(lamps("ButtonLedQuill_", 4), QStringLiteral("0000"));
        QCOMPARE(lamps("ButtonLedVesta_", 5), QStringLiteral("00000"));
    }

    // Every edit of a line box sends the whole line, padded with spaces; the node
    // picture shows the text once the call succeeded.
    void textLines_data() {
        // `line` is the zero-based line index sent in the request and used for the node picture.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("line");
        QTest::addColumn<bool>("buffered");
        QTest::newRow("6770 bottom, direct") << 136 << "txtLine_1" << 1 << false;
        QTest::newRow("6770 top, buffered") << 136 << "txtLine_0" << 0 << true;
        QTest::newRow("6790 line 4, direct") << 137 << "Text1_3" << 3 << false;
        QTest::newRow("6790 line 1, buffered") << 137 << "Text1_0" << 0 << true;
    }
    // Every keystroke in a text line box sends the whole line to the panel.
    void textLines() {
        QFETCH(int, type);
        QFETCH(QString, box);
        QFETCH(int, line);
        QFETCH(bool, buffered);
        const std::uint16_t node = nodeFor(type);
        select(node, buffered);
        const std::unique_ptr<QWidget> window = makeWindow(type);
        auto* edit = child<QLineEdit>(window.get(), box);
        // Each line holds at most 20 characters, the length every request pads to.
        QCOMPARE(edit->maxLength(), 20);
        // Clearing may itself send a line. In buffered mode a cycle flushes it, and the log is
        // then cleared, so only the keystrokes below are compared.
        edit->clear();
        if (buffered) cycle(node);
        sim_->clear_log();

        const QString head = QStringLiteral("A2 %1").arg(line, 2, 10, QChar('0'));
        const auto sent = [&](const QString& text) {
            QString expected = head;
            for (QChar c : text.leftJustified(20, ' ')) expected += QStringLiteral(" %1").arg(c.unicode(), 2, 16);
            return QStringList{expected.toUpper()};
        };
        edit->setFocus();
        QTest::keyClicks(edit, "X");
        QCOMPARE(edit->text(), QStringLiteral("X"));
        // In buffered mode nothing with command A2 leaves before the cycle.
        if (buffered) {
            QCOMPARE(requests(0xA2), QStringList());
            cycle(node);
        }
        QCOMPARE(requests(0xA2), sent("X"));
        // The picture shows the text even in buffered mode, checked here only after the cycle has
        // sent it.
        QCOMPARE(nb::BaseDisplay().TextQuill(line)->text(), QStringLiteral("X"));
        sim_->clear_log();
        // Backspace empties the box, so the whole line goes out again as twenty spaces and the
        // picture line becomes empty.
        QTest::keyClick(edit, Qt::Key_Backspace);
        if (buffered) cycle(node);
        QCOMPARE(requests(0xA2), sent(""));
        QCOMPARE(nb::BaseDisplay().TextQuill(line)->text(), QString());
        // Text edits write no log entries, successful or not.
        QCOMPARE(newLog(), QStringList());
    }

    void statusRequest6770_data() {
        QTest::addColumn<bool>("buffered");
        QTest::newRow("direct") << false;
        QTest::newRow("buffered") << true;
    }
    // Press 0x0A again stands for buttons 1 and 3, reported as PBStatus A.
    void statusRequest6770() {
        QFETCH(bool, buffered);
        select(kNode6770, buffered);
        {
            auto lock = sim_->lock_modules();
            panel<nodesim::Nv6770Panel>(kNode6770)->buttons().press(0x0A);
        }
        nb::frmNV6770 window;
        // This panel packs LEDs into one byte, on in bits 0 to 3 and flash in bits 4 to 7. LED on
        // 0 and flash 3 give 0x01 | 0x80 = 81.
        tick(&window, {"chkLEDOn_0", "chkLEDFlash_3", "chkButtonState_0"});
        auto* status = child<QPushButton>(&window, "cmdStatusRequest");
        QVERIFY(clickFramed(status));
        // In buffered mode the first click sends nothing. The second click, after the cycle, shows
        // the fetched status.
        if (buffered) {
            QCOMPARE(requests(), QStringList());
            cycle(kNode6770);
            QVERIFY(requests().contains("A0 81"));
            QVERIFY(clickFramed(status));
        } else {
            QCOMPARE(requests(), QStringList{"A0 81"});
        }
        // This window logs the node address, 4, not its tree position.
        QCOMPARE(newLog().last(), QStringLiteral("Status Control to Node 4 was successful. PBStatus = A"));
        QCOMPARE(ticked(&window).filter("chkButtonState"), (QStringList{"chkButtonState_1", "chkButtonState_3"}));
        QCOMPARE(lamps("ButtonLedQuill_", 4), QStringLiteral("0101"));
    }

    void forceButtons6770_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("after");
        QTest::newRow("ALL") << "optForceAll"
                             << "A1 80 05"
                             << "1010";
        QTest::newRow("OR") << "optForceOr"
                            << "A1 40 05"
                            << "1111";
        QTest::newRow("AND") << "optForceAnd"
                             << "A1 20 05"
                             << "0101";
    }
    // Same force cases as the push-button panel with all buttons alternate-action (0F), but the
    // command byte is A1.
    void forceButtons6770() {
        QFETCH(QString, option);
        QFETCH(QString, request);
        QFETCH(QString, after);
        select(kNode6770);
        {
            auto lock = sim_->lock_modules();
            panel<nodesim::Nv6770Panel>(kNode6770)->buttons().configure(0x0F);
        }
        nb::frmNV6770 window;
        // ALL is the window's initial mode, so a force without touching the options uses 80.
        QVERIFY(child<QRadioButton>(&window, "optForceAll")->isChecked());
        tick(&window, {"chkButtonState_0", "chkButtonState_2"});
        child<QRadioButton>(&window, option)->setChecked(true);
        // AND needs lit lamps to darken, so its row starts from "1111"; the others start from
        // "0101".
        setLamps(option == "optForceAnd" ? "1111" : "0101", false);
        QVERIFY(clickFramed(child<QPushButton>(&window, "cmdForceButtons")));
        QCOMPARE(requests(), (QStringList{request, "C3"}));
        QCOMPARE(newLog(), QStringList{"Force Buttons for Node 4 was successful."});
        QCOMPARE(lamps("ButtonLedQuill_", 4), after);
    }

    // Configures and reads back the panel settings.
    void configureAndRead6770() {
        select(kNode6770);
        nb::frmNV6770 window;
        // Box 1 is bit 1 and box 4 is bit 7: 0x02 | 0x80 = 82.
        tick(&window, {"chkPanel_1", "chkPanel_4"});
        QVERIFY(clickFramed(child<QPushButton>(&window, "cmdConfigPanel")));
        QCOMPARE(requests(), QStringList{"C0 82"});
        {
            auto lock = sim_->lock_modules();
            // The simulator's configuration is changed behind the window to 0x81. The read must
            // then show that value, not the one just sent.
            panel<nodesim::Nv6770Panel>(kNode6770)->buttons().configure(0x81);
        }
        QVERIFY(clickFramed(child<QPushButton>(&window, "cmdReadPanel")));
        QCOMPARE(newLog(),
                 (QStringList{"Configure Panel for Node 4 was successful.", "Read Panel for Node 4 was successful."}));
        // 0x81 ticks box 0 (bit 0) and box 4 (bit 7) and unticks box 1, which the configure step
        // had ticked.
        QCOMPARE(ticked(&window), (QStringList{"chkPanel_0", "chkPanel_4"}));
    }

    // Light byte: bars in bits 0-2, button LEDs in 3-7, the flash byte alike; the
    // status ticks box 4 - k for button bit k and shows the entered number.
    void statusRequest6915_data() {
        QTest::addColumn<bool>("buffered");
        QTest::newRow("direct") << false;
        QTest::newRow("buffered") << true;
    }
    // Checks the keypad panel's status request and what it shows.
    void statusRequest6915() {
        QFETCH(bool, buffered);
        select(kNode6915, buffered);
        {
            auto lock = sim_->lock_modules();
            auto* keypad = panel<nodesim::Nv6915Panel>(kNode6915);
            // Button bit 0 pressed. The entered value 12345 with two decimals should show as
            // "123.45".
            keypad->buttons().press(0x01);
            keypad->enter(12345, 2);
        }
        nb::frmNV6915 window;
        // Bars 0 and 2 (05) plus LED 0 in bit 3 (08) make 0D. Bar flash 1 (02) plus LED flash 4 in
        // bit 7 (80) make 82. chkButtonState_0 is ticked so the reply must clear it.
        tick(&window, {"ChkBar_0", "ChkBar_2", "ChkBarFlash_1", "chkLEDOn_0", "chkLEDFlash_4", "chkButtonState_0"});
        auto* status = child<QPushButton>(&window, "cmdStatusRequest");
        QVERIFY(clickFramed(status));
        // Unlike the other status tests, nothing is checked before the cycle here; only that the
        // cycle sends the request.
        if (buffered) {
            cycle(kNode6915);
            QVERIFY(requests().contains("A0 0D 82"));
            QVERIFY(clickFramed(status));
        } else {
            QCOMPARE(requests(), QStringList{"A0 0D 82"});
        }
        QCOMPARE(newLog().last(), QStringLiteral("Status Control to Node 6 was successful. PBStatus = 1"));
        // Bit 0 ticks box 4 - 0 = 4.
        QCOMPARE(ticked(&window).filter("chkButtonState"), QStringList{"chkButtonState_4"});
        // The button lamps run the same way: bit 0 lights ButtonLedVesta_4, the last of the five
        // characters.
        QCOMPARE(lamps("ButtonLedVesta_", 5), QStringLiteral("00001"));
        // Bars 0 and 2 lit match bits 0 and 2 of the light byte sent.
        QCOMPARE(lamps("LightBarVesta_", 3), QStringLiteral("101"));
        QCOMPARE(child<QLineEdit>(&window, "TxtReturnData")->text(), QStringLiteral("123.45"));
    }

    // Button k+1 is bit k and box 4 - k; after the force its LED follows its own
    // alternate-action bit.
    void forceButtons6915_data() {
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QString>("option");
        QTest::addColumn<int>("configuration");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("after");
        // Box 4 is bit 0, so data 01; with bit 0 alternate-action LED 4 lights.
        QTest::newRow("Btn. 1 is bit 0") << QStringList{"chkButtonState_4"} << "optForceAll" << 0x01 << "00000"
                                         << "A1 80 01"
                                         << "00001";
        // Box 0 is bit 4 (10); OR lights LED 0, shown first in the string.
        QTest::newRow("Btn. 5 is bit 4") << QStringList{"chkButtonState_0"} << "optForceOr" << 0x10 << "00000"
                                         << "A1 40 10"
                                         << "10000";
        // Boxes 4 and 3 give bits 0 and 1 (03), but only bit 1 is alternate-action (02). Only LED
        // 3 lights.
        QTest::newRow("each gated by its own bit")
            << QStringList{"chkButtonState_4", "chkButtonState_3"} << "optForceAll" << 0x02 << "00000"
            << "A1 80 03"
            << "00010";
        // ALL with no boxes sends 00, and all five alternate-action LEDs go dark.
        QTest::newRow("all darkens clear buttons") << QStringList{} << "optForceAll" << 0x1F << "11111"
                                                   << "A1 80 00"
                                                   << "00000";
        // Box 2 is bit 2 (04); AND darkens only LED 2 of the five lit.
        QTest::newRow("and darkens forced") << QStringList{"chkButtonState_2"} << "optForceAnd" << 0x04 << "11111"
                                            << "A1 20 04"
                                            << "11011";
        // Configuration 80 is only LED separation, so no button is alternate-action and the forced
        // button's LED stays dark.
        QTest::newRow("LED separation gates nothing")
            << QStringList{"chkButtonState_4"} << "optForceAll" << 0x80 << "00000"
            << "A1 80 01"
            << "00000";
    }
    void forceButtons6915() {
        QFETCH(QStringList, boxes);
        QFETCH(QString, option);
        QFETCH(int, configuration);
        QFETCH(QString, before);
        QFETCH(QString, request);
        QFETCH(QString, after);
        // Checks each keypad force row against the LEDs left lit.
        select(kNode6915);
        {
            auto lock = sim_->lock_modules();
            panel<nodesim::Nv6915Panel>(kNode6915)->buttons().configure(static_cast<std::uint8_t>(configuration));
        }
        nb::frmNV6915 window;
        tick(&window, boxes);
        child<QRadioButton>(&window, option)->setChecked(true);
        setLamps(before, true);
        QVERIFY(clickFramed(child<QPushButton>(&window, "cmdForceButtons")));
        // As on the other panels, the force is followed by a configuration read (C3).
        QCOMPARE(requests(), (QStringList{request, "C3"}));
        QCOMPARE(newLog(), QStringList{"Force Buttons for Node 6 was successful."});
        QCOMPARE(lamps("ButtonLedVesta_", 5), after);
    }

    void configureAndRead6915_data() {
        QTest::addColumn<bool>("buffered");
        QTest::newRow("direct") << false;
        QTest::newRow("buffered") << true;
    }
    // Sends a configuration, then reads it back into cleared boxes.
    void configureAndRead6915() {
        QFETCH(bool, buffered);
        select(kNode6915, buffered);
        nb::frmNV6915 window;
        // Box 0 is bit 0, box 4 is bit 4 and box 5 is bit 7: 0x01 + 0x10 + 0x80 = 91.
        tick(&window, {"chkPanel_0", "chkPanel_4", "chkPanel_5"});
        QVERIFY(clickFramed(child<QPushButton>(&window, "cmdConfigPanel")));
        auto* read = child<QPushButton>(&window, "cmdReadPanel");
        // In buffered mode both Configure and Read are queued before the cycle, and the cycle
        // sends both requests.
        if (buffered) {
            QVERIFY(clickFramed(read));  // asks for the configuration with the next cycle
            cycle(kNode6915);
            QVERIFY(requests().contains("C0 91"));
            QVERIFY(requests().contains("C3"));
        } else {
            QCOMPARE(requests(), QStringList{"C0 91"});
        }
        {
            auto lock = sim_->lock_modules();
            // Reads the simulator's stored value directly to show the configure request took
            // effect.
            QCOMPARE(panel<nodesim::Nv6915Panel>(kNode6915)->buttons().config(), 0x91);
        }
        // Every box is cleared, so the ticks afterwards can only come from the read.
        for (QCheckBox* box : window.findChildren<QCheckBox*>()) box->setChecked(false);
        // In buffered mode this second read shows the configuration the cycle already fetched.
        QVERIFY(clickFramed(read));
        // Both Configure and Read log the same entry text, so the first and last entries match.
        QCOMPARE(newLog().first(), QStringLiteral("Configure Panel for Node 6 was successful."));
        QCOMPARE(newLog().last(), QStringLiteral("Configure Panel for Node 6 was successful."));
        QCOMPARE(ticked(&window), (QStringList{"chkPanel_0", "chkPanel_4", "chkPanel_5"}));
    }

    // The message radio buttons switch the line's boxes and the data box's length.
    void messageModes() {
        // No node is selected here: switching modes only changes the window's boxes and sends
        // nothing.
        nb::frmNV6915 window;
        auto* data = child<QLineEdit>(&window, "DataLine_1");
        auto* dp = child<QLineEdit>(&window, "txtBottomDP");
        auto* high = child<QLineEdit>(&window, "txtHighLimit2");
        auto* low = child<QLineEdit>(&window, "txtLowLimit2");
        QVERIFY(child<QRadioButton>(&window, "optMsgText2")->isChecked());
        QVERIFY(!data->isEnabled() && !dp->isEnabled() && !high->isEnabled() && !low->isEnabled());
        // In Text mode the boxes hold captions, and the caption is longer than the eight
        // characters Arrow mode allows.
        QCOMPARE(data->text(), QStringLiteral("Data Line 2"));  // the caption is not cut to the limit
        QCOMPARE(high->text(), QStringLiteral("High Limit"));

        child<QRadioButton>(&window, "optMsgArrow2")->click();
        QVERIFY(data->isEnabled() && dp->isEnabled() && high->isEnabled() && low->isEnabled());
        data->clear();
        // Arrow mode accepts eight characters: typing ten leaves "12345678".
        QTest::keyClicks(data, "1234567890");
        QCOMPARE(data->text(), QStringLiteral("12345678"));

        child<QRadioButton>(&window, "optMsgKeypad2")->click();
        QVERIFY(data->isEnabled() && dp->isEnabled() && !high->isEnabled() && !low->isEnabled());
        // Keypad mode raises the limit to ten. "90123" appended to eight characters keeps "90" and
        // drops the rest.
        QTest::keyClicks(data, "90123");
        QCOMPARE(data->text(), QStringLiteral("1234567890"));

        child<QRadioButton>(&window, "optMsgText2")->click();
        QVERIFY(!data->isEnabled() && !dp->isEnabled() && !high->isEnabled() && !low->isEnabled());
        QVERIFY(child<QRadioButton>(&window, "optMsgText1")->isChecked());  // the other line keeps its mode
    }

    // Send Msg. with each mode: what reaches the panel, the boxes shown instead,
    // the data box after clamping and the text line of the node picture.
    void sendMessage6915_data() {
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("dp");
        QTest::addColumn<QString>("low");
        QTest::addColumn<QString>("high");
        QTest::addColumn<bool>("buffered");
        // One "title|text" entry per row: every row that shows a box shows exactly one.
        QTest::addColumn<QString>("box");       // "title|text" of the message box, "" for none
        QTest::addColumn<QString>("expected");  // what the panel got; "" for nothing
        QTest::addColumn<QString>("dataAfter");
        const QString nothing;
        QTest::newRow("text") << 0 << "Text"
                              << "Hello"
                              << ""
                              << ""
                              << ""
                              << "" << false << nothing << "text Hello"
                              << "";
        QTest::newRow("text buffered") << 1 << "Text"
                                       << "Bye"
                                       << ""
                                       << ""
                                       << ""
                                       << "" << true << nothing << "text Bye"
                                       << "";
        // The caret message with DP "x" goes out with zero decimals.
        QTest::newRow("arrow with caret field ignores DP") << 0 << "Arrow"
                                                           << "V ^.^"
                                                           << "5"
                                                           << "x"
                                                           << "0"
                                                           << "100" << false << nothing << "arrow 5 0 0 100"
                                                           << "5";
        // 250 above the high limit 100 is sent as 100, and the data box is rewritten to "100".
        QTest::newRow("arrow clamps to the high limit") << 0 << "Arrow"
                                                        << "Set"
                                                        << "250"
                                                        << "1"
                                                        << "0"
                                                        << "100" << false << nothing << "arrow 100 1 0 100"
                                                        << "100";
        // Data 7.5 goes out as value 8 with DP 2, while the data box keeps "7.5".
        QTest::newRow("arrow buffered") << 1 << "Arrow"
                                        << "Set"
                                        << "7.5"
                                        << "2"
                                        << "1"
                                        << "50" << true << nothing << "arrow 8 2 1 50"
                                        << "7.5";
        // Low 10 against high 5 shows the limit box, and nothing reaches the panel.
        QTest::newRow("arrow limits reversed")
            << 0 << "Arrow"
            << "Set"
            << "1"
            << "0"
            << "10"
            << "5" << false
            << "Limit Error|The upper limit is less than or equal to the lower limit. The limits must be changed."
            << nothing << "1";
        // DP 9 exceeds Arrow's limit of 8, so the box shows and nothing is sent.
        QTest::newRow("arrow DP 9") << 0 << "Arrow"
                                    << "Set"
                                    << "1"
                                    << "9"
                                    << "0"
                                    << "5" << false
                                    << "Decimal Point Error|The number of digits after the decimal point should be 8 "
                                       "or less, depending the the number of carets in the message."
                                    << nothing << "1";
        // Keypad allows up to 10 decimals: 11 is refused and 10, in the next row, goes through.
        QTest::newRow("keypad DP 11") << 1 << "Keypad"
                                      << "Qty"
                                      << "7"
                                      << "11"
                                      << ""
                                      << "" << false
                                      << "Decimal Point Error|The number of digits after the decimal point should be "
                                         "10 or less, depending the the number of carets in the message."
                                      << nothing << "7";
        QTest::newRow("keypad DP 10") << 1 << "Keypad"
                                      << "Qty"
                                      << "7"
                                      << "10"
                                      << ""
                                      << "" << false << nothing << "keypad 7 10"
                                      << "7";
        QTest::newRow("keypad buffered") << 0 << "Keypad"
                                         << "Qty"
                                         << "42"
                                         << "3"
                                         << ""
                                         << "" << true << nothing << "keypad 42 3"
                                         << "42";
        // Non-numeric data is refused with the number box and nothing is sent; the data box keeps
        // "abc".
        QTest::newRow("keypad data not a number")
            << 0 << "Keypad"
            << "Qty"
            << "abc"
            << "0"
            << ""
            << "" << false << "Number Error|The top line starting data is not a valid number." << nothing << "abc";
    }
    // Fills one message line, clicks Send Msg. and checks the message boxes, the panel state, the
    // data box and the node picture.
    void sendMessage6915() {
        QFETCH(int, line);
        QFETCH(QString, mode);
        QFETCH(QString, text);
        QFETCH(QString, data);
        QFETCH(QString, dp);
        QFETCH(QString, low);
        QFETCH(QString, high);
        QFETCH(bool, buffered);
        QFETCH(QString, box);
        QFETCH(QString, expected);
        QFETCH(QString, dataAfter);
        select(kNode6915, buffered);
        // Message boxes go to `dialogs` for as long as `scoped` lives, so they are recorded rather
        // than shown and block nothing.
        nb::ScriptedDialogs dialogs;
        nb::ScopedDialogs scoped(dialogs);
        // Starts the picture line with a known text, so a send that never happened leaves "before"
        // visible.
        nb::BaseDisplay().TextVesta(line)->setText("before");

        nb::frmNV6915 window;
        // Control names number lines from 1, while DataLine_ boxes and the picture number them
        // from 0.
        const QString n = QString::number(line + 1);
        child<QRadioButton>(&window, "optMsg" + mode + n)->click();
        child<QLineEdit>(&window, "txtLine" + n)->setText(text);
        child<QLineEdit>(&window, "DataLine_" + QString::number(line))->setText(data);
        child<QLineEdit>(&window, line == 0 ? "txtTopDP" : "txtBottomDP")->setText(dp);
        child<QLineEdit>(&window, "txtLowLimit" + n)->setText(low);
        child<QLineEdit>(&window, "txtHighLimit" + n)->setText(high);
        QVERIFY(clickFramed(child<QPushButton>(&window, "cmdSendMsg" + n)));
        // Buffered sends leave with this cycle; the checks below then look at what the cycle
        // delivered.
        if (buffered) cycle(kNode6915);

        QStringList boxes;
        for (const auto& shown : dialogs.messages) boxes << shown.title + "|" + shown.text;
        QCOMPARE(boxes, box.isEmpty() ? QStringList() : QStringList{box});
        QString got;
        {
            auto lock = sim_->lock_modules();
            // Which command arrived picks the check: A2 text, A3 keypad, A4 arrow. If several
            // arrived, the later check overwrites `got`.
            const auto* keypad = panel<nodesim::Nv6915Panel>(kNode6915);
            const auto index = static_cast<std::size_t>(line);
            // The panel's stored line is padded, hence trimmed before the comparison.
            if (!requests(0xA2).isEmpty()) got = "text " + QString::fromLatin1(keypad->lines().line(index)).trimmed();
            if (!requests(0xA3).isEmpty()) {
                got =
                    QStringLiteral("keypad %1 %2").arg(keypad->keypad(index).value).arg(keypad->keypad(index).decimals);
            }
            if (!requests(0xA4).isEmpty()) {
                const auto& arrow = keypad->arrow(index);
                got = QStringLiteral("arrow %1 %2 %3 %4")
                          .arg(arrow.value)
                          .arg(arrow.decimals)
                          .arg(arrow.low)
                          .arg(arrow.high);
            }
        }
        // An empty `expected` means no message command reached the panel at all.
        QCOMPARE(got, expected);
        QCOMPARE(child<QLineEdit>(&window, "DataLine_" + QString::number(line))->text(), dataAfter);
        // The picture takes the message text only when something was sent.
        QCOMPARE(nb::BaseDisplay().TextVesta(line)->text(), expected.isEmpty() ? QStringLiteral("before") : text);
        // Sending messages writes no log entries, also when a box refuses the input.
        QCOMPARE(newLog(), QStringList());
    }
};

NB_TEST_MAIN(PanelWindowsTest)
#include "panel_windows_test.moc"
