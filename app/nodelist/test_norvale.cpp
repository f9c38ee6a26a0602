/*
 * Builds and drives the node list window. The constructor lays out the tree, the query and update
 * buttons, the protocol choice and the IP search address controls, and then wires each control to
 * its handler. Form_Load starts the log and the module tables and only then enables Query Nodes. A
 * query reads the timeout and an address range and opens the network with the chosen protocol. It
 * adds one tree entry per address, and for each node that answers, one child per module. Entries
 * are found through entries_ by key, and module keys carry the numbers a click needs to open a
 * module or draw a node.
 */
#include "test_norvale.hpp"

#include "../picture/base_display.hpp"
#include "../picture/shapes.hpp"
#include "../shell/app_state.hpp"
#include "../shell/dialogs.hpp"
#include "../shell/library.hpp"
#include "../shell/log.hpp"
#include "../shell/module_tables.hpp"
#include "../shell/windows.hpp"
#include "../windows/widget_builders.hpp"
#include "../windows/window_fit.hpp"

#include "nv_catalogue.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

namespace nb {
namespace {

// The default port, used unless NV_BASE_PORT holds a number from 1 to 65535.
constexpr std::uint16_t kBasePort = 2435;
constexpr std::uint8_t kRetryCount = 3;
// The role under which each tree item stores its key.
constexpr int kKeyRole = Qt::UserRole;
constexpr int kTreeRows = 12;  // entries the tree shows without scrolling

// The default check, put back by setIpxCheck when it is given null.
std::optional<QString> systemIpxCheck() { return IpxUnavailableReason(); }

IpxCheck& ipxCheck() {
    // Starts as the system check; the constructor calls whatever check is stored here.
    static IpxCheck check = systemIpxCheck;
    return check;
}

// A whole number in -32768..32767, as the answer of an input box; nullopt otherwise.
std::optional<std::int16_t> toInt16(const QString& text) {
    bool ok = false;
    // Spaces around the number are ignored; "abc", "" and "40000" all give nullopt.
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < INT16_MIN || value > INT16_MAX) return std::nullopt;
    return static_cast<std::int16_t>(value);
}

// Fields 1..5 of a module entry key "M-index-slot-type-subtype-status".
std::optional<std::array<int, 5>> splitModuleKey(const QString& key) {
    const QStringList parts = key.split('-');
    // Key M-3-2-16-0-1 gives the fields 3, 2, 16, 0 and 1. A key of only five parts leaves the
    // fifth field at 0, and any field that is not a number rejects the key.
    if (parts.size() < 5 || !parts[0].startsWith('M')) return std::nullopt;
    std::array<int, 5> fields{};
    for (int i = 1; i < parts.size() && i <= 5; ++i) {
        bool ok = false;
        fields[static_cast<std::size_t>(i - 1)] = parts[i].toInt(&ok);
        if (!ok) return std::nullopt;
    }
    return fields;
}

QPixmap drawnLogo(QSize size) {
    QPixmap pixmap(size);
    pixmap.fill(QColor(0, 0, 128));
    QPainter painter(&pixmap);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setBold(true);
    // Half the height but at least 10 pixels: for the 28-pixel picture the text is 14 pixels high.
    font.setPixelSize(std::max(10, size.height() / 2));
    painter.setFont(font);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("Norvale"));
    return pixmap;
}

}  // namespace

std::optional<QString> IpxUnavailableReason() {
    // Opening a socket tests whether the system has the IPX family; the socket is closed at once.
    const int fd = ::socket(AF_IPX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        ::close(fd);
        return std::nullopt;
    }
    // Only a missing family means no IPX; any other refusal is left to the
    // network's own opening, which reports it.
    const int error = errno;
    // For example, a permission refusal returns nullopt here, so IPX stays selectable.
    if (error != EAFNOSUPPORT && error != EPROTONOSUPPORT) return std::nullopt;
    return QString::fromLocal8Bit(std::strerror(error));
}

