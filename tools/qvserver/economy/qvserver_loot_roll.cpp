/*
 * Runs loot parties and the timed rolls for items on a fresh corpse. OnDrop turns the killer's
 * party into open rolls, marks each offered drop as held, and records who was asked. Answer and
 * Leave fill in those records, and a roll closes through End, either from Answer when the last
 * member has replied or from Tick at its deadline. Parties and rolls are separate lists: a roll
 * keeps its own member list, so later party changes do not alter who was asked.
 */
#include "qvserver_loot_roll.h"

#include "game_user.h"
#include "gs_npc.h"
#include "gs_npc_drop.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event.h"
#include "qv_ini.h"
#include "qvserver_npc.h"

#include <algorithm>

using qv_base::QvArg;

uint8_t QvFindDropSystemId(const std::string& dataDir) {
    if (dataDir.empty()) return QVS_DROP_SYSTEM_ID;
    qv_base::QvIni ini;
    const std::string path = dataDir + "/client_game.ini";
    qv_base::QvIniSection* section = ini.LoadFromFile(path.c_str()) ? ini.FindSection("game system") : nullptr;
    // The number is the one-based position, so "drop" as the third item gives 3. Stopping at 255
    // items keeps i + 1 within a uint8_t.
    for (int32_t i = 0; section != nullptr && i < section->GetItemCount() && i < 255; ++i)
        if (std::string(section->ItemAt(i)->GetName()) == "drop") return uint8_t(i + 1);
    return QVS_DROP_SYSTEM_ID;
}

// A user is in at most one party, because JoinParty removes it from the old one first. The pointer
// goes stale once m_vecParties changes.
const CQvLootRolls::SParty* CQvLootRolls::PartyOf(int32_t userId) const {
    for (const SParty& party : m_vecParties)
        if (std::find(party.members.begin(), party.members.end(), userId) != party.members.end()) return &party;
    return nullptr;
}

bool CQvLootRolls::JoinParty(int32_t userA, int32_t userB, int32_t mode) {
    if (userA == userB || (mode != MODE_FREE && mode != MODE_ROLL)) return false;
    if (m_Host.FindUser(userA) == nullptr || m_Host.FindUser(userB) == nullptr) return false;
    // All checks come before this, so a refused join leaves existing parties untouched. With {1,
    // 2} in place, joining 2 and 3 leaves 1 alone, that party is dropped, and {2, 3} is added.
    for (SParty& party : m_vecParties) std::erase_if(party.members, [&](int32_t id) { return id == userA || id == userB; });
    std::erase_if(m_vecParties, [](const SParty& party) { return party.members.size() < 2; });
    m_vecParties.push_back({m_nNextParty++, mode, {userA, userB}});
    return true;
}

void CQvLootRolls::Leave(int32_t userId) {
    for (SParty& party : m_vecParties) std::erase(party.members, userId);
    std::erase_if(m_vecParties, [](const SParty& party) { return party.members.size() < 2; });
    for (SRoll& roll : m_vecRolls) {
        for (SMemberAnswer& member : roll.members) {
            // Leaving counts as a pass, but a number already rolled still stands. The roll is not
            // ended here; it closes on a later answer or at its deadline.
            if (member.userId == userId && !member.answered) {
                member.answered = true;
                member.roll = 0;
            }
        }
    }
}

std::vector<int32_t> CQvLootRolls::Members(int32_t killerId) const {
    std::vector<int32_t> out{killerId};
    if (const SParty* party = PartyOf(killerId)) {
        for (int32_t id : party->members)
            if (id != killerId) out.push_back(id);
    }
    return out;
}

