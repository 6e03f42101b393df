/*
 * Loads the demo presets, the demo points and two system numbers from the data folder, then judges
 * client requests against them. Init has to run before Apply, which otherwise finds empty lists
 * and refuses each preset or point request. Apply returns a verdict and leaves its details in
 * members: the party after Answer, the place after Move, the reason after Refused. The caller
 * should read them before the next call.
 */
#include "qvserver_demo.h"

#include "game_csv_table.h"
#include "game_user.h"
#include "kbxb_scene_types.h"
#include "qv_decl_shared_events.h"
#include "qv_ini.h"

void CQvDemo::Init(const std::string& dataDir, std::string& why) {
    why.clear();
    // Everything loaded is reset first, so a repeated Init does not append to old lists. An empty
    // dataDir stops right after this, with no reason given.
    m_cMisc = m_cDemo = 0;
    m_Presets.clear();
    m_Points.clear();
    if (dataDir.empty()) return;
    qv_base::QvIni ini;
    const std::string iniPath = dataDir + "/client_game.ini";
    qv_base::QvIniSection* section = ini.LoadFromFile(iniPath.c_str()) ? ini.FindSection("game system") : nullptr;
    if (section == nullptr) {
        why = iniPath + " names no game systems; new roles get no default shortcuts";
    } else {
        // Stopping at 255 keeps i + 1 within a uint8_t and leaves 0 free to mean that the system
        // is absent. A "demo" entry in fifth place has i = 4 and gets number 5; if a key occurs
        // twice, the later one counts.
        for (int32_t i = 0; i < section->GetItemCount() && i < 255; ++i) {
            const std::string key = section->ItemAt(i)->GetName();
            if (key == "misc") m_cMisc = uint8_t(i + 1);
            if (key == "demo") m_cDemo = uint8_t(i + 1);
        }
    }
    CGameCsvTable users;
    // Presets are kept in line order, and a request's index counts these lines from 0 rather than
    // naming a value of the ID column.
    if (users.Load(dataDir + "/local/common/table/demo.csv", "ID", "table") && users.HasData()) {
        for (int32_t line = users.GetFirstDataLine(); line < users.GetLineCount(); ++line)
            m_Presets.push_back({users.GetInt(line, "ModelID"), users.GetInt(line, "PartyID")});
    }
    CGameCsvTable points;
    if (points.Load(dataDir + "/local/common/table/demo_point.csv", "ID", "table") && points.HasData()) {
        for (int32_t line = points.GetFirstDataLine(); line < points.GetLineCount(); ++line)
            m_Points.push_back({points.GetInt(line, "PointX"), points.GetInt(line, "PointY")});
    }
}

// The request is recognised by the address of its definition, so def must come from the shared
// event set. words must hold one word for a preset change and two for a point.
CQvDemo::EResult CQvDemo::Apply(CGameUser& user, const qv_base::QvEventDef* def, const qv_base::QvArgWord* words) {
    // Cleared on each call, so a reason never outlasts the request it belongs to.
    m_strRefusal.clear();
    if (def == &g_evc2s_change_user) {
        const int32_t index = int32_t(words[0]);
        if (index < 0 || size_t(index) >= m_Presets.size()) {
            m_strRefusal = "asks for demo preset " + std::to_string(index) + " of " + std::to_string(m_Presets.size());
            return EResult::Refused;
        }
        const SPreset& preset = m_Presets[size_t(index)];
        // A party outside the schools would index the client's tables out of range.
        if (preset.party < 0 || preset.party > 4) {
            m_strRefusal = "asks for demo preset " + std::to_string(index) + " whose party " +
                           std::to_string(preset.party) + " is no school";
            return EResult::Refused;
        }
        (void)user.SetModel(preset.modelId);
        user.GetAttr().Party = int8_t(preset.party);
        m_cParty = int8_t(preset.party);
        return EResult::Answer;
    }
    if (def == &g_evc2s_change_point) {
        const int32_t x = int32_t(words[0]);
        const int32_t y = int32_t(words[1]);
        // The client's coordinates are accepted only if they match a listed point exactly, so a
        // request cannot move the user to an arbitrary cell.
        for (const SPoint& point : m_Points) {
            if (point.x == x && point.y == y) {
                // Points are cells of the world, the user stands at a cell's middle.
                m_fX = (float(x) + 0.5f) * KBX_CELL_SIZE;
                m_fY = (float(y) + 0.5f) * KBX_CELL_SIZE;
                return EResult::Move;
            }
        }
        m_strRefusal = "asks for a jump to (" + std::to_string(x) + ", " + std::to_string(y) + "), no demo point";
        return EResult::Refused;
    }
    if (def == &g_evc2s_change_dress || def == &g_evc2s_change_weapon || def == &g_evc2s_change_dress_level ||
        def == &g_evc2s_change_weapon_level) {
        return EResult::Done;
    }
    // The user is left untouched here, so the caller can still handle the event in another way.
    return EResult::NotDemo;
}
