#include "frm_send_serial.hpp"

#include "../picture/base_display.hpp"
#include "../shell/app_state.hpp"
#include "../shell/library.hpp"
#include "../shell/windows.hpp"

#include "nv_catalogue.hpp"

#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <algorithm>

namespace nb {
namespace type = nv::catalogue::type;

namespace {

constexpr int kSendLimit = 48;  // characters one write carries
constexpr std::size_t kReadBuffer = 1025;

// Geometry in twips inside the window.
void place(QWidget* w, int left, int top, int width, int height) {
    w->setGeometry(px(left), px(top), px(width), px(height));
}

template <typename T>
T* named(T* widget, const QString& name) {
    widget->setObjectName(name);
    return widget;
}

// The lamp of the port an action uses besides the network lamps: the base's TX or
// RX lamp, or the module's comm-board lamp of that port and direction.
std::function<void(frmBaseDisplay&, bool)> portLamp(const SerialPortAddress& a, std::int16_t slot, bool receive) {
    const std::uint8_t index = CommLampIndex(a.port, receive);
    return [base = a.base, slot, index, receive](frmBaseDisplay& picture, bool lit) {
        if (!base) {
            lit ? picture.TurnOnCommBoardLED(slot, index) : picture.TurnOffCommBoardLED(slot, index);
        } else if (receive) {
            lit ? picture.TurnOnRXLED() : picture.TurnOffRXLED();
        } else {
            lit ? picture.TurnOnTXLED() : picture.TurnOffTXLED();
        }
    };
}

}  // namespace

frmSendSerial::frmSendSerial(QWidget* parent)
    : ModuleWindow({.caption = QStringLiteral("Send/Receive Serial Data"),
                    .width_twips = 8115,
                    .height_twips = 5070,
                    .placement = Placement::At(2205, 3210),
                    .enter = Enter::None},
                   parent) {
    Text1 = named(new QLineEdit(this), QStringLiteral("Text1"));
    Text1->setMaxLength(kSendLimit);
    place(Text1, 120, 120, 4800, 330);

    Text2 = named(new QPlainTextEdit(this), QStringLiteral("Text2"));
    Text2->setReadOnly(true);
    place(Text2, 120, 540, 4800, 960);

    cmdSendData = named(new QPushButton(QStringLiteral("&Send Data"), this), QStringLiteral("cmdSendData"));
    place(cmdSendData, 5040, 120, 1380, 360);
    cmdRecvData = named(new QPushButton(QStringLiteral("&Recv Data"), this), QStringLiteral("cmdRecvData"));
    place(cmdRecvData, 6540, 120, 1380, 360);
    cmdRecvStartTimer =
        named(new QPushButton(QStringLiteral("Start Recv &Timer"), this), QStringLiteral("cmdRecvStartTimer"));
    place(cmdRecvStartTimer, 5040, 540, 1800, 360);
    cmdDone = doneButton(this);
    place(cmdDone, 6960, 540, 960, 360);

    optBoardSel[0] = named(new QRadioButton(QStringLiteral("Base Serial Port"), this), QStringLiteral("optBoardSel_0"));
    place(optBoardSel[0], 120, 1560, 2160, 300);
    optBoardSel[1] = named(new QRadioButton(QStringLiteral("NV6375 Module"), this), QStringLiteral("optBoardSel_1"));
    place(optBoardSel[1], 120, 1860, 2160, 300);
    optBoardSel[0]->setChecked(true);

    frmPortSel = named(new QGroupBox(QStringLiteral("Port Select"), this), QStringLiteral("frmPortSel"));
    place(frmPortSel, 2400, 1500, 2700, 660);
    optPort[0] = named(new QRadioButton(QStringLiteral("Port 1"), frmPortSel), QStringLiteral("optPort_0"));
    place(optPort[0], 120, 270, 1200, 300);
    optPort[1] = named(new QRadioButton(QStringLiteral("Port 2"), frmPortSel), QStringLiteral("optPort_1"));
    place(optPort[1], 1380, 270, 1200, 300);
    optPort[0]->setChecked(true);
    frmPortSel->hide();

    const auto& table = SerialParamButtons();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const SerialParamButton& b = table[i];
        QPushButton* button = named(new QPushButton(SerialParamCaption(b), this), QString::fromLatin1(b.name));
        place(button, 120 + 1300 * b.column, 2280 + 360 * b.row, 1260, 330);
        connect(button, &QPushButton::clicked, this, [this, i] { configure(SerialParamButtons()[i]); });
        params_[i] = button;
    }

    Timer1 = named(new QTimer(this), QStringLiteral("Timer1"));
    Timer1->setInterval(10);

