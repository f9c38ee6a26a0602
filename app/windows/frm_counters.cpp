/*
 * Builds the test windows of the pulse counter and high-speed counter modules, talks to the module
 * through the library's buffered or direct calls, and turns successive counts into counts per
 * second for a trend. Each constructor lays out its widgets, connects the buttons and the poll
 * timer, and leaves the window idle until Read, Poll or a setting button is used. A read slot
 * fetches counts and input bits, lights the module in the base picture, fills checkboxes and
 * texts, then gives the decoded counts to the window's CountRates, which keeps the previous counts
 * and time between calls. Setting slots pack checkboxes into flag bytes, parse number texts (with
 * a message box on failure) and pass the library call to RunSetting.
 */
#include "frm_counters.hpp"

#include "../picture/base_display.hpp"
#include "../shell/app_state.hpp"
#include "../shell/dialogs.hpp"
#include "../shell/library.hpp"
#include "../shell/windows.hpp"
#include "../trend/trend_view.hpp"
#include "io_texts.hpp"
#include "widget_builders.hpp"

#include "nv_catalogue.hpp"

#include <QButtonGroup>
#include <QCheckBox>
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

#include <functional>
#include <initializer_list>
#include <optional>
#include <span>

namespace nb {
namespace type = nv::catalogue::type;

namespace {

// The counter windows hold long captions: a font a little smaller than the
// family's. Each window grows to what its content needs.
constexpr int kCounterFontPixels = 10;

// Copies the window's current font and changes only its pixel size, so family and weight stay as
// they were; Qt passes the window font on to child widgets that set none of their own.
void useSmallFont(QWidget* window) {
    QFont small = window->font();
    small.setPixelSize(kCounterFontPixels);
    window->setFont(small);
}

// Returns the layout it was given, so a `new` layout can be wrapped in place; spacing 2 is set
// after withFrameMargins has run.
template <typename L>
L* tight(L* layout) {
    withFrameMargins(layout)->setSpacing(2);
    return layout;
}

// Radio buttons that choose among themselves only, whatever else shares their parent.
QButtonGroup* choice(QWidget* parent, std::initializer_list<QRadioButton*> buttons) {
    // A QButtonGroup is exclusive by default, so ticking one of `buttons` unticks the others in
    // the group only, not radio buttons of another group under the same parent; the window owns
    // the group through `parent`.
    auto* group = new QButtonGroup(parent);
    for (QRadioButton* b : buttons) group->addButton(b);
    return group;
}

// Index of the checked button, -1 when none is.
template <std::size_t N>
int selectedIndex(const std::array<QRadioButton*, N>& buttons) {
    // The first checked button wins; with buttons {off, on, off, off} the result is 1.
    for (std::size_t i = 0; i < N; ++i) {
        if (buttons[i]->isChecked()) return static_cast<int>(i);
    }
    return -1;
}

// The text as a signed 16-bit number; on failure a message box names the field
// and the reason, and nothing is returned.
std::optional<std::int16_t> numberOrMessage(const QLineEdit* box, bool hex, const QString& field) {
    // The base comes from the caller's Hex/Decimal choice, so the same text "10" gives 16 in hex
    // and 10 in decimal.
    const io::Int16Conversion converted = io::ToInt16(box->text(), hex ? io::NumberBase::Hex : io::NumberBase::Decimal);
    // The message reads "Preset Value: <reason>" with the field name as its title; the empty
    // optional is still returned so the caller can stop.
    if (!converted.value) Dialogs().message(QStringLiteral("%1: %2").arg(field, converted.error), field);
    return converted.value;
}

// The count in four bytes, high byte first.
std::uint32_t bigEndian32(std::span<const std::uint8_t> bytes) {
    // Needs at least four bytes, as the span is indexed without checks. Example: bytes 00 01 02 03
    // give 0x00010203, which is 66051.
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

// Poll: ticked, `read` runs now and then every `ms` on `timer` (a timer of the
// window, whose timeout the window connects itself).
QCheckBox* pollBox(QWidget* window, QTimer*& timer, int ms, std::function<void()> read) {
    // The timer is assigned through the reference before the lambda below captures it, so the
    // lambda holds the window's real timer and not a null pointer.
    timer = named(new QTimer(window), QStringLiteral("PollTimer"));
    timer->setInterval(ms);
    auto* box = check(window, QStringLiteral("chkPoll"), QStringLiteral("P&oll"));
    box->setToolTip(QStringLiteral("Read every %1 ms and draw the counts per second").arg(ms));
    // The lambda keeps its own copy of `read`; it runs in the window's context, so the connection
    // ends when the window is destroyed.
    QObject::connect(box, &QCheckBox::toggled, window, [timer, read](bool on) {
        if (!on) {
            timer->stop();
            return;
        }
        // Starting before the first read means an interval is counted from now, so a second read
        // follows `ms` later.
        timer->start();
        read();  // the first values now, not an interval later
    });
    return box;
}

// A trend of counts per second with one line per column.
TrendView* rateTrend(QWidget* window, const QStringList& boxes, const QStringList& columns, const QString& file) {
    // `boxes` and `columns` are paired by position, one entry per counter channel; the Rate labels
    // mark the values as counts per second.
    auto* trend = new TrendView(window);
    trend->setChannels(boxes, columns);
    trend->setLabels(TrendView::Labels::Rate);
    trend->setSuggestedFileName(file);
    return trend;
}

// Built once when the window is made, so it names the node and slot selected at that moment.
// Example: kind "counter", node 3, slot 2 give "counter-node3-slot2.csv".
QString csvName(const char* kind) {
    const AppState& app = App();
    return QStringLiteral("%1-node%2-slot%3.csv")
        .arg(QString::fromLatin1(kind))
        .arg(app.SelectedNode())
        .arg(app.SelectedSlot);
}

}  // namespace

// The clock starts on the first call, so the first sample's elapsed time is measured from the
// first read and not from window creation.
void CountRates::add(TrendView& trend, std::span<const std::uint32_t> counts) {
    if (!clock_.isValid()) clock_.start();
    const qint64 now_ms = clock_.elapsed();
    const QDateTime now = QDateTime::currentDateTime();
    // With no stored counts, or a different channel count, this read only becomes the baseline;
    // the loop below does not run and no sample is drawn.
    const bool first = before_.size() != counts.size();
    std::vector<double> rates;
    // Each channel's rate uses the previous count, this count, the milliseconds since the previous
    // read and the counting mode given at construction.
    for (std::size_t i = 0; !first && i < counts.size(); ++i) {
        const std::optional<double> rate =
            trend::CountsPerSecond(before_[i], counts[i], now_ms - before_ms_, counting_);
        // One channel without a rate stops the loop; with two channels, if channel 2 gives none,
        // `rates` holds one value and the size check below drops the whole read.
        if (!rate) break;
        rates.push_back(*rate);
    }
    // A sample is drawn only when every channel has a rate, so the trend's lines always stay the
    // same length.
    if (rates.size() == counts.size() && !rates.empty()) trend.addSample(now, std::move(rates));
    // The baseline moves to this read whether or not a sample was drawn, so after a rejected read
    // the next rate is measured from this one.
    before_.assign(counts.begin(), counts.end());
    before_ms_ = now_ms;
}

// ---- frmCounter ----------------------------------------------------------------------

frmCounter::frmCounter() : IoWindow(QStringLiteral("frmCounter"), QStringLiteral("Read Counter Inputs"), 9630, 2130) {
    useSmallFont(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 2, 4, 4);
    outer->setSpacing(4);
    auto* groups = new QHBoxLayout();
    groups->setSpacing(4);

    QGroupBox* inputs = group(this, QStringLiteral("fraInputs"), QStringLiteral("Digital Inputs"));
    auto* inputs_grid = tight(new QGridLayout(inputs));
    inputs_grid->setHorizontalSpacing(6);
    // Two columns of four: input i goes to row i % 4 and column i / 4, so input 5 sits at row 1,
    // column 1.
    for (int i = 0; i < 8; ++i) {
        Check1[static_cast<std::size_t>(i)] =
            check(inputs, QStringLiteral("Check1_%1").arg(i), QStringLiteral("Input %1").arg(i));
        inputs_grid->addWidget(Check1[static_cast<std::size_t>(i)], i % 4, i / 4);
    }
    groups->addWidget(inputs);

    QGroupBox* counts = group(this, QStringLiteral("fraCounts"), QStringLiteral("Counter Inputs"));
    auto* counts_grid = tight(new QGridLayout(counts));
    counts_grid->setHorizontalSpacing(6);
    // Addresses of the named member pointers, so one loop can create and store both channels'
    // widgets.
    QCheckBox** enables[] = {&chkEnableCh1, &chkEnableCh2};
    QCheckBox** resets[] = {&chkResetCh1, &chkResetCh2};
    // Channel c takes rows 2c and 2c+1: label and count text above, Enable and Reset below.
    for (int c = 0; c < 2; ++c) {
        auto* label = new QLabel(QStringLiteral("Channel %1").arg(c + 1), counts);
        auto* box = edit(counts, QStringLiteral("txtCount_%1").arg(c));
        label->setBuddy(box);
        // Wide enough for eight digits plus 12 pixels of room.
        box->setMinimumWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("00000000")) + 12);
        txtCount[static_cast<std::size_t>(c)] = box;
        *enables[c] = check(counts, QStringLiteral("chkEnableCh%1").arg(c + 1), QStringLiteral("Enable"));
        *resets[c] = check(counts, QStringLiteral("chkResetCh%1").arg(c + 1), QStringLiteral("Reset"));
        counts_grid->addWidget(label, c * 2, 0);
        counts_grid->addWidget(box, c * 2, 1);
        counts_grid->addWidget(*enables[c], c * 2 + 1, 0);
        counts_grid->addWidget(*resets[c], c * 2 + 1, 1);
    }
    groups->addWidget(counts);

