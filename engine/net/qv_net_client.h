#pragma once
// The client connection's interfaces: QV_NetClientNotify, which the owner
// implements to hear about connects, messages, errors and disconnects;
// QV_NetClient, the abstract connection; and QV_NetClientStd, the part of a
// connection that keeps the owner's user data and the compression switches.
// Main thread only.
#include <cstdint>

namespace qv_base {
class QvMemPacket;
}

class QV_NetClientTcp;
class QV_NetDeviceStd;

// Results of OnConnect.
constexpr int QV_NET_CONNECT_OK = 0;
constexpr int QV_NET_CONNECT_FAILED = 1;
constexpr int QV_NET_CONNECT_VERSION = 2;
constexpr int QV_NET_CONNECT_TIMEOUT = 3;

class QV_NetClientNotify {
public:
    virtual ~QV_NetClientNotify() = default;
    // 0 connected (seed received), 1 connecting failed, 2 wrong protocol
    // version, 3 time-out. Any result but 0 comes with the connection closed.
    virtual void OnConnect(QV_NetClientTcp& client, int result) = 0;
    // One ordinary message in read mode; the packet is reused after the call.
    virtual void OnReceive(QV_NetClientTcp& client, qv_base::QvMemPacket& packet) = 0;
    // The connection broke (reason 1) and is closed.
    virtual void OnDisconnect(QV_NetClientTcp& client, int reason) = 0;
    // A received frame was rejected; OnDisconnect follows at the next tick.
    virtual void OnError(QV_NetClientTcp& /*client*/) {}
};

struct QV_NetClientStats {
    uint32_t m_dwRoundTripMs = 0;
    uint32_t m_dwPacketsSent = 0;
    uint32_t m_dwPacketsReceived = 0;
    uint32_t m_dwWireBytesSent = 0;
    uint32_t m_dwWireBytesReceived = 0;
    uint32_t m_dwAverageSendRate = 0;   // wire bytes per second since connecting
    uint32_t m_dwAverageRecvRate = 0;
    uint32_t m_dwSendRate = 0;          // over the last window of at least a second
    uint32_t m_dwRecvRate = 0;
    float m_fSendSaving = 0.0f;         // (before compression - wire) / before compression
    float m_fRecvSaving = 0.0f;
};

// One connection as its owner and the network engine see it. The engine
// creates, ticks and deletes connections; owners close them, never delete them.
class QV_NetClient {
public:
    virtual ~QV_NetClient() = default;

    virtual void SetUserData(int32_t first, int32_t second) = 0;
    virtual void GetUserData(int32_t* first, int32_t* second) const = 0;
    // Socket bound to the local host and port ("localhost" or none: any
    // address); notify is borrowed and may be null.
    [[nodiscard]] virtual bool Open(const char* localHost, int localPort, QV_NetClientNotify* notify) = 0;
    // Starts a non-blocking connect (dotted address, else a name look-up).
    [[nodiscard]] virtual bool Connect(const char* host, int port) = 0;
    virtual void Reconnect(int delayMs) = 0;
    // The engine stops ticking the connection and deletes it once the delay has passed.
    virtual void Close(int delayMs) = 0;
    // One ordinary message, flushed at once; false when it cannot go out.
    virtual bool Send(const qv_base::QvMemPacket& packet) = 0;
    virtual void SetName(int kindId, const char* text) = 0;
    virtual void SetCompression(bool compressOutgoing, bool acceptCompressed) = 0;
    virtual void GetStatistics(QV_NetClientStats& out) const = 0;
    // Positive arguments set the send ring's maximum and the socket's send buffer, in KB.
    virtual void SetBufferSizes(int maxSendRingKB, int socketSendBufferKB) = 0;
    // text needs 128 bytes; each output optional.
    virtual bool GetPeerAddress(char* text, uint32_t* address, int* port) const = 0;
    virtual void Tick() = 0;
    virtual int GetState() const = 0;
    virtual void ReleaseBuffers() = 0;
    virtual bool IsCloseDue() const = 0;
    virtual bool IsClosing() const = 0;
    virtual QV_NetDeviceStd* GetDevice() const = 0;
    virtual void SetDevice(QV_NetDeviceStd* device) = 0;
};

// User data and compression switches shared by every kind of connection.
class QV_NetClientStd : public QV_NetClient {
public:
    void SetUserData(int32_t first, int32_t second) override {
        m_iUserData[0] = first;
        m_iUserData[1] = second;
    }
    void GetUserData(int32_t* first, int32_t* second) const override {
        if (first) *first = m_iUserData[0];
        if (second) *second = m_iUserData[1];
    }
    void SetCompression(bool compressOutgoing, bool acceptCompressed) override {
        m_bCompress = compressOutgoing;
        m_bAcceptCompressed = acceptCompressed;
    }
    bool IsCompressing() const { return m_bCompress; }
    bool IsAcceptingCompressed() const { return m_bAcceptCompressed; }

protected:
    int32_t m_iUserData[2] = {0, 0};
    uint8_t m_byOption = 1;
    bool m_bCompress = true;
    bool m_bAcceptCompressed = true;
};
