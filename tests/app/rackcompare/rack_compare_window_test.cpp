// The Compare with Rack File window. Against the in-process simulator serving two
// nodes, opened from the File menu's function over the node list: before the
// network is open it says so and compares nothing; a table of plans that differ
// from the rack in exactly one way each (and one that matches) gives exactly that
// one row, coloured apart from the ok rows, and a summary that counts it; Save
// CSV... writes the table; a plan that does not load shows the loader's message
// and an empty table.
#include "app_test_support.hpp"
#include "layout_checks.hpp"

#include "nodelist/test_norvale.hpp"
#include "rackcompare/compare_text.hpp"
#include "rackcompare/rack_compare_window.hpp"
#include "shell/dialogs.hpp"
#include "shell/startup_frame.hpp"

#include <rackfile/rack.hpp>

#include <QAction>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

using namespace nbtest;
using nb::rackcompare::kFound;
using nb::rackcompare::kNode;
using nb::rackcompare::kPlace;
using nb::rackcompare::kPlanned;
using nb::rackcompare::kResult;

namespace {

// The plan as written by hand for the served rack: numbers and types only.
QString Plan(
    const QString& node1 = QStringLiteral(R"("modules": [{"type": 1}, {"type": 9}, {"type": 16}, {"type": 0}])"),
    const QString& node2 = QStringLiteral(R"("modules": [{"type": 24}, {"type": 80}, {"type": 136}])"),
    const QString& more = QString()) {
    return QStringLiteral(R"({"nodes": [{"node": 1, %1}, {"node": 2, %2}%3]})").arg(node1, node2, more);
}

}  // namespace

class RackCompareWindowTest : public QObject {
    Q_OBJECT

    MainFrameBench bench_;
    QTemporaryDir dir_;
    QPointer<nb::RackCompareWindow> window_;

    QString write(const QString& name, const QString& text) {
        const QString path = dir_.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write %s", qPrintable(path));
        file.write(text.toUtf8());
        return path;
    }
    // Compares with the plan at `path`, looking for `extra` nodes too, and waits for the rows.
    bool compare(const QString& path, const QString& extra = QString()) {
        window_ = nb::OpenRackCompare(QString());
        child<QLineEdit>(window_, QStringLiteral("txtExtraNodes"))->setText(extra);
        const bool started = window_->compareWith(path);
        if (!QTest::qWaitFor([this] { return !window_->busy(); }, 20000)) qFatal("the comparison did not end");
        return started;
    }
    QStringList row(int r) {
        QStringList cells;
        for (int c = 0; c < nb::rackcompare::kColumns; ++c) cells << window_->text(r, c);
        return cells;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        bench_.start({
            Node(1, {Module(1, 1), Module(9, 1), Module(16, 1), Module(0, 0)}),
            Node(2, {Module(24, 1), Module(80, 1), Module(136, 1)}),
        });
    }
    void cleanupTestCase() { bench_.stop(window_); }

    // The File menu comes before Tools and holds the command.
    void fileMenuHoldsTheCommand() {
        const QList<QAction*> menus = bench_.frame->menuBar()->actions();
        QVERIFY(menus.size() >= 2);
        QCOMPARE(menus[0]->text(), QStringLiteral("&File"));
        QCOMPARE(menus[1]->text(), QStringLiteral("&Tools"));
        auto* action = bench_.frame->findChild<QAction*>(QStringLiteral("mnuCompareRack"));
        QVERIFY(action != nullptr);
        QCOMPARE(action->text(), QStringLiteral("Compare with Rack &File..."));
        QVERIFY(menus[0]->menu()->actions().contains(action));

        // Cancelling the file box opens nothing; the file chosen is the plan.
        action->trigger();
        QVERIFY(bench_.frame->findChild<nb::RackCompareWindow*>() == nullptr);
        const QString path = write(QStringLiteral("plan.json"), Plan());
        bench_.dialogs.answer(path);
        action->trigger();
        auto* window = bench_.frame->findChild<nb::RackCompareWindow*>();
        QVERIFY(window != nullptr);
        QCOMPARE(window->planPath(), path);
        QCOMPARE(bench_.dialogs.inputs.back().title, QStringLiteral("Compare with Rack File"));
    }

