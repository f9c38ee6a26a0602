/*
 * Builds and drives the node picture window: a base picture carrying one picture per module slot
 * with its lamp, switch and communication shapes, plus two operator panel pictures, all placed at
 * twip positions. drawNode asks the library for a node's modules, shows a face for each slot and
 * the panel given by the last reply position, and records which node is shown. The Turn… routines
 * recolour or show shapes; slot and panel lamp calls are ignored while the shown node is not the
 * application's selected node. Lamp changes from NetworkLampSignal arrive through SwitchLamp, and
 * BaseDisplay() creates one window on demand.
 */
#include "base_display.hpp"

#include "../shell/identity.hpp"

#include "../shell/app_state.hpp"
#include "../shell/catalogue_text.hpp"
#include "../shell/library.hpp"
#include "../shell/windows.hpp"
#include "../windows/window_fit.hpp"
#include "faces.hpp"
#include "shapes.hpp"

#include "nv_catalogue.hpp"

#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPointer>

#include <algorithm>

namespace nb {
namespace type = nv::catalogue::type;

namespace {

// Width and height, in twips, of every round lamp made by lamp().
constexpr int kLampTwips = 135;

// The base picture drawn in code: a rounded block with the lamp labels and a name, placed at the
// same twip positions as the lamps. The constructor sets it on PicBaseQuill_.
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

// A transparent text line, 3375 x 255 twips, at a twip position on a panel picture.
QLabel* panelText(QWidget* parent, const QString& name, int left, int top) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setGeometry(QRect(pxPoint(left, top), pxSize(3375, 255)));
    label->setAttribute(Qt::WA_TranslucentBackground);
    // 12 points, or as much smaller as keeps a line inside the label's 17 pixels
    // (the lines sit 16 pixels apart).
    QFont font(QStringLiteral("MS Sans Serif"), 12);
    // Shrinking works in pixel steps, so the font first takes its current pixel size. It then
    // loses one pixel at a time and stops at 8 pixels even if a line is still too tall.
    if (QFontMetrics(font).height() > label->height()) {
        font.setPixelSize(QFontInfo(font).pixelSize());
        while (font.pixelSize() > 8 && QFontMetrics(font).height() > label->height()) {
            font.setPixelSize(font.pixelSize() - 1);
        }
    }
    label->setFont(font);
    return label;
}

// Shows or hides the first count items, never more than N; count defaults to all.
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

    // Hidden until drawNode finds a node to show; the slot and lamp shapes are its children and
    // appear with it.
    PicBaseQuill_ = new PictureBox(colors::DarkBlue, this);
    PicBaseQuill_->setObjectName(QStringLiteral("PicBaseQuill"));
    PicBaseQuill_->setGeometry(QRect(pxPoint(0, 0), pxSize(8655, 2775)));
    PicBaseQuill_->setPixmap(drawnBase(PicBaseQuill_->size()));
    PicBaseQuill_->hide();

    // Each lamp starts in its dark colour; the TurnOn/TurnOff routines swap it between this and
    // the bright one.
    BaseRXLed_ = lamp(PicBaseQuill_, QStringLiteral("BaseRXLed"), 960, 360, colors::DarkRed);
    BaseTXLed_ = lamp(PicBaseQuill_, QStringLiteral("BaseTXLed"), 960, 480, colors::DarkGreen);
    EtherLinkLed_ = lamp(PicBaseQuill_, QStringLiteral("EtherLinkLed"), 960, 1560, colors::DarkGreen);
    EtherRXLed_ = lamp(PicBaseQuill_, QStringLiteral("EtherRXLed"), 960, 1680, colors::DarkRed);
    EtherSLed_ = lamp(PicBaseQuill_, QStringLiteral("EtherSLed"), 960, 1800, colors::DarkRed);
    EtherTXLed_ = lamp(PicBaseQuill_, QStringLiteral("EtherTXLed"), 960, 1920, colors::DarkGreen);

    // Slot i's picture sits at 1920 + 840i twips on the base. Its eight module lamps form two
    // columns (even k at 120, odd k at 360) in four rows 120 apart, so k = 5 lands at (360, 480).
    // Switch k has an "on" oval at 120 and an "off" oval at 240, on rows 180 apart from 1170.
    // Communication lamp k sits at 360, 1440 + 120k, green when k is even and red when odd.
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

