#pragma once
// The scripted server: one process playing the list server (the one-byte
// query answered with the login server's address), the login server (nonce,
// password digest check, PIN, world list, redirect with a one-time ticket)
// and the game server (ticket, role list, creation and deletion, entry with
// the event set and the user record, then the scripted world), each on its
// own port of one network engine. Tests, the benchmark and the program drive
// it the same way: Start, then Update and the engine's Update/Wait in a loop.
// Main thread only; the game object model's systems (events, objects, a
// broadcast) must be started by the caller.
#include "qvserver_store.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QV_NetDeviceStd;
namespace qv_base {
class QvEventBroadcast;
}

// The event and object systems with an engine broadcast, for a program that
// runs the server without the engine (the tool's main, the benchmark, the
// tests); started by the constructor, stopped by the destructor.
class CQvServerSystems {
public:
    CQvServerSystems();
    ~CQvServerSystems();
    CQvServerSystems(const CQvServerSystems&) = delete;
    CQvServerSystems& operator=(const CQvServerSystems&) = delete;

private:
    std::unique_ptr<qv_base::QvEventBroadcast> m_pBroadcast;
};


// The line printer of the program (terminal) or of a test.
using QvServerPrint = std::function<void(const std::string& line)>;

// Reads the password (and with pin the PIN, digits only) without echo and
// adds the account to the accounts file; the exit status (0 added, 1 refused).
int qvServerAddUser(const std::string& accountsFile, const std::string& name, bool pin, QvServerPrint print);

// What a hostile server sends on the same road (QVS_HOSTILE_NONE: nothing odd).
enum class EQvHostile : uint8_t {
    None,
    Broken,   // frames the framing cannot accept
    Counts,   // counts that promise more than follows
    Strings,  // strings of 60,000 bytes
    Classes,  // objects of class ids no one may create
    Stage,    // messages of a later stage before it is reached
    Flood,    // a flood of creature moves
    Worlds,   // a world list whose last world has the ids 0 and 0
    Events,   // an entry whose event table counts one event too many
    Record,   // an entry whose user record names a class no one may create
    Chat,     // chat lines with six or unreadable items, unknown channels, 60,000 bytes, a listened line
    Items,    // item events with unreadable items, positions outside the grid and lying counts
    Release,  // release phase events for no release, the wrong phase and the wrong kind
};
// "broken", "counts", "strings", "classes", "stage", "flood", "worlds",
// "events", "record", "chat", "items", "release"; false for another name.
bool qvServerParseHostile(const std::string& name, EQvHostile& out);
const char* qvServerHostileName(EQvHostile mode);
// Every hostile mode, for a caller that runs them all.
const std::vector<EQvHostile>& qvServerHostileModes();

struct QvServerOptions {
    std::string host = "127.0.0.1";   // the address the three servers listen on and name to clients
    int listPort = 0;                  // 0: any free port
    int loginPort = 0;
    int gamePort = 0;
    std::string accountsFile;          // required
    std::string rolesFile;             // required; created on the first save
    std::string scenarioFile;          // Lua scenario of the world; empty: no scripted creatures
    std::string pathMapFile;           // the world's path map; empty: creatures walk straight lines
    std::string itemDataDir;           // data folder whose item tables give each role its sample bags and
                                       // equipment; empty: roles carry no items
    std::string trafficDataDir;        // data folder whose traffic tables give the routes when there is
                                       // no itemDataDir; empty: the itemDataDir's, else no travel
    std::string worldName = "Sample";
    EQvHostile hostile = EQvHostile::None;
    std::string recordFile;            // frames both ways; empty: none
    uint32_t idleMs = 120000;          // a connection that sends nothing useful for this long is closed
    uint32_t silentMs = 30000;         // one that sends no message at all this long after its accept
                                       // is closed (0: only idleMs): a client speaks once greeted, and
                                       // waits as long for the greeting (QV_NET_CONNECT_TIMEOUT_MS)
    uint32_t ticketMs = 60000;         // a redirect ticket is good this long, once
    uint32_t corpseMs = 5000;          // a dead creature is removed, a dead user revived, this much later
    bool sendThread = true;            // the connections' sends on the network engine's send thread, so
                                       // an update goes on while the kernel takes the last one's output
};

struct QvServerStats {
    uint32_t m_dwLogins = 0;           // passwords accepted
    uint32_t m_dwRefused = 0;          // logins, PINs and tickets refused
    uint32_t m_dwEntered = 0;          // roles that entered the world
    uint32_t m_dwTravels = 0;          // users the traffic carried to a station
    uint32_t m_dwBadMessages = 0;      // messages that could not be read or came at the wrong time
    uint32_t m_dwIdleClosed = 0;
    uint32_t m_dwSilentClosed = 0;     // connections that sent no message within silentMs
    uint32_t m_dwWorldTickMaxUs = 0;   // the longest world tick so far
};

class CQvServer {
public:
    CQvServer(QV_NetDeviceStd& device, QvServerPrint print);
    ~CQvServer();
    CQvServer(const CQvServer&) = delete;
    CQvServer& operator=(const CQvServer&) = delete;

    // Loads the stores and the scenario and listens; false with the reason.
    bool Start(const QvServerOptions& options, std::string& error);
    // Idle closes and the world's tick; call once per loop after the engine's Update.
    void Update();
    // The time to the next thing Update has to do, for the engine's Wait.
    int32_t GetWaitMs() const;
    void Stop();

    int GetListPort() const;
    int GetLoginPort() const;
    int GetGamePort() const;
    const QvServerStats& GetStats() const;
    size_t GetConnectionCount() const;

    class Impl;

private:
    std::unique_ptr<Impl> m_pImpl;
};
