// The serial window: sends characters to the base's own serial port or to a port of
// a serial module, reads what the port received (once, or every 10 ms), and sets
// the port's line parameters with one click.
#pragma once

#include "module_window.hpp"
#include "serial_texts.hpp"

#include <array>
#include <cstdint>

class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTimer;

namespace nb {

class frmSendSerial : public ModuleWindow {
    Q_OBJECT
public:
    explicit frmSendSerial(QWidget* parent = nullptr);

    // Places the window and sets the controls for the module type chosen in the
    // node list. Runs when the window is first shown.
    void Form_Load() override;

    // The port every action addresses now, from the board and port choices.
    SerialPortAddress address() const;

public slots:
    void on_cmdSendData_clicked();
    void on_cmdRecvData_clicked();
    void on_cmdRecvStartTimer_clicked();
    void on_Timer1_timeout();
    void on_optBoardSel_toggled();

protected:
    void stopWork() override;

private:
    void configure(const SerialParamButton& button);
    void receive();

    QLineEdit* Text1 = nullptr;
    QPlainTextEdit* Text2 = nullptr;
    QPushButton* cmdSendData = nullptr;
    QPushButton* cmdRecvData = nullptr;
    QPushButton* cmdRecvStartTimer = nullptr;
    QPushButton* cmdDone = nullptr;
    std::array<QRadioButton*, 2> optBoardSel{};
    QGroupBox* frmPortSel = nullptr;
    std::array<QRadioButton*, 2> optPort{};
    QTimer* Timer1 = nullptr;
    std::array<QPushButton*, kSerialParamButtons> params_{};

    QString received_;  // what Text2 shows
};

}  // namespace nb
