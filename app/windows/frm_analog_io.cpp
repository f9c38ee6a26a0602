/*
 * Two module test windows built on IoWindow. frmAnalogInput reads the selected module's analog
 * inputs through the library, in buffered or direct mode. It keeps the last readings as 16-bit
 * words, shows them in hex or decimal boxes and feeds each successful read to a TrendView; Timer1
 * repeats the read. frmAnalogOutput converts four text boxes to 16-bit values and writes them, and
 * sends each channel's chosen voltage range in direct mode only. Both take node, slot, type and
 * sub-type from App() and are registered for their type codes at start-up.
 */
#include "frm_analog_io.hpp"

#include "../shell/app_state.hpp"
#include "../shell/dialogs.hpp"
#include "../shell/library.hpp"
#include "../shell/windows.hpp"
#include "../trend/trend_view.hpp"
#include "io_texts.hpp"
#include "widget_builders.hpp"
#include "window_fit.hpp"

#include "nv_catalogue.hpp"

#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

namespace nb {
namespace type = nv::catalogue::type;

namespace {

// Every read and write passes a zeroed buffer with this many 16-bit entries to the library,
// whatever the module's channel count.
constexpr std::size_t kValueEntries = 33;

// A channel's text box, wide enough for a value of six digits.
QLineEdit* channelBox(QWidget* parent, int index) {
    // The box names run from txtAnalogIn_0 upward, in the output window too.
    QLineEdit* box = edit(parent, QStringLiteral("txtAnalogIn_%1").arg(index));
    FitEditWidth(box, 6);
    return box;
}

// The Hex and Decimal choice in a frame named frmBase, Hex chosen.
struct BaseChoice {
    QGroupBox* frame;
    QRadioButton* hex;
    QRadioButton* decimal;
};
BaseChoice baseChoice(QWidget* parent, const QString& hex_name, const QString& hex_caption, const QString& decimal_name,
                      const QString& decimal_caption) {
    QGroupBox* frame = group(parent, QStringLiteral("frmBase"), {});
    auto* layout = new QHBoxLayout(frame);
    // Less room below than kFrameMargins: the frame stands in the row of push
    // buttons and keeps that row low.
    layout->setContentsMargins(6, 2, 6, 2);
    QRadioButton* hex = radio(frame, hex_name, hex_caption);
    hex->setChecked(true);
    QRadioButton* decimal = radio(frame, decimal_name, decimal_caption);
    layout->addWidget(hex);
    layout->addWidget(decimal);
    return {frame, hex, decimal};
}

}  // namespace

// ---- frmAnalogInput ------------------------------------------------------------------

frmAnalogInput::frmAnalogInput() : IoWindow(QStringLiteral("frmAnalogInput"), QStringLiteral("Read Analog Inputs")) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 6, 8, 6);
    outer->setSpacing(6);
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(3);
    for (int i = 0; i < 16; ++i) {
        // Each column holds four rows, filled top to bottom. For example, channel index 5 lands in
        // column 1, row 1, with its label at grid column 2 and its box at grid column 3.
        const int column = i / 4;
        const int row = i % 4;
        QLabel* name = label(this, QStringLiteral("Label_%1").arg(i), QStringLiteral("Channel %1").arg(i + 1));
        QLineEdit* box = channelBox(this, i);
        name->setBuddy(box);
        txtAnalogIn[static_cast<std::size_t>(i)] = box;
        grid->addWidget(name, row, column * 2);
        grid->addWidget(box, row, column * 2 + 1);
    }
    outer->addLayout(grid);
    // A line per channel the window shows.
    trend_ = new TrendView(this);
    const AppState& app = App();
    // The trend's line count is fixed here from the selection at construction. ReadInputs computes
    // the same count for each sample, and addSample ignores a sample of a different size.
    const int shown = io::AnalogInputShownChannels(app.SelectedType, app.SelectedSubType);
    QStringList boxes, columns;
    for (int i = 1; i <= shown; ++i) {
        boxes << QString::number(i);
        columns << QStringLiteral("channel %1").arg(i);
    }
    trend_->setChannels(boxes, columns);
    // Hex labels, to match optHex, which baseChoice checks.
    trend_->setLabels(TrendView::Labels::Hex);
    trend_->setSuggestedFileName(
        QStringLiteral("analog-node%1-slot%2.csv").arg(app.SelectedNode()).arg(app.SelectedSlot));
    outer->addWidget(trend_, 1);
    auto* buttons = new QHBoxLayout();
    const BaseChoice base = baseChoice(this, QStringLiteral("optHex"), QStringLiteral("He&x"),
                                       QStringLiteral("optDecimal"), QStringLiteral("D&ecimal"));
    optHex = base.hex;
    optDecimal = base.decimal;
    buttons->addWidget(base.frame);
    cmdReadInput = button(this, QStringLiteral("cmdReadInput"), QStringLiteral("&Read Inputs"));
    cmdStartTimer = button(this, QStringLiteral("cmdStartTimer"), QStringLiteral("&Start Timer"));
    cmdDone = doneButton(this);
    buttons->addStretch();
    buttons->addWidget(cmdReadInput);
    buttons->addWidget(cmdStartTimer);
    buttons->addWidget(cmdDone);
    buttons->addStretch();
    outer->addLayout(buttons);

    // Once cmdStartTimer starts it, this timer runs ReadInputs every kTimerMs unless a read is
    // still busy.
    Timer1 = named(new QTimer(this), QStringLiteral("Timer1"));
    Timer1->setInterval(kTimerMs);
    connect(Timer1, &QTimer::timeout, this, &frmAnalogInput::Timer1_Timer);
    connect(cmdReadInput, &QPushButton::clicked, this, &frmAnalogInput::on_cmdReadInput_clicked);
    connect(cmdStartTimer, &QPushButton::clicked, this, &frmAnalogInput::on_cmdStartTimer_clicked);
    connect(optHex, &QRadioButton::toggled, this, &frmAnalogInput::on_optHex_toggled);
}

