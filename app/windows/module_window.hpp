// The base of every module test window: caption, size and first placement, the
// line at the bottom that names the node, slot and module the window works on, the
// "&Done" button and Enter, closing (Done and the close box alike stop the
// window's work and bring the node list back), the node picture's network lamps
// around a library call, and the log entries of what the window asks of a module.
//
// The identity line sits below the window's own controls: the window's bottom
// contents margin keeps a layout set on the window clear of it. When first shown
// the window is fitted to its controls and the line (FitWindowToContent), then
// placed.
#pragma once

#include "io_texts.hpp"
#include "network_lamps.hpp"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace nb {

class ModuleWindow : public QWidget {
    Q_OBJECT
public:
    // How pending events run while a library call's lamps are lit.
    enum class Events {
        All,              // user input too (a click may close the window meanwhile)
        ExceptUserInput,  // user input waits for the event loop: no handler re-enters
    };
    // What Enter does in the window.
    enum class Enter {
        None,           // nothing of the window's own
        FocusedOrDone,  // presses the focused push button, or else Done
        Done,           // always presses Done
    };
    // Where the window's frame goes when it is first shown, in twips inside the
    // main frame.
    struct Placement {
        bool centred = true;  // left edge such that the frame is centred across the screen
        int left_twips = 0;   // when not centred
        int top_twips = 0;

        static Placement Centred(int top_twips) { return {true, 0, top_twips}; }
        static Placement At(int left_twips, int top_twips) { return {false, left_twips, top_twips}; }
    };
    struct Settings {
        QString object_name{};  // empty: none
        QString caption{};
        // The frame's least size (border and title bar included), in twips: the
        // window grows beyond it to hold its content. 0: as small as the content.
        int least_width_twips = 0;
        int least_height_twips = 0;
        Placement placement;
        int font_pixels = 0;  // 0: the default font
        Events events = Events::All;
        Enter enter = Enter::FocusedOrDone;
    };

    explicit ModuleWindow(const Settings& settings, QWidget* parent = nullptr);

    // Fits the window to its content and places it; runs once, when it is first
    // shown. Windows that set up their controls for the chosen module extend it.
    virtual void Form_Load();

    // A window that places its controls itself (no layout) asks for its size and
    // room for the identity line below the lowest control.
    QSize sizeHint() const override;

    static bool buffered();

    // Lets pending events run as the window's Settings::events say.
    void letEventsRun() const;

    // The line naming the node, slot and module; shows the chosen module again
    // (the window shows it when first shown and before each library call).
    QLabel* identityLine() const { return identity_; }
    void showIdentity();

public slots:
    // Closes the window; closing brings the node list back.
    void on_cmdDone_clicked();

protected:
    // Lights the T and R lamps of the node picture for its lifetime, and `port`
    // (the lamp of the serial port the call uses) with them, letting pending events
    // run after lighting and after darkening them. The lamps are switched through
    // NetworkLampSignal, which the picture follows.
    class NetworkLamps {
    public:
        explicit NetworkLamps(ModuleWindow& window, std::optional<Lamp> port = std::nullopt);
        ~NetworkLamps();
        NetworkLamps(const NetworkLamps&) = delete;
        NetworkLamps& operator=(const NetworkLamps&) = delete;

        // The window still exists after the events ran.
        bool windowExists() const { return !window_.isNull(); }
        // ... and was not closed meanwhile.
        bool windowOpen() const { return windowExists() && !window_->closed_; }

    private:
        QPointer<ModuleWindow> window_;
        Events events_;
        std::optional<Lamp> port_;
    };

    // "&Done", named cmdDone, in `parent`; the default button unless Enter does
    // nothing. Clicking it closes the window.
    QPushButton* doneButton(QWidget* parent);

    // True while a library call of this window has its lamps lit.
    bool busy() const { return busy_ != 0; }
    // True from closing until the window is shown again.
    bool closed() const { return closed_; }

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
    // The library's last error as the main frame's status bar shows it.
    static QString LibraryError();

    // Stops timers and cycles; runs first when the window closes.
    virtual void stopWork() {}

    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Height of the identity line for the window's width, gaps included.
    int identityHeight() const;
    // Where the identity line starts: at the bottom, below every control.
    int identityTop() const;
    // Keeps the identity line at the bottom, its height out of the layout's area.
    void placeIdentity();

    QSize least_;  // the frame's least size in pixels; empty: none
    Placement placement_;
    QLabel* identity_ = nullptr;
    Events events_;
    Enter enter_;
    QPushButton* done_ = nullptr;
    bool placed_ = false;
    bool closed_ = false;
    int busy_ = 0;
};

}  // namespace nb
