// IPv4 sockets on POSIX: poll with a zero wait stands for select. errno is
// read only here and turned into QvSysSocketError before anything leaves.
#include "qv_sys_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

thread_local QvSysSocketError t_lastError = QvSysSocketError::None;

QvSysSocketError Translate(int error) {
    if (WouldBlock(error)) return QvSysSocketError::WouldBlock;
    switch (error) {
    case 0: return QvSysSocketError::None;
    case EINPROGRESS:
    case EALREADY: return QvSysSocketError::InProgress;
    case ECONNREFUSED: return QvSysSocketError::Refused;
    case ECONNRESET:
    case ECONNABORTED: return QvSysSocketError::Reset;
    case ETIMEDOUT: return QvSysSocketError::TimedOut;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN: return QvSysSocketError::Unreachable;
    case EADDRINUSE: return QvSysSocketError::AddressInUse;
    case EADDRNOTAVAIL: return QvSysSocketError::AddressUnavailable;
    case ENOTCONN:
    case EPIPE:
    case ESHUTDOWN: return QvSysSocketError::NotConnected;
    case EBADF:
    case ENOTSOCK: return QvSysSocketError::BadHandle;
    case EINVAL:
    case EISCONN:
    case EAFNOSUPPORT:
    case EOPNOTSUPP:
    case EDESTADDRREQ: return QvSysSocketError::Invalid;
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM: return QvSysSocketError::NoResources;
    case EACCES:
    case EPERM: return QvSysSocketError::Denied;
    default: return QvSysSocketError::Other;
    }
}

// Keeps the reason of the failed call that just returned; answers -1 for the caller.
int Fail() {
    t_lastError = Translate(errno);
    return -1;
}

sockaddr_in MakeAddress(uint32_t address, int port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    sa.sin_addr.s_addr = address;
    return sa;
}

short PollOne(int handle, short events, int timeoutMs) {
    if (handle < 0) return 0;
    pollfd pfd{handle, events, 0};
    int rc;
    do {
        rc = poll(&pfd, 1, timeoutMs);
    } while (rc < 0 && errno == EINTR);
    return rc > 0 ? pfd.revents : 0;
}

bool SetIntOption(int handle, int level, int name, int value) {
    if (setsockopt(handle, level, name, &value, sizeof value) != 0) return Fail(), false;
    return true;
}

int GetIntOption(int handle, int level, int name) {
    int value = 0;
    socklen_t len = sizeof value;
    if (getsockopt(handle, level, name, &value, &len) != 0) return Fail();
    return value;
}

}  // namespace

