/*
 * Builds the bus monitor's one screenshot step. The step closes module windows, opens the monitor
 * at a fixed place and size, ticks Buffered Mode on the node list and clicks Update Nodes. It then
 * handles events for about 300 ms and drains the monitor so the cycle's frames are in its list.
 * The step fails when either control is missing, when a received frame has no latency, or when no
 * reply arrived. Otherwise it selects a reply row and leaves the window for the capture callback,
 * which returns the monitor's frame.
 */
#include "monitor_screenshots.hpp"

#include "../nodelist/test_norvale.hpp"
#include "../shell/startup_frame.hpp"
#include "../shell/windows.hpp"
#include "NorvaleProtocol.h"
#include "bus_monitor.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTableView>

namespace nb {

std::vector<ScreenshotStep> MonitorScreenshotSteps() {
    return {
        {"bus monitor: one buffered cycle of the demo rack with values and latencies",
         [](ScreenshotContext& c) {
             closeModuleWindows();
             BusMonitor* monitor = OpenBusMonitor();
             QWidget* frame = frameOf(monitor);
             frame->move(0, 0);
             frame->resize(1100, 640);
             TestNorvale* list = c.frame.nodeList();
             auto* buffered = list->findChild<QCheckBox*>(QStringLiteral("chkBuffered"));
             auto* update = list->findChild<QPushButton*>(QStringLiteral("cmdUpdateNodes"));
             // Without both controls the cycle cannot be run, so the step reports failure instead
             // of capturing an empty list.
             if (buffered == nullptr || update == nullptr) return false;
             buffered->setChecked(true);
             update->click();
             // The receive thread's frames reach the list on the monitor's timer.
             QElapsedTimer wait;
             wait.start();
             while (wait.elapsed() < 300) QApplication::processEvents(QEventLoop::AllEvents, 10);
             monitor->drain();
             // Buffered mode is switched off again once the frames are drained, which also hides
             // Update Nodes.
             buffered->setChecked(false);
             // Show node 2's reply, its analog values item by item. Every reply of
             // the cycle answers a request the list holds, so each has a latency.
             auto* frames = monitor->findChild<QTableView*>(QStringLiteral("lstFrames"));
             const auto& model = monitor->frames();
             int replies = 0;
             for (int r = 0; r < model.rowCount(); ++r) {
                 const monitor::FrameRow& row = model.row(r);
                 if (row.direction != NV_TRACE_RECEIVED) continue;
                 // A negative latency fails the whole step rather than showing a reply with no
                 // time.
                 if (row.latency_ns < 0) return false;
                 // The first reply is selected so a row is shown even when node 2 did not answer;
                 // each reply from node 2 then takes its place.
                 if (replies++ == 0 || row.node == 2) frames->setCurrentIndex(frames->model()->index(r, 0));
             }
             return replies > 0;
         },
         "bus-monitor.png", [](ScreenshotContext&) -> QWidget* { return frameOf(OpenBusMonitor()); }},
    };
}

}  // namespace nb
