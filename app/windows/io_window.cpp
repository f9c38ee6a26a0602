#include "io_window.hpp"

#include "../shell/app_state.hpp"
#include "../shell/log.hpp"
#include "io_texts.hpp"

namespace nb {

IoWindow::IoWindow(const QString& object_name, const QString& caption, int width_twips, int height_twips)
    : ModuleWindow({.object_name = object_name,
                    .caption = caption,
                    .width_twips = width_twips,
                    .height_twips = height_twips,
                    .placement = Placement::Centred(kTopTwips),
                    .font_pixels = 11,
                    .events = Events::ExceptUserInput,
                    .enter = Enter::FocusedOrDone}) {}

void IoWindow::LogRead(bool ok) {
    const AppState& app = App();
    WriteLog(io::ReadLogEntry(app.SelectedNodeIndex, app.SelectedSlot, ok));
}

}  // namespace nb
