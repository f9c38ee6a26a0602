// The faces of the node picture: the front of every module kind the catalogue
// knows, drawn from its entry (points or channels, model name, family colour), and
// the painting helpers the picture generator shares with them. Uses QtGui only, so
// the build-time generator (app/pics) draws its bitmaps with the same code.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <span>

namespace nb::faces {

// Pictures are drawn at 15 twips per pixel.
constexpr double kTwipsPerPixel = 15.0;
constexpr double kLampSize = 135 / kTwipsPerPixel;
constexpr double px(int twips) { return twips / kTwipsPerPixel; }

// A module face: 855 x 2895 twips.
constexpr int kModuleWidth = 57;
constexpr int kModuleHeight = 193;

// Colours of the module families.
enum class Tint { Blank, DigitalIn, DigitalOut, AnalogIn, AnalogOut, Counter, Serial, Sds, Other };
QColor tintColour(Tint tint);

struct ModuleFace {
    QString model;    // as the node list names the module ("Unknown" when the catalogue has none)
    QString caption;  // the kind in short on the coloured band: "16 DI", "8 AO", "HSC"
    Tint tint = Tint::Blank;
    int lamps = 0;          // status lamps at the lamp grid: 0, 4 or 8
    int channels = 0;       // channel plate lines of an analog module
    bool comm = false;      // the four comm lamps of a serial module
    bool switches = false;  // the eight simulator switches
    QString file;           // the picture file drawn for this type and sub-type; empty when none

    bool blank() const { return tint == Tint::Blank; }
};

// The face of a module of `type` and `sub_type` as a query reports them. Every code
// gets one; an empty position (code 255) gets the blank cover.
ModuleFace FaceOf(std::uint8_t type, std::uint8_t sub_type);
// The plain cover of an empty position.
ModuleFace BlankFace();
// The front of the module, kModuleWidth x kModuleHeight.
QImage DrawModuleFace(const ModuleFace& face);

// The module picture files of the pics folder and the type and sub-type each is
// drawn for (BLANK.bmp: the blank cover, type 255).
struct PictureFile {
    const char* file;
    std::uint8_t type;
    std::uint8_t sub_type;
    bool any_sub_type;  // the file stands for every sub-type of the type
};
std::span<const PictureFile> ModulePictureFiles();

// ---- Painting helpers ------------------------------------------------------
QFont pixelFont(int pixels, bool bold = false);
void text(QPainter& p, const QRectF& box, const QString& str, int pixels, const QColor& colour,
          int flags = Qt::AlignCenter, bool bold = false);
// Text running bottom to top, centred on the given point.
void textUp(QPainter& p, QPointF centre, double length, double height, const QString& str, int pixels,
            const QColor& colour, bool bold = false);
// A raised plate: face colour with a light top-left edge and a dark bottom-right edge.
void plate(QPainter& p, const QRectF& r, const QColor& face, double radius = 0);
// A recessed dark window (lamp windows, displays, light bars).
void recess(QPainter& p, const QRectF& r, const QColor& fill, double radius = 1.5);
// The socket a lamp is drawn over, at the lamp's own twip position.
void lampSocket(QPainter& p, int left_twips, int top_twips);
void screw(QPainter& p, QPointF centre, double radius);
// A row of terminal screws in a dark terminal block.
void terminalBlock(QPainter& p, const QRectF& r, int screws);
// A push button seen from the front.
void pushButton(QPainter& p, const QRectF& r, const QColor& cap, const QString& label);
// An image of the given size at 96 dots per inch (one pixel is 15 twips).
QImage canvas(int width, int height, const QColor& background);

}  // namespace nb::faces