void CQvLootRolls::OnDrop(int32_t corpseId, CNpcDropList& list, int32_t killerId, uint32_t nowMs) {
    const SParty* party = PartyOf(killerId);
    if (party == nullptr || party->mode != MODE_ROLL) return;
    for (const std::unique_ptr<SDropItem>& drop : list.GetItems()) {
        if (drop->m_wKind != SDropItem::KIND_ITEM || drop->m_pItem == nullptr) continue;
        // The answers name the corpse by the drop's second id.
        drop->m_nServerValueA = corpseId;
        drop->m_nServerValueD = ROLL_SECONDS;
        SRoll roll{corpseId, drop->m_nId, nowMs + uint32_t(ROLL_SECONDS) * 1000u, {}};
        // m_Record is one buffer reused for every drop, so a record must be sent before the next
        // pass rewrites it.
        m_Record.BeginWrite();
        if (!drop->Serialize(&m_Record)) continue;
        const QvArg args[] = {QvArg(int32_t(m_nNextRollId++)), QvArg(&m_Record)};
        // Only members the event reached are recorded, so an unreachable one cannot keep the roll
        // waiting. If none was reached, the drop is never held.
        for (int32_t id : party->members)
            if (m_Host.SendToUser(id, g_evQV_S2C_Roll, 2, args)) roll.members.push_back({id, false, 0});
        if (roll.members.empty()) continue;
        drop->m_nTaken = 1;   // held: nobody takes it while it is rolled for
        m_vecRolls.push_back(std::move(roll));
    }
}

bool CQvLootRolls::Answer(int32_t userId, int32_t corpseId, int32_t dropId, bool roll) {
    for (size_t i = 0; i < m_vecRolls.size(); ++i) {
        SRoll& open = m_vecRolls[i];
        if (open.corpseId != corpseId || open.dropId != dropId) continue;
        for (SMemberAnswer& member : open.members) {
            if (member.userId != userId || member.answered) continue;
            member.answered = true;
            // Gives 1 to 100, leaving 0 for a pass: 0.5 becomes 50, then 51. The cap keeps the
            // result at 100 even if the product rounds up.
            member.roll = roll ? 1 + std::min(99, int32_t(m_Host.Roll() * 100.0f)) : 0;
            // End erases this roll, so open and member must not be used afterwards.
            if (std::all_of(open.members.begin(), open.members.end(), [](const SMemberAnswer& m) { return m.answered; }))
                End(i);
            return true;
        }
        return false;
    }
    return false;
}

void CQvLootRolls::Tick(uint32_t nowMs) {
    // Runs backwards because End erases the entry at i, which shifts only entries already visited.
    for (size_t i = m_vecRolls.size(); i-- > 0;)
        if (int32_t(nowMs - m_vecRolls[i].endMs) >= 0) End(i);
}

void CQvLootRolls::End(size_t index) {
    const SRoll roll = std::move(m_vecRolls[index]);
    m_vecRolls.erase(m_vecRolls.begin() + std::ptrdiff_t(index));
    CGameNpc* corpse = m_Host.FindCorpse(roll.corpseId);
    SDropItem* drop = corpse != nullptr ? corpse->GetDropList()->FindItem(roll.dropId) : nullptr;
    if (drop == nullptr) return;
    // The hold is lifted before the outcome is known, so the item is free again if nobody rolled
    // or the winner cannot take it.
    drop->m_nTaken = 0;
    const SMemberAnswer* best = nullptr;
    for (const SMemberAnswer& member : roll.members)
        if (member.roll > 0 && (best == nullptr || member.roll > best->roll)) best = &member;
    const std::string head = "drop " + std::to_string(roll.dropId) + " of " + std::to_string(roll.corpseId) + ": ";
    if (best == nullptr) {
        m_strLastResult = head + "nobody rolled";
        return;
    }
    m_strLastResult = head + "user " + std::to_string(best->userId) + " rolled " + std::to_string(best->roll);
    if (QvTakeLoot(corpse, m_Host.FindUser(best->userId), roll.dropId) != EQvLoot::Taken) {
        m_strLastResult += ", who could not take it";
        return;
    }
    const QvArg args[] = {QvArg(int32_t(roll.corpseId)), QvArg(int32_t(roll.dropId))};
    (void)m_Host.EventToViews(roll.corpseId, g_evQV_S2C_LootBody_One, 2, args);
}
