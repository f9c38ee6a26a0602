// Draws the bitmaps of the NodeBench node picture and node list window, and the
// application icon.
//
//   nodebench_genpics OUTPUT_DIR
//
// Module faces come from the node picture's own face drawing (app/picture/faces),
// so a file shows what the program draws for a module without one. Every picture
// is drawn at 15 twips per pixel, so a lamp or label that the
// application places at a twip position lands on the window drawn for it here.
// The output is a fixed function of this file and the installed fonts; the
// build runs the program with QT_QPA_PLATFORM=offscreen.

#include "faces.hpp"

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <span>

namespace {

using namespace nb::faces;

// ---------------------------------------------------------------------------
// Base: 8655 x 2775 twips, module slots from 1920 twips, 840 twips apart

constexpr int kBaseWidth = 577;
// 577 x 185 pixels is the 8655 x 2775 twip base at 15 twips per pixel; the slot constants below
// stay in twips and are converted where they are drawn.
constexpr int kBaseHeight = 185;
// Slot i starts at kSlotLeft + kSlotPitch * i twips, so slot 8 (i = 7) starts at 1920 + 5880 =
// 7800 and ends at 7800 + 855 = 8655, the right edge of the base. The width is 15 twips more than
// the pitch, so neighbouring slot areas overlap by that much.
constexpr int kSlotLeft = 1920;
constexpr int kSlotPitch = 840;
constexpr int kSlotWidth = 855;

// A base lamp's top-left corner in twips, as passed to lampSocket, and the text drawn to its left.
struct BaseLamp {
    int left;
    int top;
    const char* label;
};

// The same twip positions at which frmBaseDisplay places its base lamps, so each drawn socket and
// label sits under the lamp shape the window puts there.
constexpr BaseLamp kBaseLamps[] = {
    {960, 360, "RX"}, {960, 480, "TX"},                                      // base serial port
    {960, 1560, "L"}, {960, 1680, "R"}, {960, 1800, "S"}, {960, 1920, "T"},  // network
};

// Paints in layers: the backplane and its eight slots first, then the communication section, lamps
// and connectors over the left part, so anything drawn later covers what is under it.
QImage drawBase() {
    QImage image = canvas(kBaseWidth, kBaseHeight, QColor(0, 0, 128));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // Backplane carrying the module slots.
    const double slotsLeft = px(kSlotLeft);
    // The backplane starts 6 pixels left of the first slot and reaches 6 pixels short of the right
    // edge (its width adds 6 to the slot span).
    plate(p, QRectF(slotsLeft - 6, 6, kBaseWidth - slotsLeft + 6, kBaseHeight - 12), QColor(70, 74, 82), 2);
    // Two rails, at y 22 and 150, each with a darker 2-pixel groove 4 pixels below its top edge.
    for (int rail : {22, 150}) {
        p.fillRect(QRectF(slotsLeft - 5, rail, kBaseWidth - slotsLeft + 4, 10), QColor(150, 155, 160));
        p.fillRect(QRectF(slotsLeft - 5, rail + 4, kBaseWidth - slotsLeft + 4, 2), QColor(110, 114, 120));
    }
    // The slot labels come from i + 1, so the eight slots read 1 to 8 from the left.
    for (int i = 0; i < 8; ++i) {
        const double left = px(kSlotLeft + kSlotPitch * i);
        const QRectF slot(left + 2, 38, px(kSlotWidth) - 4, 108);
        p.save();
        p.setPen(QPen(QColor(120, 125, 132), 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        // Drawing the outline half a pixel inside keeps the 1-pixel pen on whole pixels instead of
        // smearing it over two with antialiasing on.
        p.drawRect(slot.adjusted(0.5, 0.5, -0.5, -0.5));
        p.restore();
        // Backplane connector of the slot.
        const QRectF connector(slot.center().x() - 6, 62, 12, 60);
        recess(p, connector, QColor(25, 25, 28), 1);
        for (int pin = 0; pin < 10; ++pin) {
            p.fillRect(QRectF(connector.left() + 3, connector.top() + 4 + 5.5 * pin, 2, 2), QColor(200, 170, 60));
            p.fillRect(QRectF(connector.right() - 5, connector.top() + 4 + 5.5 * pin, 2, 2), QColor(200, 170, 60));
        }
        text(p, QRectF(slot.left(), 42, slot.width(), 14), QString::number(i + 1), 11, QColor(220, 220, 220),
             Qt::AlignCenter, true);
    }

    // Communication section at the left.
    const QRectF comm(4, 4, slotsLeft - 14, kBaseHeight - 8);
    plate(p, comm, QColor(200, 202, 205), 3);
    p.fillRect(QRectF(comm.left() + 2, comm.top() + 2, comm.width() - 4, 11), QColor(0, 0, 128));
    text(p, QRectF(comm.left() + 2, comm.top() + 2, comm.width() - 4, 11), QStringLiteral("BASE"), 9, Qt::white,
         Qt::AlignCenter, true);

    // Lamp windows with their labels to the left.
    recess(p, QRectF(px(960) - 3, px(360) - 3, kLampSize + 6, px(480) - px(360) + kLampSize + 6), QColor(30, 30, 32));
    recess(p, QRectF(px(960) - 3, px(1560) - 3, kLampSize + 6, px(1920) - px(1560) + kLampSize + 6),
           QColor(30, 30, 32));
    for (const BaseLamp& lamp : kBaseLamps) {
        lampSocket(p, lamp.left, lamp.top);
        // The label box ends 4 pixels before the socket and is right-aligned, so labels of any
        // length end at the same place.
        text(p, QRectF(px(lamp.left) - 28, px(lamp.top) - 1, 24, kLampSize + 2), QString::fromLatin1(lamp.label), 8,
             QColor(30, 30, 30), Qt::AlignRight | Qt::AlignVCenter, true);
    }
    text(p, QRectF(comm.left() + 4, 43, 56, 10), QStringLiteral("PORT"), 7, QColor(60, 60, 60), Qt::AlignLeft);
    text(p, QRectF(comm.left() + 4, 92, 56, 10), QStringLiteral("NETWORK"), 7, QColor(60, 60, 60), Qt::AlignLeft);

    // Serial port connector between the two lamp groups.
    {
        // A trapezoid narrowing downward, with five pins over four, the lower row shifted 3 pixels
        // so its pins fall between those above.
        QPainterPath shell;
        shell.moveTo(14, 56);
        shell.lineTo(50, 56);
        shell.lineTo(46, 76);
        shell.lineTo(18, 76);
        shell.closeSubpath();
        p.save();
        p.setPen(QPen(QColor(40, 40, 40), 1));
        p.setBrush(QColor(170, 172, 176));
        p.drawPath(shell);
        p.setBrush(QColor(30, 30, 30));
        for (int pin = 0; pin < 5; ++pin) p.drawEllipse(QPointF(20 + 6 * pin, 62), 1.5, 1.5);
        for (int pin = 0; pin < 4; ++pin) p.drawEllipse(QPointF(23 + 6 * pin, 70), 1.5, 1.5);
        p.restore();
    }
    // Network jack under the network lamps.
    {
        const QRectF jack(14, 146, 30, 24);
        p.save();
        p.setPen(QPen(QColor(40, 40, 40), 1));
        p.setBrush(QColor(170, 172, 176));
        p.drawRoundedRect(jack.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
        p.setBrush(QColor(25, 25, 25));
        p.drawRect(QRectF(jack.left() + 4.5, jack.top() + 4.5, jack.width() - 9, jack.height() - 9));
        p.fillRect(QRectF(jack.center().x() - 4, jack.bottom() - 5, 8, 3), QColor(25, 25, 25));
        p.restore();
    }
    // Power terminals.
    terminalBlock(p, QRectF(86, 150, 26, 14), 2);
    text(p, QRectF(84, 164, 30, 9), QStringLiteral("+  -"), 7, QColor(60, 60, 60));
    // The name runs upwards along the communication section, centred on (100, 95).
    textUp(p, QPointF(100, 95), 80, 14, QStringLiteral("NODE"), 11, QColor(0, 0, 128), true);
    return image;
}

// ---------------------------------------------------------------------------
// Operator panels

struct PanelLamp {
    int left;
    int top;
};

// One operator panel picture. The spans view the static tables below, and an empty span means the
// panel has none of that element; textLeft and textTop are used only when textLines is above zero.
struct PanelFace {
    const char* file;
    const char* model;
    int widthTwips;
    int heightTwips;
    std::span<const PanelLamp> buttons;     // button lamps; a push button under each
    std::span<const PanelLamp> indicators;  // indicator lamps with a legend strip
    int textLeft;                           // text lines, 3375 x 255 twips each
    int textTop;
    int textLines;
    bool keypad;
    std::span<const PanelLamp> lightBars;  // 735 x 375 twips windows
};

// These positions match the lamps frmBaseDisplay places on its panel pictures: small buttons at
// 720 + 1080k, the six indicators, large buttons at 3120 - 720k and light bars at 240 + 1320k
// twips.
constexpr PanelLamp kSmallButtons[] = {{720, 1800}, {1800, 1800}, {2880, 1800}, {3960, 1800}};
constexpr PanelLamp kSmallIndicators[] = {{720, 600}, {2880, 600}, {720, 960}, {2880, 960}, {720, 1320}, {2880, 1320}};
// Element 0 is the rightmost button.
constexpr PanelLamp kLargeButtons[] = {{3120, 1920}, {2400, 1920}, {1680, 1920}, {960, 1920}, {240, 1920}};
constexpr PanelLamp kLightBars[] = {{240, 360}, {1560, 360}, {2880, 360}};

// The file names are the ones frmBaseDisplay's Show6730 to Show6915 load. The first has buttons
// and indicators but no text, the second buttons and two lines, the third four lines only, and the
// last buttons, two lines, light bars and a keypad.
constexpr PanelFace kPanels[] = {
    {"pn6730.bmp", "NV6730", 5295, 2820, kSmallButtons, kSmallIndicators, 0, 0, 0, false, {}},
    {"pn6770.bmp", "NV6770", 5295, 2820, kSmallButtons, {}, 960, 720, 2, false, {}},
    {"pn6790.bmp", "NV6790", 5295, 2820, {}, {}, 960, 720, 4, false, {}},
    {"pn6915.bmp", "NV6915", 7025, 2930, kLargeButtons, {}, 240, 960, 2, true, kLightBars},
};

// Lines are 255 twips high but only 240 apart, the same sizes frmBaseDisplay gives its text
// labels, so adjacent lines overlap by 15 twips.
constexpr int kTextWidth = 3375;
constexpr int kTextHeight = 255;
constexpr int kTextPitch = 240;

// A 4 x 4 key grid inside a 3-pixel recess border: the pitch is (area - 6) / 4 and each key is
// inset 2 pixels on every side, so an area 86 pixels wide gives a pitch of 20 and keys 16 wide.
// The right-hand column is drawn in blue as function keys.
void drawKeypad(QPainter& p, const QRectF& area) {
    static const char* const kKeys[4][4] = {
        {"7", "8", "9", "\u2191"},
        {"4", "5", "6", "\u2193"},
        {"1", "2", "3", "CLR"},
        {"0", ".", "-", "ENT"},
    };
    recess(p, area, QColor(150, 152, 156), 3);
    const double pitchX = (area.width() - 6) / 4;
    const double pitchY = (area.height() - 6) / 4;
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            const QRectF key(area.left() + 3 + pitchX * col + 2, area.top() + 3 + pitchY * row + 2, pitchX - 4,
                             pitchY - 4);
            const bool function = col == 3;
            pushButton(p, key, function ? QColor(60, 90, 160) : QColor(225, 225, 220),
                       QString::fromUtf8(kKeys[row][col]));
        }
    }
}

// The image size comes from the panel's twip size; the layers are bezel, face, screws, model name,
// display window, indicators, buttons, light bars and keypad, each drawn over the last.
QImage drawPanel(const PanelFace& f) {
    const int width = static_cast<int>(px(f.widthTwips));
    const int height = static_cast<int>(px(f.heightTwips));
    QImage image = canvas(width, height, QColor(0, 0, 128));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // Bezel and face.
    plate(p, QRectF(0, 0, width, height), QColor(60, 64, 72), 6);
    plate(p, QRectF(5, 5, width - 10, height - 10), QColor(215, 214, 205), 4);
    // One screw in each corner, 2.5 pixels in from both edges, on the bezel that shows around the
    // inset face.
    for (QPointF corner : {QPointF(2.5, 2.5), QPointF(width - 2.5, 2.5), QPointF(2.5, height - 2.5),
                           QPointF(width - 2.5, height - 2.5)}) {
        screw(p, corner, 2);
    }
    text(p, QRectF(10, 7, 120, 14), QString::fromLatin1(f.model), 11, QColor(0, 0, 128),
         Qt::AlignLeft | Qt::AlignVCenter, true);

    // Display window around the text lines, backlit so dark text reads on it.
    if (f.textLines > 0) {
        // The window spans from the top of the first line to the bottom of the last: four lines
        // give 3 * 240 + 255 = 975 twips.
        const QRectF lines(px(f.textLeft), px(f.textTop), px(kTextWidth),
                           px(kTextPitch) * (f.textLines - 1) + px(kTextHeight));
        // The dark recess is 5 pixels larger all round and the green backlight 2 pixels, so a
        // 3-pixel dark rim frames the lit area.
        recess(p, lines.adjusted(-5, -5, 5, 5), QColor(40, 44, 40), 3);
        QLinearGradient g(lines.topLeft(), lines.bottomLeft());
        g.setColorAt(0, QColor(190, 210, 160));
        g.setColorAt(1, QColor(165, 190, 135));
        p.fillRect(lines.adjusted(-2, -2, 2, 2), g);
    }

    // Each indicator gets a 120-pixel legend strip to its right, numbered from 1 in table order.
    for (std::size_t i = 0; i < f.indicators.size(); ++i) {
        const PanelLamp& lamp = f.indicators[i];
        recess(p, QRectF(px(lamp.left) - 3, px(lamp.top) - 3, kLampSize + 6, kLampSize + 6), QColor(30, 30, 32), 2);
        lampSocket(p, lamp.left, lamp.top);
        const QRectF legend(px(lamp.left) + kLampSize + 6, px(lamp.top) - 2, 120, kLampSize + 4);
        p.save();
        p.setPen(QPen(QColor(150, 150, 150), 1));
        p.setBrush(QColor(250, 250, 245));
        p.drawRect(legend.adjusted(0.5, 0.5, -0.5, -0.5));
        p.restore();
        text(p, legend.adjusted(3, 0, 0, 0), QStringLiteral("INDICATOR %1").arg(i + 1), 8, QColor(60, 60, 60),
             Qt::AlignLeft | Qt::AlignVCenter);
    }

    // Buttons: lamp above, push button below it, numbered 1 upwards from the left
    // whichever way the lamp table runs.
    const bool rightToLeft = f.buttons.size() > 1 && f.buttons[0].left > f.buttons[1].left;
    for (std::size_t i = 0; i < f.buttons.size(); ++i) {
        const PanelLamp& lamp = f.buttons[i];
        const std::size_t number = rightToLeft ? f.buttons.size() - 1 - i : i;
        const QPointF centre(px(lamp.left) + kLampSize / 2, px(lamp.top) + kLampSize / 2);
        recess(p, QRectF(centre.x() - kLampSize / 2 - 2, centre.y() - kLampSize / 2 - 2, kLampSize + 4, kLampSize + 4),
               QColor(30, 30, 32), 2);
        lampSocket(p, lamp.left, lamp.top);
        // The push button is 28 x 24 pixels, centred under the lamp and starting 10 pixels below
        // its centre.
        pushButton(p, QRectF(centre.x() - 14, centre.y() + 10, 28, 24), QColor(225, 225, 220),
                   QString::number(number + 1));
    }

    for (std::size_t i = 0; i < f.lightBars.size(); ++i) {
        // Green, yellow and red in the same order frmBaseDisplay uses for its bars, darkened so
        // the picture shows them unlit.
        static const QColor kBarTints[] = {QColor(0, 128, 0), QColor(128, 128, 0), QColor(128, 0, 0)};
        const PanelLamp& bar = f.lightBars[i];
        const QRectF window(px(bar.left), px(bar.top), px(735), px(375));
        recess(p, window.adjusted(-3, -3, 3, 3), QColor(30, 30, 32), 2);
        p.fillRect(window, kBarTints[i % 3].darker(140));
    }

    if (f.keypad) {
        // The keypad fills the space 22 pixels right of the text lines to 12 pixels short of the
        // right edge, from y = 26 down to 12 pixels above the bottom (26 + height - 38).
        const double left = px(f.textLeft + kTextWidth) + 22;
        drawKeypad(p, QRectF(left, 26, width - left - 12, height - 38));
    }
    return image;
}

// ---------------------------------------------------------------------------
// Node list logo: a small node with four modules over the application name

QImage drawNodeListLogo() {
    QImage image = canvas(150, 100, QColor(0, 0, 128));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    plate(p, QRectF(14, 10, 122, 56), QColor(70, 74, 82), 3);
    plate(p, QRectF(18, 14, 26, 48), QColor(200, 202, 205), 2);
    // Three lamps 8 pixels apart, the middle one red and the others green.
    for (int i = 0; i < 3; ++i) {
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(i == 1 ? QColor(255, 0, 0) : QColor(0, 255, 0));
        p.drawEllipse(QPointF(31, 24 + 8 * i), 2.5, 2.5);
        p.restore();
    }
    // Four module faces 21.5 pixels apart, each with its family's tint strip on top. A lamp is
    // bright green when (i + k) % 3 == 0, so the lit lamps form a diagonal pattern.
    const Tint families[] = {Tint::DigitalIn, Tint::DigitalOut, Tint::AnalogIn, Tint::Serial};
    for (int i = 0; i < 4; ++i) {
        const QRectF module(48 + 21.5 * i, 14, 19, 48);
        plate(p, module, QColor(200, 202, 205), 2);
        p.fillRect(QRectF(module.left() + 2, module.top() + 2, module.width() - 4, 5), tintColour(families[i]));
        for (int k = 0; k < 4; ++k) {
            p.save();
            p.setPen(Qt::NoPen);
            p.setBrush((i + k) % 3 == 0 ? QColor(0, 255, 0) : QColor(0, 128, 0));
            p.drawEllipse(QPointF(module.left() + 6, module.top() + 13 + 6 * k), 2, 2);
            p.restore();
        }
        p.fillRect(QRectF(module.left() + 2, module.bottom() - 7, module.width() - 4, 5), QColor(60, 62, 66));
    }
    text(p, QRectF(0, 70, 150, 20), QStringLiteral("NodeBench"), 17, Qt::white, Qt::AlignCenter, true);
    text(p, QRectF(0, 88, 150, 10), QStringLiteral("node test bench"), 8, QColor(190, 200, 255));
    return image;
}

// ---------------------------------------------------------------------------
// Application icon: the node list logo's node on a navy tile, square, with a
// transparent surround. Drawn on a 32-unit grid scaled to the size; the small
// sizes leave out the shading and keep one lamp per module.

// The sizes come from pictures.cmake (nodebench_icon_sizes).
constexpr int kIconSizes[] = {NB_ICON_SIZES};

// All coordinates are on a 32-unit grid multiplied by u = size / 32. At size 16, u = 0.5 and
// detailed is false, so parts are flat fills, lamps have no outline, the communication section
// keeps two lamps and each module one; at 48, u = 1.5 with full shading.
QImage drawIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double u = size / 32.0;
    const bool detailed = size >= 32;
    const auto box = [u](double x, double y, double w, double h) { return QRectF(x * u, y * u, w * u, h * u); };
    const auto part = [&](const QRectF& r, const QColor& face, double radius) {
        if (detailed) {
            plate(p, r, face, radius);
        } else {
            p.fillRect(r, face);
        }
    };
    const auto lamp = [&](double x, double y, const QColor& colour) {
        p.save();
        // The outline is at least 1 pixel wide, so it does not fade out at small detailed sizes.
        p.setPen(detailed ? QPen(colour.darker(200), std::max(1.0, u / 4)) : QPen(Qt::NoPen));
        p.setBrush(colour);
        p.drawEllipse(QPointF(x * u, y * u), 1.3 * u, 1.3 * u);
        p.restore();
    };

    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 128));
    // The tile's rounded corners are left at the transparent fill from the start, which gives the
    // icon its transparent surround.
    p.drawRoundedRect(box(0, 0, 32, 32), 5 * u, 5 * u);
    p.restore();

    part(box(2, 5, 28, 22), QColor(70, 74, 82), 1.5 * u);  // backplane
    part(box(4, 7, 8, 18), QColor(200, 202, 205), u);      // communication section
    lamp(8, 11, QColor(0, 255, 0));
    lamp(8, 16, QColor(255, 0, 0));
    if (detailed) lamp(8, 21, QColor(0, 255, 0));
    const Tint families[] = {Tint::DigitalIn, Tint::DigitalOut, Tint::AnalogIn};
    for (int i = 0; i < 3; ++i) {
        // Modules start at 13, 18.7 and 24.4 units; the last ends at 29.4, inside the backplane
        // that ends at 30.
        const double left = 13 + 5.7 * i;
        part(box(left, 7, 5, 18), QColor(200, 202, 205), u);
        p.fillRect(box(left + 0.5, 7.5, 4, 3.5), tintColour(families[i]));
        // Lamps alternate bright and dark green between modules, and the second row (detailed
        // only) inverts the first.
        lamp(left + 2.5, 14, (i % 2) == 0 ? QColor(0, 255, 0) : QColor(0, 128, 0));
        if (detailed) lamp(left + 2.5, 19, (i % 2) == 1 ? QColor(0, 255, 0) : QColor(0, 128, 0));
    }
    return image;
}

