#pragma once
// The client connection's interfaces: QV_NetClientNotify, which the owner
// implements to hear about connects, messages, errors and disconnects, and
// QV_NetClientStd, the part of a connection that keeps the owner's user data
// and the compression switches. Main thread only.
#include <cstdint>

namespace qv_base {
class QvMemPacket;
}

class QV_NetClientTcp;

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

// User data and compression switches shared by every kind of connection.
class QV_NetClientStd {
public:
    virtual ~QV_NetClientStd() = default;

    void SetUserData(int32_t first, int32_t second) {
        m_iUserData[0] = first;
        m_iUserData[1] = second;
    }
    void GetUserData(int32_t* first, int32_t* second) const {
        if (first) *first = m_iUserData[0];
        if (second) *second = m_iUserData[1];
    }
    void SetCompression(bool compressOutgoing, bool acceptCompressed) {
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
