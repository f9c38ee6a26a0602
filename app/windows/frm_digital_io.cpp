/*
 * Builds the two digital I/O test windows. frmDigitalInput reads the selected module's inputs,
 * either once or on a repeating timer, and ticks one box per point. frmDigitalOutput packs the
 * ticked boxes into a word and writes it, or steps a single ticked output along the module on a
 * single-shot timer. Both windows lay out their boxes with boxColumns, which takes the number of
 * boxes from the module type selected in App(). Every read or write calls the buffered or the
 * direct library function as buffered() decides, holds a NetworkLamps object around the call, and
 * shows the low eight bits on the BaseDisplay picture.
 */
#include "frm_digital_io.hpp"

#include "../picture/base_display.hpp"
#include "../shell/app_state.hpp"
#include "../shell/library.hpp"
#include "../shell/log.hpp"
#include "../shell/windows.hpp"
#include "io_texts.hpp"
#include "widget_builders.hpp"

#include "nv_catalogue.hpp"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace nb {
namespace type = nv::catalogue::type;

namespace {

// Box i goes to row i % 8 and column i / 8, so box 13 lands in row 5 of the second column.
constexpr int kRowsPerColumn = 8;

// Columns of eight boxes (0-7, 8-15, ...) for the selected module and a column of
// buttons to their right, which the caller fills.
QVBoxLayout* boxColumns(QWidget* window, std::vector<QCheckBox*>& boxes, const QString& caption_zero,
                        const QString& caption) {
    // Boxes are appended to the caller's vector, so the vector's index i matches point i only when
    // the vector starts empty.
    const int count = io::DigitalBoxCount(App().SelectedType);
    auto* outer = new QHBoxLayout(window);
    outer->setContentsMargins(8, 6, 8, 6);
    outer->setSpacing(10);
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(2);
    for (int i = 0; i < count; ++i) {
        // Box 0 takes caption_zero as given. Every other box fills %1 of caption with its index,
        // so "Input %1" becomes "Input 5" for box 5.
        QCheckBox* box = check(window, QStringLiteral("Check1_%1").arg(i), i == 0 ? caption_zero : caption.arg(i));
        boxes.push_back(box);
        grid->addWidget(box, i % kRowsPerColumn, i / kRowsPerColumn);
    }
    outer->addLayout(grid);
    auto* buttons = new QVBoxLayout();
    buttons->setSpacing(4);
    outer->addLayout(buttons);
    // The returned column is still empty and is owned by outer. The caller adds its buttons to it.
    return buttons;
}

}  // namespace

// ---- frmDigitalInput ---------------------------------------------------------------

frmDigitalInput::frmDigitalInput()
    : IoWindow(QStringLiteral("frmDigitalInput"), QStringLiteral("Read Digital Inputs")) {
    // boxColumns has to run first, because it installs the window's outer layout and returns the
    // column that receives the buttons below.
    QVBoxLayout* buttons = boxColumns(this, Check1, QStringLiteral("Input 0"), QStringLiteral("Input %1"));
    cmdReadInput = button(this, QStringLiteral("cmdReadInput"), QStringLiteral("&Read Input"));
    cmdDone = doneButton(this);

    // Poll: a read every interval, so an input can be watched as it changes.
    chkPoll = check(this, QStringLiteral("chkPoll"), QStringLiteral("&Poll"));
    txtPollInterval = named(new QSpinBox(this), QStringLiteral("txtPollInterval"));
    // The interval runs from 50 ms to 60000 ms in steps of 50 ms and starts at 500 ms.
    txtPollInterval->setRange(kFewestPollMs, kMostPollMs);
    txtPollInterval->setSingleStep(kFewestPollMs);
    txtPollInterval->setValue(kPollMs);
    txtPollInterval->setSuffix(QStringLiteral(" ms"));
    txtPollInterval->setToolTip(QStringLiteral("Time between two reads while Poll is ticked"));
    auto* poll = new QHBoxLayout();
    poll->setSpacing(4);
    poll->addWidget(chkPoll);
    poll->addWidget(txtPollInterval);

    buttons->addStretch();
    buttons->addWidget(cmdReadInput);
    buttons->addWidget(cmdDone);
    buttons->addSpacing(8);
    buttons->addLayout(poll);
    buttons->addStretch();

    PollTimer = named(new QTimer(this), QStringLiteral("PollTimer"));
    // The timer starts with the same 500 ms interval as the spin box, so polling before any edit
    // matches what the box shows.
    PollTimer->setInterval(kPollMs);
    connect(PollTimer, &QTimer::timeout, this, &frmDigitalInput::PollTimer_Timer);
    connect(cmdReadInput, &QPushButton::clicked, this, &frmDigitalInput::on_cmdReadInput_clicked);
    connect(chkPoll, &QCheckBox::toggled, this, &frmDigitalInput::on_chkPoll_toggled);
    connect(txtPollInterval, &QSpinBox::valueChanged, this, &frmDigitalInput::on_txtPollInterval_valueChanged);
}

