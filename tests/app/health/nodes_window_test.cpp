// The Nodes window. Its traffic book pairs traced requests and replies; against
// the in-process simulator, opened from the main frame's menu over the node list,
// it shows a node made silent as silent (colour and text) and the rising retry
// count of a node that loses 30 % of its replies, after every buffered cycle and
// from the traffic of direct requests; the reset button clears the chosen node's
// count; the trace hook is shared with other watchers of the traffic.
#include "app_test_support.hpp"

#include "health/nodes_window.hpp"
#include "health/trace_tap.hpp"
#include "nodelist/test_norvale.hpp"
#include "nv_catalogue.hpp"
#include "shell/dialogs.hpp"
#include "shell/module_tables.hpp"
#include "shell/startup_frame.hpp"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

using namespace nbtest;

namespace {

// A datagram: magic, version, total length, item count, node, sequence, then the
// items as given (request items slot, type, command, length, data; reply items
// with a status byte before the length).
std::vector<std::uint8_t> Frame(std::uint16_t node, std::uint16_t sequence, std::vector<std::uint8_t> items = {},
                                std::uint16_t item_count = 0) {
    std::vector<std::uint8_t> d{'N', 'O', 'R', 'V', 1, 0, 0, 0};
    d.push_back(static_cast<std::uint8_t>(item_count));
    d.push_back(0);
    d.push_back(static_cast<std::uint8_t>(node));
    d.push_back(static_cast<std::uint8_t>(node >> 8));
    d.push_back(static_cast<std::uint8_t>(sequence));
    d.push_back(static_cast<std::uint8_t>(sequence >> 8));
    d.insert(d.end(), items.begin(), items.end());
    d[6] = static_cast<std::uint8_t>(d.size());
    return d;
}

void Sent(nb::health::TrafficBook& book, const std::vector<std::uint8_t>& d, std::uint32_t tick) {
    book.Feed(NV_TRACE_SENT, d, tick);
}
void Received(nb::health::TrafficBook& book, const std::vector<std::uint8_t>& d, std::uint32_t tick) {
    book.Feed(NV_TRACE_RECEIVED, d, tick);
}

}  // namespace

class NodesWindowTest : public QObject {
    Q_OBJECT

    MainFrameBench bench_;
    QPointer<nb::NodesWindow> window_;

    template <typename W>
    W* listChild(const char* name) {
        return child<W>(bench_.frame->nodeList(), QString::fromLatin1(name));
    }
    // The row of `node`; -1 when the window has none.
    int rowOf(int node) {
        for (int r = 0; r < window_->rows(); ++r) {
            if (window_->text(r, nb::NodesWindow::kNode) == QString::number(node)) return r;
        }
        return -1;
    }
    QString cell(int node, int column) { return window_->text(rowOf(node), column); }
    int retries(int node) { return cell(node, nb::NodesWindow::kRetries).toInt(); }
    // The requests for `node` the simulator has received.
    std::size_t requestsTo(std::uint16_t node) {
        std::size_t n = 0;
        for (const nodesim::Datagram& d : bench_.sim->received()) {
            const auto request = nodesim::parse_request(d.bytes);
            n += request && request->node == node ? 1 : 0;
        }
        return n;
    }
    void setFaults(std::uint16_t node, double drop_requests, double drop_replies, int nak = -1) {
        nodesim::FaultSpec faults;
        faults.drop_requests = drop_requests;
        faults.drop_replies = drop_replies;
        faults.nak_status = nak;
        bench_.sim->set_node_faults(node, faults);
    }

private slots:
    void initTestCase() {
        bench_.start({
            Node(1, {Module(2, 1), Module(9, 1), Module(0, 0)}),
            Node(2, {Module(1, 1), Module(0, 0)}),
            Node(3, {Module(17, 1), Module(0, 0)}),
        });
        listChild<QRadioButton>("optUDP")->setChecked(true);
        listChild<QLineEdit>("txtNetworkTimeout")->setText("40");
        bench_.dialogs.answers({"1", "3"});
        listChild<QPushButton>("cmdQueryNode")->click();
        QCOMPARE(nb::App().FoundNodeCount, 3);
    }
    void cleanupTestCase() { bench_.stop(window_); }

