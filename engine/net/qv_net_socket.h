#pragma once
// QV_NetSocket: one owned IPv4 socket of the network engine, always
// non-blocking; readiness is asked with a zero wait so no call ever blocks.
// Failures are logged to the root log under the socket's name and answered
// with false, 0 or -1. Handles are the platform's: 0 is valid, -1 is none.
// Main thread only; not copyable.
#include "qv_sys_socket.h"

#include <cstdint>

namespace qv_base {
class QvLog;
}

// Socket kinds: 1 datagram, anything else stream (the engine uses 2).
constexpr int QV_NET_KIND_UDP = 1;
constexpr int QV_NET_KIND_TCP = 2;
constexpr int QV_NET_NAME_SIZE = 128;
// Listen queue lengths: the engine's own, and a request for the longest the
// system grants.
constexpr int QV_NET_LISTEN_BACKLOG = 5;
constexpr int QV_NET_LISTEN_BACKLOG_MAX = -1;

class QV_NetSocket {
public:
    QV_NetSocket();
    virtual ~QV_NetSocket();   // closes an open handle
    QV_NetSocket(const QV_NetSocket&) = delete;
    QV_NetSocket& operator=(const QV_NetSocket&) = delete;

    [[nodiscard]] bool Create(int kind);
    bool Attach(int handle);   // takes ownership of an accepted handle (0 included)
    bool Close();              // false when there was no handle

    // host null or exactly "localhost": every local address; otherwise a dotted address.
    [[nodiscard]] bool Bind(const char* host, int port);
    // backlog: connections the system keeps waiting for an accept; a
    // connect beyond it is left to retry (negative, QV_NET_LISTEN_BACKLOG_MAX:
    // the system's longest queue).
    [[nodiscard]] bool Listen(int backlog = QV_NET_LISTEN_BACKLOG);
    // Target: host read as a dotted address, else resolved by name; without a
    // host, the numeric address (network byte order). True when the connect
    // is under way or done.
    [[nodiscard]] bool Connect(const char* host, int port, uint32_t address);
    // The accepted handle (0 is valid), -1 on failure, whose kind goes to
    // *error. Logged, but for running out of descriptors, which lasts and is
    // for the caller to report once.
    int Accept(QvSysSocketError* error = nullptr);

    bool CanRead() const;
    bool CanWrite() const;
    // A failed connect shows here (logged at INFO with the error code).
    bool HasError();
    // The connect's pending error, None when it succeeded; reading clears it.
    QvSysSocketError TakeError();

    int Send(const void* data, int length);   // 0 when closed or it would block, -1 on failure
    int Recv(void* buffer, int size);         // 0 when closed or nothing to read, -1 on a closed peer or failure
    int SendTo(const void* data, int length, uint32_t address, int port);
    int RecvFrom(void* buffer, int size, uint32_t* address, int* port);

    bool SetNonBlocking();
    bool SetBlocking();
    bool SetSendBufferSize(int bytes);
    bool SetRecvBufferSize(int bytes);
    int GetSendBufferSize() const;
    int GetRecvBufferSize() const;
    bool SetReuseAddress(bool reuse);
    bool SetNoDelay(bool noDelay);
    // Stream sockets: a bind to port 0 leaves the port to the connect (see
    // qvSysSocketSetPortAtConnect); false where the system cannot.
    bool SetPortAtConnect(bool atConnect);

    // Each output optional; text needs 128 bytes. Port in host order,
    // address in network byte order.
    bool GetLocalAddress(char* text, int* port, uint32_t* address) const;
    bool GetPeerAddress(char* text, uint32_t* address, int* port) const;

    // Keeps the kind id; with a text, the name becomes "name(text)", cut to 127 characters.
    void SetName(int kindId, const char* text);
    const char* GetName() const { return m_szName; }
    int GetKindId() const { return m_iKindId; }
    int GetHandle() const { return m_iHandle; }
    bool IsOpen() const { return m_iHandle >= 0; }

private:
    int m_iHandle = -1;
    char m_szName[QV_NET_NAME_SIZE] = "QvNet";
    int m_iKindId = 1;
};

// Appends "(text)" to a name held in a 128-byte buffer, cutting at 127 characters.
void qvNetAppendName(char* name, const char* text);
