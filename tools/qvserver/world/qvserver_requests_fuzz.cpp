// Feeds the game server's readers of a user's requests in a world started on
// the sample data (item tables, shops, skills, guilds, crafting: the systems
// that exist only with item data): the user is in the world, and each request
// names its event through a dictionary of every client-to-server event the
// catalogue declares (in the order of their names), so that the fuzzer reaches each system's reader without
// guessing its wire id. Input: requests, each a header byte (bit 0: message
// 1017 with the next byte as its system byte, else 1016), a 16-bit pick of the
// event (modulo the dictionary), a length byte and that many argument bytes
// as the wire carries them. One server and world serve the whole run (loading
// the tables takes longer than many inputs); each input enters the world on a
// connection of its own and leaves it. The server must answer without a
// crash, an overrun, a hang or a read past a message's end.
#include "qv_fuzz_fail.h"
#include "qvserver_impl.h"

#include "gs_npc.h"
#include "qv_declarations.h"
#include "qv_event_def.h"
#include "qv_event_remote.h"
#include "qv_md5.h"
#include "qv_net_client_tcp.h"
#include "qv_net_device.h"
#include "qv_net_server_tcp.h"
#include "qv_sys_socket.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using qv_base::QvMemPacket;

// The engine's clock, stepped by each input.
uint32_t g_dwRequestNow = 5000000;

class RequestsNoNotify final : public QV_NetServerNotify {
public:
    void OnAccept(QV_NetServerTcp&, QV_NetClientTcp&) override {}
    void OnDisconnect(QV_NetServerTcp&, QV_NetClientTcp&, int) override {}
    void OnReceive(QV_NetServerTcp&, QV_NetClientTcp&, QvMemPacket&) override {}
    void OnError(QV_NetServerTcp&, QV_NetClientTcp&) override {}
};

void RequestsDrain(int handle) {
    static uint8_t sink[65536];
    while (qvSysSocketRecv(handle, sink, int(sizeof sink)) > 0) {
    }
}

// The server, its world on the sample data and the event dictionary, for the run.
struct SRequestsProcess {
    CQvServerSystems systems;
    QV_NetDeviceStd device{[] { return g_dwRequestNow; }};
    RequestsNoNotify notify;
    std::unique_ptr<CQvServer::Impl> server;
    std::vector<uint16_t> events;   // wire ids of the client-to-server events
    std::filesystem::path dir;

    SRequestsProcess() {
        static_cast<void>(&CGameNpc::s_classType);   // the NPC class is linked in
        if (!device.Init(nullptr)) qv_fuzz::Fail("qvserver requests fuzz", "the network engine does not start");
        dir = std::filesystem::temp_directory_path() / ("qvserver_requests_fuzz_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir);
        server = std::make_unique<CQvServer::Impl>(device, [](const std::string&) {});
        QvServerOptions& options = server->m_options;
        options.itemDataDir = QV_DATA_DIR;
        options.rolesFile = (dir / "roles.txt").string();
        std::string error;
        QvDigest digest{};
        qv_base::qvMD5Buffer("secret", 6, digest.data());
        if (!server->m_accounts.LoadText("hero " + qvDigestHex(digest) + " -\n", "accounts", error) ||
            server->m_roles.Create("hero", "Hero", 0, 0, 0, 0, nullptr) != QVS_CREATE_OK ||
            !server->m_world.Init(options, error) || !Listen(server->m_pLogin) || !Listen(server->m_pGame)) {
            qv_fuzz::Fail("qvserver requests fuzz", ("the server does not start: " + error).c_str());
        }
        // By name, so that a pick names the same event whatever the set's order.
        const qv_base::QvEventSet* set = GetServerClientEventSet();
        std::vector<const qv_base::QvEventDef*> defs;
        for (int id = 1; id <= set->GetEventCount(); ++id) {
            const qv_base::QvEventDef* def = set->GetEvent(id);
            if (def != nullptr && (def->GetFlags() & qv_base::ED_C2S) != 0) defs.push_back(def);
        }
        std::sort(defs.begin(), defs.end(), [](const qv_base::QvEventDef* a, const qv_base::QvEventDef* b) {
            return std::strcmp(a->GetName(), b->GetName()) < 0;
        });
        for (const qv_base::QvEventDef* def : defs) events.push_back(uint16_t(def->GetRemoteID()));
        if (events.empty()) qv_fuzz::Fail("qvserver requests fuzz", "no client-to-server events");
    }
    ~SRequestsProcess() {
        server.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    bool Listen(QV_NetServerTcp*& listener) {
        listener = device.CreateServer(2);
        return listener != nullptr && listener->Listen("127.0.0.1", 0, &notify);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SRequestsProcess* process = new SRequestsProcess;   // lives for the run
    CQvServer::Impl& server = *process->server;
    int pair[2] = {-1, -1};
    if (!qvSysSocketPair(pair)) qv_fuzz::Fail("qvserver requests fuzz", "no socket pair");
    (void)qvSysSocketSetBlocking(pair[1], false);
    {
        QV_NetClientTcp connection(&process->device);
        if (!connection.Attach(pair[0])) qv_fuzz::Fail("qvserver requests fuzz", "the connection does not attach");
        server.GameAccept(connection);
        SQvGameSession& session = server.m_gameSessions[&connection];
        session.m_strAccount = "hero";
        session.m_stage = EQvGameStage::InWorld;
        const auto roles = server.m_roles.ListOf("hero");
        if (roles.empty() || !server.m_world.Enter(&connection, *roles.front()))
            qv_fuzz::Fail("qvserver requests fuzz", "the role cannot enter");
        connection.Flush();
        RequestsDrain(pair[1]);

        QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        uint8_t bytes[8 + 255];
        size_t at = 0;
        while (at + 4 <= size && server.m_gameSessions.count(&connection) != 0) {
            const uint8_t header = data[at];
            size_t length = 0;
            const uint16_t message = (header & 1) != 0 ? QVS_MSG_CLIENT_SYS_EVENT : QVS_MSG_CLIENT_EVENT;
            bytes[length++] = uint8_t(message);
            bytes[length++] = uint8_t(message >> 8);
            ++at;
            if (message == QVS_MSG_CLIENT_SYS_EVENT) bytes[length++] = data[at++];
            if (at + 3 > size) break;
            const uint16_t id = process->events[size_t(data[at] | data[at + 1] << 8) % process->events.size()];
            bytes[length++] = uint8_t(id);
            bytes[length++] = uint8_t(id >> 8);
            const size_t argBytes = data[at + 2];
            at += 3;
            if (size - at < argBytes) break;
            std::memcpy(bytes + length, data + at, argBytes);
            length += argBytes;
            at += argBytes;
            if (!packet.LoadData(bytes, int32_t(length), nullptr, 0)) continue;
            packet.BeginRead();
            server.GameReceive(connection, packet);
            if (packet.GetBytePos() > packet.GetByteLimit())
                qv_fuzz::Fail("qvserver requests fuzz", "a request was read past its end");
            connection.Flush();
            RequestsDrain(pair[1]);
        }
        g_dwRequestNow += 1000;
        server.m_world.Tick(server.Now());
        connection.Flush();
        RequestsDrain(pair[1]);
        // As the engine reports a connection that went.
        server.GameDisconnect(connection);
        server.Drop(connection, 0);
    }
    qvSysSocketClose(pair[1]);
    g_dwRequestNow += 1000;
    process->device.Update(0);
    return 0;
}