    // One picture shared by the three small panels; Show6730, Show6770 and Show6790 decide which
    // of its lamps and lines appear, so every child starts hidden.
    PicOPQuill_ = new PictureBox(colors::DarkBlue, this);
    PicOPQuill_->setObjectName(QStringLiteral("PicOPQuill"));
    PicOPQuill_->setGeometry(QRect(pxPoint(0, 2760), pxSize(5295, 2820)));
    PicOPQuill_->hide();
    for (int k = 0; k < 4; ++k) {
        ButtonLedQuill_[k] =
            lamp(PicOPQuill_, QStringLiteral("ButtonLedQuill_%1").arg(k), 720 + 1080 * k, 1800, colors::DarkRed);
        ButtonLedQuill_[k]->hide();
        // The four text lines sit 240 twips apart from 720.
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
    // Button 0 is the rightmost at 3120 and each next one 720 twips further left, so button 4 sits
    // at 240.
    for (int k = 0; k < 5; ++k) {
        ButtonLedVesta_[k] =
            lamp(PicOPVesta_, QStringLiteral("ButtonLedVesta_%1").arg(k), 3120 - 720 * k, 1920, colors::DarkRed);
    }
    TextVesta_[0] = panelText(PicOPVesta_, QStringLiteral("TextVesta_0"), 240, 960);
    TextVesta_[1] = panelText(PicOPVesta_, QStringLiteral("TextVesta_1"), 240, 1200);
    // The bars start in their dark colours, and TurnOnVestaLightBars uses the bright ones in the
    // same order.
    const QColor bars[3] = {colors::DarkGreen, colors::DarkYellow, colors::DarkRed};
    for (int k = 0; k < 3; ++k) {
        LightBarVesta_[k] = new Shape(Shape::Kind::Rectangle, bars[k], PicOPVesta_);
        LightBarVesta_[k]->setObjectName(QStringLiteral("LightBarVesta_%1").arg(k));
        LightBarVesta_[k]->setGeometry(QRect(pxPoint(240 + 1320 * k, 360), pxSize(735, 375)));
    }

    // The line under the pictures that names the node shown.
    const int pictures_bottom = std::max(PicOPQuill_->geometry().bottom(), PicOPVesta_->geometry().bottom()) + 1;
    lblNodeShown_ = new QLabel(this);
    lblNodeShown_->setObjectName(QStringLiteral("lblNodeShown"));
    QPalette line_palette = lblNodeShown_->palette();
    line_palette.setColor(QPalette::WindowText, colors::White);
    lblNodeShown_->setPalette(line_palette);
    const int line_height = lblNodeShown_->sizeHint().height() + 4;
    lblNodeShown_->setGeometry(QRect(4, pictures_bottom, px(8655) - 8, line_height));
    // The window asks for this size through sizeHint, so its frame can be fitted to the pictures
    // plus the node line.
    contentSize_ = QSize(px(8685), pictures_bottom + line_height);
    resize(contentSize_);
    showNodeLine();

    // A picture made while a call runs shows the lamps it lit.
    NetworkLampSignal& network = NetworkLampSignal::instance();
    for (const Lamp& lamp : network.litLamps()) SwitchLamp(lamp, true);
    connect(&network, &NetworkLampSignal::lampSwitched, this, &frmBaseDisplay::SwitchLamp);
}

QSize frmBaseDisplay::sizeHint() const { return contentSize_; }

void frmBaseDisplay::showNodeLine() {
    // Named as the status bar names a node: its number and network address.
    lblNodeShown_->setText(shownNode_ ? NodeText(*shownNode_, NodeAddress(*shownNode_))
                                      : QStringLiteral("No node shown"));
}

// True when no node is shown or the shown node is the selected one; slot and panel lamp routines
// return early otherwise.
bool frmBaseDisplay::forShownNode() const { return !shownNode_ || *shownNode_ == App().SelectedNode(); }

// Empty for a slot out of range, a hidden slot, or one showing the blank face.
QString frmBaseDisplay::SlotModel(int slot) const {
    if (slot < 0 || slot >= kSlots) return {};
    const Slot& s = slots_[static_cast<std::size_t>(slot)];
    return s.picture->isHidden() ? QString() : s.model;
}

Shape* frmBaseDisplay::lamp(QWidget* parent, const QString& name, int left, int top, QColor color) {
    auto* shape = new Shape(Shape::Kind::Ellipse, color, parent);
    shape->setObjectName(name);
    shape->setGeometry(QRect(pxPoint(left, top), pxSize(kLampTwips, kLampTwips)));
    return shape;
}

// Null for a slot outside 0..kSlots - 1, so callers can ignore bad slot numbers.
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
// The S lamp has its own off colour rather than the dark red it was built with.
void frmBaseDisplay::TurnOffSLED() { EtherSLed_->setColor(colors::SOff); }
void frmBaseDisplay::TurnOnLLED() { EtherLinkLed_->setColor(colors::Green); }
void frmBaseDisplay::TurnOffLLED() { EtherLinkLed_->setColor(colors::DarkGreen); }
void frmBaseDisplay::TurnOnTXLED() { BaseTXLed_->setColor(colors::Green); }
void frmBaseDisplay::TurnOffTXLED() { BaseTXLed_->setColor(colors::DarkGreen); }
void frmBaseDisplay::TurnOnRXLED() { BaseRXLed_->setColor(colors::Red); }
void frmBaseDisplay::TurnOffRXLED() { BaseRXLed_->setColor(colors::DarkRed); }

// A network lamp switch drives the network TX and RX lamps together. Base lamps change whatever
// node is shown, while the communication board lamps pass through the shown-node check.
void frmBaseDisplay::SwitchLamp(const Lamp& lamp, bool lit) {
    switch (lamp.kind) {
        case Lamp::Kind::Network:
            lit ? TurnOnTLED() : TurnOffTLED();
            lit ? TurnOnRLED() : TurnOffRLED();
            break;
        case Lamp::Kind::BaseTx: lit ? TurnOnTXLED() : TurnOffTXLED(); break;
        case Lamp::Kind::BaseRx: lit ? TurnOnRXLED() : TurnOffRXLED(); break;
        case Lamp::Kind::CommBoard:
            lit ? TurnOnCommBoardLED(lamp.slot, lamp.index) : TurnOffCommBoardLED(lamp.slot, lamp.index);
            break;
    }
}

// Indexes above 3 are ignored; even lamps light green and odd ones red, matching their build
// colours.
void frmBaseDisplay::TurnOnCommBoardLED(std::int16_t slot, std::uint8_t index) {
    if (!forShownNode()) return;
    Slot* s = slotAt(slot);
    if (s == nullptr || index > 3) return;
    s->comm[index]->setColor(index % 2 == 0 ? colors::Green : colors::Red);
}

void frmBaseDisplay::TurnOffCommBoardLED(std::int16_t slot, std::uint8_t index) {
    if (!forShownNode()) return;
    Slot* s = slotAt(slot);
    if (s == nullptr || index > 3) return;
    s->comm[index]->setColor(index % 2 == 0 ? colors::DarkGreen : colors::DarkRed);
}

// The public routine applies the shown-node check; moduleLights itself does not, so drawNode can
// set the lamps of the node it has just put up.
void frmBaseDisplay::TurnOnModuleLights(std::int16_t slot, std::uint8_t bits) {
    if (forShownNode()) moduleLights(slot, bits);
}

void frmBaseDisplay::moduleLights(std::int16_t slot, std::uint8_t bits) {
    Slot* s = slotAt(slot);
    if (s == nullptr) return;
    // Bit k drives lamp k: bits 0x05 light lamps 0 and 2 and darken the rest.
    for (int k = 0; k < 8; ++k) s->leds[k]->setColor((bits >> k) & 1 ? colors::Green : colors::DarkGreen);
}

void frmBaseDisplay::TurnOnOffSwitches(std::int16_t slot, std::uint8_t bits) {
    if (forShownNode()) switches(slot, bits);
}

// Each bit shows exactly one of the two ovals: 1 the "on" one, 0 the "off" one.
void frmBaseDisplay::switches(std::int16_t slot, std::uint8_t bits) {
    Slot* s = slotAt(slot);
    if (s == nullptr) return;
    for (int k = 0; k < 8; ++k) {
        const bool on = (bits >> k) & 1;
        s->on[k]->setVisible(on);
        s->off[k]->setVisible(!on);
    }
}

void frmBaseDisplay::TurnOnQuillButtonLED(std::int16_t index) {
    if (forShownNode() && index >= 0 && index < 4) ButtonLedQuill_[index]->setColor(colors::Red);
}
void frmBaseDisplay::TurnOffQuillButtonLED(std::int16_t index) {
    if (forShownNode() && index >= 0 && index < 4) ButtonLedQuill_[index]->setColor(colors::DarkRed);
}
void frmBaseDisplay::TurnOnQuillIndicatorLED(std::int16_t index) {
    if (forShownNode() && index >= 0 && index < 6) IndicatorLed_[index]->setColor(colors::Red);
}
void frmBaseDisplay::TurnOffQuillIndicatorLED(std::int16_t index) {
    if (forShownNode() && index >= 0 && index < 6) IndicatorLed_[index]->setColor(colors::DarkRed);
}
void frmBaseDisplay::TurnOnVestaButtonLED(std::int16_t index) {
    if (forShownNode() && index >= 0 && index < 5) ButtonLedVesta_[index]->setColor(colors::Red);
}
void frmBaseDisplay::TurnOffVestaButtonLED(std::int16_t index) {
    if (forShownNode() && index >= 0 && index < 5) ButtonLedVesta_[index]->setColor(colors::DarkRed);
}

void frmBaseDisplay::TurnOnVestaLightBars(std::int16_t index) {
    const QColor lit[3] = {colors::Green, colors::Yellow, colors::Red};
    if (forShownNode() && index >= 0 && index < 3) LightBarVesta_[index]->setColor(lit[index]);
}

void frmBaseDisplay::TurnOffVestaLightBars(std::int16_t index) {
    const QColor dark[3] = {colors::DarkGreen, colors::DarkYellow, colors::DarkRed};
    if (forShownNode() && index >= 0 && index < 3) LightBarVesta_[index]->setColor(dark[index]);
}

// ---- Drawing routines ------------------------------------------------------

void frmBaseDisplay::showFace(std::int16_t s, std::uint8_t type, std::uint8_t sub_type) {
    Slot* slot = slotAt(s);
    if (slot == nullptr) return;
    const faces::ModuleFace face = faces::FaceOf(type, sub_type);
    slot->picture->show();
    // The pics folder's file when it has one; otherwise the same face drawn here.
    const QPixmap drawn = QPixmap::fromImage(faces::DrawModuleFace(face));
    if (face.file.isEmpty()) {
        slot->picture->setPixmap(drawn);
    } else {
        slot->picture->loadPicture(face.file, drawn);
    }
    slot->model = face.blank() ? QString() : face.model;
    slot->picture->setToolTip(face.blank() ? QString()
                                           : QStringLiteral("Slot %1: %2, %3")
                                                 .arg(s + 1)
                                                 .arg(face.model, CatalogueText(nv::catalogue::Description(type))));
    setShown(slot->leds, true, static_cast<std::size_t>(face.lamps));
    if (face.comm) setShown(slot->comm, true);
    if (face.switches) switches(s, 0);
}

void frmBaseDisplay::TurnOnCounter(std::int16_t s, std::uint8_t sub_type) {
    showFace(s, type::kPulseCounter, sub_type);
}

void frmBaseDisplay::TurnOnHSCounter(std::int16_t s, std::uint8_t sub_type) { showFace(s, type::kHsCounter, sub_type); }

// Sub types other than the ones listed leave the slot as it was.
void frmBaseDisplay::TurnOn4AnalogIn(std::int16_t s, std::uint8_t sub_type) {
    if (sub_type == 1) showFace(s, type::kAnalogIn4, sub_type);
}

void frmBaseDisplay::TurnOn8AnalogIn(std::int16_t s, std::uint8_t sub_type) {
    if (sub_type == 1 || sub_type == 2) showFace(s, type::kAnalogIn8, sub_type);
}

void frmBaseDisplay::TurnOn4AnalogOut(std::int16_t s, std::uint8_t sub_type) {
    if (sub_type == 1) showFace(s, type::kAnalogOut4, sub_type);
}

void frmBaseDisplay::TurnOnNV6375Lites(std::int16_t s, std::uint8_t sub_type) {
    if (sub_type == 1) showFace(s, type::kSerial2Port, sub_type);
}

void frmBaseDisplay::TurnOn4DigitIn(std::int16_t s, std::uint8_t sub_type) {
    if (sub_type == 1) showFace(s, type::kDigitalIn4, sub_type);
}

void frmBaseDisplay::TurnOn4DigitOut(std::int16_t s, std::uint8_t sub_type) {
    if (sub_type == 1) showFace(s, type::kDigitalOut4, sub_type);
}

void frmBaseDisplay::TurnOnSDSMaster(std::int16_t s, std::uint8_t sub_type) { showFace(s, type::kSdsMaster, sub_type); }

void frmBaseDisplay::TurnOn8DigitIn(std::int16_t s, std::uint8_t sub_type) {
    if (sub_type >= 1 && sub_type <= 3) showFace(s, type::kDigitalIn8, sub_type);
}

void frmBaseDisplay::TurnOn8DigitOut(std::int16_t s, std::uint8_t sub_type) {
    if (sub_type >= 1 && sub_type <= 3) showFace(s, type::kDigitalOut8, sub_type);
}

// Shows only the first four module lamps of the slot.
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

// Each Show routine shows the panel picture and the lamps and lines that its drawn panel has;
// TurnOffAllOPPics should run first so parts of another panel do not stay visible.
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

// Hides both panel pictures and every panel child, so a following Show call starts from nothing.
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

// Hides the lamp and switch shapes of every slot without changing their colours.
void frmBaseDisplay::TurnOffAllIOLites() {
    for (Slot& slot : slots_) {
        setShown(slot.leds, false);
        setShown(slot.on, false);
        setShown(slot.off, false);
        setShown(slot.comm, false);
    }
}

// An explicit panel code overrides the type in the last reply position.
void frmBaseDisplay::DrawNode(std::int16_t position, std::uint8_t panel_code) { drawNode(position, panel_code); }

void frmBaseDisplay::DrawNode(std::int16_t position) { drawNode(position, std::nullopt); }

// The node number is NodeOffset + position, cast to 16 bits. A zero or negative count hides the
// base and panels and clears the shown node. Otherwise shownNode_ is set before the faces are
// drawn. Reply positions 0..count - 2 become slots (count 4 fills slots 0 to 2), capped at kSlots,
// and position count - 1 picks the panel. A code outside the four panels shows none.
void frmBaseDisplay::drawNode(std::int16_t position, std::optional<std::uint8_t> panel_code) {
    std::uint8_t status = 0, byte_2 = 0, byte_1 = 0;
    std::uint8_t types[10] = {}, sub_types[10] = {}, bytes_b[10] = {};
    const auto node = static_cast<std::uint16_t>(App().NodeOffset + position);
    int count = lib::NV_QueryNode(node, &status, types, sub_types, bytes_b, &byte_2, &byte_1);
    if (count > 10) count = 10;  // never more than the arrays hold

    TurnOffAllIOLites();
    TurnOnSLED();
    TurnOnLLED();
    // Every slot picture is hidden first, so slots beyond this node's modules do not keep another
    // node's faces.
    for (Slot& slot : slots_) slot.picture->hide();
    if (count <= 0) {
        TurnOffAllOPPics();
        PicBaseQuill_->hide();
        shownNode_.reset();
        showNodeLine();
        return;
    }
    shownNode_ = node;
    shownPosition_ = position;
    showNodeLine();

    // The last reply position is the node's panel; positions past the eighth slot
    // have no picture and are left out. Every module gets its face, an empty
    // position the blank cover; lamps start dark.
    for (int s = 0; s < count - 1 && s < kSlots; ++s) {
        const auto slot = static_cast<std::int16_t>(s);
        showFace(slot, types[s], sub_types[s]);
        moduleLights(slot, 0);
    }

    QWidget* frame = frameOf(this);
    frame->show();
    frame->raise();
    // Inside an MDI area the window also becomes the active subwindow, not just raised.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(frame); sub != nullptr && sub->mdiArea() != nullptr) {
        sub->mdiArea()->setActiveSubWindow(sub);
    }

