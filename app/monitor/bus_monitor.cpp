/*
 * Implements the Bus Monitor: a table model of traced frames, a filter proxy over it, the text of
 * a frame's detail pane, and the window that joins them. The window's queue is attached through
 * TraceTap, and a timer drains it in batches into FrameModel::append. append decodes each frame,
 * pairs replies with requests by node and sequence number to get latency, and trims the oldest
 * rows to the row and byte limits. FrameFilterProxy hides rows by node range, command and refusal.
 * Selecting a row shows FrameDetail for it and its paired row, and saveTo writes the rows the
 * proxy shows.
 */
#include "bus_monitor.hpp"

#include "../health/trace_tap.hpp"
#include "../shell/dialogs.hpp"
#include "../shell/library.hpp"
#include "../shell/windows.hpp"
#include "frame_decode.hpp"

#include <QBrush>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace nb {
namespace monitor {
namespace {

// Drained every 50 ms with at most 30 ms of work per tick, in batches of up to 2000 frames; the
// rest waits for the next tick.
constexpr int kDrainIntervalMs = 50;
constexpr qint64 kDrainBudgetMs = 30;
constexpr std::size_t kBatch = 2000;
// pairedRow gives up after this many rows, so selecting a row in a long list stays bounded; a pair
// further apart shows no pairing in the detail.
constexpr int kPairingReach = 5000;  // rows looked through for a request's reply

std::span<const std::uint8_t> Bytes(const FrameRow& row) { return {row.bytes.data(), row.bytes.size()}; }

// What a row holds against the list's byte limit: the frame, its texts and its
// command indexes.
std::size_t RowBytes(const FrameRow& row) {
    // Counts the QChar storage of the time and items texts and two bytes per command index, not
    // the containers' own overhead.
    return row.bytes.size() + sizeof(QChar) * static_cast<std::size_t>(row.time.size() + row.items.size()) +
           sizeof(std::uint16_t) * row.commands.size();
}

// Requests and replies meet under their node and sequence number.
std::uint32_t PairingKey(const FrameRow& row) {
    // Node in the upper 16 bits, sequence in the lower: node 3 with sequence 7 gives 0x00030007.
    return (std::uint32_t{row.node} << 16) | static_cast<std::uint16_t>(row.sequence);
}

// C locale with one decimal, so 1536 bytes prints as 1.5 KiB.
QString DataSize(std::uint64_t bytes) { return QLocale::c().formattedDataSize(static_cast<qint64>(bytes), 1); }

QString DirectionText(std::int32_t direction) {
    if (direction == NV_TRACE_SENT) return QStringLiteral("TX");
    if (direction == NV_TRACE_RECEIVED) return QStringLiteral("RX");
    return QStringLiteral("?");
}

}  // namespace

int FrameModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int FrameModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QString FrameModel::text(int r, int column) const {
    const FrameRow& f = row(r);
    switch (column) {
        case kTime: return f.time;
        case kDirection: return DirectionText(f.direction);
        // 0xFFFF marks a frame whose node is unknown.
        case kNode: return f.node == 0xFFFF ? QStringLiteral("-") : QString::number(f.node);
        // A negative sequence shows as a dash; append sets the sequence only for frames with a
        // decoded header.
        case kSequence: return f.sequence < 0 ? QStringLiteral("-") : QString::number(f.sequence);
        case kLatency:
            // A reply without its request shows a dash; requests show nothing.
            if (f.direction != NV_TRACE_RECEIVED) return {};
            return f.latency_ns < 0 ? QStringLiteral("-") : textfmt::LatencyText(f.latency_ns);
        case kLength: return QString::number(f.bytes.size());
        case kItems: return f.items;
        default: return {};
    }
}

QVariant FrameModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    if (role == Qt::DisplayRole) return text(index.row(), index.column());
    // Long item lists are cut in the cell; the tip shows them whole, one per line.
    if (role == Qt::ToolTipRole && index.column() == kItems) {
        return QString(row(index.row()).items).replace(QStringLiteral("; "), QStringLiteral("\n"));
    }
    if (role == Qt::ForegroundRole) {
        const FrameRow& f = row(index.row());
        // A flagged row is red in every column; otherwise only the direction column is coloured,
        // green for sent and blue for received.
        if (f.flagged) return QBrush(QColor(176, 0, 0));
        if (index.column() == kDirection) {
            return QBrush(f.direction == NV_TRACE_SENT ? QColor(0, 96, 0) : QColor(0, 0, 160));
        }
    }
    if (role == Qt::TextAlignmentRole && index.column() != kItems) {
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    }
    return {};
}

