// The application log, "LogFile.txt": beside the executable in the build tree,
// in $XDG_STATE_HOME/NodeBench (~/.local/state/NodeBench) when installed. One
// entry per line: the text in double quotes, then CR LF:
//
//     "Initializing Network File"
//
// Readers of the file rely on exactly that. On the user's request
// (--log-timestamps, or the setting log/timestamps) each entry begins with the
// local time with milliseconds and one space:
//
//     2026-12-17T05:12:03.123 "Initializing Network File"
//
// The file is opened and closed for every entry.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace nb {

// Appends one entry. When the file cannot be opened or written the entry is lost and
// the program goes on; the first such failure (after start or after an entry that
// did get written) prints one warning to standard error. Double quotes inside the
// text are written as single quotes so every entry stays one quoted field.
void WriteLog(const QString& text);

// Empties the log file (creating it when missing) and writes the start-up entry.
void StartLog();

// The line written for `text`, line end included (Latin-1); with a time stamp
// when `when` is given.
QByteArray LogLine(const QString& text, const std::optional<QDateTime>& when = std::nullopt);

// Whether entries begin with the time they were written (off at start).
void setLogTimestamps(bool on);
bool logTimestamps();
// The setting log/timestamps in $XDG_CONFIG_HOME/NodeBench/NodeBench.conf
// (~/.config/NodeBench/NodeBench.conf); false when unset.
bool logTimestampsSetting();

// The file in use: setLogFilePath()'s choice, else LogFile.txt in defaultLogFolder().
QString logFilePath();
// The executable's folder in a build tree; the user's state folder for NodeBench
// (stateFolder(), created when missing) when the program runs installed.
QString defaultLogFolder(const QString& executable_folder);
void setLogFilePath(const QString& path);  // empty: back to the default

}  // namespace nb
