// The push-button panel window (type 128): status and lamps, forced buttons, the
// panel configuration.
#pragma once

#include "panel_window.hpp"

#include <array>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace nb {

// NV6730 panel window. Its constructor builds every widget, and each public slot runs one panel
// command.
class frmNV6730 : public PanelWindow {
    Q_OBJECT
public:
    frmNV6730();

public slots:
    void on_cmdGeneralStatus_clicked();
    void on_cmdConfigurePanel_clicked();
    void on_cmdReadPanel_clicked();
    void on_cmdForceButtons_clicked();

private:
    std::array<QCheckBox*, 4> optLEDOn{};
    std::array<QCheckBox*, 4> optLEDFlash{};
    std::array<QCheckBox*, 4> chkButton{};
    // These hold the All, Or and And modes in that order, which is the order the Force Buttons
    // handler tests them.
    std::array<QRadioButton*, 3> optForce{};
    QLineEdit* txtForceData = nullptr;
    QCheckBox* optLEDSep = nullptr;
    std::array<QCheckBox*, 4> optToggle{};
    // Lites 1 to 6 sit at indices 0 to 5. General Status sets picture quill indicator LEDs 0 to 5
    // from these boxes.
    std::array<QCheckBox*, 6> optLiteOn{};
    std::array<QCheckBox*, 6> optLiteFlash{};
    QPushButton* cmdGeneralStatus = nullptr;
    QPushButton* cmdConfigurePanel = nullptr;
    QPushButton* cmdReadPanel = nullptr;
    QPushButton* cmdForceButtons = nullptr;
    QPushButton* cmdDone = nullptr;
};

}  // namespace nb
