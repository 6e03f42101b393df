/*
 * Runs the list, login and game servers on one network engine and holds what they share. Each
 * server's notify records an incoming message and passes it to the Impl, whose session maps, keyed
 * by connection, hold how far each client has come. Outgoing messages are built in one shared
 * buffer, opened by Begin, and recorded on their way out. Start loads the stores and the world
 * before it listens; Update then ticks the world on each call and does the housekeeping about once
 * a second, until Stop closes the servers and empties the maps. Beside this stand the hostile mode
 * names, the start and stop of the event and object systems, and the adding of an account from the
 * terminal.
 */
#include "qvserver_app.h"

#include "qvserver_impl.h"

#include "qv_event_broadcast.h"
#include "qv_event_queue.h"
#include "qv_md5.h"
#include "qv_net_client_tcp.h"
#include "qv_net_device.h"
#include "qv_net_packet.h"
#include "qv_net_server_tcp.h"

#include "qv_object.h"
#include "qv_sys_secret.h"

#include <algorithm>
#include <chrono>

using qv_base::QvMemPacket;

namespace {

constexpr uint32_t WARN_WINDOW_MS = 1000;
constexpr int WARNS_PER_WINDOW = 5;
constexpr uint32_t IDLE_CHECK_MS = 1000;

// The three servers' notifies pass each call to the owner's role.
class ListNotify final : public QV_NetServerNotify {
public:
    explicit ListNotify(CQvServer::Impl& owner) : m_owner(owner) {}
    void OnAccept(QV_NetServerTcp&, QV_NetClientTcp& connection) override {
        // A list session is just a time, which Update compares with the idle limit; starting it at
        // the accept gives a new connection the whole limit.
        m_owner.m_listSessions[&connection] = m_owner.Now();
    }
    void OnDisconnect(QV_NetServerTcp&, QV_NetClientTcp& connection, int reason) override {
        m_owner.NoteDisconnect("list", reason);
        // Erasing by key does nothing when Drop has already taken the session out.
        m_owner.m_listSessions.erase(&connection);
    }
    void OnReceive(QV_NetServerTcp&, QV_NetClientTcp& connection, QvMemPacket& packet) override {
        // Recorded before the handler runs, so a message the handler refuses reaches the recorder
        // too.
        m_owner.m_recorder.Write(false, packet);
        packet.BeginRead();
        m_owner.ListReceive(connection, packet);
    }
    void OnError(QV_NetServerTcp&, QV_NetClientTcp&) override {}

private:
    CQvServer::Impl& m_owner;
};

class LoginNotify final : public QV_NetServerNotify {
public:
    explicit LoginNotify(CQvServer::Impl& owner) : m_owner(owner) {}
    void OnAccept(QV_NetServerTcp&, QV_NetClientTcp& connection) override { m_owner.LoginAccept(connection); }
    void OnDisconnect(QV_NetServerTcp&, QV_NetClientTcp& connection, int reason) override {
        m_owner.NoteDisconnect("login", reason);
        m_owner.m_loginSessions.erase(&connection);
    }
    void OnReceive(QV_NetServerTcp&, QV_NetClientTcp& connection, QvMemPacket& packet) override {
        m_owner.m_recorder.Write(false, packet);
        packet.BeginRead();
        m_owner.LoginReceive(connection, packet);
    }
    void OnError(QV_NetServerTcp&, QV_NetClientTcp&) override {
        m_owner.Warn("login server: a frame was refused; the connection closes");
    }

private:
    CQvServer::Impl& m_owner;
};

class GameNotify final : public QV_NetServerNotify {
public:
    explicit GameNotify(CQvServer::Impl& owner) : m_owner(owner) {}
    void OnAccept(QV_NetServerTcp&, QV_NetClientTcp& connection) override { m_owner.GameAccept(connection); }
    void OnDisconnect(QV_NetServerTcp&, QV_NetClientTcp& connection, int reason) override {
        m_owner.NoteDisconnect("game", reason);
        // More than an erase is needed here: the world knows the connection by its pointer and has
        // to let go of it as well.
        m_owner.GameDisconnect(connection);
    }
    void OnReceive(QV_NetServerTcp&, QV_NetClientTcp& connection, QvMemPacket& packet) override {
        m_owner.m_recorder.Write(false, packet);
        packet.BeginRead();
        m_owner.GameReceive(connection, packet);
    }
    void OnError(QV_NetServerTcp&, QV_NetClientTcp&) override {
        m_owner.Warn("game server: a frame was refused; the connection closes");
    }

private:
    CQvServer::Impl& m_owner;
};

}  // namespace

