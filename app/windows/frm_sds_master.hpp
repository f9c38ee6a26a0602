// The SDS master window: seven buttons, one per kind of SDS master request, each
// showing how much data came back (or, for Cancel Request, whether it worked).
#pragma once

#include "module_window.hpp"
#include "serial_texts.hpp"

class QLabel;
class QLineEdit;
class QPushButton;

namespace nb {

class frmSdsMaster : public ModuleWindow {
    Q_OBJECT
public:
    explicit frmSdsMaster(QWidget* parent = nullptr);

public slots:
    void on_Command1_clicked() { run(SdsButton::SendReceive); }
    void on_Command2_clicked() { run(SdsButton::ReadStatus); }
    void on_Command3_clicked() { run(SdsButton::ReadDevice); }
    void on_Command4_clicked() { run(SdsButton::StatusDiag); }
    void on_Command5_clicked() { run(SdsButton::ServiceRequest); }
    void on_Command6_clicked() { run(SdsButton::ServerConfig); }
    void on_Command7_clicked() { run(SdsButton::Cancel); }

private:
    void run(SdsButton button);

    QPushButton* Command1 = nullptr;
    QPushButton* Command2 = nullptr;
    QPushButton* Command3 = nullptr;
    QPushButton* Command4 = nullptr;
    QPushButton* Command5 = nullptr;
    QPushButton* Command6 = nullptr;
    QPushButton* Command7 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* txtRtnLengthCmd = nullptr;
    QLineEdit* txtRtnTable = nullptr;
    QPushButton* cmdDone = nullptr;
};

}  // namespace nb
