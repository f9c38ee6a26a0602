// How every module and panel window starts: one table of (window, control,
// expected state), the state a person finds before touching anything. A choice
// that starts unmade, a box ticked by accident or a field that starts disabled
// shows up here.
#include "app_test_support.hpp"

#include "shell/app_state.hpp"
#include "shell/windows.hpp"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>

using namespace nbtest;

namespace {

constexpr std::uint16_t kNode = 1;
constexpr std::uint16_t kTimeoutMs = 1000;

// The node the windows are opened for: one module of most kinds, the panel last.
struct Position {
    std::uint8_t type;
    std::int16_t slot;
};
constexpr Position kPositions[] = {{2, 0},  {9, 1},   {17, 2},  {25, 3},  {80, 4},
                                   {82, 5}, {112, 6}, {113, 7}, {120, 8}, {128, 9}};

// A window opened for this module type; its controls' expected states. `control`
// is an object name, or a prefix ending in '*' for every control so named (at
// least one must exist). States: checked, unchecked, enabled, disabled, shown,
// hidden, default (the default button), text=... (a box's text or a caption).
struct Expected {
    std::uint8_t type;
    const char* control;
    const char* state;
};

// clang-format off
const Expected kExpected[] = {
    // Digital inputs, every kind: nothing ticked before the first read.
    {1, "Check1_*", "unchecked"}, {1, "cmdReadInput", "enabled"}, {1, "cmdDone", "default"},
    {2, "Check1_*", "unchecked"}, {3, "Check1_*", "unchecked"}, {4, "Check1_*", "unchecked"},
    {5, "Check1_*", "unchecked"},
    // Digital outputs: nothing ticked, no cycle running.
    {8, "Check1_*", "unchecked"}, {9, "Check1_*", "unchecked"}, {10, "Check1_*", "unchecked"},
    {11, "Check1_*", "unchecked"}, {12, "Check1_*", "unchecked"},
    {9, "cmdWriteOutputs", "enabled"}, {9, "cmdCycle", "text=&Cycle Outputs"}, {9, "cmdDone", "default"},
    // Analog inputs: empty values, timer stopped.
    {17, "txtAnalogIn_*", "text="}, {18, "txtAnalogIn_*", "text="},
    {18, "cmdStartTimer", "text=&Start Timer"}, {18, "cmdDone", "default"},
    // Analog output: zero values in hexadecimal, 0-5 V ranges.
    {25, "txtAnalogIn_*", "text=0"}, {25, "Option1", "checked"}, {25, "Option2", "unchecked"},
    {25, "Option3_*", "checked"}, {25, "Option4_*", "unchecked"}, {25, "Option5_*", "unchecked"},
    {25, "Option6_*", "unchecked"}, {25, "cmdDone", "default"},
    // Pulse counter: no counts yet, nothing enabled or reset, 2.5 kHz debounce.
    {80, "Check1_*", "unchecked"}, {80, "txtCount_*", "text="},
    {80, "chkEnableCh*", "unchecked"}, {80, "chkResetCh*", "unchecked"},
    {80, "optDbSet1_0", "unchecked"}, {80, "optDbSet1_1", "unchecked"}, {80, "optDbSet1_2", "unchecked"},
    {80, "optDbSet1_3", "checked"},
    {80, "optDbSet2_0", "unchecked"}, {80, "optDbSet2_1", "unchecked"}, {80, "optDbSet2_2", "unchecked"},
    {80, "optDbSet2_3", "checked"},
    {80, "chkUseEnable*", "unchecked"}, {80, "chkUseReset*", "unchecked"}, {80, "cmdDone", "default"},
    // High-speed counter: output 1 and hexadecimal chosen for the range, pulse/
    // direction and a hexadecimal preset of 0, no flags; the unused inputs and
    // outputs hidden.
    {82, "txtCount", "text="}, {82, "txtFrequency", "text="},
    {82, "Check1_*", "unchecked"}, {82, "Check2_*", "unchecked"}, {82, "Check3_*", "unchecked"},
    {82, "Check1_0", "shown"}, {82, "Check1_3", "shown"}, {82, "Check1_4", "hidden"}, {82, "Check1_5", "hidden"},
    {82, "Check1_6", "hidden"}, {82, "Check1_7", "shown"},
    {82, "Check2_1", "shown"}, {82, "Check2_2", "hidden"}, {82, "Check2_3", "hidden"}, {82, "Check2_4", "hidden"},
    {82, "Check2_5", "shown"},
    {82, "optPulseDirection", "checked"}, {82, "optUpDownCount", "unchecked"}, {82, "optQuadrature", "unchecked"},
    {82, "optPresetHex", "checked"}, {82, "optPresetDecimal", "unchecked"}, {82, "txtPreset", "text=0"},
    {82, "optOutput1", "checked"}, {82, "optOutput2", "unchecked"},
    {82, "optOutputRangeHex", "checked"}, {82, "optOutputRangeDecimal", "unchecked"},
    {82, "txtMaxValue", "text=0"}, {82, "txtMinValue", "text=0"},
    {82, "cmdSendRange", "enabled"}, {82, "cmdDone", "default"},
    // Serial window for the base entry: the base port only.
    {0, "optBoardSel_0", "checked"}, {0, "optBoardSel_0", "enabled"},
    {0, "optBoardSel_1", "unchecked"}, {0, "optBoardSel_1", "disabled"},
    {0, "frmPortSel", "hidden"}, {0, "btn*", "enabled"},
    {0, "Text1", "text="}, {0, "Text2", "text="}, {0, "cmdRecvStartTimer", "text=Start Recv &Timer"},
    // ... for the two-port module: its port 1, no 300 baud.
    {112, "optBoardSel_1", "checked"}, {112, "optBoardSel_0", "disabled"}, {112, "frmPortSel", "shown"},
    {112, "optPort_0", "checked"}, {112, "optPort_1", "unchecked"},
    {112, "btn300*", "disabled"}, {112, "btn12*", "enabled"}, {112, "btn19*", "enabled"},
    // ... for the four-port module: as designed, the base port chosen.
    {113, "optBoardSel_0", "checked"}, {113, "optBoardSel_1", "enabled"}, {113, "frmPortSel", "hidden"},
    {113, "btn*", "enabled"},
    // SDS master: empty boxes, every request available.
    {120, "txtRtnLengthCmd", "text="}, {120, "txtRtnTable", "text="}, {120, "Command*", "enabled"},
    {120, "cmdDone", "default"},
    // Push-button panel: everything clear, no force mode chosen.
    {128, "optLEDOn_*", "unchecked"}, {128, "optLEDFlash_*", "unchecked"}, {128, "chkButton_*", "unchecked"},
    {128, "optForce_*", "unchecked"}, {128, "txtForceData", "hidden"}, {128, "optLEDSep_0", "unchecked"},
    {128, "optToggle_*", "unchecked"}, {128, "optLiteOn_*", "unchecked"}, {128, "optLiteFlash_*", "unchecked"},
    {128, "cmdDone", "default"},
    // Two-line text panel: its sample lines, force all.
    {136, "txtLine_0", "text=Top Line"}, {136, "txtLine_1", "text=Bottom Line"},
    {136, "optForceAll", "checked"}, {136, "optForceOr", "unchecked"}, {136, "optForceAnd", "unchecked"},
    {136, "chkLEDOn_*", "unchecked"}, {136, "chkLEDFlash_*", "unchecked"}, {136, "chkButtonState_*", "unchecked"},
    {136, "chkPanel_*", "unchecked"}, {136, "cmdDone", "default"},
    // Four-line text panel: its sample lines.
    {137, "Text1_0", "text=Line 1"}, {137, "Text1_1", "text=Line 2"}, {137, "Text1_2", "text=Line 3"},
    {137, "Text1_3", "text=Line 4"}, {137, "cmdDone", "default"},
    // Keypad panel: text messages on both lines, their number fields disabled.
    {185, "txtLine1", "text=Text Line 1"}, {185, "txtLine2", "text=Text Line 2"},
    {185, "optMsgText1", "checked"}, {185, "optMsgText2", "checked"},
    {185, "optMsgKeypad*", "unchecked"}, {185, "optMsgArrow*", "unchecked"},
    {185, "DataLine_*", "disabled"}, {185, "txtTopDP", "disabled"}, {185, "txtBottomDP", "disabled"},
    {185, "txtHighLimit*", "disabled"}, {185, "txtLowLimit*", "disabled"},
    {185, "optForceAll", "checked"}, {185, "optForceOr", "unchecked"}, {185, "optForceAnd", "unchecked"},
    {185, "ChkBar*", "unchecked"}, {185, "chkLEDOn_*", "unchecked"}, {185, "chkLEDFlash_*", "unchecked"},
    {185, "chkButtonState_*", "unchecked"}, {185, "chkPanel_*", "unchecked"}, {185, "TxtReturnData", "text="},
    {185, "cmdDone", "default"},
};
// clang-format on

QString textOf(const QWidget* w) {
    if (const auto* edit = qobject_cast<const QLineEdit*>(w)) return edit->text();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(w)) return plain->toPlainText();
    if (const auto* button = qobject_cast<const QAbstractButton*>(w)) return button->text();
    return QStringLiteral("<no text>");
}

