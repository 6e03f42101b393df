#pragma once
// IPv4 sockets for the network engine: non-blocking stream and datagram
// sockets, readiness asked with a zero (or a given, bounded) wait, address
// text conversion and name resolution. Handles are plain ints, -1 for none;
// errors come back as our own codes, never errno. Main thread only.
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

// A new socket of the given kind (stream or datagram), or -1.
int qvSysSocketCreate(bool datagram);
bool qvSysSocketClose(int handle);
bool qvSysSocketSetBlocking(int handle, bool blocking);
bool qvSysSocketSetReuseAddress(int handle, bool reuse);
// address in network byte order (QV_SYS_ADDR_ANY for every local address).
bool qvSysSocketBind(int handle, uint32_t address, int port);
bool qvSysSocketListen(int handle, int backlog);
// The accepted handle, or -1 (nothing pending or a failure).
int qvSysSocketAccept(int handle);

enum class QvSysConnect { Done, InProgress, Failed };
// Starts a connect; `error` receives the system's error code on failure.
QvSysConnect qvSysSocketConnect(int handle, uint32_t address, int port, int* error);

// Readiness with a zero wait. An error condition (a refused connect) also
// counts as readable and writable, as the system reports it.
bool qvSysSocketCanRead(int handle);
bool qvSysSocketCanWrite(int handle);
// True when the socket has an error condition; *error receives the pending
// error (SO_ERROR), which is cleared by reading it.
bool qvSysSocketHasError(int handle, int* error);
// The pending error without waiting for a condition (0 when none); clears it.
int qvSysSocketTakeError(int handle);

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

// Dotted text "a.b.c.d" to an address in network byte order; QV_SYS_ADDR_NONE
// when the text is not a dotted address (no name look-up).
uint32_t qvSysAddressFromText(const char* text);
// Dotted text of an address in network byte order into out (at least 16 bytes).
void qvSysAddressToText(uint32_t address, char* out, size_t outSize);
// Resolves a host name to its first IPv4 address (network byte order).
QvSysResolveError qvSysResolveHost(const char* name, uint32_t* address);

// The system error code of the last failed call of this thread.
int qvSysSocketLastError();