// This is true only while PollTimer runs, which is from ticking Poll until it is unticked or
// stopWork runs.
bool frmDigitalInput::polling() const { return PollTimer->isActive(); }

void frmDigitalInput::on_cmdReadInput_clicked() {
    const AppState& app = App();
    const std::uint16_t node = app.SelectedNode();
    const auto slot = static_cast<std::uint16_t>(app.SelectedSlot);
    std::uint32_t value = 0;
    NetworkLamps lamps(*this);
    // A result of 1 means success. Any other result logs a failed read and leaves the boxes and
    // the picture as they were.
    const std::int32_t result = buffered() ? lib::NV_Buffered_ReadDigitalInput(node, slot, app.SelectedType, &value)
                                           : lib::NV_ReadDigitalInput(node, slot, app.SelectedType, &value);
    if (result != 1) {
        LogCommand(io::Command::Read, false);
        return;
    }
    // Only the low byte reaches the picture, while the boxes use the whole word. For example, the
    // value 0x0105 lights points 0 and 2 on the picture and ticks boxes 0, 2 and 8.
    const auto low = static_cast<std::uint8_t>(value & 0xFFU);
    BaseDisplay().TurnOnModuleLights(app.SelectedSlot, low);
    // Only a module whose SelectedSubType is 3 also gets its switches set from the same byte.
    if (app.SelectedSubType == 3) BaseDisplay().TurnOnOffSwitches(app.SelectedSlot, low);
    letEventsRun();
    // The loop is bounded by the number of boxes, so bits above the module's point count are
    // ignored.
    for (std::size_t i = 0; i < Check1.size(); ++i) Check1[i]->setChecked(io::BitOn(value, static_cast<int>(i)));
    LogCommand(io::Command::Read, true);
}

void frmDigitalInput::on_chkPoll_toggled(bool on) {
    if (on) {
        PollTimer->start();
        PollTimer_Timer();  // the first values now, not an interval later
    } else {
        PollTimer->stop();
    }
}

// The new interval applies to a timer that is already running as well.
void frmDigitalInput::on_txtPollInterval_valueChanged(int ms) { PollTimer->setInterval(ms); }

void frmDigitalInput::PollTimer_Timer() {
    // A skipped tick is not retried. The next read happens one interval later, so reads never
    // stack up.
    if (busy() || closed()) return;  // the previous read is still under way
    on_cmdReadInput_clicked();
}

// Unticking Poll also runs on_chkPoll_toggled(false), which stops the timer again. That second
// stop is harmless.
void frmDigitalInput::stopWork() {
    PollTimer->stop();
    chkPoll->setChecked(false);
}

// Registers this window for the five digital input types.
NB_REGISTER_MODULE_WINDOW(frmDigitalInput, type::kDigitalIn8, type::kDigitalIn16, type::kDigitalIn24,
                          type::kDigitalIn32, type::kDigitalIn4);

// ---- frmDigitalOutput ----------------------------------------------------------------

frmDigitalOutput::frmDigitalOutput()
    : IoWindow(QStringLiteral("frmDigitalOutput"), QStringLiteral("Write Digital Outputs")) {
    // Output windows share the same box layout as input windows. Only the captions differ.
    QVBoxLayout* buttons = boxColumns(this, Check1, QStringLiteral("Output 0 "), QStringLiteral("Output %1"));
    cmdWriteOutputs = button(this, QStringLiteral("cmdWriteOutputs"), QStringLiteral("&Write Outputs"));
    cmdCycle = button(this, QStringLiteral("cmdCycle"), QStringLiteral("&Cycle Outputs"));
    cmdDone = doneButton(this);
    buttons->addStretch();
    buttons->addWidget(cmdWriteOutputs);
    buttons->addWidget(cmdCycle);
    buttons->addWidget(cmdDone);
    buttons->addStretch();
    // "&Stop Cycle" takes the place of "&Cycle Outputs": wide enough for both.
    QPushButton stop_caption(QStringLiteral("&Stop Cycle"));
    stop_caption.setFont(cmdCycle->font());
    cmdCycle->setMinimumWidth(std::max(cmdCycle->sizeHint().width(), stop_caption.sizeHint().width()));
    connect(cmdWriteOutputs, &QPushButton::clicked, this, &frmDigitalOutput::on_cmdWriteOutputs_clicked);
    connect(cmdCycle, &QPushButton::clicked, this, &frmDigitalOutput::on_cmdCycle_clicked);

    cycleTimer_ = new QTimer(this);
    // The timer is single-shot and each step restarts it. The pause is therefore counted from the
    // end of each write, not at a fixed rate.
    cycleTimer_->setSingleShot(true);
    cycleTimer_->setInterval(kCyclePauseMs);
    connect(cycleTimer_, &QTimer::timeout, this, &frmDigitalOutput::cycleStep);
}