    static const char* const kDebounce[] = {"20KHz", "10KHz", "5KHz", "2.5KHz"};
    std::array<QRadioButton*, 4>* debounce[] = {&optDbSet1, &optDbSet2};
    QCheckBox** use_enable[] = {&chkUseEnable1, &chkUseEnable2};
    QCheckBox** use_reset[] = {&chkUseReset1, &chkUseReset2};
    // One frame per channel; `debounce`, `use_enable` and `use_reset` point at that channel's
    // members, as with the count widgets above.
    for (int c = 0; c < 2; ++c) {
        const int channel = c + 1;
        QGroupBox* config = group(this, QStringLiteral("fraConfig%1").arg(channel),
                                  QStringLiteral("Configure Channel %1").arg(channel));
        auto* grid = tight(new QGridLayout(config));
        grid->setHorizontalSpacing(6);
        std::array<QRadioButton*, 4>& options = *debounce[c];
        for (int r = 0; r < 4; ++r) {
            options[static_cast<std::size_t>(r)] =
                radio(config, QStringLiteral("optDbSet%1_%2").arg(channel).arg(r), QString::fromLatin1(kDebounce[r]));
            // Four choices in a 2 by 2 grid: r = 3 goes to row 1, column 1.
            grid->addWidget(options[static_cast<std::size_t>(r)], r / 2, r % 2);
        }
        // Each channel gets its own group, so the two channels' debounce choices do not untick
        // each other.
        choice(config, {options[0], options[1], options[2], options[3]});
        // The fourth choice, 2.5KHz, is the starting setting.
        options[3]->setChecked(true);
        *use_enable[c] = check(config, QStringLiteral("chkUseEnable%1").arg(channel),
                               QStringLiteral("Use Hardware Enable for Channel %1").arg(channel));
        *use_reset[c] = check(config, QStringLiteral("chkUseReset%1").arg(channel),
                              QStringLiteral("Use Hardware  Reset for Channel %1").arg(channel));
        // The hardware checkboxes span both columns under the debounce choices.
        grid->addWidget(*use_enable[c], 2, 0, 1, 2);
        grid->addWidget(*use_reset[c], 3, 0, 1, 2);
        groups->addWidget(config);
    }
    outer->addLayout(groups);
    trend_ =
        rateTrend(this, {QStringLiteral("1"), QStringLiteral("2")},
                  {QStringLiteral("channel 1 counts/s"), QStringLiteral("channel 2 counts/s")}, csvName("counter"));
    // Stretch factor 1 gives the trend the height left over when the window grows.
    outer->addWidget(trend_, 1);

