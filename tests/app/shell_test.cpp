// Main frame and its status bar, log, module tables, the module windows' identity
// line and the library binding.
#include "app_test_support.hpp"
#include "layout_checks.hpp"

#include "nodelist/test_norvale.hpp"
#include "shell/app_state.hpp"
#include "shell/identity.hpp"
#include "shell/module_tables.hpp"
#include "shell/startup_frame.hpp"
#include "shell/windows.hpp"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>

#include <optional>

using namespace nbtest;

namespace {

// Chooses a module as a click on its tree entry does.
void Choose(int offset, int index, int slot, int type, int sub_type) {
    nb::AppState& app = nb::App();
    app.NodeOffset = static_cast<std::int16_t>(offset);
    app.SelectedNodeIndex = static_cast<std::int16_t>(index);
    app.SelectedSlot = static_cast<std::int16_t>(slot);
    app.SelectedType = static_cast<std::uint8_t>(type);
    app.SelectedSubType = static_cast<std::uint8_t>(sub_type);
}

}  // namespace

class ShellTest : public QObject {
    Q_OBJECT
private slots:
    void moduleDescription_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("description");
        QTest::newRow("255 is empty") << 255 << "";
        QTest::newRow("6 unknown") << 6 << "Unknown Module Type";
        QTest::newRow("0 base") << 0 << "BaseComm";
        QTest::newRow("4") << 4 << "32 Digital Input";
        QTest::newRow("82") << 82 << "Dual High Speed Pulse Counter";
        QTest::newRow("113") << 113 << "4 Serial Port";
        QTest::newRow("185") << 185 << "NV6915";
        QTest::newRow("81 base serial") << 81 << "Unknown Module Type";
    }
    void moduleDescription() {
        QFETCH(int, code);
        QFETCH(QString, description);
        QCOMPARE(nb::ModuleDescription(static_cast<std::uint8_t>(code)), description);
    }

    void modelName_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("subType");
        QTest::addColumn<QString>("model");
        QTest::newRow("1/1") << 1 << 1 << "NV5966";
        QTest::newRow("1/3") << 1 << 3 << "NV5962";
        QTest::newRow("1/4 unknown") << 1 << 4 << "Unknown";
        QTest::newRow("1/0 unknown") << 1 << 0 << "Unknown";
        QTest::newRow("5/1") << 5 << 1 << "NV5963";
        QTest::newRow("5/2 unknown") << 5 << 2 << "Unknown";
        QTest::newRow("9/2") << 9 << 2 << "NV5837";
        QTest::newRow("17 any") << 17 << 9 << "NV6188";
        QTest::newRow("18/2") << 18 << 2 << "NV6193";
        QTest::newRow("18/3 unknown") << 18 << 3 << "Unknown";
        QTest::newRow("2 unknown") << 2 << 1 << "Unknown";
        QTest::newRow("16 unknown") << 16 << 1 << "Unknown";
        QTest::newRow("113 unknown") << 113 << 1 << "Unknown";
        QTest::newRow("112 any") << 112 << 7 << "NV6375";
        QTest::newRow("120") << 120 << 0 << "SDS Master";
        QTest::newRow("0 base") << 0 << 5 << "BaseComm";
        QTest::newRow("136 panel") << 136 << 0 << "NV6770";
        QTest::newRow("81/0 unknown") << 81 << 0 << "Unknown";
        QTest::newRow("255/1 unknown") << 255 << 1 << "Unknown";
    }
    void modelName() {
        QFETCH(int, code);
        QFETCH(int, subType);
        QFETCH(QString, model);
        QCOMPARE(nb::ModelName(static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(subType)), model);
    }

    // Each entry is one line: the text in double quotes (its own double quotes
    // turned single) and CR LF, after the local time with milliseconds and a
    // space when a stamp is asked for.
    void logLineFormat_data() {
        QTest::addColumn<QDateTime>("when");  // invalid: no stamp
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("line");
        const QDate day(2026, 12, 17);
        QTest::newRow("start-up entry") << QDateTime() << "Initializing Network File"
                                        << QByteArray("\"Initializing Network File\"\r\n");
        QTest::newRow("quotes") << QDateTime() << "say \"hi\"" << QByteArray("\"say 'hi'\"\r\n");
        QTest::newRow("empty text") << QDateTime() << "" << QByteArray("\"\"\r\n");
        QTest::newRow("stamped") << QDateTime(day, QTime(5, 12, 3, 123)) << "Initializing Network File"
                                 << QByteArray("2026-12-17T05:12:03.123 \"Initializing Network File\"\r\n");
        QTest::newRow("stamped, padded fields") << QDateTime(QDate(2027, 1, 2), QTime(0, 0, 9, 7)) << "x"
                                                << QByteArray("2027-01-02T00:00:09.007 \"x\"\r\n");
        QTest::newRow("stamped, quotes") << QDateTime(day, QTime(23, 59, 59, 999)) << "say \"hi\""
                                         << QByteArray("2026-12-17T23:59:59.999 \"say 'hi'\"\r\n");
    }
    void logLineFormat() {
        QFETCH(QDateTime, when);
        QFETCH(QString, text);
        QFETCH(QByteArray, line);
        QCOMPARE(nb::LogLine(text, when.isValid() ? std::optional<QDateTime>(when) : std::nullopt), line);
    }

    // Start empties the file and leaves exactly the start-up entry, unstamped;
    // entries follow with their text intact.
    void logStartsWithTheBareStartUpEntry() {
        TempLog log;
        QCOMPARE(QDir(QCoreApplication::applicationDirPath()).filePath("LogFile.txt"), [] {
            nb::setLogFilePath(QString());
            return nb::logFilePath();
        }());
        nb::setLogFilePath(log.path());
        QVERIFY(!nb::logTimestamps());
        {
            QFile stale(log.path());
            QVERIFY(stale.open(QIODevice::WriteOnly));
            stale.write("\"from the run before\"\r\n");
        }
        nb::StartLog();
        QFile file(log.path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("\"Initializing Network File\"\r\n"));
        nb::WriteLog(QStringLiteral("Read from Node ") + QString::number(3) + " Slot " + QString::number(2) +
                     "Failed.");
        nb::WriteLog(QStringLiteral("say \"hi\""));
        QCOMPARE(LogEntries(),
                 (QStringList{"Initializing Network File", "Read from Node 3 Slot 2Failed.", "say 'hi'"}));
    }

    // Asked for (--log-timestamps or the setting), every entry is stamped with
    // the time it was written.
    void logEntriesAreStampedOnRequest() {
        TempLog log;
        nb::setLogTimestamps(true);
        const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
        nb::StartLog();
        nb::WriteLog(QStringLiteral("second"));
        const QDateTime after = QDateTime::currentDateTime().addMSecs(1);
        nb::setLogTimestamps(false);
        QFile file(log.path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines.back().isEmpty());
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            const QRegularExpressionMatch match = LogLinePattern().match(QString::fromLatin1(lines[i]));
            QVERIFY2(match.hasMatch() && match.hasCaptured(1), lines[i].constData());
            const QDateTime stamp = QDateTime::fromString(match.captured(1), Qt::ISODateWithMs);
            QVERIFY2(stamp.isValid() && stamp >= before && stamp <= after, lines[i].constData());
        }
        QCOMPARE(LogEntries(), (QStringList{"Initializing Network File", "second"}));
    }

    // The setting lives in the user's NodeBench.conf.
    void logTimestampsSetting() {
        QTemporaryDir config;
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
        QVERIFY(!nb::logTimestampsSetting());
        {
            QSettings file(QSettings::NativeFormat, QSettings::UserScope, "NodeBench", "NodeBench");
            file.setValue("log/timestamps", true);
        }
        QVERIFY(QFile::exists(config.filePath("NodeBench/NodeBench.conf")));
        QVERIFY(nb::logTimestampsSetting());
    }

    // An unwritable log loses its entries and warns once; the program goes on.
    void unwritableLogIsSurvived() {
        TempLog log;
        nb::setLogFilePath(QDir(log.path()).filePath("missing-folder/LogFile.txt"));
        nb::StartLog();
        nb::WriteLog(QStringLiteral("lost"));
        nb::setLogFilePath(log.path());
        nb::WriteLog(QStringLiteral("kept"));
        QCOMPARE(LogEntries(), QStringList{"kept"});
    }

    // The log stays beside a program in its build tree; an installed program (in
    // the install bindir, or in a folder it cannot write) logs into the user's
    // state folder, $XDG_STATE_HOME/NodeBench, else ~/.local/state/NodeBench.
    void logFolder_data() {
        QTest::addColumn<QString>("program");  // "build": a writable build folder
        QTest::addColumn<QByteArray>("xdgStateHome");
        QTest::addColumn<QString>("expected");  // "build", "xdg" or "home"
        QTest::newRow("build tree") << "build" << QByteArray("XDG") << "build";
        QTest::newRow("install bindir") << NB_INSTALL_BINDIR << QByteArray("XDG") << "xdg";
        QTest::newRow("not writable") << "build/no-such-folder" << QByteArray("XDG") << "xdg";
        QTest::newRow("state home unset") << NB_INSTALL_BINDIR << QByteArray() << "home";
        QTest::newRow("state home relative") << NB_INSTALL_BINDIR << QByteArray("relative/state") << "home";
    }
    void logFolder() {
        QFETCH(QString, program);
        QFETCH(QByteArray, xdgStateHome);
        QFETCH(QString, expected);
        QTemporaryDir build, xdg, home;
        const QByteArray saved_home = qgetenv("HOME"), saved_xdg = qgetenv("XDG_STATE_HOME");
        qputenv("HOME", home.path().toLocal8Bit());
        if (xdgStateHome.isEmpty()) {
            qunsetenv("XDG_STATE_HOME");
        } else {
            qputenv("XDG_STATE_HOME", xdgStateHome == "XDG" ? xdg.path().toLocal8Bit() : xdgStateHome);
        }
        program.replace(QStringLiteral("build"), build.path());
        const QString folder = nb::defaultLogFolder(program);
        qputenv("HOME", saved_home);
        qputenv("XDG_STATE_HOME", saved_xdg);

        if (expected == "build") {
            QCOMPARE(folder, build.path());
            return;
        }
        QCOMPARE(folder, expected == "xdg" ? xdg.filePath("NodeBench") : home.filePath(".local/state/NodeBench"));
        QVERIFY(QFileInfo(folder).isDir());
    }

    // Start-up: maximised blue frame with the node list at its top left, a log that
    // holds exactly the start-up entry whatever it held before, Query Nodes enabled.
    void startUp() {
        TempLog log;
        {
            QFile old(log.path());
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("\"left over\"\r\n\"from before\"\r\n");
        }
        nb::StartupFrom frame;
        frame.showMaximized();
        frame.MDIForm_Load();
        QCOMPARE(frame.windowTitle(), QStringLiteral("  Norvale Workbench      V1.44"));
        // The icon is built into the program: there whichever folder it runs from.
        QVERIFY(!frame.windowIcon().isNull());
        const QList<QSize> sizes = frame.windowIcon().availableSizes();
        QCOMPARE(sizes.size(), NB_ICON_COUNT);
        QVERIFY(sizes.contains(QSize(16, 16)) && sizes.contains(QSize(256, 256)));
        QVERIFY(frame.windowState() & Qt::WindowMaximized);
        QCOMPARE(frame.area()->background().color(), QColor(0, 0, 255));
        QCOMPARE(LogEntries(), QStringList{"Initializing Network File"});
        QCOMPARE(nb::App().ModuleDescriptions[1], QStringLiteral("8 Digital Input"));

        nb::TestNorvale* list = frame.nodeList();
        QVERIFY(list != nullptr);
        QCOMPARE(list->windowTitle(), QStringLiteral("Node List"));
        QVERIFY(list->findChild<QPushButton*>("cmdQueryNode")->isEnabled());
        QWidget* sub = nb::frameOf(list);
        QVERIFY(qobject_cast<QMdiSubWindow*>(sub) != nullptr);
        QVERIFY(sub->isVisible());
        QCOMPARE(sub->pos(), QPoint(0, 0));
        // At least as large as designed, and large enough for its controls.
        QVERIFY(sub->width() >= 2640 / 15 && sub->height() >= 5640 / 15);
        QCOMPARE(sub->size().expandedTo(sub->minimumSizeHint()), sub->size());
        QVERIFY(!(sub->windowFlags() &
                  (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint)));
        nb::setQuitAction([] {});
        frame.close();
        nb::setQuitAction(nullptr);
    }

    // The status bar names the chosen node by number (the address without the
    // network open), its slot,
    // the module's model and description, the mode, and the library's last failure
    // with its text; it follows each as it changes, without being told.
    void statusBarFollowsChoiceModeAndErrors() {
        TempLog log;
        nb::ResetApp();
        nb::StartupFrom frame;
        frame.resize(1280, 1024);
        frame.show();
        nb::StatusFields* fields = frame.statusFields();
        QVERIFY(fields != nullptr);
        QCOMPARE(fields->node()->text(), QStringLiteral("No node chosen"));
        QVERIFY(!fields->module()->isVisible());
        QCOMPARE(fields->mode()->text(), QStringLiteral("Direct mode"));

        // Query range from node 3: tree position 2 is node 4.
        Choose(2, 2, 1, 82, 1);
        QTRY_COMPARE(fields->node()->text(), QStringLiteral("Node 4, slot 1"));
        QCOMPARE(fields->module()->text(), QStringLiteral("NV5978 Dual High Speed Pulse Counter"));
        QVERIFY(fields->module()->isVisible());
        Choose(0, 5, 9, 0, 0);
        QTRY_COMPARE(fields->node()->text(), QStringLiteral("Node 5, base"));
        QCOMPARE(fields->module()->text(), QStringLiteral("BaseComm"));
        nb::App().BufferedMode = 1;
        QTRY_COMPARE(fields->mode()->text(), QStringLiteral("Buffered mode"));

        // Failures refused before anything is sent: one without a text of its own,
        // then one with.
        std::uint32_t value = 0;
        QCOMPARE(nb::lib::NV_ReadDigitalInput(1, 0, 1, nullptr), 0);
        QTRY_COMPARE(fields->error()->text(), QStringLiteral("Last error 0xA100"));
        QCOMPARE(nb::lib::NV_Buffered_ReadDigitalInput(300, 0, 1, &value), 0);
        QTRY_COMPARE(fields->error()->text(),
                     QStringLiteral("Last error 0xA200: Requested node not found in DLL memory."));

        // A temporary message leaves the permanent fields in view.
        frame.statusBar()->showMessage(QStringLiteral("No test window for this module"));
        QApplication::processEvents();
        QCOMPARE(frame.statusBar()->currentMessage(), QStringLiteral("No test window for this module"));
        for (QLabel* field : {fields->node(), fields->module(), fields->mode(), fields->error()}) {
            QVERIFY2(field->isVisible(), qPrintable(field->objectName()));
        }
        QVERIFY2(LayoutProblems(frame.statusBar()).isEmpty(), qPrintable(LayoutProblems(frame.statusBar()).join('\n')));
        nb::ResetApp();
    }

    void identityTexts_data() {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("slot");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("subType");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("identity");
        QTest::newRow("nothing chosen") << 0 << 0 << 0 << 0 << 0 << ""
                                        << "No node chosen";
        QTest::newRow("counter, range from 1") << 0 << 3 << 0 << 80 << 1 << "198.18.0.2"
                                               << "Node 3 at 198.18.0.2, slot 0: NV5975";
        QTest::newRow("range from 10") << 9 << 1 << 4 << 18 << 2 << "10.0.0.7"
                                       << "Node 10 at 10.0.0.7, slot 4: NV6193";
        QTest::newRow("no address") << 9 << 1 << 4 << 18 << 2 << ""
                                    << "Node 10, slot 4: NV6193";
        QTest::newRow("base entry") << 0 << 7 << 9 << 0 << 0 << "127.0.0.1"
                                    << "Node 7 at 127.0.0.1, base: BaseComm";
        QTest::newRow("node 255") << 254 << 1 << 2 << 120 << 1 << ""
                                  << "Node 255, slot 2: SDS Master";
    }
    void identityTexts() {
        QFETCH(int, offset);
        QFETCH(int, index);
        QFETCH(int, slot);
        QFETCH(int, type);
        QFETCH(int, subType);
        QFETCH(QString, address);
        QFETCH(QString, identity);
        nb::ResetApp();
        Choose(offset, index, slot, type, subType);
        QCOMPARE(nb::IdentityText(nb::App(), address), identity);
        nb::ResetApp();
    }

    void lastErrorText_data() {
        QTest::addColumn<uint>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("none") << 0u << "No Error"
                              << "Last error: none";
        QTest::newRow("with text") << 0xA005u << "Error socket receive timeout occurred."
                                   << "Last error 0xA005: Error socket receive timeout occurred.";
        QTest::newRow("empty text") << 0xA101u << ""
                                    << "Last error 0xA101";
        QTest::newRow("node status") << 3u << "Module not present."
                                     << "Last error 0x0003: Module not present.";
    }
    void lastErrorText() {
        QFETCH(uint, code);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(nb::LastErrorText(code, text), shown);
    }

    // Every module window names what it works on in a line of its own, below all
    // its other controls and clear of them, and names the module chosen when it is
    // shown again.
    void moduleWindowsShowTheirModule_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("subType");
        for (int type : {0, 1, 4, 9, 12, 18, 25, 80, 82, 112, 120, 128, 136, 137, 185}) {
            QTest::newRow(qPrintable(QStringLiteral("type %1").arg(type))) << type << 1;
        }
    }
    void moduleWindowsShowTheirModule() {
        QFETCH(int, type);
        QFETCH(int, subType);
        TempLog log;
        nb::ResetApp();
        Choose(2, 3, 4, type, subType);
        QWidget* window = nb::openModuleWindow(static_cast<std::uint8_t>(type));
        QVERIFY(window != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto* line = child<QLabel>(window, QStringLiteral("lblIdentity"));
        QCOMPARE(line->text(), nb::IdentityText());
        QVERIFY(line->text().startsWith(QStringLiteral("Node 5, ")));
        QVERIFY(line->isVisible());
        const QRect mine = InWindow(line, window);
        QVERIFY(window->rect().contains(mine));
        for (QWidget* control : VisibleControls(window)) {
            if (control == line) continue;
            const QRect other = InWindow(control, window);
            QVERIFY2(other.bottom() < mine.top(), qPrintable(NameOf(control) + " reaches into the identity line"));
        }
        QVERIFY(line->height() >= line->heightForWidth(line->width()));

        window->hide();
        Choose(0, 6, 2, type, subType);
        window->show();
        QCOMPARE(line->text(), nb::IdentityText());
        QVERIFY(line->text().startsWith(QStringLiteral("Node 6, ")));
        nb::closeModuleWindows();
        FlushDeletes();
        nb::ResetApp();
    }

    // The binding covers every function the library's header declares.
    void bindingCoversTheHeader() {
        QFile header(NB_PROTOCOL_HEADER);
        QVERIFY(header.open(QIODevice::ReadOnly));
        const QString text = QString::fromLatin1(header.readAll());
        QStringList declared;
        static const QRegularExpression declaration(QStringLiteral("NV_API[^;(]*\\b(NV_\\w+)\\s*\\("));
        for (auto it = declaration.globalMatch(text); it.hasNext();) declared << it.next().captured(1);
        QVERIFY(declared.size() > 100);
        QCOMPARE(nb::lib::functionNames(), declared);
    }

    // The library is opened by its run-time name, libNorvaleProtocol.so.0, which
    // the runtime package installs (the bare .so link comes with the development
    // files only): beside the program and in ../protocol in a build tree, then by
    // the system's search, which is all an installed program tries.
    void loaderTakesTheRunTimeName() {
        const QString name = QStringLiteral("libNorvaleProtocol.so.0");
        const QByteArray saved = qgetenv("NV_LIBRARY_PATH");
        qunsetenv("NV_LIBRARY_PATH");
        const QString program = QStringLiteral(NB_PROGRAM_DIR);
        QCOMPARE(nb::lib::candidates(program, false),
                 (QStringList{QDir(program).filePath(name), QDir::cleanPath(program + "/../protocol/" + name), name}));
        QCOMPARE(nb::lib::candidates(QStringLiteral(NB_INSTALL_BINDIR), true), QStringList{name});
        // In the build tree, NodeBench's second candidate is the library built.
        QCOMPARE(QFileInfo(nb::lib::candidates(program, false)[1]).canonicalFilePath(),
                 QFileInfo(QStringLiteral(NB_PROTOCOL_FILE)).canonicalFilePath());

        // Loaded for real: this test program finds it by the system's search.
        nb::lib::unload();
        QVERIFY(nb::lib::NV_NetworkClose.available());
        QCOMPARE(QFileInfo(nb::lib::loadedPath()).fileName(), name);
        QCOMPARE(QString::fromLatin1(nb::lib::loadedVersion()), QStringLiteral(NV_VERSION_STRING));

        qputenv("NV_LIBRARY_PATH", saved);
        QCOMPARE(nb::lib::candidates(program, false), QStringList{QString::fromLocal8Bit(saved)});
        nb::lib::unload();
    }

    // Entries are bound when first called; a missing entry or library makes only
    // that call fail, with one log entry naming it.
    void missingEntriesFailWhenCalled() {
        TempLog log;
        const QByteArray saved = qgetenv("NV_LIBRARY_PATH");
        qputenv("NV_LIBRARY_PATH", NB_STUB_LIBRARY);
        nb::lib::unload();
        QCOMPARE(nb::lib::NV_GetLastErrorCode(), 77u);
        QCOMPARE(QueryNode(1), 0);
        QCOMPARE(QueryNode(1), 0);
        QCOMPARE(nb::lib::NV_GetLastErrorCodeString(), nullptr);
        QStringList entries = LogEntries();
        QCOMPARE(entries.size(), 2);
        QVERIFY2(entries[0].contains("NV_QueryNode"), qPrintable(entries[0]));
        QVERIFY2(entries[1].contains("NV_GetLastErrorCodeString"), qPrintable(entries[1]));

        qputenv("NV_LIBRARY_PATH", "/nonexistent/libNorvaleProtocol.so");
        nb::lib::unload();
        QCOMPARE(nb::lib::NV_NetworkInit(2435, 2, 100, 3), 0);
        QCOMPARE(nb::lib::NV_IsNetworkInitialized(), 0);
        entries = LogEntries();
        QCOMPARE(entries.size(), 3);
        QVERIFY2(entries[2].contains("libNorvaleProtocol.so"), qPrintable(entries[2]));

        qputenv("NV_LIBRARY_PATH", saved);
        nb::lib::unload();
        QVERIFY(nb::lib::NV_NetworkClose.available());
    }
};

NB_TEST_MAIN(ShellTest)
#include "shell_test.moc"
