#pragma once
// CNetNotify: the sink through which the client's connection reports. Every
// report names its socket; the client acts only on reports of the socket it
// holds now, so a socket it has closed (the one a redirect left behind) can
// neither drop the new connection nor deliver messages. A received message's
// id is read and the rest handed to the current stage. One sink serves the
// client's connections in turn (it keeps no state of its own besides the
// client); it lives as long as the client. Main thread only.
#include "qv_net_client.h"

class CGameClient;

class CNetNotify final : public QV_NetClientNotify {
public:
    explicit CNetNotify(CGameClient& client) : m_Client(client) {}

    void OnConnect(QV_NetClientTcp& socket, int error) override;
    // Reads the u16 message id (a packet too short for one is dropped) and
    // dispatches the rest to the current stage.
    void OnReceive(QV_NetClientTcp& socket, qv_base::QvMemPacket& packet) override;
    void OnDisconnect(QV_NetClientTcp& socket, int reason) override;
    void OnError(QV_NetClientTcp& /*socket*/) override {}

private:
    CGameClient& m_Client;
};
