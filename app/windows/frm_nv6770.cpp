/*
 * Builds two text panel windows. frmNV6770 sends either of its two 20-character lines to the panel
 * on every edit. Its status request sends the LED and flash boxes and reads back four button
 * states, its configuration byte (four alternate actions plus LED separation) can be written and
 * read, and it can force buttons in ALL, OR or AND mode. frmNV6790 has only four 20-character
 * lines, each sent as it is edited. Every command runs inside framed(), calls the buffered or
 * direct function chosen by buffered() at address(), and mirrors results on the BaseDisplay
 * picture through buttonLed or the text quills.
 */
#include "frm_nv6770.hpp"

#include "../picture/base_display.hpp"
#include "../shell/app_state.hpp"
#include "../shell/library.hpp"
#include "../shell/log.hpp"
#include "../shell/windows.hpp"
#include "panel_logic.hpp"
#include "widget_builders.hpp"

#include "nv_catalogue.hpp"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace nb {
namespace {

// Switches picture button LED index on or off. Status, configuration and force commands all use
// it.
void buttonLed(int index, bool on) {
    if (on) {
        BaseDisplay().TurnOnQuillButtonLED(static_cast<std::int16_t>(index));
    } else {
        BaseDisplay().TurnOffQuillButtonLED(static_cast<std::int16_t>(index));
    }
}

}  // namespace

// Both windows of this file are registered, each for its own module type.
NB_REGISTER_MODULE_WINDOW(frmNV6770, nv::catalogue::type::kNv6770)
NB_REGISTER_MODULE_WINDOW(frmNV6790, nv::catalogue::type::kNv6790)

frmNV6770::frmNV6770() : PanelWindow("frmNV6770", QStringLiteral("NV6770 Panel"), 6100) {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(6, 4, 6, 6);
    outer->setSpacing(6);

    // The two lines and the buttons of the window in the left column.
    auto* left = new QVBoxLayout();
    left->setSpacing(3);
    const std::array<QString, 2> line_texts{QStringLiteral("Top Line"), QStringLiteral("Bottom Line")};
    for (int i = 0; i < 2; ++i) {
        QLineEdit* line = edit(this, QStringLiteral("txtLine_%1").arg(i), line_texts[static_cast<std::size_t>(i)]);
        // The line holds at most 20 characters, the same limit frmNV6790 puts on its lines.
        line->setMaxLength(20);
        panel::fitLineWidth(line);
        txtLine[static_cast<std::size_t>(i)] = line;
        left->addWidget(line);
        // The lambda captures i, so one handler serves both lines. Every text change, keystrokes
        // included, sends the line.
        connect(line, &QLineEdit::textChanged, this, [this, i] { on_txtLine_Change(i); });
    }
    cmdForceButtons = button(this, QStringLiteral("cmdForceButtons"), QStringLiteral("&Force Buttons"));
    cmdStatusRequest = button(this, QStringLiteral("cmdStatusRequest"), QStringLiteral("&Status Request"));
    cmdDone = doneButton(this);
    for (QPushButton* push : {cmdForceButtons, cmdStatusRequest, cmdDone}) left->addWidget(push);
    left->addStretch();
    outer->addLayout(left);

    QGroupBox* leds = group(this, "fraButtonLEDs", QStringLiteral("Button LEDs"));
    QGroupBox* state = group(this, "fraButtonState", QStringLiteral("Button State"));
    QGridLayout* led_grid = gridIn(leds);
    QGridLayout* state_grid = gridIn(state);
    for (int i = 0; i < 4; ++i) {
        const auto k = static_cast<std::size_t>(i);
        chkLEDOn[k] = check(leds, QStringLiteral("chkLEDOn_%1").arg(i), QStringLiteral("LED %1").arg(i + 1));
        chkLEDFlash[k] = check(leds, QStringLiteral("chkLEDFlash_%1").arg(i), QStringLiteral("Flash %1").arg(i + 1));
        chkButtonState[k] = check(state, QStringLiteral("chkButtonState_%1").arg(i), QString::number(i + 1));
        led_grid->addWidget(chkLEDOn[k], i, 0);
        led_grid->addWidget(chkLEDFlash[k], i, 1);
        state_grid->addWidget(chkButtonState[k], i, 0);
    }
    optForceAll = radio(state, QStringLiteral("optForceAll"), QStringLiteral("ALL"));
    optForceOr = radio(state, QStringLiteral("optForceOr"), QStringLiteral("OR"));
    optForceAnd = radio(state, QStringLiteral("optForceAnd"), QStringLiteral("AND"));
    // ALL starts checked, so the force mode is defined from the start.
    optForceAll->setChecked(true);
    state_grid->addWidget(optForceAll, 0, 1);
    state_grid->addWidget(optForceOr, 1, 1);
    state_grid->addWidget(optForceAnd, 2, 1);

    QGroupBox* configure = group(this, "fraConfigure", QStringLiteral("Configure Buttons"));
    QGridLayout* configure_grid = gridIn(configure);
    for (int i = 0; i < 4; ++i) {
        chkPanel[static_cast<std::size_t>(i)] =
            check(configure, QStringLiteral("chkPanel_%1").arg(i), QStringLiteral("Alternate %1").arg(i + 1));
        // Each box spans both columns, so the two command buttons in row 5 sit side by side
        // beneath them.
        configure_grid->addWidget(chkPanel[static_cast<std::size_t>(i)], i, 0, 1, 2);
    }
    // The fifth box, LED Separation, becomes bit 7 of the configuration byte rather than bit 4.
    chkPanel[4] = check(configure, QStringLiteral("chkPanel_4"), QStringLiteral("LED Separation"));
    configure_grid->addWidget(chkPanel[4], 4, 0, 1, 2);
    cmdConfigPanel = button(configure, QStringLiteral("cmdConfigPanel"), QStringLiteral("&Config. Panel"));
    cmdReadPanel = button(configure, QStringLiteral("cmdReadPanel"), QStringLiteral("&Read Panel"));
    configure_grid->addWidget(cmdConfigPanel, 5, 0);
    configure_grid->addWidget(cmdReadPanel, 5, 1);

    for (QGroupBox* frame : {leds, state, configure}) outer->addWidget(frame);

    connect(cmdStatusRequest, &QPushButton::clicked, this, &frmNV6770::on_cmdStatusRequest_clicked);
    connect(cmdConfigPanel, &QPushButton::clicked, this, &frmNV6770::on_cmdConfigPanel_clicked);
    connect(cmdReadPanel, &QPushButton::clicked, this, &frmNV6770::on_cmdReadPanel_clicked);
    connect(cmdForceButtons, &QPushButton::clicked, this, &frmNV6770::on_cmdForceButtons_clicked);
}

