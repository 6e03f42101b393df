// The list server and the login server of the scripted server.
#include "qvserver_impl.h"

#include "qv_md5.h"
#include "qv_net_client_tcp.h"
#include "qv_net_server_tcp.h"

#include <cstring>

using qv_base::QvMemPacket;

// Answers the one-byte query with the byte 12 again, then the host, the login server's port and a
// zero byte, so a client learns here where to log in.
void CQvServer::Impl::ListReceive(QV_NetClientTcp& connection, QvMemPacket& packet) {
    uint8_t code = 0;
    if (!packet.ReadValue(code) || code != QVS_LIST_QUERY) {
        ++m_stats.m_dwBadMessages;
        Warn("list server: a query that is not the one byte 12; closed");
        Drop(connection, 0);
        return;
    }
    // The reply starts with the byte 12 and has no 16-bit message id, so the packet is begun
    // directly and not through Begin.
    QvMemPacket& out = m_out;
    out.BeginWrite();
    out.WriteValue(QVS_LIST_QUERY);
    out.WriteString(m_options.host.c_str());
    out.WriteValue(uint16_t(m_pLogin->GetPort()));
    out.WriteValue(uint8_t(0));
    Send(connection);
}

void CQvServer::Impl::LoginAccept(QV_NetClientTcp& connection) {
    SQvLoginSession& session = m_loginSessions[&connection];
    // Starts from a fresh session even if the map already held an entry under this pointer, so no
    // stage or account carries over.
    session = SQvLoginSession{};
    session.m_dwLastActive = Now();
    Random(session.m_nonce.data(), session.m_nonce.size());
    // False can also mean that extra messages have already gone out, and the nonce must still
    // follow them. On true the nonce message is left out.
    if (HostileLoginStart(connection)) return;
    QvMemPacket& out = Begin(QVS_MSG_LOGIN_START);
    out.WriteBlock(session.m_nonce.data(), int32_t(session.m_nonce.size()));
    Send(connection);
}

// Appends to a packet the caller has begun. A 1 bit goes before each world and a 0 bit ends the
// list, so this one world is written as 1, its fields, 0.
void CQvServer::Impl::WriteWorldList(QvMemPacket& out) {
    uint32_t more = 1;
    out.SerializeBits(&more, 1);
    out.WriteValue(QVS_WORLD_ID_A);
    out.WriteValue(QVS_WORLD_ID_B);
    out.WriteString(m_options.worldName.c_str());
    out.WriteString("");
    uint32_t flag = 0;
    out.SerializeBits(&flag, 1);
    out.WriteValue(uint8_t(0));
    more = 0;
    out.SerializeBits(&more, 1);
}

namespace {

// The seven login values: MD5(nonce, MD5(password)) as four little-endian
// words, then three zeros (which are not checked).
bool LoginValuesMatch(const std::array<uint8_t, QVS_NONCE_SIZE>& nonce, const QvDigest& passwordMd5,
                      const uint32_t values[7]) {
    qv_base::QvMD5Context context;
    qv_base::qvMD5Init(&context);
    qv_base::qvMD5Update(&context, nonce.data(), nonce.size());
    qv_base::qvMD5Update(&context, passwordMd5.data(), passwordMd5.size());
    uint8_t expected[16];
    qv_base::qvMD5Final(&context, expected);
    uint8_t got[16];
    for (int word = 0; word < 4; ++word) {
        // Lowest byte first, whatever the host's byte order: the word 0x04030201 becomes 01 02 03
        // 04.
        for (int b = 0; b < 4; ++b) got[word * 4 + b] = uint8_t(values[word] >> (8 * b));
    }
    return qvDigestEqual(expected, got, sizeof(expected));
}

}  // namespace

