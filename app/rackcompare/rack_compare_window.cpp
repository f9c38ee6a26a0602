/*
 * Compares a live rack with a rack file plan. compareWith loads the plan, and start builds the
 * nodes to ask: the plan's nodes plus any extra numbers typed. A zero-interval timer then calls
 * step, which queries one node per event-loop turn and collects the answers in found_. When the
 * queue empties, finish runs nv::rack::compare and fills the table and the summary. fail stops the
 * work, clears the rows and reports why. Every stage calls updateButtons, which enables the
 * controls only while busy() is false.
 */
#include "rack_compare_window.hpp"

#include "../shell/dialogs.hpp"
#include "../shell/library.hpp"
#include "../shell/windows.hpp"
#include "compare_text.hpp"

#include <QApplication>
#include <QBrush>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <set>

namespace nb {
namespace {

const QString kTitle = QStringLiteral("Compare with Rack File");
const QString kFilter = QStringLiteral("Rack files (*.json)");
const QColor kRowText(0, 0, 0);
constexpr int kModules = 10;

// A cancelled dialog yields an empty string, which the callers treat as nothing chosen.
QString AskRackFile(const QString& start) { return Dialogs().openFileName(kTitle, start, kFilter).value_or(QString()); }

}  // namespace

// A count of zero or less means the node did not answer. The library fills the last two byte
// pointers as b2 and then b1; they are stored in the order b0, b1, b2.
std::optional<nv::rack::FoundNode> QueryFoundNode(std::uint16_t node) {
    std::uint8_t types[kModules] = {}, byte_a[kModules] = {}, byte_b[kModules] = {};
    std::uint8_t b0 = 0, b1 = 0, b2 = 0;
    const int count = lib::NV_QueryNode(node, &b0, types, byte_a, byte_b, &b2, &b1);
    if (count <= 0) return std::nullopt;
    nv::rack::FoundNode found{node, {b0, b1, b2}, {}};
    // Only the module types are kept, capped at kModules: a count of 12 keeps 10 types, and a
    // count of 3 keeps 3.
    found.types.assign(types, types + std::min(count, kModules));
    return found;
}

RackCompareWindow::RackCompareWindow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmRackCompare"));
    setWindowTitle(kTitle);

    cmdOpen = new QPushButton(QStringLiteral("&Open..."), this);
    cmdOpen->setObjectName(QStringLiteral("cmdOpen"));
    cmdOpen->setToolTip(QStringLiteral("Choose another rack file and compare the rack with it"));
    cmdCompare = new QPushButton(QStringLiteral("&Compare Again"), this);
    cmdCompare->setObjectName(QStringLiteral("cmdCompare"));
    cmdCompare->setToolTip(QStringLiteral("Read the rack file again and query its nodes again"));
    cmdSaveCsv = new QPushButton(QStringLiteral("Save C&SV..."), this);
    cmdSaveCsv->setObjectName(QStringLiteral("cmdSaveCsv"));
    cmdSaveCsv->setToolTip(QStringLiteral("Save the table as comma-separated values"));
    auto* planCaption = new QLabel(QStringLiteral("Plan:"), this);
    lblPlan = new QLabel(QStringLiteral("(none)"), this);
    lblPlan->setObjectName(QStringLiteral("lblPlan"));
    lblPlan->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* extraCaption = new QLabel(QStringLiteral("Also look for &nodes:"), this);
    txtExtraNodes = new QLineEdit(this);
    txtExtraNodes->setObjectName(QStringLiteral("txtExtraNodes"));
    txtExtraNodes->setPlaceholderText(QStringLiteral("such as 1-10,20"));
    txtExtraNodes->setToolTip(
        QStringLiteral("Node numbers 0 to 255 and ranges to query besides the planned nodes; those that answer "
                       "and are not in the plan are listed. Each silent node costs the network timeout per attempt."));
    extraCaption->setBuddy(txtExtraNodes);