// Hostile modes ------------------------------------------------------------------

namespace {
// Parsing, naming and listing the modes all read this table, so a mode missing here cannot be
// chosen by name or run by a caller that goes through them all. None is left out on purpose of the
// lookup: its name comes from the fallback in qvServerHostileName.
const std::pair<EQvHostile, const char*> HOSTILE_NAMES[] = {
    {EQvHostile::Broken, "broken"}, {EQvHostile::Counts, "counts"}, {EQvHostile::Strings, "strings"},
    {EQvHostile::Classes, "classes"}, {EQvHostile::Stage, "stage"},  {EQvHostile::Flood, "flood"},
    {EQvHostile::Worlds, "worlds"},   {EQvHostile::Events, "events"}, {EQvHostile::Record, "record"},
    {EQvHostile::Chat, "chat"},
    {EQvHostile::Items, "items"},
    {EQvHostile::Release, "release"},
};
}  // namespace

// The match is exact, case included. On false out keeps its old value, and "none" gives false too,
// as the table has no such entry.
bool qvServerParseHostile(const std::string& name, EQvHostile& out) {
    for (const auto& [mode, text] : HOSTILE_NAMES) {
        if (name == text) {
            out = mode;
            return true;
        }
    }
    return false;
}

const char* qvServerHostileName(EQvHostile mode) {
    for (const auto& [value, text] : HOSTILE_NAMES) {
        if (value == mode) return text;
    }
    return "none";
}

const std::vector<EQvHostile>& qvServerHostileModes() {
    // Built at the first call, in the table's order, and kept until the program ends, so callers
    // may hold on to the reference.
    static const std::vector<EQvHostile> modes = [] {
        std::vector<EQvHostile> all;
        for (const auto& [mode, text] : HOSTILE_NAMES) all.push_back(mode);
        return all;
    }();
    return modes;
}

// Recorder -----------------------------------------------------------------------

CQvRecorder::~CQvRecorder() {
    // Each file is tested by itself, because an Open that failed may have opened only one of them.
    if (m_pServer) std::fclose(m_pServer);
    if (m_pClient) std::fclose(m_pClient);
}

// The path is a stem: "run" gives run.server for what the server sent and run.client for what it
// received. Both are emptied if they exist.
bool CQvRecorder::Open(const std::string& path, std::string& error) {
    m_pServer = std::fopen((path + ".server").c_str(), "wb");
    m_pClient = std::fopen((path + ".client").c_str(), "wb");
    if (m_pServer == nullptr || m_pClient == nullptr) {
        error = path + ".server/.client: cannot be written";
        return false;
    }
    return true;
}

void CQvRecorder::Write(bool fromServer, const QvMemPacket& message) {
    // The server file stands for both: while it is null nothing is recorded. A message that cannot
    // be framed is left out before WriteBuilt, so it uses up no sequence number and leaves no gap
    // in the recording.
    if (m_pServer == nullptr || !m_frame.Build(message)) return;
    WriteBuilt(fromServer);
}

void CQvRecorder::WriteShared(const QV_NetSharedFrames& frames, int index) {
    if (m_pServer == nullptr) return;
    const uint8_t* payload = frames.GetPayload(index);
    // The payload holds the bit part first and the byte part after it, and the bits are rounded up
    // to whole bytes: 13 bits take (13 + 7) / 8 = 2 bytes, so the byte part starts at payload + 2
    // and is the payload length less 2.
    const int bitCount = frames.GetBitCount(index), bitBytes = (bitCount + 7) / 8;
    if (!m_frame.BuildRaw(payload, bitCount, payload + bitBytes, frames.GetPayloadLength(index) - bitBytes)) return;
    WriteBuilt(true);
}

// Expects a built m_frame, numbers it and appends it to the file of its direction. Each direction
// has one count shared by the connections of all three servers, so the numbers follow the order of
// recording and not any single connection.
void CQvRecorder::WriteBuilt(bool fromServer) {
    QV_NetPacket& frame = m_frame;
    uint16_t& sequence = m_wSequence[fromServer ? 0 : 1];
    frame.SetSequence(sequence);
    sequence = qvNetNextSequence(sequence);
    std::FILE* file = fromServer ? m_pServer : m_pClient;
    std::fwrite(frame.GetData(), 1, size_t(frame.GetLength()), file);
    // Flushed frame by frame, so that a crash of the process does not take the last frames with
    // it.
    std::fflush(file);
}

