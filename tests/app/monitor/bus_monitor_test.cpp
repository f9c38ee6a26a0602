// The Bus Monitor against the in-process simulator: opened from the main frame's
// menu, it lists the frames of direct requests and of a buffered cycle with their
// items and values decoded and the replies' latencies; pause, clear, the node,
// refusal and command filters and saving as text and as CSV; a flood of frames
// from another thread reaching the list in bounded steps; and large frames kept
// within a budget of bytes.
#include "app_test_support.hpp"

#include "monitor/bus_monitor.hpp"
#include "shell/dialogs.hpp"
#include "shell/startup_frame.hpp"
#include "shell/windows.hpp"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>

#include <thread>

using namespace nbtest;

namespace {

std::uint16_t gNodes[] = {1, 2, 3};

struct Row {
    QString dir;
    int node;
    int seq;
    QString latency;
    QString items;
};

}  // namespace

class BusMonitorTest : public QObject {
    Q_OBJECT

    TempLog log_;
    std::unique_ptr<nodesim::Simulator> sim_;
    nb::ScriptedDialogs dialogs_;
    std::unique_ptr<nb::StartupFrom> frame_;
    QPointer<nb::BusMonitor> monitor_;

    // Every frame the list shows, in order.
    std::vector<Row> shown() {
        monitor_->drain();
        std::vector<Row> rows;
        auto& model = monitor_->frames();
        for (int r = 0; r < monitor_->shownRows(); ++r) {
            const int s = monitor_->sourceRow(r);
            rows.push_back({model.text(s, nb::monitor::FrameModel::kDirection), model.row(s).node,
                            model.row(s).sequence, model.text(s, nb::monitor::FrameModel::kLatency),
                            model.text(s, nb::monitor::FrameModel::kItems)});
        }
        return rows;
    }
    // Waits, at most ten seconds, until the list holds `rows` frames: the receive
    // thread hands its frames over when it gets to them.
    bool awaitFrames(int rows) {
        return QTest::qWaitFor(
            [&] {
                monitor_->drain();
                return monitor_->frames().rowCount() >= rows;
            },
            10000);
    }
    template <typename W>
    W* child(const char* name) {
        W* w = monitor_->findChild<W*>(QString::fromLatin1(name));
        if (w == nullptr) qFatal("no control %s", name);
        return w;
    }
    QString status() { return child<QLabel>("lblStatus")->text(); }

private slots:
    void initTestCase() {
        sim_ = StartSim({
            Node(1, {Module(2, 1), Module(9, 1), Module(0, 0)}),
            Node(2, {Module(1, 1), Module(0, 0)}),
            Node(3, {Module(17, 1), Module(0, 0)}),
        });
        nb::setDialogs(&dialogs_);
        frame_ = std::make_unique<nb::StartupFrom>();
        frame_->resize(1200, 800);
        frame_->show();
        QCOMPARE(nb::lib::NV_NetworkInit(sim_->port(), NV_PROTOCOL_UDP, 100, 3), 1);
    }
    void cleanupTestCase() {
        if (monitor_) nb::frameOf(monitor_)->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        nb::lib::NV_NetworkClose();
        frame_.reset();
        nb::setDialogs(nullptr);
    }

    // The menu opens one monitor as a child window; asking again brings it back.
    void opensFromTheMenu() {
        auto* action = frame_->findChild<QAction*>(QStringLiteral("mnuBusMonitor"));
        QVERIFY(action != nullptr);
        QCOMPARE(action->text(), QStringLiteral("&Bus Monitor"));
        action->trigger();
        auto* sub = frame_->area()->activeSubWindow();
        QVERIFY(sub != nullptr);
        monitor_ = qobject_cast<nb::BusMonitor*>(sub->widget());
        QVERIFY(monitor_ != nullptr);
        QCOMPARE(monitor_->windowTitle(), QStringLiteral("Bus Monitor"));
        QVERIFY(monitor_->tracing());
        action->trigger();
        QCOMPARE(frame_->area()->subWindowList().size(), 1);
        QCOMPARE(nb::OpenBusMonitor(), monitor_.data());
    }

