// Every NodeBench window against the demo rack, shown as a person sees it: no two
// visible controls cover each other, every text fits its control, every control lies
// inside its window. First the check itself, on small windows built here with one
// fault each, so that a check gone blind cannot pass every window.
#include "app_test_support.hpp"
#include "layout_checks.hpp"

#include "monitor/bus_monitor.hpp"
#include "nodelist/test_norvale.hpp"
#include "shell/dialogs.hpp"
#include "shell/identity.hpp"
#include "shell/module_tables.hpp"
#include "shell/screenshots.hpp"
#include "shell/startup_frame.hpp"
#include "windows/window_fit.hpp"

#include <nodesim/rack.hpp>

#include <QGroupBox>
#include <QLabel>
#include <QMdiArea>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

using namespace nbtest;

namespace {

enum class Kind { MainFrame, NodeList, NodePicture, BusMonitor, Module };

// The demo rack's node count, as the screenshots query it.
constexpr int kNodes = 7;

// The one thing wrong with a window built by hand.
enum class Fault { None, Overlap, CutText, OutsideWindow, OutOfParent, NarrowGroup, NoControl, OnlyHiddenControls };

// A 300 x 200 window of controls placed by hand: a button and a label that fit,
// then the fault. Shown.
std::unique_ptr<QWidget> HandBuiltWindow(Fault fault) {
    auto window = std::make_unique<QWidget>();
    window->resize(300, 200);
    const auto button = [&](const QString& text, QRect at, QWidget* parent = nullptr) {
        auto* b = new QPushButton(text, parent != nullptr ? parent : window.get());
        b->setGeometry(at);
        return b;
    };
    const auto label = [&](const QString& text, QRect at) {
        auto* l = new QLabel(text, window.get());
        l->setGeometry(at);
        return l;
    };
    if (fault != Fault::NoControl) {
        QWidget* controls[] = {button(QStringLiteral("Done"), {10, 10, 100, 30}),
                               label(QStringLiteral("Node 1"), {10, 60, 100, 30})};
        if (fault == Fault::OnlyHiddenControls) {
            for (QWidget* control : controls) control->hide();
        }
    }
    switch (fault) {
        case Fault::None:
        case Fault::NoControl:
        case Fault::OnlyHiddenControls: break;
        case Fault::Overlap: button(QStringLiteral("Apply"), {60, 20, 100, 30}); break;
        case Fault::CutText:
            label(QStringLiteral("A text far longer than the room it was given"), {150, 10, 60, 30});
            break;
        case Fault::OutsideWindow: button(QStringLiteral("Close"), {250, 150, 100, 30}); break;
        case Fault::OutOfParent: {
            auto* group = new QGroupBox(QStringLiteral("Port"), window.get());
            group->setGeometry(150, 60, 120, 100);
            button(QStringLiteral("Send"), {60, 40, 100, 30}, group);
            break;
        }
        case Fault::NarrowGroup: {
            auto* group = new QGroupBox(QStringLiteral("The settings of every serial port"), window.get());
            group->setGeometry(150, 60, 40, 100);
            break;
        }
    }
    window->show();
    return window;
}

}  // namespace

Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(Fault)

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

    // Each fault the check knows, in a window that has only that fault; and the
    // same window without it, which must pass.
    void checkFlagsAHandBuiltFault_data() {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QString>("reported");
        QTest::newRow("no fault") << Fault::None << QString();
        QTest::newRow("overlapping buttons")
            << Fault::Overlap << QStringLiteral("\"Done\" and QPushButton \"Apply\" overlap");
        QTest::newRow("cut label text") << Fault::CutText << QStringLiteral("is 60x30, its text needs");
        QTest::newRow("button outside its window")
            << Fault::OutsideWindow << QStringLiteral("\"Close\" at 250,150 100x30 lies outside");
        QTest::newRow("button outside its group")
            << Fault::OutOfParent << QStringLiteral("\"Send\" runs out of QGroupBox \"Port\"");
        QTest::newRow("group narrower than its title")
            << Fault::NarrowGroup << QStringLiteral("is narrower than its title");
        QTest::newRow("no control at all") << Fault::NoControl << QStringLiteral("QWidget shows no control");
        QTest::newRow("every control hidden")
            << Fault::OnlyHiddenControls << QStringLiteral("QWidget shows no control");
    }
    void checkFlagsAHandBuiltFault() {
        QFETCH(Fault, fault);
        QFETCH(QString, reported);
        const std::unique_ptr<QWidget> window = HandBuiltWindow(fault);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QStringList problems = LayoutProblems(window.get());
        const QString all = problems.join(QStringLiteral("\n   "));
        if (reported.isEmpty()) {
            QVERIFY2(problems.isEmpty(), qPrintable(all));
        } else {
            QVERIFY2(all.contains(reported),
                     qPrintable(QStringLiteral("wanted \"%1\", got:\n   %2").arg(reported, all)));
        }
    }

    // The one routine that sizes a window to its content: in a child-window frame
    // the frame holds the content's size hint with its border and title bar, never
    // less than a least size given as an outer size; a top-level window takes the
    // content's size. Fitting again changes nothing.
    void fitWindowToContent_data() {
        QTest::addColumn<bool>("framed");
        QTest::addColumn<QSize>("least");
        QTest::newRow("frame, content only") << true << QSize();
        QTest::newRow("frame, least smaller than the content") << true << QSize(20, 20);
        QTest::newRow("frame, least wider than the content") << true << QSize(900, 20);
        QTest::newRow("frame, least taller than the content") << true << QSize(20, 700);
        QTest::newRow("top-level, content only") << false << QSize();
        QTest::newRow("top-level, least wider than the content") << false << QSize(900, 20);
    }
    void fitWindowToContent() {
        QFETCH(bool, framed);
        QFETCH(QSize, least);
        QMdiArea area;
        area.resize(1200, 1000);
        area.show();
        auto* window = new QWidget();
        std::unique_ptr<QWidget> top_level(framed ? nullptr : window);
        auto* layout = new QVBoxLayout(window);
        layout->addWidget(new QLabel(QStringLiteral("A line of text as wide as a window's caption"), window));
        auto* note =
            new QLabel(QStringLiteral("A note that wraps onto a second line when the window is narrow"), window);
        note->setWordWrap(true);
        layout->addWidget(note);
        layout->addWidget(new QPushButton(QStringLiteral("&Done"), window));
        QWidget* frame = window;
        if (framed) {
            // As a child window starts: fixed to a size that has nothing to do with its content.
            frame = area.addSubWindow(window);
            frame->setFixedSize(60, 40);
        }
        frame->show();
        nb::FitWindowToContent(window, least);
        QApplication::processEvents();

        const QSize content = window->sizeHint().expandedTo(window->minimumSizeHint());
        const QSize wanted = framed ? frame->sizeHint().expandedTo(frame->minimumSizeHint()) : content;
        QCOMPARE(frame->size(), wanted.expandedTo(least));
        QCOMPARE(frame->minimumSize(), frame->size());
        QCOMPARE(frame->maximumSize(), frame->size());
        QVERIFY(window->width() >= content.width() && window->height() >= content.height());
        QVERIFY(window->height() >= window->heightForWidth(window->width()));
        const QStringList problems = LayoutProblems(window);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("\n   "))));

        const QSize fitted = frame->size();
        nb::FitWindowToContent(window, least);
        QApplication::processEvents();
        QCOMPARE(frame->size(), fitted);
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