// Server -------------------------------------------------------------------------

CQvServer::Impl::Impl(QV_NetDeviceStd& device, QvServerPrint print) : m_device(device), m_print(std::move(print)) {}

// The members still exist while this body runs, so the servers close before the notifies, the
// world and the session maps are destroyed.
CQvServer::Impl::~Impl() { Stop(); }

uint32_t CQvServer::Impl::Now() const { return m_device.GetTickMs(); }

// Takes one 32-bit word for every four bytes, lowest byte first. A length that is no multiple of
// four is allowed: 6 bytes use two words and drop the upper half of the second.
void CQvServer::Impl::Random(void* out, size_t length) {
    uint8_t* bytes = static_cast<uint8_t*>(out);
    for (size_t i = 0; i < length; i += 4) {
        const uint32_t word = m_random();
        for (size_t b = 0; b < 4 && i + b < length; ++b) bytes[i + b] = uint8_t(word >> (8 * b));
    }
}

// Prints at most five lines a window and counts the rest. The count of hidden lines appears only
// when a later warning opens a new window: eight warnings within a second print five, and the next
// one after that second first prints that 3 more were not shown.
void CQvServer::Impl::Warn(const std::string& line) {
    const uint32_t now = Now();
    // The unsigned difference stays right when the millisecond clock wraps past zero.
    if (now - m_dwWarnWindow >= WARN_WINDOW_MS) {
        if (m_iWarnsInWindow > WARNS_PER_WINDOW) {
            m_print("warning: " + std::to_string(m_iWarnsInWindow - WARNS_PER_WINDOW) + " more lines not shown");
        }
        m_dwWarnWindow = now;
        m_iWarnsInWindow = 0;
    }
    if (++m_iWarnsInWindow <= WARNS_PER_WINDOW) m_print("warning: " + line);
}

// Every message begun here is built in the same m_out. Fill and send one before beginning the
// next, or a helper that calls Begin in between wipes the half-written message.
QvMemPacket& CQvServer::Impl::Begin(uint16_t id) {
    m_out.BeginWrite();
    m_out.WriteValue(id);
    return m_out;
}

bool CQvServer::Impl::Send(QV_NetClientTcp& connection) { return SendPacket(connection, m_out); }

bool CQvServer::Impl::SendPacket(QV_NetClientTcp& connection, const QvMemPacket& message) {
    // A message with a failed write is neither recorded nor sent. One that passes is recorded
    // before the connection sees it, so the recording can hold a message whose Send then returned
    // false.
    if (message.IsError()) return false;
    m_recorder.Write(true, message);
    return connection.Send(message);
}

// Records once per call, so a frame shared by ten receivers stands ten times in the recording.
bool CQvServer::Impl::SendShared(QV_NetClientTcp& connection, QV_NetSharedFrames& frames, int index) {
    m_recorder.WriteShared(frames, index);
    return connection.SendShared(frames, index);
}

void CQvServer::Impl::ReloadAccountsIfChanged() {
    const std::string& path = m_options.accountsFile;
    std::error_code failed;
    const auto time = std::filesystem::last_write_time(path, failed);
    if (failed) return;   // gone for now (being replaced, or removed): the accounts stay
    const uintmax_t size = std::filesystem::file_size(path, failed);
    // The file is parsed only when its time or size differs from the last look. The size also
    // catches a second write that falls within the resolution of the file time, if the length
    // changed.
    if (failed || (time == m_accountsTime && size == m_accountsSize)) return;
    // Noted before the load, so a file that does not read gives one warning and is tried again
    // only after its next change, not at every check.
    m_accountsTime = time;
    m_accountsSize = size;
    std::string error;
    // Read into a store of its own and moved over m_accounts only at the end, so a failed load
    // leaves the present accounts in use.
    CQvAccounts fresh;
    if (!fresh.Load(path, error)) {
        Warn("the accounts file changed but does not read (" + error + "); the accounts stay as they were");
        return;
    }
    if (!std::filesystem::exists(path, failed)) return;   // removed while read: read as empty, kept as they were
    m_accounts = std::move(fresh);
    m_print("accounts read again from " + path + ": " + std::to_string(m_accounts.GetCount()) + " account(s)");
}

