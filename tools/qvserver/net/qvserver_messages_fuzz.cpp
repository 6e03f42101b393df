// Feeds the scripted server's readers of client messages arbitrary messages
// over one connection: the list server's query, the login server's login,
// PIN and world choice, the game server's ticket, role creation, deletion and
// entry, and what a user sends in the world (events, chat, creature
// requests). The first input byte picks where the connection starts (each
// step of the road set up as a real client would have reached it); the rest
// is messages, each a header byte (bits 0-4: bytes of the bit part; bit 7:
// the event id after the message id, and after 1017's system byte, becomes
// the wire id of one of the client events the world serves, chosen by its
// own value), a 16-bit length of the byte part, the bit part, then the byte
// part (the message id first). The
// connection is one end of a socket pair whose other end is drained; every
// input has a server, sessions and world of its own.
#include "qv_fuzz_fail.h"
#include "qvserver_impl.h"

#include "gs_npc.h"
#include "qv_decl_shared_events.h"
#include "qv_event.h"
#include "qv_md5.h"
#include "qv_net_client_tcp.h"
#include "qv_net_device.h"
#include "qv_net_server_tcp.h"
#include "qv_sys_socket.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

namespace {

using qv_base::QvMemPacket;

enum EStart : uint8_t { LIST, LOGIN, LOGIN_PIN, LOGIN_AUTHED, GAME_TICKET, GAME_ROLES, IN_WORLD, START_COUNT };

const SQvTicket TICKET_PARTS{1, 2, {3, 4, 5, 6, 7, 8, 9, 10}, {}, 0};

// The engine's clock, stepped by each input: runs are the same every time.
uint32_t g_dwNow = 5000000;

QvDigest Md5Of(const char* text) {
    QvDigest digest{};
    qv_base::qvMD5Buffer(text, std::strlen(text), digest.data());
    return digest;
}

// What a server needs that outlives one input: the event and object systems
// and the network engine.
struct SProcess {
    CQvServerSystems systems;
    QV_NetDeviceStd device{[] { return g_dwNow; }};
    SProcess() {
        static_cast<void>(&CGameNpc::s_classType);   // the NPC class is linked in
        if (!device.Init(nullptr)) qv_fuzz::Fail("qvserver messages fuzz", "the network engine does not start");
    }
};

class NoNotify final : public QV_NetServerNotify {
public:
    void OnAccept(QV_NetServerTcp&, QV_NetClientTcp&) override {}
    void OnDisconnect(QV_NetServerTcp&, QV_NetClientTcp&, int) override {}
    void OnReceive(QV_NetServerTcp&, QV_NetClientTcp&, QvMemPacket&) override {}
    void OnError(QV_NetServerTcp&, QV_NetClientTcp&) override {}
};

// Reads what the server sent, so that its sends never wait.
void Drain(int handle) {
    static uint8_t sink[65536];
    while (qvSysSocketRecv(handle, sink, int(sizeof sink)) > 0) {
    }
}

bool Listen(QV_NetDeviceStd& device, QV_NetServerTcp*& server, QV_NetServerNotify& notify) {
    server = device.CreateServer(2);
    return server != nullptr && server->Listen("127.0.0.1", 0, &notify);
}

// Whether the server still serves the connection in its role.
bool Served(const CQvServer::Impl& server, QV_NetClientTcp* connection, EStart start) {
    if (start == LIST) return server.m_listSessions.count(connection) != 0;
    if (start <= LOGIN_AUTHED) return server.m_loginSessions.count(connection) != 0;
    return server.m_gameSessions.count(connection) != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SProcess process;
    if (size < 1) return 0;
    const EStart start = EStart(data[0] % START_COUNT);
    ++data;
    --size;

    static const qv_base::QvEventDef* const EVENTS[] = {&g_evuser_move_to, &g_evuser_play_pose, &g_evuser_sit,
                                                        &g_evuser_clear_action, &g_evc2s_chat};
    QV_NetDeviceStd& device = process.device;
    int pair[2] = {-1, -1};
    if (!qvSysSocketPair(pair)) qv_fuzz::Fail("qvserver messages fuzz", "no socket pair");
    (void)qvSysSocketSetBlocking(pair[1], false);
    NoNotify notify;
    {
        auto server = std::make_unique<CQvServer::Impl>(device, [](const std::string&) {});
        QvServerOptions& options = server->m_options;
        std::string error;
        if (!server->m_accounts.LoadText("hero " + qvDigestHex(Md5Of("secret")) + " -\npinned " +
                                             qvDigestHex(Md5Of("secret")) + " " + qvDigestHex(Md5Of("1234")) + "\n",
                                         "accounts", error) ||
            server->m_roles.Create("hero", "Hero", 0, 0, 0, 0, nullptr) != QVS_CREATE_OK ||
            !server->m_world.Init(options, error) || !Listen(device, server->m_pLogin, notify) ||
            !Listen(device, server->m_pGame, notify)) {
            qv_fuzz::Fail("qvserver messages fuzz", "the server does not start");
        }
        // Not deleted here: the engine deletes a connection that is closed,
        // this one is owned by the input.
        QV_NetClientTcp connection(&device);
        if (!connection.Attach(pair[0])) qv_fuzz::Fail("qvserver messages fuzz", "the connection does not attach");

        // The road up to the input's starting point.
        switch (start) {
        case LIST: server->m_listSessions[&connection] = server->Now(); break;
        case LOGIN:
        case LOGIN_PIN:
        case LOGIN_AUTHED: {
            server->LoginAccept(connection);
            SQvLoginSession& session = server->m_loginSessions[&connection];
            if (start == LOGIN_PIN) {
                session.m_stage = EQvLoginStage::WaitPin;
                session.m_strAccount = "pinned";
            } else if (start == LOGIN_AUTHED) {
                session.m_stage = EQvLoginStage::Authed;
                session.m_strAccount = "hero";
            }
            break;
        }
        case GAME_TICKET:
        case GAME_ROLES:
        case IN_WORLD: {
            server->GameAccept(connection);
            SQvTicket ticket = TICKET_PARTS;
            ticket.m_strAccount = "hero";
            ticket.m_dwExpires = server->Now() + 60000;
            server->m_tickets.push_back(ticket);
            if (start == GAME_TICKET) break;
            SQvGameSession& session = server->m_gameSessions[&connection];
            session.m_strAccount = "hero";
            session.m_stage = EQvGameStage::Roles;
            if (start == GAME_ROLES) break;
            const auto roles = server->m_roles.ListOf("hero");
            if (roles.empty() || !server->m_world.Enter(&connection, *roles.front()))
                qv_fuzz::Fail("qvserver messages fuzz", "the role cannot enter");
            session.m_stage = EQvGameStage::InWorld;
            break;
        }
        default: break;
        }
        connection.Flush();
        Drain(pair[1]);

        QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        size_t at = 0;
        while (at + 3 <= size && Served(*server, &connection, start)) {
            const uint8_t header = data[at];
            const size_t bitBytes = header & 31;
            const size_t byteCount = size_t(data[at + 1] | data[at + 2] << 8);
            at += 3;
            if (size - at < bitBytes + byteCount) break;
            const uint8_t* bits = data + at;
            uint8_t bytes[QvMemPacket::MAX_BYTES];
            if (byteCount > sizeof bytes) break;
            std::memcpy(bytes, data + at + bitBytes, byteCount);
            at += bitBytes + byteCount;
            // The event id follows the message id (and the system byte of 1017).
            const size_t eventAt = byteCount >= 2 && (bytes[0] | bytes[1] << 8) == QVS_MSG_CLIENT_SYS_EVENT ? 3 : 2;
            if ((header & 0x80) && byteCount >= eventAt + 2) {
                const uint16_t pick = uint16_t(bytes[eventAt] | bytes[eventAt + 1] << 8);
                const uint16_t id = uint16_t(EVENTS[pick % std::size(EVENTS)]->GetRemoteID());
                bytes[eventAt] = uint8_t(id);
                bytes[eventAt + 1] = uint8_t(id >> 8);
            }
            if (!packet.LoadData(bytes, int32_t(byteCount), bits, int32_t(bitBytes * 8))) continue;
            packet.BeginRead();
            if (start == LIST) server->ListReceive(connection, packet);
            else if (start <= LOGIN_AUTHED) server->LoginReceive(connection, packet);
            else server->GameReceive(connection, packet);
            if (packet.GetBytePos() > packet.GetByteLimit())
                qv_fuzz::Fail("qvserver messages fuzz", "a message was read past its end");
            connection.Flush();
            Drain(pair[1]);
        }
        server->m_world.Tick(server->Now() + 100000);
        connection.Flush();
        Drain(pair[1]);
        // As the engine reports a connection that went.
        if (start >= GAME_TICKET) server->GameDisconnect(connection);
        server->Drop(connection, 0);
        server.reset();
    }
    qvSysSocketClose(pair[1]);
    // The listeners the input made are deleted by the engine's next update
    // once their close is due.
    g_dwNow += 1000;
    device.Update(0);
    if (device.GetServerCount() != 0 || device.GetClientCount() != 0)
        qv_fuzz::Fail("qvserver messages fuzz", "the engine keeps what the input made");
    return 0;
}
