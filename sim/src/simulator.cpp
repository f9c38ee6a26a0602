// The serving side: one UDP socket, one poll() loop, faults and the datagram log.
#include <nodesim/node.hpp>
#include <nodesim/simulator.hpp>

#include "pcap.hpp"
#include "trace.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <ostream>
#include <set>
#include <stdexcept>
#include <system_error>

namespace nodesim {

namespace {

using Clock = std::chrono::steady_clock;

// Larger than any IPv4 UDP payload (at most 65535 - 20 - 8 = 65507 bytes), so recvmsg does not cut
// a datagram short.
constexpr std::size_t kReceiveBuffer = 65536;
constexpr int kReceivesPerWake = 64;  // then due sends get their turn
// Garbage datagrams get a length drawn uniformly from 1 to this value.
constexpr std::size_t kGarbageMax = 40;

// Reads errno, so it must be called right after the failing system call, before anything else can
// change errno.
[[noreturn]] void throw_errno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

// Holds all simulator state. log_mutex guards the datagram logs and received_count, and
// state_mutex guards the faults, script, rng and modules. The queue, its counters and the receive
// buffer belong to the serving thread alone.
struct Simulator::Impl {
    // A delayed datagram waiting in the queue until its due time.
    struct Outgoing {
        Clock::time_point due;
        std::uint64_t order;  // keeps datagrams of equal due time in sending order
        std::vector<std::uint8_t> bytes;
        std::uint32_t ip;
        std::uint16_t port;
        // Orders by due time, then by queue_order, so queue.begin() is the next datagram to send.
        // For example, two datagrams due at the same instant with orders 5 and 6 leave in that
        // order.
        bool operator<(const Outgoing& o) const { return due != o.due ? due < o.due : order < o.order; }
    };

    Options options;
    std::vector<Node> nodes;
    // The constructor fills this with -1; without that, the zero-initialised array would map every
    // number to the first node.
    std::array<int, 256> node_index{};  // node number -> index into nodes, -1 when not hosted
    // Set when Impl is built; now_ms counts from here.
    Clock::time_point epoch = Clock::now();

    // sock stays -1 until open() succeeds. wake is an eventfd whose only job is to make poll()
    // return when a stop is requested.
    int sock = -1;
    int wake = -1;
    std::uint32_t bound_ip = 0;        // host byte order; 0 when bound to every address
    std::unique_ptr<PcapWriter> pcap;  // set by Options::pcap_path
    // Atomic because port() and send_now read it from threads other than the one that set it in
    // open().
    std::atomic<std::uint16_t> bound_port{0};
    std::atomic<bool> stop_requested{false};
    std::thread thread;

    mutable std::mutex log_mutex;
    mutable std::condition_variable log_cv;
    std::vector<Datagram> received_log;
    std::vector<Datagram> sent_log;
    // Counted even when options.record is off, so wait_received works without keeping copies;
    // clear_log resets it.
    std::size_t received_count = 0;

    std::mutex state_mutex;  // faults, script, rng and the modules
    FaultSpec run_faults;
    std::map<std::uint16_t, FaultSpec> node_faults;
    Script script;
    // Seeded from options.seed in the constructor, so the same seed and the same request stream
    // give the same fault decisions.
    std::mt19937_64 rng;

    // Serving thread only.
    std::multiset<Outgoing> queue;
    // Each queued datagram adds its size plus kDelayedOverhead; send_after checks this total
    // against options.delayed_bytes_limit.
    std::size_t queued_bytes = 0;  // of the datagrams in `queue`, with their bookkeeping
    // Grows with every queued datagram and is never reset, giving each entry a unique tie-breaker.
    std::uint64_t queue_order = 0;
    // One buffer reused for every recvmsg; handle only sees a span into it, so it must copy
    // anything it keeps.
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kReceiveBuffer);

