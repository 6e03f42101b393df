/*
 * Reads the demo presets, the demo points and the numbers of two client systems from the data
 * folder, then carries out client requests against them. Init fills the tables; while they are
 * empty, preset, point, dress and weapon requests are refused because nothing matches. Apply picks
 * the request by its event, checks the arguments against the tables and leaves the outcome (party,
 * place, changed slots or refusal text) in members to be read before the next call. Dress and
 * weapon requests go through Wear, whose slots are kept per user so that a later level request can
 * hand them to LevelUp.
 */
#include "qvserver_demo.h"

#include "game_csv_table.h"
#include "game_user.h"
#include "gs_item_equipment.h"
#include "gs_item_system.h"
#include "kbxb_scene_types.h"
#include "qv_decl_shared_events.h"
#include "qv_ini.h"
#include "qv_text_parse.h"

#include <algorithm>
#include <memory>

namespace {

// Splits a semicolon-separated cell, so "5;7" gives {5, 7}. An empty cell skips the split and
// gives an empty list, which no request can match.
std::vector<int> IntList(CGameCsvTable& table, int32_t line, const char* column) {
    std::vector<int> list;
    const char* cell = table.GetCell(line, column);
    if (cell[0] != 0) (void)qv_base::qvSplitInt(cell, ";", list, false);
    return list;
}

}  // namespace

void CQvDemo::Init(const std::string& dataDir, std::string& why) {
    why.clear();
    m_cMisc = m_cDemo = 0;
    m_Presets.clear();
    m_Points.clear();
    // Without a folder the system numbers stay 0 and both tables stay empty; why stays empty too,
    // as this is not reported.
    if (dataDir.empty()) return;
    qv_base::QvIni ini;
    const std::string iniPath = dataDir + "/client_game.ini";
    qv_base::QvIniSection* section = ini.LoadFromFile(iniPath.c_str()) ? ini.FindSection("game system") : nullptr;
    if (section == nullptr) {
        why = iniPath + " names no game systems; new roles get no default shortcuts";
    } else {
        // A system's number is its place plus one, so "demo" as the third item gives 3. Stopping
        // at 255 items keeps i + 1 within uint8_t, where a wrap would give 0, the value for a
        // missing system.
        for (int32_t i = 0; i < section->GetItemCount() && i < 255; ++i) {
            const std::string key = section->ItemAt(i)->GetName();
            if (key == "misc") m_cMisc = uint8_t(i + 1);
            if (key == "demo") m_cDemo = uint8_t(i + 1);
        }
    }
    CGameCsvTable users;
    if (users.Load(dataDir + "/local/common/table/demo.csv", "ID", "table") && users.HasData()) {
        // Rows keep the table's order, because a change request names a preset by its position in
        // m_Presets, counted from 0, and not by the ID column.
        for (int32_t line = users.GetFirstDataLine(); line < users.GetLineCount(); ++line)
            m_Presets.push_back({users.GetInt(line, "ModelID"), users.GetInt(line, "PartyID"), IntList(users, line, "Dress"),
                                 IntList(users, line, "Glove"), IntList(users, line, "Shoes"),
                                 IntList(users, line, "Weapon")});
    }
    CGameCsvTable points;
    if (points.Load(dataDir + "/local/common/table/demo_point.csv", "ID", "table") && points.HasData()) {
        for (int32_t line = points.GetFirstDataLine(); line < points.GetLineCount(); ++line)
            m_Points.push_back({points.GetInt(line, "PointX"), points.GetInt(line, "PointY")});
    }
}

