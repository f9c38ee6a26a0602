// The keypad panel window (type 185): text, keypad and arrow messages on either
// display line, button LEDs and light bars, button states and the number entered,
// forced buttons, the panel configuration.
#pragma once

#include "panel_logic.hpp"
#include "panel_window.hpp"

#include <array>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace nb {

class frmNV6915 : public PanelWindow {
    Q_OBJECT
public:
    frmNV6915();

public slots:
    void on_cmdSendMsg1_clicked() { sendMessage(0); }
    void on_cmdSendMsg2_clicked() { sendMessage(1); }
    void on_cmdStatusRequest_clicked();
    void on_cmdForceButtons_clicked();
    void on_cmdConfigPanel_clicked();
    void on_cmdReadPanel_clicked();

private:
    // The controls of one display line.
    struct Line {
        QGroupBox* frame = nullptr;
        QLineEdit* text = nullptr;  // txtLine1 / txtLine2
        QLineEdit* data = nullptr;  // DataLine(0) / DataLine(1)
        QLineEdit* dp = nullptr;    // txtTopDP / txtBottomDP
        QLineEdit* high = nullptr;  // txtHighLimit1 / 2
        QLineEdit* low = nullptr;   // txtLowLimit1 / 2
        QRadioButton* optText = nullptr;
        QRadioButton* optKeypad = nullptr;
        QRadioButton* optArrow = nullptr;
        QPushButton* send = nullptr;
    };

    void buildLine(int index);
    panel::MessageMode mode(int index) const;
    void applyMode(int index);
    void sendMessage(int index);

    std::array<Line, 2> lines_{};
    std::array<QCheckBox*, 3> ChkBar{};
    std::array<QCheckBox*, 3> ChkBarFlash{};
    std::array<QCheckBox*, 5> chkLEDOn{};
    std::array<QCheckBox*, 5> chkLEDFlash{};
    std::array<QCheckBox*, 5> chkButtonState{};
    QRadioButton* optForceAll = nullptr;
    QRadioButton* optForceOr = nullptr;
    QRadioButton* optForceAnd = nullptr;
    QPushButton* cmdForceButtons = nullptr;
    std::array<QCheckBox*, 6> chkPanel{};
    QPushButton* cmdConfigPanel = nullptr;
    QPushButton* cmdReadPanel = nullptr;
    QPushButton* cmdStatusRequest = nullptr;
    QLineEdit* TxtReturnData = nullptr;
    QPushButton* cmdDone = nullptr;
};

}  // namespace nb
