#include "io_window.hpp"

#include "../shell/app_state.hpp"
#include "../shell/dialogs.hpp"
#include "../shell/identity.hpp"
#include "../shell/library.hpp"
#include "../shell/log.hpp"

namespace nb {

IoWindow::IoWindow(const QString& object_name, const QString& caption, int least_width_twips, int least_height_twips)
    : ModuleWindow({.object_name = object_name,
                    .caption = caption,
                    .least_width_twips = least_width_twips,
                    .least_height_twips = least_height_twips,
                    .placement = Placement::Centred(kTopTwips),
                    .font_pixels = 11,
                    .events = Events::ExceptUserInput,
                    .enter = Enter::FocusedOrDone}) {}

void IoWindow::LogCommand(io::Command command, bool ok) {
    const AppState& app = App();
    WriteLog(io::CommandLogEntry(command, app.SelectedNodeIndex, app.SelectedSlot, ok));
}

void IoWindow::LogSetting(io::Command command, bool ok, const QString& reason) {
    LogCommand(command, ok);
    if (ok) return;
    const AppState& app = App();
    Dialogs().message(io::CommandFailedText(command, app.SelectedNodeIndex, app.SelectedSlot, reason),
                      io::CommandTitle(command));
}

QString IoWindow::LibraryError() {
    const char* text = lib::NV_GetLastErrorCodeString();
    return LastErrorText(lib::NV_GetLastErrorCode(), text != nullptr ? QString::fromLatin1(text) : QString());
}

}  // namespace nb
