// Test windows of the analog input modules (types 17 and 18) and the four-channel
// analog output module (type 25).
#pragma once

#include "io_window.hpp"

#include <array>
#include <cstdint>
#include <vector>

class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;

namespace nb {

class TrendView;

// Reads 4 or 8 channels once, or every half second while the timer runs, shows
// them in hexadecimal or decimal (0 to 65535), and draws every accepted read into
// the trend of its channels.
class frmAnalogInput : public IoWindow {
    Q_OBJECT
public:
    static constexpr int kTimerMs = 500;

    frmAnalogInput();
    bool timerRunning() const;
    TrendView* trend() const { return trend_; }

public slots:
    void on_cmdReadInput_clicked();
    void on_cmdStartTimer_clicked();
    void Timer1_Timer();
    void on_optHex_toggled(bool hex);

protected:
    void stopWork() override;

private:
    void ReadInputs();
    void ShowValues();

    std::array<QLineEdit*, 16> txtAnalogIn{};
    QRadioButton* optHex = nullptr;
    QRadioButton* optDecimal = nullptr;
    QPushButton* cmdReadInput = nullptr;
    QPushButton* cmdStartTimer = nullptr;
    QPushButton* cmdDone = nullptr;
    QTimer* Timer1 = nullptr;
    TrendView* trend_ = nullptr;
    // The values of the last accepted read, as many as the window shows.
    std::vector<std::uint16_t> last_;
};

// Writes four channels from hexadecimal or decimal texts and configures their
// voltage ranges.
class frmAnalogOutput : public IoWindow {
    Q_OBJECT
public:
    static const QString kCaption;

    frmAnalogOutput();

public slots:
    void on_cmdWriteOutputs_clicked();
    void on_cmdConfigOutputs_clicked();

private:
    std::array<QLineEdit*, 4> txtAnalogIn{};
    QRadioButton* Option1 = nullptr;  // Hex
    QRadioButton* Option2 = nullptr;  // Decimal
    // Range buttons of channel k: 0-5 V, 0-10 V, +/-5 V, +/-10 V.
    std::array<std::array<QRadioButton*, 4>, 4> ranges_{};
    QPushButton* cmdWriteOutputs = nullptr;
    QPushButton* cmdConfigOutputs = nullptr;
    QPushButton* cmdDone = nullptr;
};

}  // namespace nb
