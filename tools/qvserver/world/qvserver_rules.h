#pragma once
// The shared game rules the scripted server plays: each role's shortcut bars
// (client message 1020 packed into the user's record, sent back at entry as
// "s2c_shortcut", message 1017), the traffic routes (a "traffic:Station" Gurl,
// message 1019, checked for fare, levels and money, then the user placed at
// the station) and the server's ghttp message (1016). The bars are kept per
// role in a store beside the roles file (ROLES.shortcuts), so a role finds
// them as it left them after the server starts again; purses are kept while
// the server runs. Private to tools/qvserver; main thread only.
#include "game_shortcut.h"
#include "qvserver_store.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CGameUser;
class CTrafficManager;
namespace qv_base {
class QvMemPacket;
}

enum : uint16_t {
    QVS_MSG_GHTTP = 1016,          // server: a ghttp message
    QVS_MSG_SHORTCUT = 1017,       // server: "s2c_shortcut", the bars
    QVS_MSG_GURL = 1019,           // client: a Gurl
    QVS_MSG_SAVE_SHORTCUT = 1020,  // client: the bars to keep
};
// What a role has in its purse the first time it enters (copper).
constexpr int32_t QVS_START_MONEY = 10000;

class CQvSharedRules {
public:
    CQvSharedRules();
    ~CQvSharedRules();
    CQvSharedRules(const CQvSharedRules&) = delete;
    CQvSharedRules& operator=(const CQvSharedRules&) = delete;

    // Loads the traffic tables under the common folder (ending with '/');
    // false, with the reason, when they do not load (travel is then refused).
    bool LoadTraffic(const std::string& commonDir, std::string& error);
    // Reads the bars' store (a missing file is empty; an empty path keeps
    // the bars in memory only); false, with the file and line, when a line
    // does not read.
    bool OpenShortcuts(const std::string& path, std::string& error);
    // Drops a deleted role's bars.
    void Forget(int64_t dbId);
    // The role's kept bars and purse go into the entering user.
    void OnEnter(CGameUser& user);
    // The user's purse is kept for the role's next entry.
    void OnLeave(const CGameUser& user);
    // Message 1017 with the user's bars (after the id the caller wrote).
    bool WriteShortcuts(qv_base::QvMemPacket& out, CGameUser& user);
    // Message 1020 (after its id): the bars become the user's record and are
    // kept for the role (why names a store that cannot be written). False
    // when the block cannot be read or is refused.
    bool ReceiveShortcuts(CGameUser& user, qv_base::QvMemPacket& packet, std::string& why);

    enum class ETravel { NotTraffic, Refused, Travelled };
    // A Gurl of message 1019. "traffic:Station?from=F&to=T": the route must
    // exist, the user's level lie in its range and its money cover the fare;
    // then the fare is taken and (x, y) is the destination. Other Gurls are
    // not the traffic's. why says what refused.
    ETravel Travel(CGameUser& user, const char* gurl, float& x, float& y, std::string& why);
    const CTrafficManager* GetTraffic() const { return m_pTraffic.get(); }

private:
    std::unique_ptr<CTrafficManager> m_pTraffic;
    CQvRoleRecords m_bars{"shortcut", "shortcut bars: role id, the role's bars (message 1020's block) in hexadecimal",
                          size_t(SHORTCUT_RECORD_SIZE)};
    std::unordered_map<int64_t, int32_t> m_money;               // role -> its purse
};

// Message 1016 after its id: the ghttp header for the receiver (sender
// "qvserver"), then the text as the payload string.
bool QvsWriteGhttp(qv_base::QvMemPacket& out, const char* receiver, const char* text);