    // Direct requests: each request row is followed by its reply with the same
    // sequence number and the time since the request, items named by type with
    // their values.
    void directRequestsAndReplies() {
        for (std::uint16_t node : gNodes) QVERIFY(QueryNode(node) > 0);
        std::uint32_t value = 0;
        QCOMPARE(nb::lib::NV_ReadDigitalInput(1, 0, 2, &value), 1);
        const std::vector<Row> rows = shown();
        QCOMPARE(rows.size(), 8u);
        for (std::size_t i = 0; i < 3; ++i) {
            const Row& tx = rows[2 * i];
            const Row& rx = rows[2 * i + 1];
            QCOMPARE(tx.dir, QStringLiteral("TX"));
            QCOMPARE(tx.node, gNodes[i]);
            QCOMPARE(tx.items, QStringLiteral("S255 T0 Query node"));
            QCOMPARE(tx.latency, QString());
            QCOMPARE(rx.dir, QStringLiteral("RX"));
            QCOMPARE(rx.node, gNodes[i]);
            QCOMPARE(rx.seq, tx.seq);
            QVERIFY2(rx.items.startsWith(QStringLiteral("S255 T0 Query node ACK: node ")), qPrintable(rx.items));
            QVERIFY2(rx.latency.endsWith(QStringLiteral(" ms")), qPrintable(rx.latency));
        }
        QVERIFY2(rows[1].items.endsWith(QStringLiteral(", modules 2 9 0")), qPrintable(rows[1].items));
        QVERIFY2(rows[3].items.endsWith(QStringLiteral(", modules 1 0")), qPrintable(rows[3].items));
        QVERIFY2(rows[5].items.endsWith(QStringLiteral(", modules 17 0")), qPrintable(rows[5].items));
        QCOMPARE(rows[6].items, QStringLiteral("S0 T2 Read inputs"));
        QCOMPARE(rows[7].items, QStringLiteral("S0 T2 Read inputs ACK: 0000 0000 0000 0000"));
        // The latency is the time between the two frames' traces.
        auto& frames = monitor_->frames();
        QCOMPARE(frames.row(7).latency_ns, frames.row(7).steady_ns - frames.row(6).steady_ns);
        QVERIFY(frames.row(7).latency_ns > 0);

        // A refused request shows the refusal's text and is marked.
        QCOMPARE(nb::lib::NV_ReadDigitalInput(1, 5, 2, &value), 0);
        const Row last = shown().back();
        QVERIFY2(last.items.startsWith(QStringLiteral("S5 T2 Read inputs NAK (")), qPrintable(last.items));
        auto& model = monitor_->frames();
        QVERIFY(model.row(model.rowCount() - 1).flagged);
        QVERIFY(!model.row(model.rowCount() - 2).flagged);

        // Selecting a frame shows its decoded items and raw bytes.
        auto* list = child<QTableView>("lstFrames");
        list->setCurrentIndex(list->model()->index(7, 0));
        const QString detail = child<QPlainTextEdit>("txtDetail")->toPlainText();
        QVERIFY2(detail.contains(QStringLiteral("Received from node 1")), qPrintable(detail));
        QVERIFY(detail.contains(QStringLiteral("Reply to the request sent at ") + model.row(6).time));
        QCOMPARE(model.pairedRow(6), 7);
        QCOMPARE(model.pairedRow(7), 6);
        QCOMPARE(model.pairedRow(8), 9);  // the refused request and its refusal
        QVERIFY(detail.contains(QStringLiteral("S0 T2 Read inputs ACK: 0000 0000 0000 0000, 2 data bytes: 00 00")));
        QVERIFY(detail.contains(QStringLiteral("Raw:\n4E 4F 52 56 01 00")));
    }

