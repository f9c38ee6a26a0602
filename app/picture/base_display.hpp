// The node picture window: the base with its status lamps, up to eight module
// pictures with their lamps and switches, and the attached operator panel.
//
// Module test windows reach it through BaseDisplay(), which creates it (hidden)
// on first use; it is shown only by drawing a node. The network lamps of their
// library calls (T and R, a serial port's lamp) it takes from NetworkLampSignal.
// A line under the pictures names the node shown. Lamp routines work while it is
// hidden. Slot arguments are module positions 0..7; anything else changes nothing,
// as does an index outside a routine's range.
//
// The lamps of slots and panels belong to the node drawn: while one is drawn,
// their routines act only on behalf of the node the module windows work on
// (App().SelectedNode()), so a window of another node never lights this node's
// lamps. With no node drawn they always act.
#pragma once

#include "../windows/network_lamps.hpp"

#include <QColor>
#include <QWidget>

#include <array>
#include <cstdint>
#include <optional>

class QLabel;

namespace nb {

class PictureBox;
class Shape;

namespace colors {
inline const QColor Green{0, 255, 0};
inline const QColor DarkGreen{0, 128, 0};
inline const QColor Red{255, 0, 0};
inline const QColor DarkRed{128, 0, 0};
inline const QColor Yellow{255, 255, 0};
inline const QColor DarkYellow{128, 128, 0};
inline const QColor White{255, 255, 255};
inline const QColor DarkBlue{0, 0, 128};
inline const QColor SOff{0, 64, 0};  // the S lamp when dark
}  // namespace colors

class frmBaseDisplay : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSlots = 8;

    explicit frmBaseDisplay(QWidget* parent = nullptr);

    // ---- Lamp routines -----------------------------------------------------
    void TurnOnTLED();
    void TurnOffTLED();
    void TurnOnRLED();
    void TurnOffRLED();
    void TurnOnSLED();
    void TurnOffSLED();
    void TurnOnLLED();
    void TurnOffLLED();
    void TurnOnTXLED();
    void TurnOffTXLED();
    void TurnOnRXLED();
    void TurnOffRXLED();
    void TurnOnCommBoardLED(std::int16_t slot, std::uint8_t index);  // index 0..3
    void TurnOffCommBoardLED(std::int16_t slot, std::uint8_t index);
    void TurnOnModuleLights(std::int16_t slot, std::uint8_t bits);  // lamp k lit when bit k is 1
    void TurnOnOffSwitches(std::int16_t slot, std::uint8_t bits);   // switch k on when bit k is 1
    void TurnOnQuillButtonLED(std::int16_t index);                  // 0..3
    void TurnOffQuillButtonLED(std::int16_t index);
    void TurnOnQuillIndicatorLED(std::int16_t index);  // 0..5
    void TurnOffQuillIndicatorLED(std::int16_t index);
    void TurnOnVestaButtonLED(std::int16_t index);  // 0..4
    void TurnOffVestaButtonLED(std::int16_t index);
    void TurnOnVestaLightBars(std::int16_t index);  // 0..2
    void TurnOffVestaLightBars(std::int16_t index);
    // A lamp of a module window's library call, as NetworkLampSignal switches it.
    void SwitchLamp(const Lamp& lamp, bool lit);

    // ---- Drawing routines (s: slot 0..7, sub_type: the module's sub-type byte) ----
    // Each shows the face of its module kind (the pics folder's file when there is
    // one) when the sub-type is one it has a picture file for.
    void TurnOnCounter(std::int16_t s, std::uint8_t sub_type);
    void TurnOnHSCounter(std::int16_t s, std::uint8_t sub_type);
    void TurnOn4AnalogIn(std::int16_t s, std::uint8_t sub_type);
    void TurnOn8AnalogIn(std::int16_t s, std::uint8_t sub_type);
    void TurnOn4AnalogOut(std::int16_t s, std::uint8_t sub_type);
    void TurnOnNV6375Lites(std::int16_t s, std::uint8_t sub_type);
    void TurnOn4DigitIn(std::int16_t s, std::uint8_t sub_type);
    void TurnOn4DigitOut(std::int16_t s, std::uint8_t sub_type);
    void TurnOnSDSMaster(std::int16_t s, std::uint8_t sub_type);
    void TurnOn8DigitIn(std::int16_t s, std::uint8_t sub_type);
    void TurnOn8DigitOut(std::int16_t s, std::uint8_t sub_type);
    void TurnOn4DigitalIOLights(std::int16_t s);
    void TurnOnDigitalIOLights(std::int16_t s);
    void Show6730();
    void Show6770();
    void Show6790();
    void Show6915();
    void TurnOffAllOPPics();
    void TurnOffAllIOLites();

