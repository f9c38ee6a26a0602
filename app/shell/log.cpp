/*
 * Writes the application log one entry per call: each entry opens the file at logFilePath(),
 * writes the line built by LogLine() and closes the file again. Three function-local statics hold
 * the shared state: the override path, the time-stamp switch and the flag that limits a run of
 * failures to one warning on standard error. StartLog() truncates the file and WriteLog() appends
 * to it.
 */
#include "log.hpp"

#include "places.hpp"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSettings>

#include <cstdio>

namespace nb {
namespace {

// An empty value means no override, so logFilePath() falls back to the default folder.
QString& overridePath() {
    static QString path;
    return path;
}

bool& stamped() {
    static bool value = false;
    return value;
}

// Set once a warning is printed; a successful write or a new path clears it, so the next failure
// warns again.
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

// The QFile closes when it goes out of scope, so each entry is on disk before the call returns. A
// failed open, a short write or a failed flush all return false, and both callers ignore the
// result.
bool writeEntry(const QString& text, QIODevice::OpenMode mode) {
    QFile file(logFilePath());
    if (!file.open(mode)) {
        reportFailure(file);
        return false;
    }
    // The time is read only when stamping is on, at the moment of writing.
    const QByteArray line =
        LogLine(text, stamped() ? std::optional<QDateTime>(QDateTime::currentDateTime()) : std::nullopt);
    if (file.write(line) != line.size() || !file.flush()) {
        reportFailure(file);
        return false;
    }
    warned() = false;
    return true;
}

}  // namespace

QByteArray LogLine(const QString& text, const std::optional<QDateTime>& when) {
    QString clean = text;
    // For example, the text say "hi" becomes the line "say 'hi'" followed by CR LF.
    clean.replace('"', '\'');
    QByteArray line;
    if (when) line = when->toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")).toLatin1() + ' ';
    return line + '"' + clean.toLatin1() + "\"\r\n";
}

void setLogTimestamps(bool on) { stamped() = on; }

bool logTimestamps() { return stamped(); }

// Read from the settings on every call and never stored: a caller has to pass the result to
// setLogTimestamps().
bool logTimestampsSetting() {
    const QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("NodeBench"),
                             QStringLiteral("NodeBench"));
    return settings.value(QStringLiteral("log/timestamps"), false).toBool();
}

QString logFilePath() {
    if (!overridePath().isEmpty()) return overridePath();
    return QDir(defaultLogFolder(programFolder())).filePath(QStringLiteral("LogFile.txt"));
}

QString defaultLogFolder(const QString& executable_folder) {
    return runsInstalled(executable_folder) ? stateFolder() : executable_folder;
}

void setLogFilePath(const QString& path) {
    overridePath() = path;
    // Clearing the flag lets a failure at the new path print its own warning.
    warned() = false;
}

void WriteLog(const QString& text) { writeEntry(text, QIODevice::WriteOnly | QIODevice::Append); }

void StartLog() { writeEntry(QStringLiteral("Initializing Network File"), QIODevice::WriteOnly | QIODevice::Truncate); }

}  // namespace nb
