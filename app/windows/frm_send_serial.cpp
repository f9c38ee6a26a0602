/*
 * Sends and receives serial data through either the base's own port or a port of a module, and
 * sets that port's line parameters. address() turns the board and port options, the selected slot
 * and the selected type into a SerialPortAddress, and every action reads it afresh. Sends and
 * receives light the network lamps plus the lamp of the port in use, and run only while those
 * lamps report the window open. Receiving happens on Recv Data or on each 10 ms tick of Timer1
 * while it runs; both append to received_, which Text2 shows. Form_Load narrows the board choices
 * for the selected module type.
 */
#include "frm_send_serial.hpp"

#include "../shell/app_state.hpp"
#include "../shell/library.hpp"
#include "../shell/windows.hpp"
#include "widget_builders.hpp"

#include "nv_catalogue.hpp"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace nb {
namespace type = nv::catalogue::type;

namespace {

// Text1 accepts at most this many characters, and TextToBytes is cut to the same limit.
constexpr int kSendLimit = 48;  // characters one write carries
// The receive buffer has room for far more than the 255 bytes an 8-bit count can report.
constexpr std::size_t kReadBuffer = 1025;

// The lamp of the port an action uses besides the network lamps: the base's TX or
// RX lamp, or the module's comm-board lamp of that port and direction.
Lamp portLamp(const SerialPortAddress& a, std::int16_t slot, bool receive) {
    // A base port uses the base's single TX or RX lamp; a module port uses the comm-board lamp for
    // that slot, port and direction.
    if (a.base) return {receive ? Lamp::Kind::BaseRx : Lamp::Kind::BaseTx};
    return {Lamp::Kind::CommBoard, slot, CommLampIndex(a.port, receive)};
}

}  // namespace

frmSendSerial::frmSendSerial(QWidget* parent)
    : ModuleWindow({.caption = QStringLiteral("Send/Receive Serial Data"),
                    .least_width_twips = 8115,
                    .least_height_twips = 5070,
                    .placement = Placement::At(2205, 3210),
                    .enter = Enter::None},
                   parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 6, 8, 8);
    outer->setSpacing(8);

    // The text to send and what was received on the left, the actions beside them.
    auto* top = new QGridLayout();
    top->setHorizontalSpacing(6);
    top->setVerticalSpacing(6);
    Text1 = edit(this, QStringLiteral("Text1"));
    Text1->setMaxLength(kSendLimit);
    // The minimum width fits half the send limit in W characters, 24 of them.
    Text1->setMinimumWidth(Text1->fontMetrics().horizontalAdvance(QString(kSendLimit / 2, QLatin1Char('W'))));
    Text2 = named(new QPlainTextEdit(this), QStringLiteral("Text2"));
    Text2->setReadOnly(true);
    // Room for four lines of what arrives (the box empties past 50 characters).
    const int frame = 2 * (Text2->frameWidth() + static_cast<int>(Text2->document()->documentMargin()));
    // The height is four text lines plus the frame and document margin on both sides.
    Text2->setFixedHeight(4 * Text2->fontMetrics().lineSpacing() + frame);
    cmdSendData = button(this, QStringLiteral("cmdSendData"), QStringLiteral("&Send Data"));
    cmdRecvData = button(this, QStringLiteral("cmdRecvData"), QStringLiteral("&Recv Data"));
    cmdRecvStartTimer = button(this, QStringLiteral("cmdRecvStartTimer"), QStringLiteral("Start Recv &Timer"));
    // The caption changes as the timer starts and stops; the button keeps the room
    // of its longest one.
    cmdRecvStartTimer->setMinimumWidth(cmdRecvStartTimer->sizeHint().width());
    cmdDone = doneButton(this);
    top->addWidget(Text1, 0, 0);
    top->addWidget(cmdSendData, 0, 1);
    top->addWidget(cmdRecvData, 0, 2);
    top->addWidget(Text2, 1, 0);
    top->addWidget(cmdRecvStartTimer, 1, 1, Qt::AlignTop);
    top->addWidget(cmdDone, 1, 2, Qt::AlignTop);
    top->setColumnStretch(0, 1);
    outer->addLayout(top, 1);

    // Which port: the base's own or a module's, and then which of its ports.
    auto* ports = new QHBoxLayout();
    ports->setSpacing(12);
    auto* boards = new QVBoxLayout();
    boards->setSpacing(2);
    optBoardSel[0] = radio(this, QStringLiteral("optBoardSel_0"), QStringLiteral("Base Serial Port"));
    optBoardSel[1] = radio(this, QStringLiteral("optBoardSel_1"), QStringLiteral("NV6375 Module"));
    optBoardSel[0]->setChecked(true);
    boards->addWidget(optBoardSel[0]);
    boards->addWidget(optBoardSel[1]);
    ports->addLayout(boards);
    frmPortSel = group(this, QStringLiteral("frmPortSel"), QStringLiteral("Port Select"));
    auto* port_row = new QHBoxLayout(frmPortSel);
    port_row->setContentsMargins(8, 2, 8, 4);
    port_row->setSpacing(16);
    optPort[0] = radio(frmPortSel, QStringLiteral("optPort_0"), QStringLiteral("Port 1"));
    optPort[1] = radio(frmPortSel, QStringLiteral("optPort_1"), QStringLiteral("Port 2"));
    optPort[0]->setChecked(true);
    port_row->addWidget(optPort[0]);
    port_row->addWidget(optPort[1]);
    // Hidden until a module port is chosen, keeping its room meanwhile.
    QSizePolicy keep = frmPortSel->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    frmPortSel->setSizePolicy(keep);
    frmPortSel->hide();
    ports->addWidget(frmPortSel);
    ports->addStretch();
    outer->addLayout(ports);

    // The line-parameter buttons: one column per baud rate, one row per format.
    auto* params = new QGridLayout();
    params->setHorizontalSpacing(4);
    params->setVerticalSpacing(4);
    const auto& table = SerialParamButtons();
    // Each button keeps its table index and looks up its entry again when clicked, so the handler
    // does not hold a reference into the table.
    for (std::size_t i = 0; i < table.size(); ++i) {
        const SerialParamButton& b = table[i];
        QPushButton* param = button(this, QString::fromLatin1(b.name), SerialParamCaption(b));
        params->addWidget(param, b.row, b.column);
        connect(param, &QPushButton::clicked, this, [this, i] { configure(SerialParamButtons()[i]); });
        params_[i] = param;
    }
    outer->addLayout(params);

    Timer1 = named(new QTimer(this), QStringLiteral("Timer1"));
    // The timer is only started from cmdRecvStartTimer; the 10 ms interval sets how often receive
    // polls.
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
    // A two-port serial module forces the module port and shows the port frame. It also disables
    // the base option and every parameter button in column 0. The base disables the module option.
    // Other types, such as the four-port module, keep the defaults.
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
    // The first argument is whether a module port is chosen, and the second is whether Port 1 is
    // the chosen port.
    return SerialAddress(optBoardSel[1]->isChecked(), optPort[0]->isChecked(), app.SelectedSlot, app.SelectedType);
}

