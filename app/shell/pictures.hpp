// Bitmaps from the "pics" folder beside the executable (the build tree), or from
// share/nodebench/pics of the prefix the program is installed in.
#pragma once

#include <QPixmap>
#include <QString>

namespace nb {

// $NV_PICS_DIR when set; otherwise <executable folder>/pics when it exists, else
// <executable folder>/../share/nodebench/pics.
QString picturesDir();

// Loads pics/<file_name>; a null pixmap when the file is missing or unreadable.
QPixmap loadPicture(const QString& file_name);

}  // namespace nb
