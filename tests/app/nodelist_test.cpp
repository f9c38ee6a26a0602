// The node list window against the in-process simulator.
#include "app_test_support.hpp"

#include "nodelist/test_norvale.hpp"
#include "picture/base_display.hpp"
#include "picture/shapes.hpp"
#include "shell/app_state.hpp"
#include "shell/dialogs.hpp"
#include "shell/windows.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

using namespace nbtest;

namespace {

const QString kStartPrompt = "Enter the STARTING node address. The address must be between 1 and 255.";

struct Window {
    Window() {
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
    nb::TestNorvale list;
};

}  // namespace

class NodeListTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() {
        nb::lib::NV_NetworkClose();
        nb::closeModuleWindows();
        nb::unregisterModuleWindows();
    }

    // Out-of-range, non-numeric and cancelled answers bring each box back; the
    // second box names the first answer.
    void queryNodesAsksUntilTheRangeIsValid() {
        Window w;
        w.get<QLineEdit>("txtNetworkTimeout")->setText("20");
        w.get<QRadioButton>("optUDP")->setChecked(true);
        w.dialogs.answer(QString("0"));
        w.dialogs.answer(QString("256"));
        w.dialogs.answer(QString("abc"));
        w.dialogs.answer(std::nullopt);
        w.dialogs.answer(QString("7"));
        w.dialogs.answer(QString("3"));
        w.dialogs.answer(QString(" 9 "));
        w.get<QPushButton>("cmdQueryNode")->click();

        QCOMPARE(w.dialogs.inputs.size(), 7u);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(w.dialogs.inputs[i].text, kStartPrompt);
            QCOMPARE(w.dialogs.inputs[i].title, QStringLiteral("Start Node"));
        }
        for (int i = 5; i < 7; ++i) {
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
        w.query(10, 12);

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

        // No window for type 9 yet: the selection moves and the open window closes.
        w.list.on_tvNodes_NodeClick(w.list.findEntry("M-2-1-9-2-3"));
        QCOMPARE(app.SelectedSlot, 1);
        QCOMPARE(app.SelectedType, 9);
        QCOMPARE(app.SelectedSubType, 2);
        QVERIFY(nb::openModuleWindows().empty());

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

    // IPX is not available here: the failure is logged and no entries appear.
    void failedInitIsLogged() {
        Window w;
        w.query(1, 2, false);
        QCOMPARE(w.get<QTreeWidget>("tvNodes")->topLevelItemCount(), 0);
        QCOMPARE(LogEntries(), (QStringList{"Initializing Network File", "The network failed to initialize"}));
        QVERIFY(!w.get<QPushButton>("cmdQueryNode")->isEnabled());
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
