#pragma once
// The scripted server's inside, shared by its sources: sessions per
// connection, the redirect tickets, the out packet every message is built in
// and the recorder. Private to tools/qvserver.
#include "qvserver_app.h"
#include "qvserver_world.h"

#include "qv_mem_packet.h"
#include "qv_net_packet.h"
#include "qv_net_server.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <random>
#include <unordered_map>

class QV_NetClientTcp;
class QV_NetServerTcp;

// Message ids of the road (login server 5001-5005, game server 1001-1006 and
// the world's).
enum : uint16_t {
    QVS_MSG_CLOSE_REASON = 3,
    QVS_MSG_GAME_SYSTEM = 1,
    QVS_MSG_LOGIN = 5001,
    QVS_MSG_PIN = 5002,              // client: the PIN digest; server: the world list
    QVS_MSG_SELECT_WORLD_RET = 5003,
    QVS_MSG_SELECT_WORLD = 5004,     // client: the world; server: the redirect
    QVS_MSG_LOGIN_START = 5005,
    QVS_MSG_GS_LOGIN_RET = 1001,
    QVS_MSG_ROLE_LIST = 1002,        // client: the ticket; server: the role list
    QVS_MSG_ENTER_GAME = 1003,
    QVS_MSG_CREATE_ROLE = 1004,
    QVS_MSG_DELETE_ROLE = 1005,
    QVS_MSG_CREATE_ROLE_RET = 1006,
    QVS_MSG_EVENT = 1013,
    QVS_MSG_SYS_EVENT = 1014,
    QVS_MSG_SERIALIZE = 1015,
    QVS_MSG_CLIENT_EVENT = 1016,
    QVS_MSG_CLIENT_SYS_EVENT = 1017,
    QVS_MSG_MOVE_TO = 1018,
};
constexpr uint8_t QVS_LIST_QUERY = 12;
constexpr int QVS_NONCE_SIZE = 16;
// Results of the login reply.
constexpr uint8_t QVS_LOGIN_OK = 0;
// An unknown account or a wrong password: the same answer for both, the code
// the client shows as "wrong account or password"; a wrong PIN is the other
// code of that text.
constexpr uint8_t QVS_LOGIN_REFUSED = 11;
constexpr uint8_t QVS_LOGIN_BAD_PIN = 12;
// Login reply kinds after result 0.
constexpr uint8_t QVS_LOGIN_KIND_WORLDS = 0;
constexpr uint8_t QVS_LOGIN_KIND_PIN = 1;
constexpr uint32_t QVS_WORLD_ID_A = 1;
constexpr uint32_t QVS_WORLD_ID_B = 1;
// The delay that lets a refusal reach the peer before the connection closes.
constexpr int QVS_CLOSE_DELAY_MS = 100;

struct SQvTicket {
    uint32_t m_dwFirst = 0;
    uint32_t m_dwSecond = 0;
    std::array<uint8_t, 8> m_third{};
    std::string m_strAccount;
    uint32_t m_dwExpires = 0;
};

enum class EQvLoginStage : uint8_t { WaitLogin, WaitPin, Authed, Redirected };
enum class EQvGameStage : uint8_t { WaitTicket, Roles, InWorld };

struct SQvLoginSession {
    std::array<uint8_t, QVS_NONCE_SIZE> m_nonce{};
    EQvLoginStage m_stage = EQvLoginStage::WaitLogin;
    std::string m_strAccount;
    uint32_t m_dwLastActive = 0;
};

struct SQvGameSession {
    EQvGameStage m_stage = EQvGameStage::WaitTicket;
    std::string m_strAccount;
    uint32_t m_dwLastActive = 0;
};

// Frames of every message both ways, one file per direction (FILE.server,
// FILE.client), unscrambled and uncompressed, each direction's sequence
// counted as one connection would, so `qvnet decode` reads them.
class CQvRecorder {
public:
    ~CQvRecorder();
    bool Open(const std::string& path, std::string& error);
    void Write(bool fromServer, const qv_base::QvMemPacket& message);
    // A server message framed once for many connections.
    void WriteShared(const QV_NetSharedFrames& frames, int index);
    bool IsOpen() const { return m_pServer != nullptr; }

private:
    void WriteBuilt(bool fromServer);   // m_frame, numbered

