// What the hostile modes send on the road. Each mode hits the client where
// a real server fault or attacker would: the framing, the counts of lists,
// string lengths, object classes, the stage a message belongs to, and the
// rate of world traffic. The client must stay up and say why.
#include "qvserver_impl.h"

#include "qvserver_chat.h"
#include "qvserver_chat_relay.h"

#include "gs_sync_commands.h"
#include "gs_sync_formats.h"
#include "qv_declarations.h"
#include "qv_dict.h"
#include "qv_event.h"
#include "qv_event_remote.h"
#include "qv_mem_block.h"
#include "qv_net_client_tcp.h"
#include "qv_net_packet.h"
#include "qv_sys_socket.h"

using qv_base::QvMemPacket;

namespace {

constexpr size_t HUGE_STRING = 60000;
constexpr uint16_t UNKNOWN_CLASS = 4242;
constexpr uint8_t LYING_COUNT = 200;
constexpr int32_t FLOOD_MOVES = 40;   // per creature in view and update

}  // namespace

bool CQvServer::Impl::HostileLoginStart(QV_NetClientTcp& connection) {
    switch (m_options.hostile) {
    case EQvHostile::Broken: {
        // The seed goes out whole first; then a header whose data size is
        // beyond any frame, which the framing must refuse.
        connection.Flush();
        uint8_t header[QV_NET_HEADER_SIZE] = {QV_NET_FLAG_VERSION, 0, 0, 0xFF, 0xFF, 1, 0};
        qvSysSocketSend(connection.GetHandle(), header, int(sizeof(header)));
        return true;
    }
    case EQvHostile::Stage: {
        // Game-server and world messages before the login: a role list, an
        // entry and a world event.
        QvMemPacket& list = Begin(QVS_MSG_ROLE_LIST);
        list.WriteValue(uint8_t(0));
        list.WriteValue(int64_t(0));
        list.WriteValue(uint32_t(0));
        list.WriteValue(uint32_t(0));
        Send(connection);
        QvMemPacket& enter = Begin(QVS_MSG_ENTER_GAME);
        enter.WriteString("ServerClient");
        enter.WriteValue(uint16_t(1));
        Send(connection);
        QvMemPacket& event = Begin(QVS_MSG_EVENT);
        event.WriteValue(uint16_t(1));
        Send(connection);
        QvMemPacket& move = Begin(QVS_MSG_MOVE_TO);
        move.WriteValue(int32_t(1));
        Send(connection);
        return false;   // the nonce follows, so the road can go on
    }
    default:
        return false;
    }
}

bool CQvServer::Impl::HostileWorldList(QV_NetClientTcp& connection) {
    switch (m_options.hostile) {
    case EQvHostile::Counts: {
        // The bit says another world follows; the bytes end.
        uint32_t more = 1;
        m_out.SerializeBits(&more, 1);
        m_out.WriteValue(QVS_WORLD_ID_A);
        return Send(connection) || true;
    }
    case EQvHostile::Worlds: {
        // The world, then a closed one whose ids are 0 and 0 (no choice a
        // client can send): a client that remembers no world must still
        // offer the first.
        auto world = [&](uint32_t idA, uint32_t idB, const std::string& name, uint8_t load) {
            uint32_t more = 1, flag = 0;
            m_out.SerializeBits(&more, 1);
            m_out.WriteValue(idA);
            m_out.WriteValue(idB);
            m_out.WriteString(name.c_str());
            m_out.WriteString("");
            m_out.SerializeBits(&flag, 1);
            m_out.WriteValue(load);
        };
        world(QVS_WORLD_ID_A, QVS_WORLD_ID_B, m_options.worldName, 0);
        world(0, 0, "Closed", 9);
        uint32_t end = 0;
        m_out.SerializeBits(&end, 1);
        return Send(connection) || true;
    }
    case EQvHostile::Strings: {
        uint32_t more = 1;
        m_out.SerializeBits(&more, 1);
        m_out.WriteValue(QVS_WORLD_ID_A);
        m_out.WriteValue(QVS_WORLD_ID_B);
        const std::string huge(HUGE_STRING, 'W');
        m_out.WriteString(huge.c_str(), huge.size());
        m_out.WriteString("");
        uint32_t flag = 0;
        m_out.SerializeBits(&flag, 1);
        m_out.WriteValue(uint8_t(0));
        more = 0;
        m_out.SerializeBits(&more, 1);
        return Send(connection) || true;
    }
    default:
        return false;
    }
}

