#include "pictures.hpp"

#include <QCoreApplication>
#include <QDir>

namespace nb {

QString picturesDir() {
    const QByteArray env = qgetenv("NV_PICS_DIR");
    if (!env.isEmpty()) return QString::fromLocal8Bit(env);
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("pics"));
}

QPixmap loadPicture(const QString& file_name) {
    QPixmap pixmap;
    pixmap.load(QDir(picturesDir()).filePath(file_name));
    return pixmap;
}

}  // namespace nb
