#include "base_display.hpp"

#include "../shell/app_state.hpp"
#include "../shell/library.hpp"
#include "../shell/windows.hpp"
#include "shapes.hpp"

#include "nv_catalogue.hpp"

#include <QFont>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPointer>

namespace nb {
namespace type = nv::catalogue::type;

namespace {

constexpr int kLampTwips = 135;

QPixmap drawnBase(QSize size) {
    QPixmap pixmap(size);
    pixmap.fill(colors::DarkBlue);
    QPainter painter(&pixmap);
    painter.setPen(QColor(160, 160, 200));
    painter.setBrush(QColor(40, 40, 90));
    painter.drawRoundedRect(QRect(px(240), px(120), px(1560), px(2520)), 4, 4);
    QFont font = painter.font();
    font.setPixelSize(8);
    painter.setFont(font);
    painter.setPen(colors::White);
    painter.drawText(QPoint(px(480), px(440)), QStringLiteral("RX"));
    painter.drawText(QPoint(px(480), px(560)), QStringLiteral("TX"));
    const char* ether[] = {"L", "R", "S", "T"};
    for (int i = 0; i < 4; ++i) {
        painter.drawText(QPoint(px(780), px(1640 + 120 * i)), QString::fromLatin1(ether[i]));
    }
    painter.drawText(QPoint(px(360), px(2400)), QStringLiteral("Norvale"));
    return pixmap;
}

QLabel* panelText(QWidget* parent, const QString& name, int left, int top) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setGeometry(QRect(pxPoint(left, top), pxSize(3375, 255)));
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setFont(QFont(QStringLiteral("MS Sans Serif"), 12));
    return label;
}

template <std::size_t N>
void setShown(const std::array<Shape*, N>& items, bool shown, std::size_t count = N) {
    for (std::size_t i = 0; i < count && i < N; ++i) items[i]->setVisible(shown);
}

}  // namespace