// Empty when `w` is in `state`, else what it is instead.
QString mismatch(const QWidget* window, const QWidget* w, const QString& state) {
    const auto* button = qobject_cast<const QAbstractButton*>(w);
    if (state == "checked" || state == "unchecked") {
        if (button == nullptr || !button->isCheckable()) return QStringLiteral("not a check box or radio button");
        return button->isChecked() == (state == "checked") ? QString()
                                                           : (button->isChecked() ? "checked" : "unchecked");
    }
    if (state == "enabled" || state == "disabled") {
        return w->isEnabled() == (state == "enabled") ? QString() : (w->isEnabled() ? "enabled" : "disabled");
    }
    if (state == "shown" || state == "hidden") {
        const bool shown = w->isVisibleTo(window);
        return shown == (state == "shown") ? QString() : (shown ? "shown" : "hidden");
    }
    if (state == "default") {
        const auto* push = qobject_cast<const QPushButton*>(w);
        return push != nullptr && push->isDefault() ? QString() : QStringLiteral("not the default button");
    }
    if (state.startsWith("text=")) {
        const QString text = textOf(w);
        return text == state.mid(5) ? QString() : QStringLiteral("text=") + text;
    }
    return QStringLiteral("unknown state ") + state;
}

// The controls a table entry names.
QList<QWidget*> controls(QWidget* window, const QString& name) {
    QList<QWidget*> found;
    const bool prefix = name.endsWith(QLatin1Char('*'));
    const QString stem = prefix ? name.chopped(1) : name;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (prefix ? w->objectName().startsWith(stem) : w->objectName() == stem) found << w;
    }
    return found;
}

}  // namespace

