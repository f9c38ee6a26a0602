// The Compare with Rack File window (menu File > Compare with Rack File...): the
// nodes of a rack file, and any extra node numbers asked for, queried one by one
// and compared with the file position by position, one coloured row per node and
// position with a summary line under the table; Save CSV... writes the table.
#pragma once

#include <rackfile/compare.hpp>
#include <rackfile/rack.hpp>

#include <QColor>
#include <QString>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;

namespace nb {

// What node `node` answers to a query through the library; nullopt when it does not.
std::optional<nv::rack::FoundNode> QueryFoundNode(std::uint16_t node);

class RackCompareWindow : public QWidget {
    Q_OBJECT
public:
    explicit RackCompareWindow(QWidget* parent = nullptr);

    // Reads the plan at `path` and starts querying its nodes (and the extra
    // ones); the rows appear when the last node has been asked. False, with the
    // reason shown and an empty table, when the file does not load, the extra
    // node numbers are not understood or the network is not open.
    bool compareWith(const QString& path);
    // True while nodes are being queried.
    bool busy() const { return !ask_.empty(); }

    const QString& planPath() const { return path_; }
    const std::vector<nv::rack::Row>& results() const { return rows_; }
    int rows() const;
    // The text of a cell as shown (columns as rackcompare::Column).
    QString text(int row, int column) const;
    QColor rowColor(int row) const;
    // The line under the table: the summary, the progress or why nothing was compared.
    QString summary() const;
    // Writes the table as CSV; false with the reason in `error`.
    bool saveCsv(const QString& path, QString* error) const;

    void on_cmdOpen_clicked();
    void on_cmdCompare_clicked();
    void on_cmdSaveCsv_clicked();

private:
    bool start();
    void step();
    void finish();
    void showRows();
    void fail(const QString& why, bool box);
    void updateButtons();

    QString path_;
    std::optional<nv::rack::Rack> plan_;
    std::vector<std::uint16_t> ask_;  // the nodes still to query, in order
    std::size_t asked_ = 0;
    std::size_t to_ask_ = 0;
    std::vector<nv::rack::FoundNode> found_;
    std::vector<nv::rack::Row> rows_;

    QPushButton* cmdOpen = nullptr;
    QPushButton* cmdCompare = nullptr;
    QPushButton* cmdSaveCsv = nullptr;
    QLabel* lblPlan = nullptr;
    QLineEdit* txtExtraNodes = nullptr;
    QTableWidget* lstResults = nullptr;
    QLabel* lblSummary = nullptr;
    QTimer* stepper_ = nullptr;
};

// Opens the window as a child window of the main frame, or brings the one already
// open to the front, and compares with the plan at `path` unless it is empty.
RackCompareWindow* OpenRackCompare(const QString& path);
// File > Compare with Rack File...: asks for a rack file, then OpenRackCompare.
void AskAndOpenRackCompare();

}  // namespace nb
