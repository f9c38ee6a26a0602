/*
 * Keeps a table with one row per found node current from the traced traffic. Frames reach a
 * TraceQueue attached through TraceTap, and a timer drains them into a TrafficBook; a click on the
 * node list's update button drains the rest and ends the cycle in the book. refresh then rebuilds
 * each row from the found nodes in the application state, the book, the library's address and
 * retry count, and the node list's tree. The last error of each node lives in errors_ and survives
 * refreshes until silence or a new refusal overwrites it.
 */
#include "nodes_window.hpp"

#include "../monitor/frame_decode.hpp"
#include "../nodelist/test_norvale.hpp"
#include "../shell/app_state.hpp"
#include "../shell/library.hpp"
#include "../shell/windows.hpp"
#include "NorvaleProtocol.h"
#include "trace_tap.hpp"

#include <QBrush>
#include <QElapsedTimer>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace nb {

namespace health {
namespace {

// The timer fires every 200 ms, and a drain stops taking batches of up to 2000 frames after 30 ms,
// so a burst is spread over ticks instead of holding up the window.
constexpr int kDrainIntervalMs = 200;
constexpr int kDrainBudgetMs = 30;
constexpr std::size_t kBatch = 2000;
// silentRow recognises a silent row by this background, so changing the colour changes both the
// drawing and that test.
const QColor kSilentBackground(255, 190, 190);
const QColor kSilentText(140, 0, 0);

// The library's tick: the same clock, read here.
std::uint32_t NowTick() {
    using namespace std::chrono;
    // Truncated to 32 bits, the tick wraps about every 49.7 days; Silent compares ticks by
    // unsigned difference, which stays right across the wrap.
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

QString NodeAddress(std::uint16_t node) {
    char text[64] = {};
    // A result other than 1 and an empty text both show as a dash.
    if (lib::NV_GetNodeAddress(node, text, sizeof text) != 1 || text[0] == '\0') return QStringLiteral("-");
    return QString::fromLatin1(text);
}

// The entries under the node in the node list: its base first, then its modules.
QStringList NodeModules(const TestNorvale* list, std::uint16_t node) {
    QStringList names;
    // Tree entries are looked up by the text N and the node number, e.g. N3 for node 3; no list or
    // no such entry gives no modules.
    const QTreeWidgetItem* entry = list ? list->findEntry(QStringLiteral("N%1").arg(node)) : nullptr;
    for (int i = 0; entry != nullptr && i < entry->childCount(); ++i) names << entry->child(i)->text(0);
    return names;
}

std::vector<std::uint16_t> FoundNodes() {
    const AppState& app = App();
    // Clamping keeps a negative or too large count from reading outside FoundNodes; a negative
    // count gives no nodes.
    const int count = std::clamp(app.FoundNodeCount, 0, kMaxFoundNodes);
    return {app.FoundNodes.begin(), app.FoundNodes.begin() + count};
}

// Why a silent node is silent: a buffered cycle reports it on the base record,
// a direct exchange ends without a reply.
LastError SilentError(std::uint16_t node, bool cycle) {
    if (cycle) {
        const char* text = lib::NV_Buffered_GetErrorCodeString(node, nv::catalogue::kBaseSerialSlot);
        return {NV_ERR_NODE_SILENT, QString::fromLatin1(text != nullptr ? text : "")};
    }
    return {NV_ERR_NO_REPLY, QStringLiteral("No reply to the last request.")};
}

}  // namespace

QString ErrorCell(const LastError& error) {
    if (error.code == 0 && error.text.isEmpty()) return QStringLiteral("-");
    // toUpper turns the whole cell upper case, prefix included, so the prefix is lowered again:
    // code 41475 gives 41475 (0xA203).
    QString cell = QStringLiteral("%1 (0x%2)").arg(error.code).arg(error.code, 0, 16).toUpper();
    cell.replace(QStringLiteral("0X"), QStringLiteral("0x"));
    if (!error.text.isEmpty()) cell += ' ' + error.text;
    return cell;
}

QString RoundTripCell(const std::optional<std::uint32_t>& ms) {
    if (!ms) return QStringLiteral("-");
    return *ms == 0 ? QStringLiteral("<1 ms") : QStringLiteral("%1 ms").arg(*ms);
}

}  // namespace health

NodesWindow::NodesWindow(TestNorvale* list, QWidget* parent) : QWidget(parent), list_(list) {
    setObjectName(QStringLiteral("frmNodes"));
    setWindowTitle(QStringLiteral("Nodes"));

    cmdResetRetries = new QPushButton(QStringLiteral("&Reset Retries"), this);
    cmdResetRetries->setObjectName(QStringLiteral("cmdResetRetries"));
    cmdResetRetries->setToolTip(QStringLiteral("Sets the retry count of the chosen nodes (or of all) to 0"));
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));

    lstNodes = new QTableWidget(0, kColumns, this);
    lstNodes->setObjectName(QStringLiteral("lstNodes"));
    lstNodes->setHorizontalHeaderLabels({QStringLiteral("Node"), QStringLiteral("Address"), QStringLiteral("State"),
                                         QStringLiteral("Round trip"), QStringLiteral("Retries"),
                                         QStringLiteral("Last error"), QStringLiteral("Modules")});
    lstNodes->setSelectionBehavior(QAbstractItemView::SelectRows);
    lstNodes->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lstNodes->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstNodes->setWordWrap(false);
    lstNodes->verticalHeader()->setVisible(false);
    lstNodes->horizontalHeader()->setStretchLastSection(true);

    auto* bar = new QHBoxLayout;
    bar->addWidget(cmdResetRetries);
    bar->addSpacing(12);
    bar->addWidget(lblStatus, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(bar);
    layout->addWidget(lstNodes, 1);
    resize(960, 300);

    connect(cmdResetRetries, &QPushButton::clicked, this, &NodesWindow::on_cmdResetRetries_clicked);
    // The node list runs its cycle in its own handler of this button, connected
    // before this one: when this runs the cycle is over.
    if (list_ != nullptr) {
        if (auto* update = list_->findChild<QPushButton*>(QStringLiteral("cmdUpdateNodes"))) {
            connect(update, &QPushButton::clicked, this, &NodesWindow::cycleDone);
        }
    }

    // tracing_ is false when the library would not take the handler; the rows then still list the
    // nodes, and the status line says no traffic is seen.
    tracing_ = TraceTap::Attach(&queue_);
    timer_ = new QTimer(this);
    timer_->setInterval(health::kDrainIntervalMs);
    connect(timer_, &QTimer::timeout, this, &NodesWindow::drain);
    timer_->start();
    refresh();
}

