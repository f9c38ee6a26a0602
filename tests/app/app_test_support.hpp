// Shared pieces of the NodeBench tests: a Qt Test main that refuses to run outside
// the private namespace, an in-process simulator whose port the windows use as
// base port, a log file of the test's own, a fixture for the windows of one node,
// and finding controls and reading the node picture's network lamps.
#pragma once

#include "picture/base_display.hpp"
#include "picture/shapes.hpp"
#include "shell/app_state.hpp"
#include "shell/dialogs.hpp"
#include "shell/library.hpp"
#include "shell/log.hpp"
#include "shell/startup_frame.hpp"
#include "shell/windows.hpp"

#include <nodesim/simulator.hpp>

#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "netns_check.hpp"

namespace nbtest {

inline nodesim::ModuleSpec Module(std::uint8_t type, std::uint8_t sub_type) { return {type, sub_type, 0, {}}; }

// A node with the given modules; the last entry stands for the base or its panel.
inline nodesim::NodeSpec Node(std::uint16_t number, std::vector<nodesim::ModuleSpec> modules, std::uint8_t status = 3) {
    nodesim::NodeSpec node;
    node.number = number;
    node.node_bytes = {status, 2, 0};
    node.modules = std::move(modules);
    return node;
}

// Starts a simulator on a system-chosen port and points NV_BASE_PORT at it.
inline std::unique_ptr<nodesim::Simulator> StartSim(std::vector<nodesim::NodeSpec> nodes) {
    nodesim::Rack rack;
    rack.nodes = std::move(nodes);
    nodesim::Options options;
    options.port = 0;
    auto sim = std::make_unique<nodesim::Simulator>(std::move(rack), options);
    sim->start();
    qputenv("NV_BASE_PORT", QByteArray::number(sim->port()));
    return sim;
}

// Queries one node through the library; its module count as NV_QueryNode returns it.
inline int QueryNode(std::uint16_t node) {
    std::uint8_t status = 0, types[10] = {}, a[10] = {}, b[10] = {}, b2 = 0, b1 = 0;
    return nb::lib::NV_QueryNode(node, &status, types, a, b, &b2, &b1);
}

// One log line without its LF: the quoted text and CR, after a time stamp and
// one space when stamps are on.
inline const QRegularExpression& LogLinePattern() {
    static const QRegularExpression pattern(
        QStringLiteral("^(?:(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}) )?\"(.*)\"\r$"),
        QRegularExpression::DotMatchesEverythingOption);
    return pattern;
}

// The entries of the log file, time stamps, quotes and line ends checked and
// stripped; an entry that is not written as [<stamp> ]"text"\r\n comes back as
// "<malformed: ...>".
inline QStringList LogEntries() {
    QFile file(nb::logFilePath());
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList entries;
    const QByteArray all = file.readAll();
    for (QByteArray line : all.split('\n')) {
        if (line.isEmpty()) continue;
        const QRegularExpressionMatch match = LogLinePattern().match(QString::fromLatin1(line));
        entries << (match.hasMatch() ? match.captured(2) : "<malformed: " + QString::fromLatin1(line) + ">");
    }
    return entries;
}

// Gives the test program a log file in a temporary folder.
class TempLog {
public:
    TempLog() { nb::setLogFilePath(dir_.filePath("LogFile.txt")); }
    ~TempLog() { nb::setLogFilePath(QString()); }
    QString path() const { return dir_.filePath("LogFile.txt"); }

private:
    QTemporaryDir dir_;
};

// The control of `window` with this object name; the test program stops when there
// is none (a renamed control is a fault of its own).
template <typename W>
W* child(QWidget* window, const QString& name) {
    W* widget = window->findChild<W*>(name);
    if (widget == nullptr) qFatal("no control %s", qPrintable(name));
    return widget;
}

// Deletes the windows that closed (they delete themselves later).
inline void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// The colour of a lamp of the node picture, by object name ("EtherTXLed").
inline QColor LampColor(const char* name) { return nb::BaseDisplay().findChild<nb::Shape*>(name)->color(); }
// The T and R lamps as a library call of a module window leaves them: dark.
inline bool NetworkLampsDark() {
    return LampColor("EtherTXLed") == nb::colors::DarkGreen && LampColor("EtherRXLed") == nb::colors::DarkRed;
}
// ... and as they are while it runs.
inline bool NetworkLampsLit() {
    return LampColor("EtherTXLed") == nb::colors::Green && LampColor("EtherRXLed") == nb::colors::Red;
}

// The module windows of one chosen node against an in-process simulator: init()
// calls start(), cleanup() calls stop().
class OneNodeBench {
public:
    std::unique_ptr<TempLog> log;
    std::unique_ptr<nodesim::Simulator> sim;