    lstResults = new QTableWidget(0, rackcompare::kColumns, this);
    lstResults->setObjectName(QStringLiteral("lstResults"));
    lstResults->setHorizontalHeaderLabels(rackcompare::Headers());
    lstResults->setSelectionBehavior(QAbstractItemView::SelectRows);
    lstResults->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstResults->setWordWrap(false);
    lstResults->verticalHeader()->setVisible(false);
    // Row height is the font height plus 6 pixels.
    lstResults->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    lstResults->horizontalHeader()->setStretchLastSection(true);
    lblSummary = new QLabel(this);
    lblSummary->setObjectName(QStringLiteral("lblSummary"));
    lblSummary->setWordWrap(true);
    lblSummary->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdOpen);
    buttons->addWidget(cmdCompare);
    buttons->addWidget(cmdSaveCsv);
    buttons->addStretch(1);
    auto* plan = new QHBoxLayout;
    plan->addWidget(planCaption);
    plan->addWidget(lblPlan, 1);
    auto* extra = new QHBoxLayout;
    extra->addWidget(extraCaption);
    extra->addWidget(txtExtraNodes);
    extra->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(buttons);
    layout->addLayout(plan);
    layout->addLayout(extra);
    layout->addWidget(lstResults, 1);
    layout->addWidget(lblSummary);
    resize(820, 360);

    // One node per turn of the event loop: the window stays responsive while
    // silent nodes take their timeouts.
    stepper_ = new QTimer(this);
    stepper_->setInterval(0);
    connect(stepper_, &QTimer::timeout, this, &RackCompareWindow::step);
    connect(cmdOpen, &QPushButton::clicked, this, &RackCompareWindow::on_cmdOpen_clicked);
    connect(cmdCompare, &QPushButton::clicked, this, &RackCompareWindow::on_cmdCompare_clicked);
    connect(cmdSaveCsv, &QPushButton::clicked, this, &RackCompareWindow::on_cmdSaveCsv_clicked);
    // Only tints the field while typing; the text is parsed again when a comparison starts.
    connect(txtExtraNodes, &QLineEdit::textChanged, this, [this](const QString& text) {
        const bool understood = rackcompare::ParseExtraNodes(text).has_value();
        txtExtraNodes->setStyleSheet(understood ? QString() : QStringLiteral("QLineEdit { background: #ffd0d0; }"));
    });
    // With no path and no rows yet, only Open and the node field start enabled.
    updateButtons();
}

bool RackCompareWindow::compareWith(const QString& path) {
    // Stops any comparison in progress before the plan is replaced, so step never works through a
    // queue meant for the old plan.
    stepper_->stop();
    ask_.clear();
    path_ = path;
    lblPlan->setText(QDir::toNativeSeparators(path));
    // Reset before loading, so a failed load leaves no earlier plan behind.
    plan_.reset();
    try {
        // Load errors arrive as exceptions. encodeName converts the path to the local 8-bit file
        // name.
        plan_ = nv::rack::load_rack(QFile::encodeName(path).toStdString());
    } catch (const std::exception& e) {
        fail(QStringLiteral("The rack file does not load:\n%1").arg(QString::fromStdString(e.what())), true);
        return false;
    }
    return start();
}

bool RackCompareWindow::start() {
    // Cleared first, so a failure below shows an empty table rather than the previous result.
    rows_.clear();
    found_.clear();
    showRows();
    const std::optional<std::vector<std::uint16_t>> extra = rackcompare::ParseExtraNodes(txtExtraNodes->text());
    if (!extra) {
        fail(QStringLiteral("Also look for nodes: give node numbers 0 to 255 and ranges such as 1-10,20."), true);
        return false;
    }
    // Checked before any query is made; this failure is shown only in the summary, without a
    // message box.
    if (lib::NV_IsNetworkInitialized() != 1) {
        fail(QStringLiteral("The network is not open: press Query Nodes in the node list first, then compare again."),
             false);
        return false;
    }
    // The set merges the extra and planned nodes, dropping duplicates and sorting them: extra
    // "5,2" with planned nodes 2 and 7 asks 2, 5, 7 in that order.
    std::set<std::uint16_t> ask(extra->begin(), extra->end());
    for (const nv::rack::NodeSpec& node : plan_->nodes) ask.insert(node.number);
    ask_.assign(ask.begin(), ask.end());
    asked_ = 0;
    to_ask_ = ask_.size();
    // No planned and no extra nodes: the comparison is made at once with nothing found.
    if (ask_.empty()) {
        finish();
        return true;
    }
    // Shows the first node before the first timer tick, which is when it is actually queried.
    lblSummary->setText(QStringLiteral("Querying node %1 (1 of %2)...").arg(ask_.front()).arg(to_ask_));
    updateButtons();
    stepper_->start();
    return true;
}

void RackCompareWindow::step() {
    // Guards against a tick arriving after fail or compareWith has emptied the queue.
    if (ask_.empty()) {
        stepper_->stop();
        return;
    }
    const std::uint16_t node = ask_.front();
    // A silent node can block here for the network timeout, but only one node per tick.
    if (std::optional<nv::rack::FoundNode> answer = QueryFoundNode(node)) found_.push_back(std::move(*answer));
    ask_.erase(ask_.begin());
    ++asked_;
    if (ask_.empty()) {
        finish();
        return;
    }
    // asked_ + 1 is the position of the next node: after the first of 3 it reads "2 of 3".
    lblSummary->setText(
        QStringLiteral("Querying node %1 (%2 of %3)...").arg(ask_.front()).arg(asked_ + 1).arg(to_ask_));
}

