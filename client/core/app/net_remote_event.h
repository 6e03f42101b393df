#pragma once
// The remote senders through which network events leave the client.
// CNetRemoteEvent writes a message id and sends through a socket;
// CNetRemoteEvent_Clt is the client object's own sender (message 1016, through
// the client's current connection); CNetSysEventClient is the sender each
// client game system installs (message 1017 with the system's id, through
// the client). All build in the one outgoing packet buffer (GetMemPacket) or
// the packet they were given; none owns a socket or a packet. Main thread only.
#include "qv_event_remote.h"

#include <cstdint>

class CGameClient;
class CGameSystemImp;
class QV_NetClient;

// Client-to-server messages of the connection.
constexpr uint16_t MSG_C2S_EVENT = 1016;        // u16 event index, the event's arguments
constexpr uint16_t MSG_C2S_SYS_EVENT = 1017;    // u8 game-system id, u16 event index, the arguments
constexpr uint16_t MSG_C2S_GURL = 1019;         // string: a gurl request text
constexpr int GURL_TEXT_CAPACITY = 200;         // bytes with the terminating zero

class CNetRemoteEvent : public qv_base::QvEventRemoteSender {
public:
    explicit CNetRemoteEvent(qv_base::QvEventSet* set = nullptr) : QvEventRemoteSender(set) {}

    // Begins the packet with the message id; null without a packet.
    qv_base::QvMemPacket* GetPacket(qv_base::QvArgWord target, const qv_base::QvEventDef* event) override;
    // The socket's send; false without a socket.
    bool Send(qv_base::QvArgWord target, const qv_base::QvEventDef* event, qv_base::QvMemPacket* packet) override;

    void SetSocket(QV_NetClient* socket) { m_pSocket = socket; }
    QV_NetClient* GetSocket() const { return m_pSocket; }
    void SetPacket(qv_base::QvMemPacket* packet) { m_pPacket = packet; }
    void SetMessageId(uint16_t id) { m_wMsgId = id; }

protected:
    QV_NetClient* m_pSocket = nullptr;           // borrowed from the network engine
    qv_base::QvMemPacket* m_pPacket = nullptr;   // borrowed
    uint16_t m_wMsgId = 0;
};

class CNetRemoteEvent_Clt final : public CNetRemoteEvent {
public:
    explicit CNetRemoteEvent_Clt(CGameClient& client);
    // False without a socket; otherwise the client's send on its current connection.
    bool Send(qv_base::QvArgWord target, const qv_base::QvEventDef* event, qv_base::QvMemPacket* packet) override;

private:
    CGameClient& m_Client;
};

class CNetSysEventClient final : public qv_base::QvEventRemoteSender {
public:
    // owner: the game system whose id the messages carry (borrowed; it installs this sender).
    explicit CNetSysEventClient(CGameSystemImp* owner) : m_pOwner(owner) {}

    // The global packet buffer begun with 1017 and the owner's id; null
    // without a buffer or an owner.
    qv_base::QvMemPacket* GetPacket(qv_base::QvArgWord target, const qv_base::QvEventDef* event) override;
    // An explicit target sends nothing (false): the server addresses game
    // systems, not objects. Otherwise the client's send.
    bool Send(qv_base::QvArgWord target, const qv_base::QvEventDef* event, qv_base::QvMemPacket* packet) override;

    CGameSystemImp* GetOwner() const { return m_pOwner; }

private:
    CGameSystemImp* m_pOwner;
};
