// What the digital, analog and counter test windows share beyond their module
// window base: the placement, font and event handling of the family, and the log
// entries of what they ask of a module.
#pragma once

#include "io_texts.hpp"
#include "module_window.hpp"

namespace nb {

class IoWindow : public ModuleWindow {
    Q_OBJECT
public:
    // Left edge centred on the screen, top at this height inside the main frame.
    static constexpr int kTopTwips = 6100;

    // Pending events run without user input while a call's lamps are lit: lamps
    // and texts are painted, a click cannot re-enter a running handler. The least
    // size (in twips, border and title bar included) is left out by windows as
    // large as their content.
    IoWindow(const QString& object_name, const QString& caption, int least_width_twips = 0, int least_height_twips = 0);

protected:
    // Appends the entry of `command` for the selected module ("Read from Node 1
    // Slot 0", "Configure Node 2 Slot 1Failed.").
    static void LogCommand(io::Command command, bool ok);
    // Runs `call`, a library call that sets the module up (1 is success), with
    // the network lamps lit; then logs it as `command` and, when it failed, tells
    // the user why in a message box: the library's last error, taken right after
    // the call.
    template <typename Call>
    void RunSetting(io::Command command, Call&& call) {
        bool ok = false;
        QString reason;
        {
            NetworkLamps lamps(*this);
            ok = call() == 1;
            if (!ok) reason = LibraryError();
        }
        LogSetting(command, ok, reason);
    }
    // Logs a command that sets the module up; when it failed, also shows `reason`
    // in a message box.
    static void LogSetting(io::Command command, bool ok, const QString& reason);

private:
    // The library's last error as the main frame's status bar shows it.
    static QString LibraryError();
};

}  // namespace nb
