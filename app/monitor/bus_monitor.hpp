// The Bus Monitor: a child window of the main frame listing every datagram the
// library sends and receives, live, with the items decoded.
//
// The library's trace handler (on the caller's and on the receive thread) only
// copies frames into a TraceQueue; a timer on the user-interface thread takes them
// in bounded batches, decodes them and appends them to the list, so a flood of
// frames never blocks the library nor freezes the window. Queue and list each
// hold a bounded number of frames and of bytes; the status line counts what they
// let go.
#pragma once

#include "../shell/text_format.hpp"
#include "trace_queue.hpp"

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QTimer;

namespace nb {

namespace monitor {

struct FrameRow {
    std::int32_t direction = 0;
    std::uint16_t node = 0;
    int sequence = -1;  // -1 without a header
    std::uint32_t tick_ms = 0;
    std::int64_t wall_ms = 0;
    std::int64_t steady_ns = 0;
    // A reply's time since the request it answers (same node and sequence, the
    // latest such request before it); -1 for requests and unanswered replies.
    std::int64_t latency_ns = -1;
    std::uint64_t serial = 0;  // counts the rows appended since the list was made
    QString time;              // hh:mm:ss.zzz
    QString items;             // decoded items
    bool flagged = false;      // a refusal or a malformed datagram
    bool refused = false;      // a reply with an item refused (NAK)
    // The commands of its items, as indexes into FrameModel::commandNames(),
    // ascending and each once; commands without a name are left out.
    std::vector<std::uint16_t> commands;
    std::vector<std::uint8_t> bytes;
};

class FrameModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { kTime, kDirection, kNode, kSequence, kLatency, kLength, kItems, kColumns };

    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Decodes and appends frames, then removes the oldest rows beyond `limit` rows
    // and beyond `byte_limit` bytes held (frame bytes and the rows' texts; the
    // newest row stays whatever its size); returns how many were removed.
    std::size_t append(std::vector<TracedFrame>& frames, std::size_t limit, std::size_t byte_limit = kFrameBytesBudget);
    void clear();
    // Bytes the rows hold now, as append() counts them against its byte limit.
    std::size_t bytes() const { return bytes_; }
    // Rows removed since the last clear(), and the frame bytes they held.
    std::uint64_t removedRows() const { return removed_rows_; }
    std::uint64_t removedBytes() const { return removed_bytes_; }
    const FrameRow& row(int r) const { return rows_[static_cast<std::size_t>(r)]; }
    // The row of the reply to the request in row `r`, or of the request a reply
    // in row `r` answers (same node and sequence, looked for among the nearest
    // few thousand rows); -1 when there is none.
    int pairedRow(int r) const;
    // The cell's text as the list shows it.
    QString text(int r, int column) const;
    // Every command name seen since the model was made, in the order first seen;
    // rows name their commands by index into it. Clear() keeps it.
    const QStringList& commandNames() const { return command_names_; }

private:
    std::uint16_t commandIndex(const QString& name);
    void forgetRequest(const FrameRow& row);

    struct Request {
        std::int64_t steady_ns;
        std::uint64_t serial;  // of its row, so that removing the row forgets it
    };
    std::deque<FrameRow> rows_;
    std::unordered_map<std::uint32_t, Request> requests_;  // latest request by node and sequence
    QStringList command_names_;
    std::uint64_t next_serial_ = 0;
    std::size_t bytes_ = 0;
    std::uint64_t removed_rows_ = 0;
    std::uint64_t removed_bytes_ = 0;
};

// Lets through the rows of the chosen nodes, only refusals if asked, and only rows
// with an item of the chosen command (an index into FrameModel::commandNames(),
// -1 for every command).
class FrameFilterProxy : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setRanges(textfmt::NodeRanges ranges);
    void setRefusalsOnly(bool only);
    void setCommand(int command);

protected:
    bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;

private:
    textfmt::NodeRanges ranges_;
    bool refusals_only_ = false;
    int command_ = -1;
};

// Everything known about one frame, for the detail pane; `paired` is the frame's
// request or reply when known.
QString FrameDetail(const FrameRow& row, const FrameRow* paired = nullptr);

}  // namespace monitor

class BusMonitor : public QWidget {
    Q_OBJECT
public:
    explicit BusMonitor(QWidget* parent = nullptr);
    ~BusMonitor() override;  // removes the trace handler before the queue goes

    // Takes what the queue holds (in batches, for at most a few tens of
    // milliseconds) into the list. The timer calls it; tests may too.
    void drain();
    enum class Format {
        Text,  // tab-separated, each frame's bytes in hex on a line of their own
        Csv,   // comma-separated with a header line, the bytes in a last column
    };
    // Writes the listed (filtered) frames to `path`; false with a reason in `error`.
    bool saveTo(const QString& path, QString* error, Format format = Format::Text) const;
    void setRowLimit(std::size_t limit) { row_limit_ = limit; }
    void setByteLimit(std::size_t bytes) { byte_limit_ = bytes; }

    bool tracing() const { return tracing_; }
    monitor::TraceQueue& queue() { return *queue_; }
    monitor::FrameModel& frames() { return model_; }
    // Rows the list shows now (after the filters).
    int shownRows() const;
    // Source row of the shown row `r`.
    int sourceRow(int shown) const;

    void on_cmdPause_toggled(bool paused);
    void on_cmdClear_clicked();
    void on_cmdSave_clicked();
    void on_cmdSaveCsv_clicked();
    void on_txtNodes_textChanged(const QString& text);
    void on_chkRefusals_toggled(bool only);
    void on_cboCommand_currentIndexChanged(int index);

private:
    void updateStatus();
    void updateCommands();
    void showDetail();
    void save(Format format);

    std::unique_ptr<monitor::TraceQueue> queue_;
    monitor::FrameModel model_;
    monitor::FrameFilterProxy proxy_;
    bool tracing_ = false;
    std::size_t row_limit_ = 100000;
    std::size_t byte_limit_ = monitor::kFrameBytesBudget;
    std::vector<monitor::TracedFrame> batch_;

    QPushButton* cmdPause = nullptr;
    QPushButton* cmdClear = nullptr;
    QPushButton* cmdSave = nullptr;
    QPushButton* cmdSaveCsv = nullptr;
    QLineEdit* txtNodes = nullptr;
    QCheckBox* chkRefusals = nullptr;
    QComboBox* cboCommand = nullptr;
    QLabel* lblStatus = nullptr;
    QTableView* lstFrames = nullptr;
    QPlainTextEdit* txtDetail = nullptr;
    QTimer* timer_ = nullptr;
};

// Opens the Bus Monitor as a child window of the main frame, or brings the one
// already open to the front; returns it.
BusMonitor* OpenBusMonitor();

}  // namespace nb
