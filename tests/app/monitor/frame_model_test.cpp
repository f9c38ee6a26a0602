// The bus monitor's list without a window: replies paired with their requests for
// the latency column, the filters by refusal, command and node.
#include "app_test_support.hpp"

#include "monitor/bus_monitor.hpp"
#include "monitor_datagrams.hpp"

#include <initializer_list>

using namespace nb::monitor;
using nbtest::Bytes;
using nbtest::Datagram;

namespace {

// A traced frame to or from `node` with `sequence` in its header, carrying
// `items` (laid out already), traced at `at_us` microseconds on the steady clock.
TracedFrame Frame(std::int32_t direction, std::uint16_t node, std::uint16_t sequence, std::int64_t at_us,
                  std::initializer_list<Bytes> items = {}) {
    TracedFrame f;
    f.direction = direction;
    f.node = node;
    f.steady_ns = at_us * 1000;
    f.bytes = Datagram(node, sequence, items);
    return f;
}

TracedFrame Request(std::uint16_t node, std::uint16_t sequence, std::int64_t at_us) {
    return Frame(NV_TRACE_SENT, node, sequence, at_us, {{0, 2, 16, 0}});
}

TracedFrame Reply(std::uint16_t node, std::uint16_t sequence, std::int64_t at_us) {
    return Frame(NV_TRACE_RECEIVED, node, sequence, at_us, {{0, 2, 16, 6, 2, 0, 1}});
}

void Append(FrameModel& model, std::vector<TracedFrame> frames, std::size_t limit = 100000) {
    model.append(frames, limit);
}

QStringList Column(const QAbstractItemModel& model, int column) {
    QStringList texts;
    for (int r = 0; r < model.rowCount(); ++r) texts << model.index(r, column).data().toString();
    return texts;
}

}  // namespace

