// What the digital, analog and counter test windows share: caption, fixed size in
// twips, placement, the "&Done" default button, the lamp frame around library
// calls, the read log entries, and closing (background work stops first, the node
// list is restored).
#pragma once

#include <QWidget>

#include <cstdint>

class QPushButton;

namespace nb {

class IoWindow : public QWidget {
    Q_OBJECT
public:
    // Left edge centred on the screen, top at this height inside the main frame.
    static constexpr int kTopTwips = 6100;

    IoWindow(const QString& object_name, const QString& caption, int width_twips, int height_twips);

    // Lets pending events run except user input, which waits for the event loop;
    // lamps and texts are painted, a click cannot re-enter a running handler.
    static void ProcessEvents();

public slots:
    void on_cmdDone_clicked();

protected:
    // Lights the T and R lamps of the node picture for its lifetime.
    class LampFrame {
    public:
        explicit LampFrame(IoWindow& window);
        ~LampFrame();
        LampFrame(const LampFrame&) = delete;
        LampFrame& operator=(const LampFrame&) = delete;

    private:
        IoWindow& window_;
    };

    // "&Done", the default button.
    QPushButton* makeDoneButton(QWidget* parent);
    // Appends the "Read from Node ..." entry for the selected module.
    static void LogRead(bool ok);
    static bool Buffered();

    // True while a library call of this window runs (timer steps wait).
    bool busy() const { return busy_ != 0; }

    // Stops timers and cycles; called before the window closes.
    virtual void stopWork() {}

    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Enter presses the focused push button, or else "&Done".
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPushButton* done_ = nullptr;
    bool placed_ = false;
    int busy_ = 0;
};

}  // namespace nb