QVariant FrameModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* const kNames[kColumns] = {"Time", "Dir", "Node", "Seq", "Latency", "Bytes", "Items"};
    return section >= 0 && section < kColumns ? QString::fromLatin1(kNames[section]) : QVariant();
}

std::size_t FrameModel::append(std::vector<TracedFrame>& frames, std::size_t limit, std::size_t byte_limit) {
    if (!frames.empty()) {
        const int first = static_cast<int>(rows_.size());
        // All new rows are announced in one insert before they are built, so views see a single
        // change per batch.
        beginInsertRows({}, first, first + static_cast<int>(frames.size()) - 1);
        for (TracedFrame& frame : frames) {
            FrameRow row;
            row.direction = frame.direction;
            row.node = frame.node;
            row.tick_ms = frame.tick_ms;
            row.wall_ms = frame.wall_ms;
            row.steady_ns = frame.steady_ns;
            // serial numbers rows in arrival order and is not reset by clear; forgetRequest uses
            // it to tell whether the pairing map still points at this row.
            row.serial = next_serial_++;
            row.time = QDateTime::fromMSecsSinceEpoch(frame.wall_ms).toString(QStringLiteral("hh:mm:ss.zzz"));
            row.bytes = std::move(frame.bytes);
            // The direction tells DecodeFrame whether to read the bytes as a reply.
            const DecodedFrame decoded = DecodeFrame(Bytes(row), frame.direction == NV_TRACE_RECEIVED);
            if (decoded.has_header) {
                row.sequence = decoded.sequence;
                if (row.direction == NV_TRACE_SENT) {
                    // A later request with the same node and sequence replaces the earlier entry,
                    // so a reply is timed from the newest attempt.
                    requests_[PairingKey(row)] = {row.steady_ns, row.serial};
                } else if (row.direction == NV_TRACE_RECEIVED) {
                    const auto request = requests_.find(PairingKey(row));
                    if (request != requests_.end()) {
                        // Latency comes from the steady clock in nanoseconds and is clamped to 0.
                        // A reply with no recorded request leaves latency_ns as it was, and text
                        // shows a negative value as a dash.
                        row.latency_ns = std::max<std::int64_t>(0, row.steady_ns - request->second.steady_ns);
                    }
                }
            }
            row.items = DescribeItems(Bytes(row), decoded);
            for (const DecodedItem& item : decoded.items) {
                // Any status other than ACK flags the row red; only NAK marks it refused for the
                // Refusals only filter.
                if (item.has_status && item.status != kAck) row.flagged = true;
                if (item.has_status && item.status == kNak) row.refused = true;
                const QString name = CommandName(item.slot, item.type, item.command);
                if (!name.isEmpty()) row.commands.push_back(commandIndex(name));
            }
            if (!decoded.problem.isEmpty()) row.flagged = true;
            // Command indexes are sorted and made unique so the proxy can binary_search them.
            std::sort(row.commands.begin(), row.commands.end());
            row.commands.erase(std::unique(row.commands.begin(), row.commands.end()), row.commands.end());
            bytes_ += RowBytes(row);
            rows_.push_back(std::move(row));
        }
        endInsertRows();
        frames.clear();
    }
    // Trimming first drops whatever exceeds the row limit, then keeps dropping the oldest while
    // the held bytes exceed byte_limit, but always leaves one row. With limit 100 and 105 rows,
    // excess starts at 5; if the remaining 100 still hold too many bytes, more go one at a time.
    // frame_bytes sums only the raw frame bytes of dropped rows, for the status line.
    std::size_t excess = rows_.size() > limit ? rows_.size() - limit : 0;
    std::size_t held = bytes_;
    std::uint64_t frame_bytes = 0;
    const auto drop = [&](const FrameRow& row) {
        held -= RowBytes(row);
        frame_bytes += row.bytes.size();
    };
    std::for_each(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(excess), drop);
    while (held > byte_limit && excess + 1 < rows_.size()) drop(rows_[excess++]);
    if (excess == 0) return 0;
    beginRemoveRows({}, 0, static_cast<int>(excess) - 1);
    std::for_each(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(excess),
                  [this](const FrameRow& row) { forgetRequest(row); });
    rows_.erase(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(excess));
    endRemoveRows();
    bytes_ = held;
    removed_rows_ += excess;
    removed_bytes_ += frame_bytes;
    return excess;
}

