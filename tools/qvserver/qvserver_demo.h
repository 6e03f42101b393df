#pragma once
// The scripted server's side of the client's "misc" and "demo" systems: the
// systems' numbers in the data folder's client_game.ini, a new role's actor
// row for "s2c_user_born", and the demo presets' requests: a preset change
// gives the user the preset's model and party and is answered with
// "s2c_change_user", a point request moves the user there; the dress and
// weapon requests are checked against the presets and logged. Main thread.
#include "qv_event_def.h"

#include <cstdint>
#include <string>
#include <vector>

class CGameUser;

class CQvDemo {
public:
    struct SPreset {
        int32_t modelId = 0;
        int32_t party = 0;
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

    const std::vector<SPreset>& GetPresets() const { return m_Presets; }
    const std::vector<SPoint>& GetPoints() const { return m_Points; }

private:
    uint8_t m_cMisc = 0;
    uint8_t m_cDemo = 0;
    std::vector<SPreset> m_Presets;
    std::vector<SPoint> m_Points;
    int8_t m_cParty = 0;
    float m_fX = 0;
    float m_fY = 0;
    std::string m_strRefusal;
};