void RackCompareWindow::finish() {
    stepper_->stop();
    // plan_ is loaded here, because finish is reached only through start after a successful load.
    rows_ = nv::rack::compare(*plan_, found_);
    showRows();
    lblSummary->setText(
        rackcompare::Summary(rows_, QDir::toNativeSeparators(path_), plan_->nodes.size(), found_.size()));
    updateButtons();
}

void RackCompareWindow::fail(const QString& why, bool box) {
    stepper_->stop();
    ask_.clear();
    rows_.clear();
    showRows();
    lblSummary->setText(why);
    updateButtons();
    // The summary always shows the reason; the message box only appears when box is set.
    if (box) Dialogs().message(why, kTitle);
}

void RackCompareWindow::showRows() {
    lstResults->setRowCount(static_cast<int>(rows_.size()));
    for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
        const nv::rack::Row& row = rows_[static_cast<std::size_t>(r)];
        const QStringList cells = rackcompare::Cells(row);
        // One brush is used for every cell in the row.
        const QBrush background(rackcompare::Background(row.result));
        for (int c = 0; c < rackcompare::kColumns; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            item->setTextAlignment(c == rackcompare::kNode ? Qt::AlignRight | Qt::AlignVCenter
                                                           : Qt::AlignLeft | Qt::AlignVCenter);
            item->setBackground(background);
            // Black text is set explicitly so it stays readable on the light row colours under any
            // palette.
            item->setForeground(QBrush(kRowText));
            lstResults->setItem(r, c, item);
        }
    }
    lstResults->resizeColumnsToContents();
}

void RackCompareWindow::updateButtons() {
    const bool idle = !busy();
    cmdOpen->setEnabled(idle);
    cmdCompare->setEnabled(idle && !path_.isEmpty());
    cmdSaveCsv->setEnabled(idle && !rows_.empty());
    txtExtraNodes->setEnabled(idle);
}

// This accessor and the ones below read back what the table and label show, not rows_.
int RackCompareWindow::rows() const { return lstResults->rowCount(); }

QString RackCompareWindow::text(int row, int column) const {
    const QTableWidgetItem* item = lstResults->item(row, column);
    return item != nullptr ? item->text() : QString();
}

// Takes the node cell's background, which every cell in the row shares.
QColor RackCompareWindow::rowColor(int row) const {
    const QTableWidgetItem* item = lstResults->item(row, rackcompare::kNode);
    return item != nullptr ? item->background().color() : QColor();
}

QString RackCompareWindow::summary() const { return lblSummary->text(); }

// QSaveFile replaces the target only on commit, so a failed or short write leaves any existing
// file as it was. error is optional and receives the reason on failure.
bool RackCompareWindow::saveCsv(const QString& path, QString* error) const {
    QSaveFile file(path);
    const QByteArray bytes = rackcompare::Csv(rows_).toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error != nullptr) *error = file.errorString();
        return false;
    }
    return true;
}

void RackCompareWindow::on_cmdOpen_clicked() {
    // The dialog starts in the folder of the current plan, or at its default when there is none.
    const QString path = AskRackFile(path_.isEmpty() ? QString() : QFileInfo(path_).absolutePath());
    if (!path.isEmpty()) compareWith(path);
}

void RackCompareWindow::on_cmdCompare_clicked() {
    // Reloads the file, so changes to the plan since the last comparison are picked up.
    if (!path_.isEmpty()) compareWith(path_);
}

void RackCompareWindow::on_cmdSaveCsv_clicked() {
    // The default name comes from the plan's base name: rack.json suggests rack-compare.csv.
    const std::optional<QString> path =
        Dialogs().saveFileName(QStringLiteral("Save Comparison"), QFileInfo(path_).completeBaseName() + "-compare.csv");
    // nullopt or an empty name means the dialog was cancelled.
    if (!path || path->isEmpty()) return;
    QString error;
    if (!saveCsv(*path, &error)) Dialogs().message(QStringLiteral("Cannot write %1: %2").arg(*path, error), kTitle);
}

RackCompareWindow* OpenRackCompare(const QString& path) {
    // The QPointer turns null when the window is destroyed. A path starts a comparison in the
    // window; an empty path only shows it.
    static QPointer<RackCompareWindow> open;
    RackCompareWindow* window = openSingleWindow(open, [] { return new RackCompareWindow; });
    if (!path.isEmpty()) window->compareWith(path);
    return window;
}

void AskAndOpenRackCompare() {
    // A cancelled dialog opens nothing.
    const QString path = AskRackFile(QString());
    if (!path.isEmpty()) OpenRackCompare(path);
}

}  // namespace nb