int FrameModel::pairedRow(int r) const {
    const FrameRow& f = row(r);
    if (f.sequence < 0 || f.node == 0xFFFF) return -1;
    const bool reply = f.direction == NV_TRACE_RECEIVED;
    // A reply searches backwards for its request, and a request searches forwards for its reply.
    const int step = reply ? -1 : 1;
    const std::int32_t wanted = reply ? NV_TRACE_SENT : NV_TRACE_RECEIVED;
    for (int i = r + step, n = 0; i >= 0 && i < rowCount() && n < kPairingReach; i += step, ++n) {
        const FrameRow& other = row(i);
        if (other.node != f.node || other.sequence != f.sequence) continue;
        if (other.direction == wanted) return i;
        if (!reply) return -1;  // the request went out again: later replies answer that one
    }
    return -1;
}

std::uint16_t FrameModel::commandIndex(const QString& name) {
    // Names come from the catalogue, so the list stays a few dozen long.
    qsizetype at = command_names_.indexOf(name);
    if (at < 0) {
        at = command_names_.size();
        command_names_ << name;
    }
    return static_cast<std::uint16_t>(at);
}

void FrameModel::forgetRequest(const FrameRow& row) {
    if (row.direction != NV_TRACE_SENT || row.sequence < 0) return;
    const auto request = requests_.find(PairingKey(row));
    // Erases only when the map still names this very row; if a newer attempt replaced the entry,
    // it stays for that attempt's reply.
    if (request != requests_.end() && request->second.serial == row.serial) requests_.erase(request);
}

void FrameModel::clear() {
    // next_serial_ and command_names_ survive a clear, so the command indexes already held in the
    // combo box stay valid.
    beginResetModel();
    rows_.clear();
    requests_.clear();
    bytes_ = 0;
    removed_rows_ = 0;
    removed_bytes_ = 0;
    endResetModel();
}

void FrameFilterProxy::setRanges(textfmt::NodeRanges ranges) {
    ranges_ = std::move(ranges);
    // Each setter reruns the row filter over the whole model.
    invalidateRowsFilter();
}

void FrameFilterProxy::setRefusalsOnly(bool only) {
    refusals_only_ = only;
    invalidateRowsFilter();
}

void FrameFilterProxy::setCommand(int command) {
    command_ = command;
    invalidateRowsFilter();
}

bool FrameFilterProxy::filterAcceptsRow(int source_row, const QModelIndex&) const {
    const FrameRow& row = static_cast<const FrameModel*>(sourceModel())->row(source_row);
    if (refusals_only_ && !row.refused) return false;
    // command_ -1 stands for every command; binary_search needs the sorted command lists append
    // builds.
    if (command_ >= 0 && !std::binary_search(row.commands.begin(), row.commands.end(), command_)) return false;
    return textfmt::NodeInRanges(ranges_, row.node);
}