// A null check restores the system check.
void setIpxCheck(IpxCheck check) { ipxCheck() = check != nullptr ? check : systemIpxCheck; }

std::uint16_t BasePort() {
    bool ok = false;
    const uint port = qEnvironmentVariable("NV_BASE_PORT").toUInt(&ok);
    // An unset variable, text, "0" or "70000" all fall back to the default port.
    return ok && port > 0 && port <= 65535 ? static_cast<std::uint16_t>(port) : kBasePort;
}

TestNorvale::TestNorvale(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TestNorvale"));
    setWindowTitle(QStringLiteral("Node List"));

    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("Frame1"));
    frame->setFrameShape(QFrame::StyledPanel);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(2, 2, 2, 2);
    outer->addWidget(frame);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->setSpacing(3);

    Text1 = named(new QTextEdit(frame), QStringLiteral("Text1"));
    Text1->setReadOnly(true);
    Text1->setFrameShape(QFrame::NoFrame);
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Text1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette text_palette = Text1->palette();
    text_palette.setColor(QPalette::Base, text_palette.color(QPalette::Button));
    Text1->setPalette(text_palette);
    QFont small = Text1->font();
    small.setPointSize(8);
    Text1->setFont(small);
    Text1->setPlainText(QStringLiteral("Click \"+\" to expand the list.\nClick \"Node #\" for picture."));
    // The text is selected first so the centring applies to both lines, and the cursor then moves
    // back to the start.
    Text1->selectAll();
    Text1->setAlignment(Qt::AlignCenter);
    Text1->moveCursor(QTextCursor::Start);
    // Tall enough for exactly the two hint lines, since both scroll bars are off.
    Text1->setFixedHeight(2 * Text1->fontMetrics().lineSpacing() + 6);
    layout->addWidget(Text1);

    tvNodes = named(new QTreeWidget(frame), QStringLiteral("tvNodes"));
    tvNodes->setHeaderHidden(true);
    tvNodes->setColumnCount(1);
    layout->addWidget(tvNodes, 1);

    cmdQueryNode = button(frame, QStringLiteral("cmdQueryNode"), QStringLiteral("&Query Nodes"));
    // Stays disabled until Form_Load has started the log and the module tables.
    cmdQueryNode->setEnabled(false);
    layout->addWidget(cmdQueryNode);

    chkBuffered = check(frame, QStringLiteral("chkBuffered"), QStringLiteral("&Buffered Mode"));
    layout->addWidget(chkBuffered);

    auto* protocols = new QHBoxLayout();
    optIPX = radio(frame, QStringLiteral("optIPX"), QStringLiteral("IPX"));
    optUDP = radio(frame, QStringLiteral("optUDP"), QStringLiteral("IP"));
    protocols->addWidget(optIPX);
    protocols->addWidget(optUDP);
    layout->addLayout(protocols);

    cmdUpdateNodes = button(frame, QStringLiteral("cmdUpdateNodes"), QStringLiteral("Update &Nodes"));
    // Shown only in buffered mode, by on_chkBuffered_toggled.
    cmdUpdateNodes->hide();
    layout->addWidget(cmdUpdateNodes);

    Label1 = label(frame, QStringLiteral("Label1"), QStringLiteral("NetWork Timeout"));
    layout->addWidget(Label1);
    // Read as milliseconds by on_cmdQueryNode_clicked, which accepts 0 to 65535.
    txtNetworkTimeout = edit(frame, QStringLiteral("txtNetworkTimeout"), QStringLiteral("100"));
    layout->addWidget(txtNetworkTimeout);

    cmdDone = button(frame, QStringLiteral("cmdDone"), QStringLiteral("&Done"));
    layout->addWidget(cmdDone);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, cmdDone, &QPushButton::click);

    Label2 =
        label(frame, QStringLiteral("Label2"),
              QStringLiteral("If your PC has multiple NIC's add an address for the sub-net you would like to use."));
    Label2->setWordWrap(true);
    Label2->hide();
    layout->addWidget(Label2);
    auto* ip_buttons = new QHBoxLayout();
    cmdAddIP = button(frame, QStringLiteral("cmdAddIP"), QStringLiteral("Add IP"));
    cmdRemoveIP = button(frame, QStringLiteral("cmdRemoveIP"), QStringLiteral("Remove IP"));
    for (QPushButton* b : {cmdAddIP, cmdRemoveIP}) {
        b->hide();
        b->setEnabled(false);
        ip_buttons->addWidget(b);
    }
    layout->addLayout(ip_buttons);
    txtAddIP = edit(frame, QStringLiteral("txtAddIP"), QStringLiteral("255.255.255.255"));
    txtAddIP->hide();
    layout->addWidget(txtAddIP);

    Picture1 = named(new PictureBox(QColor(0, 0, 128), frame), QStringLiteral("Picture1"));
    Picture1->setFixedHeight(28);
    layout->addWidget(Picture1);
    // The logo is drawn at the same width sizeHint gives the window.
    Picture1->setPixmap(drawnLogo(QSize(px(2640), 28)));

    // The controls of buffered mode and of IP keep their room while hidden, so
    // ticking a box or choosing a protocol moves nothing under the pointer.
    for (QWidget* w : std::initializer_list<QWidget*>{cmdUpdateNodes, Label2, cmdAddIP, cmdRemoveIP, txtAddIP}) {
        QSizePolicy policy = w->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        w->setSizePolicy(policy);
    }
    // Room for a dozen entries, and for a scroll bar under them when they get wide.
    auto* probe = new QTreeWidgetItem(tvNodes, QStringList{QStringLiteral("Node255")});
    const int row_height = tvNodes->sizeHintForRow(0);
    delete probe;
    // With 18-pixel rows, a 1-pixel frame and a 16-pixel scroll bar, this gives 12*18 + 2 + 16 =
    // 234 pixels.
    tvNodes->setMinimumHeight(kTreeRows * row_height + 2 * tvNodes->frameWidth() +
                              tvNodes->horizontalScrollBar()->sizeHint().height());

    // Where the system has no IPX, IP is the only choice that can work.
    if (const std::optional<QString> reason = ipxCheck()()) {
        optIPX->setEnabled(false);
        optIPX->setToolTip(QStringLiteral("IPX is not available on this system: %1.").arg(*reason));
        optUDP->setChecked(true);
        on_optUDP_toggled(true);
    } else {
        // Checking IPX before the connects leaves the IP controls hidden and disabled, as they
        // were created.
        optIPX->setChecked(true);
    }

    connect(optIPX, &QRadioButton::toggled, this, &TestNorvale::on_optIPX_toggled);
    connect(optUDP, &QRadioButton::toggled, this, &TestNorvale::on_optUDP_toggled);
    connect(cmdAddIP, &QPushButton::clicked, this, &TestNorvale::on_cmdAddIP_clicked);
    connect(cmdRemoveIP, &QPushButton::clicked, this, &TestNorvale::on_cmdRemoveIP_clicked);
    connect(chkBuffered, &QCheckBox::toggled, this, &TestNorvale::on_chkBuffered_toggled);
    connect(cmdUpdateNodes, &QPushButton::clicked, this, &TestNorvale::on_cmdUpdateNodes_clicked);
    connect(cmdDone, &QPushButton::clicked, this, &TestNorvale::on_cmdDone_clicked);
    connect(cmdQueryNode, &QPushButton::clicked, this, &TestNorvale::on_cmdQueryNode_clicked);
    // Only the item is passed on; the clicked column does not matter.
    connect(tvNodes, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item, int) { on_tvNodes_NodeClick(item); });
}

