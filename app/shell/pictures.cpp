#include "pictures.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace nb {

QString picturesDir() {
    const QByteArray env = qgetenv("NV_PICS_DIR");
    if (!env.isEmpty()) return QString::fromLocal8Bit(env);
    const QDir program(QCoreApplication::applicationDirPath());
    const QString beside = program.filePath(QStringLiteral("pics"));
    if (QFileInfo(beside).isDir()) return beside;
    return QDir::cleanPath(program.filePath(QStringLiteral("../share/nodebench/pics")));
}

QPixmap loadPicture(const QString& file_name) {
    QPixmap pixmap;
    pixmap.load(QDir(picturesDir()).filePath(file_name));
    return pixmap;
}

}  // namespace nb