QString FrameDetail(const FrameRow& row, const FrameRow* paired) {
    const auto bytes = Bytes(row);
    const bool reply = row.direction == NV_TRACE_RECEIVED;
    const DecodedFrame decoded = DecodeFrame(bytes, reply);
    QString text;
    QTextStream out(&text);
    out << (reply ? "Received from node " : "Sent to node ")
        << (row.node == 0xFFFF ? QStringLiteral("(unknown)") : QString::number(row.node)) << ", " << row.time
        << ", tick " << row.tick_ms << " ms, " << bytes.size() << " bytes\n";
    if (paired != nullptr) {
        // The gap is always later minus earlier: a reply's request came before it, and a request's
        // reply came after; a negative gap shows as 0.
        const std::int64_t apart = reply ? row.steady_ns - paired->steady_ns : paired->steady_ns - row.steady_ns;
        out << (reply ? "Reply to the request sent at " : "Answered at ") << paired->time << ", after "
            << textfmt::LatencyText(std::max<std::int64_t>(apart, 0)) << "\n";
    }
    if (decoded.has_header) {
        out << "Header: version " << decoded.version << ", total length " << decoded.total_length << ", "
            << decoded.item_count << " items, node " << decoded.node << ", sequence " << decoded.sequence << "\n";
    }
    int n = 0;
    for (const DecodedItem& item : decoded.items) {
        out << QStringLiteral("%1. ").arg(++n, 3) << DescribeItem(bytes, item) << ", " << item.length << " data bytes";
        // subspan takes the decoder's data_at and length as lying inside the frame.
        if (item.length > 0) out << ": " << HexBytes(bytes.subspan(item.data_at, item.length));
        out << "\n";
    }
    if (!decoded.problem.isEmpty()) out << "Malformed: " << decoded.problem << "\n";
    out << "Raw:\n" << HexBytes(bytes, true) << "\n";
    return text;
}

}  // namespace monitor

using monitor::FrameModel;