    // Milliseconds since epoch, cut to 32 bits, so the value wraps after 2^32 ms, about 49.7 days.
    std::uint32_t now_ms() const {
        return static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - epoch).count());
    }

    std::mutex trace_mutex;
    // Does nothing without options.trace. trace_mutex keeps lines whole when send_raw on a
    // caller's thread and the serving thread trace at once.
    void trace(const std::string& line) {
        if (!options.trace) return;
        std::lock_guard lock(trace_mutex);
        *options.trace << "nodesim: " << line << std::endl;
    }

    // Probabilities at or below 0 and at or above 1 return without drawing from rng, so only
    // fractional probabilities use up random numbers.
    bool chance(double p) {
        if (p <= 0.0) return false;
        if (p >= 1.0) return true;
        return std::uniform_real_distribution<double>(0.0, 1.0)(rng) < p;
    }

    // Draws one rng value per byte and keeps its low 8 bits.
    std::vector<std::uint8_t> random_bytes(std::size_t n) {
        std::vector<std::uint8_t> out(n);
        for (auto& b : out) b = static_cast<std::uint8_t>(rng() & 0xFF);
        return out;
    }

    // Sends at once, with no fault handling. A failed sendto is traced and not retried, but it
    // still appears in sent_log because logging comes first. Only datagrams that sendto accepted
    // are captured.
    void send_now(const std::vector<std::uint8_t>& bytes, std::uint32_t ip, std::uint16_t port) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(ip);
        to.sin_port = htons(port);
        // Logged before it leaves, so a peer that has the datagram finds it in sent().
        {
            std::lock_guard lock(log_mutex);
            if (options.record) sent_log.push_back(Datagram{bytes, ip, port});
        }
        const ssize_t n =
            ::sendto(sock, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        if (n < 0) {
            trace("send to " + peer_text(ip, port) +
                  " failed: " + std::error_code(errno, std::generic_category()).message());
            return;
        }
        if (pcap) {
            // When bound to every address, bound_ip is 0, so the capture asks the routing lookup
            // which local address would reach the peer.
            const std::uint32_t source = bound_ip != 0 ? bound_ip : pcap->source_toward(ip);
            capture({source, bound_port.load()}, {ip, port}, bytes);
        }
    }

    // A failed capture write is traced only; serving goes on and later packets are still offered
    // to the writer.
    void capture(PcapEndpoint from, PcapEndpoint to, std::span<const std::uint8_t> bytes) {
        if (!pcap->write(from, to, bytes)) trace("cannot write the capture file: " + options.pcap_path);
    }

    // A zero delay bypasses the queue and its byte limit. Otherwise the datagram is dropped if it
    // would push the total past the limit. For example, with 3900 bytes counted and a limit of
    // 4096, any datagram whose size plus kDelayedOverhead exceeds 196 is dropped.
    void send_after(std::uint32_t delay_ms, std::vector<std::uint8_t> bytes, std::uint32_t ip, std::uint16_t port) {
        if (delay_ms == 0) {
            send_now(bytes, ip, port);
            return;
        }
        if (queued_bytes + bytes.size() + kDelayedOverhead > options.delayed_bytes_limit) {
            trace("delayed datagram of " + std::to_string(bytes.size()) + " bytes to " + peer_text(ip, port) +
                  " dropped: " + std::to_string(queue.size()) + " datagrams already wait");
            return;
        }
        queued_bytes += bytes.size() + kDelayedOverhead;
        queue.insert(
            Outgoing{Clock::now() + std::chrono::milliseconds(delay_ms), queue_order++, std::move(bytes), ip, port});
    }

    // Sends every datagram whose due time has passed, earliest first. extract moves the entry out
    // of the set, so its bytes need no copy before the accounting is taken back.
    void send_due() {
        const auto now = Clock::now();
        while (!queue.empty() && queue.begin()->due <= now) {
            auto node = queue.extract(queue.begin());
            queued_bytes -= node.value().bytes.size() + kDelayedOverhead;
            send_now(node.value().bytes, node.value().ip, node.value().port);
        }
    }

    // -1 makes poll wait with no limit while nothing is queued, and 0 returns at once for an
    // overdue datagram. For example, a wait of 2.3 ms rounds up to 3.
    int poll_timeout() const {
        if (queue.empty()) return -1;
        const auto wait = queue.begin()->due - Clock::now();
        if (wait <= Clock::duration::zero()) return 0;
        // Round up so the loop never wakes just before the due time and spins.
        return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
    }

    // The address a received packet was sent to: from its IP_PKTINFO, else the bound address.
    std::uint32_t destination(msghdr& message) const {
        // Takes the first IP_PKTINFO message. The socket asks for it only when capturing; without
        // it the bound address is used, which is 0 when bound to every address.
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO) continue;
            in_pktinfo info{};
            // memcpy instead of a cast, because CMSG_DATA need not be aligned for in_pktinfo.
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            return ntohl(info.ipi_addr.s_addr);
        }
        return bound_ip;
    }

    void handle(std::span<const std::uint8_t> bytes, std::uint32_t ip, std::uint16_t port);
    void serve();
};

