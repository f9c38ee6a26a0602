// Bitmaps from the "pics" folder beside the executable (the build tree), or from
// share/nodebench/pics of the prefix the program is installed in; and the
// application icon, which is built into the program.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace nb {

// $NV_PICS_DIR when set; otherwise <executable folder>/pics when it exists, else
// <executable folder>/../share/nodebench/pics.
QString picturesDir();

// Loads pics/<file_name>; a null pixmap when the file is missing or unreadable.
QPixmap loadPicture(const QString& file_name);

// The NodeBench icon at every size drawn (the hicolor icons of the launcher).
QIcon applicationIcon();

// Names the application to the desktop: its launcher (org.norvale.NodeBench) and
// its window icon. Needs the QGuiApplication.
void setApplicationIdentity();

}  // namespace nb