// Both board options are connected, so the port frame follows every change of choice.
void frmSendSerial::on_optBoardSel_toggled() { frmPortSel->setVisible(optBoardSel[1]->isChecked()); }

void frmSendSerial::configure(const SerialParamButton& button) {
    if (closed()) return;
    const SerialPortAddress a = address();
    // Always the direct operation: the line parameters take effect at once.
    RunSetting(io::Command::Configure, [&] {
        return lib::NV_ConfigureSerialPort(App().SelectedNode(), a.slot, a.type, a.port, button.baud_code,
                                           button.data_bits, button.parity, button.stop_bits);
    });
}

void frmSendSerial::on_cmdSendData_clicked() {
    if (busy() || closed()) return;
    const SerialPortAddress a = address();
    NetworkLamps lamps(*this, portLamp(a, App().SelectedSlot, false));
    if (!lamps.windowOpen()) return;

    const std::vector<std::uint8_t> bytes = TextToBytes(Text1->text(), kSendLimit);
    // The array is zeroed and one byte longer than the send limit, so a full 48-character send
    // still fits.
    std::array<std::uint8_t, kSendLimit + 1> data{};  // never a null pointer, also for no text
    std::copy(bytes.begin(), bytes.end(), data.begin());
    const auto length = static_cast<std::uint8_t>(bytes.size());
    // The status the write returns is not checked, and nothing is shown after a send.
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
    // An empty read leaves the text box and its scroll position alone; otherwise the box is
    // refilled and scrolled to the end.
    if (count != 0) {
        // Whether the timer is running is passed through, so text received by polling can be
        // appended differently from a single read.
        received_ = AppendReceived(received_, std::span(data.data(), count), Timer1->isActive());
        Text2->setPlainText(received_);
        Text2->moveCursor(QTextCursor::End);
    }
}

void frmSendSerial::on_cmdRecvData_clicked() { receive(); }

void frmSendSerial::on_Timer1_timeout() { receive(); }

void frmSendSerial::on_cmdRecvStartTimer_clicked() {
    // Stopping is always allowed, but the timer is not started once the window is closed.
    if (Timer1->isActive()) {
        Timer1->stop();
        cmdRecvStartTimer->setText(QStringLiteral("Start &Timer"));
    } else if (!closed()) {
        Timer1->start();
        cmdRecvStartTimer->setText(QStringLiteral("Stop &Timer"));
    }
}

// Stops the polling so no further receive runs from the timer.
void frmSendSerial::stopWork() { Timer1->stop(); }

// The window is registered for the base and for the two-port and four-port serial module types.
NB_REGISTER_MODULE_WINDOW(frmSendSerial, type::kBase, type::kSerial2Port, type::kSerial4Port);

}  // namespace nb