    connect(cmdSendData, &QPushButton::clicked, this, &frmSendSerial::on_cmdSendData_clicked);
    connect(cmdRecvData, &QPushButton::clicked, this, &frmSendSerial::on_cmdRecvData_clicked);
    connect(cmdRecvStartTimer, &QPushButton::clicked, this, &frmSendSerial::on_cmdRecvStartTimer_clicked);
    connect(Timer1, &QTimer::timeout, this, &frmSendSerial::on_Timer1_timeout);
    connect(optBoardSel[0], &QRadioButton::toggled, this, &frmSendSerial::on_optBoardSel_toggled);
    connect(optBoardSel[1], &QRadioButton::toggled, this, &frmSendSerial::on_optBoardSel_toggled);
}

void frmSendSerial::Form_Load() {
    ModuleWindow::Form_Load();
    switch (App().SelectedType) {
        case type::kSerial2Port:
            optBoardSel[1]->setChecked(true);
            frmPortSel->show();
            optBoardSel[0]->setEnabled(false);
            for (std::size_t i = 0; i < params_.size(); ++i) {
                if (SerialParamButtons()[i].column == 0) params_[i]->setEnabled(false);
            }
            break;
        case type::kBase:
            optBoardSel[1]->setChecked(false);
            optBoardSel[1]->setEnabled(false);
            break;
        default: break;
    }
}

SerialPortAddress frmSendSerial::address() const {
    const AppState& app = App();
    return SerialAddress(optBoardSel[1]->isChecked(), optPort[0]->isChecked(), app.SelectedSlot, app.SelectedType);
}

void frmSendSerial::on_optBoardSel_toggled() { frmPortSel->setVisible(optBoardSel[1]->isChecked()); }

void frmSendSerial::configure(const SerialParamButton& button) {
    if (closed()) return;
    const SerialPortAddress a = address();
    // Always the direct operation: the line parameters take effect at once.
    lib::NV_ConfigureSerialPort(App().SelectedNode(), a.slot, a.type, a.port, button.baud_code, button.data_bits,
                                button.parity, button.stop_bits);
}

void frmSendSerial::on_cmdSendData_clicked() {
    if (busy() || closed()) return;
    const SerialPortAddress a = address();
    NetworkLamps lamps(*this, portLamp(a, App().SelectedSlot, false));
    if (!lamps.windowOpen()) return;

    const std::vector<std::uint8_t> bytes = TextToBytes(Text1->text(), kSendLimit);
    std::array<std::uint8_t, kSendLimit + 1> data{};  // never a null pointer, also for no text
    std::copy(bytes.begin(), bytes.end(), data.begin());
    const auto length = static_cast<std::uint8_t>(bytes.size());
    std::uint8_t status = 0;
    if (buffered()) {
        lib::NV_Buffered_WriteSerialData(App().SelectedNode(), a.slot, a.type, a.port, length, data.data(), &status);
    } else {
        lib::NV_WriteSerialData(App().SelectedNode(), a.slot, a.type, a.port, length, data.data(), &status);
    }
}

void frmSendSerial::receive() {
    if (busy() || closed()) return;
    const SerialPortAddress a = address();
    NetworkLamps lamps(*this, portLamp(a, App().SelectedSlot, true));
    if (!lamps.windowOpen()) return;

    std::uint8_t count = 0;
    std::uint8_t status = 0;
    std::array<std::uint8_t, kReadBuffer> data{};
    if (buffered()) {
        lib::NV_Buffered_ReadSerialData(App().SelectedNode(), a.slot, a.type, a.port, &count, &status, data.data());
    } else {
        lib::NV_ReadSerialData(App().SelectedNode(), a.slot, a.type, a.port, &count, &status, data.data());
    }
    if (count != 0) {
        received_ = AppendReceived(received_, std::span(data.data(), count), Timer1->isActive());
        Text2->setPlainText(received_);
        Text2->moveCursor(QTextCursor::End);
    }
}

void frmSendSerial::on_cmdRecvData_clicked() { receive(); }

void frmSendSerial::on_Timer1_timeout() { receive(); }

void frmSendSerial::on_cmdRecvStartTimer_clicked() {
    if (Timer1->isActive()) {
        Timer1->stop();
        cmdRecvStartTimer->setText(QStringLiteral("Start &Timer"));
    } else if (!closed()) {
        Timer1->start();
        cmdRecvStartTimer->setText(QStringLiteral("Stop &Timer"));
    }
}

void frmSendSerial::stopWork() { Timer1->stop(); }

NB_REGISTER_MODULE_WINDOW(frmSendSerial, type::kBase, type::kSerial2Port, type::kSerial4Port);

}  // namespace nb
