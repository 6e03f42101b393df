// IPv4 sockets on POSIX: poll with a zero wait stands for select. errno is
// read only here and turned into QvSysSocketError before anything leaves.
#include "qv_sys_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/io_uring.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Tests both names because POSIX allows them to differ. On Linux they are one number, which is why
// Translate calls this before its switch: two case labels with the same value would not compile.
bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// One value per thread, written when a call fails and not cleared by a later success, so it means
// something only right after a call that reported failure or would have blocked.
thread_local QvSysSocketError t_lastError = QvSysSocketError::None;

// Many error numbers fold into one code where the caller would react alike: EPIPE on a send and
// ENOTCONN on a shutdown both become NotConnected. A number without a case, such as EINTR, becomes
// Other.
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
    // errno has to be read before any other library call can overwrite it, so Fail comes straight
    // after the failed call. Functions answering bool use it as "return Fail(), false": the comma
    // drops the -1 and keeps the side effect.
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

// Answers the events poll reported, or 0 for none, for a negative handle and for a failed poll.
// The callers here pass a zero wait, so starting again after a signal does not lengthen it.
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

// -1 marks a failure with its reason in t_lastError, so this suits options whose values are not
// negative, such as buffer sizes and SO_ERROR.
int GetIntOption(int handle, int level, int name) {
    int value = 0;
    socklen_t len = sizeof value;
    if (getsockopt(handle, level, name, &value, &len) != 0) return Fail();
    return value;
}

}  // namespace