// Events are compared by address, so def must point to the shared event object itself. The words
// are read without a count: one for a preset or weapon, two for a point, three for a dress and
// none for a level, and the caller must supply at least that many.
CQvDemo::EResult CQvDemo::Apply(CGameUser& user, const qv_base::QvEventDef* def, const qv_base::QvArgWord* words) {
    m_strRefusal.clear();
    if (def == &g_evc2s_change_user) {
        const int32_t index = int32_t(words[0]);
        // With three presets, 0 to 2 pass while 9 and -1 are refused; an empty table refuses every
        // index.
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
        // Kept for GetParty. The narrowing loses nothing, as the party was just limited to 0 to 4.
        m_cParty = int8_t(preset.party);
        return EResult::Answer;
    }
    // Both cell numbers must equal those of one table row, so the client cannot name a free
    // target. For (10, 20) the stored place is 10.5 and 20.5 cell sizes; the user itself is not
    // moved here.
    if (def == &g_evc2s_change_point) {
        const int32_t x = int32_t(words[0]);
        const int32_t y = int32_t(words[1]);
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
    if (def == &g_evc2s_change_dress || def == &g_evc2s_change_weapon) {
        // Only a preset's own classes: a dress with the glove and shoes of its place, or one of its weapons.
        const bool dress = def == &g_evc2s_change_dress;
        std::vector<int32_t> classes;
        for (const SPreset& p : m_Presets) {
            if (dress) {
                // The three lists run in parallel and the shortest one bounds the search. With
                // dress 10;11, glove 20;21 and shoes 30;31, the request (11, 21, 31) matches at
                // place 1, while (11, 20, 31) mixes two places and does not.
                for (size_t i = 0; i < p.dress.size() && i < p.glove.size() && i < p.shoes.size(); ++i) {
                    if (p.dress[i] == int32_t(words[0]) && p.glove[i] == int32_t(words[1]) && p.shoes[i] == int32_t(words[2]))
                        classes = {p.dress[i], p.glove[i], p.shoes[i]};
                }
            } else if (std::find(p.weapon.begin(), p.weapon.end(), int32_t(words[0])) != p.weapon.end()) {
                classes = {int32_t(words[0])};
            }
        }
        if (classes.empty()) {
            m_strRefusal = dress ? "asks for a dress of no demo preset" : "asks for a weapon of no demo preset";
            return EResult::Refused;
        }
        std::vector<int32_t> slots;
        // The user's record and m_Changed are replaced only after Wear succeeds, so a refused
        // request leaves the recorded slots of the earlier one.
        if (!Wear(user, classes, slots)) return EResult::Refused;
        (dress ? m_Worn[user.GetId()].dress : m_Worn[user.GetId()].weapon) = slots;
        m_Changed = slots;
        return EResult::Worn;
    }
    if (def == &g_evc2s_change_dress_level || def == &g_evc2s_change_weapon_level) {
        const auto worn = m_Worn.find(user.GetId());
        // A user without a record has put on nothing by request; a record with an empty list means
        // only the other kind was put on, such as a dress but no weapon. Both cases are refused
        // below.
        const std::vector<int32_t>* slots = worn == m_Worn.end()                      ? nullptr
                                            : def == &g_evc2s_change_dress_level ? &worn->second.dress
                                                                                  : &worn->second.weapon;
        if (slots == nullptr || slots->empty()) {
            m_strRefusal = "asks for a level of nothing a demo request put on";
            return EResult::Refused;
        }
        if (!LevelUp(user, *slots)) return EResult::Refused;
        m_Changed = *slots;
        return EResult::Worn;
    }
    return EResult::NotDemo;
}

bool CQvDemo::Wear(CGameUser& user, const std::vector<int32_t>& classes, std::vector<int32_t>& slots) {
    CCreatureEquipments* equipment = user.GetEquipments();
    CGsItem* items = GetItemSystem();
    if (equipment == nullptr || items == nullptr) {
        m_strRefusal = "asks for demo items where the server has no items";
        return false;
    }
    std::vector<std::unique_ptr<CItemInstance>> made;
    std::vector<int32_t> places;
    // Every item is made and given a slot before the equipment is touched. A class that cannot be
    // worn returns from here, and the items made so far are freed by their unique_ptr.
    for (int32_t classId : classes) {
        std::unique_ptr<CItemInstance> item = items->CreateItem(classId);
        std::vector<int32_t> allowed;
        if (!item || !CCreatureEquipments::GetAllowedSlots(item.get(), allowed) || allowed.empty()) {
            m_strRefusal = "asks for the demo item class " + std::to_string(classId) + ", which cannot be worn";
            return false;
        }
        places.push_back(allowed.front());
        made.push_back(std::move(item));
    }
    slots.clear();
    for (size_t i = 0; i < made.size(); ++i) {
        if (equipment->GetEquipment(places[i]) != nullptr) (void)equipment->Unequip(places[i], true, true, 0);
        if (!equipment->Equip(made[i], places[i], false, 0)) {
            m_strRefusal = "asks for a demo item the slot " + std::to_string(places[i]) + " refuses";
            return false;
        }
        slots.push_back(places[i]);
    }
    return true;
}

bool CQvDemo::LevelUp(CGameUser& user, const std::vector<int32_t>& slots) {
    CCreatureEquipments* equipment = user.GetEquipments();
    bool any = false;
    for (int32_t slot : slots) {
        CItemInstance* item = equipment != nullptr ? equipment->GetEquipment(slot) : nullptr;
        // A slot emptied since the request is passed over; the call is refused only when none of
        // the slots holds an item.
        if (item == nullptr) continue;
        // The level goes round: 0 becomes 1, 8 becomes 9 and 9 becomes 0. The >= also takes a
        // level above the limit back to 0.
        item->m_SmithingLevel = item->m_SmithingLevel >= MAX_DEMO_LEVEL ? 0 : uint8_t(item->m_SmithingLevel + 1);
        any = true;
    }
    if (!any) m_strRefusal = "asks for a level of demo items no longer worn";
    return any;
}