    auto* buttons = new QHBoxLayout();
    cmdReadInput = button(this, QStringLiteral("cmdReadInput"), QStringLiteral("&Read"));
    cmdConfig = button(this, QStringLiteral("cmdConfig"), QStringLiteral("&Configure"));
    cmdDone = doneButton(this);
    // Poll shares the Read button's slot, so a polled read updates the same texts, lights and
    // trend.
    chkPoll = pollBox(this, PollTimer, kPollMs, [this] { on_cmdReadInput_clicked(); });
    buttons->addWidget(chkPoll);
    buttons->addStretch();
    buttons->addWidget(cmdReadInput);
    buttons->addWidget(cmdConfig);
    buttons->addWidget(cmdDone);
    buttons->addStretch();
    outer->addLayout(buttons);

    connect(cmdReadInput, &QPushButton::clicked, this, &frmCounter::on_cmdReadInput_clicked);
    connect(cmdConfig, &QPushButton::clicked, this, &frmCounter::on_cmdConfig_clicked);
    // The timer's timeout is connected here, as pollBox expects; a tick that comes during a read
    // or after closing is skipped and not queued.
    connect(PollTimer, &QTimer::timeout, this, [this] {
        if (!busy() && !closed()) on_cmdReadInput_clicked();  // not while the previous read runs
    });
}