    // A fresh log and application state, the simulator serving `nodes`, `node`
    // chosen (offset 0, the only node found), the network open with `timeout_ms`
    // and three attempts; the node's query must count `modules`.
    void start(std::vector<nodesim::NodeSpec> nodes, std::uint16_t node, std::uint16_t timeout_ms, int modules) {
        log = std::make_unique<TempLog>();
        sim = StartSim(std::move(nodes));
        nb::ResetApp();
        nb::AppState& app = nb::App();
        app.NodeOffset = 0;
        app.SelectedNodeIndex = static_cast<std::int16_t>(node);
        app.FoundNodes[0] = node;
        app.FoundNodeCount = 1;
        nb::lib::NV_NetworkTimeout(timeout_ms);
        QCOMPARE(nb::lib::NV_NetworkInit(sim->port(), NV_PROTOCOL_UDP, timeout_ms, 3), 1);
        QCOMPARE(QueryNode(node), modules);
    }
    // Closes (and deletes) the module windows, the network, the simulator, the log.
    void stop() {
        nb::closeModuleWindows();
        FlushDeletes();
        nb::lib::NV_NetworkClose();
        sim.reset();
        log.reset();
    }
};

// NodeBench's main frame as it starts (node list loaded, network not yet open)
// against an in-process simulator, with scripted dialogs: a tool window's test
// calls start() from initTestCase() and stop() from cleanupTestCase().
class MainFrameBench {
public:
    TempLog log;
    std::unique_ptr<nodesim::Simulator> sim;
    nb::ScriptedDialogs dialogs;
    std::unique_ptr<nb::StartupFrom> frame;

    void start(std::vector<nodesim::NodeSpec> nodes) {
        sim = StartSim(std::move(nodes));
        nb::setDialogs(&dialogs);
        nb::ResetApp();
        frame = std::make_unique<nb::StartupFrom>();
        frame->resize(1200, 800);
        frame->show();
        frame->MDIForm_Load();
    }
    // Closes `tool` when it is still open, then the network and the frame.
    void stop(QWidget* tool) {
        if (tool != nullptr) nb::frameOf(tool)->close();
        FlushDeletes();
        nb::lib::NV_NetworkClose();
        frame.reset();
        nb::setDialogs(nullptr);
    }
};

// Waits, at most two seconds, until the main thread is the only one left. Qt lets
// go of a finished QThread's per-thread data only when the thread itself has run
// out, after wait() has already returned; a program that returns first leaves the
// leak checker a block that nothing points to any more.
inline void AwaitOtherThreads() {
    namespace fs = std::filesystem;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        std::error_code error;
        auto tasks = fs::directory_iterator("/proc/self/task", error);
        if (error) return;
        if (std::distance(fs::begin(tasks), fs::end(tasks)) <= 1) return;
        if (std::chrono::steady_clock::now() >= until) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace nbtest

// main() of a NodeBench test program. Listing the test functions opens no socket
// and is allowed anywhere.
#define NB_TEST_MAIN(TestClass) \
    int main(int argc, char** argv) { \
        bool listing = false; \
        for (int i = 1; i < argc; ++i) { \
            if (std::strcmp(argv[i], "-functions") == 0 || std::strcmp(argv[i], "-datatags") == 0) listing = true; \
        } \
        if (!listing) nv::netns::require_private_netns(argc > 0 ? argv[0] : "test"); \
        int status = 0; \
        { \
            QApplication app(argc, argv); \
            TestClass test; \
            status = QTest::qExec(&test, argc, argv); \
        } \
        nbtest::AwaitOtherThreads(); \
        return status; \
    }
