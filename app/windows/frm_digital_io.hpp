// Test windows of the digital input modules (types 1 to 5) and digital output
// modules (types 8 to 12).
#pragma once

#include "io_window.hpp"

#include <array>
#include <cstdint>

class QCheckBox;
class QPushButton;
class QTimer;

namespace nb {

// Reads the module and shows inputs 0..15 as check boxes.
class frmDigitalInput : public IoWindow {
    Q_OBJECT
public:
    frmDigitalInput();

public slots:
    void on_cmdReadInput_clicked();

private:
    std::array<QCheckBox*, 16> Check1{};
    QPushButton* cmdReadInput = nullptr;
    QPushButton* cmdDone = nullptr;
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

    std::array<QCheckBox*, 16> Check1{};
    QPushButton* cmdWriteOutputs = nullptr;
    QPushButton* cmdCycle = nullptr;
    QPushButton* cmdDone = nullptr;
    QTimer* cycleTimer_ = nullptr;
    bool StopCycle_ = true;  // true while no output cycle runs
    int cycleOutput_ = 0;
};

}  // namespace nb