void frmNV6770::on_txtLine_Change(int index) {
    if (index < 0 || index > 1) return;
    framed([this, index] {
        // Read now: edits made while the lamps came on are sent with this call.
        const QString text = txtLine[static_cast<std::size_t>(index)]->text();
        const panel::TextLineBytes bytes = panel::textLineBytes(text);
        const auto& call =
            buffered() ? lib::NV_Buffered_NV6770_SendTextDisplayMessage : lib::NV_NV6770_SendTextDisplayMessage;
        // The picture's text quill follows only when the call returns nonzero.
        if (call(address(), static_cast<std::uint8_t>(index), bytes.data()) != 0) {
            setPanelText(BaseDisplay().TextQuill(index), text);
        }
    });
}

void frmNV6770::on_cmdStatusRequest_clicked() {
    framed([this] {
        // LED-on boxes fill bits 0 to 3 and flash boxes bits 4 to 7. For example, LED 1 on with
        // Flash 2 gives 0x01 | 0x20 = 0x21.
        const auto control = static_cast<std::uint8_t>(panel::tickedBits(chkLEDOn) | panel::tickedBits(chkLEDFlash, 4));
        std::uint8_t status = 0;
        const auto& call = buffered() ? lib::NV_Buffered_NV6770_StatusRequest : lib::NV_NV6770_StatusRequest;
        const bool ok = call(address(), control, &status) == 1;
        WriteLog(panel::statusLogText(address(), ok, status));
        if (!ok) return;
        // Status bits 0 to 3 tick the four Button State boxes and set the matching picture LEDs.
        for (int i = 0; i < 4; ++i) {
            const bool on = panel::bitSet(status, i);
            chkButtonState[static_cast<std::size_t>(i)]->setChecked(on);
            buttonLed(i, on);
        }
    });
}