// Counts and logs the datagram, parses it, checks the node, then either hands it to the script or
// answers through the node with the current faults applied, and sends or queues the result.
void Simulator::Impl::handle(std::span<const std::uint8_t> bytes, std::uint32_t ip, std::uint16_t port) {
    {
        // Runs before parsing, so malformed datagrams and those for nodes not hosted also count
        // toward wait_received.
        std::lock_guard lock(log_mutex);
        ++received_count;
        if (options.record) received_log.push_back(Datagram{{bytes.begin(), bytes.end()}, ip, port});
    }
    log_cv.notify_all();

    std::string why;
    const auto request = parse_request(bytes, &why);
    if (!request) {
        if (options.trace)
            trace("ignored " + std::to_string(bytes.size()) + " bytes from " + peer_text(ip, port) + ": " + why);
        return;
    }
    // The bound check comes first because node_index has only 256 entries.
    if (request->node > 255 || node_index[request->node] < 0) {
        if (options.trace) trace(trace_request(ip, port, *request) + " (node not hosted, ignored)");
        return;
    }
    if (options.trace) trace(trace_request(ip, port, *request));

    // Held while the faults, rng and node modules are used, and released before any sending.
    std::unique_lock lock(state_mutex);
    // The hook is copied and the lock released before the call, so a script can call set_faults or
    // set_script without deadlocking. Scripted replies skip every fault and delay and go straight
    // back to the sender.
    if (script) {
        Script hook = script;
        lock.unlock();
        const auto replies = hook(Datagram{{bytes.begin(), bytes.end()}, ip, port});
        if (options.trace) trace("scripted answer: " + std::to_string(replies.size()) + " datagrams");
        for (const auto& r : replies) send_now(r, ip, port);
        return;
    }

    const auto own = node_faults.find(request->node);
    // A node's own FaultSpec replaces the run faults as a whole rather than being merged with
    // them. It is copied so changes made after the unlock do not affect this reply.
    const FaultSpec f = own != node_faults.end() ? own->second : run_faults;

    // Dropped before node.answer runs, so the modules do not see the request at all.
    if (chance(f.drop_requests)) {
        if (options.trace) trace("request dropped");
        return;
    }

    Node& node = nodes[static_cast<std::size_t>(node_index[request->node])];
    std::vector<ReplyItem> items = node.answer(*request, now_ms());
    // Item i of the reply is rebuilt as a NAK of request item i with the configured status.
    if (f.nak_status >= 0) {
        for (std::size_t i = 0; i < items.size(); ++i)
            items[i] = nak(request->items[i], static_cast<std::uint8_t>(f.nak_status));
    }
    if (f.wrong_command) {
        // Adding 1 wraps 255 to 0 in the byte.
        for (ReplyItem& item : items) item.command = static_cast<std::uint8_t>(item.command + 1);
    }
    std::vector<std::uint8_t> reply = build_reply(request->node, request->sequence, items);
    std::string notes;
    // A negative truncate_to means no truncation. The cut can go into the header; for example, a
    // truncate_to of 5 leaves 5 bytes of a 20-byte reply.
    if (f.truncate_to >= 0 && reply.size() > static_cast<std::size_t>(f.truncate_to)) {
        reply.resize(static_cast<std::size_t>(f.truncate_to));
        notes += " truncated to " + std::to_string(f.truncate_to) + " bytes;";
    }
    // Junk goes on after any truncation, so both faults can shape the same reply.
    if (f.junk_bytes > 0) {
        const auto junk = random_bytes(f.junk_bytes);
        reply.insert(reply.end(), junk.begin(), junk.end());
        notes += " " + std::to_string(f.junk_bytes) + " junk bytes appended;";
    }

    // Drawn in a fixed order under the lock, so one seed repeats the same sequence of decisions.
    const bool drop_reply = chance(f.drop_replies);
    const bool stale = chance(f.stale_replies);
    const bool duplicate = chance(f.duplicate_replies);
    const bool garbage = chance(f.garbage);
    std::vector<std::uint8_t> garbage_bytes;
    if (garbage) {
        const auto len = std::uniform_int_distribution<std::size_t>(1, kGarbageMax)(rng);
        garbage_bytes = random_bytes(len);
    }
    // Released before tracing and sending, so setters on other threads are not held up by socket
    // calls.
    lock.unlock();

    if (options.trace) {
        if (garbage) notes += " garbage datagram first;";
        if (stale) notes += " stale copy first;";
        if (duplicate) notes += " sent twice;";
        if (f.delay_ms) notes += " delayed " + std::to_string(f.delay_ms) + " ms;";
        if (drop_reply) notes += " reply dropped;";
        // Every note starts with a space and ends with ';'. pop_back drops the last ';' and
        // substr(1) the first space, so " delayed 5 ms; reply dropped;" prints as "[delayed 5 ms;
        // reply dropped]".
        if (!notes.empty()) notes.pop_back();
        trace(trace_reply(ip, port, request->node, request->sequence, items) +
              (notes.empty() ? "" : " [" + notes.substr(1) + "]"));
    }

    // The garbage datagram goes out even when the reply is dropped. All parts share one delay, and
    // queue_order keeps them in the order garbage, stale copy, duplicate, reply.
    if (garbage) send_after(f.delay_ms, std::move(garbage_bytes), ip, port);
    if (drop_reply) return;
    // The stale copy carries the sequence number minus one, written low byte first at offsets 12
    // and 13, so sequence 0 becomes 65535. Replies truncated below kHeaderSize get no stale copy.
    if (stale && reply.size() >= kHeaderSize) {
        std::vector<std::uint8_t> old = reply;
        const auto seq = static_cast<std::uint16_t>(request->sequence - 1);
        old[12] = static_cast<std::uint8_t>(seq & 0xFF);
        old[13] = static_cast<std::uint8_t>(seq >> 8);
        send_after(f.delay_ms, std::move(old), ip, port);
    }
    // The duplicate is a copy of the reply bytes, sent before the reply itself.
    if (duplicate) send_after(f.delay_ms, reply, ip, port);
    send_after(f.delay_ms, std::move(reply), ip, port);
}

