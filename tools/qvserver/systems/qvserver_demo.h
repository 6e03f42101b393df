#pragma once
// The scripted server's side of the client's "misc" and "demo" systems: the
// systems' numbers in the data folder's client_game.ini, a new role's actor
// row for "s2c_user_born", and the demo presets' requests: a preset change
// gives the user the preset's model and party and is answered with
// "s2c_change_user", a point request moves the user there, a dress or weapon
// request puts new items of a preset's classes on the user, and a level
// request raises the smithing level of what the last such request put on.
// Main thread.
#include "qv_event_def.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CGameUser;

class CQvDemo {
public:
    struct SPreset {
        int32_t modelId = 0;
        int32_t party = 0;
        std::vector<int> dress, glove, shoes, weapon;
    };
    struct SPoint {
        int32_t x = 0;
        int32_t y = 0;
    };
    enum class EResult {
        NotDemo,   // none of the six requests
        Done,      // applied; nothing to send back
        Answer,    // applied; the client hears s2c_change_user with the party
        Move,      // the user goes to (x, y)
        Worn,      // the equipment slots of GetChangedSlots changed
        Refused,   // logged in why
    };

    // Reads "[game system]" of DIR/client_game.ini (the systems are numbered
    // from 1 in its order) and the demo tables under DIR/local/common/. A
    // missing file leaves that part off (why says so); never fails.
    void Init(const std::string& dataDir, std::string& why);
    // 0 when the client configuration has no such system.
    uint8_t GetMiscSystemId() const { return m_cMisc; }
    uint8_t GetDemoSystemId() const { return m_cDemo; }
    // The actor table's data row of a school and sex, as the client counts it.
    static int32_t BornRow(uint8_t party, uint8_t sex) { return int32_t(party) * 2 + int32_t(sex & 1); }

    EResult Apply(CGameUser& user, const qv_base::QvEventDef* def, const qv_base::QvArgWord* words);
    // After Answer: the party to send; after Move: the place.
    int8_t GetParty() const { return m_cParty; }
    float GetX() const { return m_fX; }
    float GetY() const { return m_fY; }
    const std::string& GetRefusal() const { return m_strRefusal; }
    // After Worn: the slots whose items the client is to hear again.
    const std::vector<int32_t>& GetChangedSlots() const { return m_Changed; }
    // The user left: what the demo put on it is forgotten.
    void Forget(int32_t userId) { m_Worn.erase(userId); }
    // Smithing levels run 0 to this, then back to 0.
    static constexpr uint8_t MAX_DEMO_LEVEL = 9;

    const std::vector<SPreset>& GetPresets() const { return m_Presets; }
    const std::vector<SPoint>& GetPoints() const { return m_Points; }

private:
    // Wears a new item of each class (the first slot the rules allow, what it
    // held dropped); false, nothing worn, when one cannot be made or worn.
    bool Wear(CGameUser& user, const std::vector<int32_t>& classes, std::vector<int32_t>& slots);
    bool LevelUp(CGameUser& user, const std::vector<int32_t>& slots);

    struct SWorn {
        std::vector<int32_t> dress;    // the slots of the last dress request
        std::vector<int32_t> weapon;   // the slot of the last weapon request
    };
    std::map<int32_t, SWorn> m_Worn;   // by user object id
    std::vector<int32_t> m_Changed;
    uint8_t m_cMisc = 0;
    uint8_t m_cDemo = 0;
    std::vector<SPreset> m_Presets;
    std::vector<SPoint> m_Points;
    int8_t m_cParty = 0;
    float m_fX = 0;
    float m_fY = 0;
    std::string m_strRefusal;
};
