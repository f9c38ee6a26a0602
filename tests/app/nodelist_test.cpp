// The node list window against the in-process simulator.
#include "app_test_support.hpp"
#include "layout_checks.hpp"

#include "nodelist/test_norvale.hpp"
#include "picture/base_display.hpp"
#include "picture/shapes.hpp"
#include "shell/app_state.hpp"
#include "shell/dialogs.hpp"
#include "shell/startup_frame.hpp"
#include "shell/windows.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>

using namespace nbtest;

namespace {

const QString kStartPrompt = "Enter the STARTING node address. The address must be between 1 and 255.";
const QString kNoFamily = "Address family not supported by protocol";

std::optional<QString> ipxPresent() { return std::nullopt; }
std::optional<QString> ipxMissing() { return kNoFamily; }

// Answers the system's IPX question for the node lists built in its lifetime.
struct IpxCheck {
    explicit IpxCheck(nb::IpxCheck check) { nb::setIpxCheck(check); }
    ~IpxCheck() { nb::setIpxCheck(nullptr); }
};

struct Window {
    // Unless told otherwise the system has IPX, so the list starts as it does there.
    explicit Window(nb::IpxCheck check = ipxPresent) : ipx(check) {
        nb::ResetApp();
        list.Form_Load();
    }
    template <typename T>
    T* get(const char* name) {
        T* child = list.findChild<T*>(QString::fromLatin1(name));
        if (child == nullptr) qFatal("no control %s", name);
        return child;
    }
    // Runs Query Nodes over IP (or IPX) for first..last with short timeouts.
    void query(int first, int last, bool ip = true) {
        (ip ? get<QRadioButton>("optUDP") : get<QRadioButton>("optIPX"))->setChecked(true);
        get<QLineEdit>("txtNetworkTimeout")->setText("40");
        dialogs.answers({QString::number(first), QString::number(last)});
        get<QPushButton>("cmdQueryNode")->click();
    }
    QStringList children(const QString& key) {
        QStringList out;
        QTreeWidgetItem* node = list.findEntry(key);
        for (int i = 0; node != nullptr && i < node->childCount(); ++i) {
            out << nb::TestNorvale::entryKey(node->child(i)) + " " + node->child(i)->text(0);
        }
        return out;
    }

    TempLog log;
    nb::ScriptedDialogs dialogs;
    nb::ScopedDialogs scoped{dialogs};
    IpxCheck ipx;
    nb::TestNorvale list;
};

// Positions of the node list's visible controls inside its frame, by name.
QMap<QString, QRect> ControlPlaces(QWidget* frame) {
    QMap<QString, QRect> places;
    for (QWidget* w : VisibleControls(frame)) places.insert(w->objectName(), InWindow(w, frame));
    return places;
}

}  // namespace

class NodeListTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() {
        nb::lib::NV_NetworkClose();
        nb::closeModuleWindows();
        nb::unregisterModuleWindows();
    }

    // Out-of-range and non-numeric answers bring each box back; the second box
    // names the first answer.
    void queryNodesAsksUntilTheRangeIsValid() {
        Window w;
        w.get<QLineEdit>("txtNetworkTimeout")->setText("20");
        w.get<QRadioButton>("optUDP")->setChecked(true);
        w.dialogs.answer(QString("0"));
        w.dialogs.answer(QString("256"));
        w.dialogs.answer(QString("abc"));
        w.dialogs.answer(QString("7"));
        w.dialogs.answer(QString("3"));
        w.dialogs.answer(QString(" 9 "));
        w.get<QPushButton>("cmdQueryNode")->click();

        QCOMPARE(w.dialogs.inputs.size(), 6u);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(w.dialogs.inputs[i].text, kStartPrompt);
            QCOMPARE(w.dialogs.inputs[i].title, QStringLiteral("Start Node"));
        }
        for (int i = 4; i < 6; ++i) {
            QCOMPARE(w.dialogs.inputs[i].text,
                     QStringLiteral("Enter the ENDING node address. The address must be between 7 and 255."));
            QCOMPARE(w.dialogs.inputs[i].title, QStringLiteral("End Node"));
        }
        const nb::AppState& app = nb::App();
        QCOMPARE(app.StartNode, 7);
        QCOMPARE(app.EndNode, 9);
        QCOMPARE(app.NodeOffset, 6);
        QCOMPARE(app.FoundNodeCount, 0);
        QCOMPARE(w.get<QTreeWidget>("tvNodes")->topLevelItemCount(), 3);
        QVERIFY(!w.get<QPushButton>("cmdQueryNode")->isEnabled());
        QCOMPARE(LogEntries(),
                 (QStringList{"Initializing Network File", "The network initialized with the IPX protocol."}));
    }

    // Range 10..12 with only node 11 answering: entries, keys, found nodes; a click
    // on a module entry selects it and opens its registered window (closing the
    // open one), a click on the node draws it.
    void treeAndSelection() {
        auto sim = StartSim({Node(11, {Module(1, 1), Module(9, 2), Module(0, 0)}, 3)});
        Window w;
        // The tree fills while events run; Query Nodes cannot be pressed meanwhile.
        std::optional<bool> enabled_while_querying;
        QTimer::singleShot(0, &w.list,
                           [&] { enabled_while_querying = w.get<QPushButton>("cmdQueryNode")->isEnabled(); });
        w.query(10, 12);
        QCOMPARE(enabled_while_querying, std::optional<bool>(false));

        auto* tree = w.get<QTreeWidget>("tvNodes");
        QCOMPARE(tree->topLevelItemCount(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(nb::TestNorvale::entryKey(tree->topLevelItem(i)), QStringLiteral("N%1").arg(10 + i));
            QCOMPARE(tree->topLevelItem(i)->text(0), QStringLiteral("Node%1").arg(10 + i));
        }
        QCOMPARE(w.children("N11"), (QStringList{"M-2-0-0-1-3 BaseComm", "M-2-0-1-1-3 NV5966", "M-2-1-9-2-3 NV5837"}));
        QVERIFY(w.children("N10").isEmpty());
        QVERIFY(w.children("N12").isEmpty());
        QCOMPARE(nb::App().FoundNodeCount, 1);
        QCOMPARE(nb::App().FoundNodes[0], 11);

        int opened = 0;
        nb::registerModuleWindow({1}, [&opened] {
            ++opened;
            auto* window = new QWidget();
            window->setObjectName("fakeInputWindow");
            return window;
        });
        w.list.on_tvNodes_NodeClick(w.list.findEntry("M-2-0-1-1-3"));
        const nb::AppState& app = nb::App();
        QCOMPARE(app.SelectedNodeIndex, 2);
        QCOMPARE(app.SelectedSlot, 0);
        QCOMPARE(app.SelectedType, 1);
        QCOMPARE(app.SelectedSubType, 1);
        QCOMPARE(app.SelectedNode(), 11);
        QCOMPARE(opened, 1);
        QCOMPARE(nb::openModuleWindows().size(), 1u);
        QPointer<QWidget> first = nb::openModuleWindows().front();

        w.list.on_tvNodes_NodeClick(w.list.findEntry("M-2-0-1-1-3"));
        QTRY_VERIFY(first.isNull());
        QCOMPARE(opened, 2);
        QCOMPARE(nb::openModuleWindows().size(), 1u);

        // No window for type 9 yet: the open window and the selection stay (the
        // status line says why nothing opened).
        w.list.on_tvNodes_NodeClick(w.list.findEntry("M-2-1-9-2-3"));
        QCOMPARE(app.SelectedSlot, 0);
        QCOMPARE(app.SelectedType, 1);
        QCOMPARE(nb::openModuleWindows().size(), 1u);
        QCOMPARE(opened, 2);

        // A silent node's entry draws nothing; an answering node's entry draws it.
        w.list.on_tvNodes_NodeClick(w.list.findEntry("N10"));
        QVERIFY(!nb::BaseDisplayExists() || !nb::frameOf(&nb::BaseDisplay())->isVisible());
        w.list.on_tvNodes_NodeClick(w.list.findEntry("N11"));
        QVERIFY(nb::frameOf(&nb::BaseDisplay())->isVisible());
        QCOMPARE(nb::BaseDisplay().PicIOMOD(0)->fileName(), QStringLiteral("NV5966.bmp"));
        QCOMPARE(nb::BaseDisplay().PicIOMOD(1)->fileName(), QStringLiteral("NV5837.bmp"));
        QVERIFY(nb::BaseDisplay().PicIOMOD(2)->isHidden());
    }

    // IP shows the address controls; a bad address for Add IP or Remove IP shows
    // its message and the query goes on.
    void ipSearchAddresses() {
        auto sim = StartSim({Node(1, {Module(1, 1), Module(0, 0)})});
        Window w;
        const char* ip_controls[] = {"Label2", "cmdAddIP", "cmdRemoveIP", "txtAddIP"};
        for (const char* name : ip_controls) QVERIFY(w.get<QWidget>(name)->isHidden());
        w.get<QRadioButton>("optUDP")->setChecked(true);
        for (const char* name : ip_controls) QVERIFY(!w.get<QWidget>(name)->isHidden());
        QVERIFY(w.get<QPushButton>("cmdAddIP")->isEnabled());
        QVERIFY(w.get<QPushButton>("cmdRemoveIP")->isEnabled());

        w.get<QLineEdit>("txtAddIP")->setText("198.18.0.255.198.18.0.255.198.18.0.255");  // too long to store
        w.get<QPushButton>("cmdAddIP")->click();
        QVERIFY(nb::App().AddIPRequested);
        QVERIFY(w.dialogs.messages.empty());  // nothing happens before Query Nodes
        w.query(1, 1);
        QCOMPARE(w.dialogs.messages.size(), 1u);
        QCOMPARE(w.dialogs.messages[0].text,
                 QStringLiteral("The address you entered could not be stored in the search list, ensure that you "
                                "typed it in the proper format."));
        QCOMPARE(w.dialogs.messages[0].title, QStringLiteral("IP Search Address Error"));
        QCOMPARE(nb::App().FoundNodeCount, 1);

        w.get<QPushButton>("cmdRemoveIP")->click();
        QCOMPARE(w.dialogs.messages.size(), 2u);
        QCOMPARE(w.dialogs.messages[1].text,
                 QStringLiteral("The address you entered could not be removed from the search list, ensure that you "
                                "typed it in the proper format."));

        w.get<QRadioButton>("optIPX")->setChecked(true);
        for (const char* name : ip_controls) QVERIFY(w.get<QWidget>(name)->isHidden());
    }

    // With IP and an address added, the nodes answer; buffered mode shows Update
    // Nodes, which sends the found nodes their buffered message.
    void bufferedUpdate() {
        auto sim = StartSim({Node(1, {Module(9, 1), Module(0, 0)}), Node(2, {Module(1, 1), Module(0, 0)})});
        Window w;
        w.get<QRadioButton>("optUDP")->setChecked(true);
        w.get<QLineEdit>("txtAddIP")->setText("198.18.0.255");
        w.get<QPushButton>("cmdAddIP")->click();
        w.query(1, 3);
        QVERIFY(w.dialogs.messages.empty());
        QCOMPARE(nb::App().FoundNodeCount, 2);

        auto* buffered = w.get<QCheckBox>("chkBuffered");
        auto* update = w.get<QPushButton>("cmdUpdateNodes");
        QVERIFY(update->isHidden());
        buffered->setChecked(true);
        QCOMPARE(nb::App().BufferedMode, 1);
        QVERIFY(!update->isHidden());

        sim->clear_log();
        update->click();
        QVERIFY(sim->wait_received(2, 1000));
        QSet<int> nodes;
        for (const nodesim::Datagram& d : sim->received()) {
            const auto request = nodesim::parse_request(d.bytes);
            QVERIFY(request.has_value());
            QVERIFY(!request->items.empty());
            QVERIFY(request->items[0].command != nodesim::kQueryCommand);
            nodes.insert(request->node);
        }
        QCOMPARE(nodes, (QSet<int>{1, 2}));
        QCOMPARE(nb::BaseDisplay().findChild<nb::Shape*>("BaseTXLed")->color(), nb::colors::DarkGreen);

        buffered->setChecked(false);
        QCOMPARE(nb::App().BufferedMode, 0);
        QVERIFY(update->isHidden());
    }

    // Cancel in either box ends Query Nodes, also after answers that brought the
    // box back: nothing is opened, asked or logged further, and a new query works.
    void cancelEndsTheQuery_data() {
        QTest::addColumn<QStringList>("before");  // answers given before Cancel
        QTest::newRow("first box") << QStringList{};
        QTest::newRow("first box again") << QStringList{"0"};
        QTest::newRow("second box") << QStringList{"1"};
        QTest::newRow("second box again") << QStringList{"5", "3"};
    }
    void cancelEndsTheQuery() {
        QFETCH(QStringList, before);
        auto sim = StartSim({Node(1, {Module(1, 1), Module(0, 0)})});
        Window w;
        w.get<QRadioButton>("optUDP")->setChecked(true);
        w.dialogs.answers(before);
        w.dialogs.answer(std::nullopt);
        w.get<QPushButton>("cmdQueryNode")->click();

        QCOMPARE(w.dialogs.inputs.size(), std::size_t(before.size() + 1));
        QVERIFY(w.dialogs.messages.empty());
        QCOMPARE(nb::lib::NV_IsNetworkInitialized(), 0);
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        QCOMPARE(w.get<QTreeWidget>("tvNodes")->topLevelItemCount(), 0);
        QCOMPARE(LogEntries(), QStringList{"Initializing Network File"});
        QVERIFY(w.get<QPushButton>("cmdQueryNode")->isEnabled());

        w.query(1, 1);
        QCOMPARE(nb::App().FoundNodeCount, 1);
        QVERIFY(!w.get<QPushButton>("cmdQueryNode")->isEnabled());
    }

    // The timeout text must be a whole number of milliseconds that fits 16 bits,
    // spaces around it allowed. Anything else is refused before a box is shown or
    // the network opened, and the field keeps the text to be mended.
    void timeoutText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("readable");
        for (const char* text : {"", "abc", "-5", "65536", "12.5", "1e3", "0x40", "100ms"}) {
            QTest::newRow(*text != 0 ? text : "empty") << QString::fromLatin1(text) << false;
        }
        for (const char* text : {"0", " 250 ", "65535"}) QTest::newRow(text) << QString::fromLatin1(text) << true;
    }
    void timeoutText() {
        QFETCH(QString, text);
        QFETCH(bool, readable);
        auto sim = StartSim({Node(1, {Module(1, 1), Module(0, 0)})});
        Window w;
        w.get<QRadioButton>("optUDP")->setChecked(true);
        w.get<QLineEdit>("txtNetworkTimeout")->setText(text);
        w.dialogs.answers({"1", "1"});
        w.get<QPushButton>("cmdQueryNode")->click();

        if (readable) {
            QVERIFY(w.dialogs.messages.empty());
            QCOMPARE(w.dialogs.inputs.size(), 2u);
            QCOMPARE(nb::lib::NV_IsNetworkInitialized(), 1);
            return;
        }
        QCOMPARE(w.dialogs.messages.size(), 1u);
        QCOMPARE(w.dialogs.messages[0].text,
                 QStringLiteral("The network timeout must be a whole number of milliseconds from 0 to 65535."));
        QCOMPARE(w.dialogs.messages[0].title, QStringLiteral("NetWork Timeout"));
        QVERIFY(w.dialogs.inputs.empty());
        QCOMPARE(nb::lib::NV_IsNetworkInitialized(), 0);
        QCOMPARE(w.get<QLineEdit>("txtNetworkTimeout")->text(), text);
        QVERIFY(w.get<QPushButton>("cmdQueryNode")->isEnabled());
    }

    // The system's answer about IPX decides the protocol the list starts with: with
    // IPX the IPX choice is selected and the IP controls hidden; without it the
    // choice is disabled and says why, IP is selected and its controls shown.
    void protocolChoiceFollowsTheSystem_data() {
        QTest::addColumn<bool>("present");
        QTest::newRow("IPX present") << true;
        QTest::newRow("IPX missing") << false;
    }
    void protocolChoiceFollowsTheSystem() {
        QFETCH(bool, present);
        Window w(present ? ipxPresent : ipxMissing);
        auto* ipx = w.get<QRadioButton>("optIPX");
        auto* ip = w.get<QRadioButton>("optUDP");
        QCOMPARE(ipx->isEnabled(), present);
        QCOMPARE(ipx->isChecked(), present);
        QCOMPARE(ip->isChecked(), !present);
        QCOMPARE(ipx->toolTip(),
                 present ? QString() : QStringLiteral("IPX is not available on this system: %1.").arg(kNoFamily));
        for (const char* name : {"Label2", "cmdAddIP", "cmdRemoveIP", "txtAddIP"}) {
            QCOMPARE(w.get<QWidget>(name)->isHidden(), present);
        }
        QCOMPARE(w.get<QPushButton>("cmdAddIP")->isEnabled(), !present);
    }

    // Query Nodes over IPX on a system without it: the failure is logged, the
    // library's reason shown, nothing is left open, and the window stays usable:
    // IP chosen, the next query finds the node.
    void failedInitLeavesTheWindowUsable() {
        if (!nb::IpxUnavailableReason()) QSKIP("this system has IPX");
        auto sim = StartSim({Node(1, {Module(1, 1), Module(0, 0)})});
        Window w;
        w.query(1, 2, false);
        QCOMPARE(w.get<QTreeWidget>("tvNodes")->topLevelItemCount(), 0);
        QCOMPARE(LogEntries(), (QStringList{"Initializing Network File", "The network failed to initialize"}));
        QCOMPARE(w.dialogs.messages.size(), 1u);
        QCOMPARE(w.dialogs.messages[0].title, QStringLiteral("Network Error"));
        QCOMPARE(w.dialogs.messages[0].text,
                 QStringLiteral("The network could not be opened with the IPX protocol.\n\nThe protocol family you "
                                "selected is not installed on your machine. (error 40975)"));
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        QCOMPARE(nb::lib::NV_IsNetworkInitialized(), 0);
        QVERIFY(w.get<QPushButton>("cmdQueryNode")->isEnabled());

        w.query(1, 2);
        QCOMPARE(w.dialogs.messages.size(), 1u);
        QCOMPARE(w.get<QTreeWidget>("tvNodes")->topLevelItemCount(), 2);
        QCOMPARE(w.children("N1"), (QStringList{"M-1-0-0-1-3 BaseComm", "M-1-0-1-1-3 NV5966"}));
        QCOMPARE(nb::App().FoundNodeCount, 1);
        QCOMPARE(LogEntries(), (QStringList{"Initializing Network File", "The network failed to initialize",
                                            "The network initialized with the IPX protocol."}));
        QVERIFY(!w.get<QPushButton>("cmdQueryNode")->isEnabled());
    }

    // The node list as the main frame shows it, with a full tree, in each of its
    // four states: nothing overlaps, is cut or lies outside; the tree shows at
    // least 12 entries; no control moves from where it is with IPX and direct mode
    // (the state a person starts from), nor does the window change size.
    void fitsInEveryState_data() {
        QTest::addColumn<bool>("ip");
        QTest::addColumn<bool>("buffered");
        QTest::newRow("IPX, direct") << false << false;
        QTest::newRow("IPX, buffered") << false << true;
        QTest::newRow("IP, direct") << true << false;
        QTest::newRow("IP, buffered") << true << true;
    }
    void fitsInEveryState() {
        QFETCH(bool, ip);
        QFETCH(bool, buffered);
        std::vector<nodesim::NodeSpec> nodes;
        for (std::uint16_t n = 1; n <= 4; ++n) nodes.push_back(Node(n, {Module(1, 1), Module(9, 2), Module(0, 0)}));
        auto sim = StartSim(std::move(nodes));
        TempLog log;
        nb::ScriptedDialogs dialogs;
        nb::ScopedDialogs scoped(dialogs);
        IpxCheck ipx(ipxPresent);
        nb::ResetApp();
        nb::StartupFrom main;
        main.resize(1280, 1024);
        main.show();
        main.MDIForm_Load();
        nb::TestNorvale* list = main.nodeList();
        QWidget* frame = nb::frameOf(list);
        QVERIFY(qobject_cast<QMdiSubWindow*>(frame) != nullptr);
        auto* tree = list->findChild<QTreeWidget*>("tvNodes");

        list->findChild<QRadioButton*>("optUDP")->setChecked(true);
        list->findChild<QLineEdit*>("txtNetworkTimeout")->setText("40");
        dialogs.answers({"1", "5"});
        list->findChild<QPushButton*>("cmdQueryNode")->click();
        tree->expandAll();
        QCOMPARE(nb::App().FoundNodeCount, 4);

        list->findChild<QRadioButton*>("optIPX")->setChecked(true);
        QApplication::processEvents();
        const QSize start_size = frame->size();
        const QMap<QString, QRect> start = ControlPlaces(frame);

        list->findChild<QRadioButton*>(ip ? "optUDP" : "optIPX")->setChecked(true);
        list->findChild<QCheckBox*>("chkBuffered")->setChecked(buffered);
        const QStringList problems = LayoutProblems(frame);
        if (!problems.isEmpty()) qWarning("%s", qPrintable(problems.join('\n')));
        QVERIFY(problems.isEmpty());

        const int row = tree->visualItemRect(tree->topLevelItem(0)).height();
        QVERIFY(row > 0);
        QVERIFY2(tree->viewport()->height() >= 12 * row,
                 qPrintable(QStringLiteral("%1 px for rows of %2 px").arg(tree->viewport()->height()).arg(row)));

        QCOMPARE(frame->size(), start_size);
        const QMap<QString, QRect> now = ControlPlaces(frame);
        for (auto it = now.cbegin(); it != now.cend(); ++it) {
            if (start.contains(it.key())) QCOMPARE(it.value(), start.value(it.key()));
        }
        QCOMPARE(now.contains("cmdUpdateNodes"), buffered);
        QCOMPARE(now.contains("txtAddIP"), ip);

        list->findChild<QCheckBox*>("chkBuffered")->setChecked(false);
        nb::setQuitAction([] {});
        main.close();
        nb::setQuitAction(nullptr);
    }

    // Done closes the network and the windows, then ends the program.
    void doneShutsDown() {
        auto sim = StartSim({Node(1, {Module(1, 1), Module(0, 0)})});
        Window w;
        w.query(1, 1);
        QCOMPARE(nb::lib::NV_IsNetworkInitialized(), 1);
        auto* other = new QWidget();
        other->setAttribute(Qt::WA_DeleteOnClose);
        nb::addChildWindow(other);
        other->show();
        QPointer<QWidget> watch = other;
        bool quit = false;
        nb::setQuitAction([&quit] { quit = true; });
        w.get<QPushButton>("cmdDone")->click();
        nb::setQuitAction(nullptr);
        QVERIFY(quit);
        QCOMPARE(nb::lib::NV_IsNetworkInitialized(), 0);
        QTRY_VERIFY(watch.isNull());
    }
};

NB_TEST_MAIN(NodeListTest)
#include "nodelist_test.moc"