    // Queries node NodeOffset + position again and draws it; panel_code is the type
    // of the node's last tree entry (128, 136, 137, 185 show a panel). Every module
    // gets the face of its kind (FaceOf), an empty position the blank cover.
    void DrawNode(std::int16_t position, std::uint8_t panel_code);
    // The same with the panel the node's reply names.
    void DrawNode(std::int16_t position);

    // Address of the node drawn; none before the first drawing and after a node
    // did not answer.
    std::optional<std::uint16_t> ShownNode() const { return shownNode_; }
    // True when the window is on screen showing a node other than `node`.
    bool ShowsOtherNode(std::uint16_t node) const;

    QSize sizeHint() const override;

    // ---- Parts, for the panel windows and tests ----------------------------
    QLabel* TextQuill(int index) const;  // 0..3, null outside
    QLabel* TextVesta(int index) const;  // 0..1, null outside
    // Lamps, ovals and pictures are also found by object name, e.g. "Slot3LED_0",
    // "swtOffSlot1_7", "EtherTXLed", "PicIOMOD_2", "LightBarVesta_1".
    Shape* SlotLED(int slot, int k) const;
    Shape* SlotCommLED(int slot, int k) const;
    PictureBox* PicIOMOD(int slot) const;
    // The model name on the face of a slot; empty for the blank cover or a hidden slot.
    QString SlotModel(int slot) const;
    QLabel* NodeLine() const { return lblNodeShown_; }

private:
    struct Slot {
        PictureBox* picture = nullptr;
        std::array<Shape*, 8> leds{};
        std::array<Shape*, 4> comm{};
        std::array<Shape*, 8> on{};
        std::array<Shape*, 8> off{};
        QString model;  // on the face shown
    };

    Shape* lamp(QWidget* parent, const QString& name, int left, int top, QColor color);
    Slot* slotAt(std::int16_t s);
    // Shows slot s with the face of its module and makes the face's lamps, comm
    // lamps and switches visible.
    void showFace(std::int16_t s, std::uint8_t type, std::uint8_t sub_type);
    void drawNode(std::int16_t position, std::optional<std::uint8_t> panel_code);
    // The lamp routines without the check for the node drawn.
    void moduleLights(std::int16_t slot, std::uint8_t bits);
    void switches(std::int16_t slot, std::uint8_t bits);
    // False while another node than App().SelectedNode() is drawn.
    bool forShownNode() const;
    void showNodeLine();
    void showPanel(PictureBox* panel, const QString& file);

    PictureBox* PicBaseQuill_ = nullptr;
    PictureBox* PicOPQuill_ = nullptr;
    PictureBox* PicOPVesta_ = nullptr;
    Shape* BaseRXLed_ = nullptr;
    Shape* BaseTXLed_ = nullptr;
    Shape* EtherLinkLed_ = nullptr;
    Shape* EtherRXLed_ = nullptr;
    Shape* EtherSLed_ = nullptr;
    Shape* EtherTXLed_ = nullptr;
    std::array<Slot, kSlots> slots_{};
    std::array<Shape*, 4> ButtonLedQuill_{};
    std::array<QLabel*, 4> TextQuill_{};
    std::array<Shape*, 6> IndicatorLed_{};
    std::array<Shape*, 5> ButtonLedVesta_{};
    std::array<QLabel*, 2> TextVesta_{};
    std::array<Shape*, 3> LightBarVesta_{};
    QLabel* lblNodeShown_ = nullptr;
    QSize contentSize_;
    std::optional<std::uint16_t> shownNode_;
    std::int16_t shownPosition_ = 0;  // of the node shown, in the node list
};

// The node picture window, created hidden (as a child window of the main frame)
// on first use.
frmBaseDisplay& BaseDisplay();
// True once BaseDisplay() has created the window (and it still exists).
bool BaseDisplayExists();

}  // namespace nb