    // A buffered cycle of all three nodes: one message out and one reply back per
    // node, handed over from the receive thread.
    void bufferedCycle() {
        child<QPushButton>("cmdClear")->click();
        QCOMPARE(monitor_->frames().rowCount(), 0);
        std::uint32_t value = 0;
        QCOMPARE(nb::lib::NV_Buffered_ReadDigitalInput(1, 0, 2, &value), 1);
        QCOMPARE(nb::lib::NV_Buffered_ReadDigitalInput(2, 0, 1, &value), 1);
        QCOMPARE(nb::lib::NV_Buffered_UpdateNodes(gNodes, 3), 1);
        QVERIFY(awaitFrames(6));
        const std::vector<Row> rows = shown();
        for (std::uint16_t node : gNodes) {
            int out = 0, in = 0;
            for (const Row& r : rows) {
                if (r.node != node) continue;
                (r.dir == QStringLiteral("TX") ? out : in) += 1;
            }
            QCOMPARE(out, 1);
            QCOMPARE(in, 1);
        }
        const auto reply_of = [&rows](int node) {
            for (const Row& r : rows) {
                if (r.node == node && r.dir == QStringLiteral("RX")) return r.items;
            }
            return QString();
        };
        QVERIFY2(reply_of(1).contains(QStringLiteral("S0 T2 Read inputs ACK")), qPrintable(reply_of(1)));
        QVERIFY2(reply_of(2).contains(QStringLiteral("S0 T1 Read inputs ACK")), qPrintable(reply_of(2)));
        QVERIFY(!reply_of(3).contains(QStringLiteral("NAK")));
        QVERIFY(status().startsWith(QStringLiteral("6 frames, 6 shown")));
    }

