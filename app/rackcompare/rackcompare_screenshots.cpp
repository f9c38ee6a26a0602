/*
 * Builds a screenshot step that turns the node list's last query into a rack plan, changes it in
 * two places, writes it as JSON into a temporary folder and opens the compare window on it. The
 * step pumps events until the window stops querying, and succeeds only when some row differs. The
 * capture callback reuses the open window and scrolls to the last rows.
 */
#include "rackcompare_screenshots.hpp"

#include "../shell/app_state.hpp"
#include "../shell/windows.hpp"
#include "rack_compare_window.hpp"

#include <rackfile/rack.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTableWidget>
#include <QTemporaryDir>

#include <algorithm>

namespace nb {
namespace {

// Upper bound, 30 seconds, on pumping events while the window still has nodes to query.
constexpr int kWaitMs = 30000;

// The found nodes as a plan, with another module in slot 1 of the last node that
// has two or more, and one node more than answered.
std::optional<nv::rack::Rack> PlanWithTwoDifferences() {
    const AppState& app = App();
    nv::rack::Rack plan;
    // The count is clamped to 0..kMaxFoundNodes so the index never leaves FoundNodes; any node
    // that no longer answers gives no plan at all.
    for (int i = 0; i < std::clamp(app.FoundNodeCount, 0, kMaxFoundNodes); ++i) {
        const std::optional<nv::rack::FoundNode> found = QueryFoundNode(app.FoundNodes[static_cast<std::size_t>(i)]);
        if (!found) return std::nullopt;
        nv::rack::NodeSpec node;
        node.number = found->number;
        for (const std::uint8_t type : found->types) node.modules.push_back({type, 0, 0, {}});
        plan.nodes.push_back(std::move(node));
    }
    const auto swapped = std::find_if(plan.nodes.rbegin(), plan.nodes.rend(),
                                      [](const nv::rack::NodeSpec& node) { return node.modules.size() > 2; });
    // No plan when no node has more than two modules, or when the last node is 255 or higher, so
    // the extra node's number (last plus one) stays at most 255: a last node of 254 gives 255.
    if (swapped == plan.nodes.rend() || plan.nodes.back().number >= 255) return std::nullopt;
    std::uint8_t& type = swapped->modules[1].type;
    type = type == 9 ? 10 : 9;  // an 8 or a 16 point digital output
    nv::rack::NodeSpec absent;
    absent.number = static_cast<std::uint16_t>(plan.nodes.back().number + 1);
    absent.modules = {{1, 0, 0, {}}, {0, 0, 0, {}}};
    plan.nodes.push_back(std::move(absent));
    return plan;
}

}  // namespace

std::vector<ScreenshotStep> RackCompareScreenshotSteps() {
    return {
        {"compare with rack file: the demo rack against a plan with two differences",
         [](ScreenshotContext&) {
             closeModuleWindows();
             const std::optional<nv::rack::Rack> plan = PlanWithTwoDifferences();
             // plan.json and its folder are removed when this lambda returns; by then compareWith
             // has read the plan.
             QTemporaryDir dir;
             if (!plan || !dir.isValid()) return false;
             const QString path = dir.filePath(QStringLiteral("plan.json"));
             QFile file(path);
             const QByteArray text = QByteArray::fromStdString(nv::rack::rack_text(*plan));
             if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) return false;
             file.close();
             RackCompareWindow* window = OpenRackCompare(path);
             QWidget* frame = frameOf(window);
             frame->move(0, 0);
             frame->resize(900, 640);
             QElapsedTimer waited;
             waited.start();
             // Ten-millisecond event slices let the window's query timer run; the loop stops when
             // nothing is left to ask or the wait runs out.
             while (window->busy() && waited.elapsed() < kWaitMs) {
                 QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
             }
             // Fails when the wait ran out, the table is empty, or every row passes all_ok, since
             // then the two differences would not show.
             return !window->busy() && window->rows() > 0 && !nv::rack::all_ok(window->results());
         },
         "rack-compare.png",
         [](ScreenshotContext&) -> QWidget* {
             // The differences are in the last rows, shown once the table has its layout.
             RackCompareWindow* window = OpenRackCompare(QString());
             if (auto* table = window->findChild<QTableWidget*>(QStringLiteral("lstResults"))) table->scrollToBottom();
             return frameOf(window);
         }},
    };
}

}  // namespace nb
