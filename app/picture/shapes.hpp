// The drawn parts of the node picture: lamps, switch ovals, light bars (Shape) and
// pictures that show a bitmap from the pics folder over a background colour (PictureBox).
#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>

namespace nb {

class Shape : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Ellipse, Rectangle };

    Shape(Kind kind, QColor color, QWidget* parent);

    QColor color() const { return color_; }
    void setColor(QColor color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind kind_;
    QColor color_;
};

class PictureBox : public QWidget {
    Q_OBJECT
public:
    PictureBox(QColor background, QWidget* parent);

    // Shows pics/<file_name>. A file that is missing or unreadable leaves the picture
    // blank (the background colour) and returns false; nothing else happens.
    bool loadPicture(const QString& file_name);
    // The same, but shows `fallback` when the file is missing or unreadable.
    bool loadPicture(const QString& file_name, const QPixmap& fallback);
    // Shows a picture drawn by the program itself.
    void setPixmap(const QPixmap& pixmap);

    QString fileName() const { return file_name_; }  // last file asked for
    bool hasPicture() const { return !pixmap_.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor background_;
    QPixmap pixmap_;
    QString file_name_;
};

}  // namespace nb