    TurnOffAllOPPics();
    PicBaseQuill_->show();
    switch (panel_code.value_or(types[count - 1])) {
        case type::kNv6730: Show6730(); break;
        case type::kNv6770: Show6770(); break;
        case type::kNv6790: Show6790(); break;
        case type::kNv6915: Show6915(); break;
        default: break;
    }
}

// True only while another node is shown and the window's frame is visible.
bool frmBaseDisplay::ShowsOtherNode(std::uint16_t node) const {
    const QWidget* frame = frameOf(const_cast<frmBaseDisplay*>(this));
    return shownNode_ && *shownNode_ != node && frame != nullptr && frame->isVisible();
}

namespace {
// A QPointer becomes null once the window is deleted, so BaseDisplay() builds a new one on the
// next call.
QPointer<frmBaseDisplay>& instance() {
    static QPointer<frmBaseDisplay> window;
    return window;
}
}  // namespace

// Made on the first call or after the window was deleted. It is placed at 2955 twips from the left
// and hidden until drawNode shows it.
frmBaseDisplay& BaseDisplay() {
    QPointer<frmBaseDisplay>& window = instance();
    if (!window) {
        window = new frmBaseDisplay();
        QWidget* frame = addChildWindow(window);
        // Sized to hold the pictures and the node line inside its frame.
        FitWindowToContent(window);
        frame->move(pxPoint(2955, 0));
        frame->hide();
    }
    return *window;
}

// Lets callers check for the window without creating it.
bool BaseDisplayExists() { return !instance().isNull(); }

}  // namespace nb