// Works for a connection of any of the three servers, since leaving out which map holds it costs
// only erases that find nothing. The session is gone when this returns, even if the close itself
// waits delayMs, so a caller must not touch a session reference afterwards.
void CQvServer::Impl::Drop(QV_NetClientTcp& connection, int delayMs) {
    m_world.Leave(&connection);
    m_listSessions.erase(&connection);
    m_loginSessions.erase(&connection);
    m_gameSessions.erase(&connection);
    connection.Close(delayMs);
}

void CQvServer::Impl::NoteDisconnect(const char* server, int reason) {
    // Only a close by the first-message limit is counted and reported here; other reasons pass
    // without a line.
    if (reason != QV_NET_SERVER_SILENT) return;
    ++m_stats.m_dwSilentClosed;
    Warn(std::string(server) + " server: a connection sent no message within " + std::to_string(m_options.silentMs) +
         " ms of connecting; closed");
}

// Stores, world and recorder come first and listening last, so no client is accepted before the
// data that answers it is loaded. False always comes with a reason in error.
bool CQvServer::Impl::Start(const QvServerOptions& options, std::string& error) {
    m_options = options;
    if (options.accountsFile.empty() || options.rolesFile.empty()) {
        error = "an accounts file and a roles file are needed";
        return false;
    }
    if (!m_accounts.Load(options.accountsFile, error) || !m_roles.Load(options.rolesFile, error)) return false;
    std::error_code failed;
    // The starting point for ReloadAccountsIfChanged. For a missing file both calls return their
    // error values instead of throwing, so the file's later appearance counts as a change and is
    // read.
    m_accountsTime = std::filesystem::last_write_time(options.accountsFile, failed);
    m_accountsSize = std::filesystem::file_size(options.accountsFile, failed);
    // Without an account every login is refused: say so now rather than at
    // the first login (a mistyped path reads as an empty file).
    if (m_accounts.GetCount() == 0) {
        const bool missing = !std::filesystem::exists(options.accountsFile, failed);
        m_print("warning: the accounts file " + options.accountsFile +
                (missing ? " does not exist" : " holds no account") +
                ": every login is refused until `qvserver adduser NAME --accounts " + options.accountsFile +
                "` adds one (the file is read again when it changes)");
    }
    m_roles.SetPath(options.rolesFile);
    if (!m_world.Init(options, error)) return false;
    if (!options.recordFile.empty() && !m_recorder.Open(options.recordFile, error)) return false;
    // Sending to hundreds of connections is most of a busy tick's kernel work: it goes on beside the tick.
    if (options.sendThread && !m_device.HasSendThread() && !m_device.StartSendThread())
        m_print("warning: no send thread; the updates send themselves");
    // The servers get bare pointers to these in Listen, so they are made first and have to outlive
    // the servers.
    m_pListNotify = std::make_unique<ListNotify>(*this);
    m_pLoginNotify = std::make_unique<LoginNotify>(*this);
    m_pGameNotify = std::make_unique<GameNotify>(*this);
    struct Role {
        // A reference to the member pointer itself: assigning role.server in the loop sets
        // m_pList, m_pLogin or m_pGame.
        QV_NetServerTcp*& server;
        int port;
        QV_NetServerNotify* notify;
        const char* name;
    };
    Role roles[] = {{m_pList, options.listPort, m_pListNotify.get(), "list"},
                    {m_pLogin, options.loginPort, m_pLoginNotify.get(), "login"},
                    {m_pGame, options.gamePort, m_pGameNotify.get(), "game"}};
    for (Role& role : roles) {
        role.server = m_device.CreateServer(2);
        if (role.server != nullptr) {
            // A crowd connecting at once waits in the system's longest queue
            // and is taken whole by the next update; a silent member of it
            // leaves after silentMs, not the two-minute idle limit.
            role.server->SetListenBacklog(QV_NET_LISTEN_BACKLOG_MAX);
            role.server->SetAcceptLimit(QV_NET_ACCEPT_ALL);
            role.server->SetFirstMessageLimit(options.silentMs);
        }
        if (role.server == nullptr || !role.server->Listen(options.host.c_str(), role.port, role.notify)) {
            error = std::string(role.name) + " server cannot listen on " + options.host + ":" + std::to_string(role.port);
            // Closes the servers that came up before this one: with the game port taken, the list
            // and login servers are already listening.
            Stop();
            return false;
        }
    }
    // The ports are asked of the servers and not taken from the options, where 0 stands for any
    // free port.
    m_print("list server on " + options.host + ":" + std::to_string(m_pList->GetPort()) + ", login server on port " +
            std::to_string(m_pLogin->GetPort()) + ", game server on port " + std::to_string(m_pGame->GetPort()) +
            (options.hostile == EQvHostile::None ? std::string() : std::string(", hostile: ") +
                                                                      qvServerHostileName(options.hostile)));
    return true;
}

