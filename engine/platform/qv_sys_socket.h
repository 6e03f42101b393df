#pragma once
// IPv4 sockets for the network engine: non-blocking stream and datagram
// sockets, readiness asked with a zero (or a given, bounded) wait, address
// text conversion and name resolution. Handles are plain ints: every value
// from 0 up is a valid handle (0 included), -1 means none or failure. The
// system's error numbers stop at this border: failures are reported as
// QvSysSocketError codes with a text of their own. Main thread only.
#include <cstddef>
#include <cstdint>

constexpr int QV_SYS_SOCKET_NONE = -1;
constexpr uint32_t QV_SYS_ADDR_NONE = 0xFFFFFFFFu;   // the invalid-address value
constexpr uint32_t QV_SYS_ADDR_ANY = 0;

// Outcome of a name resolution.
enum class QvSysResolveError {
    Ok,
    HostNotFound,   // authoritative "no such host"
    TryAgain,       // temporary failure of the resolver
    NoRecovery,     // permanent failure of the resolver
    NoData,         // the name exists but has no IPv4 address
    Other,
};

// Why a socket call failed. The numbers are ours and stable, so a logged code
// means the same on every host.
enum class QvSysSocketError : int {
    None = 0,
    WouldBlock = 1,           // nothing to do without waiting
    InProgress = 2,           // a non-blocking connect is under way
    Refused = 3,              // nobody listens at the target
    Reset = 4,                // the peer reset or aborted the connection
    TimedOut = 5,
    Unreachable = 6,          // no route to the network or the host
    AddressInUse = 7,
    AddressUnavailable = 8,   // not a local address, or no port left
    NotConnected = 9,         // the connection is shut down or was never made
    BadHandle = 10,           // not an open socket
    Invalid = 11,             // an argument or the socket's state does not allow the call
    NoResources = 12,         // out of descriptors, buffers or memory
    Denied = 13,              // not permitted (a privileged port, a broadcast address)
    Other = 14,
};

// A fixed English text for a code ("connection refused"); never null.
const char* qvSysSocketErrorText(QvSysSocketError error);
// The code of the last failed call of this thread (None before any failure).
QvSysSocketError qvSysSocketLastError();

// A new socket of the given kind (stream or datagram), or -1.
int qvSysSocketCreate(bool datagram);
bool qvSysSocketClose(int handle);
// Ends the sending side: the peer reads the end of the stream; this side still reads.
bool qvSysSocketShutdownSend(int handle);
bool qvSysSocketSetBlocking(int handle, bool blocking);
bool qvSysSocketSetReuseAddress(int handle, bool reuse);
// A stream socket then bound to port 0 takes its address at the bind and its
// port at the connect, as a socket connected without a bind does: the
// system then picks the port among those free for that one peer, where a
// bind must find one free for every peer, which slows down to milliseconds
// per bind once thousands of closed connections hold ports in their wait
// after close. False (nothing changed) where the system cannot.
bool qvSysSocketSetPortAtConnect(int handle, bool atConnect);
// address in network byte order (QV_SYS_ADDR_ANY for every local address).
bool qvSysSocketBind(int handle, uint32_t address, int port);
bool qvSysSocketListen(int handle, int backlog);
// The longest listen queue the system grants: its configured limit where it
// can be read, else the system's constant (SOMAXCONN). A larger backlog is cut
// to it by the system.
int qvSysSocketMaxBacklog();
// The accepted handle (which may be 0), or -1 when nothing is pending or the call failed.
int qvSysSocketAccept(int handle);

enum class QvSysConnect { Done, InProgress, Failed };
// Starts a connect; *error (optional) receives the reason on failure.
QvSysConnect qvSysSocketConnect(int handle, uint32_t address, int port, QvSysSocketError* error);

// Readiness with a zero wait. An error condition (a refused connect) also
// counts as readable and writable, as the system reports it.
bool qvSysSocketCanRead(int handle);
bool qvSysSocketCanWrite(int handle);
// True when the socket has an error condition; *error (optional) receives
// the socket's pending error, which is cleared by reading it (None when
// there is no condition).
bool qvSysSocketHasError(int handle, QvSysSocketError* error);
// The pending error without waiting for a condition (None when there is
// none); reading clears it.
QvSysSocketError qvSysSocketTakeError(int handle);

// Bytes sent, 0 when the call would block, -1 on any other failure.
int qvSysSocketSend(int handle, const void* data, int length);
// Bytes read; 0 when the call would block; -1 when the peer closed or on failure.
int qvSysSocketRecv(int handle, void* buffer, int size);
// Datagram forms; address in network byte order, port in host order.
int qvSysSocketSendTo(int handle, const void* data, int length, uint32_t address, int port);
int qvSysSocketRecvFrom(int handle, void* buffer, int size, uint32_t* address, int* port);

