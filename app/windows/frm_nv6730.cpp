/*
 * Builds the NV6730 push-button panel window. It has boxes for four button LEDs (on and flash),
 * four button states and six lites (on and flash), three force-mode radios, a configuration of LED
 * separation plus four alternate actions, and four command buttons. Each command runs inside
 * framed(), packs ticked boxes into bytes with panel::tickedBits, calls the buffered or direct
 * library function chosen by buffered() at address(), and logs the outcome. General Status sends
 * four control bytes and reads back the button status. Force Buttons rereads the configuration
 * afterwards to work out which button LEDs on the BaseDisplay picture change.
 */
#include "frm_nv6730.hpp"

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
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace nb {

// Registers this window for the NV6730 module type.
NB_REGISTER_MODULE_WINDOW(frmNV6730, nv::catalogue::type::kNv6730)

frmNV6730::frmNV6730() : PanelWindow("frmNV6730", QStringLiteral("NV6730 Panel"), 6100) {
    // The outer column holds a row of seven frames above a row of five command buttons.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(6, 4, 6, 6);
    outer->setSpacing(6);
    auto* frames = new QHBoxLayout();
    frames->setSpacing(4);
    outer->addLayout(frames);

    QGroupBox* on = group(this, "fraLEDOn", QStringLiteral("LED On/Off"));
    QGroupBox* flash = group(this, "fraLEDFlash", QStringLiteral("LED Flash"));
    QGroupBox* status = group(this, "fraButtonStatus", QStringLiteral("Button Status"));
    QGridLayout* on_grid = gridIn(on);
    QGridLayout* flash_grid = gridIn(flash);
    QGridLayout* status_grid = gridIn(status);
    // Object names count from 0 and captions from 1, so optLEDOn_2 is labelled "LED 3".
    for (int i = 0; i < 4; ++i) {
        const auto k = static_cast<std::size_t>(i);
        optLEDOn[k] = check(on, QStringLiteral("optLEDOn_%1").arg(i), QStringLiteral("LED %1").arg(i + 1));
        optLEDFlash[k] = check(flash, QStringLiteral("optLEDFlash_%1").arg(i), QStringLiteral("LED %1").arg(i + 1));
        chkButton[k] = check(status, QStringLiteral("chkButton_%1").arg(i), QStringLiteral("Button %1").arg(i + 1));
        on_grid->addWidget(optLEDOn[k], i, 0);
        flash_grid->addWidget(optLEDFlash[k], i, 0);
        status_grid->addWidget(chkButton[k], i, 0);
    }

    QGroupBox* force = group(this, "fraForce", QStringLiteral("Force Buttons"));
    QGridLayout* force_grid = gridIn(force);
    const std::array<QString, 3> force_texts{QStringLiteral("Force with data"), QStringLiteral("Or with data"),
                                             QStringLiteral("And/complement")};
    for (int i = 0; i < 3; ++i) {
        optForce[static_cast<std::size_t>(i)] =
            radio(force, QStringLiteral("optForce_%1").arg(i), force_texts[static_cast<std::size_t>(i)]);
        force_grid->addWidget(optForce[static_cast<std::size_t>(i)], i, 0);
    }
    // Kept for the form's sake; no handler reads it, and it is never shown.
    txtForceData = edit(force, QStringLiteral("txtForceData"), QStringLiteral("0x0"));
    txtForceData->hide();

    QGroupBox* configure = group(this, "fraConfigure", QStringLiteral("Configure Panel"));
    QGridLayout* configure_grid = gridIn(configure);
    // LED separation is bit 7 of the configuration byte, in both the Configure and the Read Panel
    // handlers.
    optLEDSep = check(configure, QStringLiteral("optLEDSep_0"), QStringLiteral("LED Separation"));
    configure_grid->addWidget(optLEDSep, 0, 0);
    for (int i = 0; i < 4; ++i) {
        optToggle[static_cast<std::size_t>(i)] =
            check(configure, QStringLiteral("optToggle_%1").arg(i), QStringLiteral("Alt Action %1").arg(i + 1));
        configure_grid->addWidget(optToggle[static_cast<std::size_t>(i)], i + 1, 0);
    }

    // Lites 1-3 in the left column, 4-6 in the right.
    QGroupBox* lite_on = group(this, "fraLiteOn", QStringLiteral("Lite On/Off"));
    QGroupBox* lite_flash = group(this, "fraLiteFlash", QStringLiteral("Lite Flash"));
    QGridLayout* lite_on_grid = gridIn(lite_on);
    QGridLayout* lite_flash_grid = gridIn(lite_flash);
    for (int i = 0; i < 6; ++i) {
        const auto k = static_cast<std::size_t>(i);
        optLiteOn[k] = check(lite_on, QStringLiteral("optLiteOn_%1").arg(i), QStringLiteral("Lite %1").arg(i + 1));
        optLiteFlash[k] =
            check(lite_flash, QStringLiteral("optLiteFlash_%1").arg(i), QStringLiteral("Lite %1").arg(i + 1));
        // Lite i goes to row i % 3 and column i / 3, so Lite 5 (i = 4) lands in row 1 of the right
        // column.
        lite_on_grid->addWidget(optLiteOn[k], i % 3, i / 3);
        lite_flash_grid->addWidget(optLiteFlash[k], i % 3, i / 3);
    }
    // The frames appear left to right in this order.
    for (QGroupBox* frame : {on, flash, status, force, configure, lite_on, lite_flash}) frames->addWidget(frame);

    cmdGeneralStatus = button(this, QStringLiteral("cmdGeneralStatus"), QStringLiteral("&General Status"));
    cmdConfigurePanel = button(this, QStringLiteral("cmdConfigurePanel"), QStringLiteral("&Configure Panel"));
    cmdReadPanel = button(this, QStringLiteral("cmdReadPanel"), QStringLiteral("&Read Panel"));
    cmdForceButtons = button(this, QStringLiteral("cmdForceButtons"), QStringLiteral("&Force Buttons"));
    cmdDone = doneButton(this);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(6);
    for (QPushButton* push : {cmdGeneralStatus, cmdConfigurePanel, cmdReadPanel, cmdForceButtons, cmdDone}) {
        buttons->addWidget(push);
    }
    outer->addLayout(buttons);

    connect(cmdGeneralStatus, &QPushButton::clicked, this, &frmNV6730::on_cmdGeneralStatus_clicked);
    connect(cmdConfigurePanel, &QPushButton::clicked, this, &frmNV6730::on_cmdConfigurePanel_clicked);
    connect(cmdReadPanel, &QPushButton::clicked, this, &frmNV6730::on_cmdReadPanel_clicked);
    connect(cmdForceButtons, &QPushButton::clicked, this, &frmNV6730::on_cmdForceButtons_clicked);
}

void frmNV6730::on_cmdGeneralStatus_clicked() {
    framed([this] {
        // Button boxes are cleared before the call, so after a failed call they stay clear.
        for (QCheckBox* box : chkButton) box->setChecked(false);
        frmBaseDisplay& picture = BaseDisplay();
        // The picture's quill indicator LEDs follow the Lite On boxes before the call, whatever
        // its outcome.
        for (int i = 0; i < 6; ++i) {
            if (optLiteOn[static_cast<std::size_t>(i)]->isChecked()) {
                picture.TurnOnQuillIndicatorLED(static_cast<std::int16_t>(i));
            } else {
                picture.TurnOffQuillIndicatorLED(static_cast<std::int16_t>(i));
            }
        }
        // The four control bytes are LED on, lite on, LED flash and lite flash, in that order.
        const std::uint8_t control[4] = {panel::tickedBits(optLEDOn), panel::tickedBits(optLiteOn),
                                         panel::tickedBits(optLEDFlash), panel::tickedBits(optLiteFlash)};
        std::uint8_t status = 0;
        // Both library functions take the same arguments, so a reference to either one can be
        // called the same way.
        const auto& call = buffered() ? lib::NV_Buffered_NV6730_StatusControl : lib::NV_NV6730_StatusControl;
        const bool ok = call(address(), control, &status) == 1;
        // The status byte is logged after a failed call as well as after a successful one.
        WriteLog(panel::statusLogText(App().SelectedNodeIndex, ok, status));
        if (!ok) return;
        // Status bits 0 to 3 drive buttons 1 to 4 and their picture LEDs. For example, status 0x05
        // ticks Buttons 1 and 3 and lights those two LEDs.
        for (int i = 0; i < 4; ++i) {
            const bool on = panel::bitSet(status, i);
            chkButton[static_cast<std::size_t>(i)]->setChecked(on);
            if (on) {
                BaseDisplay().TurnOnQuillButtonLED(static_cast<std::int16_t>(i));
            } else {
                BaseDisplay().TurnOffQuillButtonLED(static_cast<std::int16_t>(i));
            }
        }
    });
}

void frmNV6730::on_cmdConfigurePanel_clicked() {
    framed([this] {
        // Alternate-action box i becomes bit i, matching the bitSet reads in
        // on_cmdReadPanel_clicked. Ticking Alt Action 1, Alt Action 3 and LED Separation gives
        // 0x05 | 0x80 = 0x85.
        const auto configuration =
            static_cast<std::uint8_t>(panel::tickedBits(optToggle) | (optLEDSep->isChecked() ? 0x80 : 0));
        const auto& call = buffered() ? lib::NV_Buffered_NV6730_ConfigurePanel : lib::NV_NV6730_ConfigurePanel;
        const bool ok = call(address(), configuration) == 1;
        WriteLog(panel::outcomeLogText(QStringLiteral("Configure Panel"), App().SelectedNodeIndex, ok));
    });
}

void frmNV6730::on_cmdReadPanel_clicked() {
    framed([this] {
        std::uint8_t configuration = 0;
        const auto& call =
            buffered() ? lib::NV_Buffered_NV6730_ReadPanelConfiguration : lib::NV_NV6730_ReadPanelConfiguration;
        const bool ok = call(address(), &configuration) == 1;
        WriteLog(panel::outcomeLogText(QStringLiteral("Read Panel Configuration"), App().SelectedNodeIndex, ok));
        // Shown whatever the outcome: a failed direct read leaves every bit set.
        optLEDSep->setChecked(panel::bitSet(configuration, 7));
        for (int i = 0; i < 4; ++i) optToggle[static_cast<std::size_t>(i)]->setChecked(panel::bitSet(configuration, i));
    });
}

void frmNV6730::on_cmdForceButtons_clicked() {
    framed([this] {
        const std::uint8_t buttons = panel::tickedBits(chkButton);
        // The first checked radio wins. With none checked, the mode is Force::None.
        const panel::Force force = optForce[0]->isChecked()   ? panel::Force::All
                                   : optForce[1]->isChecked() ? panel::Force::Or
                                   : optForce[2]->isChecked() ? panel::Force::And
                                                              : panel::Force::None;
        const auto& call = buffered() ? lib::NV_Buffered_NV6730_ForceButtons : lib::NV_NV6730_ForceButtons;
        const bool ok = call(address(), panel::forceModeByte(force), buttons) == 1;
        if (ok) {
            std::uint8_t configuration = 0;
            const auto& read =
                buffered() ? lib::NV_Buffered_NV6730_ReadPanelConfiguration : lib::NV_NV6730_ReadPanelConfiguration;
            read(address(), &configuration);
            // ledsAfterForce combines the forced buttons, the configuration just read and the
            // mode, for four buttons, into the list of picture LEDs to switch.
            for (const panel::LedChange& change : panel::ledsAfterForce(buttons, configuration, force, 4)) {
                const auto index = static_cast<std::int16_t>(change.button);
                if (change.on) {
                    BaseDisplay().TurnOnQuillButtonLED(index);
                } else {
                    BaseDisplay().TurnOffQuillButtonLED(index);
                }
            }
        }
        // This is logged for both outcomes, after any change to the picture.
        WriteLog(panel::outcomeLogText(QStringLiteral("Force Buttons"), App().SelectedNodeIndex, ok));
    });
}

}  // namespace nb