class StartStatesTest : public QObject {
    Q_OBJECT

    OneNodeBench bench_;

private slots:
    void init() {
        std::vector<nodesim::ModuleSpec> modules;
        for (const Position& p : kPositions) modules.push_back(Module(p.type, 1));
        bench_.start({Node(kNode, std::move(modules))}, kNode, kTimeoutMs, static_cast<int>(std::size(kPositions)));
    }
    void cleanup() { bench_.stop(); }

    void startStates_data() {
        QTest::addColumn<int>("type");
        std::vector<int> types;
        for (const Expected& e : kExpected) {
            if (std::find(types.begin(), types.end(), e.type) == types.end()) types.push_back(e.type);
        }
        for (int type : types) QTest::addRow("type %d", type) << type;
    }
    void startStates() {
        QFETCH(int, type);
        nb::AppState& app = nb::App();
        app.SelectedType = static_cast<std::uint8_t>(type);
        app.SelectedSubType = 1;
        app.SelectedSlot = 0;
        for (const Position& p : kPositions) {
            if (p.type == type) app.SelectedSlot = p.slot;
        }
        if (type == 0) app.SelectedSlot = kPositions[std::size(kPositions) - 1].slot;
        QWidget* window = nb::openModuleWindow(static_cast<std::uint8_t>(type));
        QVERIFY2(window != nullptr, "no window for the type");
        QVERIFY(QTest::qWaitForWindowExposed(nb::frameOf(window)));

        QStringList wrong;
        for (const Expected& e : kExpected) {
            if (e.type != type) continue;
            const QString state = QString::fromLatin1(e.state);
            const QList<QWidget*> found = controls(window, QString::fromLatin1(e.control));
            if (found.isEmpty()) wrong << QStringLiteral("%1: no such control").arg(QLatin1String(e.control));
            for (const QWidget* w : found) {
                const QString is = mismatch(window, w, state);
                if (!is.isEmpty()) wrong << QStringLiteral("%1: %2 expected, is %3").arg(w->objectName(), state, is);
            }
        }
        QVERIFY2(wrong.isEmpty(),
                 qPrintable(QStringLiteral("%1:\n  ").arg(window->windowTitle()) + wrong.join(QStringLiteral("\n  "))));
    }
};

NB_TEST_MAIN(StartStatesTest)
#include "start_states_test.moc"