NodesWindow::~NodesWindow() { TraceTap::Detach(&queue_); }

void NodesWindow::drain() {
    QElapsedTimer spent;
    spent.start();
    // Takes batches until one comes back empty or 30 ms have passed. It never calls EndCycle, so
    // silence found after a drain comes from the kSilentAfterMs timeout alone.
    do {
        batch_.clear();
        queue_.Take(batch_, health::kBatch);
        for (const monitor::TracedFrame& frame : batch_) book_.Feed(frame.direction, frame.bytes, frame.tick_ms);
    } while (!batch_.empty() && spent.elapsed() < health::kDrainBudgetMs);
    refresh();
}

void NodesWindow::cycleDone() {
    // Every frame of the cycle is queued by now: take them all.
    for (;;) {
        batch_.clear();
        queue_.Take(batch_, health::kBatch);
        // There is no time budget here: EndCycle must come after every reply of the cycle, or a
        // node that answered late in it would be marked given up.
        if (batch_.empty()) break;
        for (const monitor::TracedFrame& frame : batch_) book_.Feed(frame.direction, frame.bytes, frame.tick_ms);
    }
    book_.EndCycle();
    ++cycles_;
    refresh();
}

void NodesWindow::refresh() {
    const std::vector<std::uint16_t> nodes = health::FoundNodes();
    const std::uint32_t now = health::NowTick();
    // Rows that remain keep their items, so the loop below reuses them and creates items only for
    // new rows.
    lstNodes->setRowCount(static_cast<int>(nodes.size()));
    for (int r = 0; r < static_cast<int>(nodes.size()); ++r) {
        const std::uint16_t node = nodes[static_cast<std::size_t>(r)];
        const health::NodeTraffic* traffic = book_.Find(node);
        const bool silent = book_.Silent(node, now);
        // operator[] makes an empty error for a node seen the first time, and ErrorCell shows it
        // as a dash.
        health::LastError& error = errors_[node];
        // Silent is true only when the book has traffic for the node, so traffic is not null here;
        // given_up picks the cycle's error text over the no-reply one.
        if (silent) error = health::SilentError(node, traffic->given_up);
        // A refusal replaces the error only when the book's refusal count has moved since the last
        // refresh, so a refusal already shown does not overwrite a later silence error on every
        // refresh.
        if (traffic != nullptr && traffic->refusals != refusals_seen_[node]) {
            refusals_seen_[node] = traffic->refusals;
            const auto status = static_cast<std::uint8_t>(traffic->refusal);
            error = {status, monitor::NakStatusText(status)};
        }
        // Silence wins over earlier replies, then any reply seen, then a request awaiting one; a
        // node with no traffic shows a dash.
        QString state = QStringLiteral("-");
        if (silent) {
            state = QStringLiteral("SILENT");
        } else if (traffic != nullptr && traffic->replies > 0) {
            state = QStringLiteral("answering");
        } else if (traffic != nullptr && traffic->awaiting) {
            state = QStringLiteral("waiting");
        }
        const QStringList modules = health::NodeModules(list_, node);
        const QString cells[kColumns] = {
            QString::number(node),
            health::NodeAddress(node),
            state,
            health::RoundTripCell(traffic != nullptr ? traffic->round_trip_ms : std::nullopt),
            QString::number(lib::NV_GetNodeRetryCount(node)),
            health::ErrorCell(error),
            modules.join(QStringLiteral(", ")),
        };
        for (int c = 0; c < kColumns; ++c) {
            QTableWidgetItem* item = lstNodes->item(r, c);
            if (item == nullptr) {
                item = new QTableWidgetItem;
                lstNodes->setItem(r, c, item);
            }
            item->setText(cells[c]);
            item->setTextAlignment(c == kNode || c == kRetries ? Qt::AlignRight | Qt::AlignVCenter
                                                               : Qt::AlignLeft | Qt::AlignVCenter);
            item->setBackground(silent ? QBrush(health::kSilentBackground) : QBrush());
            item->setForeground(silent ? QBrush(health::kSilentText) : QBrush());
            QFont font = item->font();
            font.setBold(silent && c == kState);
            item->setFont(font);
        }
        // The loop above created every cell of the row, so this item exists.
        lstNodes->item(r, kModules)->setToolTip(modules.join('\n'));
    }
    lstNodes->resizeColumnsToContents();
    updateStatus();
}

