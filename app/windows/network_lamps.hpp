// The node picture's lamps that a module window's library call lights: T and R
// for every call, and for a serial call the lamp of the port it uses. The windows
// switch them through one object's signal (NetworkLampSignal::lampSwitched); the
// node picture follows it, and a picture made while a call runs takes the lamps
// lit at that moment (litLamps). No widget is involved here.
#pragma once

#include <QObject>

#include <cstdint>
#include <vector>

namespace nb {

struct Lamp {
    enum class Kind : std::uint8_t {
        Network,    // T and R together
        BaseTx,     // the base's own serial port, sending
        BaseRx,     // ... receiving
        CommBoard,  // a serial module's port lamp: `slot`, `index` 0..3
    };
    Kind kind = Kind::Network;
    std::int16_t slot = 0;
    std::uint8_t index = 0;

    friend bool operator==(const Lamp&, const Lamp&) = default;
};

class NetworkLampSignal : public QObject {
    Q_OBJECT
public:
    // The program's one instance.
    static NetworkLampSignal& instance();

    // Records the lamp as lit or dark and tells the followers, every time (a
    // second call lights or darkens it again, as a lamp routine does).
    void switchLamp(const Lamp& lamp, bool lit);
    // The lamps switched on and not off since.
    const std::vector<Lamp>& litLamps() const { return lit_; }

signals:
    void lampSwitched(const nb::Lamp& lamp, bool lit);

private:
    std::vector<Lamp> lit_;
};

}  // namespace nb
