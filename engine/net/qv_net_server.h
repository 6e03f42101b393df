#pragma once
// The server side's interfaces: QV_NetServerNotify, which the owner
// implements to hear about accepted connections, their messages, errors and
// disconnects; QV_NetServer, the abstract server; and QV_NetServerStd, which
// keeps the owner's user data and the server's options. Main thread only.
#include <cstdint>

namespace qv_base {
class QvMemPacket;
}

class QV_NetClientTcp;
class QV_NetDeviceStd;
class QV_NetServerTcp;

// Reasons of QV_NetServerNotify::OnDisconnect.
constexpr int QV_NET_SERVER_BROKEN = 0;   // the peer closed, the link failed, or it fell silent
constexpr int QV_NET_SERVER_SILENT = 1;   // no message within the server's first-message limit

class QV_NetServerNotify {
public:
    virtual ~QV_NetServerNotify() = default;
    // A new connection, already greeted with its seed.
    virtual void OnAccept(QV_NetServerTcp& server, QV_NetClientTcp& connection) = 0;
    // The connection broke (QV_NET_SERVER_BROKEN) or was cut off for saying
    // nothing (QV_NET_SERVER_SILENT); it is deleted right after the call.
    virtual void OnDisconnect(QV_NetServerTcp& server, QV_NetClientTcp& connection, int reason) = 0;
    // One ordinary message in read mode, valid only during the call.
    virtual void OnReceive(QV_NetServerTcp& server, QV_NetClientTcp& connection, qv_base::QvMemPacket& packet) = 0;
    // The connection rejected a received frame; OnDisconnect follows at the next update.
    virtual void OnError(QV_NetServerTcp& server, QV_NetClientTcp& connection) = 0;
};

// One listening server as its owner and the network engine see it. The
// engine creates, updates and deletes servers; owners close them.
class QV_NetServer {
public:
    virtual ~QV_NetServer() = default;

    virtual void SetUserData(int32_t first, int32_t second) = 0;
    virtual void GetUserData(int32_t* first, int32_t* second) const = 0;
    // Listens on host and port ("localhost" or none: every address); notify is
    // borrowed and must outlive the server. False when bind or listen fails.
    [[nodiscard]] virtual bool Listen(const char* host, int port, QV_NetServerNotify* notify) = 0;
    // The engine stops updating the server and deletes it once the delay has passed.
    virtual void Close(int delayMs) = 0;
    virtual void SetOption(uint8_t option) = 0;
    virtual void SetCompression(bool compressOutgoing, bool acceptCompressed) = 0;
    virtual void SetIntOption(int32_t value) = 0;
    // Accepts what is pending, then serves every connection once.
    virtual void Update() = 0;
    // Closes the listener and deletes every connection; the owner is not notified.
    virtual void Shutdown() = 0;
    virtual bool IsCloseDue() const = 0;
    virtual bool IsClosing() const = 0;
    virtual QV_NetDeviceStd* GetDevice() const = 0;
    virtual void SetDevice(QV_NetDeviceStd* device) = 0;
};

// User data and options; nothing in the engine reads the options.
class QV_NetServerStd : public QV_NetServer {
public:
    void SetUserData(int32_t first, int32_t second) override {
        m_iUserData[0] = first;
        m_iUserData[1] = second;
    }
    void GetUserData(int32_t* first, int32_t* second) const override {
        if (first) *first = m_iUserData[0];
        if (second) *second = m_iUserData[1];
    }
    void SetOption(uint8_t option) override { m_byOption = option; }
    // The compression switches given to each connection accepted from now on.
    void SetCompression(bool compressOutgoing, bool acceptCompressed) override {
        m_bCompress = compressOutgoing;
        m_bAcceptCompressed = acceptCompressed;
    }
    void SetIntOption(int32_t value) override { m_iIntOption = value; }

protected:
    int32_t m_iUserData[2] = {0, 0};
    uint8_t m_byOption = 0;
    bool m_bCompress = true;
    bool m_bAcceptCompressed = true;
    int32_t m_iIntOption = -1;
};