void CQvServer::Impl::Update() {
    const uint32_t now = Now();
    // The device's clock counts whole milliseconds and may be one the caller steps, so the tick is
    // timed by the system's steady clock in microseconds.
    const auto start = std::chrono::steady_clock::now();
    m_world.Tick(now);
    if (m_options.hostile == EQvHostile::Flood) {
        // The entry into the world calls HostileInWorld once; the flood repeats it on every update
        // for each role in the world, and its cost counts in the measured tick.
        for (const auto& [connection, session] : m_gameSessions) {
            if (session.m_stage == EQvGameStage::InWorld) HostileInWorld(*connection);
        }
    }
    const auto took = std::chrono::steady_clock::now() - start;
    m_stats.m_dwWorldTickMaxUs = std::max<uint32_t>(
        m_stats.m_dwWorldTickMaxUs, uint32_t(std::chrono::duration_cast<std::chrono::microseconds>(took).count()));
    // What follows runs about once a second, however often the loop turns.
    if (now - m_dwLastIdleCheck < IDLE_CHECK_MS) return;
    m_dwLastIdleCheck = now;
    ReloadAccountsIfChanged();
    // A connection that takes no step of the road in time is closed; one in
    // the world is kept alive by the engine's keep-alive and silence limit.
    std::vector<QV_NetClientTcp*> idle;
    const uint32_t limit = m_options.idleMs;
    for (const auto& [connection, last] : m_listSessions) {
        if (now - last > limit) idle.push_back(connection);
    }
    for (const auto& [connection, session] : m_loginSessions) {
        if (now - session.m_dwLastActive > limit) idle.push_back(connection);
    }
    for (const auto& [connection, session] : m_gameSessions) {
        if (session.m_stage != EQvGameStage::InWorld && now - session.m_dwLastActive > limit) {
            idle.push_back(connection);
        }
    }
    for (QV_NetClientTcp* connection : idle) {
        ++m_stats.m_dwIdleClosed;
        Drop(*connection, 0);
    }
    // The signed difference keeps the order right across a clock wrap: a ticket expiring at 5
    // while now is 4294967290 gives 11 and stays. One that expires exactly now stays as well.
    std::erase_if(m_tickets, [&](const SQvTicket& t) { return int32_t(t.m_dwExpires - now) < 0; });
}

// Capped at the housekeeping interval: a world with nothing due for 5000 ms still gives 1000,
// while 20 stays 20. Without the cap a quiet world would delay idle closes and the reading of
// changed accounts.
int32_t CQvServer::Impl::GetWaitMs() const { return std::min<int32_t>(m_world.GetWaitMs(Now()), IDLE_CHECK_MS); }

// May be called again, as the destructor does after an explicit Stop: null servers are skipped and
// the maps are empty by then.
void CQvServer::Impl::Stop() {
    // The engine deletes the servers' connections with them: nobody stays in the world.
    for (const auto& [connection, session] : m_gameSessions) m_world.Leave(connection);
    // Walks the addresses of the members so that each can be set to null, which makes the port
    // getters return 0.
    for (QV_NetServerTcp** server : {&m_pList, &m_pLogin, &m_pGame}) {
        if (*server != nullptr) (*server)->Close(0);
        *server = nullptr;
    }
    m_listSessions.clear();
    m_loginSessions.clear();
    m_gameSessions.clear();
}

CQvServer::CQvServer(QV_NetDeviceStd& device, QvServerPrint print)
    : m_pImpl(std::make_unique<Impl>(device, std::move(print))) {}
