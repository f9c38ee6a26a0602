/*
 * Builds the screenshot steps for the digital, analog and counter windows. Each step made by
 * windowStep clicks a node-list entry through the startup frame, takes the module window that
 * click opened by checking the object name of the newest open module window, then drives its
 * controls by object name with press, tick and type. Those helpers return false when a control is
 * missing, so a step fails instead of capturing a half-operated window. The capture function looks
 * the window up again by name and returns its frame, and settle pumps events so that polling
 * timers can fire before the capture.
 */
#include "io_screenshots.hpp"

#include "../nodelist/test_norvale.hpp"
#include "../shell/startup_frame.hpp"
#include "../shell/windows.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidgetItem>

#include <functional>

namespace nb {
namespace {

// Runs pending events in slices of at most 10 ms until ms milliseconds have passed; the do-while
// runs at least one slice even for 0 ms, and the timers a step started (polls, trends) fire during
// the wait.
void settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (timer.elapsed() < ms);
}

// The module window opened last, when it has this object name.
QWidget* moduleWindow(const QString& name) {
    const std::vector<QWidget*> open = openModuleWindows();
    // Only the newest window is checked: if it has another object name, the result is nullptr even
    // when an older open window has this name.
    if (open.empty() || open.back()->objectName() != name) return nullptr;
    return open.back();
}

// Clicks the module entry with this key and runs `operate` on the window it opens.
ScreenshotStep windowStep(const QString& what, const QString& key, const QString& name, const QString& file,
                          std::function<bool(QWidget*)> operate) {
    // Both lambdas capture key, name and operate by value, so they stay valid after windowStep
    // returns; the capture function searches for the window again rather than keeping the pointer
    // found here.
    return {what,
            [key, name, operate](ScreenshotContext& c) {
                TestNorvale* list = c.frame.nodeList();
                QTreeWidgetItem* item = list->findEntry(key);
                // Without an entry for this key the step fails before anything is clicked.
                if (item == nullptr) return false;
                list->on_tvNodes_NodeClick(item);
                QWidget* window = moduleWindow(name);
                // The && stops early, so operate runs only on a window that was found.
                return window != nullptr && operate(window);
            },
            file, [name](ScreenshotContext&) { return frameOf(moduleWindow(name)); }};
}

bool press(QWidget* window, const char* button) {
    // The name comes as a Latin-1 C string; findChild searches all descendants, not just direct
    // children.
    auto* b = window->findChild<QPushButton*>(QString::fromLatin1(button));
    if (b == nullptr) return false;
    b->click();
    return true;
}

bool tick(QWidget* window, const QString& box) {
    auto* b = window->findChild<QCheckBox*>(box);
    if (b == nullptr) return false;
    // setChecked(true) on a box that is already ticked changes nothing and emits no toggled
    // signal.
    b->setChecked(true);
    return true;
}

bool type(QWidget* window, const QString& box, const QString& text) {
    auto* t = window->findChild<QLineEdit*>(box);
    if (t == nullptr) return false;
    t->setText(text);
    return true;
}

}  // namespace

// Steps run in list order. For example, M-1-1-2-1-3 reads by the key layout below as node position
// 1, slot 1, type 2, sub-type 1, status 3. The analog input entry M-2-3-18-2-3 is opened twice,
// once for a single read and once for the trend.
std::vector<ScreenshotStep> IoWindowScreenshotSteps() {
    // Module entry keys: M-<node position>-<slot>-<type>-<sub-type>-<node status>.
    return {
        windowStep("read the 16 digital inputs of node 1", QStringLiteral("M-1-1-2-1-3"),
                   QStringLiteral("frmDigitalInput"), QStringLiteral("digital-input.png"),
                   [](QWidget* w) { return press(w, "cmdReadInput"); }),
        windowStep("poll the 32 digital inputs of node 1", QStringLiteral("M-1-3-4-1-3"),
                   QStringLiteral("frmDigitalInput"), QStringLiteral("digital-input-32.png"),
                   [](QWidget* w) {
                       // A missing box fails the step without waiting.
                       if (!tick(w, QStringLiteral("chkPoll"))) return false;
                       settle(300);  // a few polls of the walking input
                       return true;
                   }),
        windowStep("write outputs 1 and 3 of node 1", QStringLiteral("M-1-6-9-1-3"), QStringLiteral("frmDigitalOutput"),
                   QStringLiteral("digital-output.png"),
                   [](QWidget* w) {
                       return tick(w, QStringLiteral("Check1_1")) && tick(w, QStringLiteral("Check1_3")) &&
                              press(w, "cmdWriteOutputs");
                   }),
        windowStep("write outputs 0, 17 and 31 of node 2", QStringLiteral("M-2-0-12-1-3"),
                   QStringLiteral("frmDigitalOutput"), QStringLiteral("digital-output-32.png"),
                   [](QWidget* w) {
                       // The && chain stops at the first missing box, so the write is pressed only
                       // when all three boxes were ticked.
                       return tick(w, QStringLiteral("Check1_0")) && tick(w, QStringLiteral("Check1_17")) &&
                              tick(w, QStringLiteral("Check1_31")) && press(w, "cmdWriteOutputs");
                   }),
        windowStep("read the 8 analog inputs of node 2", QStringLiteral("M-2-3-18-2-3"),
                   QStringLiteral("frmAnalogInput"), QStringLiteral("analog-input.png"),
                   [](QWidget* w) { return press(w, "cmdReadInput"); }),
        windowStep("trend the 8 analog inputs of node 2 over a few polls", QStringLiteral("M-2-3-18-2-3"),
                   QStringLiteral("frmAnalogInput"), QStringLiteral("analog-trend.png"),
                   [](QWidget* w) {
                       if (!press(w, "cmdStartTimer")) return false;
                       settle(3200);  // six or seven polls of the sines and the ramp
                       return true;
                   }),
        windowStep("write the 4 analog outputs of node 2", QStringLiteral("M-2-6-25-1-3"),
                   QStringLiteral("frmAnalogOutput"), QStringLiteral("analog-output.png"),
                   [](QWidget* w) {
                       // Channel 1 is left as the window shows it; the write is pressed only after
                       // all three texts were set.
                       return type(w, QStringLiteral("txtAnalogIn_0"), QStringLiteral("7FF")) &&
                              type(w, QStringLiteral("txtAnalogIn_2"), QStringLiteral("FFFF")) &&
                              type(w, QStringLiteral("txtAnalogIn_3"), QStringLiteral("10")) &&
                              press(w, "cmdWriteOutputs");
                   }),
        windowStep("enable and read the pulse counter of node 3", QStringLiteral("M-3-0-80-1-3"),
                   QStringLiteral("frmCounter"), QStringLiteral("counter.png"),
                   [](QWidget* w) {
                       // The counter is read right after enabling both channels and again after
                       // the wait, so the capture shows the second read.
                       if (!tick(w, QStringLiteral("chkEnableCh1")) || !tick(w, QStringLiteral("chkEnableCh2")) ||
                           !press(w, "cmdReadInput")) {
                           return false;
                       }
                       settle(300);  // let the enabled channels count
                       return press(w, "cmdReadInput");
                   }),
        windowStep("read the high-speed counter of node 3", QStringLiteral("M-3-1-82-1-3"),
                   QStringLiteral("frmHSCounter"), QStringLiteral("hs-counter.png"),
                   [](QWidget* w) { return press(w, "cmdReadInput"); }),
    };
}

}  // namespace nb
