/*
 * Sends network events in two steps: GetPacket begins a borrowed packet and writes the message
 * header, and Send later passes that same packet to the socket or the client. A null from
 * GetPacket means no message was begun.
 */
#include "net_remote_event.h"

#include "client_globals.h"
#include "game_client.h"
#include "game_system.h"
#include "qv_mem_packet.h"
#include "qv_net_client.h"

using qv_base::QvArgWord;
using qv_base::QvEventDef;
using qv_base::QvMemPacket;

QvMemPacket* CNetRemoteEvent::GetPacket(QvArgWord /*target*/, const QvEventDef* /*event*/) {
    if (!m_pPacket) return nullptr;
    m_pPacket->BeginWrite();
    if (!m_pPacket->WriteValue(m_wMsgId)) return nullptr;
    return m_pPacket;
}

bool CNetRemoteEvent::Send(QvArgWord /*target*/, const QvEventDef* /*event*/, QvMemPacket* packet) {
    return m_pSocket && packet && m_pSocket->Send(*packet);
}

CNetRemoteEvent_Clt::CNetRemoteEvent_Clt(CGameClient& client) : m_Client(client) {}

bool CNetRemoteEvent_Clt::Send(QvArgWord /*target*/, const QvEventDef* /*event*/, QvMemPacket* packet) {
    // The socket only decides whether sending is allowed here; the packet itself goes out through
    // m_Client.
    if (!m_pSocket || !packet) return false;
    return m_Client.Send(packet);
}

QvMemPacket* CNetSysEventClient::GetPacket(QvArgWord /*target*/, const QvEventDef* /*event*/) {
    QvMemPacket* packet = GetMemPacket();
    // The buffer is shared by the senders, so one message must be sent before the next is begun.
    if (!packet || !m_pOwner) return nullptr;
    packet->BeginWrite();
    // The system's index travels as one byte, so it must stay within 0 to 255.
    if (!packet->WriteValue(MSG_C2S_SYS_EVENT) || !packet->WriteValue(uint8_t(m_pOwner->GetIndex()))) return nullptr;
    return packet;
}

bool CNetSysEventClient::Send(QvArgWord target, const QvEventDef* /*event*/, QvMemPacket* packet) {
    if (target != 0 || !packet) return false;
    CGameClient* client = GetGameClient();
    return client && client->Send(packet);
}