    // Requests and replies pair by node and sequence; a re-sent request counts from
    // its last attempt; replies to nothing awaited, and bytes that are no protocol
    // datagram, change nothing; a refusal keeps its status.
    void trafficBookPairsRequestsAndReplies() {
        nb::health::TrafficBook book;
        Sent(book, Frame(1, 7), 100);
        Sent(book, Frame(1, 7), 140);  // the second attempt
        Sent(book, Frame(2, 300), 100);
        Received(book, Frame(2, 7), 141);      // node 1's sequence, node 2's header
        Received(book, Frame(1, 8), 142);      // never sent
        Received(book, {'N', 'O', 'R'}, 143);  // too short
        std::vector<std::uint8_t> foreign = Frame(1, 7);
        foreign[0] = 'X';
        Received(book, foreign, 143);
        QVERIFY(book.Find(1)->awaiting);
        QVERIFY(!book.Find(1)->round_trip_ms);
        Received(book, Frame(1, 7), 145);
        Received(book, Frame(1, 7), 150);  // a duplicate
        QCOMPARE(book.Find(1)->round_trip_ms, std::optional<std::uint32_t>(5));
        QCOMPARE(book.Find(1)->requests, 2u);
        QCOMPARE(book.Find(1)->replies, 1u);
        QVERIFY(!book.Find(1)->awaiting);
        QVERIFY(book.Find(2)->awaiting);

        // Node 2 is silent once its cycle has ended, or a second after its attempt.
        QVERIFY(!book.Silent(2, 200));
        QVERIFY(book.Silent(2, 100 + nb::health::kSilentAfterMs));
        book.EndCycle();
        QVERIFY(book.Silent(2, 200));
        QVERIFY(!book.Silent(1, 200));
        Sent(book, Frame(2, 301), 300);  // the next cycle asks again
        QVERIFY(!book.Silent(2, 300));
        Received(book, Frame(2, 301), 301);
        QVERIFY(!book.Silent(2, 5000));  // the older request is given up with it

        // A refusal: reply item slot 2, type 9, command 0x11, NAK, length 1, status 3;
        // an item that runs past the datagram is not read.
        Sent(book, Frame(3, 1), 400);
        Received(book, Frame(3, 1, {2, 9, 0x11, nodesim::kNak, 1, 3}, 1), 402);
        QCOMPARE(book.Find(3)->refusal, 3);
        QCOMPARE(book.Find(3)->refusals, 1u);
        Sent(book, Frame(3, 2), 410);
        Received(book, Frame(3, 2, {2, 9, 0x11, nodesim::kNak, 9, 1}, 1), 412);
        QCOMPARE(book.Find(3)->refusals, 1u);
        QCOMPARE(book.Find(3)->round_trip_ms, std::optional<std::uint32_t>(2));
    }

    // Tools > Nodes opens one window with a row per node found; asking again
    // brings the same one back.
    void opensFromTheMenu() {
        auto* action = bench_.frame->findChild<QAction*>(QStringLiteral("mnuNodes"));
        QVERIFY(action != nullptr);
        QCOMPARE(action->text(), QStringLiteral("&Nodes"));
        action->trigger();
        window_ = bench_.frame->findChild<nb::NodesWindow*>();
        QVERIFY(window_ != nullptr);
        QVERIFY(window_->tracing());
        QCOMPARE(window_->windowTitle(), QStringLiteral("Nodes"));
        action->trigger();
        QCOMPARE(bench_.frame->findChildren<nb::NodesWindow*>().size(), 1);
        QCOMPARE(window_->rows(), 3);
        char address[64] = {};
        QCOMPARE(nb::lib::NV_GetNodeAddress(1, address, sizeof address), 1);
        QCOMPARE(cell(1, nb::NodesWindow::kAddress), QString::fromLatin1(address));
        // The modules as the node list names them, the base first (node 1: a 16-point
        // input of an unknown model, an NV5836 output).
        const QStringList node1 = cell(1, nb::NodesWindow::kModules).split(QStringLiteral(", "));
        QCOMPARE(node1.size(), 3);
        QCOMPARE(node1.front(), nb::ModuleDescription(0));
        QCOMPARE(node1.back(), QStringLiteral("NV5836"));
        QCOMPARE(cell(2, nb::NodesWindow::kModules).split(QStringLiteral(", ")).size(), 2);
    }

