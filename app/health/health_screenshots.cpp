/*
 * Supplies the screenshot step for the Nodes window. It opens the window on the startup frame's
 * node list and places it at the corner. It then runs one buffered update cycle through the node
 * list's own controls, and it succeeds only when the first row reads answering. The picture is
 * taken of the window's frame as nodes.png.
 */
#include "health_screenshots.hpp"

#include "../nodelist/test_norvale.hpp"
#include "../shell/startup_frame.hpp"
#include "../shell/windows.hpp"
#include "nodes_window.hpp"

#include <QCheckBox>
#include <QPushButton>

namespace nb {

std::vector<ScreenshotStep> HealthScreenshotSteps() {
    return {
        {"nodes window: one buffered cycle of the demo rack",
         [](ScreenshotContext& c) {
             closeModuleWindows();
             TestNorvale* list = c.frame.nodeList();
             NodesWindow* nodes = OpenNodesWindow(list);
             QWidget* frame = frameOf(nodes);
             frame->move(0, 0);
             frame->resize(1020, 300);
             auto* buffered = list->findChild<QCheckBox*>(QStringLiteral("chkBuffered"));
             auto* update = list->findChild<QPushButton*>(QStringLiteral("cmdUpdateNodes"));
             // Without either control no cycle can run, so the step fails rather than photograph
             // an empty table.
             if (buffered == nullptr || update == nullptr) return false;
             buffered->setChecked(true);
             update->click();  // the window takes the cycle's frames when it ends
             buffered->setChecked(false);
             return nodes->rows() > 0 && nodes->text(0, NodesWindow::kState) == QStringLiteral("answering");
         },
         "nodes.png", [](ScreenshotContext& c) -> QWidget* { return frameOf(OpenNodesWindow(c.frame.nodeList())); }},
    };
}

}  // namespace nb