// Reports a failed write on stderr and returns false, leaving the caller to carry on with the
// other pictures.
bool save(const QImage& image, const QDir& dir, const char* file, const char* format = "BMP") {
    const QString path = dir.filePath(QString::fromLatin1(file));
    if (!image.save(path, format)) {
        std::fprintf(stderr, "nodebench_genpics: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // The platform must be chosen before QGuiApplication is constructed; offscreen lets the
    // program paint text with fonts without a display, while a value already set is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    // Checked after QGuiApplication, which takes its own options out of argc and argv, so only the
    // output directory is counted.
    if (argc != 2) {
        std::fprintf(stderr, "usage: nodebench_genpics OUTPUT_DIR\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    // mkpath also succeeds when the directory already exists.
    if (!QDir().mkpath(dir.path())) {
        std::fprintf(stderr, "nodebench_genpics: cannot create %s\n", argv[1]);
        return 1;
    }

    // Written as save(...) && ok so every save still runs after a failure; ok && save(...) would
    // skip all remaining pictures once one failed.
    bool ok = true;
    for (const PictureFile& f : ModulePictureFiles())
        ok = save(DrawModuleFace(FaceOf(f.type, f.sub_type)), dir, f.file) && ok;
    ok = save(drawBase(), dir, "base.bmp") && ok;
    for (const PanelFace& f : kPanels) ok = save(drawPanel(f), dir, f.file) && ok;
    ok = save(drawNodeListLogo(), dir, "nodelist.bmp") && ok;
    for (int size : kIconSizes) {
        const QByteArray file = "org.norvale.NodeBench-" + QByteArray::number(size) + ".png";
        ok = save(drawIcon(size), dir, file.constData(), "PNG") && ok;
    }
    // Exit code 0 when every file was written, 1 when any write or the directory failed, and 2 for
    // wrong usage.
    return ok ? 0 : 1;
}
