// Every NodeBench window against the demo rack, shown as a person sees it: no two
// visible controls cover each other, every text fits its control, every control lies
// inside its window.
#include "app_test_support.hpp"
#include "layout_checks.hpp"

#include "monitor/bus_monitor.hpp"
#include "nodelist/test_norvale.hpp"
#include "shell/dialogs.hpp"
#include "shell/identity.hpp"
#include "shell/module_tables.hpp"
#include "shell/screenshots.hpp"
#include "shell/startup_frame.hpp"

#include <nodesim/rack.hpp>

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QStatusBar>
#include <QTreeWidget>

using namespace nbtest;

namespace {

enum class Kind { MainFrame, NodeList, NodePicture, BusMonitor, Module };

// The demo rack's node count, as the screenshots query it.
constexpr int kNodes = 7;

}  // namespace

Q_DECLARE_METATYPE(Kind)

class LayoutFitTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TempLog> log_;
    std::unique_ptr<nodesim::Simulator> sim_;
    std::unique_ptr<nb::StartupFrom> frame_;
    nb::ScriptedDialogs dialogs_;
    std::unique_ptr<nb::ScopedDialogs> scoped_;

    // The window a row names, opened and shown; null when it could not be opened.
    QWidget* open(Kind kind, int node, int type) {
        switch (kind) {
            case Kind::MainFrame: {
                // Its status fields at their longest: a module with a long name
                // chosen, buffered mode, a failure with its text.
                nb::ScreenshotContext context{*frame_, dialogs_};
                if (nb::OpenNodeEntry(context, 3, 82) == nullptr) return nullptr;
                nb::App().BufferedMode = 1;
                std::uint32_t value = 0;
                nb::lib::NV_ReadDigitalInput(250, 0, 1, &value);
                frame_->statusFields()->refresh();
                nb::App().BufferedMode = 0;
                // The node is named with the address the library reaches it at.
                if (!frame_->statusFields()->node()->text().startsWith(QStringLiteral("Node 3 at "))) return nullptr;
                return frame_->statusBar();
            }
            case Kind::NodeList: return frame_->nodeList();
            case Kind::NodePicture: {
                QTreeWidgetItem* entry = frame_->nodeList()->findEntry(QStringLiteral("N%1").arg(node));
                if (entry == nullptr) return nullptr;
                frame_->nodeList()->on_tvNodes_NodeClick(entry);
                return &nb::BaseDisplay();
            }
            case Kind::BusMonitor: return nb::OpenBusMonitor();
            case Kind::Module: {
                nb::ScreenshotContext context{*frame_, dialogs_};
                return nb::OpenNodeEntry(context, node, type);
            }
        }
        return nullptr;
    }

private slots:
    void initTestCase() {
        log_ = std::make_unique<TempLog>();
        nodesim::Options options;
        options.port = 0;
        sim_ = std::make_unique<nodesim::Simulator>(nodesim::load_rack(NB_DEMO_RACK), options);
        sim_->start();
        qputenv("NV_BASE_PORT", QByteArray::number(sim_->port()));
        nb::ResetApp();
        scoped_ = std::make_unique<nb::ScopedDialogs>(dialogs_);

        // The size of the screens the screenshots are taken on.
        frame_ = std::make_unique<nb::StartupFrom>();
        frame_->resize(1280, 1024);
        frame_->show();
        frame_->MDIForm_Load();
        nb::TestNorvale* list = frame_->nodeList();
        child<QRadioButton>(list, QStringLiteral("optUDP"))->setChecked(true);
        dialogs_.answers({QStringLiteral("1"), QString::number(kNodes)});
        child<QPushButton>(list, QStringLiteral("cmdQueryNode"))->click();
        auto* tree = child<QTreeWidget>(list, QStringLiteral("tvNodes"));
        QCOMPARE(tree->topLevelItemCount(), kNodes);
        tree->expandAll();
    }

    void cleanupTestCase() {
        nb::closeModuleWindows();
        FlushDeletes();
        nb::setQuitAction([] {});
        frame_->close();
        nb::setQuitAction(nullptr);
        frame_.reset();
        FlushDeletes();
        scoped_.reset();
        sim_.reset();
        log_.reset();
    }

    void cleanup() {
        nb::closeModuleWindows();
        FlushDeletes();
    }

    // One row per window: the frame's own controls, the node list, the bus monitor,
    // the picture of every node of the demo rack (every module face, both panel
    // sizes), and one module window of every kind the rack carries.
    void windowFits_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("node");
        QTest::addColumn<int>("type");
        QTest::newRow("main frame") << Kind::MainFrame << 0 << 0;
        QTest::newRow("node list") << Kind::NodeList << 0 << 0;
        QTest::newRow("bus monitor") << Kind::BusMonitor << 0 << 0;
        const nodesim::Rack rack = nodesim::load_rack(NB_DEMO_RACK);
        for (const nodesim::NodeSpec& node : rack.nodes) {
            const QByteArray row = QStringLiteral("node picture, node %1").arg(node.number).toUtf8();
            QTest::newRow(row.constData()) << Kind::NodePicture << int{node.number} << 0;
        }
        QSet<int> seen;
        for (const nodesim::NodeSpec& node : rack.nodes) {
            for (const nodesim::ModuleSpec& module : node.modules) {
                if (!nb::hasModuleWindow(module.type) || seen.contains(module.type)) continue;
                seen.insert(module.type);
                const QByteArray row = QStringLiteral("type %1 %2, node %3")
                                           .arg(module.type)
                                           .arg(nb::ModuleDescription(module.type))
                                           .arg(node.number)
                                           .toUtf8();
                QTest::newRow(row.constData()) << Kind::Module << int{node.number} << int{module.type};
            }
        }
    }
    void windowFits() {
        QFETCH(Kind, kind);
        QFETCH(int, node);
        QFETCH(int, type);
        QWidget* window = open(kind, node, type);
        QVERIFY2(window != nullptr, "the window did not open");
        QVERIFY(window->isVisible());
        const QStringList problems = LayoutProblems(window);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("\n   "))));
    }
};

NB_TEST_MAIN(LayoutFitTest)
#include "layout_fit_test.moc"
