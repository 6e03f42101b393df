/*
 * Wraps one system socket handle in an object that opens or adopts it, puts it in non-blocking
 * mode, and moves stream or datagram data through the qvSys calls. The handle is the state nearly
 * all methods share, and -1 means no socket is held. Create or Attach has to come first; Bind and
 * Listen, or Connect, follow, and then the transfer calls. Failures come back as return values,
 * and many are also logged under the socket's name.
 */
#include "qv_net_socket.h"

#include "qv_log.h"

#include <cstdio>
#include <cstring>

using qv_base::GetLogger;

namespace {

// Each text carries its own newline, so Connect logs it through a bare "%s".
const char* ResolveErrorText(QvSysResolveError error) {
    switch (error) {
    case QvSysResolveError::HostNotFound: return "WSAError: Authoritative answer host not found.\n";
    case QvSysResolveError::TryAgain: return "WSAError: Nonauthoritative host not found, or server failure.\n";
    case QvSysResolveError::NoRecovery: return "WSAError: A nonrecoverable error occurred.\n";
    case QvSysResolveError::NoData: return "WSAError: Valid name, no data record of requested type.\n";
    default: return "WSAError: Unknown socket error.\n";
    }
}

// The match is exact and case-sensitive: "LocalHost" does not count and goes on to address parsing
// in Bind.
bool IsAnyHost(const char* host) { return host == nullptr || std::strcmp(host, "localhost") == 0; }

}  // namespace

// Adds text in parentheses after what name already holds, so "a" with "b" becomes "a(b)". The
// buffer must have QV_NET_NAME_SIZE bytes and text must not be null. When space runs out, the
// closing parenthesis is lost first.
void qvNetAppendName(char* name, const char* text) {
    // Built piece by piece: the result is cut at 127 characters like a bounded format.
    size_t length = strnlen(name, QV_NET_NAME_SIZE - 1);
    auto append = [&](const char* piece) {
        for (; *piece && length < QV_NET_NAME_SIZE - 1; ++piece) name[length++] = *piece;
    };
    append("(");
    append(text);
    append(")");
    name[length] = 0;
}

QV_NetSocket::QV_NetSocket() = default;

QV_NetSocket::~QV_NetSocket() { Close(); }

// Any socket already held is closed first. The result tells only whether a handle was obtained; a
// failed switch to non-blocking mode is logged but does not change it.
bool QV_NetSocket::Create(int kind) {
    Close();
    m_iHandle = qvSysSocketCreate(kind == QV_NET_KIND_UDP);
    if (m_iHandle < 0) return false;
    SetNonBlocking();
    return true;
}

// Takes over the handle, for instance one returned by Accept, and closes it later like its own. It
// must not be the handle already held, because Close runs before the assignment.
bool QV_NetSocket::Attach(int handle) {
    Close();
    m_iHandle = handle;
    SetNonBlocking();
    return true;
}

bool QV_NetSocket::Close() {
    if (m_iHandle < 0) return false;
    qvSysSocketClose(m_iHandle);
    // Resetting to -1 makes a second Close, including the destructor's, return false without
    // closing the same number again.
    m_iHandle = -1;
    return true;
}

// Null and "localhost" both bind to QV_SYS_ADDR_ANY. Other hosts must be address text, since no
// name lookup is done here. Every failure falls through to the single log call.
bool QV_NetSocket::Bind(const char* host, int port) {
    uint32_t address = QV_SYS_ADDR_ANY;
    bool ok = m_iHandle >= 0;
    if (ok && !IsAnyHost(host)) {
        address = qvSysAddressFromText(host);
        ok = address != QV_SYS_ADDR_NONE;
    }
    if (ok) ok = qvSysSocketBind(m_iHandle, address, port);
    if (!ok) {
        if (auto* log = GetLogger()) {
            log->Error("%s: bind socket error, IP=%s, Port=%d\n", m_szName, host ? host : "none", port);
        }
    }
    return ok;
}

bool QV_NetSocket::Listen(int backlog) {
    // Only a negative backlog selects the system maximum; 0 is passed on as it is.
    const int queue = backlog < 0 ? qvSysSocketMaxBacklog() : backlog;
    if (m_iHandle >= 0 && qvSysSocketListen(m_iHandle, queue)) return true;
    if (auto* log = GetLogger()) log->Error("%s: socket start listen error\n", m_szName);
    return false;
}

bool QV_NetSocket::Connect(const char* host, int port, uint32_t address) {
    if (m_iHandle < 0) return false;
    // A given host overrides address, which counts only when host is null. Text that does not
    // parse as an address yields QV_SYS_ADDR_NONE and is then resolved as a host name.
    uint32_t target = host ? qvSysAddressFromText(host) : address;
    if (target == QV_SYS_ADDR_NONE) {
        if (!host) return false;
        const QvSysResolveError rc = qvSysResolveHost(host, &target);
        if (rc != QvSysResolveError::Ok) {
            if (auto* log = GetLogger()) log->Error("%s", ResolveErrorText(rc));
            return false;
        }
    }
    QvSysSocketError error = QvSysSocketError::None;
    // Anything but Failed returns true, so true does not prove that the connection is already
    // established.
    if (qvSysSocketConnect(m_iHandle, target, port, &error) != QvSysConnect::Failed) return true;
    if (auto* log = GetLogger()) log->Error("%s: Socket connect error = %d\n", m_szName, int(error));
    return false;
}

