// Test windows of the digital input modules (types 1 to 5) and digital output
// modules (types 8 to 12).
#pragma once

#include "io_window.hpp"

#include <cstdint>
#include <vector>

class QCheckBox;
class QPushButton;
class QSpinBox;
class QTimer;

namespace nb {

// Reads the module and shows its inputs as check boxes (0 to 15, or every point
// of a 24- or 32-point module), once or every poll interval while Poll is ticked.
class frmDigitalInput : public IoWindow {
    Q_OBJECT
public:
    static constexpr int kPollMs = 500;  // poll interval to start with
    static constexpr int kFewestPollMs = 50;
    static constexpr int kMostPollMs = 60000;

    frmDigitalInput();
    bool polling() const;

public slots:
    void on_cmdReadInput_clicked();
    void on_chkPoll_toggled(bool on);
    void on_txtPollInterval_valueChanged(int ms);
    void PollTimer_Timer();

protected:
    void stopWork() override;

private:
    std::vector<QCheckBox*> Check1;
    QPushButton* cmdReadInput = nullptr;
    QPushButton* cmdDone = nullptr;
    QCheckBox* chkPoll = nullptr;
    QSpinBox* txtPollInterval = nullptr;
    QTimer* PollTimer = nullptr;
};

// Writes the ticked outputs, or walks one lit output along the module.
class frmDigitalOutput : public IoWindow {
    Q_OBJECT
public:
    static constexpr int kCyclePauseMs = 100;

    frmDigitalOutput();
    bool StopCycle() const { return StopCycle_; }

public slots:
    void on_cmdWriteOutputs_clicked();
    void on_cmdCycle_clicked();

protected:
    void stopWork() override;

private:
    // Packs the boxes, lights the module's lamps, writes; logs a successful write.
    void WriteOutputs();
    // One cycle step: output i alone, then the next output after the pause.
    void cycleStep();

    std::vector<QCheckBox*> Check1;
    QPushButton* cmdWriteOutputs = nullptr;
    QPushButton* cmdCycle = nullptr;
    QPushButton* cmdDone = nullptr;
    QTimer* cycleTimer_ = nullptr;
    bool StopCycle_ = true;  // true while no output cycle runs
    int cycleOutput_ = 0;
};

}  // namespace nb
