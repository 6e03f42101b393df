// The game server of the scripted server: ticket, role list, creation,
// deletion and entry; the world takes over after the entry.
#include "qvserver_impl.h"

#include "qv_dict.h"
#include "qv_mem_block.h"
#include "qv_net_client_tcp.h"

#include <ctime>

using qv_base::QvDict;
using qv_base::QvMemPacket;

void CQvServer::Impl::GameAccept(QV_NetClientTcp& connection) {
    SQvGameSession& session = m_gameSessions[&connection];
    // Resets an entry that might remain from an earlier connection at the same address, so a new
    // client starts without the old one's account or stage.
    session = SQvGameSession{};
    session.m_dwLastActive = Now();
}

void CQvServer::Impl::GameDisconnect(QV_NetClientTcp& connection) {
    m_world.Leave(&connection);
    m_gameSessions.erase(&connection);
}

// Sends the account's whole list, after the ticket and again after a creation or deletion, so the
// client replaces its list and needs no single changes. True without a normal list means a hostile
// mode has sent its own.
bool CQvServer::Impl::SendRoleList(QV_NetClientTcp& connection, const std::string& account) {
    if (HostileRoleList(connection, account)) return true;
    const std::vector<const SQvRole*> roles = m_roles.ListOf(account);
    QvMemPacket& out = Begin(QVS_MSG_ROLE_LIST);
    out.WriteValue(uint8_t(roles.size()));
    for (const SQvRole* role : roles) {
        QvDict dict;
        dict.GetOrAdd("dbid")->SetInt64(role->m_nDbId);
        dict.GetOrAdd("name")->SetString(role->m_strName);
        dict.GetOrAdd("party")->SetInt(role->m_nParty);
        dict.GetOrAdd("appearance")->SetInt(role->GetAppearance());
        dict.GetOrAdd("level")->SetInt(role->m_nLevel);
        dict.GetOrAdd("locked")->SetInt(0);
        dict.GetOrAdd("lockedtime")->SetInt(0);
        dict.GetOrAdd("equipment")->SetDict();
        // The count is already written, so leaving out one role would make it wrong; the whole
        // message is given up instead. The unfinished text stays in m_out until the next Begin
        // clears it.
        if (!dict.Serialize(&out)) return false;
    }
    out.WriteValue(int64_t(0));   // no role chosen: the client selects by its last role
    const uint32_t calendar = uint32_t(std::time(nullptr));
    out.WriteValue(calendar);
    out.WriteValue(calendar);
    return Send(connection);
}

