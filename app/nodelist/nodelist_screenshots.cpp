/*
 * Builds the node list's screenshot steps. Each of the first four steps ticks a protocol and
 * Buffered Mode through setState and captures the node list's frame. The fifth sets IP and direct
 * mode again, with no file and no capture. A step fails when either control cannot be found.
 */
#include "nodelist_screenshots.hpp"

#include "../shell/startup_frame.hpp"
#include "../shell/windows.hpp"
#include "test_norvale.hpp"

#include <QCheckBox>
#include <QRadioButton>

namespace nb {
namespace {

// Chooses the protocol and the mode as a person would tick them.
bool setState(ScreenshotContext& c, bool ip, bool buffered) {
    TestNorvale* list = c.frame.nodeList();
    auto* choice = list->findChild<QRadioButton*>(ip ? QStringLiteral("optUDP") : QStringLiteral("optIPX"));
    auto* mode = list->findChild<QCheckBox*>(QStringLiteral("chkBuffered"));
    // Fails the step rather than capturing a list left in the wrong state.
    if (choice == nullptr || mode == nullptr) return false;
    // Checking one radio button unchecks the other, and the list's own toggled handlers then show
    // or hide the IP controls.
    choice->setChecked(true);
    mode->setChecked(buffered);
    return true;
}

// The flags are captured by value, since the step runs after this function has returned.
ScreenshotStep stateStep(const QString& what, bool ip, bool buffered, const QString& file) {
    return {what, [ip, buffered](ScreenshotContext& c) { return setState(c, ip, buffered); }, file,
            [](ScreenshotContext& c) { return frameOf(c.frame.nodeList()); }};
}

}  // namespace

std::vector<ScreenshotStep> NodeListScreenshotSteps() {
    return {
        stateStep("node list with IPX, direct", false, false, QStringLiteral("node-list-ipx.png")),
        stateStep("node list with IPX, buffered", false, true, QStringLiteral("node-list-ipx-buffered.png")),
        stateStep("node list with IP, direct", true, false, QStringLiteral("node-list-ip.png")),
        stateStep("node list with IP, buffered", true, true, QStringLiteral("node-list-ip-buffered.png")),
        {"node list back to IP, direct", [](ScreenshotContext& c) { return setState(c, true, false); }, QString(),
         nullptr},
    };
}

}  // namespace nb