// Returns a raw handle that the caller then owns, or -1. On success the error output is left
// untouched.
int QV_NetSocket::Accept(QvSysSocketError* error) {
    const int handle = m_iHandle >= 0 ? qvSysSocketAccept(m_iHandle) : -1;
    if (handle >= 0) return handle;
    // The error is read before any logging, as other system calls in between could overwrite it.
    const QvSysSocketError kind = m_iHandle >= 0 ? qvSysSocketLastError() : QvSysSocketError::BadHandle;
    if (error) *error = kind;
    // NoResources is reported to the caller but kept out of the log.
    if (kind == QvSysSocketError::NoResources) return -1;
    if (auto* log = GetLogger()) log->Error("%s: accept new socket error\n", m_szName);
    return -1;
}

bool QV_NetSocket::CanRead() const { return qvSysSocketCanRead(m_iHandle); }

bool QV_NetSocket::CanWrite() const { return qvSysSocketCanWrite(m_iHandle); }

bool QV_NetSocket::HasError() {
    QvSysSocketError error = QvSysSocketError::None;
    if (!qvSysSocketHasError(m_iHandle, &error)) return false;
    if (auto* log = GetLogger()) log->Info("%s: Socket except error = %d\n", m_szName, int(error));
    return true;
}

QvSysSocketError QV_NetSocket::TakeError() {
    return m_iHandle >= 0 ? qvSysSocketTakeError(m_iHandle) : QvSysSocketError::None;
}

// The socket is non-blocking: a call that cannot go on answers "would block"
// (0) at once, so no readiness poll is needed before it.
int QV_NetSocket::Send(const void* data, int length) {
    // Without a handle the answer is 0, the same as "would block", so callers cannot tell the two
    // apart by the result.
    if (m_iHandle < 0) return 0;
    return qvSysSocketSend(m_iHandle, data, length);
}

int QV_NetSocket::Recv(void* buffer, int size) {
    if (m_iHandle < 0) return 0;
    // A closed peer reads as -1, as a failure does.
    return qvSysSocketRecv(m_iHandle, buffer, size);
}

// Here 0 means only that the socket was not ready. Once the call is made, any result of 0 or less
// becomes -1. RecvFrom follows the same scheme.
int QV_NetSocket::SendTo(const void* data, int length, uint32_t address, int port) {
    if (!CanWrite()) return 0;
    const int sent = qvSysSocketSendTo(m_iHandle, data, length, address, port);
    return sent > 0 ? sent : -1;
}

int QV_NetSocket::RecvFrom(void* buffer, int size, uint32_t* address, int* port) {
    if (!CanRead()) return 0;
    const int got = qvSysSocketRecvFrom(m_iHandle, buffer, size, address, port);
    return got > 0 ? got : -1;
}

bool QV_NetSocket::SetNonBlocking() {
    if (m_iHandle >= 0 && qvSysSocketSetBlocking(m_iHandle, false)) return true;
    if (auto* log = GetLogger()) log->Error("%s: set nonblocking mode failed,IOCTLSOCKET = %d", m_szName, -1);
    return false;
}

bool QV_NetSocket::SetBlocking() {
    if (m_iHandle >= 0 && qvSysSocketSetBlocking(m_iHandle, true)) return true;
    if (auto* log = GetLogger()) log->Error("%s: set blocking mode failed,IOCTLSOCKET = %d", m_szName, -1);
    return false;
}

// The option setters and getters from here on pass the handle unchecked, so with no socket open
// the system layer receives -1.
bool QV_NetSocket::SetSendBufferSize(int bytes) { return qvSysSocketSetSendBufferSize(m_iHandle, bytes); }

bool QV_NetSocket::SetRecvBufferSize(int bytes) { return qvSysSocketSetRecvBufferSize(m_iHandle, bytes); }

int QV_NetSocket::GetSendBufferSize() const { return qvSysSocketGetSendBufferSize(m_iHandle); }

int QV_NetSocket::GetRecvBufferSize() const { return qvSysSocketGetRecvBufferSize(m_iHandle); }

bool QV_NetSocket::SetReuseAddress(bool reuse) { return qvSysSocketSetReuseAddress(m_iHandle, reuse); }

bool QV_NetSocket::SetNoDelay(bool noDelay) { return qvSysSocketSetNoDelay(m_iHandle, noDelay); }

bool QV_NetSocket::SetPortAtConnect(bool atConnect) { return qvSysSocketSetPortAtConnect(m_iHandle, atConnect); }

// Each output may be null if not wanted, and none is written on failure. A text buffer must hold
// QV_NET_NAME_SIZE bytes.
bool QV_NetSocket::GetLocalAddress(char* text, int* port, uint32_t* address) const {
    uint32_t addr = 0;
    int p = 0;
    if (!qvSysSocketLocalAddress(m_iHandle, &addr, &p)) return false;
    if (text) qvSysAddressToText(addr, text, QV_NET_NAME_SIZE);
    if (port) *port = p;
    if (address) *address = addr;
    return true;
}

// The address comes before the port here, the reverse of GetLocalAddress.
bool QV_NetSocket::GetPeerAddress(char* text, uint32_t* address, int* port) const {
    uint32_t addr = 0;
    int p = 0;
    if (!qvSysSocketPeerAddress(m_iHandle, &addr, &p)) return false;
    if (text) qvSysAddressToText(addr, text, QV_NET_NAME_SIZE);
    if (address) *address = addr;
    if (port) *port = p;
    return true;
}

// Names accumulate rather than replace each other: "a" and then "b" adds "(a)(b)". Null text
// changes only the kind id.
void QV_NetSocket::SetName(int kindId, const char* text) {
    m_iKindId = kindId;
    if (text) qvNetAppendName(m_szName, text);
}