bool frmAnalogInput::timerRunning() const { return Timer1->isActive(); }

void frmAnalogInput::ReadInputs() {
    const AppState& app = App();
    const std::uint16_t node = app.SelectedNode();
    const auto slot = static_cast<std::uint16_t>(app.SelectedSlot);
    const std::uint8_t channels = io::AnalogInputChannels(app.SelectedType);
    std::array<std::int16_t, kValueEntries> values{};
    // The lamps object lives to the end of the method, spanning both the library call and the
    // logging.
    NetworkLamps lamps(*this);
    // Buffered mode passes the channel count for the type; direct mode passes the same buffer
    // viewed as unsigned words.
    const std::int32_t result =
        buffered()
            ? lib::NV_Buffered_ReadAnalogInputs(node, slot, values.data(), app.SelectedType, channels)
            : lib::NV_ReadAnalogInput(node, slot, app.SelectedType, reinterpret_cast<std::uint16_t*>(values.data()));
    // Any result other than 1 is logged as a failed read. The boxes, last_ and the trend keep
    // their previous state.
    if (result != 1) {
        LogCommand(io::Command::Read, false);
        return;
    }
    // The time is taken after the read returns, so each sample is stamped when its values arrived.
    const QDateTime now = QDateTime::currentDateTime();
    const int shown = io::AnalogInputShownChannels(app.SelectedType, app.SelectedSubType);
    // Only the shown channels are kept, which may be fewer than the channels read for the type.
    last_.assign(static_cast<std::size_t>(shown), 0);
    std::vector<double> sample;
    for (std::size_t i = 0; i < last_.size(); ++i) {
        // Each value is reinterpreted as unsigned: a raw -1 becomes 65535, which is the number the
        // decimal box and the trend show.
        last_[i] = static_cast<std::uint16_t>(values[i]);
        sample.push_back(last_[i]);
    }
    ShowValues();
    trend_->addSample(now, std::move(sample));
    LogCommand(io::Command::Read, true);
}

// The last values in the chosen base.
void frmAnalogInput::ShowValues() {
    const bool hex = optHex->isChecked();
    for (std::size_t i = 0; i < last_.size(); ++i) {
        // For hex, the stored word is cast back to signed for HexWord; decimal shows it unsigned,
        // so 65535 rather than -1.
        txtAnalogIn[i]->setText(hex ? io::HexWord(static_cast<std::int16_t>(last_[i])) : QString::number(last_[i]));
    }
}

