// The application log, "LogFile.txt": beside the executable in the build tree,
// in $XDG_STATE_HOME/NodeBench (~/.local/state/NodeBench) when installed. One
// entry per line: the local time with milliseconds, one space, then the text in
// double quotes and CR LF:
//
//     2026-12-17T05:12:03.123 "Initializing Network File"
//
// The file is opened and closed for every entry.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace nb {

// Appends one entry. When the file cannot be opened or written the entry is lost and
// the program goes on; the first such failure (after start or after an entry that
// did get written) prints one warning to standard error. Double quotes inside the
// text are written as single quotes so every entry stays one quoted field.
void WriteLog(const QString& text);

// Empties the log file (creating it when missing) and writes the start-up entry.
void StartLog();

// The line written for `text` at `when`, line end included (Latin-1).
QByteArray LogLine(const QDateTime& when, const QString& text);

// The file in use: setLogFilePath()'s choice, else LogFile.txt in defaultLogFolder().
QString logFilePath();
// The executable's folder in a build tree; the user's state folder for NodeBench
// (stateFolder(), created when missing) when the program runs installed.
QString defaultLogFolder(const QString& executable_folder);
void setLogFilePath(const QString& path);  // empty: back to the default

}  // namespace nb