    // Before Query Nodes the network is closed: the window says so and asks
    // nobody; once the node list has opened it, Compare Again compares.
    void saysWhenTheNetworkIsClosed() {
        QVERIFY(nb::lib::NV_IsNetworkInitialized() != 1);
        QVERIFY(!compare(write(QStringLiteral("plan.json"), Plan())));
        QCOMPARE(window_->rows(), 0);
        QVERIFY2(window_->summary().startsWith(QStringLiteral("The network is not open")),
                 qPrintable(window_->summary()));
        QCOMPARE(nb::OpenRackCompare(QString()), window_.data());  // one window

        nb::TestNorvale* list = bench_.frame->nodeList();
        child<QRadioButton>(list, QStringLiteral("optUDP"))->setChecked(true);
        child<QLineEdit>(list, QStringLiteral("txtNetworkTimeout"))->setText(QStringLiteral("40"));
        bench_.dialogs.answers({QStringLiteral("1"), QStringLiteral("2")});
        child<QPushButton>(list, QStringLiteral("cmdQueryNode"))->click();
        QCOMPARE(nb::App().FoundNodeCount, 2);
        child<QPushButton>(window_, QStringLiteral("cmdCompare"))->click();
        QVERIFY(QTest::qWaitFor([this] { return !window_->busy(); }, 20000));
        QCOMPARE(window_->rows(), 7);
        QVERIFY(nv::rack::all_ok(window_->results()));
    }

    void findsTheOneDifference_data() {
        QTest::addColumn<QString>("plan");
        QTest::addColumn<QString>("extra");        // nodes to look for besides the plan's
        QTest::addColumn<QStringList>("differs");  // node, place, result, planned, found; empty: none
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("planned");
        QTest::addColumn<int>("answered");
        const QString node1 = QStringLiteral(R"("modules": [{"type": 1}, {"type": 9}, {"type": 16}, {"type": 0}])");
        const QString node2 = QStringLiteral(R"("modules": [{"type": 24}, {"type": 80}, {"type": 136}])");
        QTest::newRow("as planned") << Plan() << "" << QStringList() << 7 << 2 << 2;
        QTest::newRow("missing node") << Plan(node1, node2,
                                              QStringLiteral(R"(, {"node": 3, "modules": [{"type": 0}]})"))
                                      << "" << QStringList{"3", "node", "node missing", "-", "-"} << 8 << 3 << 2;
        QTest::newRow("extra node") << QStringLiteral(R"({"nodes": [{"node": 1, %1}]})").arg(node1) << "1-3"
                                    << QStringList{"2", "node", "node not in plan", "-", "-"} << 5 << 1 << 2;
        QTest::newRow("swapped module")
            << Plan(QStringLiteral(R"("modules": [{"type": 1}, {"type": 10}, {"type": 16}, {"type": 0}])")) << ""
            << QStringList{"1", "slot 1", "wrong type", "10 16 Digital Output", "9 8 Digital Output"} << 7 << 2 << 2;
        QTest::newRow("missing module")
            << Plan(QStringLiteral(R"("modules": [{"type": 1}, {"type": 9}, {"type": 16}, {"type": 2}, {"type": 0}])"))
            << "" << QStringList{"1", "slot 3", "module missing", "2 16 Digital Input", "-"} << 8 << 2 << 2;
        QTest::newRow("extra module") << Plan(node1, QStringLiteral(R"("modules": [{"type": 24}, {"type": 136}])"))
                                      << ""
                                      << QStringList{"2", "slot 1", "module not planned", "-", "80 Dual Pulse Counter"}
                                      << 7 << 2 << 2;
        QTest::newRow("other node bytes")
            << Plan(QStringLiteral(R"("node_bytes": [3, 1, 0], )") + node1) << ""
            << QStringList{"1", "node", "node bytes differ", "3 1 0", "3 2 0"} << 8 << 2 << 2;
    }
    void findsTheOneDifference() {
        QFETCH(QString, plan);
        QFETCH(QString, extra);
        QFETCH(QStringList, differs);
        QFETCH(int, rows);
        QFETCH(int, planned);
        QFETCH(int, answered);
        const QString path = write(QStringLiteral("plan.json"), plan);
        QVERIFY(compare(path, extra));
        QCOMPARE(window_->rows(), rows);

        QList<int> odd;
        QColor ok;
        for (int r = 0; r < window_->rows(); ++r) {
            if (window_->text(r, kResult) != QStringLiteral("ok")) {
                odd << r;
            } else if (!ok.isValid()) {
                ok = window_->rowColor(r);
            } else {
                QCOMPARE(window_->rowColor(r), ok);
            }
        }
        QVERIFY(ok.isValid());
        QString summary = QStringLiteral("%1 rows: %2 ok").arg(rows).arg(rows - (differs.isEmpty() ? 0 : 1));
        if (differs.isEmpty()) {
            QVERIFY(odd.isEmpty());
        } else {
            QCOMPARE(odd.size(), 1);
            QCOMPARE(row(odd[0]), differs);
            QVERIFY(window_->rowColor(odd[0]) != ok);
            summary += QStringLiteral(", 1 ") + differs[kResult];
        }
        summary +=
            QStringLiteral(" — plan %1, %2 nodes planned, %3 answered: the rack %4")
                .arg(QDir::toNativeSeparators(path))
                .arg(planned)
                .arg(answered)
                .arg(differs.isEmpty() ? QStringLiteral("matches its plan") : QStringLiteral("differs from its plan"));
        if (planned == 1) summary.replace(QStringLiteral("1 nodes planned"), QStringLiteral("1 node planned"));
        QCOMPARE(window_->summary(), summary);
        const QStringList problems = LayoutProblems(nb::frameOf(window_));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    }