// This slot is connected to optHex only, so it runs whenever optHex changes state; it redraws the
// boxes and the trend's axis labels in the new base.
void frmAnalogInput::on_optHex_toggled(bool hex) {
    ShowValues();
    trend_->setLabels(hex ? TrendView::Labels::Hex : TrendView::Labels::Decimal);
}

void frmAnalogInput::on_cmdReadInput_clicked() { ReadInputs(); }

void frmAnalogInput::Timer1_Timer() {
    if (busy()) return;  // the previous read is still under way
    ReadInputs();
}

void frmAnalogInput::on_cmdStartTimer_clicked() {
    // The same button starts and stops the timer; its caption names the next action.
    if (Timer1->isActive()) {
        Timer1->stop();
        cmdStartTimer->setText(QStringLiteral("&Start Timer"));
    } else {
        Timer1->start();
        cmdStartTimer->setText(QStringLiteral("&Stop Timer"));
    }
}

// Stops the polling and puts the caption back, so the button matches the stopped timer.
void frmAnalogInput::stopWork() {
    Timer1->stop();
    cmdStartTimer->setText(QStringLiteral("&Start Timer"));
}

// Opens for both analog input type codes; the shown channel count comes from the selected type and
// sub-type.
NB_REGISTER_MODULE_WINDOW(frmAnalogInput, type::kAnalogIn4, type::kAnalogIn8);

// ---- frmAnalogOutput -----------------------------------------------------------------

const QString frmAnalogOutput::kCaption = QStringLiteral("NV6053 (4 Channel Analog Output)");

frmAnalogOutput::frmAnalogOutput() : IoWindow(QStringLiteral("frmAnalogOutput"), kCaption) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 6, 8, 6);
    outer->setSpacing(6);

    // The range index r here is the index that on_cmdConfigOutputs_clicked passes to io::CodeOf.
    static const char* const kRangeNames[] = {"Option3", "Option4", "Option5", "Option6"};
    static const char* const kRangeCaptions[] = {"0-5 Volts", "0-10 Volts", "+/- 5 Volts", "+/- 10 Volts"};
    // Each channel's range frame above its label and text box.
    auto* frames = new QGridLayout();
    frames->setHorizontalSpacing(6);
    frames->setVerticalSpacing(2);
    for (int k = 0; k < 4; ++k) {
        QGroupBox* frame =
            group(this, QStringLiteral("frmRange%1").arg(k + 1), QStringLiteral("Channel %1 Range ").arg(k + 1));
        auto* column = withFrameMargins(new QVBoxLayout(frame));
        column->setSpacing(2);
        for (int r = 0; r < 4; ++r) {
            // This gives names such as Option3_0 for channel 1's first range.
            QRadioButton* option = radio(frame, QStringLiteral("%1_%2").arg(QString::fromLatin1(kRangeNames[r])).arg(k),
                                         QString::fromLatin1(kRangeCaptions[r]));
            option->setChecked(r == 0);
            ranges_[static_cast<std::size_t>(k)][static_cast<std::size_t>(r)] = option;
            column->addWidget(option);
        }
        frames->addWidget(frame, 0, k);
    }
    // Row 0 holds the range frames, row 1 is a gap of at least 4 pixels, row 2 holds the labels
    // and row 3 the value boxes, with one grid column per channel.
    frames->setRowMinimumHeight(1, 4);
    for (int k = 0; k < 4; ++k) {
        QLabel* name = label(this, QStringLiteral("Label_%1").arg(k), QStringLiteral("Channel %1").arg(k + 1));
        QLineEdit* box = channelBox(this, k);
        box->setAlignment(Qt::AlignRight);
        box->setMaxLength(4);
        box->setText(QStringLiteral("0"));
        name->setBuddy(box);
        // The output boxes reuse the txtAnalogIn array and names.
        txtAnalogIn[static_cast<std::size_t>(k)] = box;
        frames->addWidget(name, 2, k);
        frames->addWidget(box, 3, k);
    }
    outer->addLayout(frames);

    auto* bottom = new QHBoxLayout();
    const BaseChoice base = baseChoice(this, QStringLiteral("Option1"), QStringLiteral("Hex"),
                                       QStringLiteral("Option2"), QStringLiteral("Decimal"));
    Option1 = base.hex;
    Option2 = base.decimal;
    bottom->addWidget(base.frame);
    bottom->addStretch();
    cmdWriteOutputs = button(this, QStringLiteral("cmdWriteOutputs"), QStringLiteral("&Write Outputs"));
    cmdConfigOutputs = button(this, QStringLiteral("cmdConfigOutputs"), QStringLiteral("&Config Outputs"));
    cmdDone = doneButton(this);
    bottom->addWidget(cmdWriteOutputs);
    bottom->addWidget(cmdConfigOutputs);
    bottom->addWidget(cmdDone);
    outer->addLayout(bottom);

    connect(cmdWriteOutputs, &QPushButton::clicked, this, &frmAnalogOutput::on_cmdWriteOutputs_clicked);
    connect(cmdConfigOutputs, &QPushButton::clicked, this, &frmAnalogOutput::on_cmdConfigOutputs_clicked);
}

