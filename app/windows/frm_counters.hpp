// Test windows of the dual pulse counter (type 80) and the dual high-speed
// counter (type 82).
#pragma once

#include "io_window.hpp"

#include <array>
#include <cstdint>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace nb {

// Reads both counts and the inputs (enabling and resetting the channels) and
// configures debounce and the hardware enable and reset inputs.
class frmCounter : public IoWindow {
    Q_OBJECT
public:
    frmCounter();

public slots:
    void on_cmdReadInput_clicked();
    void on_cmdConfig_clicked();

private:
    std::array<QCheckBox*, 8> Check1{};
    std::array<QLineEdit*, 2> txtCount{};
    QCheckBox* chkEnableCh1 = nullptr;
    QCheckBox* chkResetCh1 = nullptr;
    QCheckBox* chkEnableCh2 = nullptr;
    QCheckBox* chkResetCh2 = nullptr;
    std::array<QRadioButton*, 4> optDbSet1{};
    std::array<QRadioButton*, 4> optDbSet2{};
    QCheckBox* chkUseEnable1 = nullptr;
    QCheckBox* chkUseReset1 = nullptr;
    QCheckBox* chkUseEnable2 = nullptr;
    QCheckBox* chkUseReset2 = nullptr;
    QPushButton* cmdReadInput = nullptr;
    QPushButton* cmdConfig = nullptr;
    QPushButton* cmdDone = nullptr;
};

// Reads count, further bytes, inputs and outputs; configures count type, flags
// and preset; sends the count range of either output.
class frmHSCounter : public IoWindow {
    Q_OBJECT
public:
    frmHSCounter();

public slots:
    void on_cmdReadInput_clicked();
    void on_cmdConfig_clicked();
    void on_cmdSendRange_clicked();

private:
    QLineEdit* txtCount = nullptr;
    QLineEdit* txtFrequency = nullptr;
    std::array<QCheckBox*, 8> Check1{};
    std::array<QCheckBox*, 8> Check2{};
    std::array<QCheckBox*, 7> Check3{};
    QRadioButton* optPulseDirection = nullptr;
    QRadioButton* optUpDownCount = nullptr;
    QRadioButton* optQuadrature = nullptr;
    QRadioButton* optPresetHex = nullptr;
    QRadioButton* optPresetDecimal = nullptr;
    QLineEdit* txtPreset = nullptr;
    QRadioButton* optOutput1 = nullptr;
    QRadioButton* optOutput2 = nullptr;
    QRadioButton* optOutputRangeHex = nullptr;
    QRadioButton* optOutputRangeDecimal = nullptr;
    QLineEdit* txtMaxValue = nullptr;
    QLineEdit* txtMinValue = nullptr;
    QPushButton* cmdReadInput = nullptr;
    QPushButton* cmdConfig = nullptr;
    QPushButton* cmdSendRange = nullptr;
    QPushButton* cmdDone = nullptr;
};

}  // namespace nb