QSize TestNorvale::sizeHint() const {
    const int width = std::max(px(2640), minimumSizeHint().width());
    // The height also allows for heightForWidth at the chosen width, which the word-wrapped Label2
    // can raise.
    const int height = std::max({px(5640), minimumSizeHint().height(), heightForWidth(width)});
    return {width, height};
}

void TestNorvale::showEvent(QShowEvent* event) {
    FitWindowToContent(this);
    QWidget::showEvent(event);
}

void TestNorvale::Form_Load() {
    AppState& app = App();
    // Each start forgets an Add IP click, so no search address is added until Add IP is clicked
    // again.
    app.AddIPRequested = false;
    app.LogFileNumber = 1;
    StartLog();
    InitModuleTables();
    cmdQueryNode->setEnabled(true);
}

// Null when no entry has that key.
QTreeWidgetItem* TestNorvale::findEntry(const QString& key) const { return entries_.value(key, nullptr); }

QString TestNorvale::entryKey(const QTreeWidgetItem* item) {
    // Empty for a null item, which on_tvNodes_NodeClick then ignores.
    return item != nullptr ? item->data(0, kKeyRole).toString() : QString();
}

QTreeWidgetItem* TestNorvale::addEntry(QTreeWidgetItem* parent, const QString& key, const QString& text) {
    if (findEntry(key) != nullptr) return nullptr;  // keys are unique; a repeat is left out
    // A null parent makes a top-level node entry.
    auto* item = parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tvNodes);
    item->setText(0, text);
    item->setData(0, kKeyRole, key);
    entries_.insert(key, item);
    return item;
}

