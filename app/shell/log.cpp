#include "log.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdio>

namespace nb {
namespace {

QString& overridePath() {
    static QString path;
    return path;
}

bool& warned() {
    static bool value = false;
    return value;
}

void reportFailure(const QFile& file) {
    if (warned()) return;
    warned() = true;
    std::fprintf(stderr, "NodeBench: cannot write the log file %s (%s); log entries are dropped\n",
                 qPrintable(QDir::toNativeSeparators(file.fileName())), qPrintable(file.errorString()));
}

bool writeEntry(const QString& text, QIODevice::OpenMode mode) {
    QFile file(logFilePath());
    if (!file.open(mode)) {
        reportFailure(file);
        return false;
    }
    QString clean = text;
    clean.replace('"', '\'');
    const QByteArray line = '"' + clean.toLatin1() + "\"\r\n";
    if (file.write(line) != line.size() || !file.flush()) {
        reportFailure(file);
        return false;
    }
    warned() = false;
    return true;
}

}  // namespace

QString logFilePath() {
    if (!overridePath().isEmpty()) return overridePath();
    const QString dir =
        QCoreApplication::instance() != nullptr ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return QDir(defaultLogFolder(dir)).filePath(QStringLiteral("LogFile.txt"));
}

QString defaultLogFolder(const QString& executable_folder) {
    const QFileInfo folder(executable_folder);
    if (folder.isDir() && folder.isWritable()) return executable_folder;
    QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty()) return executable_folder;
    data = QDir(data).filePath(QStringLiteral("NodeBench"));
    QDir().mkpath(data);
    return data;
}

void setLogFilePath(const QString& path) {
    overridePath() = path;
    warned() = false;
}

void WriteLog(const QString& text) { writeEntry(text, QIODevice::WriteOnly | QIODevice::Append); }

void StartLog() { writeEntry(QStringLiteral("Initializing Network File"), QIODevice::WriteOnly | QIODevice::Truncate); }

}  // namespace nb
