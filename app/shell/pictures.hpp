// Bitmaps from the "pics" folder beside the executable.
#pragma once

#include <QPixmap>
#include <QString>

namespace nb {

// <executable folder>/pics, or $NV_PICS_DIR when set.
QString picturesDir();

// Loads pics/<file_name>; a null pixmap when the file is missing or unreadable.
QPixmap loadPicture(const QString& file_name);

}  // namespace nb
