/*
 * Paints the two simple widget kinds of the node picture. Shape fills its whole rectangle with one
 * colour, as an ellipse or a rectangle, over a translucent background. PictureBox fills itself
 * with its background colour and draws its pixmap unscaled at the top-left corner.
 */
#include "shapes.hpp"

#include "../shell/pictures.hpp"

#include <QPainter>

namespace nb {

Shape::Shape(Kind kind, QColor color, QWidget* parent) : QWidget(parent), kind_(kind), color_(color) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void Shape::setColor(QColor color) {
    // Setting the colour it already has skips the repaint.
    if (color == color_) return;
    color_ = color;
    update();
}

void Shape::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    if (kind_ == Kind::Ellipse) {
        painter.drawEllipse(rect());
    } else {
        painter.drawRect(rect());
    }
}

PictureBox::PictureBox(QColor background, QWidget* parent) : QWidget(parent), background_(background) {}

bool PictureBox::loadPicture(const QString& file_name) {
    // The name is kept even when loading fails, so fileName reports the last file asked for.
    file_name_ = file_name;
    pixmap_ = nb::loadPicture(file_name);
    update();
    return !pixmap_.isNull();
}

bool PictureBox::loadPicture(const QString& file_name, const QPixmap& fallback) {
    const bool loaded = loadPicture(file_name);
    // The fallback is shown, but the result still reports the file as not loaded.
    if (!loaded) pixmap_ = fallback;
    return loaded;
}

void PictureBox::setPixmap(const QPixmap& pixmap) {
    // An empty name marks the picture as not coming from a file.
    file_name_.clear();
    pixmap_ = pixmap;
    update();
}

void PictureBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), background_);
    if (!pixmap_.isNull()) painter.drawPixmap(0, 0, pixmap_);
}

}  // namespace nb
