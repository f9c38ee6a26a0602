/*
 * Manages the program's child windows. It places them in the registered MDI area and remembers
 * every frame it added, and separately the module windows, which it opens through factories
 * registered per type code. OpenModule() records the chosen module in App() and redraws the
 * picture if needed, then closes the open module windows and opens the new one. Shutdown() closes
 * the library, then every child window newest first, then quits. All lists hold QPointer entries,
 * which turn null when their window is deleted, so readers skip null entries instead of pruning
 * them.
 */
#include "windows.hpp"

#include "../nodelist/test_norvale.hpp"
#include "../picture/base_display.hpp"
#include "app_state.hpp"
#include "library.hpp"
#include "module_tables.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QStatusBar>

#include <map>
#include <vector>

namespace nb {
namespace {

constexpr int kStatusMessageMs = 15000;  // how long a passing message stays

// A QPointer, so mdiArea() gives null once the area is destroyed.
QPointer<QMdiArea>& area() {
    static QPointer<QMdiArea> value;
    return value;
}

// Child windows in the order they were opened (their frames).
std::vector<QPointer<QWidget>>& opened() {
    static std::vector<QPointer<QWidget>> list;
    return list;
}

std::map<std::uint8_t, ModuleWindowFactory>& factories() {
    static std::map<std::uint8_t, ModuleWindowFactory> map;
    return map;
}

std::vector<QPointer<QWidget>>& moduleWindows() {
    static std::vector<QPointer<QWidget>> list;
    return list;
}

std::function<void()>& quitAction() {
    static std::function<void()> action;
    return action;
}

void closeNewestFirst(std::vector<QPointer<QWidget>>& list) {
    while (!list.empty()) {
        QPointer<QWidget> window = list.back();
        list.pop_back();
        // Entries for windows already deleted are null and are skipped.
        if (window) window->close();
    }
}

}  // namespace

QMdiArea* mdiArea() { return area(); }

void setMdiArea(QMdiArea* value) { area() = value; }

QWidget* addChildWindow(QWidget* window, bool fixed, bool closable) {
    // Window sizes are outer sizes, frame and title bar included.
    const QSize size = window->size();
    QWidget* frame = window;
    if (QMdiArea* mdi = area()) {
        Qt::WindowFlags flags = Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (closable) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        // The title bar is always present; the system menu and close button come only with
        // `closable`.
        QMdiSubWindow* sub = mdi->addSubWindow(window, flags);
        if (fixed) {
            // The frame takes the window's size, for example 400x300 for a 400x300 window, title
            // bar included.
            sub->setFixedSize(size);
        } else {
            sub->resize(size);
        }
        frame = sub;
    } else if (fixed) {
        window->setFixedSize(size);
    }
    // Every frame is recorded, the node list's included, so Shutdown() closes it too.
    opened().emplace_back(frame);
    return frame;
}

QWidget* frameOf(QWidget* window) {
    if (window == nullptr) return nullptr;
    if (auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget())) return sub;
    return window;
}

void moveChildWindow(QWidget* window, QPoint position) {
    if (QWidget* frame = frameOf(window)) frame->move(position);
}

void raiseChildWindow(QWidget* window) {
    QWidget* frame = frameOf(window);
    // The window must not be null, because frameOf(nullptr) gives null.
    frame->show();
    frame->raise();
    if (auto* sub = qobject_cast<QMdiSubWindow*>(frame)) {
        if (QMdiArea* area = sub->mdiArea()) area->setActiveSubWindow(sub);
    }
}

void registerModuleWindow(std::initializer_list<std::uint8_t> types, ModuleWindowFactory factory) {
    // Registering a type a second time replaces its earlier factory.
    for (std::uint8_t type : types) factories()[type] = factory;
}

void unregisterModuleWindows() { factories().clear(); }

bool hasModuleWindow(std::uint8_t type) { return factories().count(type) != 0; }

void closeModuleWindows() { closeNewestFirst(moduleWindows()); }

QWidget* openModuleWindow(std::uint8_t type) {
    auto it = factories().find(type);
    // An empty factory counts as no factory.
    if (it == factories().end() || !it->second) return nullptr;
    QWidget* window = it->second();
    if (window == nullptr) return nullptr;
    // Both the window and its frame delete themselves on close, so the QPointer entries turn null
    // afterwards.
    window->setAttribute(Qt::WA_DeleteOnClose);
    QWidget* frame = addChildWindow(window);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    moduleWindows().emplace_back(frame);
    frame->show();
    return window;
}

std::vector<QWidget*> openModuleWindows() {
    std::vector<QWidget*> list;
    for (const auto& frame : moduleWindows()) {
        if (!frame) continue;
        auto* sub = qobject_cast<QMdiSubWindow*>(frame.data());
        // Gives the inner widgets, not the frames, in the order they were opened.
        list.push_back(sub != nullptr ? sub->widget() : frame.data());
    }
    return list;
}

QWidget* OpenModule(const ModuleChoice& choice) {
    if (!hasModuleWindow(choice.type)) {
        const QString description = ModuleDescription(choice.type);
        const QString model = ModelName(choice.type, choice.sub_type);
        // For example, model X with description Y gives "X (Y)"; when the two are equal, the name
        // appears once.
        const QString what = model == description ? model : QStringLiteral("%1 (%2)").arg(model, description);
        ShowStatusMessage(QStringLiteral("%1 in slot %2 of node %3 has no test window.")
                              .arg(what)
                              .arg(choice.slot)
                              .arg(App().NodeOffset + choice.node_index));
        return nullptr;
    }
    AppState& app = App();
    app.SelectedNodeIndex = choice.node_index;
    app.SelectedSlot = choice.slot;
    app.SelectedType = choice.type;
    app.SelectedSubType = choice.sub_type;
    // The picture follows the module chosen, so the window's lamps light its node.
    if (BaseDisplayExists() && BaseDisplay().ShowsOtherNode(app.SelectedNode())) {
        BaseDisplay().DrawNode(choice.node_index);
    }
    // Closing first means the new window replaces any module window that is open.
    closeModuleWindows();
    return openModuleWindow(choice.type);
}

void ShowStatusMessage(const QString& text) {
    QMdiArea* mdi = area();
    auto* frame = mdi != nullptr ? qobject_cast<QMainWindow*>(mdi->window()) : nullptr;
    if (frame != nullptr) frame->statusBar()->showMessage(text, kStatusMessageMs);
}

void Shutdown() {
    lib::NV_NetworkClose();
    // The module list is emptied without closing, because opened() holds the same frames and
    // closes them on the next line.
    moduleWindows().clear();
    closeNewestFirst(opened());
    // A quit action, when one is set, replaces QCoreApplication::quit().
    if (quitAction()) {
        quitAction()();
    } else {
        QCoreApplication::quit();
    }
}

void setQuitAction(std::function<void()> quit) { quitAction() = std::move(quit); }

void RestoreNodeList() {
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* list = qobject_cast<TestNorvale*>(widget);
        if (list == nullptr) continue;
        QWidget* frame = frameOf(list);
        // Only the first node list found is restored, and only when it is minimized or maximized.
        if (frame->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) frame->showNormal();
        return;
    }
}

}  // namespace nb