void NodesWindow::updateStatus() {
    QString text = QStringLiteral("Update cycles seen: %1; direct requests are shown as they pass").arg(cycles_);
    if (!tracing_) text = QStringLiteral("The trace hook is not available: no traffic is seen");
    lblStatus->setText(text);
}

QString NodesWindow::text(int row, int column) const {
    const QTableWidgetItem* item = lstNodes->item(row, column);
    return item != nullptr ? item->text() : QString();
}

int NodesWindow::rows() const { return lstNodes->rowCount(); }

bool NodesWindow::silentRow(int row) const {
    const QTableWidgetItem* item = lstNodes->item(row, kState);
    // Reads the drawn cell, so the answer reflects the last refresh rather than the book.
    return item != nullptr && item->background().color() == health::kSilentBackground;
}

void NodesWindow::on_cmdResetRetries_clicked() {
    QSet<int> chosen;
    // With no row chosen every found node is reset. Rows map to nodes by position, in the order
    // refresh used.
    for (const QModelIndex& index : lstNodes->selectionModel()->selectedRows()) chosen.insert(index.row());
    const std::vector<std::uint16_t> nodes = health::FoundNodes();
    for (int r = 0; r < static_cast<int>(nodes.size()); ++r) {
        if (chosen.isEmpty() || chosen.contains(r)) lib::NV_ResetNodeRetryCount(nodes[static_cast<std::size_t>(r)]);
    }
    refresh();
}

NodesWindow* OpenNodesWindow(TestNorvale* list) {
    // The QPointer becomes null once the window is deleted; list only matters when a window is
    // created.
    static QPointer<NodesWindow> open;
    return openSingleWindow(open, [&] { return new NodesWindow(list); });
}

}  // namespace nb
