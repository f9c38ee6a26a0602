// The Nodes window (menu Tools > Nodes): one row per node the last Query Nodes
// found, with its address, its modules, whether it answers, the round-trip time
// of its last request, the library's retry count for it and its last error.
//
// It watches the traffic through the trace hook (a TraceQueue attached to the
// TraceTap, drained by a timer): in direct mode the rows follow what it sees;
// in buffered mode they are brought up to date after every update cycle, when
// every node still awaiting its reply is known to be silent.
#pragma once

#include "../monitor/trace_queue.hpp"
#include "traffic.hpp"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <map>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;

namespace nb {

class TestNorvale;

namespace health {

struct LastError {
    std::uint32_t code = 0;
    QString text;
};

// "41475 (0xA203) Node has not responded ...", or "-" for no error.
QString ErrorCell(const LastError& error);
// "<1 ms", "12 ms", or "-" when no round trip is known.
QString RoundTripCell(const std::optional<std::uint32_t>& ms);

}  // namespace health

class NodesWindow : public QWidget {
    Q_OBJECT
public:
    enum Column { kNode, kAddress, kState, kRoundTrip, kRetries, kError, kModules, kColumns };

    // `list` names the modules of each node and runs the update cycles; null
    // leaves the modules out and sees no cycle end (tests).
    explicit NodesWindow(TestNorvale* list = nullptr, QWidget* parent = nullptr);
    ~NodesWindow() override;  // detaches the queue before it goes

    // Takes the traced frames waiting into the traffic book and redraws the rows.
    // The timer calls it; tests may too.
    void drain();
    // After an update cycle: takes its frames, marks the nodes still awaiting a
    // reply silent and redraws.
    void cycleDone();
    // Rebuilds the rows from the found nodes, the traffic book and the library.
    void refresh();

    bool tracing() const { return tracing_; }
    const health::TrafficBook& traffic() const { return book_; }
    // The text of a cell as shown; row r is the r-th found node.
    QString text(int row, int column) const;
    int rows() const;
    // True when the row is drawn as silent.
    bool silentRow(int row) const;

    // Sets the retry count of the chosen nodes (all nodes when none is chosen) to 0.
    void on_cmdResetRetries_clicked();

private:
    void updateStatus();

    monitor::TraceQueue queue_;
    health::TrafficBook book_;
    std::map<std::uint16_t, health::LastError> errors_;
    std::map<std::uint16_t, std::uint64_t> refusals_seen_;  // refusals already taken into errors_
    std::vector<monitor::TracedFrame> batch_;
    std::uint64_t cycles_ = 0;
    bool tracing_ = false;
    TestNorvale* list_ = nullptr;

    QTableWidget* lstNodes = nullptr;
    QPushButton* cmdResetRetries = nullptr;
    QLabel* lblStatus = nullptr;
    QTimer* timer_ = nullptr;
};

// Opens the Nodes window as a child window of the main frame for the node list
// `list`, or brings the one already open to the front; returns it.
NodesWindow* OpenNodesWindow(TestNorvale* list);

}  // namespace nb