// Unticking Poll also runs the box's toggled handler, which stops the timer a second time;
// afterwards no timer tick can start a read.
void frmCounter::stopWork() {
    PollTimer->stop();
    chkPoll->setChecked(false);
}

void frmCounter::on_cmdReadInput_clicked() {
    const AppState& app = App();
    // Clearing first means a failed read leaves empty boxes rather than old counts.
    for (QLineEdit* box : txtCount) box->clear();
    // Element i becomes bit i, as in the high-speed window's flags: bits 0 and 1 are channel 1's
    // Enable and Reset, bits 4 and 5 channel 2's, bits 2 and 3 stay clear. With both Enable boxes
    // ticked the byte is 0x11.
    const std::array<bool, 6> control_bits{chkEnableCh1->isChecked(), chkResetCh1->isChecked(), false, false,
                                           chkEnableCh2->isChecked(), chkResetCh2->isChecked()};
    const auto control = static_cast<std::uint8_t>(io::PackBits(control_bits));
    const std::uint16_t node = app.SelectedNode();
    const auto slot = static_cast<std::uint16_t>(app.SelectedSlot);
    // Nine bytes are passed to the library; channel 1 uses bytes 0 to 3 and channel 2 bytes 4 to
    // 7.
    std::array<std::uint8_t, 9> count{};
    std::uint32_t inputs = 0;
    NetworkLamps lamps(*this);
    const std::int32_t result = buffered() ? lib::NV_Buffered_Read_Counter(node, slot, control, count.data(), &inputs)
                                           : lib::NV_Read_Counter(node, slot, control, count.data(), &inputs);
    // Only 1 counts as success; on failure the checkboxes, lights and trend keep their previous
    // state, and the rate baseline is not moved.
    if (result != 1) {
        LogCommand(io::Command::Read, false);
        return;
    }
    // Only the low eight input bits go to the module lights.
    BaseDisplay().TurnOnModuleLights(app.SelectedSlot, static_cast<std::uint8_t>(inputs & 0xFFU));
    letEventsRun();
    // Bit i of `inputs` ticks input box i.
    for (int i = 0; i < 8; ++i) Check1[static_cast<std::size_t>(i)]->setChecked(io::BitOn(inputs, i));
    const std::span<const std::uint8_t> bytes(count);
    txtCount[0]->setText(io::CounterText(bytes.subspan(0, 4)));
    txtCount[1]->setText(io::CounterText(bytes.subspan(4, 4)));
    // The same bytes shown as text are decoded high byte first for the trend, one count per
    // channel in channel order.
    const std::array<std::uint32_t, 2> counts{bigEndian32(bytes.subspan(0, 4)), bigEndian32(bytes.subspan(4, 4))};
    rates_.add(*trend_, counts);
    LogCommand(io::Command::Read, true);
}

void frmCounter::on_cmdConfig_clicked() {
    const AppState& app = App();
    // Same bit layout as the read's control byte: hardware enable and reset of channel 1 in bits 0
    // and 1, of channel 2 in bits 4 and 5.
    const std::array<bool, 6> flag_bits{chkUseEnable1->isChecked(), chkUseReset1->isChecked(), false, false,
                                        chkUseEnable2->isChecked(), chkUseReset2->isChecked()};
    const auto flags = static_cast<std::uint8_t>(io::PackBits(flag_bits));
    // Each channel's filter code comes from the position of its checked debounce button, looked up
    // in the debounce code table.
    const std::uint8_t filter1 = io::CodeOf(selectedIndex(optDbSet1), io::kDebounceCodes);
    const std::uint8_t filter2 = io::CodeOf(selectedIndex(optDbSet2), io::kDebounceCodes);
    const std::uint16_t node = app.SelectedNode();
    const auto slot = static_cast<std::uint16_t>(app.SelectedSlot);
    // The buffered or direct call is chosen when RunSetting runs the lambda, with the node and
    // slot read above.
    RunSetting(io::Command::Configure, [&] {
        return buffered() ? lib::NV_Buffered_Configure_Counter(node, slot, flags, filter1, filter2)
                          : lib::NV_Configure_Counter(node, slot, flags, filter1, filter2);
    });
}