void frmAnalogOutput::on_cmdWriteOutputs_clicked() {
    const AppState& app = App();
    std::array<std::int16_t, kValueEntries> values{};
    // Only the 4-channel output with sub-type 1 reads the boxes; any other type sends the zeroed
    // buffer.
    if (app.SelectedType == type::kAnalogOut4 && app.SelectedSubType == 1) {
        const io::NumberBase base = Option1->isChecked() ? io::NumberBase::Hex : io::NumberBase::Decimal;
        for (std::size_t k = 0; k < 4; ++k) {
            const io::Int16Conversion converted = io::ToInt16(txtAnalogIn[k]->text(), base);
            // The first box that fails to convert stops the write. For example, a bad second box
            // shows "Channel 2: " followed by ToInt16's error text.
            if (!converted.value) {
                // Nothing is sent or logged; the lamps have not been lit.
                Dialogs().message(QStringLiteral("Channel %1: %2").arg(k + 1).arg(converted.error), kCaption);
                return;
            }
            values[k] = *converted.value;
        }
    }
    const std::uint16_t node = app.SelectedNode();
    const auto slot = static_cast<std::uint16_t>(app.SelectedSlot);
    NetworkLamps lamps(*this);
    // Buffered mode writes four channels; direct mode passes the buffer as unsigned words.
    const std::int32_t result = buffered()
                                    ? lib::NV_Buffered_WriteAnalogOutput(node, slot, values.data(), app.SelectedType, 4)
                                    : lib::NV_WriteAnalogOutput(node, slot, app.SelectedType,
                                                                reinterpret_cast<const std::uint16_t*>(values.data()));
    // Success is a result of 1, as in ReadInputs.
    LogCommand(io::Command::Write, result == 1);
}

void frmAnalogOutput::on_cmdConfigOutputs_clicked() {
    const AppState& app = App();
    std::array<std::uint8_t, 4> codes{};
    // Range codes are read from the frames only for the 4-channel output with sub-type 1;
    // otherwise every code stays zero.
    if (app.SelectedType == type::kAnalogOut4 && app.SelectedSubType == 1) {
        for (std::size_t k = 0; k < 4; ++k) {
            int selected = -1;
            for (std::size_t r = 0; r < 4; ++r) {
                // If more than one option were checked, the last one would win; with none checked,
                // selected stays -1 when it goes to io::CodeOf.
                if (ranges_[k][r]->isChecked()) selected = static_cast<int>(r);
            }
            // The option index picks the code from io::kRangeCodes, following the order of
            // kRangeNames.
            codes[k] = io::CodeOf(selected, io::kRangeCodes);
        }
    }
    // Range configuration goes to the node directly only; buffered mode has no
    // twin, and nothing is sent.
    if (buffered()) {
        LogSetting(io::Command::Configure, false, QStringLiteral("Output ranges are configured in direct mode only."));
        return;
    }
    // RunSetting receives the library call as a lambda that captures app and codes by reference.
    RunSetting(io::Command::Configure, [&] {
        return lib::NV_ConfigAnalogOutput(app.SelectedNode(), static_cast<std::uint16_t>(app.SelectedSlot),
                                          app.SelectedType, codes[0], codes[1], codes[2], codes[3]);
    });
}

// Registered for the 4-channel analog output type only.
NB_REGISTER_MODULE_WINDOW(frmAnalogOutput, type::kAnalogOut4);

}  // namespace nb
