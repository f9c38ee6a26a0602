// The screenshot driver: NodeBench --screenshots DIR runs a list of steps against
// the running program (dialogs answered from a script) and saves PNGs of windows.
// To show another window, append a step to ScreenshotSteps().
#pragma once

#include <QString>

#include <functional>
#include <vector>

class QWidget;

namespace nb {

class ScriptedDialogs;
class StartupFrom;

struct ScreenshotContext {
    StartupFrom& frame;
    ScriptedDialogs& dialogs;
};

struct ScreenshotStep {
    QString what;                                      // printed while running
    std::function<bool(ScreenshotContext&)> act;       // false stops the run
    QString file;                                      // PNG saved after the step ("" for none)
    std::function<QWidget*(ScreenshotContext&)> grab;  // the window to save (null: the main frame)
};

std::vector<ScreenshotStep> ScreenshotSteps();

// Clicks the entry under node `node` whose type is `type` (0: the base entry) and
// gives the module window it opened, or null.
QWidget* OpenNodeEntry(ScreenshotContext& c, int node, int type);
// The frame of the module window opened last, or null (a step's `grab`).
QWidget* NewestWindowFrame(ScreenshotContext& c);

// Runs the steps; 0 when every step worked and every picture was saved.
int RunScreenshots(StartupFrom& frame, const QString& dir);

}  // namespace nb