BusMonitor::BusMonitor(QWidget* parent)
    : QWidget(parent), queue_(std::make_unique<monitor::TraceQueue>()), model_(this), proxy_(this) {
    setObjectName(QStringLiteral("frmBusMonitor"));
    setWindowTitle(QStringLiteral("Bus Monitor"));
    resize(900, 420);

    cmdPause = new QPushButton(QStringLiteral("&Pause"), this);
    cmdPause->setObjectName(QStringLiteral("cmdPause"));
    cmdPause->setCheckable(true);
    cmdClear = new QPushButton(QStringLiteral("&Clear"), this);
    cmdClear->setObjectName(QStringLiteral("cmdClear"));
    cmdSave = new QPushButton(QStringLiteral("&Save..."), this);
    cmdSave->setObjectName(QStringLiteral("cmdSave"));
    cmdSave->setToolTip(QStringLiteral("Save the listed frames as tab-separated text"));
    cmdSaveCsv = new QPushButton(QStringLiteral("Save CS&V..."), this);
    cmdSaveCsv->setObjectName(QStringLiteral("cmdSaveCsv"));
    cmdSaveCsv->setToolTip(QStringLiteral("Save the listed frames as comma-separated values"));
    auto* nodesLabel = new QLabel(QStringLiteral("&Nodes:"), this);
    txtNodes = new QLineEdit(this);
    txtNodes->setObjectName(QStringLiteral("txtNodes"));
    txtNodes->setPlaceholderText(QStringLiteral("all (or e.g. 1-5, 9)"));
    txtNodes->setMaximumWidth(180);
    nodesLabel->setBuddy(txtNodes);
    auto* commandLabel = new QLabel(QStringLiteral("C&ommand:"), this);
    cboCommand = new QComboBox(this);
    cboCommand->setObjectName(QStringLiteral("cboCommand"));
    cboCommand->addItem(QStringLiteral("All commands"), -1);
    cboCommand->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    commandLabel->setBuddy(cboCommand);
    chkRefusals = new QCheckBox(QStringLiteral("Re&fusals only"), this);
    chkRefusals->setObjectName(QStringLiteral("chkRefusals"));
    chkRefusals->setToolTip(QStringLiteral("Only replies with an item the node refused (NAK)"));
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));

    auto* bar = new QHBoxLayout;
    bar->addWidget(cmdPause);
    bar->addWidget(cmdClear);
    bar->addWidget(cmdSave);
    bar->addWidget(cmdSaveCsv);
    bar->addSpacing(12);
    bar->addWidget(lblStatus, 1);
    auto* filters = new QHBoxLayout;
    filters->addWidget(nodesLabel);
    filters->addWidget(txtNodes);
    filters->addSpacing(12);
    filters->addWidget(commandLabel);
    filters->addWidget(cboCommand);
    filters->addSpacing(12);
    filters->addWidget(chkRefusals);
    filters->addStretch(1);

    proxy_.setSourceModel(&model_);
    lstFrames = new QTableView(this);
    lstFrames->setObjectName(QStringLiteral("lstFrames"));
    lstFrames->setModel(&proxy_);
    lstFrames->setSelectionBehavior(QAbstractItemView::SelectRows);
    lstFrames->setSelectionMode(QAbstractItemView::SingleSelection);
    lstFrames->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstFrames->setWordWrap(false);
    lstFrames->setAlternatingRowColors(true);
    lstFrames->verticalHeader()->setVisible(false);
    lstFrames->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    lstFrames->verticalHeader()->setDefaultSectionSize(lstFrames->fontMetrics().height() + 4);
    lstFrames->horizontalHeader()->setStretchLastSection(true);
    // Widths are counted in widths of the digit 0; the time column gets 14, enough for
    // hh:mm:ss.zzz with its 12 characters.
    const int digit = lstFrames->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    lstFrames->setColumnWidth(FrameModel::kTime, digit * 14);
    lstFrames->setColumnWidth(FrameModel::kDirection, digit * 4);
    lstFrames->setColumnWidth(FrameModel::kNode, digit * 7);
    lstFrames->setColumnWidth(FrameModel::kSequence, digit * 7);
    lstFrames->setColumnWidth(FrameModel::kLatency, digit * 11);
    lstFrames->setColumnWidth(FrameModel::kLength, digit * 7);

    txtDetail = new QPlainTextEdit(this);
    txtDetail->setObjectName(QStringLiteral("txtDetail"));
    txtDetail->setReadOnly(true);
    txtDetail->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    txtDetail->setPlaceholderText(QStringLiteral("Select a frame to see its bytes."));

    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(lstFrames);
    split->addWidget(txtDetail);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(bar);
    layout->addLayout(filters);
    layout->addWidget(split, 1);

    connect(cmdPause, &QPushButton::toggled, this, &BusMonitor::on_cmdPause_toggled);
    connect(cmdClear, &QPushButton::clicked, this, &BusMonitor::on_cmdClear_clicked);
    connect(cmdSave, &QPushButton::clicked, this, &BusMonitor::on_cmdSave_clicked);
    connect(cmdSaveCsv, &QPushButton::clicked, this, &BusMonitor::on_cmdSaveCsv_clicked);
    connect(txtNodes, &QLineEdit::textChanged, this, &BusMonitor::on_txtNodes_textChanged);
    connect(chkRefusals, &QCheckBox::toggled, this, &BusMonitor::on_chkRefusals_toggled);
    connect(cboCommand, &QComboBox::currentIndexChanged, this, &BusMonitor::on_cboCommand_currentIndexChanged);
    // Moving the current row, by click or by key, refreshes the detail pane.
    connect(lstFrames->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { showDetail(); });

    // Shares the library's one trace handler with the Nodes window.
    tracing_ = TraceTap::Attach(queue_.get());

    timer_ = new QTimer(this);
    timer_->setInterval(monitor::kDrainIntervalMs);
    connect(timer_, &QTimer::timeout, this, &BusMonitor::drain);
    timer_->start();
    updateStatus();
}

BusMonitor::~BusMonitor() {
    // Returns once no handler call is running, so the queue can go after it.
    if (tracing_) TraceTap::Detach(queue_.get());
}

