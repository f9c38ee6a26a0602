// The two-line text panel window (type 136) and the four-line text panel window
// (type 137). Every edit of a line box sends that line to the panel.
#pragma once

#include "panel_window.hpp"

#include <array>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace nb {

class frmNV6770 : public PanelWindow {
    Q_OBJECT
public:
    frmNV6770();

public slots:
    void on_txtLine_Change(int index);
    void on_cmdStatusRequest_clicked();
    void on_cmdConfigPanel_clicked();
    void on_cmdReadPanel_clicked();
    void on_cmdForceButtons_clicked();

private:
    std::array<QLineEdit*, 2> txtLine{};
    std::array<QCheckBox*, 4> chkLEDOn{};
    std::array<QCheckBox*, 4> chkLEDFlash{};
    std::array<QCheckBox*, 4> chkButtonState{};
    QRadioButton* optForceAll = nullptr;
    QRadioButton* optForceOr = nullptr;
    QRadioButton* optForceAnd = nullptr;
    std::array<QCheckBox*, 5> chkPanel{};
    QPushButton* cmdConfigPanel = nullptr;
    QPushButton* cmdReadPanel = nullptr;
    QPushButton* cmdForceButtons = nullptr;
    QPushButton* cmdStatusRequest = nullptr;
    QPushButton* cmdDone = nullptr;
};

class frmNV6790 : public PanelWindow {
    Q_OBJECT
public:
    frmNV6790();

public slots:
    void on_Text1_Change(int index);

private:
    std::array<QLineEdit*, 4> Text1{};
    std::array<QLabel*, 4> Label1{};
    QPushButton* cmdDone = nullptr;
};

}  // namespace nb
