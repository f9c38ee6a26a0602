#include "frm_sds_master.hpp"

#include "../shell/app_state.hpp"
#include "../shell/library.hpp"
#include "../shell/windows.hpp"

#include "nv_catalogue.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <array>

namespace nb {
namespace {

constexpr std::size_t kAnswerEntries = 255;  // the largest answer count

void place(QWidget* w, int left, int top, int width, int height) {
    w->setGeometry(px(left), px(top), px(width), px(height));
}

QPushButton* button(QWidget* parent, const QString& caption, const QString& name, int left, int top, int width) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    place(b, left, top, width, 360);
    return b;
}

}  // namespace

frmSdsMaster::frmSdsMaster(QWidget* parent)
    : ModuleWindow({.caption = QStringLiteral("SDS Master"),
                    .width_twips = 9540,
                    .height_twips = 2520,
                    .placement = Placement::Centred(6100)},
                   parent) {
    Command1 = button(this, QStringLiteral("Send/Receive I/O Data"), QStringLiteral("Command1"), 120, 120, 2220);
    Command2 = button(this, QStringLiteral("Read Status"), QStringLiteral("Command2"), 2400, 120, 1500);
    Command3 = button(this, QStringLiteral("Read Device Information"), QStringLiteral("Command3"), 3960, 120, 2340);
    Command4 = button(this, QStringLiteral("Status && Diagnostics"), QStringLiteral("Command4"), 6360, 120, 1980);
    Command5 = button(this, QStringLiteral("Service Request"), QStringLiteral("Command5"), 120, 600, 1800);
    Command6 = button(this, QStringLiteral("Server Configuration"), QStringLiteral("Command6"), 1980, 600, 2040);
    Command7 = button(this, QStringLiteral("Cancel Request"), QStringLiteral("Command7"), 4080, 600, 1680);

    Label1 = new QLabel(QStringLiteral("Return Length"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    place(Label1, 5880, 630, 1320, 300);
    txtRtnLengthCmd = new QLineEdit(this);
    txtRtnLengthCmd->setObjectName(QStringLiteral("txtRtnLengthCmd"));
    place(txtRtnLengthCmd, 7200, 615, 1080, 330);
    Label1->setBuddy(txtRtnLengthCmd);

    txtRtnTable = new QLineEdit(this);
    txtRtnTable->setObjectName(QStringLiteral("txtRtnTable"));
    place(txtRtnTable, 120, 1095, 8160, 330);

    cmdDone = doneButton(this);
    place(cmdDone, 8400, 1080, 960, 360);

    connect(Command1, &QPushButton::clicked, this, &frmSdsMaster::on_Command1_clicked);
    connect(Command2, &QPushButton::clicked, this, &frmSdsMaster::on_Command2_clicked);
    connect(Command3, &QPushButton::clicked, this, &frmSdsMaster::on_Command3_clicked);
    connect(Command4, &QPushButton::clicked, this, &frmSdsMaster::on_Command4_clicked);
    connect(Command5, &QPushButton::clicked, this, &frmSdsMaster::on_Command5_clicked);
    connect(Command6, &QPushButton::clicked, this, &frmSdsMaster::on_Command6_clicked);
    connect(Command7, &QPushButton::clicked, this, &frmSdsMaster::on_Command7_clicked);
}

void frmSdsMaster::run(SdsButton which) {
    if (busy() || closed()) return;
    NetworkLamps lamps(*this);
    if (lamps.windowOpen()) {
        const std::vector<std::uint8_t> bytes = SdsRequest(which, txtRtnTable->text());
        std::array<std::uint8_t, kSdsRequestCapacity> request{};  // zero, and never a null pointer
        const std::size_t used = std::min(bytes.size(), request.size());
        std::copy_n(bytes.begin(), used, request.begin());
        const auto length = static_cast<std::uint8_t>(used);
        std::array<std::uint16_t, kAnswerEntries> reply{};
        std::uint8_t length8 = 0;
        std::uint16_t length16 = 0;
        const std::uint16_t node = App().SelectedNode();
        const auto slot = static_cast<std::uint16_t>(App().SelectedSlot);
        const bool buffered = ModuleWindow::buffered();
        std::uint32_t shown = 0;

        switch (which) {
            case SdsButton::SendReceive:
                (buffered ? lib::NV_Buffered_Send_Receive_SDS_Data : lib::NV_Send_Receive_SDS_Data)(
                    node, slot, length, request.data(), &length8, reply.data());
                shown = length8;
                break;
            case SdsButton::ReadStatus:
                (buffered ? lib::NV_Buffered_Read_Status_Tables : lib::NV_Read_Status_Tables)(node, slot, &length16,
                                                                                              reply.data());
                shown = length16;
                break;
            case SdsButton::ReadDevice:
                (buffered ? lib::NV_Buffered_Read_SDS_Device : lib::NV_Read_SDS_Device)(
                    node, slot, length, request.data(), &length16, reply.data());
                shown = length16;
                break;
            case SdsButton::StatusDiag:
                (buffered ? lib::NV_Buffered_SDS_Status_Diag : lib::NV_SDS_Status_Diag)(
                    node, slot, length, request.data(), &length16, reply.data());
                shown = length16;
                break;
            case SdsButton::ServiceRequest:
                (buffered ? lib::NV_Buffered_SDS_Service_Request : lib::NV_SDS_Service_Request)(
                    node, slot, length, request.data(), &length16, reply.data());
                shown = length16;
                break;
            case SdsButton::ServerConfig:
                (buffered ? lib::NV_Buffered_SDS_IO_Server_Config : lib::NV_SDS_IO_Server_Config)(
                    node, slot, length, request.data(), &length16, reply.data());
                shown = length16;
                break;
            case SdsButton::Cancel:
                shown = static_cast<std::uint32_t>((buffered ? lib::NV_Buffered_SDS_Cancel_Special_Request
                                                             : lib::NV_SDS_Cancel_Special_Request)(node, slot));
                break;
        }
        txtRtnLengthCmd->setText(QString::number(shown));
    }
}

NB_REGISTER_MODULE_WINDOW(frmSdsMaster, nv::catalogue::type::kSdsMaster);

}  // namespace nb
