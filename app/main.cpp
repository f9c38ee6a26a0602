// NodeBench: the desktop test bench for Norvale I/O nodes.
//
//   NodeBench                     the program
//   NodeBench --screenshots DIR   drives the windows against the nodes on the network
//                                 (range 1 to 7 over IP) and saves PNGs into DIR
//   NodeBench --version           prints the version and the release of the library
//                                 it loads, before any window opens
//
// NodeBench broadcasts to find nodes, so its development build runs only inside
// scripts/netns-run (program_guard.hpp).
#include "program_guard.hpp"
#include "shell/library.hpp"
#include "shell/log.hpp"
#include "shell/pictures.hpp"
#include "shell/screenshots.hpp"
#include "shell/startup_frame.hpp"
#include "shell/windows.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kUsage =
    "usage: NodeBench [--screenshots DIR] [--log-timestamps] [Qt options]\n"
    "       NodeBench --help | --version\n"
    "\n"
    "The desktop test bench for Norvale I/O nodes: finds the nodes on the network,\n"
    "shows each with its modules and opens a test window per module.\n"
    "\n"
    "options:\n"
    "  --screenshots DIR  drive every window against nodes 1 to 7 and save PNG\n"
    "                     pictures of them into DIR, then exit\n"
    "  --log-timestamps   begin each log entry with the local time (also the\n"
    "                     setting log/timestamps=true in NodeBench.conf)\n"
    "  -h, --help         print this help and exit\n"
    "  --version          print the version of NodeBench and of the library it\n"
    "                     loads, and exit\n"
    "Qt's own options (-platform, -style, -geometry, ...) are accepted as well.\n"
    "\n"
    "environment:\n"
    "  NV_BASE_PORT       UDP port of the nodes (default 2435)\n"
    "\n"
    "The log is LogFile.txt in $XDG_STATE_HOME/NodeBench (by default\n"
    "~/.local/state/NodeBench); a NodeBench run from its build tree keeps it beside\n"
    "the executable. The settings file is $XDG_CONFIG_HOME/NodeBench/NodeBench.conf\n"
    "(by default ~/.config/NodeBench/NodeBench.conf). See NodeBench(1).\n";

// The release of the library the program would load: its folder is known only
// once an application object exists, and a core one opens no window.
int PrintVersion(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::printf("%s\n", nv::version_text("NodeBench", nb::lib::loadedVersion()).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QString screenshots;
    bool log_timestamps = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) return PrintVersion(argc, argv);
        if (std::strcmp(argv[i], "--log-timestamps") == 0) log_timestamps = true;
        if (std::strcmp(argv[i], "--screenshots") == 0) {
            if (i + 1 >= argc) {
                std::fputs("NodeBench: --screenshots needs a folder\nTry 'NodeBench --help'.\n", stderr);
                return 2;
            }
            screenshots = QString::fromLocal8Bit(argv[++i]);
        }
    }
    nv::program_guard("NodeBench");

    QApplication app(argc, argv);
    nb::setApplicationIdentity();
    nb::setLogTimestamps(log_timestamps || nb::logTimestampsSetting());
    nb::StartupFrom frame;
    frame.showMaximized();
    frame.MDIForm_Load();

    if (!screenshots.isEmpty()) {
        int rc = 1;
        nb::setQuitAction([] {});
        QTimer::singleShot(0, &frame, [&] {
            rc = nb::RunScreenshots(frame, screenshots);
            nb::Shutdown();
            QApplication::exit(rc);
        });
        app.exec();
        return rc;
    }
    return app.exec();
}