void TestNorvale::on_optIPX_toggled(bool checked) {
    // The button that became unchecked is ignored, so each change of protocol is handled once.
    if (!checked) return;
    for (QWidget* w : std::initializer_list<QWidget*>{Label2, cmdAddIP, cmdRemoveIP, txtAddIP}) w->hide();
}

void TestNorvale::on_optUDP_toggled(bool checked) {
    if (!checked) return;
    for (QWidget* w : std::initializer_list<QWidget*>{Label2, cmdAddIP, cmdRemoveIP, txtAddIP}) w->show();
    // The IP buttons start disabled and stay enabled after IP has been chosen once.
    cmdAddIP->setEnabled(true);
    cmdRemoveIP->setEnabled(true);
}

// Only records the request. The address itself is added after the network opens in the next query,
// as the field then reads.
void TestNorvale::on_cmdAddIP_clicked() { App().AddIPRequested = true; }

void TestNorvale::on_cmdRemoveIP_clicked() {
    const QByteArray address = txtAddIP->text().toLatin1();
    // A result of 0 is taken as a refusal of the address.
    if (lib::NV_NetworkRemoveIPSearchAddress(address.constData()) == 0) {
        Dialogs().message(QStringLiteral("The address you entered could not be removed from the search list, ensure "
                                         "that you typed it in the proper format."),
                          QStringLiteral("IP Search Address Error"));
    }
}

void TestNorvale::on_chkBuffered_toggled(bool checked) {
    // The mode is kept in the application state as 1 or 0.
    App().BufferedMode = checked ? 1 : 0;
    cmdUpdateNodes->setVisible(checked);
}

void TestNorvale::on_cmdUpdateNodes_clicked() {
    AppState& app = App();
    // The found count is clamped to 0..kMaxFoundNodes, so a count outside that range is never
    // passed to the library.
    const auto count = static_cast<std::uint32_t>(std::clamp(app.FoundNodeCount, 0, kMaxFoundNodes));
    // The base display's TX LED is lit for the length of the update call.
    BaseDisplay().TurnOnTXLED();
    lib::NV_Buffered_UpdateNodes(app.FoundNodes.data(), count);
    BaseDisplay().TurnOffTXLED();
}

void TestNorvale::on_cmdDone_clicked() { Shutdown(); }

std::optional<std::int16_t> TestNorvale::askAddress(const QString& prompt, const QString& title,
                                                    const QString& default_answer, std::int16_t min_value) {
    // Asks again until the answer is a whole number from the larger of min_value and 1 up to 255.
    // With min_value 10, both "5" and "300" repeat the question.
    for (;;) {
        const std::optional<QString> answer = Dialogs().inputText(prompt, title, default_answer);
        if (!answer) return std::nullopt;  // Cancel ends the query
        const auto number = toInt16(*answer);
        if (number && *number >= min_value && *number >= 1 && *number <= 255) return *number;
    }
}

