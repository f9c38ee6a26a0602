#include "frm_nv6730.hpp"

#include "../picture/base_display.hpp"
#include "../shell/app_state.hpp"
#include "../shell/library.hpp"
#include "../shell/log.hpp"
#include "../shell/windows.hpp"
#include "panel_logic.hpp"

#include "nv_catalogue.hpp"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace nb {

NB_REGISTER_MODULE_WINDOW(frmNV6730, nv::catalogue::type::kNv6730)

frmNV6730::frmNV6730() : PanelWindow("frmNV6730", QStringLiteral("NV6730 Panel"), 10095, 2130, 6100) {
    QGroupBox* on = group(this, "fraLEDOn", QStringLiteral("LED On/Off"), {2, 0, 66, 86});
    QGroupBox* flash = group(this, "fraLEDFlash", QStringLiteral("LED Flash"), {70, 0, 66, 86});
    QGroupBox* status = group(this, "fraButtonStatus", QStringLiteral("Button Status"), {138, 0, 76, 86});
    for (int i = 0; i < 4; ++i) {
        const auto k = static_cast<std::size_t>(i);
        optLEDOn[k] =
            check(on, QStringLiteral("optLEDOn_%1").arg(i), QStringLiteral("LED %1").arg(i + 1), PanelRow(6, i, 58));
        optLEDFlash[k] = check(flash, QStringLiteral("optLEDFlash_%1").arg(i), QStringLiteral("LED %1").arg(i + 1),
                               PanelRow(6, i, 58));
        chkButton[k] = check(status, QStringLiteral("chkButton_%1").arg(i), QStringLiteral("Button %1").arg(i + 1),
                             PanelRow(6, i, 68));
    }

    QGroupBox* force = group(this, "fraForce", QStringLiteral("Force Buttons"), {216, 0, 112, 86});
    const std::array<QString, 3> force_texts{QStringLiteral("Force with data"), QStringLiteral("Or with data"),
                                             QStringLiteral("And/complement")};
    for (int i = 0; i < 3; ++i) {
        optForce[static_cast<std::size_t>(i)] = radio(force, QStringLiteral("optForce_%1").arg(i),
                                                      force_texts[static_cast<std::size_t>(i)], PanelRow(6, i, 104));
    }
    // Kept for the form's sake; no handler reads it.
    txtForceData = edit(force, QStringLiteral("txtForceData"), QStringLiteral("0x0"), {6, 58, 60, 20});
    txtForceData->hide();

    QGroupBox* configure = group(this, "fraConfigure", QStringLiteral("Configure Panel"), {330, 0, 104, 86});
    optLEDSep = check(configure, QStringLiteral("optLEDSep_0"), QStringLiteral("LED Separation"), PanelRow(6, 0, 96));
    for (int i = 0; i < 4; ++i) {
        optToggle[static_cast<std::size_t>(i)] =
            check(configure, QStringLiteral("optToggle_%1").arg(i), QStringLiteral("Alt Action %1").arg(i + 1),
                  PanelRow(6, i + 1, 96));
    }

    QGroupBox* lite_on = group(this, "fraLiteOn", QStringLiteral("Lite On/Off"), {436, 0, 112, 86});
    QGroupBox* lite_flash = group(this, "fraLiteFlash", QStringLiteral("Lite Flash"), {550, 0, 112, 86});
    for (int i = 0; i < 6; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const QRect place = PanelRow(6 + 52 * (i / 3), i % 3, 50);
        optLiteOn[k] =
            check(lite_on, QStringLiteral("optLiteOn_%1").arg(i), QStringLiteral("Lite %1").arg(i + 1), place);
        optLiteFlash[k] =
            check(lite_flash, QStringLiteral("optLiteFlash_%1").arg(i), QStringLiteral("Lite %1").arg(i + 1), place);
    }

    cmdGeneralStatus =
        button(this, QStringLiteral("cmdGeneralStatus"), QStringLiteral("&General Status"), {2, 90, 128, 22});
    cmdConfigurePanel =
        button(this, QStringLiteral("cmdConfigurePanel"), QStringLiteral("&Configure Panel"), {134, 90, 128, 22});
    cmdReadPanel = button(this, QStringLiteral("cmdReadPanel"), QStringLiteral("&Read Panel"), {266, 90, 128, 22});
    cmdForceButtons =
        button(this, QStringLiteral("cmdForceButtons"), QStringLiteral("&Force Buttons"), {398, 90, 128, 22});
    cmdDone = doneButton({534, 90, 128, 22});

    connect(cmdGeneralStatus, &QPushButton::clicked, this, &frmNV6730::on_cmdGeneralStatus_clicked);
    connect(cmdConfigurePanel, &QPushButton::clicked, this, &frmNV6730::on_cmdConfigurePanel_clicked);
    connect(cmdReadPanel, &QPushButton::clicked, this, &frmNV6730::on_cmdReadPanel_clicked);
    connect(cmdForceButtons, &QPushButton::clicked, this, &frmNV6730::on_cmdForceButtons_clicked);
}

void frmNV6730::on_cmdGeneralStatus_clicked() {
    framed([this] {
        for (QCheckBox* box : chkButton) box->setChecked(false);
        frmBaseDisplay& picture = BaseDisplay();
        for (int i = 0; i < 6; ++i) {
            if (optLiteOn[static_cast<std::size_t>(i)]->isChecked()) {
                picture.TurnOnQuillIndicatorLED(static_cast<std::int16_t>(i));
            } else {
                picture.TurnOffQuillIndicatorLED(static_cast<std::int16_t>(i));
            }
        }
        const std::uint8_t control[4] = {panel::tickedBits(optLEDOn), panel::tickedBits(optLiteOn),
                                         panel::tickedBits(optLEDFlash), panel::tickedBits(optLiteFlash)};
        std::uint8_t status = 0;
        const auto& call = buffered() ? lib::NV_Buffered_NV6730_StatusControl : lib::NV_NV6730_StatusControl;
        const bool ok = call(address(), control, &status) == 1;
        WriteLog(panel::statusLogText(App().SelectedNodeIndex, ok, status));
        if (!ok) return;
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
            for (const panel::LedChange& change : panel::ledsAfterForce(buttons, configuration, force, 4)) {
                const auto index = static_cast<std::int16_t>(change.button);
                if (change.on) {
                    BaseDisplay().TurnOnQuillButtonLED(index);
                } else {
                    BaseDisplay().TurnOffQuillButtonLED(index);
                }
            }
        }
        WriteLog(panel::outcomeLogText(QStringLiteral("Force Buttons"), App().SelectedNodeIndex, ok));
    });
}

}  // namespace nb