void frmNV6770::on_cmdConfigPanel_clicked() {
    framed([this] {
        const auto configuration =
            static_cast<std::uint8_t>((panel::tickedBits(chkPanel) & 0x0F) | (chkPanel[4]->isChecked() ? 0x80 : 0));
        const auto& call = buffered() ? lib::NV_Buffered_NV6770_ConfigurePanel : lib::NV_NV6770_ConfigurePanel;
        const bool ok = call(address(), configuration) == 1;
        WriteLog(panel::outcomeLogText(QStringLiteral("Configure Panel"), address(), ok));
    });
}

void frmNV6770::on_cmdReadPanel_clicked() {
    framed([this] {
        std::uint8_t configuration = 0;
        const auto& call = buffered() ? lib::NV_Buffered_NV6770_ReadConfiguration : lib::NV_NV6770_ReadConfiguration;
        const bool ok = call(address(), &configuration) == 1;
        WriteLog(panel::outcomeLogText(QStringLiteral("Read Panel"), address(), ok));
        // After a failed read the boxes keep their current state.
        if (!ok) return;
        chkPanel[4]->setChecked(panel::bitSet(configuration, 7));
        for (int i = 0; i < 4; ++i) chkPanel[static_cast<std::size_t>(i)]->setChecked(panel::bitSet(configuration, i));
    });
}

void frmNV6770::on_cmdForceButtons_clicked() {
    framed([this] {
        // Or and And are tested first, so anything else, including ALL, falls back to Force::All.
        const panel::Force force = optForceOr->isChecked()    ? panel::Force::Or
                                   : optForceAnd->isChecked() ? panel::Force::And
                                                              : panel::Force::All;
        const std::uint8_t buttons = panel::tickedBits(chkButtonState);
        const auto& call = buffered() ? lib::NV_Buffered_NV6770_ForceButtons : lib::NV_NV6770_ForceButtons;
        const bool ok = call(address(), panel::forceModeByte(force), buttons) == 1;
        if (ok) {
            std::uint8_t configuration = 0;
            const auto& read =
                buffered() ? lib::NV_Buffered_NV6770_ReadConfiguration : lib::NV_NV6770_ReadConfiguration;
            read(address(), &configuration);
            // The LEDs to change come from the forced buttons, the configuration just read and the
            // mode, for four buttons.
            for (const panel::LedChange& change : panel::ledsAfterForce(buttons, configuration, force, 4)) {
                buttonLed(change.button, change.on);
            }
        }
        WriteLog(panel::outcomeLogText(QStringLiteral("Force Buttons"), address(), ok));
    });
}

// The grid has four rows, each a number label beside its line, with Done under the lines.
frmNV6790::frmNV6790() : PanelWindow("frmNV6790", QStringLiteral("NV6790 Panel"), 6100) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(6, 4, 6, 6);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(3);
    for (int i = 0; i < 4; ++i) {
        const auto k = static_cast<std::size_t>(i);
        Label1[k] = label(this, QStringLiteral("Label1_%1").arg(i), QString::number(i + 1));
        Text1[k] = edit(this, QStringLiteral("Text1_%1").arg(i), QStringLiteral("Line %1").arg(i + 1));
        Text1[k]->setMaxLength(20);
        panel::fitLineWidth(Text1[k]);
        // Label i + 1 is the buddy of line i, so the label passes focus to that line.
        Label1[k]->setBuddy(Text1[k]);
        grid->addWidget(Label1[k], i, 0);
        grid->addWidget(Text1[k], i, 1);
        connect(Text1[k], &QLineEdit::textChanged, this, [this, i] { on_Text1_Change(i); });
    }
    cmdDone = doneButton(this);
    grid->addWidget(cmdDone, 4, 1);
}

void frmNV6790::on_Text1_Change(int index) {
    if (index < 0 || index > 3) return;
    framed([this, index] {
        const QString text = Text1[static_cast<std::size_t>(index)]->text();
        const panel::TextLineBytes bytes = panel::textLineBytes(text);
        const auto& call =
            buffered() ? lib::NV_Buffered_NV6790_SendTextDisplayMessage : lib::NV_NV6790_SendTextDisplayMessage;
        // Here only a result of 1 updates the picture's text quill for the line.
        if (call(address(), static_cast<std::uint8_t>(index), bytes.data()) == 1) {
            setPanelText(BaseDisplay().TextQuill(index), text);
        }
    });
}

}  // namespace nb
