/*
 * Sends one of seven SDS master requests to the selected node and slot and shows the count that
 * comes back. Each Command button's slot calls run with its SdsButton. run builds the request from
 * the table text box, picks the buffered or the direct library call, and writes the reply length
 * into the Return Length box. Cancel Request sends no request bytes and shows the call's own
 * return value instead.
 */
#include "frm_sds_master.hpp"

#include "../shell/app_state.hpp"
#include "../shell/library.hpp"
#include "../shell/windows.hpp"
#include "widget_builders.hpp"

#include "nv_catalogue.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace nb {
namespace {

// The reply buffer holds this many 16-bit entries, passed to every call that returns a table.
constexpr std::size_t kAnswerEntries = 255;  // the largest answer count

}  // namespace

frmSdsMaster::frmSdsMaster(QWidget* parent)
    : ModuleWindow({.caption = QStringLiteral("SDS Master"),
                    .least_width_twips = 9540,
                    .least_height_twips = 2520,
                    .placement = Placement::Centred(6100)},
                   parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 6, 8, 8);
    outer->setSpacing(6);

    auto* first = new QHBoxLayout();
    Command1 = button(this, QStringLiteral("Command1"), QStringLiteral("Send/Receive I/O Data"));
    Command2 = button(this, QStringLiteral("Command2"), QStringLiteral("Read Status"));
    Command3 = button(this, QStringLiteral("Command3"), QStringLiteral("Read Device Information"));
    // The doubled ampersand shows a literal & in the caption instead of marking a shortcut key.
    Command4 = button(this, QStringLiteral("Command4"), QStringLiteral("Status && Diagnostics"));
    for (QPushButton* b : {Command1, Command2, Command3, Command4}) first->addWidget(b);
    first->addStretch();
    outer->addLayout(first);

    auto* second = new QHBoxLayout();
    Command5 = button(this, QStringLiteral("Command5"), QStringLiteral("Service Request"));
    Command6 = button(this, QStringLiteral("Command6"), QStringLiteral("Server Configuration"));
    Command7 = button(this, QStringLiteral("Command7"), QStringLiteral("Cancel Request"));
    for (QPushButton* b : {Command5, Command6, Command7}) second->addWidget(b);
    Label1 = label(this, QStringLiteral("Label1"), QStringLiteral("Return Length"));
    txtRtnLengthCmd = edit(this, QStringLiteral("txtRtnLengthCmd"));
    // The box is made wide enough for six digits plus a 16-pixel margin.
    txtRtnLengthCmd->setMaximumWidth(txtRtnLengthCmd->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 16);
    Label1->setBuddy(txtRtnLengthCmd);
    second->addSpacing(6);
    second->addWidget(Label1);
    second->addWidget(txtRtnLengthCmd);
    second->addStretch();
    outer->addLayout(second);

    auto* third = new QHBoxLayout();
    txtRtnTable = edit(this, QStringLiteral("txtRtnTable"));
    cmdDone = doneButton(this);
    third->addWidget(txtRtnTable, 1);
    third->addWidget(cmdDone);
    outer->addLayout(third);
    outer->addStretch();

    connect(Command1, &QPushButton::clicked, this, &frmSdsMaster::on_Command1_clicked);
    connect(Command2, &QPushButton::clicked, this, &frmSdsMaster::on_Command2_clicked);
    connect(Command3, &QPushButton::clicked, this, &frmSdsMaster::on_Command3_clicked);
    connect(Command4, &QPushButton::clicked, this, &frmSdsMaster::on_Command4_clicked);
    connect(Command5, &QPushButton::clicked, this, &frmSdsMaster::on_Command5_clicked);
    connect(Command6, &QPushButton::clicked, this, &frmSdsMaster::on_Command6_clicked);
    connect(Command7, &QPushButton::clicked, this, &frmSdsMaster::on_Command7_clicked);
}

void frmSdsMaster::run(SdsButton which) {
    // Clicks are ignored while another action is running or after the window is closed.
    if (busy() || closed()) return;
    NetworkLamps lamps(*this);
    // Nothing is sent unless the network lamps report the window open; the lamps object lives for
    // the whole exchange.
    if (lamps.windowOpen()) {
        const std::vector<std::uint8_t> bytes = SdsRequest(which, txtRtnTable->text());
        std::array<std::uint8_t, kSdsRequestCapacity> request{};  // zero, and never a null pointer
        // Request bytes beyond kSdsRequestCapacity are dropped, and length counts only the bytes
        // that were copied; the rest of the zeroed array is still passed.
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

        // Send/Receive reports an 8-bit reply length and the others a 16-bit one. Read Status
        // sends no request bytes. The library's return values are not checked, except that Cancel
        // shows its own.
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
        // The box is always rewritten, including with 0 when a call gave back no length.
        txtRtnLengthCmd->setText(QString::number(shown));
    }
}

// Registers this window for the catalogue's kSdsMaster module type.
NB_REGISTER_MODULE_WINDOW(frmSdsMaster, nv::catalogue::type::kSdsMaster);

}  // namespace nb