    // Buffered mode: after every Update Nodes the silent node shows silent with
    // the library's reason, the lossy node's retry count rises, the sound node
    // answers with a round trip. The sound node's replies come within the attempt
    // unless the machine is busy: should one come late, the library sends the
    // message again, and the row must show exactly the copies the simulator got
    // beyond one a cycle, and SILENT for a cycle the library gave the node up in.
    void bufferedCyclesShowSilentAndLossyNodes() {
        QVERIFY(window_);
        setFaults(2, 1.0, 0.0);
        setFaults(3, 0.0, 0.3);
        listChild<QCheckBox>("chkBuffered")->setChecked(true);
        auto* update = listChild<QPushButton>("cmdUpdateNodes");
        nb::lib::NV_Buffered_GetErrorCode(1, nv::catalogue::kBaseSerialSlot);  // read and clear
        const int retries_before = retries(1);
        const std::size_t requests_before = requestsTo(1);
        int lossy = 0, answered = 0;
        for (std::size_t cycle = 1; cycle <= 20; ++cycle) {
            update->click();  // the window redraws when the cycle has returned
            const bool given_up =
                nb::lib::NV_Buffered_GetErrorCode(1, nv::catalogue::kBaseSerialSlot) == NV_ERR_NODE_SILENT;
            answered += given_up ? 0 : 1;
            QCOMPARE(cell(1, nb::NodesWindow::kState),
                     given_up ? QStringLiteral("SILENT") : QStringLiteral("answering"));
            QCOMPARE(window_->silentRow(rowOf(1)), given_up);
            if (!given_up) QVERIFY(cell(1, nb::NodesWindow::kRoundTrip).endsWith(QStringLiteral(" ms")));
            // The simulator may still be taking the last copies in.
            QTRY_COMPARE_WITH_TIMEOUT(requestsTo(1) - requests_before - cycle,
                                      static_cast<std::size_t>(retries(1) - retries_before), 10000);
            QCOMPARE(cell(2, nb::NodesWindow::kState), QStringLiteral("SILENT"));
            QVERIFY(window_->silentRow(rowOf(2)));
            QVERIFY2(cell(2, nb::NodesWindow::kError).startsWith(QStringLiteral("41475 (0xA203) ")),
                     qPrintable(cell(2, nb::NodesWindow::kError)));
            QVERIFY(retries(2) > 0);
            QVERIFY(retries(3) >= lossy);
            lossy = retries(3);
        }
        QVERIFY2(answered > 0, "the sound node answered in no cycle");
        QVERIFY2(lossy > 0, "no reply of the lossy node was lost in 20 cycles");
        listChild<QCheckBox>("chkBuffered")->setChecked(false);

        // Reset Retries on the chosen row only.
        auto* table = child<QTableWidget>(window_, QStringLiteral("lstNodes"));
        table->clearSelection();
        table->selectRow(rowOf(3));
        child<QPushButton>(window_, QStringLiteral("cmdResetRetries"))->click();
        QCOMPARE(retries(3), 0);
        QCOMPARE(nb::lib::NV_GetNodeRetryCount(3), 0u);
        QVERIFY(retries(2) > 0);
        setFaults(3, 0.0, 0.0);
    }

    // Direct mode: the rows follow the traffic, as the window's timer takes it. A
    // refusal shows with its text; a node that stops answering turns silent once its
    // request has gone unanswered for a while, and answering again when it answers.
    // Attempts of seconds here, so that a busy machine loses no reply.
    void directTrafficShowsRefusalsAndSilence() {
        QVERIFY(window_);
        nb::lib::NV_NetworkTimeout(1000);
        setFaults(1, 0.0, 0.0, 3);
        std::uint32_t value = 0;
        QCOMPARE(nb::lib::NV_ReadDigitalInput(1, 0, 2, &value), 0);
        QTRY_COMPARE_WITH_TIMEOUT(cell(1, nb::NodesWindow::kError), QStringLiteral("3 (0x3) Module not present."),
                                  10000);
        QCOMPARE(cell(1, nb::NodesWindow::kState), QStringLiteral("answering"));

        setFaults(1, 1.0, 0.0);
        QCOMPARE(nb::lib::NV_ReadDigitalInput(1, 0, 2, &value), 0);
        QTRY_COMPARE_WITH_TIMEOUT(cell(1, nb::NodesWindow::kState), QStringLiteral("SILENT"),
                                  static_cast<int>(nb::health::kSilentAfterMs) + 10000);
        QVERIFY(window_->silentRow(rowOf(1)));
        QVERIFY2(cell(1, nb::NodesWindow::kError).startsWith(QStringLiteral("40962 (0xA002) ")),
                 qPrintable(cell(1, nb::NodesWindow::kError)));

        setFaults(1, 0.0, 0.0);
        QCOMPARE(nb::lib::NV_ReadDigitalInput(1, 0, 2, &value), 1);
        QTRY_COMPARE_WITH_TIMEOUT(cell(1, nb::NodesWindow::kState), QStringLiteral("answering"), 10000);
        QVERIFY(!window_->silentRow(rowOf(1)));
        nb::lib::NV_NetworkTimeout(40);
    }

    // Two watchers of the traffic at once both get every datagram; detaching one
    // leaves the other fed.
    void traceTapFeedsEveryQueueAttached() {
        nb::monitor::TraceQueue first, second;
        QVERIFY(nb::TraceTap::Attach(&first));
        QVERIFY(nb::TraceTap::Attach(&second));
        std::uint32_t value = 0;
        QCOMPARE(nb::lib::NV_ReadDigitalInput(2, 0, 1, &value), 0);  // node 2 is still silent
        QVERIFY(first.pending() >= 1);
        QCOMPARE(second.pending(), first.pending());
        nb::TraceTap::Detach(&first);
        QVERIFY(!nb::TraceTap::Attached(&first));
        QVERIFY(nb::TraceTap::Attached(&second));
        const std::size_t first_before = first.pending(), second_before = second.pending();
        std::uint16_t node = 1;
        QCOMPARE(nb::lib::NV_Buffered_UpdateNodes(&node, 1), 1);
        QCOMPARE(first.pending(), first_before);
        QVERIFY(second.pending() > second_before);
        nb::TraceTap::Detach(&second);
        QVERIFY(!nb::TraceTap::Attached(&second));
    }
};

NB_TEST_MAIN(NodesWindowTest)
#include "nodes_window_test.moc"
