#pragma once
// The server side's interfaces: QV_NetServerNotify, which the owner
// implements to hear about accepted connections, their messages, errors and
// disconnects, and QV_NetServerStd, which keeps the owner's user data and the
// server's options. Main thread only.
#include <cstdint>

namespace qv_base {
class QvMemPacket;
}

class QV_NetClientTcp;
class QV_NetServerTcp;

class QV_NetServerNotify {
public:
    virtual ~QV_NetServerNotify() = default;
    // A new connection, already greeted with its seed.
    virtual void OnAccept(QV_NetServerTcp& server, QV_NetClientTcp& connection) = 0;
    // The connection broke (reason 0); it is deleted right after the call.
    virtual void OnDisconnect(QV_NetServerTcp& server, QV_NetClientTcp& connection, int reason) = 0;
    // One ordinary message in read mode, valid only during the call.
    virtual void OnReceive(QV_NetServerTcp& server, QV_NetClientTcp& connection, qv_base::QvMemPacket& packet) = 0;
    // The connection rejected a received frame; OnDisconnect follows at the next update.
    virtual void OnError(QV_NetServerTcp& server, QV_NetClientTcp& connection) = 0;
};

class QV_NetServerStd {
public:
    virtual ~QV_NetServerStd() = default;

    void SetUserData(int32_t first, int32_t second) {
        m_iUserData[0] = first;
        m_iUserData[1] = second;
    }
    void GetUserData(int32_t* first, int32_t* second) const {
        if (first) *first = m_iUserData[0];
        if (second) *second = m_iUserData[1];
    }
    void SetOption(uint8_t option) { m_byOption = option; }
    // The compression switches given to each connection accepted from now on.
    void SetCompression(bool compressOutgoing, bool acceptCompressed) {
        m_bCompress = compressOutgoing;
        m_bAcceptCompressed = acceptCompressed;
    }
    void SetIntOption(int32_t value) { m_iIntOption = value; }

protected:
    int32_t m_iUserData[2] = {0, 0};
    uint8_t m_byOption = 0;
    bool m_bCompress = true;
    bool m_bAcceptCompressed = true;
    int32_t m_iIntOption = -1;
};
