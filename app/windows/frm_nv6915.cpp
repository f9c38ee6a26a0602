/*
 * Drives the keypad panel from a panel window: each display line's text, keypad or arrow message,
 * a status request that sets the lights and reads back the button states and number, forced
 * buttons, and the panel configuration. The constructor builds the controls, calling buildLine for
 * each display line, and connects the buttons. Every action runs inside framed and picks the
 * buffered or the direct library call from buffered(). Results are mirrored onto the base display
 * through BaseDisplay. Button-state boxes run backwards to the buttons, so button k is always
 * mapped to its box with panel::keypadButtonBox before a box or LED is touched.
 */
#include "frm_nv6915.hpp"

#include "../picture/base_display.hpp"
#include "../shell/app_state.hpp"
#include "../shell/dialogs.hpp"
#include "../shell/library.hpp"
#include "../shell/log.hpp"
#include "../shell/windows.hpp"
#include "widget_builders.hpp"
#include "window_fit.hpp"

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

#include <variant>

namespace nb {
namespace {

// Turns one button LED on the base display on or off. The index is the box index, not the button
// number, so callers map a button through keypadButtonBox first.
void buttonLed(int index, bool on) {
    if (on) {
        BaseDisplay().TurnOnVestaButtonLED(static_cast<std::int16_t>(index));
    } else {
        BaseDisplay().TurnOffVestaButtonLED(static_cast<std::int16_t>(index));
    }
}

}  // namespace

// Registers this window for the catalogue's kNv6915 module type.
NB_REGISTER_MODULE_WINDOW(frmNV6915, nv::catalogue::type::kNv6915)

frmNV6915::frmNV6915() : PanelWindow("frmNV6915", QStringLiteral("NV6915 Panel"), 5650) {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(6, 4, 6, 6);
    outer->setSpacing(6);

    auto* lines = new QVBoxLayout();
    lines->setSpacing(4);
    buildLine(0);
    buildLine(1);
    lines->addWidget(lines_[0].frame);
    lines->addWidget(lines_[1].frame);
    lines->addStretch();
    outer->addLayout(lines);
    // Only the first line's frame gets the grey background, so the two display lines look
    // different.
    QPalette grey = lines_[0].frame->palette();
    grey.setColor(QPalette::Window, QColor(192, 192, 192));
    lines_[0].frame->setPalette(grey);
    lines_[0].frame->setAutoFillBackground(true);

    // Light bars, then the status request, the number it returns and Done.
    auto* middle = new QVBoxLayout();
    middle->setSpacing(3);
    QGroupBox* bars = group(this, "fraLightBars", QStringLiteral("Light Bars"));
    QGridLayout* bar_grid = gridIn(bars);
    for (int i = 0; i < 3; ++i) {
        const auto k = static_cast<std::size_t>(i);
        ChkBar[k] = check(bars, QStringLiteral("ChkBar_%1").arg(i), QStringLiteral("Light %1").arg(i + 1));
        ChkBarFlash[k] = check(bars, QStringLiteral("ChkBarFlash_%1").arg(i), QStringLiteral("Flash %1").arg(i + 1));
        bar_grid->addWidget(ChkBar[k], i, 0);
        bar_grid->addWidget(ChkBarFlash[k], i, 1);
    }
    cmdStatusRequest = button(this, QStringLiteral("cmdStatusRequest"), QStringLiteral("&Status Request"));
    QLabel* return_label = label(this, QStringLiteral("lblReturnData"), QStringLiteral(" Return Data"));
    TxtReturnData = edit(this, QStringLiteral("TxtReturnData"), QString());
    return_label->setBuddy(TxtReturnData);
    cmdDone = doneButton(this);
    middle->addWidget(bars);
    middle->addWidget(cmdStatusRequest);
    middle->addWidget(return_label);
    middle->addWidget(TxtReturnData);
    middle->addWidget(cmdDone);
    middle->addStretch();
    outer->addLayout(middle);

    QGroupBox* leds = group(this, "fraButtonLEDs", QStringLiteral("Button LEDs"));
    QGridLayout* led_grid = gridIn(leds);
    // Five LED rows, each with an on box and a flash box; their ticks go into the light and flash
    // bytes of a status request.
    for (int i = 0; i < 5; ++i) {
        const auto k = static_cast<std::size_t>(i);
        chkLEDOn[k] = check(leds, QStringLiteral("chkLEDOn_%1").arg(i), QStringLiteral("LED %1").arg(i + 1));
        chkLEDFlash[k] = check(leds, QStringLiteral("chkLEDFlash_%1").arg(i), QStringLiteral("Flash %1").arg(i + 1));
        led_grid->addWidget(chkLEDOn[k], i, 0);
        led_grid->addWidget(chkLEDFlash[k], i, 1);
    }

    // Box 4 is button 1: the boxes run backwards.
    QGroupBox* state = group(this, "fraButtonState", QStringLiteral("Button State"));
    QGridLayout* state_grid = gridIn(state);
    // Buttons are laid out in order, top to bottom, but each box is stored and named at its mapped
    // index, so chkButtonState[box] matches the box index used by the status and force handlers.
    for (int button = 0; button < 5; ++button) {
        const int box = panel::keypadButtonBox(button);
        QCheckBox* check_box =
            check(state, QStringLiteral("chkButtonState_%1").arg(box), QStringLiteral("Btn. %1").arg(button + 1));
        chkButtonState[static_cast<std::size_t>(box)] = check_box;
        state_grid->addWidget(check_box, button, 0);
    }
    optForceAll = radio(state, QStringLiteral("optForceAll"), QStringLiteral("All"));
    optForceOr = radio(state, QStringLiteral("optForceOr"), QStringLiteral("Or"));
    optForceAnd = radio(state, QStringLiteral("optForceAnd"), QStringLiteral("And"));
    // All is the default force mode; Or and And are only used when their own option is ticked.
    optForceAll->setChecked(true);
    state_grid->addWidget(optForceAll, 0, 1);
    state_grid->addWidget(optForceOr, 1, 1);
    state_grid->addWidget(optForceAnd, 2, 1);
    cmdForceButtons = button(state, QStringLiteral("cmdForceButtons"), QStringLiteral("&Force Buttons"));
    state_grid->addWidget(cmdForceButtons, 5, 0, 1, 2);

    QGroupBox* configure = group(this, "fraConfigure", QStringLiteral("Configure"));
    QGridLayout* configure_grid = gridIn(configure);
    for (int i = 0; i < 5; ++i) {
        chkPanel[static_cast<std::size_t>(i)] =
            check(configure, QStringLiteral("chkPanel_%1").arg(i), QStringLiteral("Alt %1").arg(i + 1));
        configure_grid->addWidget(chkPanel[static_cast<std::size_t>(i)], i, 0);
    }
    // The sixth box stands for a different bit from the Alt boxes: bit 7 of the configuration byte
    // rather than one of the low five.
    chkPanel[5] = check(configure, QStringLiteral("chkPanel_5"), QStringLiteral("LED Separation"));
    configure_grid->addWidget(chkPanel[5], 5, 0);
    cmdConfigPanel = button(configure, QStringLiteral("cmdConfigPanel"), QStringLiteral("&Config. Panel"));
    cmdReadPanel = button(configure, QStringLiteral("cmdReadPanel"), QStringLiteral("&Read Panel"));
    configure_grid->addWidget(cmdConfigPanel, 6, 0);
    configure_grid->addWidget(cmdReadPanel, 7, 0);

    for (QGroupBox* frame : {leds, state, configure}) outer->addWidget(frame);

    // Only the two Send Msg. buttons are connected to slots, and each goes through sendMessage
    // with the line's index.
    connect(lines_[0].send, &QPushButton::clicked, this, &frmNV6915::on_cmdSendMsg1_clicked);
    connect(lines_[1].send, &QPushButton::clicked, this, &frmNV6915::on_cmdSendMsg2_clicked);
    connect(cmdStatusRequest, &QPushButton::clicked, this, &frmNV6915::on_cmdStatusRequest_clicked);
    connect(cmdForceButtons, &QPushButton::clicked, this, &frmNV6915::on_cmdForceButtons_clicked);
    connect(cmdConfigPanel, &QPushButton::clicked, this, &frmNV6915::on_cmdConfigPanel_clicked);
    connect(cmdReadPanel, &QPushButton::clicked, this, &frmNV6915::on_cmdReadPanel_clicked);
}

// A display line's frame: its text and the message mode on the first row, the
// data, decimal point and limit boxes with Send Msg. on the second.
void frmNV6915::buildLine(int index) {
    // The index must be 0 or 1 because lines_ holds two lines; the frame and box names take the
    // 1-based number n.
    Line& line = lines_[static_cast<std::size_t>(index)];
    const int n = index + 1;
    line.frame = group(this, index == 0 ? "fraLine1" : "fraLine2", QStringLiteral("Display Line %1").arg(n));
    QGridLayout* grid = gridIn(line.frame);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(4);

    line.text = edit(line.frame, QStringLiteral("txtLine%1").arg(n), QStringLiteral("Text Line %1").arg(n));
    line.text->setMaxLength(panel::kLineChars);
    panel::fitLineWidth(line.text);
    line.optText = radio(line.frame, QStringLiteral("optMsgText%1").arg(n), QStringLiteral("Text"));
    line.optKeypad = radio(line.frame, QStringLiteral("optMsgKeypad%1").arg(n), QStringLiteral("Keypad"));
    line.optArrow = radio(line.frame, QStringLiteral("optMsgArrow%1").arg(n), QStringLiteral("Arrow"));
    line.optText->setChecked(true);
    auto* modes = new QHBoxLayout();
    modes->setSpacing(6);
    for (QRadioButton* option : {line.optText, line.optKeypad, line.optArrow}) modes->addWidget(option);
    modes->addStretch();
    grid->addWidget(line.text, 0, 0, 1, 3);
    grid->addLayout(modes, 0, 3, 1, 2);

    line.data = edit(line.frame, QStringLiteral("DataLine_%1").arg(index), QStringLiteral("Data Line %1").arg(n));
    line.dp =
        edit(line.frame, index == 0 ? QStringLiteral("txtTopDP") : QStringLiteral("txtBottomDP"), QStringLiteral("DP"));
    line.dp->setMaxLength(2);
    line.high = edit(line.frame, QStringLiteral("txtHighLimit%1").arg(n), QStringLiteral("High Limit"));
    line.low = edit(line.frame, QStringLiteral("txtLowLimit%1").arg(n), QStringLiteral("Low Limit"));
    FitEditWidth(line.data, 10);
    FitEditWidth(line.dp, 3);
    FitEditWidth(line.high, 8);
    FitEditWidth(line.low, 8);
    // The data box starts limited to 10 characters; applyMode may later change that limit for the
    // current mode.
    panel::limitTyping(line.data, 10);
    panel::limitTyping(line.high, 8);
    panel::limitTyping(line.low, 8);
    line.send = button(line.frame, QStringLiteral("cmdSendMsg%1").arg(n), QStringLiteral("Send Msg."));
    grid->addWidget(line.data, 1, 0);
    grid->addWidget(line.dp, 1, 1);
    grid->addWidget(line.high, 1, 2);
    grid->addWidget(line.low, 1, 3);
    grid->addWidget(line.send, 1, 4);

    // toggled fires for the option being cleared as well as the one being set, so only the checked
    // one applies the mode, and applyMode runs once per change.
    for (QRadioButton* option : {line.optText, line.optKeypad, line.optArrow}) {
        connect(option, &QRadioButton::toggled, this, [this, index](bool checked) {
            if (checked) applyMode(index);
        });
    }
    // Applying the mode now makes the enabled boxes match the default Text option before any
    // toggle happens.
    applyMode(index);
}

// Text is the fallback when neither Keypad nor Arrow is checked, so a line always has a mode.
panel::MessageMode frmNV6915::mode(int index) const {
    const Line& line = lines_[static_cast<std::size_t>(index)];
    if (line.optKeypad->isChecked()) return panel::MessageMode::Keypad;
    if (line.optArrow->isChecked()) return panel::MessageMode::Arrow;
    return panel::MessageMode::Text;
}

void frmNV6915::applyMode(int index) {
    const Line& line = lines_[static_cast<std::size_t>(index)];
    // The mode decides which boxes are enabled: data, the two limits and the decimal point.
    const panel::ModeControls controls = panel::modeControls(mode(index));
    line.data->setEnabled(controls.data);
    line.high->setEnabled(controls.limits);
    line.low->setEnabled(controls.limits);
    line.dp->setEnabled(controls.dp);
    // When the mode gives no data length, the data box keeps whatever typing limit it had before.
    if (controls.data_length) panel::limitTyping(line.data, *controls.data_length);
}

void frmNV6915::sendMessage(int index) {
    // Indices other than 0 or 1 are ignored without any message.
    if (index < 0 || index > 1) return;
    framed([this, index] {
        const Line& line = lines_[static_cast<std::size_t>(index)];
        const auto line_byte = static_cast<std::uint8_t>(index);
        const QString text = line.text->text();
        // The text bytes are built once and sent in every mode; the arrow and keypad calls add
        // their checked values.
        const panel::TextLineBytes bytes = panel::textLineBytes(text);
        const panel::LineInput input{text, line.data->text(), line.dp->text(), line.high->text(), line.low->text()};
        int result = 0;
        switch (mode(index)) {
            case panel::MessageMode::Text: {
                const auto& call =
                    buffered() ? lib::NV_Buffered_NV6915_SendTextDisplayMessage : lib::NV_NV6915_SendTextDisplayMessage;
                result = call(address(), line_byte, bytes.data());
                break;
            }
            case panel::MessageMode::Arrow: {
                const auto checked = panel::checkArrowMessage(input);
                // A refusal shows its dialog and leaves the lambda, so nothing is sent and the
                // base display is not changed.
                if (const auto* refusal = std::get_if<panel::Refusal>(&checked)) {
                    Dialogs().message(refusal->text, refusal->title);
                    return;
                }
                const auto& message = std::get<panel::ArrowMessage>(checked);
                // When the checked value had to be clamped, the data box is rewritten to show the
                // value that is actually sent.
                if (message.clamped) line.data->setText(panel::numberText(*message.clamped));
                const auto& call =
                    buffered() ? lib::NV_Buffered_NV6915_SendArrowMessage : lib::NV_NV6915_SendArrowMessage;
                result = call(address(), line_byte, bytes.data(), message.value, message.decimals, message.low,
                              message.high);
                break;
            }
            case panel::MessageMode::Keypad: {
                const auto checked = panel::checkKeypadMessage(index, input);
                if (const auto* refusal = std::get_if<panel::Refusal>(&checked)) {
                    Dialogs().message(refusal->text, refusal->title);
                    return;
                }
                const auto& message = std::get<panel::KeypadMessage>(checked);
                const auto& call =
                    buffered() ? lib::NV_Buffered_NV6915_SendKeypadMessage : lib::NV_NV6915_SendKeypadMessage;
                result = call(address(), line_byte, bytes.data(), message.value, message.decimals);
                break;
            }
        }
        // The base display's line text is updated only when the library call returns non-zero; a
        // failed send leaves it as it was.
        if (result != 0) setPanelText(BaseDisplay().TextVesta(index), text);
    });
}

void frmNV6915::on_cmdStatusRequest_clicked() {
    framed([this] {
        // The bars and the LEDs share one light byte and one flash byte; tickedBits is called with
        // 3 for the LED boxes, and its result is ORed with the bar bits.
        const auto flash =
            static_cast<std::uint8_t>(panel::tickedBits(ChkBarFlash) | panel::tickedBits(chkLEDFlash, 3));
        const auto light = static_cast<std::uint8_t>(panel::tickedBits(ChkBar) | panel::tickedBits(chkLEDOn, 3));
        std::uint8_t status = 0;
        double number = 0;
        const auto& call = buffered() ? lib::NV_Buffered_NV6915_StatusRequest : lib::NV_NV6915_StatusRequest;
        // Only a return of exactly 1 counts as success; the status is logged either way.
        const bool ok = call(address(), light, flash, &status, &number) == 1;
        WriteLog(panel::statusLogText(address(), ok, status));
        // On failure the boxes, LEDs, bars and return number are left as they were.
        if (!ok) return;
        // Bit k of the status byte is button k; its box and its base LED sit at the mapped box
        // index.
        for (int k = 0; k < 5; ++k) {
            const int box = panel::keypadButtonBox(k);
            const bool on = panel::bitSet(status, k);
            chkButtonState[static_cast<std::size_t>(box)]->setChecked(on);
            buttonLed(box, on);
        }
        // The light bars follow the light byte that was sent, not the reply, and they change only
        // after a successful request.
        for (int i = 0; i < 3; ++i) {
            if (panel::bitSet(light, i)) {
                BaseDisplay().TurnOnVestaLightBars(static_cast<std::int16_t>(i));
            } else {
                BaseDisplay().TurnOffVestaLightBars(static_cast<std::int16_t>(i));
            }
        }
        TxtReturnData->setText(panel::numberText(number));
    });
}

void frmNV6915::on_cmdForceButtons_clicked() {
    framed([this] {
        std::array<bool, 5> boxes{};
        // The boxes are read in box order; keypadButtonBits turns them back into button bits.
        for (std::size_t i = 0; i < boxes.size(); ++i) boxes[i] = chkButtonState[i]->isChecked();
        const std::uint8_t buttons = panel::keypadButtonBits(boxes);
        // Or wins when it is ticked, then And; with neither ticked the mode is All.
        const panel::Force force = optForceOr->isChecked()    ? panel::Force::Or
                                   : optForceAnd->isChecked() ? panel::Force::And
                                                              : panel::Force::All;
        const auto& call = buffered() ? lib::NV_Buffered_NV6915_ForceButtons : lib::NV_NV6915_ForceButtons;
        const bool ok = call(address(), panel::forceModeByte(force), buttons) == 1;
        if (ok) {
            // Button k+1 is gated by its own alternate-action bit k, as on the other
            // panels; its LED is the one its box mirrors in the status reply.
            std::uint8_t configuration = 0;
            const auto& read =
                buffered() ? lib::NV_Buffered_NV6915_ReadConfiguration : lib::NV_NV6915_ReadConfiguration;
            // When the read fails, the configuration counts as zero, so no alternate-action bits
            // gate the LED changes.
            if (read(address(), &configuration) != 1) configuration = 0;
            for (const panel::LedChange& change : panel::ledsAfterForce(buttons, configuration, force, 5)) {
                buttonLed(panel::keypadButtonBox(change.button), change.on);
            }
        }
        // The outcome is logged whether or not the force worked.
        WriteLog(panel::outcomeLogText(QStringLiteral("Force Buttons"), address(), ok));
    });
}

void frmNV6915::on_cmdConfigPanel_clicked() {
    framed([this] {
        const auto configuration =
            static_cast<std::uint8_t>((panel::tickedBits(chkPanel) & 0x1F) | (chkPanel[5]->isChecked() ? 0x80 : 0));
        const auto& call = buffered() ? lib::NV_Buffered_NV6915_ConfigurePanel : lib::NV_NV6915_ConfigurePanel;
        const bool ok = call(address(), configuration) == 1;
        WriteLog(panel::outcomeLogText(QStringLiteral("Configure Panel"), address(), ok));
    });
}

void frmNV6915::on_cmdReadPanel_clicked() {
    framed([this] {
        std::uint8_t configuration = 0;
        const auto& call = buffered() ? lib::NV_Buffered_NV6915_ReadConfiguration : lib::NV_NV6915_ReadConfiguration;
        const bool ok = call(address(), &configuration) == 1;
        WriteLog(panel::outcomeLogText(QStringLiteral("Configure Panel"), address(), ok));
        // The boxes are changed only on a successful read. For example, a configuration of 0x85
        // ticks Alt 1, Alt 3 and LED Separation.
        if (!ok) return;
        chkPanel[5]->setChecked(panel::bitSet(configuration, 7));
        for (int i = 0; i < 5; ++i) chkPanel[static_cast<std::size_t>(i)]->setChecked(panel::bitSet(configuration, i));
    });
}

}  // namespace nb