class FrameModelTest : public QObject {
    Q_OBJECT

private slots:
    // A reply shows the time since the latest request of its node and sequence;
    // a reply without one, or seen before it, shows a dash; requests show nothing.
    void latencyPairsByNodeAndSequence() {
        FrameModel model;
        // Node 1's reply 250 us after its request; replies without a request to
        // their node (3) or with their sequence (6); a reply traced before its
        // request; a request sent again, which the reply answers; a reply a
        // second later; a late duplicate, which still answers its request.
        Append(model, {Request(1, 5, 1000), Request(2, 5, 1100), Reply(1, 5, 1250), Reply(3, 5, 1300),
                       Reply(1, 6, 1400), Reply(4, 7, 1500), Request(4, 7, 1600), Request(1, 9, 2000),
                       Request(1, 9, 5000), Reply(1, 9, 17345), Reply(2, 5, 1001100), Reply(1, 5, 1200000)});
        const QStringList expected = {
            "", "", "0.250 ms", "-", "-", "-", "", "", "", "12.345 ms", "1000.000 ms", "1199.000 ms",
        };
        QCOMPARE(Column(model, FrameModel::kLatency), expected);
        QCOMPARE(model.row(2).latency_ns, 250000);
        QCOMPARE(model.row(3).latency_ns, -1);
        QCOMPARE(model.headerData(FrameModel::kLatency, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QStringLiteral("Latency"));

        // A reply without a header, and a reply whose clock reads earlier than its
        // request's (threads tracing out of step), never show a negative time.
        Append(model, {Frame(NV_TRACE_RECEIVED, 1, 0, 0, {}), Request(8, 1, 900), Reply(8, 1, 800)});
        TracedFrame junk;
        junk.direction = NV_TRACE_RECEIVED;
        junk.node = 1;
        junk.bytes = {1, 2, 3};
        Append(model, {std::move(junk)});
        const QStringList tail = Column(model, FrameModel::kLatency).mid(12);
        QCOMPARE(tail, QStringList({"-", "", "0.000 ms", "-"}));

        // Clear forgets the requests; so does removing a request's row.
        model.clear();
        Append(model, {Reply(1, 9, 20000)});
        QCOMPARE(model.text(0, FrameModel::kLatency), QStringLiteral("-"));
        Append(model, {Request(6, 1, 0), Request(6, 2, 0)}, 1);
        Append(model, {Reply(6, 1, 10), Reply(6, 2, 20)});
        QCOMPARE(Column(model, FrameModel::kLatency), QStringList({"", "-", "0.020 ms"}));
    }

    // Refusals only lets through replies with a refused item (not other statuses,
    // not requests); the command filter takes the name whatever the type code;
    // both narrow the node filter further.
    void filtersByRefusalCommandAndNode() {
        FrameModel model;
        Append(model, {
                          Frame(NV_TRACE_SENT, 1, 1, 0, {{0, 2, 16, 0}, {1, 9, 17, 1, 0xFF}}),
                          Frame(NV_TRACE_RECEIVED, 1, 1, 0, {{0, 2, 16, 6, 2, 0, 0}, {1, 9, 17, 21, 1, 3}}),
                          Frame(NV_TRACE_SENT, 2, 2, 0, {{0, 1, 16, 0}}),
                          Frame(NV_TRACE_RECEIVED, 2, 2, 0, {{0, 1, 16, 6, 1, 0}}),
                          Frame(NV_TRACE_RECEIVED, 3, 3, 0, {{0, 1, 16, 7, 0}}),  // status 7: no refusal
                          Frame(NV_TRACE_RECEIVED, 4, 4, 0, {{0, 10, 16, 21, 1, 2}}),
                          Frame(NV_TRACE_RECEIVED, 5, 5, 0, {{0, 99, 16, 21, 1, 2}}),  // unknown type
                      });
        QCOMPARE(model.commandNames(), QStringList({"Read inputs", "Write outputs", "Read back outputs"}));
        FrameFilterProxy proxy;
        proxy.setSourceModel(&model);
        const auto nodes = [&proxy] {
            QStringList shown;
            for (int r = 0; r < proxy.rowCount(); ++r) {
                shown << proxy.index(r, FrameModel::kNode).data().toString() +
                             proxy.index(r, FrameModel::kDirection).data().toString();
            }
            return shown.join(QChar(' '));
        };
        QCOMPARE(nodes(), QStringLiteral("1TX 1RX 2TX 2RX 3RX 4RX 5RX"));
        proxy.setRefusalsOnly(true);
        QCOMPARE(nodes(), QStringLiteral("1RX 4RX 5RX"));
        proxy.setCommand(static_cast<int>(model.commandNames().indexOf(QStringLiteral("Read inputs"))));
        QCOMPARE(nodes(), QStringLiteral("1RX"));
        proxy.setRefusalsOnly(false);
        QCOMPARE(nodes(), QStringLiteral("1TX 1RX 2TX 2RX 3RX"));
        proxy.setRanges({{2, 3}});
        QCOMPARE(nodes(), QStringLiteral("2TX 2RX 3RX"));
        proxy.setRanges({});
        proxy.setCommand(static_cast<int>(model.commandNames().indexOf(QStringLiteral("Write outputs"))));
        QCOMPARE(nodes(), QStringLiteral("1TX 1RX"));
        proxy.setCommand(-1);
        QCOMPARE(proxy.rowCount(), 7);

        // New rows pass the filter as they come; clearing keeps the names known.
        proxy.setRefusalsOnly(true);
        Append(model, {Frame(NV_TRACE_RECEIVED, 6, 6, 0, {{0, 80, 0xA0, 21, 1, 1}})});
        QCOMPARE(nodes(), QStringLiteral("1RX 4RX 5RX 6RX"));
        QCOMPARE(model.commandNames().last(), QStringLiteral("Read counters"));
        model.clear();
        QCOMPARE(proxy.rowCount(), 0);
        QCOMPARE(model.commandNames().size(), 4);
    }
};

NB_TEST_MAIN(FrameModelTest)
#include "frame_model_test.moc"