bool CQvServer::Impl::HostileRoleList(QV_NetClientTcp& connection, const std::string& account) {
    switch (m_options.hostile) {
    case EQvHostile::Counts: {
        // A count of 200 roles, then one dictionary and the end.
        QvMemPacket& out = Begin(QVS_MSG_ROLE_LIST);
        out.WriteValue(LYING_COUNT);
        qv_base::QvDict dict;
        dict.GetOrAdd("dbid")->SetInt64(1);
        dict.GetOrAdd("name")->SetString(account);
        dict.Serialize(&out);
        return Send(connection) || true;
    }
    case EQvHostile::Strings: {
        QvMemPacket& out = Begin(QVS_MSG_ROLE_LIST);
        out.WriteValue(uint8_t(1));
        qv_base::QvDict dict;
        dict.GetOrAdd("dbid")->SetInt64(1);
        dict.GetOrAdd("name")->SetString(std::string(HUGE_STRING, 'R'));
        dict.Serialize(&out);
        out.WriteValue(int64_t(0));
        out.WriteValue(uint32_t(0));
        out.WriteValue(uint32_t(0));
        Send(connection);
        QvMemPacket& reason = Begin(QVS_MSG_CLOSE_REASON);
        const std::string huge(HUGE_STRING, 'C');
        reason.WriteString(huge.c_str(), huge.size());
        Send(connection);
        return false;   // the true list follows
    }
    case EQvHostile::Stage: {
        // Login-server messages on the game server.
        QvMemPacket& redirect = Begin(QVS_MSG_SELECT_WORLD);
        redirect.WriteValue(uint32_t(0));
        Send(connection);
        QvMemPacket& login = Begin(QVS_MSG_LOGIN_START);
        login.WriteValue(uint16_t(16));
        Send(connection);
        return false;
    }
    default:
        return false;
    }
}

bool CQvServer::Impl::HostileEnterGame(QV_NetClientTcp& connection) {
    switch (m_options.hostile) {
    case EQvHostile::Events: {
        // The event table's name, then a count one above the catalogue's.
        QvMemPacket& out = Begin(QVS_MSG_ENTER_GAME);
        out.WriteString(GetServerClientEventSet()->GetName());
        out.WriteValue(uint16_t(GetServerClientEventSet()->GetEventCount() + 1));
        return Send(connection) || true;
    }
    case EQvHostile::Record: {
        // A true event table, then a user record whose identity names a class
        // that is no game object.
        QvMemPacket& out = Begin(QVS_MSG_ENTER_GAME);
        if (!qv_base::QvEvent::WriteInitPacket(GetServerClientEventSet(), &out, false)) return true;
        out.WriteValue(UNKNOWN_CLASS);
        out.WriteValue(int32_t(900003));
        return Send(connection) || true;
    }
    default:
        return false;
    }
}