NB_REGISTER_MODULE_WINDOW(frmCounter, type::kPulseCounter);

// ---- frmHSCounter --------------------------------------------------------------------

frmHSCounter::frmHSCounter() : IoWindow(QStringLiteral("frmHSCounter"), QStringLiteral("Form1"), 10485, 4485) {
    useSmallFont(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 2, 4, 4);
    outer->setSpacing(4);
    // Two columns side by side: Read Counter and Output Range on the left, Configure on the right,
    // then the trend and the Done row across the full width.
    auto* columns = new QHBoxLayout();
    columns->setSpacing(6);
    auto* left = new QVBoxLayout();
    left->setSpacing(4);
    auto* right = new QVBoxLayout();
    right->setSpacing(4);
    columns->addLayout(left);
    columns->addLayout(right);
    outer->addLayout(columns);

    // Read Counter: count and frequency texts, Read, inputs and outputs.
    QGroupBox* read = group(this, QStringLiteral("fraRead"), QStringLiteral("Read Counter"));
    auto* read_layout = tight(new QGridLayout(read));
    read_layout->setHorizontalSpacing(6);
    txtCount = edit(read, QStringLiteral("txtCount"));
    txtFrequency = edit(read, QStringLiteral("txtFrequency"));
    auto* count_label = new QLabel(QStringLiteral("Counter"), read);
    count_label->setBuddy(txtCount);
    auto* frequency_label = new QLabel(QStringLiteral("Frequency"), read);
    frequency_label->setBuddy(txtFrequency);
    cmdReadInput = button(read, QStringLiteral("cmdReadInput"), QStringLiteral("&Read"));
    read_layout->addWidget(count_label, 0, 0);
    read_layout->addWidget(txtCount, 0, 1);
    read_layout->addWidget(frequency_label, 1, 0);
    read_layout->addWidget(txtFrequency, 1, 1);
    read_layout->addWidget(cmdReadInput, 0, 2, 2, 1);
    static const char* const kInputs[] = {"Input A", "Input B", "Input Z", "Input LS",
                                          "Input 7", "Input 5", "Input 6", "Frequency Selection"};
    static const char* const kOutputs[] = {"Output1",
                                           "Output2",
                                           "n/u 3",
                                           "n/u 4",
                                           "n/u 5",
                                           "Count Type Pulse Direction",
                                           "Count Type UP/Down Count",
                                           "Count Type Quadrature"};
    QGroupBox* inputs = group(read, QStringLiteral("fraInputs"), QStringLiteral("Inputs"));
    auto* inputs_layout = tight(new QVBoxLayout(inputs));
    QGroupBox* outputs = group(read, QStringLiteral("fraOutputs"), QStringLiteral("Outputs"));
    auto* outputs_layout = tight(new QVBoxLayout(outputs));
    // All eight boxes of each row are created so index i always matches bit i; only some are
    // shown.
    for (int i = 0; i < 8; ++i) {
        const auto u = static_cast<std::size_t>(i);
        Check1[u] = check(inputs, QStringLiteral("Check1_%1").arg(i), QString::fromLatin1(kInputs[i]));
        // Inputs 0 to 3 and 7 are shown; 4, 5 and 6 stay hidden.
        Check1[u]->setVisible(i < 4 || i == 7);
        inputs_layout->addWidget(Check1[u]);
        Check2[u] = check(outputs, QStringLiteral("Check2_%1").arg(i), QString::fromLatin1(kOutputs[i]));
        // Outputs 0, 1, 5, 6 and 7 are shown; the three marked "n/u" stay hidden.
        Check2[u]->setVisible(i < 2 || i > 4);
        outputs_layout->addWidget(Check2[u]);
    }
    inputs_layout->addStretch();
    outputs_layout->addStretch();
    read_layout->addWidget(inputs, 2, 0, 1, 2);
    read_layout->addWidget(outputs, 2, 2);
    left->addWidget(read);

    // Output Range: which output, number base, maximum and minimum, Send Range. The
    // four choices share one frame, so each pair is a group of its own.
    QGroupBox* range = group(this, QStringLiteral("fraOutputRange"), QStringLiteral("Output Range"));
    auto* range_layout = tight(new QGridLayout(range));
    range_layout->setHorizontalSpacing(6);
    optOutput1 = radio(range, QStringLiteral("optOutput1"), QStringLiteral("Output 1"));
    optOutput2 = radio(range, QStringLiteral("optOutput2"), QStringLiteral("Output 2"));
    optOutputRangeHex = radio(range, QStringLiteral("optOutputRangeHex"), QStringLiteral("Hex"));
    optOutputRangeDecimal = radio(range, QStringLiteral("optOutputRangeDecimal"), QStringLiteral("Decimal"));
    choice(range, {optOutput1, optOutput2});
    choice(range, {optOutputRangeHex, optOutputRangeDecimal});
    optOutput1->setChecked(true);
    optOutputRangeHex->setChecked(true);
    txtMaxValue = edit(range, QStringLiteral("txtMaxValue"), QStringLiteral("0"));
    // Eight characters hold a full 32-bit value in hex, such as FFFFFFFF.
    txtMaxValue->setMaxLength(8);
    txtMinValue = edit(range, QStringLiteral("txtMinValue"), QStringLiteral("0"));
    txtMinValue->setMaxLength(8);
    auto* max_label = new QLabel(QStringLiteral("Max Value"), range);
    max_label->setBuddy(txtMaxValue);
    auto* min_label = new QLabel(QStringLiteral("Min Value"), range);
    min_label->setBuddy(txtMinValue);
    cmdSendRange = button(range, QStringLiteral("cmdSendRange"), QStringLiteral("Send Range"));
    range_layout->addWidget(optOutput1, 0, 0);
    range_layout->addWidget(optOutput2, 0, 1);
    range_layout->addWidget(optOutputRangeHex, 0, 2);
    range_layout->addWidget(optOutputRangeDecimal, 0, 3);
    range_layout->addWidget(max_label, 1, 0);
    range_layout->addWidget(txtMaxValue, 1, 1);
    range_layout->addWidget(min_label, 1, 2);
    range_layout->addWidget(txtMinValue, 1, 3);
    range_layout->addWidget(cmdSendRange, 2, 0, 1, 4);
    left->addWidget(range);
    left->addStretch();

    // Configure: flags, count type, preset.
    QGroupBox* configure = group(this, QStringLiteral("fraConfigure"), QStringLiteral("Configure"));
    auto* configure_layout = tight(new QGridLayout(configure));
    configure_layout->setSpacing(4);
    QGroupBox* flags = group(configure, QStringLiteral("fraFlags"), QStringLiteral("Configuration Flags"));
    auto* flags_layout = tight(new QGridLayout(flags));
    flags_layout->setHorizontalSpacing(8);
    static const char* const kFlags[] = {"Output 1 Range Enabled",      "Output 2 Range Enabled", "Z Preset Enabled",
                                         "LS Preset Enabled",           "Force Preset",           "Hold Count",
                                         "Frequency Period Selection *"};
    // Seven flags in two columns, four in the first: flag i goes to row i % 4 and column i / 4,
    // and the note takes row 4 across both.
    for (int i = 0; i < 7; ++i) {
        Check3[static_cast<std::size_t>(i)] =
            check(flags, QStringLiteral("Check3_%1").arg(i), QString::fromLatin1(kFlags[i]));
        flags_layout->addWidget(Check3[static_cast<std::size_t>(i)], i % 4, i / 4);
    }
    auto* note = label(flags, QStringLiteral("lblFrequencyNote"),
                       QStringLiteral("* Unchecked = 1 second count (good up to 30KHZ)      * Checked = "
                                      "200 msec count (for over 30KHz)"));
    note->setWordWrap(true);
    flags_layout->addWidget(note, 4, 0, 1, 2);
    configure_layout->addWidget(flags, 0, 0, 1, 2);
    QGroupBox* count_type = group(configure, QStringLiteral("fraCountType"), QStringLiteral("Count Type"));
    auto* count_type_layout = tight(new QVBoxLayout(count_type));
    optPulseDirection = radio(count_type, QStringLiteral("optPulseDirection"), QStringLiteral("Pulse/Direction"));
    optUpDownCount = radio(count_type, QStringLiteral("optUpDownCount"), QStringLiteral("Up/Down Count"));
    optQuadrature = radio(count_type, QStringLiteral("optQuadrature"), QStringLiteral("Quadrature"));
    choice(count_type, {optPulseDirection, optUpDownCount, optQuadrature});
    optPulseDirection->setChecked(true);
    count_type_layout->addWidget(optPulseDirection);
    count_type_layout->addWidget(optUpDownCount);
    count_type_layout->addWidget(optQuadrature);
    configure_layout->addWidget(count_type, 1, 0);
    QGroupBox* preset = group(configure, QStringLiteral("fraPreset"), QStringLiteral("Preset Value"));
    auto* preset_layout = tight(new QGridLayout(preset));
    preset_layout->setHorizontalSpacing(6);
    optPresetHex = radio(preset, QStringLiteral("optPresetHex"), QStringLiteral("Hex"));
    optPresetDecimal = radio(preset, QStringLiteral("optPresetDecimal"), QStringLiteral("Decimal"));
    choice(preset, {optPresetHex, optPresetDecimal});
    optPresetHex->setChecked(true);
    txtPreset = edit(preset, QStringLiteral("txtPreset"), QStringLiteral("0"));
    txtPreset->setMaxLength(8);
    preset_layout->addWidget(optPresetHex, 0, 0);
    preset_layout->addWidget(optPresetDecimal, 0, 1);
    preset_layout->addWidget(txtPreset, 1, 0, 1, 2);
    configure_layout->addWidget(preset, 1, 1);
    cmdConfig = button(configure, QStringLiteral("cmdConfig"), QStringLiteral("&Configure"));
    configure_layout->addWidget(cmdConfig, 2, 0, 1, 2);
    right->addWidget(configure);
    right->addStretch();
    trend_ = rateTrend(this, {QStringLiteral("Count")}, {QStringLiteral("counts/s")}, csvName("hscounter"));
    outer->addWidget(trend_, 1);
    cmdDone = doneButton(this);
    auto* done_row = new QHBoxLayout();
    chkPoll = pollBox(this, PollTimer, kPollMs, [this] { on_cmdReadInput_clicked(); });
    done_row->addWidget(chkPoll);
    done_row->addStretch();
    done_row->addWidget(cmdDone);
    outer->addLayout(done_row);

    connect(cmdReadInput, &QPushButton::clicked, this, &frmHSCounter::on_cmdReadInput_clicked);
    connect(cmdConfig, &QPushButton::clicked, this, &frmHSCounter::on_cmdConfig_clicked);
    connect(cmdSendRange, &QPushButton::clicked, this, &frmHSCounter::on_cmdSendRange_clicked);
    // Same rule as the pulse counter: no tick starts a read while one is still running or after
    // the window is closed.
    connect(PollTimer, &QTimer::timeout, this, [this] {
        if (!busy() && !closed()) on_cmdReadInput_clicked();  // not while the previous read runs
    });
}