// Loops until stop_requested. On exit, delayed datagrams still in the queue are discarded unsent
// and their byte count is reset, so a later start begins empty.
void Simulator::Impl::serve() {
    while (!stop_requested.load()) {
        pollfd fds[2] = {{sock, POLLIN, 0}, {wake, POLLIN, 0}};
        const int ready = ::poll(fds, 2, poll_timeout());
        if (ready < 0) {
            if (errno == EINTR) continue;
            throw_errno("nodesim: poll");
        }
        // Reading the eventfd resets its counter, so it does not stay readable and make poll
        // return at once forever.
        if (fds[1].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(wake, &count, sizeof count);
        }
        // Checked again after waking, so a stop takes effect before more datagrams are handled.
        if (stop_requested.load()) break;
        if (fds[0].revents & POLLIN) {
            for (int i = 0; i < kReceivesPerWake; ++i) {
                sockaddr_in from{};
                iovec data{buffer.data(), buffer.size()};
                // The destination address of the packet (IP_PKTINFO, asked for when capturing).
                alignas(cmsghdr) std::array<unsigned char, CMSG_SPACE(sizeof(in_pktinfo))> control{};
                msghdr message{};
                message.msg_name = &from;
                message.msg_namelen = sizeof from;
                message.msg_iov = &data;
                message.msg_iovlen = 1;
                message.msg_control = control.data();
                message.msg_controllen = control.size();
                // MSG_DONTWAIT lets the loop stop as soon as the socket is drained, instead of
                // blocking until the next datagram.
                const ssize_t n = ::recvmsg(sock, &message, MSG_DONTWAIT);
                if (n < 0) break;  // EAGAIN: drained; anything else: try again on the next wake
                const std::span<const std::uint8_t> bytes(buffer.data(), static_cast<std::size_t>(n));
                const std::uint32_t peer_ip = ntohl(from.sin_addr.s_addr);
                const std::uint16_t peer_port = ntohs(from.sin_port);
                // The inbound packet is captured before handle runs, so in the capture it comes
                // before the replies it causes.
                if (pcap) capture({peer_ip, peer_port}, {destination(message), bound_port.load()}, bytes);
                handle(bytes, peer_ip, peer_port);
            }
        }
        // Runs on every wake, whether poll returned for data, a timeout or the eventfd.
        send_due();
    }
    queue.clear();
    queued_bytes = 0;
}