std::optional<QString> TestNorvale::openNetwork(std::uint16_t timeout) {
    // IP is used whenever the IPX button is not checked.
    const bool ipx = optIPX->isChecked();
    // The timeout is also set on its own before the network is opened with it.
    lib::NV_NetworkTimeout(timeout);
    // A non-zero result means the network opened, and no message is built.
    if (lib::NV_NetworkInit(BasePort(), ipx ? NV_PROTOCOL_IPX : NV_PROTOCOL_UDP, timeout, kRetryCount) != 0) {
        return std::nullopt;
    }
    WriteLog(QStringLiteral("The network failed to initialize"));
    const std::uint32_t code = lib::NV_GetLastErrorCode();
    const char* text = lib::NV_GetLastErrorCodeString();
    QString reason = text != nullptr ? QString::fromLatin1(text) : QString();
    if (reason.isEmpty()) reason = QStringLiteral("The library gave no reason.");
    // The error number is added only when it is non-zero, for example "... (error 5)".
    if (code != 0) reason += QStringLiteral(" (error %1)").arg(code);
    // A failed start leaves the receive thread and any sockets it made in place;
    // closing them lets the next attempt start afresh.
    lib::NV_NetworkClose();
    return QStringLiteral("The network could not be opened with the %1 protocol.\n\n%2")
        .arg(ipx ? QStringLiteral("IPX") : QStringLiteral("IP"), reason);
}