    // The node filter narrows the list (and what is saved); text it cannot read
    // is marked and leaves the list as it was.
    void filterAndSave() {
        auto* nodes = child<QLineEdit>("txtNodes");
        nodes->setText(QStringLiteral("2-3"));
        std::vector<Row> rows = shown();
        QCOMPARE(rows.size(), 4u);
        for (const Row& r : rows) QVERIFY(r.node == 2 || r.node == 3);
        nodes->setText(QStringLiteral("2-"));
        QVERIFY(!nodes->styleSheet().isEmpty());
        QCOMPARE(shown().size(), 4u);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("frames.txt"));
        dialogs_.answer(path);
        child<QPushButton>("cmdSave")->click();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1 + 2 * 4);
        QCOMPARE(lines[0], QStringLiteral("Time\tDir\tNode\tSeq\tLatency\tBytes\tItems"));
        QVERIFY2(lines[1].contains(QStringLiteral("\tTX\t2\t")), qPrintable(lines[1]));
        QVERIFY(lines[2].startsWith(QStringLiteral("\t4E 4F 52 56")));
        QVERIFY(dialogs_.messages.empty());

        // A file that cannot be written says so.
        dialogs_.answer(dir.filePath(QStringLiteral("no/such/folder/frames.txt")));
        child<QPushButton>("cmdSave")->click();
        QCOMPARE(dialogs_.messages.size(), 1u);
        QVERIFY(dialogs_.messages.front().text.startsWith(QStringLiteral("Cannot write ")));
        dialogs_.messages.clear();
        dialogs_.answer(std::nullopt);  // Cancel writes nothing
        child<QPushButton>("cmdSave")->click();
        QVERIFY(dialogs_.messages.empty());

        nodes->setText(QString());
        QCOMPARE(shown().size(), 6u);
    }

    // Paused, the list stands still and what went by is counted; resumed, new
    // frames appear again.
    void pauseAndResume() {
        auto* pause = child<QPushButton>("cmdPause");
        pause->click();
        QCOMPARE(pause->text(), QStringLiteral("&Resume"));
        std::uint32_t value = 0;
        QCOMPARE(nb::lib::NV_ReadDigitalInput(1, 0, 2, &value), 1);
        QCOMPARE(shown().size(), 6u);
        QVERIFY2(status().contains(QStringLiteral("paused, 2 not kept while paused")), qPrintable(status()));
        pause->click();
        QCOMPARE(pause->text(), QStringLiteral("&Pause"));
        QCOMPARE(nb::lib::NV_ReadDigitalInput(1, 0, 2, &value), 1);
        QCOMPARE(shown().size(), 8u);
        child<QPushButton>("cmdClear")->click();  // starts the counts afresh too
        QCOMPARE(status(), QStringLiteral("0 frames, 0 shown"));
    }

    // Refusals only and the command box narrow the list (and what is saved); the
    // box offers the names seen. The CSV file has a header line and one line per
    // frame, fields with commas or quotes quoted, the bytes in the last column.
    void refusalAndCommandFiltersAndCsv() {
        std::uint32_t value = 0;
        QCOMPARE(nb::lib::NV_ReadDigitalInput(1, 0, 2, &value), 1);
        QCOMPARE(nb::lib::NV_ReadDigitalInput(1, 5, 2, &value), 0);  // nothing in slot 5: refused
        QCOMPARE(nb::lib::NV_Write8DigitalOutput(1, 1, 0xA5), 1);
        // A serial write whose characters hold a quote and a comma.
        const std::uint8_t serial[] = {'N',  'O', 'R', 'V', 1, 0, 25,  0,   1,   0,   1,   0,  0x34,
                                       0x12, 2,   112, 65,  7, 1, '"', 'h', 'i', '"', ',', ' '};
        nb::monitor::TraceQueue::Handler(NV_TRACE_SENT, 1, serial, sizeof serial, 0, &monitor_->queue());
        QCOMPARE(shown().size(), 7u);

        auto* commands = child<QComboBox>("cboCommand");
        QStringList offered;
        for (int i = 0; i < commands->count(); ++i) offered << commands->itemText(i);
        QVERIFY2(offered.size() >= 4 && offered[0] == QStringLiteral("All commands"), qPrintable(offered.join('|')));
        QStringList names = offered.mid(1);
        QStringList sorted = names;
        sorted.sort();
        QCOMPARE(names, sorted);
        for (const char* name : {"Read inputs", "Write outputs", "Write serial data"}) {
            QVERIFY2(names.contains(QString::fromLatin1(name)), name);
        }

        auto* refusals = child<QCheckBox>("chkRefusals");
        refusals->setChecked(true);
        std::vector<Row> rows = shown();
        QCOMPARE(rows.size(), 1u);
        QVERIFY2(rows[0].items.startsWith(QStringLiteral("S5 T2 Read inputs NAK (")), qPrintable(rows[0].items));
        QVERIFY2(status().startsWith(QStringLiteral("7 frames, 1 shown")), qPrintable(status()));
        refusals->setChecked(false);

        commands->setCurrentText(QStringLiteral("Write outputs"));
        rows = shown();
        QCOMPARE(rows.size(), 2u);
        QCOMPARE(rows[0].items, QStringLiteral("S1 T9 Write outputs: 1010 0101"));
        QCOMPARE(rows[1].items, QStringLiteral("S1 T9 Write outputs ACK"));
        // The CSV file gives a reply's latency as a plain number of milliseconds.
        QTemporaryDir dir;
        const QString writes = dir.filePath(QStringLiteral("writes.csv"));
        dialogs_.answer(writes);
        child<QPushButton>("cmdSaveCsv")->click();
        QFile writes_file(writes);
        QVERIFY(writes_file.open(QIODevice::ReadOnly));
        const QStringList write_lines = QString::fromUtf8(writes_file.readAll()).split(QStringLiteral("\r\n"));
        QCOMPARE(write_lines.size(), 4);
        QCOMPARE(write_lines[0], QStringLiteral("Time,Dir,Node,Seq,Latency (ms),Bytes,Items,Raw"));
        const QStringList reply = write_lines[2].split(QChar(','));
        QCOMPARE(reply.size(), 8);
        QCOMPARE(reply[1], QStringLiteral("RX"));
        QCOMPARE(reply[4], nb::textfmt::LatencyText(monitor_->frames().row(monitor_->sourceRow(1)).latency_ns, false));
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9]+\\.[0-9]{3}$")).match(reply[4]).hasMatch(),
                 qPrintable(reply[4]));
        QCOMPARE(write_lines[1].split(QChar(','))[4], QString());  // the request has none
        commands->setCurrentText(QStringLiteral("Read inputs"));
        QCOMPARE(shown().size(), 4u);
        refusals->setChecked(true);
        QCOMPARE(shown().size(), 1u);
        refusals->setChecked(false);
        commands->setCurrentText(QStringLiteral("Write serial data"));
        QCOMPARE(shown().size(), 1u);

        const QString path = dir.filePath(QStringLiteral("frames.csv"));
        dialogs_.answer(path);
        child<QPushButton>("cmdSaveCsv")->click();
        QVERIFY(dialogs_.messages.empty());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString csv = QString::fromUtf8(file.readAll());
        const QStringList lines = csv.split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 3);  // header, the frame, and nothing after the last CR LF
        QCOMPARE(lines[0], QStringLiteral("Time,Dir,Node,Seq,Latency (ms),Bytes,Items,Raw"));
        // The item text is: S2 T112 Write serial data: port=1 "\"hi\", "
        const QString items = QStringLiteral(R"("S2 T112 Write serial data: port=1 ""\""hi\"", """)");
        QVERIFY2(lines[1].endsWith(QStringLiteral(",TX,1,4660,,25,") + items +
                                   QStringLiteral(",4E 4F 52 56 01 00 19 00 01 00 01 00 34 12 02 70 41 07 01 22 68 "
                                                  "69 22 2C 20")),
                 qPrintable(lines[1]));
        QCOMPARE(lines[2], QString());
        commands->setCurrentIndex(0);
        QCOMPARE(shown().size(), 7u);
        child<QPushButton>("cmdClear")->click();
    }

    // Frames pushed from another thread as fast as it can: every frame arrives in
    // order, and the list keeps only the newest rows beyond its limit.
    void floodFromAnotherThread() {
        child<QPushButton>("cmdClear")->click();
        monitor_->setRowLimit(5000);
        constexpr int kFrames = 40000;
        std::thread producer([queue = &monitor_->queue()] {
            std::uint8_t datagram[18] = {'N', 'O', 'R', 'V', 1, 0, 18, 0, 1, 0, 0, 0, 0, 0, 255, 0, 254, 0};
            for (int i = 0; i < kFrames; ++i) {
                datagram[10] = static_cast<std::uint8_t>(i % 7);
                datagram[12] = static_cast<std::uint8_t>(i);
                datagram[13] = static_cast<std::uint8_t>(i >> 8);
                nb::monitor::TraceQueue::Handler(NV_TRACE_SENT, static_cast<std::uint16_t>(i % 7), datagram,
                                                 sizeof datagram, 0, queue);
            }
        });
        const auto step = [&] {
            monitor_->drain();
            QCoreApplication::processEvents();
        };
        while (producer.joinable()) {
            step();
            if (monitor_->queue().pending() == 0) {
                producer.join();
            }
        }
        while (monitor_->queue().pending() > 0) step();
        monitor_->drain();
        auto& model = monitor_->frames();
        QCOMPARE(model.rowCount(), 5000);
        QCOMPARE(model.row(model.rowCount() - 1).sequence, (kFrames - 1) & 0xFFFF);
        QCOMPARE(model.row(0).sequence, (kFrames - 5000) & 0xFFFF);
        QVERIFY2(status().contains(QStringLiteral("35000 oldest removed")), qPrintable(status()));
        monitor_->setRowLimit(100000);
    }

    // A drain step stays short: with the queue full it takes at least a batch and
    // then only what its time allows, and leaves the rest to the next steps, which
    // take it all in order.
    void aDrainStepLeavesTheRestForLater() {
        auto& queue = monitor_->queue();
        while (queue.pending() > 0) monitor_->drain();
        child<QPushButton>("cmdClear")->click();
        std::uint8_t datagram[18] = {'N', 'O', 'R', 'V', 1, 0, 18, 0, 1, 0, 0, 0, 0, 0, 255, 0, 254, 0};
        std::size_t pushed = 0;
        for (; queue.droppedFull() == 0; ++pushed) {
            datagram[12] = static_cast<std::uint8_t>(pushed);
            datagram[13] = static_cast<std::uint8_t>(pushed >> 8);
            nb::monitor::TraceQueue::Handler(NV_TRACE_SENT, 1, datagram, sizeof datagram, 0, &queue);
        }
        const std::size_t full = queue.pending();
        QCOMPARE(full, pushed - 1);
        monitor_->drain();
        auto& model = monitor_->frames();
        const auto first_step = static_cast<std::size_t>(model.rowCount());
        QVERIFY2(first_step >= 2000, qPrintable(QString::number(first_step)));  // a batch
        QVERIFY2(queue.pending() > 0, "one step emptied a full queue");
        QCOMPARE(first_step + queue.pending(), full);
        while (queue.pending() > 0) monitor_->drain();
        QCOMPARE(static_cast<std::size_t>(model.rowCount()) + model.removedRows(), full);
        QCOMPARE(model.row(model.rowCount() - 1).sequence, static_cast<int>((full - 1) & 0xFFFF));
        child<QPushButton>("cmdClear")->click();
    }

    // Large junk frames: the queue and the list each hold at most their budget of
    // bytes. A burst beyond it loses the frames the queue cannot take; later frames
    // push the list's oldest rows out; the status line counts both.
    void largeFramesStayWithinTheByteBudget() {
        child<QPushButton>("cmdClear")->click();
        constexpr std::size_t kSize = 60000;
        constexpr std::size_t kFit = nb::monitor::kFrameBytesBudget / kSize;
        auto& queue = monitor_->queue();
        const std::vector<std::uint8_t> junk(kSize, 0xEE);
        std::uint32_t pushed = 0;
        const auto push = [&](std::size_t n) {
            for (std::size_t i = 0; i < n; ++i, ++pushed) {
                nb::monitor::TraceQueue::Handler(NV_TRACE_RECEIVED, 9, junk.data(), kSize, pushed, &queue);
            }
        };
        push(kFit + 100);
        QCOMPARE(queue.pending(), kFit);
        QCOMPARE(queue.droppedFull(), std::uint64_t{100});
        while (queue.pending() > 0) monitor_->drain();
        for (int step = 0; step < 10; ++step) {
            push(100);
            while (queue.pending() > 0) monitor_->drain();
        }
        auto& model = monitor_->frames();
        const auto rows = static_cast<std::size_t>(model.rowCount());
        QVERIFY2(model.bytes() <= nb::monitor::kFrameBytesBudget, qPrintable(QString::number(model.bytes())));
        // Nearly full: the rows' texts take the room of a frame or two.
        QVERIFY2(rows + 2 >= kFit, qPrintable(QString::number(rows)));
        // The newest rows stay, in order: the last 1000 frames and before them the
        // last ones of the burst.
        QCOMPARE(model.row(model.rowCount() - 1).tick_ms, pushed - 1);
        QCOMPARE(model.row(static_cast<int>(rows - 1000)).tick_ms, static_cast<std::uint32_t>(kFit + 100));
        QCOMPARE(model.row(static_cast<int>(rows - 1001)).tick_ms, static_cast<std::uint32_t>(kFit - 1));
        QCOMPARE(model.removedRows(), kFit + 1000 - rows);
        QVERIFY2(status().contains(QStringLiteral("100 lost (queue full, 5.7 MiB)")), qPrintable(status()));
        QVERIFY2(status().contains(QStringLiteral(", %1 oldest removed (").arg(kFit + 1000 - rows)),
                 qPrintable(status()));
        child<QPushButton>("cmdClear")->click();
        QCOMPARE(model.bytes(), std::size_t{0});
        QCOMPARE(status(), QStringLiteral("0 frames, 0 shown"));
    }

    // Closing the window removes the handler: the library goes on tracing into
    // nothing (AddressSanitizer would catch a handler left behind).
    void closingRemovesTheHandler() {
        nb::frameOf(monitor_)->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(monitor_.isNull());
        std::uint32_t value = 0;
        QCOMPARE(nb::lib::NV_ReadDigitalInput(1, 0, 2, &value), 1);
        QCOMPARE(nb::lib::NV_Buffered_UpdateNodes(gNodes, 3), 1);
    }
};

NB_TEST_MAIN(BusMonitorTest)
#include "bus_monitor_test.moc"
