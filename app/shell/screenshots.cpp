/*
 * Drives the screenshot mode: a list of steps acts on the live main frame, and after each step a
 * PNG of one window is saved. RunScreenshots() installs ScriptedDialogs for the whole run, so any
 * dialog a step opens is answered from the script. For each step it runs act, lets events settle,
 * picks the widget through grab (or uses the frame) and saves it. All steps share one
 * ScreenshotContext and depend on their order: later steps click entries that the first step's
 * node query put in the list.
 */
#include "screenshots.hpp"

#include "../health/health_screenshots.hpp"
#include "../monitor/monitor_screenshots.hpp"
#include "../nodelist/nodelist_screenshots.hpp"
#include "../nodelist/test_norvale.hpp"
#include "../picture/base_display.hpp"
#include "../picture/picture_screenshots.hpp"
#include "../rackcompare/rackcompare_screenshots.hpp"
#include "../windows/io_screenshots.hpp"
#include "../windows/panel_screenshots.hpp"
#include "../windows/serial_screenshots.hpp"
#include "dialogs.hpp"
#include "identity.hpp"
#include "startup_frame.hpp"
#include "windows.hpp"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <cstdio>

namespace nb {
namespace {

// Lets pending events (layout, paint) run for a moment.
void settle(int ms = 100) {
    // Processes events for up to 10 ms per pass until `ms` have elapsed; a value of 0 still gives
    // one pass.
    QElapsedTimer timer;
    timer.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (timer.elapsed() < ms);
}

// Success means only that a picture window exists after the click, not that it shows this node.
bool clickNode(ScreenshotContext& c, const QString& key) {
    TestNorvale* list = c.frame.nodeList();
    QTreeWidgetItem* item = list->findEntry(key);
    if (item == nullptr) return false;
    list->on_tvNodes_NodeClick(item);
    return BaseDisplayExists();
}

QWidget* nodeListFrame(ScreenshotContext& c) { return frameOf(c.frame.nodeList()); }

// Assumes the picture window exists; the steps that use this grab check BaseDisplayExists() in
// their act.
QWidget* pictureFrame(ScreenshotContext&) { return frameOf(&BaseDisplay()); }

}  // namespace

QWidget* OpenNodeEntry(ScreenshotContext& c, int node, int type) {
    TestNorvale* list = c.frame.nodeList();
    // Node entries are keyed "N" plus the number, for example node 3 gives "N3".
    QTreeWidgetItem* entry = list->findEntry(QStringLiteral("N%1").arg(node));
    if (entry == nullptr) return nullptr;
    for (int i = 0; i < entry->childCount(); ++i) {
        // The fourth dash-separated field of a child's key is compared with `type`; keys with
        // three fields or fewer never match.
        const QStringList fields = TestNorvale::entryKey(entry->child(i)).split('-');
        if (fields.size() > 3 && fields[3].toInt() == type) {
            list->on_tvNodes_NodeClick(entry->child(i));
            const std::vector<QWidget*> open = openModuleWindows();
            // The module window opened last is taken as the one this click opened.
            return open.empty() ? nullptr : open.back();
        }
    }
    return nullptr;
}

QWidget* NewestWindowFrame(ScreenshotContext&) {
    const std::vector<QWidget*> open = openModuleWindows();
    return open.empty() ? nullptr : frameOf(open.back());
}

std::vector<ScreenshotStep> ScreenshotSteps() {
    std::vector<ScreenshotStep> steps{
        {"query nodes 1 to 7 over IP",
         [](ScreenshotContext& c) {
             TestNorvale* list = c.frame.nodeList();
             list->findChild<QRadioButton*>(QStringLiteral("optUDP"))->setChecked(true);
             // The two answers must be queued before the click, because the query asks for them
             // while the click runs.
             c.dialogs.answers({QStringLiteral("1"), QStringLiteral("7")});
             list->findChild<QPushButton*>(QStringLiteral("cmdQueryNode"))->click();
             auto* tree = list->findChild<QTreeWidget*>(QStringLiteral("tvNodes"));
             tree->expandAll();
             // Succeeds only when exactly seven nodes are listed and the first has at least one
             // module entry.
             return tree->topLevelItemCount() == 7 && tree->topLevelItem(0)->childCount() > 0;
         },
         "node-list.png", nodeListFrame},
        {"draw node 1", [](ScreenshotContext& c) { return clickNode(c, QStringLiteral("N1")); }, "node-picture.png",
         pictureFrame},
        {"main frame", [](ScreenshotContext&) { return true; }, "main-frame.png", nullptr},
        {"draw node 7 with its keypad panel", [](ScreenshotContext& c) { return clickNode(c, QStringLiteral("N7")); },
         "node-picture-panel.png", pictureFrame},
    };
    // Each module and panel window after an operation against the demo rack, then
    // the bus monitor and the Nodes window over a buffered cycle, the rack compared
    // with a plan.
    for (auto more :
         {NodeListScreenshotSteps(), PictureScreenshotSteps(), IoWindowScreenshotSteps(), SerialScreenshotSteps(),
          PanelScreenshotSteps(), MonitorScreenshotSteps(), HealthScreenshotSteps(), RackCompareScreenshotSteps()}) {
        // Steps run, and screenshots are saved, in the order of this list.
        steps.insert(steps.end(), more.begin(), more.end());
    }
    // Last, the frame again: its status bar names the module chosen.
    steps.push_back({"main frame with node 3's high-speed counter chosen",
                     [](ScreenshotContext& c) {
                         // The whole run fails if node 3 has no entry of type 82.
                         if (OpenNodeEntry(c, 3, 82) == nullptr) return false;
                         // Refreshing before the grab makes the status bar show the new choice in
                         // the picture.
                         c.frame.statusFields()->refresh();
                         return true;
                     },
                     "main-frame-status.png", nullptr});
    return steps;
}

int RunScreenshots(StartupFrom& frame, const QString& dir) {
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "NodeBench: cannot create %s\n", qPrintable(dir));
        return 1;
    }
    ScriptedDialogs dialogs;
    // The scripted dialogs stay installed until the function returns.
    ScopedDialogs scoped(dialogs);
    ScreenshotContext context{frame, dialogs};
    // The longer first wait gives the main frame time to lay out before the first step.
    settle(300);
    int rc = 0;
    for (ScreenshotStep& step : ScreenshotSteps()) {
        std::printf("screenshots: %s\n", qPrintable(step.what));
        std::fflush(stdout);
        // A step without act only takes its picture; a failing act stops the run with result 1.
        if (step.act && !step.act(context)) {
            std::fprintf(stderr, "NodeBench: screenshot step \"%s\" failed\n", qPrintable(step.what));
            rc = 1;
            break;
        }
        settle();
        // A step without a file name only changes state for the steps after it.
        if (step.file.isEmpty()) continue;
        QWidget* target = step.grab ? step.grab(context) : &frame;
        const QString path = QDir(dir).filePath(step.file);
        // A null target or a failed save is reported and sets the result to 1, but the run goes on
        // with the next step.
        if (target == nullptr || !target->grab().save(path, "PNG")) {
            std::fprintf(stderr, "NodeBench: cannot save %s\n", qPrintable(path));
            rc = 1;
            continue;
        }
        std::printf("screenshots: wrote %s\n", qPrintable(path));
    }
    return rc;
}

}  // namespace nb
