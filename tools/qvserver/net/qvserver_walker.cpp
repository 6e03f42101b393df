/*
 * Drives one simulated player over a single connection at a time, with m_state deciding what each
 * incoming message means. OnReceive answers message by message: the login proof, the redirect to a
 * second server, the choice or creation of a role, and the entry. Once the state is World, Step
 * sends the moves. Every reply is built in the one packet m_pOut and goes through SendOut, and a
 * failure ends in Fail, which keeps the reason and closes the connection.
 */
#include "qvserver_walker.h"

#include "qv_decl_shared_events.h"
#include "qv_dict.h"
#include "qv_md5.h"
#include "qv_mem_block.h"
#include "qv_mem_packet.h"
#include "qv_net_client_tcp.h"
#include "qv_net_device.h"

#include <cmath>

using qv_base::QvMemPacket;

namespace {
constexpr float WALK_RADIUS = 300.0f;
constexpr float START_X = 7680.0f;
constexpr float START_Y = 7680.0f;
}  // namespace

CQvRoadWalker::CQvRoadWalker(QV_NetDeviceStd& device, std::string account, std::string password, std::string role)
    : m_device(device),
      m_strAccount(std::move(account)),
      m_strRole(std::move(role)),
      m_pOut(std::make_unique<QvMemPacket>(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS)) {
    // Only the digest is kept as a member; the login proof is computed from it, not from the
    // password text.
    qv_base::qvMD5Buffer(password.data(), password.size(), m_passwordMd5.data());
}

CQvRoadWalker::~CQvRoadWalker() { Close(); }

// Clearing the pointer also makes OnDisconnect ignore any later notice from the connection closed
// here.
void CQvRoadWalker::Close() {
    if (m_pConnection != nullptr) m_pConnection->Close(0);
    m_pConnection = nullptr;
}

// The first reason wins: a failure that follows from an earlier one does not overwrite its text.
void CQvRoadWalker::Fail(const std::string& why) {
    if (m_state != EQvWalkerState::Failed) m_strFailure = why;
    m_state = EQvWalkerState::Failed;
    Close();
}

bool CQvRoadWalker::Start(const std::string& host, int loginPort) {
    m_pConnection = m_device.CreateClient(2);
    if (m_pConnection == nullptr || !m_pConnection->Open(nullptr, 0, this) ||
        !m_pConnection->Connect(host.c_str(), loginPort)) {
        Fail("cannot connect to the login server");
        return false;
    }
    m_state = EQvWalkerState::Login;
    return true;
}

// On failure the state is already Failed, so callers advance m_state only when this returns true;
// otherwise they would overwrite it.
bool CQvRoadWalker::SendOut(QV_NetClientTcp* connection) {
    if (connection == nullptr || !connection->Send(*m_pOut)) {
        Fail("a message could not be sent");
        return false;
    }
    return true;
}

void CQvRoadWalker::OnConnect(QV_NetClientTcp& client, int result) {
    if (result != 0) return Fail("connect failed with " + std::to_string(result));
    // On the login connection nothing is sent here, since the server speaks first with its nonce.
    // On the game connection the ticket from the redirect has to go out first.
    if (m_state != EQvWalkerState::Roles) return;
    m_pOut->BeginWrite();
    m_pOut->WriteValue(uint16_t(1002));
    m_pOut->WriteData(m_ticket.data(), int32_t(m_ticket.size()));
    SendOut(&client);
}

void CQvRoadWalker::OnDisconnect(QV_NetClientTcp& client, int) {
    if (&client != m_pConnection) return;
    // Cleared before Fail, so that its Close does not touch a connection that has already ended.
    m_pConnection = nullptr;
    Fail("disconnected");
}