int qvSysSocketCreate(bool datagram) {
    const int handle = socket(AF_INET, (datagram ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
    if (handle < 0) return Fail();
    return handle;
}

bool qvSysSocketClose(int handle) {
    if (handle < 0) return false;
    return close(handle) == 0 || (Fail(), false);
}

bool qvSysSocketSetBlocking(int handle, bool blocking) {
    const int flags = fcntl(handle, F_GETFL, 0);
    if (flags < 0) return Fail(), false;
    const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    if (fcntl(handle, F_SETFL, wanted) != 0) return Fail(), false;
    return true;
}

bool qvSysSocketSetReuseAddress(int handle, bool reuse) {
    return SetIntOption(handle, SOL_SOCKET, SO_REUSEADDR, reuse ? 1 : 0);
}

bool qvSysSocketSetPortAtConnect(int handle, bool atConnect) {
    return SetIntOption(handle, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, atConnect ? 1 : 0);
}

bool qvSysSocketBind(int handle, uint32_t address, int port) {
    if (port < 0 || port > 65535) {
        t_lastError = QvSysSocketError::Invalid;
        return false;
    }
    const sockaddr_in sa = MakeAddress(address, port);
    if (bind(handle, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) return Fail(), false;
    return true;
}

bool qvSysSocketListen(int handle, int backlog) {
    if (listen(handle, backlog) != 0) return Fail(), false;
    return true;
}

int qvSysSocketMaxBacklog() {
    // Linux cuts every listen queue to net.core.somaxconn, which may be above
    // or below the header's constant; read once, it changes only by hand.
    static const int limit = [] {
        int value = 0;
        if (std::FILE* file = std::fopen("/proc/sys/net/core/somaxconn", "r")) {
            if (std::fscanf(file, "%d", &value) != 1) value = 0;
            std::fclose(file);
        }
        return value > 0 ? value : SOMAXCONN;
    }();
    return limit;
}

int qvSysSocketAccept(int handle) {
    int accepted;
    do {
        accepted = accept4(handle, nullptr, nullptr, SOCK_CLOEXEC);
    } while (accepted < 0 && errno == EINTR);
    if (accepted < 0) return Fail();
    return accepted;
}

QvSysConnect qvSysSocketConnect(int handle, uint32_t address, int port, QvSysSocketError* error) {
    const sockaddr_in sa = MakeAddress(address, port);
    if (connect(handle, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) return QvSysConnect::Done;
    const int err = errno;
    // An interrupted connect goes on in the background, as one that would block.
    if (err == EINPROGRESS || err == EINTR || WouldBlock(err)) {
        t_lastError = QvSysSocketError::InProgress;
        return QvSysConnect::InProgress;
    }
    t_lastError = Translate(err);
    if (error) *error = t_lastError;
    return QvSysConnect::Failed;
}

bool qvSysSocketCanRead(int handle) {
    return (PollOne(handle, POLLIN, 0) & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) != 0;
}

bool qvSysSocketCanWrite(int handle) {
    return (PollOne(handle, POLLOUT, 0) & (POLLOUT | POLLERR | POLLNVAL)) != 0;
}

bool qvSysSocketHasError(int handle, QvSysSocketError* error) {
    const short revents = PollOne(handle, POLLOUT, 0);
    if (!(revents & (POLLERR | POLLNVAL))) {
        if (error) *error = QvSysSocketError::None;
        return false;
    }
    QvSysSocketError pending = (revents & POLLNVAL) ? QvSysSocketError::BadHandle : qvSysSocketTakeError(handle);
    // The condition is there but its reason was already taken: a refused connect is the usual cause.
    if (pending == QvSysSocketError::None) pending = QvSysSocketError::Refused;
    t_lastError = pending;
    if (error) *error = pending;
    return true;
}

QvSysSocketError qvSysSocketTakeError(int handle) {
    const int value = GetIntOption(handle, SOL_SOCKET, SO_ERROR);
    return value < 0 ? t_lastError : Translate(value);
}

int qvSysSocketSend(int handle, const void* data, int length) {
    if (length <= 0) return 0;
    ssize_t sent;
    do {
        sent = send(handle, data, size_t(length), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent >= 0) return int(sent);
    if (WouldBlock(errno)) {
        t_lastError = QvSysSocketError::WouldBlock;
        return 0;
    }
    return Fail();
}

int qvSysSocketRecv(int handle, void* buffer, int size) {
    if (size <= 0) return 0;
    ssize_t got;
    do {
        got = recv(handle, buffer, size_t(size), 0);
    } while (got < 0 && errno == EINTR);
    if (got > 0) return int(got);
    if (got == 0) {   // the peer closed
        t_lastError = QvSysSocketError::NotConnected;
        return -1;
    }
    if (WouldBlock(errno)) {
        t_lastError = QvSysSocketError::WouldBlock;
        return 0;
    }
    return Fail();
}

int qvSysSocketSendTo(int handle, const void* data, int length, uint32_t address, int port) {
    const sockaddr_in sa = MakeAddress(address, port);
    const ssize_t sent =
        sendto(handle, data, size_t(length < 0 ? 0 : length), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    if (sent >= 0) return int(sent);
    return WouldBlock(errno) ? 0 : Fail();
}

int qvSysSocketRecvFrom(int handle, void* buffer, int size, uint32_t* address, int* port) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    const ssize_t got =
        recvfrom(handle, buffer, size_t(size < 0 ? 0 : size), 0, reinterpret_cast<sockaddr*>(&sa), &len);
    if (got < 0) return WouldBlock(errno) ? 0 : Fail();
    if (address) *address = sa.sin_addr.s_addr;
    if (port) *port = ntohs(sa.sin_port);
    return int(got);
}

bool qvSysSocketSetSendBufferSize(int handle, int bytes) {
    return SetIntOption(handle, SOL_SOCKET, SO_SNDBUF, bytes);
}

bool qvSysSocketSetRecvBufferSize(int handle, int bytes) {
    return SetIntOption(handle, SOL_SOCKET, SO_RCVBUF, bytes);
}

int qvSysSocketGetSendBufferSize(int handle) { return GetIntOption(handle, SOL_SOCKET, SO_SNDBUF); }

int qvSysSocketGetRecvBufferSize(int handle) { return GetIntOption(handle, SOL_SOCKET, SO_RCVBUF); }

bool qvSysSocketSetNoDelay(int handle, bool noDelay) {
    return SetIntOption(handle, IPPROTO_TCP, TCP_NODELAY, noDelay ? 1 : 0);
}

bool qvSysSocketLocalAddress(int handle, uint32_t* address, int* port) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (getsockname(handle, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || sa.sin_family != AF_INET) {
        return Fail(), false;
    }
    if (address) *address = sa.sin_addr.s_addr;
    if (port) *port = ntohs(sa.sin_port);
    return true;
}

bool qvSysSocketPeerAddress(int handle, uint32_t* address, int* port) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (getpeername(handle, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || sa.sin_family != AF_INET) {
        return Fail(), false;
    }
    if (address) *address = sa.sin_addr.s_addr;
    if (port) *port = ntohs(sa.sin_port);
    return true;
}

bool qvSysSocketPair(int handles[2]) {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, handles) != 0) return Fail(), false;
    return true;
}

int qvSysSocketWaitReadable(const int* handles, int count, int timeoutMs) {
    constexpr int MAX_WAIT = 64;
    pollfd fds[MAX_WAIT];
    int used = 0;
    for (int i = 0; i < count && used < MAX_WAIT; ++i) {
        if (handles[i] >= 0) fds[used++] = pollfd{handles[i], POLLIN, 0};
    }
    int rc;
    do {
        rc = poll(fds, nfds_t(used), timeoutMs);
    } while (rc < 0 && errno == EINTR);
    return rc < 0 ? 0 : rc;
}

int qvSysSocketWait(const QvSysSocketWait* items, int count, int timeoutMs, bool* ready) {
    // Kept from call to call: a server loop waits without allocating.
    thread_local std::vector<pollfd> fds;
    fds.clear();
    for (int i = 0; i < count; ++i) {
        if (items[i].handle >= 0) fds.push_back(pollfd{items[i].handle, short(POLLIN | (items[i].write ? POLLOUT : 0)), 0});
    }
    const int rc = poll(fds.data(), nfds_t(fds.size()), timeoutMs < 0 ? 0 : timeoutMs);
    if (ready) {
        // The polled entries are the items with a handle, in order.
        for (int i = 0, at = 0; i < count; ++i) {
            ready[i] = rc > 0 && items[i].handle >= 0 && fds[size_t(at++)].revents != 0;
        }
    }
    return rc < 0 ? 0 : rc;
}

int qvSysPollerCreate() {
    const int poller = epoll_create1(EPOLL_CLOEXEC);
    return poller >= 0 ? poller : QV_SYS_SOCKET_NONE;
}

void qvSysPollerClose(int poller) {
    if (poller >= 0) close(poller);
}

bool qvSysPollerWatch(int poller, int handle, bool* flag) {
    if (poller < 0 || handle < 0 || flag == nullptr) return false;
    epoll_event event{};
    // Hang-ups and errors are always reported; EPOLLRDHUP adds the peer's
    // half close, which a read then sees as the end of the stream.
    event.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
    event.data.ptr = flag;
    return epoll_ctl(poller, EPOLL_CTL_ADD, handle, &event) == 0;
}

bool qvSysPollerUnwatch(int poller, int handle) {
    if (poller < 0 || handle < 0) return false;
    epoll_event unused{};   // kernels before 2.6.9 wanted one
    return epoll_ctl(poller, EPOLL_CTL_DEL, handle, &unused) == 0;
}

int qvSysPollerTake(int poller) {
    if (poller < 0) return -1;
    constexpr int BATCH = 256;
    epoll_event events[BATCH];
    int total = 0;
    for (;;) {
        int got;
        do {
            got = epoll_wait(poller, events, BATCH, 0);
        } while (got < 0 && errno == EINTR);
        if (got < 0) return total > 0 ? total : -1;
        for (int i = 0; i < got; ++i) *static_cast<bool*>(events[i].data.ptr) = true;
        total += got;
        // A full batch may have left news in the set: every flag is raised before the caller reads.
        if (got < BATCH) return total;
    }
}

uint32_t qvSysAddressFromText(const char* text) {
    if (!text) return QV_SYS_ADDR_NONE;
    in_addr addr{};
    if (inet_aton(text, &addr) == 0) return QV_SYS_ADDR_NONE;
    return addr.s_addr;
}

void qvSysAddressToText(uint32_t address, char* out, size_t outSize) {
    if (!out || outSize == 0) return;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&address);
    snprintf(out, outSize, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
}

QvSysResolveError qvSysResolveHost(const char* name, uint32_t* address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    const int rc = getaddrinfo(name ? name : "", nullptr, &hints, &result);
    if (rc != 0) {
        switch (rc) {
        case EAI_NONAME: return QvSysResolveError::HostNotFound;
        case EAI_AGAIN: return QvSysResolveError::TryAgain;
        case EAI_FAIL: return QvSysResolveError::NoRecovery;
#ifdef EAI_NODATA
        case EAI_NODATA: return QvSysResolveError::NoData;
#endif
#ifdef EAI_ADDRFAMILY
        case EAI_ADDRFAMILY: return QvSysResolveError::NoData;
#endif
        default: return QvSysResolveError::Other;
        }
    }
    QvSysResolveError answer = QvSysResolveError::NoData;
    for (const addrinfo* ai = result; ai; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addr) {
            if (address) *address = reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr;
            answer = QvSysResolveError::Ok;
            break;
        }
    }
    freeaddrinfo(result);
    return answer;
}

QvSysSocketError qvSysSocketLastError() { return t_lastError; }

const char* qvSysSocketErrorText(QvSysSocketError error) {
    switch (error) {
    case QvSysSocketError::None: return "no error";
    case QvSysSocketError::WouldBlock: return "the call would block";
    case QvSysSocketError::InProgress: return "connect in progress";
    case QvSysSocketError::Refused: return "connection refused";
    case QvSysSocketError::Reset: return "connection reset by the peer";
    case QvSysSocketError::TimedOut: return "timed out";
    case QvSysSocketError::Unreachable: return "network or host unreachable";
    case QvSysSocketError::AddressInUse: return "address in use";
    case QvSysSocketError::AddressUnavailable: return "address not available";
    case QvSysSocketError::NotConnected: return "not connected";
    case QvSysSocketError::BadHandle: return "not an open socket";
    case QvSysSocketError::Invalid: return "invalid argument or socket state";
    case QvSysSocketError::NoResources: return "out of descriptors, buffers or memory";
    case QvSysSocketError::Denied: return "permission denied";
    case QvSysSocketError::Other: break;
    }
    return "unknown socket error";
}
