/*
 * Decides whether the program runs installed or from a build tree, and where per-user state goes.
 * runsInstalled() compares the executable's folder with the compiled-in install folder, resolving
 * links; otherwise it treats a missing or unwritable folder as installed. stateFolder() gives the
 * XDG state folder that the log uses in that case.
 */
#include "places.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#ifndef NB_INSTALL_BINDIR
#error "NB_INSTALL_BINDIR: the full install path of programs, set by app/CMakeLists.txt"
#endif

namespace nb {
namespace {

// The same folder, whichever way it is spelled (/bin may link to /usr/bin).
bool sameFolder(const QString& a, const QString& b) {
    const QString real_a = QFileInfo(a).canonicalFilePath();
    const QString real_b = QFileInfo(b).canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist, so the comparison falls back to
    // cleaned spellings.
    if (!real_a.isEmpty() && !real_b.isEmpty()) return real_a == real_b;
    return QDir::cleanPath(a) == QDir::cleanPath(b);
}

}  // namespace

QString programFolder() {
    return QCoreApplication::instance() != nullptr ? QCoreApplication::applicationDirPath() : QDir::currentPath();
}

bool runsInstalled(const QString& program_folder) {
    if (sameFolder(program_folder, QStringLiteral(NB_INSTALL_BINDIR))) return true;
    const QFileInfo folder(program_folder);
    // A folder that is missing or read-only counts as installed, which sends state to the user's
    // folder.
    return !(folder.isDir() && folder.isWritable());
}

QString stateFolder() {
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base)) base = QDir::home().filePath(QStringLiteral(".local/state"));
    const QString folder = QDir(base).filePath(QStringLiteral("NodeBench"));
    // A failed mkpath is not reported; the path is returned anyway.
    QDir().mkpath(folder);
    return folder;
}

}  // namespace nb