// Socket buffer sizes in bytes; the getters answer -1 on failure.
bool qvSysSocketSetSendBufferSize(int handle, int bytes);
bool qvSysSocketSetRecvBufferSize(int handle, int bytes);
int qvSysSocketGetSendBufferSize(int handle);
int qvSysSocketGetRecvBufferSize(int handle);
// Disables the small-write delay of stream sockets.
bool qvSysSocketSetNoDelay(int handle, bool noDelay);

// Address in network byte order, port in host order; false when the socket has none.
bool qvSysSocketLocalAddress(int handle, uint32_t* address, int* port);
bool qvSysSocketPeerAddress(int handle, uint32_t* address, int* port);

// Two connected local stream handles (tests and in-process links); false on failure.
bool qvSysSocketPair(int handles[2]);

// Waits at most timeoutMs for any of the handles to become readable (or to
// report an error). Answers the number of ready handles, 0 on time-out.
int qvSysSocketWaitReadable(const int* handles, int count, int timeoutMs);

// One handle of a wait: readable (or an error, or the peer's hang-up) always
// ends the wait; writable only when write is set. Negative handles are skipped.
struct QvSysSocketWait {
    int handle = QV_SYS_SOCKET_NONE;
    bool write = false;
};
// Waits at most timeoutMs (0: just asks) for any of the handles to be ready as
// asked. Answers the number of ready handles; 0 on time-out, and at once when
// a signal arrives, so the caller can look at what the signal set. No handle
// at all waits the time out. With ready (count entries), ready[i] tells
// whether item i was ready as asked (or had an error or hang-up).
int qvSysSocketWait(const QvSysSocketWait* items, int count, int timeoutMs, bool* ready = nullptr);

// A readiness set: sockets whose reads a loop asks one call about instead of
// trying each one. Each watched handle carries news the set raises when
// something new arrived (bytes, a connection, the peer's hang-up, an error)
// since the last take; m_bRead is the owner's to lower when a read found the
// socket empty. Edge-triggered: only new arrivals raise news, so a socket
// left with unread bytes keeps its raised flag, not a fresh report.
// m_bHangUp tells that the peer ended its sending side (or the socket hung up
// or failed): it came with the last bytes, so a read that comes back short
// has not emptied the socket, and only a read that sees the end has; it stays
// raised. qvSysPollerCreate answers a handle (QV_SYS_SOCKET_NONE on failure);
// a watch's news must outlive it (Unwatch before it goes).
struct QvSysPollNews {
    bool m_bRead = false;
    bool m_bHangUp = false;
};
int qvSysPollerCreate();
void qvSysPollerClose(int poller);
bool qvSysPollerWatch(int poller, int handle, QvSysPollNews* news);
bool qvSysPollerUnwatch(int poller, int handle);
// Raises the news of every watched handle that has some, without waiting;
// answers how many (0 when none, -1 on failure).
int qvSysPollerTake(int poller);

// Sends and reads on many sockets made in one system call where the system
// can (a queue shared with the kernel), else one call each: a server loop's
// socket calls cost more in entering the kernel than in their work. Each
// call's result is what qvSysSocketSend or qvSysSocketRecv would answer for
// it (bytes; 0 when it would block or length is 0; -1 on failure and, for a
// read, on the peer's close), and they are made in order. Every call has
// ended when Run returns: its buffer is the caller's again. Main thread of
// its owner only; not copyable.
struct QvSysSocketCall {
    int handle = QV_SYS_SOCKET_NONE;
    bool send = false;
    void* data = nullptr;   // what a send takes, or where a read puts its bytes
    int length = 0;
    int result = 0;
};
class QvSysSocketBatch {
public:
    // shared false: call by call whatever the system offers (tests compare the two).
    explicit QvSysSocketBatch(bool shared = true);
    ~QvSysSocketBatch();
    QvSysSocketBatch(const QvSysSocketBatch&) = delete;
    QvSysSocketBatch& operator=(const QvSysSocketBatch&) = delete;

    void Run(QvSysSocketCall* calls, int count);
    // False when each call is made on its own (no shared queue on this system).
    bool IsShared() const { return m_pQueue != nullptr; }
    // Kernel entries the runs made (tests: a run of many calls makes one).
    uint32_t GetEntries() const { return m_dwEntries; }

private:
    struct Queue;
    void RunEach(QvSysSocketCall* calls, int count);
    Queue* m_pQueue = nullptr;
    uint32_t m_dwEntries = 0;
};

// Dotted text "a.b.c.d" to an address in network byte order; QV_SYS_ADDR_NONE
// when the text is not a dotted address (no name look-up).
uint32_t qvSysAddressFromText(const char* text);
// Dotted text of an address in network byte order into out (at least 16 bytes).
void qvSysAddressToText(uint32_t address, char* out, size_t outSize);
// Resolves a host name to its first IPv4 address (network byte order).
QvSysResolveError qvSysResolveHost(const char* name, uint32_t* address);