// The socket starts out blocking; qvSysSocketSetBlocking changes that. SOCK_CLOEXEC sets the flag
// in the same step as the creation, so a program started at that moment by another thread cannot
// inherit the socket.
int qvSysSocketCreate(bool datagram) {
    const int handle = socket(AF_INET, (datagram ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
    if (handle < 0) return Fail();
    return handle;
}

bool qvSysSocketClose(int handle) {
    if (handle < 0) return false;
    // A failed close must not be repeated: Linux has released the descriptor by then, and the
    // number may already belong to something newly opened.
    return close(handle) == 0 || (Fail(), false);
}

bool qvSysSocketShutdownSend(int handle) {
    if (handle < 0) return false;
    return shutdown(handle, SHUT_WR) == 0 || (Fail(), false);
}

bool qvSysSocketSetBlocking(int handle, bool blocking) {
    // The present flags are read first because F_SETFL replaces the whole set; writing O_NONBLOCK
    // alone would clear the other status flags.
    const int flags = fcntl(handle, F_GETFL, 0);
    if (flags < 0) return Fail(), false;
    const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    if (fcntl(handle, F_SETFL, wanted) != 0) return Fail(), false;
    return true;
}

bool qvSysSocketSetReuseAddress(int handle, bool reuse) {
    return SetIntOption(handle, SOL_SOCKET, SO_REUSEADDR, reuse ? 1 : 0);
}

// Must come before the bind, since the option changes what a bind to port 0 does. A kernel that
// does not know it fails the setsockopt, which gives the false.
bool qvSysSocketSetPortAtConnect(int handle, bool atConnect) {
    return SetIntOption(handle, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, atConnect ? 1 : 0);
}

bool qvSysSocketBind(int handle, uint32_t address, int port) {
    // Checked before MakeAddress narrows the port to 16 bits: 65536 would become 0, which asks for
    // a free port and would make the bind succeed on the wrong one.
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
        // A file that cannot be opened or parsed leaves 0 here, and the answer falls back to
        // SOMAXCONN; a readable 4096 is answered as 4096. The static's initialiser runs once, so
        // later calls only return the number.
        int value = 0;
        if (std::FILE* file = std::fopen("/proc/sys/net/core/somaxconn", "r")) {
            if (std::fscanf(file, "%d", &value) != 1) value = 0;
            std::fclose(file);
        }
        return value > 0 ? value : SOMAXCONN;
    }();
    return limit;
}

// On Linux the accepted socket does not take over O_NONBLOCK from the listening one, so it needs
// its own qvSysSocketSetBlocking call. With a non-blocking listener and nobody waiting, the answer
// is -1 and the last error is WouldBlock.
int qvSysSocketAccept(int handle) {
    int accepted;
    do {
        accepted = accept4(handle, nullptr, nullptr, SOCK_CLOEXEC);
    } while (accepted < 0 && errno == EINTR);
    if (accepted < 0) return Fail();
    return accepted;
}

// *error is written only for Failed; after Done or InProgress it keeps what the caller had in it.
// The outcome of a connect in progress shows later, when the socket turns writable, through
// qvSysSocketHasError or qvSysSocketTakeError.
QvSysConnect qvSysSocketConnect(int handle, uint32_t address, int port, QvSysSocketError* error) {
    const sockaddr_in sa = MakeAddress(address, port);
    if (connect(handle, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) return QvSysConnect::Done;
    const int err = errno;
    // An interrupted connect goes on in the background, as one that would block.
    if (err == EINPROGRESS || err == EINTR || WouldBlock(err)) {
        // Calling connect again after EINTR would not restart it but report EALREADY, so there is
        // no retry loop here as in accept, send and recv.
        t_lastError = QvSysSocketError::InProgress;
        return QvSysConnect::InProgress;
    }
    t_lastError = Translate(err);
    if (error) *error = t_lastError;
    return QvSysConnect::Failed;
}

bool qvSysSocketCanRead(int handle) {
    // A hang-up counts as readable because a read then returns at once with the end of the stream.
    // POLLNVAL counts too, so a closed handle leads the caller to a call that fails instead of one
    // that never gets its turn.
    return (PollOne(handle, POLLIN, 0) & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) != 0;
}

bool qvSysSocketCanWrite(int handle) {
    // Unlike in qvSysSocketCanRead, a hang-up by itself does not count: the socket can still be
    // read to its end, but takes no more bytes.
    return (PollOne(handle, POLLOUT, 0) & (POLLOUT | POLLERR | POLLNVAL)) != 0;
}

bool qvSysSocketHasError(int handle, QvSysSocketError* error) {
    const short revents = PollOne(handle, POLLOUT, 0);
    if (!(revents & (POLLERR | POLLNVAL))) {
        if (error) *error = QvSysSocketError::None;
        return false;
    }
    // A descriptor that is not open has no SO_ERROR to ask for, so POLLNVAL is answered directly.
    // In the other case the pending error is taken, and a second call finds it cleared.
    QvSysSocketError pending = (revents & POLLNVAL) ? QvSysSocketError::BadHandle : qvSysSocketTakeError(handle);
    // The condition is there but its reason was already taken: a refused connect is the usual cause.
    if (pending == QvSysSocketError::None) pending = QvSysSocketError::Refused;
    t_lastError = pending;
    if (error) *error = pending;
    return true;
}

QvSysSocketError qvSysSocketTakeError(int handle) {
    const int value = GetIntOption(handle, SOL_SOCKET, SO_ERROR);
    // A negative value means getsockopt itself failed, and Fail has just stored that reason.
    // Otherwise the value is an error number: 0 gives None, ECONNREFUSED gives Refused.
    return value < 0 ? t_lastError : Translate(value);
}

int qvSysSocketSend(int handle, const void* data, int length) {
    if (length <= 0) return 0;
    ssize_t sent;
    do {
        // Without MSG_NOSIGNAL, a send on a connection the peer has closed would raise SIGPIPE,
        // which ends the process by default; with it the call fails with EPIPE. Fewer bytes than
        // asked may be taken, and the caller keeps the rest.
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
    // Answered before the system call because recv with a size of 0 returns 0, which would be
    // taken for the peer's close below.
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

// A negative length is sent as 0, which makes an empty datagram and not an error, while
// qvSysSocketSend skips the system call for such lengths.
int qvSysSocketSendTo(int handle, const void* data, int length, uint32_t address, int port) {
    const sockaddr_in sa = MakeAddress(address, port);
    const ssize_t sent =
        sendto(handle, data, size_t(length < 0 ? 0 : length), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    if (sent >= 0) return int(sent);
    return WouldBlock(errno) ? 0 : Fail();
}

// An answer of 0 means either an empty datagram or that nothing was waiting; *address and *port
// are written only in the first case. A datagram longer than size is cut, and its remainder is
// lost.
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

// Linux doubles the size that was set to leave room for its own bookkeeping, so a set 65536 reads
// back as 131072 when the system's limit allows it.
int qvSysSocketGetSendBufferSize(int handle) { return GetIntOption(handle, SOL_SOCKET, SO_SNDBUF); }

int qvSysSocketGetRecvBufferSize(int handle) { return GetIntOption(handle, SOL_SOCKET, SO_RCVBUF); }

bool qvSysSocketSetNoDelay(int handle, bool noDelay) {
    return SetIntOption(handle, IPPROTO_TCP, TCP_NODELAY, noDelay ? 1 : 0);
}

bool qvSysSocketLocalAddress(int handle, uint32_t* address, int* port) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    // The family is checked because the kernel fills in whatever the socket has: the handles of
    // qvSysSocketPair are AF_UNIX, and their bytes read as sockaddr_in would give a meaningless
    // address.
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

// AF_UNIX stands in for a TCP connection here: connected at once, with no port used. The two
// address getters answer false for these handles, and TCP options such as qvSysSocketSetNoDelay do
// not apply.
bool qvSysSocketPair(int handles[2]) {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, handles) != 0) return Fail(), false;
    return true;
}

int qvSysSocketWaitReadable(const int* handles, int count, int timeoutMs) {
    constexpr int MAX_WAIT = 64;
    pollfd fds[MAX_WAIT];
    int used = 0;
    for (int i = 0; i < count && used < MAX_WAIT; ++i) {
        // Negative handles are left out, so the entries are packed. With none left, poll just
        // sleeps the time out and answers 0.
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
    // poll takes a negative time-out as "wait for ever", so it is cut to 0. EINTR is not retried:
    // the negative result becomes 0 below, and the caller gets control after a signal.
    const int rc = poll(fds.data(), nfds_t(fds.size()), timeoutMs < 0 ? 0 : timeoutMs);
    if (ready) {
        // The polled entries are the items with a handle, in order.
        for (int i = 0, at = 0; i < count; ++i) {
            // at moves only for items with a handle. For handles 5, -1, 7 the polled entries are 5
            // and 7: item 0 reads entry 0, item 1 is false without moving at, and item 2 reads
            // entry 1. When rc is 0 or less, every item is false.
            ready[i] = rc > 0 && items[i].handle >= 0 && fds[size_t(at++)].revents != 0;
        }
    }
    return rc < 0 ? 0 : rc;
}

// The poller functions report failure by their return value alone and leave t_lastError as it was.
int qvSysPollerCreate() {
    const int poller = epoll_create1(EPOLL_CLOEXEC);
    return poller >= 0 ? poller : QV_SYS_SOCKET_NONE;
}

void qvSysPollerClose(int poller) {
    if (poller >= 0) close(poller);
}

bool qvSysPollerWatch(int poller, int handle, QvSysPollNews* news) {
    if (poller < 0 || handle < 0 || news == nullptr) return false;
    epoll_event event{};
    // Hang-ups and errors are always reported; EPOLLRDHUP adds the peer's
    // half close, which a read then sees as the end of the stream.
    event.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
    // The kernel keeps this bare pointer and qvSysPollerTake writes through it, hence the rule
    // that the news outlives the watch. Adding a handle that is already watched fails. Bytes
    // waiting before the add still raise news at the next take.
    event.data.ptr = news;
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
        // Flags raised by earlier rounds are real news that will not be reported again, so their
        // count is answered although this round failed.
        if (got < 0) return total > 0 ? total : -1;
        for (int i = 0; i < got; ++i) {
            auto* news = static_cast<QvSysPollNews*>(events[i].data.ptr);
            // Flags are only raised here; lowering m_bRead is up to the owner. Any event raises
            // it, hang-ups and errors included, because only a read brings out the end of the
            // stream or the reason.
            news->m_bRead = true;
            if ((events[i].events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0) news->m_bHangUp = true;
        }
        total += got;
        // A full batch may have left news in the set: every flag is raised before the caller reads.
        if (got < BATCH) return total;
    }
}

// The shared queue: submission and completion rings mapped from the kernel.
// Only this thread enters it, and every run waits for all it submitted, so
// no call is ever under way between runs.
struct QvSysSocketBatch::Queue {
    static constexpr unsigned ENTRIES = 512;   // 256 connections' send and read per entry
    int fd = -1;
    unsigned entries = 0;
    void* sqMap = MAP_FAILED;
    size_t sqSize = 0;
    void* cqMap = MAP_FAILED;
    size_t cqSize = 0;
    io_uring_sqe* sqes = static_cast<io_uring_sqe*>(MAP_FAILED);
    size_t sqesSize = 0;
    unsigned* sqHead = nullptr;
    unsigned* sqTail = nullptr;
    unsigned sqMask = 0;
    unsigned* sqArray = nullptr;
    unsigned* cqHead = nullptr;
    unsigned* cqTail = nullptr;
    unsigned cqMask = 0;
    io_uring_cqe* cqes = nullptr;

    ~Queue() {
        if (sqes != MAP_FAILED) munmap(sqes, sqesSize);
        if (cqMap != MAP_FAILED) munmap(cqMap, cqSize);
        if (sqMap != MAP_FAILED) munmap(sqMap, sqSize);
        if (fd >= 0) close(fd);
    }
    bool Open() {
        io_uring_params params{};
        // Submitting goes on past a call that fails to start, so a run's
        // calls are all under way or all answered.
        params.flags = IORING_SETUP_SUBMIT_ALL;
        // A kernel without this call or without the flag fails here, and so does one that forbids
        // the call; the batch then works without a queue.
        fd = int(syscall(__NR_io_uring_setup, ENTRIES, &params));
        if (fd < 0) return false;
        entries = params.sq_entries;
        // Each ring is mapped up to the end of its last part, the array, whose offset the kernel
        // gives. For 512 entries of 4 bytes that is the offset plus 2048. The completion ring has
        // its own entry count, by default twice the submission one.
        sqSize = params.sq_off.array + params.sq_entries * sizeof(unsigned);
        cqSize = params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe);
        sqesSize = params.sq_entries * sizeof(io_uring_sqe);
        sqMap = mmap(nullptr, sqSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, IORING_OFF_SQ_RING);
        cqMap = mmap(nullptr, cqSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, IORING_OFF_CQ_RING);
        sqes = static_cast<io_uring_sqe*>(
            mmap(nullptr, sqesSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, IORING_OFF_SQES));
        if (sqMap == MAP_FAILED || cqMap == MAP_FAILED || sqes == MAP_FAILED) return false;
        auto* sq = static_cast<char*>(sqMap);
        auto* cq = static_cast<char*>(cqMap);
        sqHead = reinterpret_cast<unsigned*>(sq + params.sq_off.head);
        sqTail = reinterpret_cast<unsigned*>(sq + params.sq_off.tail);
        sqMask = *reinterpret_cast<unsigned*>(sq + params.sq_off.ring_mask);
        sqArray = reinterpret_cast<unsigned*>(sq + params.sq_off.array);
        cqHead = reinterpret_cast<unsigned*>(cq + params.cq_off.head);
        cqTail = reinterpret_cast<unsigned*>(cq + params.cq_off.tail);
        cqMask = *reinterpret_cast<unsigned*>(cq + params.cq_off.ring_mask);
        cqes = reinterpret_cast<io_uring_cqe*>(cq + params.cq_off.cqes);
        return true;
    }
    // Hands over submit new entries and, through GETEVENTS, sleeps until wait completions are
    // there. Answers how many entries were taken, or -1 with the reason in errno.
    int Enter(unsigned submit, unsigned wait) {
        return int(syscall(__NR_io_uring_enter, fd, submit, wait, IORING_ENTER_GETEVENTS, nullptr, 0));
    }
};

namespace {

// A finished call's result as the plain call answers it (kernel results are
// negative error numbers).
int CallResult(bool send, int res) {
    // Zero differs by direction: for a send it is a plain count, for a read it is the peer's
    // close. A result of -EAGAIN gives 0 and -ECONNRESET gives -1, with the last error set as the
    // plain calls set it.
    if (res > 0 || (res == 0 && send)) return res;
    if (res == 0) {   // a read of the peer's close
        t_lastError = QvSysSocketError::NotConnected;
        return -1;
    }
    if (WouldBlock(-res)) {
        t_lastError = QvSysSocketError::WouldBlock;
        return 0;
    }
    t_lastError = Translate(-res);
    return -1;
}

int PlainCall(const QvSysSocketCall& call) {
    return call.send ? qvSysSocketSend(call.handle, call.data, call.length)
                     : qvSysSocketRecv(call.handle, call.data, call.length);
}

}  // namespace

QvSysSocketBatch::QvSysSocketBatch(bool shared) {
    if (!shared) return;
    auto* queue = new Queue;
    // The queue is kept only when it opened completely, so a non-null m_pQueue means a usable one,
    // and that is what Run and IsShared test.
    if (queue->Open()) {
        m_pQueue = queue;
    } else {
        delete queue;   // no shared queue here (an old kernel, or one that forbids it): call by call
    }
}

QvSysSocketBatch::~QvSysSocketBatch() { delete m_pQueue; }

void QvSysSocketBatch::RunEach(QvSysSocketCall* calls, int count) {
    for (int i = 0; i < count; ++i) calls[i].result = PlainCall(calls[i]);
}

void QvSysSocketBatch::Run(QvSysSocketCall* calls, int count) {
    if (m_pQueue == nullptr) return RunEach(calls, count);
    Queue& q = *m_pQueue;
    for (int done = 0; done < count;) {
        // A part is never larger than the ring, and each part is finished before the next is
        // filled, so entries cannot overtake ones still in use. With 512 entries, 1200 calls run
        // as 512, 512 and 176.
        const int n = std::min(count - done, int(q.entries));
        QvSysSocketCall* part = calls + done;
        done += n;
        const unsigned start = *q.sqTail;   // only this side moves the tail
        unsigned tail = start;
        for (int i = 0; i < n; ++i) {
            if (part[i].length <= 0) {   // answered as the plain call does, without the kernel
                part[i].result = 0;
                continue;
            }
            // The tail counts on without being reset and the mask picks the slot: with 512 entries
            // the mask is 511, so tail 513 uses slot 1. Differences of these unsigned counters
            // stay right when they wrap.
            const unsigned slot = tail & q.sqMask;
            io_uring_sqe& sqe = q.sqes[slot];
            // Slots are used again and again, so fields left from an earlier call have to be
            // cleared.
            std::memset(&sqe, 0, sizeof sqe);
            sqe.opcode = part[i].send ? IORING_OP_SEND : IORING_OP_RECV;
            sqe.fd = part[i].handle;
            sqe.addr = reinterpret_cast<uintptr_t>(part[i].data);
            sqe.len = unsigned(part[i].length);
            // Never left waiting in the kernel: a call that would block answers so at once.
            sqe.msg_flags = MSG_DONTWAIT | (part[i].send ? MSG_NOSIGNAL : 0);
            // Completions may come in any order, and calls without a length take no slot, so the
            // index within the part travels along. For lengths 10, 0, 20 two slots are filled,
            // carrying 0 and 2.
            sqe.user_data = uint64_t(i);
            q.sqArray[slot] = slot;
            ++tail;
        }
        const unsigned queued = tail - start;
        if (queued == 0) continue;
        // The release store makes the filled entries visible to the kernel before the tail that
        // announces them.
        __atomic_store_n(q.sqTail, tail, __ATOMIC_RELEASE);
        const int rc = q.Enter(queued, queued);
        // Saved at once, since the plain calls below change errno before the last test needs it.
        const int enterError = rc < 0 ? errno : 0;
        ++m_dwEntries;
        // What the kernel did not take is taken back, and made call by call below.
        const unsigned taken = __atomic_load_n(q.sqHead, __ATOMIC_ACQUIRE) - start;
        // Left in place, the untaken entries would be submitted by the next part or run, with data
        // pointers and indices that belong to this one.
        if (taken < queued) __atomic_store_n(q.sqTail, start + taken, __ATOMIC_RELEASE);
        // Every taken call is waited for: its buffer is the caller's again only when it ended.
        for (unsigned reaped = 0; reaped < taken;) {
            unsigned head = *q.cqHead;
            // Pairs with the kernel's store of the tail: completions up to ready are fully written
            // when they are read below. The head needs no such load, as only this side moves it.
            const unsigned ready = __atomic_load_n(q.cqTail, __ATOMIC_ACQUIRE);
            for (; head != ready; ++head, ++reaped) {
                const io_uring_cqe& cqe = q.cqes[head & q.cqMask];
                QvSysSocketCall& call = part[cqe.user_data];
                // Interrupted, it is made again plainly (which goes on after a signal).
                call.result = cqe.res == -EINTR ? PlainCall(call) : CallResult(call.send, cqe.res);
            }
            // Gives the read slots back to the kernel; cqe must not be used after this point.
            __atomic_store_n(q.cqHead, head, __ATOMIC_RELEASE);
            // Submits nothing and sleeps for what is still missing. The three tolerated errors are
            // passing ones, so the loop simply looks at the ring again.
            if (reaped < taken && q.Enter(0, taken - reaped) < 0 && errno != EINTR && errno != EAGAIN &&
                errno != EBUSY) {
                std::abort();   // calls under way that cannot be waited for would write into freed buffers
            }
        }
        if (taken == queued) continue;
        // The kernel takes entries in the order they were queued, so the first taken calls with a
        // length are answered already. With 10 queued and 4 taken, the first four are passed over
        // and the other six are made plainly.
        int skip = int(taken);
        for (int i = 0; i < n; ++i) {
            if (part[i].length <= 0) continue;
            if (skip > 0) {
                --skip;
                continue;
            }
            part[i].result = PlainCall(part[i]);
        }
        // The queue refuses work for good (not a passing shortage): calls go one by one from now on.
        if (taken == 0 && enterError != EINTR && enterError != EAGAIN && enterError != EBUSY) {
            // q refers to the object deleted here, so nothing may use it afterwards. The current
            // part was answered by the loop above and done already points past it, so RunEach gets
            // just the remaining calls.
            delete m_pQueue;
            m_pQueue = nullptr;
            RunEach(calls + done, count - done);
            return;
        }
    }
}

uint32_t qvSysAddressFromText(const char* text) {
    if (!text) return QV_SYS_ADDR_NONE;
    in_addr addr{};
    // inet_aton reports failure apart from the address and stores it in network byte order, so no
    // conversion follows.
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
    // Without a socket type getaddrinfo would list each address once for each type. The call waits
    // for the resolver and holds up the calling thread meanwhile.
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
    // Stands when the list holds no IPv4 entry. *address is written only together with Ok, so a
    // failed look-up leaves the caller's value alone.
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

// The texts are literals, so the pointer stays valid and is not to be freed. Other, and a number
// outside the enum, reach the last return; with no default case, compilers can warn about a new
// code that lacks a text.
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
