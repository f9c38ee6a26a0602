// Where the program runs from: its build tree, or the place it is installed in.
// The library loader and the log take their paths from this one decision.
#pragma once

#include <QString>

namespace nb {

// The folder of the running executable; the current folder before a
// QCoreApplication exists.
QString programFolder();

// True when `program_folder` is the folder the build installs programs into
// (the compiled-in install bindir, /usr/bin for a package) or a folder the user
// cannot write (any other installed copy). A build tree is neither.
bool runsInstalled(const QString& program_folder);

// The user's folder for NodeBench's state: $XDG_STATE_HOME/NodeBench, or
// ~/.local/state/NodeBench when XDG_STATE_HOME is unset, empty or not an absolute
// path. Created when missing.
QString stateFolder();

}  // namespace nb
