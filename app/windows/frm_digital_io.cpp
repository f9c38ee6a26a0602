#include "frm_digital_io.hpp"

#include "../picture/base_display.hpp"
#include "../shell/app_state.hpp"
#include "../shell/library.hpp"
#include "../shell/log.hpp"
#include "../shell/windows.hpp"
#include "io_texts.hpp"

#include "nv_catalogue.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace nb {
namespace type = nv::catalogue::type;

namespace {

// Two columns of eight boxes (0-7, 8-15) and a column of buttons.
QVBoxLayout* boxColumns(QWidget* window, std::array<QCheckBox*, 16>& boxes, const QString& caption_zero,
                        const QString& caption) {
    auto* outer = new QHBoxLayout(window);
    outer->setContentsMargins(6, 2, 6, 2);
    outer->setSpacing(6);
    for (int column = 0; column < 2; ++column) {
        auto* layout = new QVBoxLayout();
        layout->setSpacing(0);
        for (int row = 0; row < 8; ++row) {
            const int i = column * 8 + row;
            auto* box = new QCheckBox(i == 0 ? caption_zero : caption.arg(i), window);
            box->setObjectName(QStringLiteral("Check1_%1").arg(i));
            boxes[static_cast<std::size_t>(i)] = box;
            layout->addWidget(box);
        }
        outer->addLayout(layout);
    }
    auto* buttons = new QVBoxLayout();
    buttons->setSpacing(4);
    outer->addLayout(buttons);
    return buttons;
}

QPushButton* button(QWidget* parent, const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

}  // namespace

// ---- frmDigitalInput ---------------------------------------------------------------

frmDigitalInput::frmDigitalInput()
    : IoWindow(QStringLiteral("frmDigitalInput"), QStringLiteral("Read Digital Inputs"), 4095, 2130) {
    QVBoxLayout* buttons = boxColumns(this, Check1, QStringLiteral("Input 0"), QStringLiteral("Input %1"));
    cmdReadInput = button(this, "cmdReadInput", QStringLiteral("&Read Input"));
    cmdDone = doneButton(this);
    buttons->addStretch();
    buttons->addWidget(cmdReadInput);
    buttons->addWidget(cmdDone);
    buttons->addStretch();
    connect(cmdReadInput, &QPushButton::clicked, this, &frmDigitalInput::on_cmdReadInput_clicked);
}

void frmDigitalInput::on_cmdReadInput_clicked() {
    const AppState& app = App();
    const std::uint16_t node = app.SelectedNode();
    const auto slot = static_cast<std::uint16_t>(app.SelectedSlot);
    std::uint32_t value = 0;
    NetworkLamps lamps(*this);
    const std::int32_t result = buffered() ? lib::NV_Buffered_ReadDigitalInput(node, slot, app.SelectedType, &value)
                                           : lib::NV_ReadDigitalInput(node, slot, app.SelectedType, &value);
    if (result != 1) {
        LogRead(false);
        return;
    }
    const auto low = static_cast<std::uint8_t>(value & 0xFFU);
    BaseDisplay().TurnOnModuleLights(app.SelectedSlot, low);
    if (app.SelectedSubType == 3) BaseDisplay().TurnOnOffSwitches(app.SelectedSlot, low);
    letEventsRun();
    for (int i = 0; i < 16; ++i) Check1[static_cast<std::size_t>(i)]->setChecked(io::BitOn(value, i));
    LogRead(true);
}

NB_REGISTER_MODULE_WINDOW(frmDigitalInput, type::kDigitalIn8, type::kDigitalIn16, type::kDigitalIn24,
                          type::kDigitalIn32, type::kDigitalIn4);

// ---- frmDigitalOutput ----------------------------------------------------------------

frmDigitalOutput::frmDigitalOutput()
    : IoWindow(QStringLiteral("frmDigitalOutput"), QStringLiteral("Write Digital Outputs"), 4080, 2130) {
    QVBoxLayout* buttons = boxColumns(this, Check1, QStringLiteral("Output 0 "), QStringLiteral("Output %1"));
    cmdWriteOutputs = button(this, "cmdWriteOutputs", QStringLiteral("&Write Outputs"));
    cmdCycle = button(this, "cmdCycle", QStringLiteral("&Cycle Outputs"));
    cmdDone = doneButton(this);
    buttons->addStretch();
    buttons->addWidget(cmdWriteOutputs);
    buttons->addWidget(cmdCycle);
    buttons->addWidget(cmdDone);
    buttons->addStretch();
    connect(cmdWriteOutputs, &QPushButton::clicked, this, &frmDigitalOutput::on_cmdWriteOutputs_clicked);
    connect(cmdCycle, &QPushButton::clicked, this, &frmDigitalOutput::on_cmdCycle_clicked);

    cycleTimer_ = new QTimer(this);
    cycleTimer_->setSingleShot(true);
    cycleTimer_->setInterval(kCyclePauseMs);
    connect(cycleTimer_, &QTimer::timeout, this, &frmDigitalOutput::cycleStep);
}

void frmDigitalOutput::WriteOutputs() {
    const AppState& app = App();
    std::array<bool, 16> ticked{};
    for (std::size_t i = 0; i < ticked.size(); ++i) ticked[i] = Check1[i]->isChecked();
    const std::uint32_t value = io::PackBits(ticked);
    BaseDisplay().TurnOnModuleLights(app.SelectedSlot, static_cast<std::uint8_t>(value & 0xFFU));
    letEventsRun();

    const std::uint16_t node = app.SelectedNode();
    const auto slot = static_cast<std::uint16_t>(app.SelectedSlot);
    NetworkLamps lamps(*this);
    const std::int32_t result = buffered() ? lib::NV_Buffered_WriteDigitalOutput(node, slot, app.SelectedType, value)
                                           : lib::NV_WriteDigitalOutput(node, slot, app.SelectedType, value);
    if (result == 1) WriteLog(io::WroteLogEntry(value, app.SelectedNodeIndex, app.SelectedSlot));
}

void frmDigitalOutput::on_cmdWriteOutputs_clicked() { WriteOutputs(); }

void frmDigitalOutput::on_cmdCycle_clicked() {
    if (!StopCycle_) {
        StopCycle_ = true;
        cycleTimer_->stop();
        cmdCycle->setText(QStringLiteral("&Cycle Outputs"));
        return;
    }
    StopCycle_ = false;
    cmdCycle->setText(QStringLiteral("&Stop Cycle"));
    letEventsRun();
    for (QCheckBox* box : Check1) box->setChecked(false);
    cycleOutput_ = 0;
    cycleStep();
}

void frmDigitalOutput::cycleStep() {
    if (StopCycle_) return;
    if (busy()) {  // a write of this window is under way: try again after the pause
        cycleTimer_->start();
        return;
    }
    QCheckBox* box = Check1[static_cast<std::size_t>(cycleOutput_)];
    box->setChecked(true);
    WriteOutputs();
    box->setChecked(false);
    cycleOutput_ = io::NextCycleOutput(cycleOutput_, App().SelectedType);
    if (!StopCycle_) cycleTimer_->start();
}

void frmDigitalOutput::stopWork() {
    StopCycle_ = true;
    cycleTimer_->stop();
}

NB_REGISTER_MODULE_WINDOW(frmDigitalOutput, type::kDigitalOut4, type::kDigitalOut8, type::kDigitalOut16,
                          type::kDigitalOut24, type::kDigitalOut32);

}  // namespace nb
