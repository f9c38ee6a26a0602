// Test windows of the dual pulse counter (type 80) and the dual high-speed
// counter (type 82).
#pragma once

#include "../trend/trend_data.hpp"
#include "io_window.hpp"

#include <QElapsedTimer>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;

namespace nb {

class TrendView;

// Counts per second of a counter window's channels for its trend: every accepted
// read after the first gives a sample, unless a channel that only counts up went
// back (a reset); that read starts afresh.
class CountRates {
public:
    explicit CountRates(trend::Counting counting) : counting_(counting) {}
    void add(TrendView& trend, std::span<const std::uint32_t> counts);

private:
    trend::Counting counting_;
    QElapsedTimer clock_;
    qint64 before_ms_ = 0;
    std::vector<std::uint32_t> before_;
};

// Reads both counts and the inputs (enabling and resetting the channels), once or
// every half second while Poll is ticked, with a trend of both channels' counts
// per second; configures debounce and the hardware enable and reset inputs.
class frmCounter : public IoWindow {
    Q_OBJECT
public:
    static constexpr int kPollMs = 500;

    frmCounter();
    TrendView* trend() const { return trend_; }

public slots:
    void on_cmdReadInput_clicked();
    void on_cmdConfig_clicked();

protected:
    void stopWork() override;

private:
    QCheckBox* chkPoll = nullptr;
    QTimer* PollTimer = nullptr;
    TrendView* trend_ = nullptr;
    CountRates rates_{trend::Counting::Up};
    std::array<QCheckBox*, 8> Check1{};
    std::array<QLineEdit*, 2> txtCount{};
    QCheckBox* chkEnableCh1 = nullptr;
    QCheckBox* chkResetCh1 = nullptr;
    QCheckBox* chkEnableCh2 = nullptr;
    QCheckBox* chkResetCh2 = nullptr;
    std::array<QRadioButton*, 4> optDbSet1{};
    std::array<QRadioButton*, 4> optDbSet2{};
    QCheckBox* chkUseEnable1 = nullptr;
    QCheckBox* chkUseReset1 = nullptr;
    QCheckBox* chkUseEnable2 = nullptr;
    QCheckBox* chkUseReset2 = nullptr;
    QPushButton* cmdReadInput = nullptr;
    QPushButton* cmdConfig = nullptr;
    QPushButton* cmdDone = nullptr;
};

// Reads count, further bytes, inputs and outputs, once or every half second while
// Poll is ticked, with a trend of the counts per second (negative counting down);
// configures count type, flags and preset; sends the count range of either output.
class frmHSCounter : public IoWindow {
    Q_OBJECT
public:
    static constexpr int kPollMs = 500;

    frmHSCounter();
    TrendView* trend() const { return trend_; }

public slots:
    void on_cmdReadInput_clicked();
    void on_cmdConfig_clicked();
    void on_cmdSendRange_clicked();

protected:
    void stopWork() override;

private:
    QCheckBox* chkPoll = nullptr;
    QTimer* PollTimer = nullptr;
    TrendView* trend_ = nullptr;
    CountRates rates_{trend::Counting::UpDown};
    QLineEdit* txtCount = nullptr;
    QLineEdit* txtFrequency = nullptr;
    std::array<QCheckBox*, 8> Check1{};
    std::array<QCheckBox*, 8> Check2{};
    std::array<QCheckBox*, 7> Check3{};
    QRadioButton* optPulseDirection = nullptr;
    QRadioButton* optUpDownCount = nullptr;
    QRadioButton* optQuadrature = nullptr;
    QRadioButton* optPresetHex = nullptr;
    QRadioButton* optPresetDecimal = nullptr;
    QLineEdit* txtPreset = nullptr;
    QRadioButton* optOutput1 = nullptr;
    QRadioButton* optOutput2 = nullptr;
    QRadioButton* optOutputRangeHex = nullptr;
    QRadioButton* optOutputRangeDecimal = nullptr;
    QLineEdit* txtMaxValue = nullptr;
    QLineEdit* txtMinValue = nullptr;
    QPushButton* cmdReadInput = nullptr;
    QPushButton* cmdConfig = nullptr;
    QPushButton* cmdSendRange = nullptr;
    QPushButton* cmdDone = nullptr;
};

}  // namespace nb
