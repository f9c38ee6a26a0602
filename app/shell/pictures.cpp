/*
 * Finds the folder that holds the program's bitmaps and loads pictures from it, and builds the
 * window icon from PNGs compiled into the resources.
 */
#include "pictures.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

namespace nb {

QString picturesDir() {
    const QByteArray env = qgetenv("NV_PICS_DIR");
    if (!env.isEmpty()) return QString::fromLocal8Bit(env);
    const QDir program(QCoreApplication::applicationDirPath());
    const QString beside = program.filePath(QStringLiteral("pics"));
    // A pics folder beside the executable takes precedence; cleanPath turns bin/../share into
    // share for an installed copy.
    if (QFileInfo(beside).isDir()) return beside;
    return QDir::cleanPath(program.filePath(QStringLiteral("../share/nodebench/pics")));
}

QPixmap loadPicture(const QString& file_name) {
    QPixmap pixmap;
    // A failed load leaves the pixmap null.
    pixmap.load(QDir(picturesDir()).filePath(file_name));
    return pixmap;
}

QIcon applicationIcon() {
    QIcon icon;
    const QDir embedded(QStringLiteral(":/icons"));
    // Each matching resource file adds one size to the icon; if none matches, the icon stays null.
    for (const QString& file : embedded.entryList({QStringLiteral("org.norvale.NodeBench-*.png")}, QDir::Files)) {
        icon.addFile(embedded.filePath(file));
    }
    return icon;
}

void setApplicationIdentity() {
    QGuiApplication::setDesktopFileName(QStringLiteral("org.norvale.NodeBench"));
    QGuiApplication::setWindowIcon(applicationIcon());
}

}  // namespace nb
