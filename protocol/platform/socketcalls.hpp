// The system calls under the datagram sockets, as one table. It is the seam a
// test fakes: the socket numbers, address bytes and byte order the sockets hand
// the system then reach the fake, and its datagrams reach the library.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

namespace nv::platform {

struct SocketCalls {
    int (*open)(int domain, int type, int protocol);
    int (*close)(int fd);
    int (*set_option)(int fd, int level, int name, const void* value, socklen_t length);
    int (*bind)(int fd, const sockaddr* address, socklen_t length);
    ssize_t (*send_to)(int fd, const void* bytes, size_t length, int flags, const sockaddr* to, socklen_t to_length);
    ssize_t (*receive_from)(int fd, void* buffer, size_t length, int flags, sockaddr* from, socklen_t* from_length);
    int (*wait)(pollfd* fds, nfds_t count, int timeout_ms);  // readiness, as poll()
    int (*local_name)(int fd, sockaddr* address, socklen_t* length);
    // Several datagrams in one call, as sendmmsg() and recvmmsg(). Null: the
    // sockets send and receive one datagram per call instead.
    int (*send_many)(int fd, mmsghdr* messages, unsigned int count, int flags);
    int (*receive_many)(int fd, mmsghdr* messages, unsigned int count, int flags, timespec* timeout);
};

// The system's own calls.
const SocketCalls& SystemSocketCalls();

// Installs the calls every socket uses from now on (null: the system's) and
// returns the table it replaces. Install before the network opens and restore
// after it closed: a socket uses whatever table is installed at each call.
const SocketCalls* SetSocketCalls(const SocketCalls* calls);

}  // namespace nv::platform