// The session's stage decides which ids are served: WaitTicket leads to Roles and Roles to
// InWorld, with no way back on the same connection.
void CQvServer::Impl::GameReceive(QV_NetClientTcp& connection, QvMemPacket& packet) {
    auto found = m_gameSessions.find(&connection);
    // A connection that was dropped with a delay has no session any more, so whatever it still
    // sends is ignored.
    if (found == m_gameSessions.end()) return;
    SQvGameSession& session = found->second;
    uint16_t id = 0;
    if (!packet.ReadValue(id)) return;
    // Ends in Drop, which erases the session that the reference above points to. Each use
    // therefore returns at once, and new ones must do the same.
    auto bad = [&](const char* what) {
        ++m_stats.m_dwBadMessages;
        Warn(std::string("game server: message ") + std::to_string(id) + " " + what + "; closed");
        m_world.Leave(&connection);
        Drop(connection, 0);
    };

    switch (session.m_stage) {
    case EQvGameStage::WaitTicket: {
        // The client's ticket message carries the same id as the role list that answers it.
        if (id != QVS_MSG_ROLE_LIST) return bad("comes before the ticket");
        SQvTicket given;
        packet.ReadValue(given.m_dwFirst);
        packet.ReadValue(given.m_dwSecond);
        packet.ReadData(given.m_third.data(), int32_t(given.m_third.size()));
        // One check covers the three reads above, so a message that is too short is refused before
        // any ticket is compared.
        if (packet.IsError()) return bad("cannot be read");
        const uint32_t now = Now();
        // Expired tickets go first; a ticket is good once.
        std::erase_if(m_tickets, [&](const SQvTicket& t) { return int32_t(t.m_dwExpires - now) < 0; });
        auto ticket = std::find_if(m_tickets.begin(), m_tickets.end(), [&](const SQvTicket& t) {
            return t.m_dwFirst == given.m_dwFirst && t.m_dwSecond == given.m_dwSecond && t.m_third == given.m_third;
        });
        if (ticket == m_tickets.end()) {
            ++m_stats.m_dwRefused;
            Warn("game server: unknown or used ticket; closed");
            QvMemPacket& out = Begin(QVS_MSG_CLOSE_REASON);
            out.WriteString("ticket refused");
            Send(connection);
            // The delay gives the reason just sent time to leave before the connection closes.
            Drop(connection, QVS_CLOSE_DELAY_MS);
            return;
        }
        // Copied out before the erase, which ends the iterator. The erase is what makes a ticket
        // good for one use: a second connection with the same three parts finds nothing.
        session.m_strAccount = ticket->m_strAccount;
        m_tickets.erase(ticket);
        session.m_stage = EQvGameStage::Roles;
        session.m_dwLastActive = now;
        SendRoleList(connection, session.m_strAccount);
        return;
    }
    case EQvGameStage::Roles: {
        if (id == QVS_MSG_CREATE_ROLE) {
            const char* name = nullptr;
            uint8_t party = 0, sex = 0, head = 0, hair = 0;
            packet.ReadString(name);
            packet.ReadValue(party);
            packet.ReadValue(sex);
            packet.ReadValue(head);
            packet.ReadValue(hair);
            if (packet.IsError()) return bad("cannot be read");
            session.m_dwLastActive = Now();
            int64_t made = 0;
            const uint8_t result = m_roles.Create(session.m_strAccount, name, party, sex, head, hair, &made);
            if (result == QVS_CREATE_OK) m_world.MarkBorn(made);
            if (result == QVS_CREATE_NOT_SAVED) Warn("game server: the roles file cannot be saved");
            QvMemPacket& out = Begin(QVS_MSG_CREATE_ROLE_RET);
            // The result goes back whether the creation worked or not; a fresh list follows only
            // on success, with the new role in it.
            out.WriteValue(result);
            Send(connection);
            if (result == QVS_CREATE_OK) SendRoleList(connection, session.m_strAccount);
            return;
        }
        if (id == QVS_MSG_DELETE_ROLE) {
            int64_t dbId = 0;
            if (!packet.ReadValue(dbId)) return bad("cannot be read");
            session.m_dwLastActive = Now();
            // The world forgets the role only once the store has deleted it. The list is sent
            // either way, as it is the only answer a deletion gets.
            if (!m_roles.Delete(session.m_strAccount, dbId))
                Warn("game server: no such role to delete, or not saved");
            else
                m_world.ForgetRole(dbId);
            SendRoleList(connection, session.m_strAccount);
            return;
        }
        if (id == QVS_MSG_ENTER_GAME) {
            int64_t dbId = 0;
            if (!packet.ReadValue(dbId)) return bad("cannot be read");
            // Looked up by account and id together, so the id of another account's role is refused
            // like one that does not exist.
            const SQvRole* role = m_roles.Find(session.m_strAccount, dbId);
            if (role == nullptr) return bad("names no role of the account");
            session.m_dwLastActive = Now();
            if (HostileEnterGame(connection)) return;
            if (!m_world.Enter(&connection, *role)) return bad(": the role cannot enter the world");
            // Set only after Enter has succeeded, so a refused entry never counts as entered. When
            // HostileEnterGame takes over, the session stays in Roles and the idle limit still
            // applies to it.
            session.m_stage = EQvGameStage::InWorld;
            ++m_stats.m_dwEntered;
            HostileInWorld(connection);
            return;
        }
        return bad("comes at the wrong time or is unknown");
    }
    case EQvGameStage::InWorld:
        session.m_dwLastActive = Now();
        // Every id goes to the world from here on, those of the role stage included; one it does
        // not accept costs the client its connection. An empty refusal means the message was
        // unreadable or not served, otherwise the text names why the user was refused.
        if (!m_world.Receive(&connection, id, packet)) {
            const std::string why = m_world.GetRefusal().empty() ? "cannot be read or is not served in the world"
                                                                 : "refused: the user " + m_world.GetRefusal();
            return bad(why.c_str());
        }
        return;
    }
}
