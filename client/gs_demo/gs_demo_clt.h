#pragma once
// CGameSystemDemoClt, the client's "demo" system: key commands switch the own
// character between prepared presets ("table/demo.csv": model, party, dress,
// glove, shoes and weapon lists, skills, default shortcuts, a text) and walk a
// list of map points ("table/demo_point.csv"). Every switch is a request to
// the server, which applies it; its answer "s2c_change_user" sets the party,
// fills the shortcut bars from the preset and shows the preset's text. The
// tables and the cycling indices are process-wide. Main thread only.
#include "default_shortcuts.h"
#include "game_system.h"
#include "net_remote_event.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qv_base {
class QvEventListener;
}

// A preset's shortcut: the same {kind, id} as a new character's defaults.
using SDemoShortcut = SDefaultShortcut;

// One row of "table/demo.csv". The client uses the dress, glove, shoes and
// weapon lists, the shortcuts and the text; the rest is the server's.
struct SDemoUser {
    int32_t id = 0;
    int32_t modelId = 0;
    std::vector<int> dress;
    std::vector<int> glove;
    std::vector<int> shoes;
    std::vector<int> weapon;
    std::vector<int> skill;
    std::vector<int> normalSkill;
    std::vector<SDemoShortcut> shortcuts;   // "AddShortcut"
    int32_t party = 0;
    std::string readme;
};

// One row of "table/demo_point.csv".
struct SDemoPoint {
    int32_t id = 0;
    int32_t x = 0;
    int32_t y = 0;
};

// The six key commands act only with this argument (a key's press).
constexpr int32_t DEMO_COMMAND_ACT = 2;

class CGameSystemDemoClt final : public CGameSystemImp {
    QV_OBJECT_DECLARE(CGameSystemDemoClt)

public:
    static constexpr const char* USER_TABLE = "table/demo.csv";
    static constexpr const char* POINT_TABLE = "table/demo_point.csv";

    CGameSystemDemoClt();
    ~CGameSystemDemoClt() override;

    // Subscribes the six commands and reads both tables (replacing what an
    // earlier Init read). False, logged, when a table cannot be read.
    bool Init(qv_base::QvIni* ini) override;
    void Tick(int32_t) override {}
    void Shutdown() override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }

    // The key commands. A list shorter than the index a request needs (no
    // presets, no points, an empty dress or weapon list, a glove or shoes
    // list shorter than the dress list) sends nothing and logs it.
    void RequestChangeUser(int32_t value);
    void RequestChangeDress(int32_t value);
    void RequestChangeDressLevel(int32_t value);
    void RequestChangeWeapon(int32_t value);
    void RequestChangeWeaponLevel(int32_t value);
    void RequestChangePoint(int32_t value);

    // "s2c_change_user": the party, the preset's shortcuts, shortcut page 1,
    // the preset's text in the chat and "ChangeUser". A party past the
    // schools (MAX_PARTY) is refused with a log line; the rest goes on.
    void OnChangeUser(uint8_t party);

    static const std::vector<SDemoUser>& GetUsers();
    static const std::vector<SDemoPoint>& GetPoints();
    // Back to the first preset, dress, weapon and point (a new process's state).
    static void ResetIndices();
    // Reads one table's rows; false when the file cannot be read. Exposed
    // for the data checker.
    [[nodiscard]] static bool ReadUsers(const std::string& path, std::vector<SDemoUser>& out);
    [[nodiscard]] static bool ReadPoints(const std::string& path, std::vector<SDemoPoint>& out);

private:
    const SDemoUser* CurrentUser(const char* request) const;

    CNetSysEventClient m_Sender;
    std::vector<qv_base::QvEventListener*> m_Listeners;
};