void frmDigitalOutput::WriteOutputs() {
    const AppState& app = App();
    std::array<bool, 32> ticked{};
    // The count is capped at 32 so the fixed array is never overrun. Boxes beyond 32 would be
    // ignored.
    const std::size_t count = std::min(Check1.size(), ticked.size());
    for (std::size_t i = 0; i < count; ++i) ticked[i] = Check1[i]->isChecked();
    const std::uint32_t value = io::PackBits(std::span<const bool>(ticked.data(), count));
    // The picture lamps change before the write and do not depend on its result.
    BaseDisplay().TurnOnModuleLights(app.SelectedSlot, static_cast<std::uint8_t>(value & 0xFFU));
    letEventsRun();

    const std::uint16_t node = app.SelectedNode();
    const auto slot = static_cast<std::uint16_t>(app.SelectedSlot);
    NetworkLamps lamps(*this);
    const std::int32_t result = buffered() ? lib::NV_Buffered_WriteDigitalOutput(node, slot, app.SelectedType, value)
                                           : lib::NV_WriteDigitalOutput(node, slot, app.SelectedType, value);
    // Only a write that returns 1 is logged. A failed write leaves no log entry.
    if (result == 1) WriteLog(io::WroteLogEntry(value, app.SelectedNodeIndex, app.SelectedSlot));
}

void frmDigitalOutput::on_cmdWriteOutputs_clicked() { WriteOutputs(); }

void frmDigitalOutput::on_cmdCycle_clicked() {
    // StopCycle_ is false only while a cycle runs, so a click during a cycle stops it and restores
    // the caption.
    if (!StopCycle_) {
        StopCycle_ = true;
        cycleTimer_->stop();
        cmdCycle->setText(QStringLiteral("&Cycle Outputs"));
        return;
    }
    StopCycle_ = false;
    cmdCycle->setText(QStringLiteral("&Stop Cycle"));
    letEventsRun();
    // All boxes are cleared so that each step writes only its own output.
    for (QCheckBox* box : Check1) box->setChecked(false);
    cycleOutput_ = 0;
    // The first step runs at once. Later steps come from cycleTimer_.
    cycleStep();
}

void frmDigitalOutput::cycleStep() {
    // This returns for a step reached after the cycle has been stopped.
    if (StopCycle_) return;
    // The same output is retried after the pause, and cycleOutput_ does not advance.
    if (busy()) {  // a write of this window is under way: try again after the pause
        cycleTimer_->start();
        return;
    }
    // The module chosen may have changed under the cycle: stay within the boxes.
    if (cycleOutput_ < 0 || static_cast<std::size_t>(cycleOutput_) >= Check1.size()) cycleOutput_ = 0;
    QCheckBox* box = Check1[static_cast<std::size_t>(cycleOutput_)];
    // The box is ticked, written, then unticked. Each write therefore carries just this one
    // output, and between steps the window shows no box ticked.
    box->setChecked(true);
    WriteOutputs();
    box->setChecked(false);
    cycleOutput_ = io::NextCycleOutput(cycleOutput_, App().SelectedType);
    // WriteOutputs lets events run, so a Stop click or stopWork can land during the write.
    // Checking again here keeps the timer from restarting after that.
    if (!StopCycle_) cycleTimer_->start();
}

// Any step still pending then returns at once, because StopCycle_ is true.
void frmDigitalOutput::stopWork() {
    StopCycle_ = true;
    cycleTimer_->stop();
}

// Registers this window for the five digital output types.
NB_REGISTER_MODULE_WINDOW(frmDigitalOutput, type::kDigitalOut4, type::kDigitalOut8, type::kDigitalOut16,
                          type::kDigitalOut24, type::kDigitalOut32);

}  // namespace nb