void CQvServer::Impl::HostileInWorld(QV_NetClientTcp& connection) {
    switch (m_options.hostile) {
    case EQvHostile::Classes: {
        // Creation through 1015 with an unknown class (its id a u16), and a
        // creature in view whose identity names a class that is no game object.
        QvMemPacket& serialize = Begin(QVS_MSG_SERIALIZE);
        serialize.WriteValue(int32_t(900001));
        serialize.WriteValue(UNKNOWN_CLASS);
        serialize.WriteValue(int32_t(-1));
        Send(connection);
        GsSyncBeginCommand(&m_out, QVS_SYNC_SYSTEM_ID, GS_SYNC_GRID_ENTER);
        m_out.WriteValue(UNKNOWN_CLASS);
        m_out.WriteValue(int32_t(900002));
        Send(connection);
        return;
    }
    case EQvHostile::Counts: {
        // "Creatures changed" promising 100 records and carrying none.
        GsSyncBeginCommand(&m_out, QVS_SYNC_SYSTEM_ID, GS_SYNC_GRID_CHANGED);
        m_out.WriteValue(int8_t(100));
        Send(connection);
        GsSyncBeginCommand(&m_out, QVS_SYNC_SYSTEM_ID, GS_SYNC_GRID_LEAVE);
        m_out.WriteValue(int8_t(120));
        m_out.WriteValue(int32_t(1));
        Send(connection);
        // A walk block of n = 200 (160,801 cells) with one byte of bits, and
        // 32-bit counts of credits and war areas far past what follows.
        GsSyncBeginCommand(&m_out, QVS_SYNC_SYSTEM_ID, GS_SYNC_WALK_BLOCK);
        GsPutU32(&m_out, 10);
        GsPutU32(&m_out, 10);
        GsPutU16(&m_out, 200);
        uint32_t someBits = 0xFF;
        m_out.SerializeBits(&someBits, 8);
        Send(connection);
        GsSyncBeginCommand(&m_out, QVS_SYNC_SYSTEM_ID, GS_SYNC_UPDATE_CREDIT);
        GsPutU32(&m_out, 0x10000000u);
        GsPutU16(&m_out, 1);
        GsPutU32(&m_out, 5);
        Send(connection);
        GsSyncBeginCommand(&m_out, QVS_SYNC_SYSTEM_ID, GS_SYNC_WAR_AREA_STATE_UPDATE);
        GsPutU32(&m_out, 0x7FFFFFFFu);
        GsPutU32(&m_out, 1);
        Send(connection);
        return;
    }
    case EQvHostile::Strings: {
        // A stall slogan of 60,000 bytes on the user itself.
        const std::string huge(HUGE_STRING, 'S');
        GsSyncBeginCommand(&m_out, QVS_SYNC_SYSTEM_ID, GS_SYNC_STALL_SLOGAN_CHANGED);
        GsSyncWriteIdString(&m_out, m_world.GetUserId(&connection), huge);
        Send(connection);
        return;
    }
    case EQvHostile::Stage: {
        // Selection-stage messages in the world.
        QvMemPacket& list = Begin(QVS_MSG_ROLE_LIST);
        list.WriteValue(uint8_t(0));
        Send(connection);
        QvMemPacket& create = Begin(QVS_MSG_CREATE_ROLE_RET);
        create.WriteValue(uint8_t(0));
        Send(connection);
        // A second scene entry without leaving the first.
        GsSyncBeginCommand(&m_out, QVS_SYNC_SYSTEM_ID, GS_SYNC_USER_ENTER_SCENE);
        GsSyncWriteEnterScene(&m_out, SGsEnterScene{2, 0, 2, "scene/sample/sample.scn", 100, 100, 0});
        Send(connection);
        return;
    }
    case EQvHostile::Flood:
        m_world.Flood(&connection, FLOOD_MOVES);
        return;
    case EQvHostile::Chat:
        QvsHostileChat([&](const qv_base::QvEventDef& event, int count, const qv_base::QvArg* args) {
            // Written as the server's side of the set, also where a client
            // shares this process and its catalogue.
            qv_base::QvEventSet* set = GetServerClientEventSet();
            const uint8_t side = set->GetSide();
            set->SetSide(1);
            QvMemPacket& out = Begin(QVS_MSG_SYS_EVENT);
            out.WriteValue(QVS_CHAT_SYSTEM_ID);
            const bool written = qv_base::QvEvent::WriteToPacket(&out, &event, count, args);
            set->SetSide(side);
            return written && Send(connection);
        });
        return;
    case EQvHostile::Items:
        m_world.HostileItems(&connection);
        return;
    default:
        return;
    }
}