Simulator::Simulator(Rack rack, Options options) : impl_(std::make_unique<Impl>()) {
    Impl& s = *impl_;
    s.options = std::move(options);
    // Rack faults apply only while options.faults equals a default FaultSpec; any non-default
    // option faults win over the rack's.
    s.run_faults = (s.options.faults == FaultSpec{} && rack.faults) ? *rack.faults : s.options.faults;
    s.rng.seed(s.options.seed);
    // Must come before the loop, which treats entries of -1 as free when it looks for node numbers
    // given twice.
    s.node_index.fill(-1);
    s.nodes = make_nodes(rack);
    for (std::size_t i = 0; i < s.nodes.size(); ++i) {
        const NodeSpec& spec = s.nodes[i].spec();
        if (spec.number > 255) throw std::invalid_argument("nodesim: node number above 255");
        if (s.node_index[spec.number] >= 0)
            throw std::invalid_argument("nodesim: node " + std::to_string(spec.number) + " twice in the rack");
        s.node_index[spec.number] = static_cast<int>(i);
        if (spec.faults) s.node_faults[spec.number] = *spec.faults;
    }
    // PcapWriter throws when the file cannot be written, so an unwritable capture path makes the
    // constructor fail.
    if (!s.options.pcap_path.empty()) s.pcap = std::make_unique<PcapWriter>(s.options.pcap_path);
    // Non-blocking, so the drain read in serve cannot block when the counter is already zero.
    s.wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (s.wake < 0) throw_errno("nodesim: eventfd");
}

// stop() joins the serving thread before the descriptors it polls are closed.
Simulator::~Simulator() {
    stop();
    if (impl_->sock >= 0) ::close(impl_->sock);
    ::close(impl_->wake);
}

// Does nothing once a socket is open. Port 0 binds an ephemeral port, which getsockname reads back
// into bound_port. IP_PKTINFO is asked for only when capturing, since only the capture uses the
// destination address.
void Simulator::open() {
    Impl& s = *impl_;
    if (s.sock >= 0) return;
    in_addr addr{};
    if (::inet_pton(AF_INET, s.options.bind_address.c_str(), &addr) != 1)
        throw std::system_error(EINVAL, std::generic_category(),
                                "nodesim: bad bind address \"" + s.options.bind_address + "\"");
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) throw_errno("nodesim: socket");
    const int on = 1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr = addr;
    local.sin_port = htons(s.options.port);
    socklen_t len = sizeof local;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
        (s.pcap && ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0) ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) {
        // Saved first because close may overwrite errno.
        const int err = errno;
        ::close(fd);
        throw std::system_error(
            err, std::generic_category(),
            "nodesim: cannot bind " + s.options.bind_address + ":" + std::to_string(s.options.port));
    }
    s.sock = fd;
    s.bound_ip = ntohl(local.sin_addr.s_addr);
    s.bound_port = ntohs(local.sin_port);
}