frmBaseDisplay::frmBaseDisplay(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmBaseDisplay"));
    setWindowTitle(QStringLiteral("Norvale Node"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colors::DarkBlue);
    setPalette(pal);
    resize(pxSize(8685, 5730));

    PicBaseQuill_ = new PictureBox(colors::DarkBlue, this);
    PicBaseQuill_->setObjectName(QStringLiteral("PicBaseQuill"));
    PicBaseQuill_->setGeometry(QRect(pxPoint(0, 0), pxSize(8655, 2775)));
    PicBaseQuill_->setPixmap(drawnBase(PicBaseQuill_->size()));
    PicBaseQuill_->hide();

    BaseRXLed_ = lamp(PicBaseQuill_, QStringLiteral("BaseRXLed"), 960, 360, colors::DarkRed);
    BaseTXLed_ = lamp(PicBaseQuill_, QStringLiteral("BaseTXLed"), 960, 480, colors::DarkGreen);
    EtherLinkLed_ = lamp(PicBaseQuill_, QStringLiteral("EtherLinkLed"), 960, 1560, colors::DarkGreen);
    EtherRXLed_ = lamp(PicBaseQuill_, QStringLiteral("EtherRXLed"), 960, 1680, colors::DarkRed);
    EtherSLed_ = lamp(PicBaseQuill_, QStringLiteral("EtherSLed"), 960, 1800, colors::DarkRed);
    EtherTXLed_ = lamp(PicBaseQuill_, QStringLiteral("EtherTXLed"), 960, 1920, colors::DarkGreen);

    for (int i = 0; i < kSlots; ++i) {
        const QString n = QString::number(i + 1);
        Slot& slot = slots_[i];
        slot.picture = new PictureBox(Qt::black, PicBaseQuill_);
        slot.picture->setObjectName(QStringLiteral("PicIOMOD_%1").arg(i));
        slot.picture->setGeometry(QRect(pxPoint(1920 + 840 * i, 0), pxSize(855, 2895)));
        slot.picture->hide();
        for (int k = 0; k < 8; ++k) {
            slot.leds[k] = lamp(slot.picture, QStringLiteral("Slot%1LED_%2").arg(n).arg(k), k % 2 == 0 ? 120 : 360,
                                240 + 120 * (k / 2), colors::DarkGreen);
            for (bool on : {true, false}) {
                auto* oval = new Shape(Shape::Kind::Ellipse, colors::White, slot.picture);
                oval->setObjectName(QStringLiteral("%1Slot%2_%3").arg(on ? "swtOn" : "swtOff", n).arg(k));
                oval->setGeometry(QRect(pxPoint(on ? 120 : 240, 1170 + 180 * k), pxSize(195, 105)));
                oval->hide();
                (on ? slot.on : slot.off)[k] = oval;
            }
        }
        for (int k = 0; k < 4; ++k) {
            slot.comm[k] = lamp(slot.picture, QStringLiteral("Slot%1CommLED_%2").arg(n).arg(k), 360, 1440 + 120 * k,
                                k % 2 == 0 ? colors::DarkGreen : colors::DarkRed);
        }
    }

    PicOPQuill_ = new PictureBox(colors::DarkBlue, this);
    PicOPQuill_->setObjectName(QStringLiteral("PicOPQuill"));
    PicOPQuill_->setGeometry(QRect(pxPoint(0, 2760), pxSize(5295, 2820)));
    PicOPQuill_->hide();
    for (int k = 0; k < 4; ++k) {
        ButtonLedQuill_[k] =
            lamp(PicOPQuill_, QStringLiteral("ButtonLedQuill_%1").arg(k), 720 + 1080 * k, 1800, colors::DarkRed);
        ButtonLedQuill_[k]->hide();
        TextQuill_[k] = panelText(PicOPQuill_, QStringLiteral("TextQuill_%1").arg(k), 960, 720 + 240 * k);
        TextQuill_[k]->hide();
    }
    const int indicator[6][2] = {{720, 600}, {2880, 600}, {720, 960}, {2880, 960}, {720, 1320}, {2880, 1320}};
    for (int k = 0; k < 6; ++k) {
        IndicatorLed_[k] = lamp(PicOPQuill_, QStringLiteral("IndicatorLed_%1").arg(k), indicator[k][0], indicator[k][1],
                                colors::DarkRed);
        IndicatorLed_[k]->hide();
    }

    PicOPVesta_ = new PictureBox(colors::DarkBlue, this);
    PicOPVesta_->setObjectName(QStringLiteral("PicOPVesta"));
    PicOPVesta_->setGeometry(QRect(pxPoint(0, 2760), pxSize(7025, 2930)));
    PicOPVesta_->hide();
    for (int k = 0; k < 5; ++k) {
        ButtonLedVesta_[k] =
            lamp(PicOPVesta_, QStringLiteral("ButtonLedVesta_%1").arg(k), 3120 - 720 * k, 1920, colors::DarkRed);
    }
    TextVesta_[0] = panelText(PicOPVesta_, QStringLiteral("TextVesta_0"), 240, 960);
    TextVesta_[1] = panelText(PicOPVesta_, QStringLiteral("TextVesta_1"), 240, 1200);
    const QColor bars[3] = {colors::DarkGreen, colors::DarkYellow, colors::DarkRed};
    for (int k = 0; k < 3; ++k) {
        LightBarVesta_[k] = new Shape(Shape::Kind::Rectangle, bars[k], PicOPVesta_);
        LightBarVesta_[k]->setObjectName(QStringLiteral("LightBarVesta_%1").arg(k));
        LightBarVesta_[k]->setGeometry(QRect(pxPoint(240 + 1320 * k, 360), pxSize(735, 375)));
    }
}

Shape* frmBaseDisplay::lamp(QWidget* parent, const QString& name, int left, int top, QColor color) {
    auto* shape = new Shape(Shape::Kind::Ellipse, color, parent);
    shape->setObjectName(name);
    shape->setGeometry(QRect(pxPoint(left, top), pxSize(kLampTwips, kLampTwips)));
    return shape;
}

frmBaseDisplay::Slot* frmBaseDisplay::slotAt(std::int16_t s) {
    if (s < 0 || s >= kSlots) return nullptr;
    return &slots_[static_cast<std::size_t>(s)];
}

QLabel* frmBaseDisplay::TextQuill(int index) const {
    return index >= 0 && index < 4 ? TextQuill_[static_cast<std::size_t>(index)] : nullptr;
}

QLabel* frmBaseDisplay::TextVesta(int index) const {
    return index >= 0 && index < 2 ? TextVesta_[static_cast<std::size_t>(index)] : nullptr;
}

Shape* frmBaseDisplay::SlotLED(int slot, int k) const {
    if (slot < 0 || slot >= kSlots || k < 0 || k >= 8) return nullptr;
    return slots_[static_cast<std::size_t>(slot)].leds[static_cast<std::size_t>(k)];
}

Shape* frmBaseDisplay::SlotCommLED(int slot, int k) const {
    if (slot < 0 || slot >= kSlots || k < 0 || k >= 4) return nullptr;
    return slots_[static_cast<std::size_t>(slot)].comm[static_cast<std::size_t>(k)];
}

PictureBox* frmBaseDisplay::PicIOMOD(int slot) const {
    if (slot < 0 || slot >= kSlots) return nullptr;
    return slots_[static_cast<std::size_t>(slot)].picture;
}

// ---- Lamp routines ---------------------------------------------------------

void frmBaseDisplay::TurnOnTLED() { EtherTXLed_->setColor(colors::Green); }
void frmBaseDisplay::TurnOffTLED() { EtherTXLed_->setColor(colors::DarkGreen); }
void frmBaseDisplay::TurnOnRLED() { EtherRXLed_->setColor(colors::Red); }
void frmBaseDisplay::TurnOffRLED() { EtherRXLed_->setColor(colors::DarkRed); }
void frmBaseDisplay::TurnOnSLED() { EtherSLed_->setColor(colors::Red); }
void frmBaseDisplay::TurnOffSLED() { EtherSLed_->setColor(colors::SOff); }
void frmBaseDisplay::TurnOnLLED() { EtherLinkLed_->setColor(colors::Green); }
void frmBaseDisplay::TurnOffLLED() { EtherLinkLed_->setColor(colors::DarkGreen); }
void frmBaseDisplay::TurnOnTXLED() { BaseTXLed_->setColor(colors::Green); }
void frmBaseDisplay::TurnOffTXLED() { BaseTXLed_->setColor(colors::DarkGreen); }
void frmBaseDisplay::TurnOnRXLED() { BaseRXLed_->setColor(colors::Red); }
void frmBaseDisplay::TurnOffRXLED() { BaseRXLed_->setColor(colors::DarkRed); }

void frmBaseDisplay::TurnOnCommBoardLED(std::int16_t slot, std::uint8_t index) {
    Slot* s = slotAt(slot);
    if (s == nullptr || index > 3) return;
    s->comm[index]->setColor(index % 2 == 0 ? colors::Green : colors::Red);
}

void frmBaseDisplay::TurnOffCommBoardLED(std::int16_t slot, std::uint8_t index) {
    Slot* s = slotAt(slot);
    if (s == nullptr || index > 3) return;
    s->comm[index]->setColor(index % 2 == 0 ? colors::DarkGreen : colors::DarkRed);
}

void frmBaseDisplay::TurnOnModuleLights(std::int16_t slot, std::uint8_t bits) {
    Slot* s = slotAt(slot);
    if (s == nullptr) return;
    for (int k = 0; k < 8; ++k) s->leds[k]->setColor((bits >> k) & 1 ? colors::Green : colors::DarkGreen);
}

void frmBaseDisplay::TurnOnOffSwitches(std::int16_t slot, std::uint8_t bits) {
    Slot* s = slotAt(slot);
    if (s == nullptr) return;
    for (int k = 0; k < 8; ++k) {
        const bool on = (bits >> k) & 1;
        s->on[k]->setVisible(on);
        s->off[k]->setVisible(!on);
    }
}

void frmBaseDisplay::TurnOnQuillButtonLED(std::int16_t index) {
    if (index >= 0 && index < 4) ButtonLedQuill_[index]->setColor(colors::Red);
}
void frmBaseDisplay::TurnOffQuillButtonLED(std::int16_t index) {
    if (index >= 0 && index < 4) ButtonLedQuill_[index]->setColor(colors::DarkRed);
}
void frmBaseDisplay::TurnOnQuillIndicatorLED(std::int16_t index) {
    if (index >= 0 && index < 6) IndicatorLed_[index]->setColor(colors::Red);
}
void frmBaseDisplay::TurnOffQuillIndicatorLED(std::int16_t index) {
    if (index >= 0 && index < 6) IndicatorLed_[index]->setColor(colors::DarkRed);
}
void frmBaseDisplay::TurnOnVestaButtonLED(std::int16_t index) {
    if (index >= 0 && index < 5) ButtonLedVesta_[index]->setColor(colors::Red);
}
void frmBaseDisplay::TurnOffVestaButtonLED(std::int16_t index) {
    if (index >= 0 && index < 5) ButtonLedVesta_[index]->setColor(colors::DarkRed);
}

void frmBaseDisplay::TurnOnVestaLightBars(std::int16_t index) {
    const QColor lit[3] = {colors::Green, colors::Yellow, colors::Red};
    if (index >= 0 && index < 3) LightBarVesta_[index]->setColor(lit[index]);
}

void frmBaseDisplay::TurnOffVestaLightBars(std::int16_t index) {
    const QColor dark[3] = {colors::DarkGreen, colors::DarkYellow, colors::DarkRed};
    if (index >= 0 && index < 3) LightBarVesta_[index]->setColor(dark[index]);
}

// ---- Drawing routines ------------------------------------------------------

void frmBaseDisplay::drawModule(std::int16_t s, const QString& file, int lamps, bool comm) {
    Slot* slot = slotAt(s);
    if (slot == nullptr) return;
    slot->picture->show();
    slot->picture->loadPicture(file);  // a missing file leaves the slot blank
    setShown(slot->leds, true, static_cast<std::size_t>(lamps));
    if (comm) setShown(slot->comm, true);
}

void frmBaseDisplay::TurnOnCounter(std::int16_t s, std::uint8_t) { drawModule(s, QStringLiteral("NV5975.bmp"), 8); }

void frmBaseDisplay::TurnOnHSCounter(std::int16_t s, std::uint8_t) { drawModule(s, QStringLiteral("NV5978.bmp"), 8); }

void frmBaseDisplay::TurnOn4AnalogIn(std::int16_t s, std::uint8_t sub_type) {
    if (sub_type == 1) drawModule(s, QStringLiteral("NV6055.bmp"), 0);
}

void frmBaseDisplay::TurnOn8AnalogIn(std::int16_t s, std::uint8_t sub_type) {
    if (sub_type == 1) drawModule(s, QStringLiteral("NV6187.bmp"), 0);
    if (sub_type == 2) drawModule(s, QStringLiteral("NV6193.bmp"), 0);
}

void frmBaseDisplay::TurnOn4AnalogOut(std::int16_t s, std::uint8_t sub_type) {
    if (sub_type == 1) drawModule(s, QStringLiteral("NV6053.bmp"), 0);
}

void frmBaseDisplay::TurnOnNV6375Lites(std::int16_t s, std::uint8_t sub_type) {
    if (sub_type == 1) drawModule(s, QStringLiteral("NV6375.bmp"), 0, true);
}

void frmBaseDisplay::TurnOn4DigitIn(std::int16_t s, std::uint8_t sub_type) {
    if (sub_type == 1) drawModule(s, QStringLiteral("NV5963.bmp"), 4);
}

void frmBaseDisplay::TurnOn4DigitOut(std::int16_t s, std::uint8_t sub_type) {
    if (sub_type == 1) drawModule(s, QStringLiteral("NV5831.bmp"), 4);
}

void frmBaseDisplay::TurnOnSDSMaster(std::int16_t s, std::uint8_t) {
    drawModule(s, QStringLiteral("SDSMaster.bmp"), 4);
}

void frmBaseDisplay::TurnOn8DigitIn(std::int16_t s, std::uint8_t sub_type) {
    const char* files[] = {"NV5966.bmp", "NV5967.bmp", "NV5962.bmp"};
    if (sub_type < 1 || sub_type > 3) return;
    drawModule(s, QString::fromLatin1(files[sub_type - 1]), 8);
    if (sub_type == 3) TurnOnOffSwitches(s, 0);
}

void frmBaseDisplay::TurnOn8DigitOut(std::int16_t s, std::uint8_t sub_type) {
    const char* files[] = {"NV5836.bmp", "NV5837.bmp", "NV5839.bmp"};
    if (sub_type < 1 || sub_type > 3) return;
    drawModule(s, QString::fromLatin1(files[sub_type - 1]), 8);
}

void frmBaseDisplay::TurnOn4DigitalIOLights(std::int16_t s) {
    if (Slot* slot = slotAt(s)) setShown(slot->leds, true, 4);
}

void frmBaseDisplay::TurnOnDigitalIOLights(std::int16_t s) {
    if (Slot* slot = slotAt(s)) setShown(slot->leds, true);
}

void frmBaseDisplay::showPanel(PictureBox* panel, const QString& file) {
    panel->show();
    panel->loadPicture(file);
}

void frmBaseDisplay::Show6730() {
    showPanel(PicOPQuill_, QStringLiteral("pn6730.bmp"));
    setShown(ButtonLedQuill_, true);
    setShown(IndicatorLed_, true);
}

void frmBaseDisplay::Show6770() {
    showPanel(PicOPQuill_, QStringLiteral("pn6770.bmp"));
    setShown(ButtonLedQuill_, true);
    for (int k = 0; k < 2; ++k) TextQuill_[k]->show();
}

void frmBaseDisplay::Show6790() {
    showPanel(PicOPQuill_, QStringLiteral("pn6790.bmp"));
    for (QLabel* label : TextQuill_) label->show();
}

void frmBaseDisplay::Show6915() {
    showPanel(PicOPVesta_, QStringLiteral("pn6915.bmp"));
    setShown(ButtonLedVesta_, true);
    for (QLabel* label : TextVesta_) label->show();
    setShown(LightBarVesta_, true);
}

void frmBaseDisplay::TurnOffAllOPPics() {
    PicOPQuill_->hide();
    PicOPVesta_->hide();
    setShown(ButtonLedQuill_, false);
    setShown(IndicatorLed_, false);
    for (QLabel* label : TextQuill_) label->hide();
    setShown(ButtonLedVesta_, false);
    for (QLabel* label : TextVesta_) label->hide();
    setShown(LightBarVesta_, false);
}

void frmBaseDisplay::TurnOffAllIOLites() {
    for (Slot& slot : slots_) {
        setShown(slot.leds, false);
        setShown(slot.on, false);
        setShown(slot.off, false);
        setShown(slot.comm, false);
    }
}

namespace {

// The drawing routine of each module type a node picture shows; types not listed
// keep the blank picture. `lamps_off`: its lamps are set dark afterwards.
struct ModuleDrawing {
    std::uint8_t type;
    void (frmBaseDisplay::*draw)(std::int16_t, std::uint8_t);
    bool lamps_off;
};
constexpr ModuleDrawing kModuleDrawings[] = {
    {type::kSerial2Port, &frmBaseDisplay::TurnOnNV6375Lites, false},
    {type::kSerial4Port, &frmBaseDisplay::TurnOnNV6375Lites, false},
    {type::kAnalogIn4, &frmBaseDisplay::TurnOn4AnalogIn, false},
    {type::kAnalogIn8, &frmBaseDisplay::TurnOn8AnalogIn, false},
    {type::kAnalogOut4, &frmBaseDisplay::TurnOn4AnalogOut, false},
    {type::kDigitalIn8, &frmBaseDisplay::TurnOn8DigitIn, true},
    {type::kDigitalOut8, &frmBaseDisplay::TurnOn8DigitOut, true},
    {type::kPulseCounter, &frmBaseDisplay::TurnOnCounter, true},
    {type::kHsCounter, &frmBaseDisplay::TurnOnHSCounter, true},
    {type::kDigitalIn4, &frmBaseDisplay::TurnOn4DigitIn, true},
    {type::kDigitalOut4, &frmBaseDisplay::TurnOn4DigitOut, true},
    {type::kSdsMaster, &frmBaseDisplay::TurnOnSDSMaster, true},
};

}  // namespace

void frmBaseDisplay::DrawNode(std::int16_t position, std::uint8_t panel_code) {
    std::uint8_t status = 0, byte_2 = 0, byte_1 = 0;
    std::uint8_t types[10] = {}, sub_types[10] = {}, bytes_b[10] = {};
    const auto node = static_cast<std::uint16_t>(App().NodeOffset + position);
    int count = lib::NV_QueryNode(node, &status, types, sub_types, bytes_b, &byte_2, &byte_1);
    if (count > 10) count = 10;  // never more than the arrays hold

    TurnOffAllIOLites();
    TurnOnSLED();
    TurnOnLLED();
    for (Slot& slot : slots_) slot.picture->hide();
    if (count <= 0) {
        TurnOffAllOPPics();
        PicBaseQuill_->hide();
        return;
    }

    // The last reply position is the node's panel; positions past the eighth slot
    // have no picture and are left out.
    for (int s = 0; s < count - 1 && s < kSlots; ++s) {
        const auto slot = static_cast<std::int16_t>(s);
        const std::uint8_t sub = sub_types[s];
        slots_[s].picture->show();
        slots_[s].picture->loadPicture(QStringLiteral("BLANK.bmp"));
        for (const ModuleDrawing& drawing : kModuleDrawings) {
            if (drawing.type != types[s]) continue;
            (this->*drawing.draw)(slot, sub);
            if (drawing.lamps_off) TurnOnModuleLights(slot, 0);
            break;
        }
    }

    QWidget* frame = frameOf(this);
    frame->show();
    frame->raise();
    if (auto* sub = qobject_cast<QMdiSubWindow*>(frame); sub != nullptr && sub->mdiArea() != nullptr) {
        sub->mdiArea()->setActiveSubWindow(sub);
    }

    TurnOffAllOPPics();
    PicBaseQuill_->show();
    switch (panel_code) {
        case type::kNv6730: Show6730(); break;
        case type::kNv6770: Show6770(); break;
        case type::kNv6790: Show6790(); break;
        case type::kNv6915: Show6915(); break;
        default: break;
    }
}

namespace {
QPointer<frmBaseDisplay>& instance() {
    static QPointer<frmBaseDisplay> window;
    return window;
}
}  // namespace

frmBaseDisplay& BaseDisplay() {
    QPointer<frmBaseDisplay>& window = instance();
    if (!window) {
        window = new frmBaseDisplay();
        QWidget* frame = addChildWindow(window);
        frame->move(pxPoint(2955, 0));
        frame->hide();
    }
    return *window;
}

bool BaseDisplayExists() { return !instance().isNull(); }

}  // namespace nb
