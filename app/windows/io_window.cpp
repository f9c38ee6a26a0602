/*
 * Hands the settings shared by the I/O test windows to ModuleWindow: left edge centred with the
 * top at kTopTwips, an 11-pixel font, user input held back while events run, and Enter pressing
 * the focused button or else Done.
 */
#include "io_window.hpp"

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

}  // namespace nb