void frmHSCounter::stopWork() {
    PollTimer->stop();
    chkPoll->setChecked(false);
}

void frmHSCounter::on_cmdReadInput_clicked() {
    const AppState& app = App();
    const std::uint16_t node = app.SelectedNode();
    const auto slot = static_cast<std::uint16_t>(app.SelectedSlot);
    std::array<std::uint8_t, 9> count{};
    std::array<std::uint8_t, 9> frequency{};
    std::uint32_t inputs = 0;
    std::uint32_t outputs = 0;
    NetworkLamps lamps(*this);
    std::int32_t result = 0;
    // The buffered call reports inputs and outputs as single bytes, widened here so both paths
    // fill the same variables.
    if (buffered()) {
        std::uint8_t status1 = 0;
        std::uint8_t status2 = 0;
        result = lib::NV_Buffered_Read_HS_Counter(node, slot, count.data(), frequency.data(), &status1, &status2);
        inputs = status1;
        outputs = status2;
    } else {
        result = lib::NV_Read_HS_Counter(node, slot, count.data(), frequency.data(), &inputs, &outputs);
    }
    // On failure the checkboxes, texts, lights and rate baseline keep their previous values.
    if (result != 1) {
        LogCommand(io::Command::Read, false);
        return;
    }
    // The lamp byte is built from both the input and the output bits.
    BaseDisplay().TurnOnModuleLights(app.SelectedSlot, io::HsCounterLamps(inputs, outputs));
    letEventsRun();
    for (int i = 0; i < 8; ++i) {
        // Hidden boxes are still set, so their state follows the bits even when not shown.
        Check1[static_cast<std::size_t>(i)]->setChecked(io::BitOn(inputs, i));
        Check2[static_cast<std::size_t>(i)]->setChecked(io::BitOn(outputs, i));
    }
    const std::span<const std::uint8_t> count_bytes(count);
    const std::span<const std::uint8_t> frequency_bytes(frequency);
    txtCount->setText(io::CounterText(count_bytes.subspan(0, 4)));
    // The library hands out the reply's two further bytes in positions 0 and 1.
    txtFrequency->setText(io::CounterText(frequency_bytes.subspan(0, 2)));
    // Only bytes 0 to 3 of the count feed the trend, high byte first; the frequency bytes are
    // shown only as text.
    const std::array<std::uint32_t, 1> counts{bigEndian32(count_bytes.subspan(0, 4))};
    rates_.add(*trend_, counts);
    LogCommand(io::Command::Read, true);
}