    // Save CSV... writes the header and every row as shown, CR LF; a field with a
    // comma or a quote is quoted.
    void savesTheTableAsCsv() {
        QVERIFY(compare(
            write(QStringLiteral("plan.json"),
                  Plan(QStringLiteral(R"("modules": [{"type": 1}, {"type": 10}, {"type": 16}, {"type": 0}])")))));
        const QString path = dir_.filePath(QStringLiteral("out.csv"));
        bench_.dialogs.answer(path);
        child<QPushButton>(window_, QStringLiteral("cmdSaveCsv"))->click();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), window_->rows() + 2);  // the last is empty: the text ends in CR LF
        QCOMPARE(lines.front(), QStringLiteral("Node,Place,Result,Planned,Found"));
        QCOMPARE(lines.back(), QString());
        for (int r = 0; r < window_->rows(); ++r) QCOMPARE(lines[r + 1], row(r).join(u','));
        QVERIFY(lines.contains(QStringLiteral("1,slot 1,wrong type,10 16 Digital Output,9 8 Digital Output")));

        nv::rack::Row odd;
        odd.result = nv::rack::Result::kWrongType;
        odd.node = 4;
        odd.place = nv::rack::Place::kBase;
        odd.planned = 250;
        odd.planned_description = "Panel, \"big\"";
        QCOMPARE(
            nb::rackcompare::Csv({odd}),
            QStringLiteral("Node,Place,Result,Planned,Found\r\n4,base,wrong type,\"250 Panel, \"\"big\"\"\",-\r\n"));
    }

    // A plan that does not load, or extra nodes not understood: the reason in
    // the window and a message box, and no rows left from before.
    void refusesWhatItCannotCompare_data() {
        QTest::addColumn<QString>("file");  // written to bad.json unless empty
        QTest::addColumn<QString>("extra");
        QTest::addColumn<QString>("reason");  // empty: the loader's own message
        QTest::newRow("not JSON") << R"({"nodes": [)"
                                  << ""
                                  << "";
        QTest::newRow("unknown type") << R"({"nodes": [{"node": 1, "modules": [{"type": 250}]}]})"
                                      << ""
                                      << "";
        QTest::newRow("no file") << ""
                                 << ""
                                 << "";
        QTest::newRow("extra node above 255")
            << Plan() << "1-300"
            << "Also look for nodes: give node numbers 0 to 255 and ranges such as 1-10,20.";
    }
    void refusesWhatItCannotCompare() {
        QFETCH(QString, file);
        QFETCH(QString, extra);
        QFETCH(QString, reason);
        QVERIFY(compare(write(QStringLiteral("plan.json"), Plan())));
        QVERIFY(window_->rows() > 0);
        const QString path =
            file.isEmpty() ? dir_.filePath(QStringLiteral("absent.json")) : write(QStringLiteral("bad.json"), file);
        if (reason.isEmpty()) {
            try {
                nv::rack::load_rack(path.toStdString());
                QFAIL("the file loads");
            } catch (const nv::rack::RackError& e) {
                reason = QStringLiteral("The rack file does not load:\n") + QString::fromStdString(e.what());
            }
        }
        bench_.dialogs.messages.clear();
        QVERIFY(!compare(path, extra));
        QCOMPARE(window_->rows(), 0);
        QCOMPARE(window_->summary(), reason);
        QCOMPARE(bench_.dialogs.messages.size(), std::size_t{1});
        QCOMPARE(bench_.dialogs.messages.front().text, reason);
        QVERIFY(!child<QPushButton>(window_, QStringLiteral("cmdSaveCsv"))->isEnabled());
    }
};

NB_TEST_MAIN(RackCompareWindowTest)
#include "rack_compare_window_test.moc"
