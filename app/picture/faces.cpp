/*
 * Paints module face pictures for the node picture. FaceOf turns a module's type and sub-type byte
 * into a ModuleFace: tint, caption, lamp and channel counts, switch and comm flags, model name and
 * picture file name. It takes these from the catalogue and from kPictureFiles. DrawModuleFace
 * paints such a face on a canvas with the helpers at the top of the file. Lamp, comm lamp and
 * switch positions are kept in twips and converted with px, so painted sockets and recesses follow
 * the layout given by lampLeft, lampTop, commTop and switchTop.
 */
#include "faces.hpp"

#include "../shell/catalogue_text.hpp"

#include "nv_catalogue.hpp"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QRadialGradient>

#include <algorithm>

namespace nb::faces {
namespace cat = nv::catalogue;

// ---- Painting helpers ------------------------------------------------------

QFont pixelFont(int pixels, bool bold) {
    // The size is set in pixels rather than points, so text height does not depend on the image's
    // dots per inch; the style hint lets Qt fall back to another sans serif family if this one is
    // not installed.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

// Saves and restores the painter so the font and pen set here do not carry over into the caller's
// later drawing; flags take Qt alignment values.
void text(QPainter& p, const QRectF& box, const QString& str, int pixels, const QColor& colour, int flags, bool bold) {
    p.save();
    p.setFont(pixelFont(pixels, bold));
    p.setPen(colour);
    p.drawText(box, flags, str);
    p.restore();
}

// Rotates the painter by -90 degrees about centre so the text reads bottom to top; length is the
// box's extent along the text (vertical on screen), height its extent across, e.g. 109 by 14 for
// the model strip.
void textUp(QPainter& p, QPointF centre, double length, double height, const QString& str, int pixels,
            const QColor& colour, bool bold) {
    p.save();
    p.translate(centre);
    p.rotate(-90);
    text(p, QRectF(-length / 2, -height / 2, length, height), str, pixels, colour, Qt::AlignCenter, bold);
    p.restore();
}

// A raised plate: the gradient runs from 112% lighter at top-left to 108% darker at bottom-right,
// and light lines along the top and left edges catch the light; the half-pixel inset puts 1-pixel
// pens on pixel centres.
void plate(QPainter& p, const QRectF& r, const QColor& face, double radius) {
    p.save();
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, face.lighter(112));
    g.setColorAt(1, face.darker(108));
    p.setBrush(g);
    p.setPen(QPen(face.darker(190), 1));
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.setPen(QPen(face.lighter(140), 1));
    p.drawLine(QPointF(r.left() + 1.5, r.top() + 1.5), QPointF(r.right() - 1.5, r.top() + 1.5));
    p.drawLine(QPointF(r.left() + 1.5, r.top() + 1.5), QPointF(r.left() + 1.5, r.bottom() - 1.5));
    p.restore();
}

// A sunk area: dark outline, and a faint white line half a pixel below the bottom edge, which is
// the lit lower lip.
void recess(QPainter& p, const QRectF& r, const QColor& fill, double radius) {
    p.save();
    p.setPen(QPen(QColor(70, 70, 70), 1));
    p.setBrush(fill);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.setPen(QPen(QColor(255, 255, 255, 90), 1));
    p.drawLine(QPointF(r.left() + 1.5, r.bottom() + 0.5), QPointF(r.right() - 0.5, r.bottom() + 0.5));
    p.restore();
}

// Takes twips like the lamp layout and converts the corner with px, while the socket size is
// already kLampSize pixels.
void lampSocket(QPainter& p, int left_twips, int top_twips) {
    p.save();
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(QColor(24, 24, 24));
    p.drawEllipse(QRectF(px(left_twips), px(top_twips), kLampSize, kLampSize).adjusted(0.5, 0.5, -0.5, -0.5));
    p.restore();
}

// The gradient's centre sits radius/3 up and left so light seems to come from the top-left; the
// slot runs diagonally across 60% of the radius each way.
void screw(QPainter& p, QPointF centre, double radius) {
    p.save();
    QRadialGradient g(centre - QPointF(radius / 3, radius / 3), radius * 1.4);
    g.setColorAt(0, QColor(235, 235, 235));
    g.setColorAt(1, QColor(120, 120, 125));
    p.setBrush(g);
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.drawEllipse(centre, radius, radius);
    p.setPen(QPen(QColor(50, 50, 50), 1.2));
    p.drawLine(centre + QPointF(-radius * 0.6, radius * 0.6), centre + QPointF(radius * 0.6, -radius * 0.6));
    p.restore();
}

// Each screw is centred in a cell of width/screws; its radius is half the smaller of that pitch
// and the block's height, minus 1.5, e.g. height 11 with wider cells gives radius 4.
void terminalBlock(QPainter& p, const QRectF& r, int screws) {
    p.save();
    p.setPen(QPen(QColor(30, 30, 30), 1));
    p.setBrush(QColor(60, 62, 66));
    p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
    const double pitch = r.width() / screws;
    for (int i = 0; i < screws; ++i) {
        screw(p, QPointF(r.left() + pitch * (i + 0.5), r.center().y()), std::min(pitch, r.height()) / 2 - 1.5);
    }
    p.restore();
}

// The label is drawn after restore, over the cap; its colour follows the cap's lightness, black
// above 140 and white otherwise.
void pushButton(QPainter& p, const QRectF& r, const QColor& cap, const QString& label) {
    p.save();
    p.setPen(QPen(QColor(40, 40, 40), 1));
    p.setBrush(QColor(70, 70, 74));
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    const QRectF top = r.adjusted(2.5, 2.5, -2.5, -2.5);
    QLinearGradient g(top.topLeft(), top.bottomLeft());
    g.setColorAt(0, cap.lighter(125));
    g.setColorAt(1, cap.darker(115));
    p.setBrush(g);
    p.setPen(QPen(cap.darker(160), 1));
    p.drawRoundedRect(top, 2, 2);
    p.restore();
    if (!label.isEmpty()) text(p, top, label, 8, cap.lightness() > 140 ? Qt::black : Qt::white, Qt::AlignCenter, true);
}

// RGB32 has no alpha channel, so every pixel is opaque and starts as the background colour.
QImage canvas(int width, int height, const QColor& background) {
    QImage image(width, height, QImage::Format_RGB32);
    image.setDotsPerMeterX(3780);  // 96 dots per inch: one pixel is 15 twips
    image.setDotsPerMeterY(3780);
    image.fill(background);
    return image;
}

// ---- Module faces ----------------------------------------------------------

namespace {

// Status lamp k of a slot: left 120 / 360 twips, top 240 + 120 * (k div 2).
constexpr int lampLeft(int k) { return k % 2 == 0 ? 120 : 360; }
// Example: lamp 5 is in the right column (360 twips) and the third row, top 240 + 120 * 2 = 480
// twips.
constexpr int lampTop(int k) { return 240 + 120 * (k / 2); }

// Comm lamp k: left 360, top 1440 + 120 * k.
constexpr int kCommLeft = 360;
// Example: comm lamp 3 sits at top 1440 + 360 = 1800 twips.
constexpr int commTop(int k) { return 1440 + 120 * k; }

// Switch k: on oval at left 120, off oval at left 240, top 1170 + 180 * k, 195 x 105 each.
constexpr int switchTop(int k) { return 1170 + 180 * k; }

// The base shows the top 2775 twips (185 pixels) of a module: everything of a face
// stays above that line.
constexpr double kTerminalTop = 173;
// Terminal block from 173 to 184 pixels, inside the 185 pixels the base shows.
constexpr double kTerminalHeight = 11;
// The coloured edge band takes the two pixels right above the terminal block, 171 to 173.
constexpr double kBandTop = kTerminalTop - 2;

// fileFor scans this table in order. An entry matches its type, and also its sub-type unless
// any_sub_type is set, in which case every sub-type matches.
constexpr PictureFile kPictureFiles[] = {
    {"BLANK.bmp", cat::kNoModule, 0, true},
    {"NV5966.bmp", cat::type::kDigitalIn8, 1, false},
    {"NV5967.bmp", cat::type::kDigitalIn8, 2, false},
    {"NV5962.bmp", cat::type::kDigitalIn8, 3, false},
    {"NV5963.bmp", cat::type::kDigitalIn4, 1, false},
    {"NV5831.bmp", cat::type::kDigitalOut4, 1, false},
    {"NV5836.bmp", cat::type::kDigitalOut8, 1, false},
    {"NV5837.bmp", cat::type::kDigitalOut8, 2, false},
    {"NV5839.bmp", cat::type::kDigitalOut8, 3, false},
    {"NV6055.bmp", cat::type::kAnalogIn4, 1, false},
    {"NV6187.bmp", cat::type::kAnalogIn8, 1, false},
    {"NV6193.bmp", cat::type::kAnalogIn8, 2, false},
    {"NV6053.bmp", cat::type::kAnalogOut4, 1, false},
    {"NV5975.bmp", cat::type::kPulseCounter, 1, true},
    {"NV5978.bmp", cat::type::kHsCounter, 1, true},
    // The 2-port module's picture; the 4-port module is named otherwise and gets a
    // face of its own.
    {"NV6375.bmp", cat::type::kSerial2Port, 1, false},
    {"SDSMaster.bmp", cat::type::kSdsMaster, 1, true},
};

// Example: kDigitalIn8 with sub-type 2 gives "NV5967.bmp"; with sub-type 4 no entry matches and an
// empty string is returned, which FaceOf stores as the face's file.
QString fileFor(std::uint8_t type, std::uint8_t sub_type) {
    for (const PictureFile& entry : kPictureFiles) {
        if (entry.type == type && (entry.any_sub_type || entry.sub_type == sub_type)) {
            return QString::fromLatin1(entry.file);
        }
    }
    return {};
}

void drawBlankCover(QPainter& p) {
    // Ventilation slots down the middle of a plain cover.
    p.save();
    p.setPen(Qt::NoPen);
    // y runs 28, 36, … 156 (156 + 3 = 159 still fits under 160), so the cover gets 17 slots.
    for (int y = 28; y + 3 <= 160; y += 8) {
        p.setBrush(QColor(95, 97, 100));
        p.drawRoundedRect(QRectF(14, y, 29, 3), 1.5, 1.5);
    }
    p.restore();
    screw(p, QPointF(28.5, 12), 4);
    screw(p, QPointF(28.5, 176), 4);
}

void drawLampWindow(QPainter& p, int lamps) {
    // Lamps fill two columns, so 5 lamps need 3 rows. The window spans both columns and runs from
    // the first row to the last, with a 3-pixel margin on every side.
    const int rows = (lamps + 1) / 2;
    const QRectF window(px(lampLeft(0)) - 3, px(lampTop(0)) - 3, px(lampLeft(1)) - px(lampLeft(0)) + kLampSize + 6,
                        px(lampTop(2 * (rows - 1))) - px(lampTop(0)) + kLampSize + 6);
    recess(p, window, QColor(30, 30, 32));
    for (int k = 0; k < lamps; ++k) lampSocket(p, lampLeft(k), lampTop(k));
    // Channel numbers beside the window, "0 1" on the first row and so on.
    for (int row = 0; row < rows; ++row) {
        // Numbers sit to the right of the window and fill the width up to 4 pixels short of the
        // module's edge.
        const QRectF box(window.right() + 1, px(lampTop(2 * row)) - 1, kModuleWidth - window.right() - 4,
                         kLampSize + 2);
        text(p, box, QStringLiteral("%1 %2").arg(2 * row).arg(2 * row + 1), 7, QColor(40, 40, 40));
    }
}

// A write-on label listing the channels where lamps would sit on digital modules;
// more than eight channels go in columns of eight, numbers only.
void drawChannelPlate(QPainter& p, int channels) {
    // Up to eight rows per column and as many columns as needed: 4 channels give one column
    // labelled "CH0" to "CH3" on a 38-pixel label, and 16 give two columns of bare numbers with
    // channel 9 in column 1, row 1.
    const int rows = std::min(channels, 8);
    const int columns = (channels + 7) / 8;
    const QRectF label(6, 15, 30, 4 + 8.5 * rows);
    p.save();
    p.setPen(QPen(QColor(120, 120, 120), 1));
    p.setBrush(QColor(245, 245, 235));
    p.drawRect(label.adjusted(0.5, 0.5, -0.5, -0.5));
    p.restore();
    const double column_width = (label.width() - 3) / columns;
    for (int i = 0; i < channels; ++i) {
        const QRectF box(label.left() + 2 + column_width * (i / 8), label.top() + 2 + 8.5 * (i % 8), column_width, 8.5);
        text(p, box, columns > 1 ? QString::number(i) : QStringLiteral("CH%1").arg(i), 7, QColor(40, 40, 40),
             Qt::AlignLeft | Qt::AlignVCenter);
    }
}

void drawSwitchBlock(QPainter& p) {
    // A DIP switch body around the eight slides of the switch area (from 120 twips
    // left, 1170 twips down).
    const double top = px(switchTop(0)) - 11;
    // The last switch is at 1170 + 180 * 7 = 2430 twips. The body ends 2 pixels below that oval's
    // 105-twip height and begins 11 pixels above the first one, which leaves room for the ON/OFF
    // text.
    const double bottom = px(switchTop(7)) + px(105) + 2;
    // 435 twips is the right edge of the off ovals (240 + 195); the body reaches 3 pixels past
    // both ends of the on/off span.
    const QRectF body(px(120) - 3, top, px(435) - px(120) + 6, bottom - top);
    p.save();
    p.setPen(QPen(QColor(90, 20, 20), 1));
    p.setBrush(QColor(190, 40, 40));
    p.drawRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    p.restore();
    text(p, QRectF(body.left(), body.top() + 1, body.width() / 2, 8), QStringLiteral("ON"), 6, Qt::white);
    text(p, QRectF(body.center().x(), body.top() + 1, body.width() / 2, 8), QStringLiteral("OFF"), 6, Qt::white);
    for (int k = 0; k < 8; ++k) {
        recess(p, QRectF(px(120), px(switchTop(k)), px(435) - px(120), px(105)), QColor(35, 35, 35), 1);
    }
}

void drawCommLamps(QPainter& p) {
    // Labels are right-aligned just left of each lamp, in lamp order 0 to 3.
    static const char* const kNames[] = {"TX1", "RX1", "TX2", "RX2"};
    recess(
        p,
        QRectF(px(kCommLeft) - 3, px(commTop(0)) - 3, kLampSize + 6, px(commTop(3)) - px(commTop(0)) + kLampSize + 6),
        QColor(30, 30, 32));
    for (int k = 0; k < 4; ++k) {
        lampSocket(p, kCommLeft, commTop(k));
        text(p, QRectF(2, px(commTop(k)) - 1, px(kCommLeft) - 5, kLampSize + 2), QString::fromLatin1(kNames[k]), 6,
             QColor(40, 40, 40), Qt::AlignRight | Qt::AlignVCenter);
    }
    // Two port connectors under the lamps.
    for (int port = 0; port < 2; ++port) {
        // Connector 1 at y 134 and connector 2 at y 152, each 15 pixels tall, numbered on their
        // right.
        const QRectF shell(4, 134 + 18 * port, 24, 15);
        p.save();
        p.setPen(QPen(QColor(40, 40, 40), 1));
        p.setBrush(QColor(170, 172, 176));
        p.drawRoundedRect(shell.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
        p.setBrush(QColor(30, 30, 30));
        p.drawRect(shell.adjusted(4.5, 3.5, -4.5, -3.5));
        p.restore();
        text(p, QRectF(shell.right(), shell.top(), 10, shell.height()), QString::number(port + 1), 7,
             QColor(40, 40, 40));
    }
}

}  // namespace

QColor tintColour(Tint tint) {
    switch (tint) {
        case Tint::Blank: return {150, 150, 150};
        case Tint::DigitalIn: return {40, 100, 200};
        case Tint::DigitalOut: return {215, 95, 30};
        case Tint::AnalogIn: return {30, 150, 130};
        case Tint::AnalogOut: return {25, 115, 165};
        case Tint::Counter: return {200, 160, 20};
        case Tint::Serial: return {120, 75, 175};
        case Tint::Sds: return {185, 45, 110};
        case Tint::Other: return {100, 104, 110};
    }
    // Reached only for a value outside the enumerators; it gives the blank grey.
    return {150, 150, 150};
}

// A view of the static table, so it stays valid for the whole run.
std::span<const PictureFile> ModulePictureFiles() { return kPictureFiles; }

// Only the file name is set; every other field keeps ModuleFace's defaults.
ModuleFace BlankFace() {
    ModuleFace face;
    face.file = QStringLiteral("BLANK.bmp");
    return face;
}

ModuleFace FaceOf(std::uint8_t type, std::uint8_t sub_type) {
    // An empty position yields the blank cover at once, without a catalogue lookup.
    if (type == cat::kNoModule) return BlankFace();
    ModuleFace face;
    face.model = CatalogueText(cat::ModelName(type, sub_type));
    face.file = fileFor(type, sub_type);
    const cat::ModuleType* entry = cat::Find(type);
    const int width = entry != nullptr ? entry->width : 0;
    // An unknown code has no catalogue entry, so width is 0 and the default branch gives tint
    // Other and caption "?".
    switch (entry != nullptr ? entry->family : cat::Family::Unknown) {
        case cat::Family::DigitalInput:
        case cat::Family::DigitalOutput: {
            const bool input = entry->family == cat::Family::DigitalInput;
            face.tint = input ? Tint::DigitalIn : Tint::DigitalOut;
            // Example: a 16-point module gets 8 lamps, a 4-point module 4.
            face.lamps = width < 8 ? width : 8;  // the slot has lamps for the first eight points
            // Only the 8-point digital input of sub-type 3 has switches and is captioned "8 SIM";
            // every other digital module is captioned from its width, e.g. "8 DI" or "4 DO".
            face.switches = type == cat::type::kDigitalIn8 && sub_type == 3;
            face.caption =
                face.switches ? QStringLiteral("8 SIM") : QStringLiteral("%1 %2").arg(width).arg(input ? "DI" : "DO");
            break;
        }
        case cat::Family::AnalogInput:
        case cat::Family::AnalogOutput: {
            const bool input = entry->family == cat::Family::AnalogInput;
            face.tint = input ? Tint::AnalogIn : Tint::AnalogOut;
            face.channels = width;
            face.caption = QStringLiteral("%1 %2").arg(width).arg(input ? "AI" : "AO");
            break;
        }
        case cat::Family::PulseCounter:
            face.tint = Tint::Counter;
            face.lamps = 8;
            face.caption = QStringLiteral("CNT");
            break;
        case cat::Family::HsCounter:
            face.tint = Tint::Counter;
            face.lamps = 8;
            face.caption = QStringLiteral("HSC");
            break;
        case cat::Family::Serial:
            face.tint = Tint::Serial;
            face.comm = true;
            face.caption = type == cat::type::kSerial4Port ? QStringLiteral("4 SER") : QStringLiteral("2 SER");
            break;
        case cat::Family::SdsMaster:
            face.tint = Tint::Sds;
            face.lamps = 4;
            face.caption = QStringLiteral("SDS");
            break;
        // A base sets "BASE" and then takes the default tint; the default keeps a caption that is
        // already set, so "OP" goes only to other known kinds.
        case cat::Family::Base: face.caption = QStringLiteral("BASE"); [[fallthrough]];
        default:
            // Panels reported in a module position, and codes no kind has.
            face.tint = Tint::Other;
            if (face.caption.isEmpty()) face.caption = entry != nullptr ? QStringLiteral("OP") : QStringLiteral("?");
            break;
    }
    return face;
}

// Layers are painted in order, later ones over earlier ones. A blank face stops after the plate
// and cover; the others get, in turn, the band, lamps, channel label, switches, comm lamps, model
// strip and terminals.
QImage DrawModuleFace(const ModuleFace& m) {
    QImage image = canvas(kModuleWidth, kModuleHeight, Qt::black);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    plate(p, QRectF(0, 0, kModuleWidth, kModuleHeight), QColor(200, 202, 205), 2);
    if (m.blank()) {
        drawBlankCover(p);
        return image;
    }

    const QColor colour = tintColour(m.tint);
    // Coloured band at the top with the function text.
    p.fillRect(QRectF(2, 2, kModuleWidth - 4, 10), colour);
    text(p, QRectF(2, 2, kModuleWidth - 4, 10), m.caption, 8, Qt::white, Qt::AlignCenter, true);

    if (m.lamps > 0) drawLampWindow(p, m.lamps);
    if (m.channels > 0) drawChannelPlate(p, m.channels);
    if (m.switches) drawSwitchBlock(p);
    if (m.comm) drawCommLamps(p);

    // Model name up the right-hand strip, on a stripe of the family colour; a long
    // name gets a smaller font.
    const QRectF strip(39, 58, 14, kBandTop - 62);
    p.fillRect(strip, colour.lighter(170));
    p.fillRect(QRectF(strip.right() - 2, strip.top(), 2, strip.height()), colour);
    int pixels = 10;
    // The font shrinks one pixel at a time from 10 while the name is wider than the strip's height
    // less 4; at 6 pixels the name is drawn as it is.
    while (pixels > 6 && QFontMetricsF(pixelFont(pixels, true)).horizontalAdvance(m.model) > strip.height() - 4) {
        --pixels;
    }
    // The centre moves one pixel left, away from the 2-pixel darker line along the strip's right
    // edge.
    textUp(p, strip.center() - QPointF(1, 0), strip.height(), strip.width(), m.model, pixels, QColor(25, 25, 25), true);

    // Field wiring terminals along the bottom, edged in the family colour.
    p.fillRect(QRectF(2, kBandTop, kModuleWidth - 4, 2), colour);
    terminalBlock(p, QRectF(3, kTerminalTop, kModuleWidth - 6, kTerminalHeight), 5);
    return image;
}

}  // namespace nb::faces