void frmHSCounter::on_cmdConfig_clicked() {
    const AppState& app = App();
    // Flag boxes 0..6 are bits 0, 1, 3, 4, 5, 6, 7 (bit 2 is not used).
    const std::array<bool, 8> flag_bits{Check3[0]->isChecked(), Check3[1]->isChecked(), false,
                                        Check3[2]->isChecked(), Check3[3]->isChecked(), Check3[4]->isChecked(),
                                        Check3[5]->isChecked(), Check3[6]->isChecked()};
    // With boxes 0, 2 and 6 ticked the byte gets bits 0, 3 and 7: 0x89.
    const auto flags = static_cast<std::uint8_t>(io::PackBits(flag_bits));
    const std::array<QRadioButton*, 3> types{optPulseDirection, optUpDownCount, optQuadrature};
    // The count type code follows the position of the checked type button in the count type code
    // table.
    const std::uint8_t count_type = io::CodeOf(selectedIndex(types), io::kCountTypeCodes);
    const std::optional<std::int16_t> preset =
        numberOrMessage(txtPreset, optPresetHex->isChecked(), QStringLiteral("Preset Value"));
    // A bad preset text stops here, after the message, before any library call.
    if (!preset) return;

    const std::uint16_t node = app.SelectedNode();
    const auto slot = static_cast<std::uint16_t>(app.SelectedSlot);
    // The buffered call gets the 16-bit preset in element 0 of a 17-element array, with the rest
    // zero.
    std::array<std::int16_t, 17> preset_buffer{};
    preset_buffer[0] = *preset;
    // Read as a 32-bit number the buffer is the 16-bit pattern with zeros above it.
    const std::int32_t preset32 = static_cast<std::uint16_t>(*preset);
    RunSetting(io::Command::Configure, [&] {
        return buffered() ? lib::NV_Buffered_Configure_HS_Counter(node, slot, count_type, flags, preset_buffer.data())
                          : lib::NV_Configure_HS_Counter(node, slot, count_type, flags, &preset32);
    });
}