void CQvServer::Impl::LoginReceive(QV_NetClientTcp& connection, QvMemPacket& packet) {
    auto found = m_loginSessions.find(&connection);
    // Drop forgets the session, so whatever still arrives during the close delay after a refusal
    // ends here.
    if (found == m_loginSessions.end()) return;
    SQvLoginSession& session = found->second;
    uint16_t id = 0;
    if (!packet.ReadValue(id)) return;
    // Also answers a wrong PIN under the login id. Drop forgets the session, so callers return at
    // once and must not touch the session reference afterwards.
    auto refuse = [&](uint8_t result, const char* why) {
        ++m_stats.m_dwRefused;
        Warn(std::string("login server: ") + why);
        QvMemPacket& out = Begin(QVS_MSG_LOGIN);
        out.WriteValue(result);
        Send(connection);
        Drop(connection, QVS_CLOSE_DELAY_MS);
    };
    // Unlike refuse, sends no answer, closes without delay and counts as a bad message.
    auto bad = [&](const char* what) {
        ++m_stats.m_dwBadMessages;
        Warn(std::string("login server: message ") + std::to_string(id) + " " + what + "; closed");
        Drop(connection, 0);
    };

    if (id == QVS_MSG_LOGIN && session.m_stage == EQvLoginStage::WaitLogin) {
        uint32_t values[7] = {};
        const char* account = nullptr;
        // On the wire the account name stands between the third and fourth values. Single reads go
        // unchecked because IsError is asked once after the last, before anything is used.
        packet.ReadValue(values[0]);
        packet.ReadValue(values[1]);
        packet.ReadValue(values[2]);
        const bool named = packet.ReadString(account);
        for (int i = 3; i < 7; ++i) packet.ReadValue(values[i]);
        if (!named || packet.IsError()) return bad("cannot be read");
        session.m_dwLastActive = Now();
        const SQvAccount* known = m_accounts.Find(account);
        // An unknown account is checked against a fixed digest, so both
        // refusals take the same work and give the same answer.
        static const QvDigest NO_ACCOUNT{};
        const bool match = LoginValuesMatch(session.m_nonce, known ? known->m_passwordMd5 : NO_ACCOUNT, values);
        if (known == nullptr || !match) return refuse(QVS_LOGIN_REFUSED, "login refused");
        ++m_stats.m_dwLogins;
        // Kept for the later steps: the PIN check looks the account up by this name, and the
        // ticket carries it to the game server.
        session.m_strAccount = known->m_strName;
        QvMemPacket& out = Begin(QVS_MSG_LOGIN);
        out.WriteValue(QVS_LOGIN_OK);
        out.WriteBlock(nullptr, 0);
        if (known->m_pinMd5) {
            session.m_stage = EQvLoginStage::WaitPin;
            out.WriteValue(QVS_LOGIN_KIND_PIN);
            Send(connection);
            return;
        }
        session.m_stage = EQvLoginStage::Authed;
        out.WriteValue(QVS_LOGIN_KIND_WORLDS);
        // The result and kind are already in m_out, which out refers to. The hostile list is
        // appended there and sent, so true means nothing more may be sent.
        if (HostileWorldList(connection)) return;
        WriteWorldList(out);
        Send(connection);
        return;
    }
    if (id == QVS_MSG_PIN && session.m_stage == EQvLoginStage::WaitPin) {
        const char* text = nullptr;
        if (!packet.ReadString(text)) return bad("cannot be read");
        session.m_dwLastActive = Now();
        // Looked up again by name because the accounts may have been reread since the login
        // message.
        const SQvAccount* known = m_accounts.Find(session.m_strAccount);
        const std::string expected = known && known->m_pinMd5 ? qvDigestHex(*known->m_pinMd5) : std::string(32, '?');
        const size_t length = std::strlen(text);
        // The length is compared first, so the digest comparison cannot run past the end of the
        // expected text.
        const bool match = length == expected.size() &&
                           qvDigestEqual(reinterpret_cast<const uint8_t*>(text),
                                         reinterpret_cast<const uint8_t*>(expected.data()), length);
        if (!match) return refuse(QVS_LOGIN_BAD_PIN, "PIN refused");
        session.m_stage = EQvLoginStage::Authed;
        Begin(QVS_MSG_PIN);
        if (HostileWorldList(connection)) return;
        WriteWorldList(m_out);
        Send(connection);
        return;
    }
    if (id == QVS_MSG_SELECT_WORLD && session.m_stage == EQvLoginStage::Authed) {
        uint32_t worldA = 0, worldB = 0;
        packet.ReadValue(worldA);
        packet.ReadValue(worldB);
        if (packet.IsError()) return bad("cannot be read");
        session.m_dwLastActive = Now();
        const bool known = worldA == QVS_WORLD_ID_A && worldB == QVS_WORLD_ID_B;
        QvMemPacket& result = Begin(QVS_MSG_SELECT_WORLD_RET);
        result.WriteValue(uint8_t(known ? 0 : 1));
        Send(connection);
        // An unknown world leaves the stage at Authed and the connection open, so the client may
        // choose again.
        if (!known) return;
        SQvTicket ticket;
        Random(&ticket.m_dwFirst, sizeof(ticket.m_dwFirst));
        Random(&ticket.m_dwSecond, sizeof(ticket.m_dwSecond));
        Random(ticket.m_third.data(), ticket.m_third.size());
        ticket.m_strAccount = session.m_strAccount;
        ticket.m_dwExpires = Now() + m_options.ticketMs;
        // Begin clears the same packet that result refers to, so the result has to be sent before
        // this point.
        QvMemPacket& out = Begin(QVS_MSG_SELECT_WORLD);
        out.WriteValue(ticket.m_dwFirst);
        out.WriteValue(ticket.m_dwSecond);
        out.WriteData(ticket.m_third.data(), int32_t(ticket.m_third.size()));
        out.WriteString(m_options.host.c_str());
        out.WriteValue(uint16_t(m_pGame->GetPort()));
        // Moved only after its fields are written to the packet, and stored before the redirect
        // goes out, so the ticket exists by the time the client can present it.
        m_tickets.push_back(std::move(ticket));
        session.m_stage = EQvLoginStage::Redirected;
        Send(connection);
        return;
    }
    // Also reached by known ids at the wrong stage, such as a world choice before the PIN or a
    // second one after the redirect.
    bad("comes at the wrong time or is unknown");
}