void TestNorvale::on_cmdQueryNode_clicked() {
    bool timeout_ok = false;
    // toUInt rejects "-1" and "", but it accepts values above 16 bits, so those are checked
    // separately.
    const uint timeout = txtNetworkTimeout->text().trimmed().toUInt(&timeout_ok);
    if (!timeout_ok || timeout > 65535) {
        Dialogs().message(QStringLiteral("The network timeout must be a whole number of milliseconds from 0 to 65535."),
                          QStringLiteral("NetWork Timeout"));
        txtNetworkTimeout->setFocus();
        txtNetworkTimeout->selectAll();
        return;
    }

    const std::optional<std::int16_t> start =
        askAddress(QStringLiteral("Enter the STARTING node address. The address must be between 1 and 255."),
                   QStringLiteral("Start Node"), QStringLiteral("1"), 1);
    if (!start) return;
    // The end prompt and its check both use the start, so the range can never run backwards.
    const std::optional<std::int16_t> end =
        askAddress(QStringLiteral("Enter the ENDING node address. The address must be between %1 and 255.").arg(*start),
                   QStringLiteral("End Node"), QStringLiteral("99"), *start);
    if (!end) return;
    AppState& app = App();
    app.StartNode = *start;
    app.EndNode = *end;

    // Events are handled while the tree fills; a second press must not start another query.
    cmdQueryNode->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // On failure openNetwork has already closed the network, so the button is enabled again for
    // another try.
    if (const std::optional<QString> failure = openNetwork(static_cast<std::uint16_t>(timeout))) {
        QApplication::restoreOverrideCursor();
        cmdQueryNode->setEnabled(true);  // choose another protocol and try again
        Dialogs().message(*failure, QStringLiteral("Network Error"));
        return;
    }
    // The search address is added only once the network is open, and only after an Add IP click
    // since Form_Load.
    if (app.AddIPRequested) {
        const QByteArray address = txtAddIP->text().toLatin1();
        if (lib::NV_NetworkAddIPSearchAddress(address.constData()) == 0) {
            Dialogs().message(QStringLiteral("The address you entered could not be stored in the search list, "
                                             "ensure that you typed it in the proper format."),
                              QStringLiteral("IP Search Address Error"));
        }
    }
    // Every address in the range gets an entry, whether it answers or not; module entries are hung
    // under them below.
    for (int n = app.StartNode; n <= app.EndNode; ++n) {
        addEntry(nullptr, QStringLiteral("N%1").arg(n), QStringLiteral("Node%1").arg(n));
    }
    WriteLog(QStringLiteral("The network initialized with the IPX protocol."));

    // NodeOffset turns a node address into an index that counts from 1: with StartNode 5, node 7
    // gets index 7 - 4 = 3.
    app.NodeOffset = static_cast<std::int16_t>(app.StartNode - 1);
    app.FoundNodeCount = 0;
    bool overflow_logged = false;
    for (int n = app.StartNode; n <= app.EndNode; ++n) {
        std::uint8_t status = 0, byte_2 = 0, byte_1 = 0;
        // Each array has ten slots, and the loop below reads slots 0 to 8.
        std::uint8_t types[10] = {}, sub_types[10] = {}, bytes_b[10] = {};
        const int count =
            lib::NV_QueryNode(static_cast<std::uint16_t>(n), &status, types, sub_types, bytes_b, &byte_2, &byte_1);
        // A count of zero or less means the node did not answer, and its entry stays without
        // children.
        if (count <= 0) continue;
        // Nodes beyond kMaxFoundNodes are still listed, but they are not recorded for the update
        // cycle; the overflow is logged once per query.
        if (app.FoundNodeCount < kMaxFoundNodes) {
            app.FoundNodes[static_cast<std::size_t>(app.FoundNodeCount++)] = static_cast<std::uint16_t>(n);
        } else if (!overflow_logged) {
            // The update cycle's list holds the first 101 answering nodes; the
            // others are still listed and can be drawn and tested directly.
            WriteLog(QStringLiteral("More than %1 nodes answered; Update Nodes cycles the first %1 only.")
                         .arg(kMaxFoundNodes));
            overflow_logged = true;
        }
        const int index = n - app.NodeOffset;
        QTreeWidgetItem* node = findEntry(QStringLiteral("N%1").arg(n));
        if (node == nullptr) continue;
        // The base entry always uses slot 0 and type 0 with slot 0's sub-type. For example, index
        // 3, sub-type 2 and status 0 give the key M-3-0-0-2-0.
        addEntry(node, QStringLiteral("M-%1-0-0-%2-%3").arg(index).arg(sub_types[0]).arg(status), ModuleDescription(0));
        // Slots 0 to 8 are scanned, and a slot holding the base type is skipped wherever it
        // appears.
        for (int w = 0; w <= 8; ++w) {
            if (types[w] == nv::catalogue::type::kBase) continue;  // listed first
            addEntry(node,
                     QStringLiteral("M-%1-%2-%3-%4-%5").arg(index).arg(w).arg(types[w]).arg(sub_types[w]).arg(status),
                     ModelName(types[w], sub_types[w]));
            // Events are handled between modules so the tree redraws during the query, which is
            // why Query Nodes was disabled.
            QApplication::processEvents();
        }
    }

    QApplication::restoreOverrideCursor();  // Query Nodes stays disabled: one query per run
}

void TestNorvale::on_tvNodes_NodeClick(QTreeWidgetItem* item) {
    if (item == nullptr) return;
    const QString key = entryKey(item);
    // A module entry opens its module from the key's index, slot, type and sub-type; the status
    // field is not used.
    if (key.startsWith('M')) {
        const auto fields = splitModuleKey(key);
        if (!fields) return;
        // Draws the module's node first when another one is shown.
        OpenModule({static_cast<std::int16_t>((*fields)[0]), static_cast<std::int16_t>((*fields)[1]),
                    static_cast<std::uint8_t>((*fields)[2]), static_cast<std::uint8_t>((*fields)[3])});
        return;
    }
    // A node entry with no module children, such as one that did not answer, draws nothing.
    if (item->childCount() == 0 || !entryKey(item->child(0)).startsWith('M')) return;
    // The last child's key supplies the index and the type passed to DrawNode.
    const auto fields = splitModuleKey(entryKey(item->child(item->childCount() - 1)));
    if (!fields) return;
    BaseDisplay().DrawNode(static_cast<std::int16_t>((*fields)[0]), static_cast<std::uint8_t>((*fields)[2]));
}

}  // namespace nb