void BusMonitor::drain() {
    QScrollBar* scroll = lstFrames->verticalScrollBar();
    // Whether the view sat at its end is read before new rows arrive; only then does it follow
    // them, so a user reading older rows is not pulled down.
    const bool at_end = scroll->value() == scroll->maximum();
    QElapsedTimer spent;
    spent.start();
    bool changed = false;
    do {
        batch_.clear();
        queue_->Take(batch_, monitor::kBatch);
        // An empty queue ends the loop before append, so the model is trimmed only when frames
        // arrived.
        if (batch_.empty()) break;
        model_.append(batch_, row_limit_, byte_limit_);
        changed = true;
    } while (spent.elapsed() < monitor::kDrainBudgetMs);
    // Whatever is left waits for the next tick, so the window stays responsive.
    if (changed && at_end) lstFrames->scrollToBottom();
    // The command box and the status line are updated on every tick, even when nothing arrived, so
    // the queue's counts of dropped frames still show while paused.
    updateCommands();
    updateStatus();
}

void BusMonitor::updateCommands() {
    // The box lists "All commands" and then each name seen once, alphabetically.
    const QStringList& names = model_.commandNames();
    // Starts at count minus one, the number of names already added, since the box holds All
    // commands plus one entry per known name. Each new name goes before the first entry that sorts
    // after it, never before index 0, and keeps its index in the model's name list as item data.
    for (auto index = static_cast<int>(cboCommand->count()) - 1; index < names.size(); ++index) {
        int at = 1;
        while (at < cboCommand->count() && QString::compare(cboCommand->itemText(at), names[index]) < 0) ++at;
        cboCommand->insertItem(at, names[index], index);
    }
}

int BusMonitor::shownRows() const { return proxy_.rowCount(); }

int BusMonitor::sourceRow(int shown) const { return proxy_.mapToSource(proxy_.index(shown, 0)).row(); }

bool BusMonitor::saveTo(const QString& path, QString* error, Format format) const {
    // QSaveFile writes to a temporary file and replaces path only on commit, so a failed save
    // leaves any old file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error != nullptr) *error = file.errorString();
        return false;
    }
    QTextStream out(&file);
    const bool csv = format == Format::Csv;
    // CSV: a header line and one line per frame, CR LF as spreadsheets expect.
    // Text: tab-separated, the bytes in hex on a line of their own after each frame.
    const auto line = [&out, csv](const QStringList& fields) {
        if (!csv) {
            out << fields.join(QChar('\t')) << '\n';
            return;
        }
        out << textfmt::CsvLine(fields) << "\r\n";
    };
    QStringList fields;
    for (int c = 0; c < FrameModel::kColumns; ++c)
        fields << model_.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    if (csv) {
        // Latencies as plain numbers, so a spreadsheet can reckon with them.
        fields[FrameModel::kLatency] = QStringLiteral("Latency (ms)");
        fields << QStringLiteral("Raw");
    }
    line(fields);
    // Only the rows the proxy shows are written, in the order shown, each read from the source row
    // it maps to.
    for (int r = 0; r < shownRows(); ++r) {
        const int source = sourceRow(r);
        fields.clear();
        for (int c = 0; c < FrameModel::kColumns; ++c) fields << model_.text(source, c);
        const monitor::FrameRow& row = model_.row(source);
        const QString raw = monitor::HexBytes({row.bytes.data(), row.bytes.size()});
        if (csv) {
            fields[FrameModel::kLatency] = textfmt::LatencyText(row.latency_ns, false);
            fields << raw;
            line(fields);
        } else {
            line(fields);
            out << '\t' << raw << '\n';
        }
    }
    out.flush();
    // commit fails if any write failed, so a write error is reported here, once, rather than at
    // each line.
    if (!file.commit()) {
        if (error != nullptr) *error = file.errorString();
        return false;
    }
    return true;
}

void BusMonitor::on_cmdPause_toggled(bool paused) {
    // Pausing happens in the queue, which counts what it does not keep while paused for the status
    // line.
    queue_->setPaused(paused);
    cmdPause->setText(paused ? QStringLiteral("&Resume") : QStringLiteral("&Pause"));
    updateStatus();
}