void CQvRoadWalker::OnReceive(QV_NetClientTcp& client, QvMemPacket& in) {
    ++m_dwReceived;
    uint16_t id = 0;
    if (!in.ReadValue(id)) return Fail("an empty message");
    QvMemPacket& out = *m_pOut;
    switch (m_state) {
    case EQvWalkerState::Login:
        if (id == 5005) {
            const void* nonce = nullptr;
            int32_t length = 0;
            if (!in.ReadBlock(nonce, length) || length != 16) return Fail("a bad nonce");
            // The proof is MD5 over the 16 nonce bytes followed by the password's digest, so it
            // differs with each nonce.
            qv_base::QvMD5Context context;
            qv_base::qvMD5Init(&context);
            qv_base::qvMD5Update(&context, nonce, 16);
            qv_base::qvMD5Update(&context, m_passwordMd5.data(), m_passwordMd5.size());
            uint8_t sum[16];
            qv_base::qvMD5Final(&context, sum);
            uint32_t words[4];
            for (int w = 0; w < 4; ++w) {
                // The digest is read as little-endian words on any host: bytes 01 02 03 04 give
                // 0x04030201.
                words[w] = uint32_t(sum[4 * w]) | uint32_t(sum[4 * w + 1]) << 8 | uint32_t(sum[4 * w + 2]) << 16 |
                           uint32_t(sum[4 * w + 3]) << 24;
            }
            out.BeginWrite();
            out.WriteValue(uint16_t(5001));
            out.WriteValue(words[0]);
            out.WriteValue(words[1]);
            out.WriteValue(words[2]);
            // The account name sits between the third and fourth digest words; the order of these
            // writes is the message layout.
            out.WriteString(m_strAccount.c_str());
            out.WriteValue(words[3]);
            for (int i = 0; i < 3; ++i) out.WriteValue(uint32_t(0));
            SendOut(&client);
            return;
        }
        if (id == 5001) {
            // Starts as a refusal, so a message too short to hold a result is not taken for
            // success.
            uint8_t result = 1;
            in.ReadValue(result);
            if (result != 0) return Fail("login refused with " + std::to_string(result));
            out.BeginWrite();
            out.WriteValue(uint16_t(5004));
            out.WriteValue(uint32_t(1));
            out.WriteValue(uint32_t(1));
            if (SendOut(&client)) m_state = EQvWalkerState::Redirect;
            return;
        }
        return;
    case EQvWalkerState::Redirect: {
        if (id != 5004) return;
        const char* host = nullptr;
        uint16_t port = 0;
        in.ReadData(m_ticket.data(), int32_t(m_ticket.size()));
        in.ReadString(host);
        in.ReadValue(port);
        if (in.IsError()) return Fail("an unreadable redirect");
        // ReadString yields a pointer, so the name is copied before the connection that delivered
        // it is closed.
        const std::string target = host;
        client.Close(0);
        m_pConnection = m_device.CreateClient(2);
        // Set before Connect, because OnConnect sends the ticket only in this state.
        m_state = EQvWalkerState::Roles;
        if (m_pConnection == nullptr || !m_pConnection->Open(nullptr, 0, this) ||
            !m_pConnection->Connect(target.c_str(), port)) {
            Fail("cannot connect to the game server");
        }
        return;
    }
    case EQvWalkerState::Roles: {
        if (id == 1006) {
            uint8_t result = 1;
            in.ReadValue(result);
            if (result != 0) Fail("role not created: " + std::to_string(result));
            return;
        }
        if (id != 1002) return;
        uint8_t count = 0;
        if (!in.ReadValue(count)) return Fail("an unreadable role list");
        if (count == 0) {
            // A role is requested once. The state stays Roles while the next list is awaited, and
            // a second empty list fails instead of creating again.
            if (m_bCreated) return Fail("the created role is not listed");
            m_bCreated = true;
            out.BeginWrite();
            out.WriteValue(uint16_t(1004));
            out.WriteString(m_strRole.c_str());
            for (int i = 0; i < 4; ++i) out.WriteValue(uint8_t(0));
            SendOut(&client);
            return;
        }
        // Only the first listed role is read; the others are left unread in the packet.
        qv_base::QvDict first;
        if (!first.Serialize(&in)) return Fail("an unreadable role");
        out.BeginWrite();
        out.WriteValue(uint16_t(1003));
        out.WriteValue(first.GetInt64("dbid"));
        if (SendOut(&client)) m_state = EQvWalkerState::Entering;
        return;
    }
    case EQvWalkerState::Entering:
        if (id == 1003) m_state = EQvWalkerState::World;
        return;
    default:
        return;
    }
}

void CQvRoadWalker::Step(uint32_t now, uint32_t intervalMs) {
    // The signed difference survives the wrap of the millisecond clock: with now 5 and a due time
    // of 0xFFFFFFF0 it is 21, so the move is due.
    if (m_state != EQvWalkerState::World || int32_t(now - m_dwNextMove) < 0) return;
    m_dwNextMove = now + intervalMs;
    m_cSequence = uint8_t(m_cSequence % 126 + 1);   // 1..126
    // Sixteen moves make a full circle, each a sixteenth of a turn (2π/16). Move 4 has angle π/2
    // and lands at about (7680, 7980).
    const float angle = float(m_dwMoves % 16) * 0.3926991f;
    m_pOut->BeginWrite();
    m_pOut->WriteValue(uint16_t(1016));
    m_pOut->WriteValue(uint16_t(g_evuser_move_to.GetRemoteID()));
    m_pOut->WriteValue(START_X + std::cos(angle) * WALK_RADIUS);
    m_pOut->WriteValue(START_Y + std::sin(angle) * WALK_RADIUS);
    m_pOut->WriteValue(m_cSequence);
    if (SendOut(m_pConnection)) ++m_dwMoves;
}