void frmHSCounter::on_cmdSendRange_clicked() {
    const AppState& app = App();
    // Only two outputs exist: Output 2 is used whenever Output 1 is not checked.
    const std::uint8_t output = optOutput1->isChecked() ? 1 : 2;
    const bool hex = optOutputRangeHex->isChecked();
    // The minimum is checked first; when it fails, the maximum is not parsed and only one message
    // appears.
    const std::optional<std::int16_t> minimum = numberOrMessage(txtMinValue, hex, QStringLiteral("Min Value"));
    if (!minimum) return;
    const std::optional<std::int16_t> maximum = numberOrMessage(txtMaxValue, hex, QStringLiteral("Max Value"));
    if (!maximum) return;

    const std::uint16_t node = app.SelectedNode();
    const auto slot = static_cast<std::uint16_t>(app.SelectedSlot);
    // Here the 16-bit values widen with their sign, so -1 stays -1, unlike the preset; element 1
    // of each buffer is zero.
    const std::array<std::int32_t, 2> min_buffer{*minimum, 0};
    const std::array<std::int32_t, 2> max_buffer{*maximum, 0};
    // Both values are parsed before either call, so a bad text sends nothing.
    RunSetting(io::Command::Range, [&] {
        return buffered()
                   ? lib::NV_Buffered_HS_SendOutput_Range_Counter(node, slot, output, min_buffer.data(),
                                                                  max_buffer.data())
                   : lib::NV_HS_SendOutput_Range_Counter(node, slot, output, min_buffer.data(), max_buffer.data());
    });
}

NB_REGISTER_MODULE_WINDOW(frmHSCounter, type::kHsCounter);

}  // namespace nb