void BusMonitor::on_cmdClear_clicked() {
    // Clears the rows and the removed-row counts in the model and the drop counts in the queue;
    // the command box keeps its names.
    batch_.clear();
    model_.clear();
    queue_->resetCounts();
    txtDetail->clear();
    updateStatus();
}

void BusMonitor::on_cmdSave_clicked() { save(Format::Text); }

void BusMonitor::on_cmdSaveCsv_clicked() { save(Format::Csv); }

void BusMonitor::save(Format format) {
    const std::optional<QString> path = Dialogs().saveFileName(
        QStringLiteral("Save Bus Monitor"),
        format == Format::Csv ? QStringLiteral("busmonitor.csv") : QStringLiteral("busmonitor.txt"));
    // A cancelled dialog or an empty name saves nothing.
    if (!path || path->isEmpty()) return;
    QString error;
    if (!saveTo(*path, &error, format)) {
        Dialogs().message(QStringLiteral("Cannot write %1: %2").arg(*path, error), QStringLiteral("Bus Monitor"));
    }
}

void BusMonitor::on_txtNodes_textChanged(const QString& text) {
    const std::optional<textfmt::NodeRanges> ranges = textfmt::ParseNodeFilter(text);
    // An unparsable filter turns the field red and leaves the last valid ranges in force.
    txtNodes->setStyleSheet(ranges ? QString() : QStringLiteral("QLineEdit { background: #ffd0d0; }"));
    txtNodes->setToolTip(ranges ? QString() : QStringLiteral("Node numbers 0 to 65535 and ranges such as 1-5"));
    if (ranges) proxy_.setRanges(*ranges);
    updateStatus();
}

void BusMonitor::on_chkRefusals_toggled(bool only) {
    proxy_.setRefusalsOnly(only);
    updateStatus();
}

void BusMonitor::on_cboCommand_currentIndexChanged(int index) {
    // Item data holds the command's index in the model's name list, and All commands holds -1; an
    // index of -1, from an empty box, also shows every command.
    proxy_.setCommand(index < 0 ? -1 : cboCommand->itemData(index).toInt());
    updateStatus();
}

void BusMonitor::updateStatus() {
    QString text;
    if (!tracing_) {
        text = QStringLiteral("The library offers no trace; no frames can be shown.");
    } else {
        text = QStringLiteral("%1 frames, %2 shown").arg(model_.rowCount()).arg(proxy_.rowCount());
        if (queue_->paused()) text += QStringLiteral(", paused");
        // Each count is added only when it is not zero.
        if (const auto n = queue_->droppedPaused()) text += QStringLiteral(", %1 not kept while paused").arg(n);
        if (const auto n = queue_->droppedFull()) {
            text +=
                QStringLiteral(", %1 lost (queue full, %2)").arg(n).arg(monitor::DataSize(queue_->droppedFullBytes()));
        }
        if (const auto n = model_.removedRows()) {
            text += QStringLiteral(", %1 oldest removed (%2)").arg(n).arg(monitor::DataSize(model_.removedBytes()));
        }
    }
    lblStatus->setText(text);
}

void BusMonitor::showDetail() {
    const QModelIndex current = lstFrames->currentIndex();
    if (!current.isValid()) {
        txtDetail->clear();
        return;
    }
    // The current index belongs to the proxy. The detail and the pairing use the source row, and
    // the paired row may be one the filter hides.
    const int r = proxy_.mapToSource(current).row();
    const int paired = model_.pairedRow(r);
    txtDetail->setPlainText(monitor::FrameDetail(model_.row(r), paired < 0 ? nullptr : &model_.row(paired)));
}

BusMonitor* OpenBusMonitor() {
    // One Bus Monitor at a time; the QPointer becomes null once the window is deleted.
    static QPointer<BusMonitor> open;
    return openSingleWindow(open, [&] { return new BusMonitor(); });
}

}  // namespace nb
