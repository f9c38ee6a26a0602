/*
 * Builds the screenshot steps for the node picture. Each step clicks one node's entry in the node
 * list and passes only when the base display then exists and shows that node. It captures the base
 * display's frame as node-picture-N.png.
 */
#include "picture_screenshots.hpp"

#include "../nodelist/test_norvale.hpp"
#include "../shell/startup_frame.hpp"
#include "../shell/windows.hpp"
#include "base_display.hpp"

#include <QTreeWidgetItem>

namespace nb {
namespace {

// Clicks node entry N`node` of the node list and checks that the picture shows it.
bool drawNode(ScreenshotContext& c, int node) {
    TestNorvale* list = c.frame.nodeList();
    QTreeWidgetItem* item = list->findEntry(QStringLiteral("N%1").arg(node));
    if (item == nullptr) return false;
    list->on_tvNodes_NodeClick(item);
    // The click alone does not pass the step: a missing display, or one still showing another
    // node, makes it fail.
    return BaseDisplayExists() && BaseDisplay().ShownNode() == node;
}

QWidget* pictureFrame(ScreenshotContext&) { return frameOf(&BaseDisplay()); }

}  // namespace

std::vector<ScreenshotStep> PictureScreenshotSteps() {
    std::vector<ScreenshotStep> steps;
    const struct {
        int node;
        const char* what;
    } nodes[] = {
        {2, "draw node 2: analog inputs and outputs, the push-button panel"},
        {3, "draw node 3: counters, serial modules, SDS master"},
        {5, "draw node 5: 16-point digital modules, a serial module of the second sub-type, the text panel"},
        {6, "draw node 6: the four-line text panel"},
    };
    // The step's lambda runs after this function returns, so it captures a copy of the node number
    // rather than anything from the local array.
    for (const auto& n : nodes) {
        const int node = n.node;
        steps.push_back({QString::fromLatin1(n.what), [node](ScreenshotContext& c) { return drawNode(c, node); },
                         QStringLiteral("node-picture-%1.png").arg(node), pictureFrame});
    }
    return steps;
}

}  // namespace nb
