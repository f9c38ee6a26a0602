// The application log: "LogFile.txt" beside the executable, one entry per line,
// written as "text" followed by CR LF. The file is opened and closed for every entry.
#pragma once

#include <QString>

namespace nb {

// Appends one entry. When the file cannot be opened or written the entry is lost and
// the program goes on; the first such failure (after start or after an entry that
// did get written) prints one warning to standard error. Double quotes inside the
// text are written as single quotes so every entry stays one quoted field.
void WriteLog(const QString& text);

// Empties the log file (creating it when missing) and writes the start-up entry.
void StartLog();

// The file in use: setLogFilePath()'s choice, else LogFile.txt in defaultLogFolder().
QString logFilePath();
// The executable's folder when the program may write there; otherwise (an installed
// program in /usr/bin) the user's data folder for NodeBench, created when missing.
QString defaultLogFolder(const QString& executable_folder);
void setLogFilePath(const QString& path);  // empty: back to the default

}  // namespace nb