CQvServer::~CQvServer() = default;
bool CQvServer::Start(const QvServerOptions& options, std::string& error) { return m_pImpl->Start(options, error); }
void CQvServer::Update() { m_pImpl->Update(); }
int32_t CQvServer::GetWaitMs() const { return m_pImpl->GetWaitMs(); }
void CQvServer::Stop() { m_pImpl->Stop(); }
int CQvServer::GetListPort() const { return m_pImpl->m_pList ? m_pImpl->m_pList->GetPort() : 0; }
int CQvServer::GetLoginPort() const { return m_pImpl->m_pLogin ? m_pImpl->m_pLogin->GetPort() : 0; }
int CQvServer::GetGamePort() const { return m_pImpl->m_pGame ? m_pImpl->m_pGame->GetPort() : 0; }
const QvServerStats& CQvServer::GetStats() const { return m_pImpl->m_stats; }
size_t CQvServer::GetConnectionCount() const {
    // Each connection has its session in the map of the server that accepted it, so the sum counts
    // none twice. A dropped one no longer counts, even while its delayed close is pending.
    return m_pImpl->m_listSessions.size() + m_pImpl->m_loginSessions.size() + m_pImpl->m_gameSessions.size();
}

// The broadcast is initialised after the event and object systems and handed to the engine last.
// The destructor goes the opposite way and takes the engine's pointer back before the broadcast
// shuts down.
CQvServerSystems::CQvServerSystems() : m_pBroadcast(std::make_unique<qv_base::QvEventBroadcast>()) {
    qv_base::qvEventSystemStartup();
    qv_base::qvObjectSystemInit();
    m_pBroadcast->Init();
    qv_base::qvSetEngineBroadcast(m_pBroadcast.get());
}

CQvServerSystems::~CQvServerSystems() {
    qv_base::qvSetEngineBroadcast(nullptr);
    m_pBroadcast->Shutdown();
    qv_base::qvObjectSystemShutdown();
    qv_base::qvEventSystemShutdown();
}

namespace {

// The digest of a secret read twice without echo; nothing when the two
// differ, the input ends or digitsOnly is broken. The text is wiped.
std::optional<QvDigest> ReadSecretDigest(const char* what, bool digitsOnly, QvServerPrint& print) {
    std::string first, second;
    const std::string prompt = std::string(what) + ": ";
    const std::string again = std::string(what) + " again: ";
    std::optional<QvDigest> digest;
    // A failed first read skips the second prompt.
    if (!qvSysReadSecretLine(prompt.c_str(), first) || !qvSysReadSecretLine(again.c_str(), second)) {
        print(std::string("error: no ") + what + " was typed");
    } else if (first != second) {
        print(std::string("error: the two ") + what + "s differ");
    } else if (first.empty()) {
        print(std::string("error: an empty ") + what + " is refused");
    } else if (digitsOnly && first.find_first_not_of("0123456789") != std::string::npos) {
        print(std::string("error: a ") + what + " is digits only");
    } else {
        QvDigest out{};
        qv_base::qvMD5Buffer(first.data(), first.size(), out.data());
        digest = out;
    }
    // Every branch above ends here instead of returning, so the typed text is wiped on refusal as
    // well as on success.
    qvSysWipe(first);
    qvSysWipe(second);
    return digest;
}

}  // namespace

// The file, the duplicate and the name are checked before the prompts, so nobody types a secret
// for an account that would be refused anyway. A server running on the same file takes up the new
// account at its next check.
int qvServerAddUser(const std::string& accountsFile, const std::string& name, bool pin, QvServerPrint print) {
    CQvAccounts accounts;
    std::string error;
    if (!accounts.Load(accountsFile, error)) {
        print("error: " + error);
        return 1;
    }
    if (accounts.Find(name) != nullptr) {
        print("error: account '" + name + "' exists already");
        return 1;
    }
    SQvAccount account;
    account.m_strName = name;
    if (qvServerCheckName(name, QVS_ACCOUNT_NAME_MAX) != QVS_NAME_OK) {
        print("error: an account name is 1 to 31 letters, digits, '_', '-' or double-byte characters");
        return 1;
    }
    const std::optional<QvDigest> password = ReadSecretDigest("password", false, print);
    if (!password) return 1;
    account.m_passwordMd5 = *password;
    if (pin) {
        // Without pin this field stays as the account was created; with it, a refused PIN ends the
        // call before anything is written.
        account.m_pinMd5 = ReadSecretDigest("PIN", true, print);
        if (!account.m_pinMd5) return 1;
    }
    // Add changes only the copy in memory and Save writes the file, so an account that Add refuses
    // leaves the file untouched.
    if (!accounts.Add(std::move(account), error) || !accounts.Save(accountsFile, error)) {
        print("error: " + error);
        return 1;
    }
    print("account '" + name + "' added to " + accountsFile);
    return 0;
}
