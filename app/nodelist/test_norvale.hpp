// The node list window: opens the network, queries a range of node addresses,
// shows the answering nodes and their modules as a tree, and leads to the node
// picture and the module test windows.
#pragma once

#include <QHash>
#include <QWidget>

#include <cstdint>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTextEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace nb {

class PictureBox;

// Base port of the nodes: 2435, or $NV_BASE_PORT when it holds a port number.
std::uint16_t BasePort();

// Why this system cannot open IPX sockets (the system's own words), or nullopt
// when it can. Asks the kernel for a socket of the family and closes it again.
std::optional<QString> IpxUnavailableReason();
// Replaces that check for node lists built afterwards (tests); null restores it.
using IpxCheck = std::optional<QString> (*)();
void setIpxCheck(IpxCheck check);

class TestNorvale : public QWidget {
    Q_OBJECT
public:
    explicit TestNorvale(QWidget* parent = nullptr);

    // The load step: resets the log, fills the module tables, enables Query Nodes.
    void Form_Load();

    // The width the controls were laid out for, or more when they need it, and the
    // height they need at that width.
    QSize sizeHint() const override;

    // Tree entry with this key; null when there is none.
    QTreeWidgetItem* findEntry(const QString& key) const;
    static QString entryKey(const QTreeWidgetItem* item);

public slots:
    void on_optIPX_toggled(bool checked);
    void on_optUDP_toggled(bool checked);
    void on_cmdAddIP_clicked();
    void on_cmdRemoveIP_clicked();
    void on_chkBuffered_toggled(bool checked);
    void on_cmdUpdateNodes_clicked();
    void on_cmdDone_clicked();
    void on_cmdQueryNode_clicked();
    void on_tvNodes_NodeClick(QTreeWidgetItem* item);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QTreeWidgetItem* addEntry(QTreeWidgetItem* parent, const QString& key, const QString& text);
    // Asks for a node address until the answer is a number in min_value..255;
    // nullopt when the user cancels.
    std::optional<std::int16_t> askAddress(const QString& prompt, const QString& title, const QString& default_answer,
                                           std::int16_t min_value);
    // Opens the network for the chosen protocol. On failure logs it, leaves the
    // network closed and gives the text that tells the user the library's reason.
    std::optional<QString> openNetwork(std::uint16_t timeout);

    QTextEdit* Text1 = nullptr;
    QTreeWidget* tvNodes = nullptr;
    QPushButton* cmdQueryNode = nullptr;
    QCheckBox* chkBuffered = nullptr;
    QRadioButton* optIPX = nullptr;
    QRadioButton* optUDP = nullptr;
    QPushButton* cmdUpdateNodes = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* txtNetworkTimeout = nullptr;
    QPushButton* cmdDone = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* cmdAddIP = nullptr;
    QPushButton* cmdRemoveIP = nullptr;
    QLineEdit* txtAddIP = nullptr;
    PictureBox* Picture1 = nullptr;
    QHash<QString, QTreeWidgetItem*> entries_;  // tree entries by key
};

}  // namespace nb
