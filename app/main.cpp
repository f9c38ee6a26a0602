// NodeBench: the desktop test bench for Norvale I/O nodes.
//
//   NodeBench                     the program
//   NodeBench --screenshots DIR   drives the windows against the nodes on the network
//                                 (range 1 to 7 over IP) and saves PNGs into DIR
//   NodeBench --version           prints the version and whether the namespace check
//                                 is built in, before any window opens
//
// NodeBench broadcasts to find nodes, so its development build runs only inside
// scripts/netns-run (program_guard.hpp).
#include "program_guard.hpp"
#include "shell/screenshots.hpp"
#include "shell/startup_frame.hpp"
#include "shell/windows.hpp"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    QString screenshots;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("usage: NodeBench [--screenshots DIR] [--version]\n");
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s\n", nv::version_text("NodeBench").c_str());
            return 0;
        }
        if (std::strcmp(argv[i], "--screenshots") == 0 && i + 1 < argc) {
            screenshots = QString::fromLocal8Bit(argv[++i]);
        }
    }
    nv::program_guard("NodeBench");

    QApplication app(argc, argv);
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