// Throws while a serving thread is running; the socket is opened on the caller's thread, so bind
// errors reach the caller.
void Simulator::start() {
    if (impl_->thread.joinable()) throw std::logic_error("nodesim: already serving");
    open();
    impl_->stop_requested = false;  // a start after stop() serves again
    impl_->thread = std::thread([this] { impl_->serve(); });
}

// Serves on the caller's thread and returns only after request_stop is called from somewhere else,
// or when poll fails and throws.
void Simulator::run() {
    open();
    impl_->serve();
}

void Simulator::stop() {
    request_stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

// Sets the flag, then bumps the eventfd so a poll with no timeout returns. errno is restored so
// callers see it unchanged.
void Simulator::request_stop() noexcept {
    const int saved = errno;
    impl_->stop_requested.store(true);
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(impl_->wake, &one, sizeof one);
    errno = saved;
}

// 0 until open() has bound the socket.
std::uint16_t Simulator::port() const { return impl_->bound_port.load(); }

// Returns a copy made under log_mutex, so the caller can read it while serving goes on.
std::vector<Datagram> Simulator::received() const {
    std::lock_guard lock(impl_->log_mutex);
    return impl_->received_log;
}

std::vector<Datagram> Simulator::sent() const {
    std::lock_guard lock(impl_->log_mutex);
    return impl_->sent_log;
}

// Resetting received_count makes later wait_received counts start from this point.
void Simulator::clear_log() {
    std::lock_guard lock(impl_->log_mutex);
    impl_->received_log.clear();
    impl_->sent_log.clear();
    impl_->received_count = 0;
}

// Returns true once received_count reaches count, or false when the timeout passes first. The
// count includes every datagram since construction or the last clear_log.
bool Simulator::wait_received(std::size_t count, std::uint32_t timeout_ms) const {
    std::unique_lock lock(impl_->log_mutex);
    return impl_->log_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                  [&] { return impl_->received_count >= count; });
}

// Takes effect from the next request handled; a request already past the state lock keeps the old
// faults.
void Simulator::set_faults(const FaultSpec& faults) {
    std::lock_guard lock(impl_->state_mutex);
    impl_->run_faults = faults;
}

// Can be set for a node that is not hosted; it is stored but no request reaches it.
void Simulator::set_node_faults(std::uint16_t node, const FaultSpec& faults) {
    std::lock_guard lock(impl_->state_mutex);
    impl_->node_faults[node] = faults;
}

void Simulator::clear_node_faults(std::uint16_t node) {
    std::lock_guard lock(impl_->state_mutex);
    impl_->node_faults.erase(node);
}

// Sends on the caller's thread straight through the socket, skipping the queue and all faults,
// while the serving thread may be sending too.
void Simulator::send_raw(const std::vector<std::uint8_t>& bytes, std::uint32_t ip, std::uint16_t port) {
    if (impl_->sock < 0) throw std::logic_error("nodesim: send_raw before the socket is open");
    impl_->send_now(bytes, ip, port);
}

void Simulator::set_script(Script script) {
    std::lock_guard lock(impl_->state_mutex);
    impl_->script = std::move(script);
}

// Returns nullptr for node numbers above 255 or not hosted; Node::module decides what happens for
// the position.
Module* Simulator::module(std::uint16_t node, std::size_t position) {
    if (node > 255 || impl_->node_index[node] < 0) return nullptr;
    return impl_->nodes[static_cast<std::size_t>(impl_->node_index[node])].module(position);
}

// While the caller holds this lock, handle waits before answering any request, so modules can be
// read or changed without racing the serving thread.
std::unique_lock<std::mutex> Simulator::lock_modules() { return std::unique_lock(impl_->state_mutex); }

}  // namespace nodesim