    std::FILE* m_pServer = nullptr;
    std::FILE* m_pClient = nullptr;
    QV_NetPacket m_frame;   // reused for every frame
    uint16_t m_wSequence[2] = {0, 0};
};

class CQvServer::Impl {
public:
    Impl(QV_NetDeviceStd& device, QvServerPrint print);
    ~Impl();

    bool Start(const QvServerOptions& options, std::string& error);
    void Update();
    int32_t GetWaitMs() const;
    void Stop();

    // The out packet, cleared and begun with the message id.
    qv_base::QvMemPacket& Begin(uint16_t id);
    // Sends the out packet (recorded when recording); false when the
    // connection refused it.
    bool Send(QV_NetClientTcp& connection);
    // Sends a message built elsewhere, as Send does.
    bool SendPacket(QV_NetClientTcp& connection, const qv_base::QvMemPacket& message);
    // Sends a message framed once for many connections, as Send does.
    bool SendShared(QV_NetClientTcp& connection, QV_NetSharedFrames& frames, int index);
    // Logs at most a few lines per second (hostile peers must not fill the log).
    void Warn(const std::string& line);
    uint32_t Now() const;
    void Random(void* out, size_t length);
    // Closes after the delay and forgets the connection's session.
    void Drop(QV_NetClientTcp& connection, int delayMs);
    // Counts and tells of a connection the engine closed for saying nothing.
    void NoteDisconnect(const char* server, int reason);
    // Reads the accounts file again when its time or size changed since the
    // last read; a file that is gone or does not read keeps the accounts.
    void ReloadAccountsIfChanged();

    // List and login server (qvserver_login.cpp).
    void ListReceive(QV_NetClientTcp& connection, qv_base::QvMemPacket& packet);
    void LoginAccept(QV_NetClientTcp& connection);
    void LoginReceive(QV_NetClientTcp& connection, qv_base::QvMemPacket& packet);
    void WriteWorldList(qv_base::QvMemPacket& packet);
    // Game server (qvserver_game.cpp).
    void GameAccept(QV_NetClientTcp& connection);
    void GameReceive(QV_NetClientTcp& connection, qv_base::QvMemPacket& packet);
    void GameDisconnect(QV_NetClientTcp& connection);
    bool SendRoleList(QV_NetClientTcp& connection, const std::string& account);
    // Hostile road (qvserver_hostile.cpp): what the mode sends in place of or
    // beside the normal message; true when it sent the message itself.
    bool HostileLoginStart(QV_NetClientTcp& connection);
    bool HostileWorldList(QV_NetClientTcp& connection);
    bool HostileRoleList(QV_NetClientTcp& connection, const std::string& account);
    // In place of the world entry (1003); the session stays with its roles.
    bool HostileEnterGame(QV_NetClientTcp& connection);
    void HostileInWorld(QV_NetClientTcp& connection);

    QV_NetDeviceStd& m_device;
    QvServerPrint m_print;
    QvServerOptions m_options;
    CQvAccounts m_accounts;
    CQvRoles m_roles;
    CQvWorld m_world{this};
    CQvRecorder m_recorder;
    QvServerStats m_stats;
    QV_NetServerTcp* m_pList = nullptr;    // owned by the engine
    QV_NetServerTcp* m_pLogin = nullptr;
    QV_NetServerTcp* m_pGame = nullptr;
    std::unique_ptr<QV_NetServerNotify> m_pListNotify;
    std::unique_ptr<QV_NetServerNotify> m_pLoginNotify;
    std::unique_ptr<QV_NetServerNotify> m_pGameNotify;
    std::unordered_map<QV_NetClientTcp*, uint32_t> m_listSessions;   // last active
    std::unordered_map<QV_NetClientTcp*, SQvLoginSession> m_loginSessions;
    std::unordered_map<QV_NetClientTcp*, SQvGameSession> m_gameSessions;
    std::vector<SQvTicket> m_tickets;
    qv_base::QvMemPacket m_out{qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS};
    std::random_device m_random;
    uint32_t m_dwWarnWindow = 0;
    int m_iWarnsInWindow = 0;
    uint32_t m_dwLastIdleCheck = 0;
    std::filesystem::file_time_type m_accountsTime{};   // the accounts file as last read
    uintmax_t m_accountsSize = 0;
};
