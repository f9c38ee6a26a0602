// Child windows of the main frame, the module test window registry, shutdown.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

class QMdiArea;
class QMdiSubWindow;

namespace nb {

// Window measurements are given in twips; NodeBench draws at 15 twips per pixel.
constexpr int kTwipsPerPixel = 15;
constexpr int px(int twips) { return twips / kTwipsPerPixel; }
constexpr QSize pxSize(int width_twips, int height_twips) { return {px(width_twips), px(height_twips)}; }
constexpr QPoint pxPoint(int left_twips, int top_twips) { return {px(left_twips), px(top_twips)}; }

// The main frame's MDI area; null when there is no main frame (tests may run
// windows without it, as top-level windows).
QMdiArea* mdiArea();
void setMdiArea(QMdiArea* area);

// Makes `window` a child window of the main frame (fixed to its current size when
// `fixed`; with a close box when `closable`) and records it as opened. Returns the
// widget that is moved, shown and closed: the MDI sub-window, or the window itself
// without a main frame. Child windows have no minimise or maximise button.
QWidget* addChildWindow(QWidget* window, bool fixed = true, bool closable = true);
// The frame widget of a child window added with addChildWindow (itself when top-level).
QWidget* frameOf(QWidget* window);
// Moves a child window's frame to a position given in pixels inside the main frame.
void moveChildWindow(QWidget* window, QPoint position);
// Shows, raises and activates an open child window's frame.
void raiseChildWindow(QWidget* window);
// A tool window there is one of: `open` holds it while it lives. The open one is
// raised; otherwise `make` builds it, and it becomes a resizable child window with a
// close box that is deleted when it closes.
template <typename Window, typename Make>
Window* openSingleWindow(QPointer<Window>& open, Make make) {
    if (open) {
        raiseChildWindow(open);
        return open;
    }
    Window* window = make();
    window->setAttribute(Qt::WA_DeleteOnClose);
    QWidget* frame = addChildWindow(window, false, true);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->show();
    open = window;
    return window;
}

// ---- Module test windows ---------------------------------------------------
// A factory builds the window for the module chosen in App(); the node list shows
// it. Register each window class for its type codes once at start-up, e.g.
//
//     NB_REGISTER_MODULE_WINDOW(frmDigitalInput, 1, 2, 3, 4, 5)
//
// (no semicolon after it) at namespace scope in the window's source file, the
// class being default-constructible; NodeBench and the tests link nodebench_core
// whole, so such registrations are always kept. Or call registerModuleWindow().
using ModuleWindowFactory = std::function<QWidget*()>;
void registerModuleWindow(std::initializer_list<std::uint8_t> types, ModuleWindowFactory factory);
void unregisterModuleWindows();  // tests
bool hasModuleWindow(std::uint8_t type);

// Closes every open module test window, the most recently opened first.
void closeModuleWindows();
// Opens the registered window for `type` as a child window; null when none is
// registered. The window is deleted when it closes.
QWidget* openModuleWindow(std::uint8_t type);
// Module test windows open now, oldest first.
std::vector<QWidget*> openModuleWindows();

// A module entry of the node list: the node's position in the tree, the module's
// slot, type and sub-type.
struct ModuleChoice {
    std::int16_t node_index = 0;
    std::int16_t slot = 0;
    std::uint8_t type = 0;
    std::uint8_t sub_type = 0;
};
// What a click on a module entry does. A module without a test window of its own
// changes nothing (the open window and the chosen module stay) and says so in the
// main frame's status line; null is returned. Otherwise the module becomes the
// chosen one in App(), the node picture draws its node first when it shows
// another one, the open module windows close and the module's window opens.
QWidget* OpenModule(const ModuleChoice& choice);

// A passing message in the main frame's status line (nothing without a main frame).
void ShowStatusMessage(const QString& text);

struct ModuleWindowRegistrar {
    ModuleWindowRegistrar(std::initializer_list<std::uint8_t> types, ModuleWindowFactory factory) {
        registerModuleWindow(types, std::move(factory));
    }
};

#define NB_REGISTER_MODULE_WINDOW(Class, ...) \
    static const ::nb::ModuleWindowRegistrar nb_module_window_registrar_##Class{ \
        {__VA_ARGS__}, [] { return static_cast<QWidget*>(new Class()); }};

// Sets the node list window back to its normal state (neither minimised nor
// maximised), as every module and panel window does when it closes.
void RestoreNodeList();

// ---- Shutdown --------------------------------------------------------------
// Closes the network, closes every child window from the most recently opened to
// the first, then ends the program (QCoreApplication::quit unless a test set
// another quit action).
void Shutdown();
void setQuitAction(std::function<void()> quit);

}  // namespace nb
