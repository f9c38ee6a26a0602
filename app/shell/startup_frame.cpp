/*
 * Builds the main window: an MDI area that is registered as the home of child windows, a File menu
 * and a Tools menu that open the rack compare, bus monitor and Nodes windows, and the status
 * fields. MDIForm_Load() has to be called after construction to create the node list. closeEvent()
 * runs Shutdown() only once.
 */
#include "startup_frame.hpp"

#include "../health/nodes_window.hpp"
#include "../monitor/bus_monitor.hpp"
#include "../nodelist/test_norvale.hpp"
#include "../rackcompare/rack_compare_window.hpp"
#include "identity.hpp"
#include "pictures.hpp"
#include "windows.hpp"

#include <QAction>
#include <QCloseEvent>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>

namespace nb {

StartupFrom::StartupFrom(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("StartupFrom"));
    setWindowTitle(QStringLiteral("  Norvale Workbench      V1.44"));
    setWindowIcon(applicationIcon());
    area_ = new QMdiArea(this);
    area_->setObjectName(QStringLiteral("MDIArea"));
    area_->setBackground(QColor(0, 0, 255));
    setCentralWidget(area_);
    // Once registered, addChildWindow() places every later window inside this area instead of at
    // top level.
    setMdiArea(area_);

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("mnuFile"));
    QAction* compare = file->addAction(QStringLiteral("Compare with Rack &File..."));
    compare->setObjectName(QStringLiteral("mnuCompareRack"));
    compare->setToolTip(QStringLiteral("Query the nodes of a rack file and compare them with it"));
    connect(compare, &QAction::triggered, this, [] { AskAndOpenRackCompare(); });
    QMenu* tools = menuBar()->addMenu(QStringLiteral("&Tools"));
    tools->setObjectName(QStringLiteral("mnuTools"));
    QAction* monitor = tools->addAction(QStringLiteral("&Bus Monitor"));
    monitor->setObjectName(QStringLiteral("mnuBusMonitor"));
    monitor->setShortcut(QKeySequence(QStringLiteral("Ctrl+M")));
    connect(monitor, &QAction::triggered, this, [] { OpenBusMonitor(); });
    QAction* nodes = tools->addAction(QStringLiteral("&Nodes"));
    nodes->setObjectName(QStringLiteral("mnuNodes"));
    // nodeList_ is read when the action fires, so it is still null if the action is used before
    // MDIForm_Load().
    connect(nodes, &QAction::triggered, this, [this] { OpenNodesWindow(nodeList_); });

    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    status_ = new StatusFields(statusBar());
}

StartupFrom::~StartupFrom() {
    // The registration is cleared only while it still points at this area, so an area registered
    // by another frame is left alone.
    if (mdiArea() == area_) setMdiArea(nullptr);
}

void StartupFrom::MDIForm_Load() {
    nodeList_ = new TestNorvale();
    // The node list gets a fixed size and no close button.
    QWidget* frame = addChildWindow(nodeList_, true, false);
    frame->show();
    frame->move(0, 0);
    // The load step runs after the list sits in the area and is shown.
    nodeList_->Form_Load();
}

void StartupFrom::closeEvent(QCloseEvent* event) {
    // The flag keeps Shutdown() to a single run even if the frame receives another close event.
    if (!shutting_down_) {
        shutting_down_ = true;
        Shutdown();
    }
    event->accept();
}

}  // namespace nb
