/*
 * Plays a user's item requests on the bags and equipment the server holds, and reports the outcome
 * to that user's client as events. Receive picks the request by its event definition, checks it,
 * changes the bags or equipment and sends the touched cells; a request that breaks a rule leaves
 * its reason in m_strRefusal. Item uses and compositions take time: Receive checks them and queues
 * them with an end time, and Tick carries them out once that time has come. Scenario scripts come
 * in through plain functions that work on the object last given to Register. Between visits a
 * role's state lives in m_records, written by Keep and read back by Restore.
 */
#include "qvserver_items.h"

#include "game_user.h"
#include "gs_item_class.h"
#include "gs_item_container.h"
#include "gs_item_craft_tables.h"
#include "gs_release_skill_side.h"
#include "gs_skill_instance.h"
#include "gs_item_equipment.h"
#include "gs_item_system.h"
#include "gs_skill_class.h"
#include "gs_skill_release_action.h"
#include "gs_skill_system.h"
#include "qv_decl_shared_events.h"
#include "qv_dict.h"
#include "qv_event_def.h"
#include "qv_mem_packet.h"
#include "qv_script.h"
#include "qvserver_dungeon.h"
#include "qvserver_world.h"

#include <algorithm>

using qv_base::QvArg;
using qv_base::QvMemPacket;

namespace {

// The script functions below are plain functions without an object, so they reach the item system
// and its host through these two pointers. Until Register has set them, the functions return false
// to the script.
CQvItems* g_pScenarioItems = nullptr;
IQvDungeonHost* g_pScenarioHost = nullptr;

// The least a use takes when the item's release names no time.
constexpr uint32_t USE_MIN_MS = 100;
// Longest time a use may take; a release that evaluates to 90000 ms ends after 60000. The bound
// also keeps the end time close enough to the clock for the signed comparison in Tick.
constexpr uint32_t USE_MAX_MS = 60000;

// Reads the low byte of an argument word as a signed number: 0x05 gives 5 and 0xFF gives -1, the
// value an unequip request uses for "any free cell". Bytes from 0x80 up come out negative, so
// callers must check the range before using the result as a position.
int8_t C(uint64_t word) { return int8_t(word & 0xFF); }

// The item's network form in a packet of its own.
struct SItemForm {
    // Callers put this packet's address into the event arguments, so the SItemForm has to stay in
    // scope until the event is sent.
    QvMemPacket packet{QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS};
    bool Write(CItemInstance* item) {
        packet.BeginWrite();
        return item != nullptr && item->SerializeNet(&packet);
    }
};

// Only asks the question: true means the event was sent, not that the user agreed. The answer
// arrives later as a request of its own, which Receive counts in m_nAnswers.
bool LuaSetHome(int32_t user, int32_t value) {
    if (g_pScenarioHost == nullptr) return false;
    const QvArg args[] = {QvArg(int32_t(value))};
    return g_pScenarioHost->SendSysEvent(user, QVS_ITEM_SYSTEM_ID, g_evdaz_item_sethome_request, 1, args);
}

bool LuaCallFriend(int32_t user, const char* summoner, int32_t item, double x, double y) {
    if (g_pScenarioHost == nullptr) return false;
    // A null summoner is sent as an empty string, since the string argument carries a raw pointer.
    // The script's double coordinates are narrowed to float.
    const QvArg args[] = {QvArg('s', reinterpret_cast<qv_base::QvArgWord>(summoner != nullptr ? summoner : "")),
                          QvArg(int32_t(item)), QvArg(float(x)), QvArg(float(y))};
    return g_pScenarioHost->SendSysEvent(user, QVS_ITEM_SYSTEM_ID, g_evdaz_item_callfriend_request, 4, args);
}

bool LuaGiveItem(int32_t user, int32_t classId, int32_t count) {
    return g_pScenarioItems != nullptr && g_pScenarioItems->GiveItem(user, classId, count);
}

bool LuaComposeList(int32_t user, int32_t skill, int32_t level) {
    return g_pScenarioItems != nullptr && g_pScenarioItems->OpenCompose(user, skill, level);
}

bool LuaGiveColoured(int32_t user, int32_t classId, int32_t colour, int32_t attrib) {
    return g_pScenarioItems != nullptr && g_pScenarioItems->GiveItem(user, classId, 1, colour, attrib);
}

bool LuaTakeItem(int32_t user, int32_t classId, int32_t count) {
    return g_pScenarioItems != nullptr && g_pScenarioItems->TakeItems(user, classId, count);
}

bool LuaCraftShow(int32_t user, const char* window) {
    return g_pScenarioItems != nullptr && window != nullptr && g_pScenarioItems->ShowCraftWindow(user, window);
}

bool LuaGiveNimbus(int32_t user, int32_t amount) {
    return g_pScenarioItems != nullptr && g_pScenarioItems->GiveNimbus(user, amount);
}

// Every cell's item and count, to tell which cells a composition changed.
std::vector<uint64_t> CellStates(CItemContainer& bags) {
    // One entry per cell in bag, row, column order, with missing bags skipped. SendChangedCells
    // walks the bags in the same order to turn an index back into a cell, so the two loops must be
    // changed together.
    std::vector<uint64_t> cells;
    for (int32_t b = 0; b < bags.GetBagCount(); ++b) {
        const CItemBag* bag = bags.GetBag(b);
        if (bag == nullptr) continue;
        for (int32_t r = 0; r < bag->GetRows(); ++r) {
            for (int32_t c = 0; c < bag->GetColumns(); ++c) {
                const CItemInstance* item = bags.GetItem(b, r, c);
                // The runtime id sits above the low eight bits, which hold the count: id 5 with 3
                // pieces gives 5 * 256 + 3 = 1283, and an empty cell gives 0. A different item or
                // a different count changes the entry; a change to another field of the same item
                // does not show.
                cells.push_back(item != nullptr ? uint64_t(item->m_RuntimeId) << 8 | item->m_Count : 0);
            }
        }
    }
    return cells;
}

// These two share one signature so that RunWithComposeSkill can run either of them: the check when
// a composition begins, the making when its time is up.
bool ComposeCheck(CGameUser& user, int32_t recipe) { return user.GetItems()->CanCompose(recipe, true); }
bool ComposeMake(CGameUser& user, int32_t recipe) { return user.GetItems()->ComposeItemEnd(recipe); }

}  // namespace

void QvsSetScenarioItems(CQvItems* items) { g_pScenarioItems = items; }

// Gives the class's own methods access to CellStates, which is local to this file.
std::vector<uint64_t> CQvItems::CellsOf(CItemContainer& bags) { return CellStates(bags); }

CQvItems::~CQvItems() {
    // Cleared only while it still points here, so destroying one item system does not cut the
    // scripts off from another that registered after it.
    if (g_pScenarioItems == this) g_pScenarioItems = nullptr;
}

void CQvItems::Register(qv_base::QvLuaScript* scenario) {
    g_pScenarioHost = &m_host;
    g_pScenarioItems = this;
    // The pointers are set before this test, so an item system registered without a script still
    // becomes the one the script functions work on.
    if (scenario == nullptr) return;
    scenario->RegisterFunction("sethome", &LuaSetHome);
    scenario->RegisterFunction("callfriend", &LuaCallFriend);
    scenario->RegisterFunction("give_item", &LuaGiveItem);
    scenario->RegisterFunction("composelist", &LuaComposeList);
    scenario->RegisterFunction("craft_show", &LuaCraftShow);
    scenario->RegisterFunction("give_coloured", &LuaGiveColoured);
    scenario->RegisterFunction("take_item", &LuaTakeItem);
    scenario->RegisterFunction("give_nimbus", &LuaGiveNimbus);
}

bool CQvItems::Restore(CGameUser& user, int64_t role) {
    auto found = m_records.find(role);
    if (found == m_records.end()) return false;
    // The equipment is loaded only after the bags have loaded, so false can also mean that a kept
    // record did not load. The record stays in m_records either way.
    return user.GetItems()->Load(found->second.get()) && user.GetEquipments()->Load(found->second.get());
}

void CQvItems::Keep(CGameUser& user, int64_t role) {
    auto record = std::make_unique<qv_base::QvDict>();
    // The new record replaces the old one only when bags and equipment have both been saved; if
    // either fails, the role keeps its previous record rather than half of a new one.
    if (user.GetItems()->Save(record.get()) && user.GetEquipments()->Save(record.get())) m_records[role] = std::move(record);
    // Pending uses and compositions are dropped with the user. Tick finds users by id alone, so an
    // entry left behind could be finished on whoever holds that id by then.
    m_uses.erase(std::remove_if(m_uses.begin(), m_uses.end(), [&](const SUse& u) { return u.userId == user.GetId(); }),
                 m_uses.end());
    m_composes.erase(std::remove_if(m_composes.begin(), m_composes.end(),
                                    [&](const SCompose& c) { return c.userId == user.GetId(); }),
                     m_composes.end());
    m_composeSkills.erase(user.GetId());
    // A practice ends with its user's leave; the bags stop it with the record kept above.
    m_practices.erase(std::remove_if(m_practices.begin(), m_practices.end(),
                                     [&](const SPractice& p) { return p.userId == user.GetId(); }),
                      m_practices.end());
    user.GetItems()->StopPractice();
}

bool CQvItems::Send(int32_t userId, const qv_base::QvEventDef& event, int count, const void* args) {
    return m_host.SendSysEvent(userId, QVS_ITEM_SYSTEM_ID, event, count, static_cast<const QvArg*>(args));
}

void CQvItems::SendAll(CGameUser& user) {
    // One packet serves both events, as BeginWrite starts it afresh. The two are independent: bags
    // that fail to write do not hold back the equipment.
    QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    packet.BeginWrite();
    // A 32-bit zero follows the bags in this event, and the event is sent only when both parts fit
    // the packet.
    if (user.GetItems()->Serialize(&packet) && packet.WriteValue(uint32_t(0))) {
        const QvArg args[] = {QvArg(&packet)};
        (void)Send(user.GetId(), g_evdaz_item_refresh_container, 1, args);
    }
    packet.BeginWrite();
    if (user.GetEquipments()->Serialize(&packet)) {
        const QvArg args[] = {QvArg(&packet)};
        (void)Send(user.GetId(), g_evdaz_item_refresh_equipment, 1, args);
    }
}

// A cell as it now is: its item, or its removal.
void CQvItems::SendCell(CGameUser& user, int32_t bag, int32_t row, int32_t column) {
    // The cell is read at the time of the call, so call this after the bags have changed. The
    // position is sent as signed bytes, which limits bag, row and column to 127.
    CItemInstance* item = user.GetItems()->GetItem(bag, row, column);
    if (item == nullptr) {
        const QvArg args[] = {QvArg(int8_t(bag)), QvArg(int8_t(row)), QvArg(int8_t(column))};
        (void)Send(user.GetId(), g_evdaz_bag_item_removed, 3, args);
        return;
    }
    SItemForm form;
    // An item that does not write produces no event, and the client goes on showing what it had in
    // that cell.
    if (!form.Write(item)) return;
    const QvArg args[] = {QvArg(int8_t(bag)), QvArg(int8_t(row)), QvArg(int8_t(column)), QvArg(&form.packet)};
    (void)Send(user.GetId(), g_evdaz_bag_item_update, 4, args);
}

bool CQvItems::Refuse(const char* why) {
    // The result is true even though the request failed: to the caller of Receive, true means the
    // event was an item request. The stored reason is what tells a refused request from a served
    // one, so it must not be empty.
    m_strRefusal = why;
    return true;
}

// Requests are recognised by the address of their event definition, so def must point at the
// shared global objects, not at a copy. The array w has to hold as many words as the matching
// branch reads, up to seven for a split.
bool CQvItems::Receive(CGameUser& user, const qv_base::QvEventDef* def, const uint64_t* w) {
    // Cleared before anything else, so that a reason left by an earlier request is not taken for
    // this one's.
    m_strRefusal.clear();
    CItemContainer* bags = user.GetItems();
    CCreatureEquipments* equipment = user.GetEquipments();
    if (def == nullptr || bags == nullptr || equipment == nullptr) return false;
    if (def == &g_evvuv_item_see_equipment) {
        // Only another player in the world may be looked at (the client's own
        // permission only offers the popup entry): a connected one or one the
        // scenario plays.
        const int32_t targetId = C(w[0]);
        CGameUser* target = nullptr;
        // A user who asks about himself leaves target null and is refused below. The world is
        // searched only when no connected user has the id, and the IsUser test has to come before
        // the cast to CGameUser.
        if (targetId != user.GetId()) {
            target = m_host.FindUser(targetId);
            CGameCreature* played = target == nullptr ? m_host.World().FindCreature(targetId) : nullptr;
            if (played != nullptr && played->IsUser()) target = static_cast<CGameUser*>(played);
        }
        CCreatureEquipments* worn = target != nullptr ? target->GetEquipments() : nullptr;
        if (worn == nullptr) return Refuse("asks to see the equipment of no player in view");
        QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        packet.BeginWrite();
        if (!worn->Serialize(&packet)) return Refuse("asks to see equipment that does not write");
        const QvArg args[] = {QvArg(int32_t(targetId)), QvArg(&packet)};
        (void)Send(user.GetId(), g_evdaz_item_other_equipment_data, 2, args);
        return true;
    }
    // The practised item stays in its cell while its practice runs: the
    // practice step finds it there (the client's window refuses these too).
    if (def == &g_evvuv_move_items || def == &g_evvuv_divide_a_item || def == &g_evvuv_delete_a_item ||
        def == &g_evvuv_equip_a_item) {
        // Moves and splits name a second cell in words 3 to 5, which must not hold the practised
        // item either. In an equip request word 3 is the slot and word 4 the runtime id, so those
        // words must not be read as a cell there.
        const bool second = def == &g_evvuv_move_items || def == &g_evvuv_divide_a_item;
        if (IsPractising(user.GetId(), C(w[0]), C(w[1]), C(w[2])) ||
            (second && IsPractising(user.GetId(), C(w[3]), C(w[4]), C(w[5]))))
            return Refuse("moves an item while it is practised");
    }
    if (def == &g_evvuv_move_items) {
        const int32_t b = C(w[0]), r = C(w[1]), c = C(w[2]), b2 = C(w[3]), r2 = C(w[4]), c2 = C(w[5]);
        // The positions come from the client, so both are checked against the grid before GetItem
        // is asked about the first one.
        if (!bags->IsValidSlot(b, r, c) || !bags->IsValidSlot(b2, r2, c2) || bags->GetItem(b, r, c) == nullptr)
            return Refuse("moves an item from or to no cell");
        if (!bags->MoveItem(b, r, c, b2, r2, c2)) return Refuse("moves an item the bags refuse");
        // Both cells are read again and sent, because the bags decide what happens to an item
        // already lying in the target cell.
        SendCell(user, b, r, c);
        SendCell(user, b2, r2, c2);
        return true;
    }
    if (def == &g_evvuv_divide_a_item) {
        const int32_t b = C(w[0]), r = C(w[1]), c = C(w[2]), b2 = C(w[3]), r2 = C(w[4]), c2 = C(w[5]), n = C(w[6]);
        CItemInstance* source = bags->IsValidSlot(b, r, c) ? bags->GetItem(b, r, c) : nullptr;
        // The target cell must be empty and at least one piece has to stay behind: a stack of 10
        // can give away 1 to 9, and a single item cannot be split.
        if (source == nullptr || !bags->IsValidSlot(b2, r2, c2) || bags->GetItem(b2, r2, c2) != nullptr || n < 1 ||
            n >= int32_t(source->m_Count))
            return Refuse("splits a stack it does not have");
        std::unique_ptr<CItemInstance> part = GetItemSystem()->CloneItem(source);
        if (!part) return Refuse("splits an item that cannot be copied");
        part->m_Count = uint8_t(n);
        // The part needs its own runtime id and guid, as a clone would otherwise share those of
        // its source. Equip and use requests check the runtime id, and TakeItem finds an item by
        // it.
        part->m_RuntimeId = GetItemSystem()->NextRuntimeId();
        part->m_Guid = GetItemSystem()->MakeGuid();
        // The pieces leave the source before the part is placed and return to it if the cell
        // refuses. Splitting 4 from 10 gives 6 and 4, or 10 again after a refusal, so the total
        // stays the same.
        source->SubCount(n);
        if (!bags->AddItemAt(part, b2, r2, c2, 0)) {
            source->AddCount(n);
            return Refuse("splits onto a cell the bags refuse");
        }
        SendCell(user, b, r, c);
        SendCell(user, b2, r2, c2);
        return true;
    }
    if (def == &g_evvuv_delete_a_item) {
        const int32_t b = C(w[0]), r = C(w[1]), c = C(w[2]);
        if (!bags->IsValidSlot(b, r, c) || !bags->RemoveItemAt(b, r, c, 0)) return Refuse("deletes no item");
        SendCell(user, b, r, c);
        return true;
    }
    if (def == &g_evvuv_equip_a_item) {
        const int32_t b = C(w[0]), r = C(w[1]), c = C(w[2]), slot = C(w[3]);
        CItemInstance* item = bags->IsValidSlot(b, r, c) ? bags->GetItem(b, r, c) : nullptr;
        // The runtime id must match the item lying in the cell now. Otherwise a request based on
        // an outdated view of the bags would equip whatever has since come to lie there. Slots run
        // from 0 to 12.
        if (item == nullptr || item->m_RuntimeId != uint32_t(w[4]) || slot < 0 || slot > 12)
            return Refuse("equips an item it does not have");
        if (!CCreatureEquipments::IsAllowedInSlot(item, slot) || !equipment->CanEquip(item))
            return Refuse("equips an item the rules refuse");
        // The rules are checked before anything leaves the bags. Taking the new item out first
        // frees its cell, which is where the piece worn until now is put.
        std::unique_ptr<CItemInstance> taken = bags->TakeItemAt(b, r, c, 0);
        std::unique_ptr<CItemInstance> old;
        if (equipment->GetEquipment(slot) != nullptr) (void)equipment->Unequip(slot, false, true, 0, &old);
        if (!equipment->Equip(taken, slot, false, 0)) {
            (void)bags->AddItemAt(taken, b, r, c, 0);
            return Refuse("equips an item the slot refuses");
        }
        if (old) (void)bags->AddItemAt(old, b, r, c, 0);
        // Sent once both items have been placed, so the client gets the final content of the cell:
        // the old piece, or its removal when the slot was empty.
        SendCell(user, b, r, c);
        SItemForm form;
        if (form.Write(equipment->GetEquipment(slot))) {
            const QvArg args[] = {QvArg(int32_t(slot)), QvArg(&form.packet)};
            (void)Send(user.GetId(), g_evdaz_equipment_equiped, 2, args);
        }
        return true;
    }
    if (def == &g_evvuv_unequip_a_item) {
        const int32_t slot = C(w[0]);
        int32_t b = C(w[1]), r = C(w[2]), c = C(w[3]);
        if (slot < 0 || slot > 12 || equipment->GetEquipment(slot) == nullptr) return Refuse("takes off nothing");
        CItemInstance* worn = equipment->GetEquipment(slot);
        // Three times -1 leaves the choice of the cell to the bags, and FindFreeSlotFor fills in
        // the position that is used and sent below. A cell named by the client must exist and be
        // empty, as taking off does not swap.
        if (b == -1 && r == -1 && c == -1) {
            if (!bags->FindFreeSlotFor(worn, &b, &r, &c)) return Refuse("takes off into full bags");
        } else if (!bags->IsValidSlot(b, r, c) || bags->GetItem(b, r, c) != nullptr) {
            return Refuse("takes off onto a cell the bags refuse");
        }
        std::unique_ptr<CItemInstance> off;
        if (!equipment->Unequip(slot, false, true, 0, &off) || !off) return Refuse("takes off what will not come off");
        // When the cell refuses the piece, it is offered back to its slot and no event is sent.
        if (!bags->AddItemAt(off, b, r, c, 0)) {
            (void)equipment->Equip(off, slot, false, 0);
            return Refuse("takes off onto a cell the bags refuse");
        }
        const QvArg slotArg[] = {QvArg(int32_t(slot))};
        (void)Send(user.GetId(), g_evdaz_equipment_unequiped, 1, slotArg);
        SendCell(user, b, r, c);
        return true;
    }
    if (def == &g_evvuv_use_a_item) {
        const int32_t b = C(w[0]), r = C(w[1]), c = C(w[2]);
        CItemInstance* item = bags->IsValidSlot(b, r, c) ? bags->GetItem(b, r, c) : nullptr;
        const CItemClass* cls = item != nullptr ? item->GetItemClass() : nullptr;
        // cls is null for a bad position and for an empty cell too, so testing it first protects
        // the use of item after it. The runtime id again ties the request to the item the client
        // meant.
        if (cls == nullptr || item->m_RuntimeId != uint32_t(w[4]) || !cls->IsReleasable())
            return Refuse("uses an item it does not have");
        for (const SUse& use : m_uses)
            if (use.userId == user.GetId()) return Refuse("uses an item while another is in use");
        const SReleaseParam& param = cls->m_ReleaseParam;
        // The two times are added in 64 bits before the clamp, and one that is not given counts as
        // 0. With 1500 and 500 the use takes 2000 ms; with neither it takes USE_MIN_MS.
        int64_t ms = 0;
        if (param.PreTime) ms += EvalExprInt(param.PreTime.get(), &user);
        if (param.LoadingTime) ms += EvalExprInt(param.LoadingTime.get(), &user);
        const uint32_t duration = uint32_t(std::clamp<int64_t>(ms, USE_MIN_MS, USE_MAX_MS));
        QvMemPacket target(16, 8);
        target.BeginWrite();
        target.WriteValue(uint8_t(0));   // no target: the server's use is the item's own
        const QvArg args[] = {QvArg(int32_t(b)), QvArg(int32_t(r)), QvArg(int32_t(c)), QvArg(&target)};
        (void)Send(user.GetId(), g_evdaz_item_use_begin, 4, args);
        // Nothing is used up yet: the item stays in its cell until Tick takes one from it. The end
        // time counts from the clock of the last Tick, not from the moment the request came in.
        m_uses.push_back({user.GetId(), b, r, c, m_dwNow + duration});
        return true;
    }
    if (def == &g_evvuv_item_compose) return BeginCompose(user, int32_t(w[0] & 0xFFFF));
    if (def == &g_evvuv_item_stop_compose) {
        StopCompose(user.GetId());
        return true;
    }
    if (def == &g_evvuv_item_sethome_response || def == &g_evvuv_item_callfriend_response) {
        // The answers to the scenario's questions: counted, nothing more to play.
        ++m_nAnswers;
        return true;
    }
    if (def == &g_evvuv_item_talent_levelup) return RaiseTalent(user, C(w[0]), int32_t(w[1] & 0xFFFF));
    if (ReceiveCraft(user, def, w)) return true;
    // Every other item request is the client's to send; this server does not
    // play it (the client's bags stay as they are) but keeps the connection.
    static const qv_base::QvEventDef* const OTHERS[] = {
        &g_evvuv_lock_a_item,        &g_evvuv_stop_use_a_item,     &g_evvuv_item_talent_clear,
        &g_evvuv_item_ultrabank,     &g_evvuv_item_green_to_blue,  &g_evvuv_item_gemmy,
        &g_evvuv_item_gemmy_clear,   &g_evvuv_item_enchant_clear,
        &g_evvuv_item_bulletin_to,   &g_evvuv_item_smallpet_points_clear,
        &g_evvuv_item_decompose,      &g_evvuv_item_callfriend_use,
        &g_evvuv_item_see_equipment};
    // The joined text is a temporary that lives until the call is over, by which time Refuse has
    // copied it into m_strRefusal.
    for (const qv_base::QvEventDef* other : OTHERS)
        if (def == other) return Refuse((std::string("asks for ") + def->GetName() + ", which this server does not play").c_str());
    // The only way out for an event that is not an item request; the caller may offer it to
    // another system.
    return false;
}

// The shared rules of a talent's raise: the worn trump in the slot lists the
// talent among its class's talents, the talent has a row, the trump's item
// level reaches the talent's "ActiveLevel", the talent is below its highest
// level and the trump has a free point. The raised trump goes to the client
// as a changed piece of equipment.
bool CQvItems::RaiseTalent(CGameUser& user, int32_t slot, int32_t talentId) {
    CCreatureEquipments* equipment = user.GetEquipments();
    // Only slots 0 to 2 are looked at for a trump. A slot outside them, an empty slot and an item
    // without a class all end in the same refusal below.
    CItemInstance* trump = equipment != nullptr && slot >= 0 && slot <= 2 ? equipment->GetEquipment(slot) : nullptr;
    const CItemClass* cls = trump != nullptr ? trump->GetItemClass() : nullptr;
    if (cls == nullptr || !cls->HasTrumpTalent(talentId)) return Refuse("raises a talent its trump does not list");
    const CSkillClass* talent = GetSkillSystem()->FindSkillClass(talentId);
    if (talent == nullptr || !talent->IsTalent) return Refuse("raises a talent that does not exist");
    if (trump->GetItemLevel() < talent->ActiveLevel) return Refuse("raises a talent its trump's level does not reach");
    // A highest level of 0 sets no limit here. With a limit of 5, a talent at level 4 can still be
    // raised and one at 5 cannot.
    if (talent->SkillMaxLevel > 0 && trump->GetTalentLevel(uint16_t(talentId)) >= talent->SkillMaxLevel)
        return Refuse("raises a talent past its highest level");
    if (trump->GetFreeTalentPoints() <= 0) return Refuse("raises a talent without a free point");
    // Everything that can refuse comes before this line. From here the raise stands, even if the
    // item fails to write and no event goes out.
    trump->RaiseTalent(uint16_t(talentId));
    SItemForm form;
    if (form.Write(trump)) {
        const QvArg args[] = {QvArg(int32_t(slot)), QvArg(&form.packet)};
        (void)Send(user.GetId(), g_evdaz_equipment_changed, 2, args);
    }
    return true;
}

bool CQvItems::OpenCompose(int32_t userId, int32_t skillId, int32_t level) {
    CGameUser* user = m_host.FindUser(userId);
    const CSkillClass* row = GetSkillSystem()->FindSkillClass(skillId);
    const CItemComposeMgr* compose = GetItemSystem() != nullptr ? GetItemSystem()->GetComposeMgr() : nullptr;
    // The limits follow the types used below: the level becomes a uint8_t and the skill id a
    // uint16_t, so larger values would be cut to a different skill or level.
    if (user == nullptr || row == nullptr || compose == nullptr || level < 1 || level > 255 || skillId > 0xFFFF)
        return false;
    // A user has one compose skill at a time, and a second call replaces the first. BeginCompose
    // accepts recipes of this skill only. It is noted before the events are written, so it remains
    // even when this method then returns false.
    m_composeSkills[userId] = {skillId, level};
    CSkillInstance skill(uint16_t(skillId), uint8_t(level), row);
    QvMemPacket form(256, 32);
    form.BeginWrite();
    if (!skill.SerializeNet(&form)) return false;
    const QvArg added[] = {QvArg(&form)};
    (void)m_host.SendSysEvent(userId, QVS_SKILL_SYSTEM_ID, g_evdaz_skill_added, 1, added);
    // Every recipe of the skill: the client lists those its level allows.
    std::vector<uint16_t> ids;
    // The rows are only read, in spite of the cast. Ids that do not fit 16 bits are left out,
    // because the list carries each one as a uint16_t.
    for (const auto& [id, recipe] : const_cast<CItemComposeMgr*>(compose)->GetTable().GetRows())
        if (recipe->NeedSkill == skillId && id > 0 && id <= 0xFFFF) ids.push_back(uint16_t(id));
    QvMemPacket list(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    list.BeginWrite();
    // The list is its count followed by that many ids. The first write that fails stops the rest,
    // and no list is sent rather than one shorter than its count.
    bool written = list.WriteValue(uint16_t(ids.size()));
    for (uint16_t id : ids) written = written && list.WriteValue(id);
    if (!written) return false;
    const QvArg args[] = {QvArg(int32_t(skillId)), QvArg(&list)};
    return Send(userId, g_evdaz_item_compose_list, 2, args);
}

bool CQvItems::RunWithComposeSkill(CGameUser& user, bool (*rule)(CGameUser&, int32_t), int32_t recipe) {
    const auto found = m_composeSkills.find(user.GetId());
    if (found == m_composeSkills.end()) return false;
    IReleaseSkillSide& skills = GetReleaseSkillSide();
    // The rule runs only if the skill could be added, and the skill is removed again whether the
    // rule passed or not. Without the removal it would stay among the user's skills after the
    // check.
    const bool added = skills.AddSkill(&user, found->second.skill, found->second.level);
    const bool passed = added && rule(user, recipe);
    if (added) skills.RemoveSkill(&user, found->second.skill);
    return passed;
}

bool CQvItems::BeginCompose(CGameUser& user, int32_t recipe) {
    for (const SCompose& running : m_composes)
        if (running.userId == user.GetId()) return Refuse("composes while a composition runs");
    const auto found = m_composeSkills.find(user.GetId());
    const CItemComposeMgr* compose = GetItemSystem() != nullptr ? GetItemSystem()->GetComposeMgr() : nullptr;
    const SItemCompose* row = compose != nullptr ? compose->Find(recipe) : nullptr;
    // The recipe must belong to the skill the scenario gave last. A client can send any recipe
    // number, so the list it was shown does not limit what arrives here.
    if (row == nullptr || found == m_composeSkills.end() || row->NeedSkill != found->second.skill)
        return Refuse("composes a recipe of a skill the scenario did not give");
    if (!RunWithComposeSkill(user, &ComposeCheck, recipe)) return Refuse("composes what the compose rules refuse");
    const QvArg args[] = {QvArg(uint16_t(recipe))};
    (void)Send(user.GetId(), g_evdaz_item_compose_begin, 1, args);
    // Only the check has run so far; the making waits for EndCompose. A composition begun at clock
    // 20000 is due at 25000 and ends in the first Tick at or after that.
    m_composes.push_back({user.GetId(), recipe, m_dwNow + COMPOSE_MS});
    return true;
}

void CQvItems::EndCompose(int32_t userId, int32_t recipe) {
    CGameUser* user = m_host.FindUser(userId);
    if (user == nullptr) return;
    CItemContainer& bags = *user->GetItems();
    // The states are taken before the composition because its result does not say which cells it
    // touched; comparing them afterwards finds both used materials and new products.
    const std::vector<uint64_t> before = CellStates(bags);
    const bool made = RunWithComposeSkill(*user, &ComposeMake, recipe);
    SendChangedCells(*user, before);
    if (made) ++m_nComposed;
    // The end event is sent for a failed composition as well, with 0, so the client's running
    // composition is closed. The changed cells go out before it.
    const QvArg args[] = {QvArg(uint16_t(recipe)), QvArg(int32_t(made ? 1 : 0))};
    (void)Send(userId, g_evdaz_item_compose_end, 2, args);
}

void CQvItems::SendChangedCells(CGameUser& user, const std::vector<uint64_t>& before) {
    CItemContainer& bags = *user.GetItems();
    const std::vector<uint64_t> after = CellStates(bags);
    // The index must advance for every cell, changed or not, to stay in step with CellStates.
    // Cells beyond the shorter of the two lists are passed over.
    size_t index = 0;
    for (int32_t b = 0; b < bags.GetBagCount(); ++b) {
        const CItemBag* bag = bags.GetBag(b);
        if (bag == nullptr) continue;
        for (int32_t r = 0; r < bag->GetRows(); ++r) {
            for (int32_t c = 0; c < bag->GetColumns(); ++c, ++index) {
                if (index < before.size() && index < after.size() && before[index] != after[index])
                    SendCell(user, b, r, c);
            }
        }
    }
}

bool CQvItems::GiveItem(int32_t userId, int32_t classId, int32_t count, int32_t colour, int32_t colourAttrib) {
    CGameUser* user = m_host.FindUser(userId);
    CGsItem* system = GetItemSystem();
    const CItemClass* cls = system != nullptr ? system->FindItemClass(classId) : nullptr;
    if (user == nullptr || cls == nullptr || count < 1 || colour < 0 || colour > 7 || colourAttrib < 0 ||
        colourAttrib > 0xFFFF)
        return false;
    std::unique_ptr<CItemInstance> item = system->CreateItem(classId);
    if (!item) return false;
    if (colour > 0) {
        item->m_Color = colour;
        item->m_ColorAttrib = uint16_t(colourAttrib);
        item->m_IdentifiedLines = 0;
        // Returning here destroys the new item before it has reached the bags, so nothing has to
        // be undone or sent.
        if (item->GetColorAttrib() == nullptr) return false;   // no such attribute row
    }
    // The inner clamp brings the class's stack size into 1 to 255, as the count is stored in a
    // byte. Asking for 500 with a stack size of 99 gives 99; the rest is not put into a second
    // stack. For a class that is not countable, count has no effect.
    if (cls->m_bCountable) item->m_Count = uint8_t(std::clamp<int32_t>(count, 1, std::clamp<int32_t>(cls->m_MaxCount, 1, 255)));
    const std::vector<uint64_t> before = CellStates(*user->GetItems());
    if (!user->GetItems()->AddItem(item, nullptr, nullptr, nullptr, true)) return false;
    SendChangedCells(*user, before);
    return true;
}

std::unique_ptr<CItemInstance> CQvItems::TakeItem(int32_t userId, uint32_t runtimeId) {
    CGameUser* user = m_host.FindUser(userId);
    CItemContainer* bags = user != nullptr ? user->GetItems() : nullptr;
    int32_t bag = -1, row = -1, column = -1;
    if (bags == nullptr || runtimeId == 0 || !bags->FindItemSlot(runtimeId, &bag, &row, &column)) return nullptr;
    auto* holder = bags->GetBag(bag);
    // The item leaves the bags and belongs to the caller from here on; letting the pointer go
    // destroys the item. The client is told of the cell only if something was really taken.
    std::unique_ptr<CItemInstance> item = holder != nullptr ? holder->TakeItemAt(row, column) : nullptr;
    if (item) SendCell(*user, bag, row, column);
    return item;
}

bool CQvItems::PutItem(int32_t userId, std::unique_ptr<CItemInstance>& item) {
    CGameUser* user = m_host.FindUser(userId);
    if (user == nullptr || !item) return false;
    // AddItem chooses the place itself, so the cells are compared before and after to learn what
    // to send.
    const std::vector<uint64_t> before = CellStates(*user->GetItems());
    if (!user->GetItems()->AddItem(item, nullptr, nullptr, nullptr, true)) return false;
    SendChangedCells(*user, before);
    return true;
}

void CQvItems::StopCompose(int32_t userId) {
    for (size_t i = 0; i < m_composes.size(); ++i) {
        if (m_composes[i].userId != userId) continue;
        // The recipe is copied before the entry is erased, as the end event still needs it.
        // BeginCompose allows one composition per user, so the first match is the only one, and no
        // making has run for it yet.
        const int32_t recipe = m_composes[i].recipe;
        m_composes.erase(m_composes.begin() + std::ptrdiff_t(i));
        const QvArg args[] = {QvArg(uint16_t(recipe)), QvArg(int32_t(0))};
        (void)Send(userId, g_evdaz_item_compose_end, 2, args);
        return;
    }
    (void)Refuse("stops a composition that does not run");
}

void CQvItems::Tick(uint32_t now) {
    // Set before any other work, since the end times of new uses and compositions are counted from
    // this value.
    m_dwNow = now;
    StepPractices();
    for (size_t i = 0; i < m_composes.size();) {
        const SCompose compose = m_composes[i];
        // The signed difference stays right when the 32-bit clock wraps: with now at 0xFFFFFFF0
        // and the end at 0x10 it is -32, so the entry waits. A plain now < endAt would end it at
        // once.
        if (int32_t(now - compose.endAt) < 0) {
            ++i;
            continue;
        }
        // The entry is erased before it is played, from the copy taken above, so the list no
        // longer counts this composition as running. The index stays put because the next entry
        // has moved into its place.
        m_composes.erase(m_composes.begin() + std::ptrdiff_t(i));
        EndCompose(compose.userId, compose.recipe);
    }
    for (size_t i = 0; i < m_uses.size();) {
        const SUse use = m_uses[i];
        if (int32_t(now - use.endAt) < 0) {
            ++i;
            continue;
        }
        m_uses.erase(m_uses.begin() + std::ptrdiff_t(i));
        CGameUser* user = m_host.FindUser(use.userId);
        if (user == nullptr) continue;
        // A cell that has nothing to take gives 0 in the end event instead of no event, so the
        // client's use is closed either way. The cell is sent after it with what is left.
        const bool used = user->GetItems()->ConsumeOne(use.bag, use.row, use.column);
        const QvArg args[] = {QvArg(int32_t(use.bag)), QvArg(int32_t(use.row)), QvArg(int32_t(use.column)),
                              QvArg(int32_t(used ? 1 : 0)), QvArg(false)};
        (void)Send(use.userId, g_evdaz_item_use_end, 5, args);
        SendCell(*user, use.bag, use.row, use.column);
    }
}

void CQvItems::SendHostile(CGameUser& user) {
    const int32_t id = user.GetId();
    // An item that does not read, into a cell that exists.
    QvMemPacket junk(64, 8);
    // These events are built by hand and go straight to Send; the user's bags and equipment on the
    // server are not touched.
    junk.BeginWrite();
    junk.WriteValue(uint8_t(0xFF));
    junk.WriteValue(uint8_t(0xFF));
    const QvArg added[] = {QvArg(int8_t(0)), QvArg(int8_t(0)), QvArg(int8_t(0)), QvArg(&junk)};
    (void)Send(id, g_evdaz_bag_item_added, 4, added);
    (void)Send(id, g_evdaz_bag_item_update, 4, added);
    // Positions outside the grid.
    const QvArg removed[] = {QvArg(int8_t(-7)), QvArg(int8_t(99)), QvArg(int8_t(-1))};
    (void)Send(id, g_evdaz_bag_item_removed, 3, removed);
    const QvArg exchange[] = {QvArg(int8_t(40)), QvArg(int8_t(0)), QvArg(int8_t(0)),
                              QvArg(int8_t(0)),  QvArg(int8_t(-3)), QvArg(int8_t(9))};
    (void)Send(id, g_evdaz_bag_item_exchange_grid, 6, exchange);
    // Both this slot and the 400 below lie outside the 0 to 12 that Receive accepts.
    const QvArg unequip[] = {QvArg(int32_t(-5))};
    (void)Send(id, g_evdaz_equipment_unequiped, 1, unequip);
    const QvArg equip[] = {QvArg(int32_t(400)), QvArg(&junk)};
    (void)Send(id, g_evdaz_equipment_equiped, 2, equip);
    // Lying counts: a compose list of 60000 ids in two bytes, bags promising 16 full bags.
    QvMemPacket lying(64, 8);
    lying.BeginWrite();
    // Same layout as the list OpenCompose writes, a 16-bit count and then the ids, but with a
    // single id behind the count.
    lying.WriteValue(uint16_t(60000));
    lying.WriteValue(uint16_t(1));
    const QvArg compose[] = {QvArg(int32_t(1)), QvArg(&lying)};
    (void)Send(id, g_evdaz_item_compose_list, 2, compose);
    lying.BeginWrite();
    lying.WriteValue(uint8_t(16));
    lying.WriteValue(uint8_t(0));
    const QvArg container[] = {QvArg(&lying)};
    (void)Send(id, g_evdaz_item_refresh_container, 1, container);
    lying.BeginWrite();
    lying.WriteValue(uint8_t(127));
    (void)Send(id, g_evdaz_item_refresh_equipment, 1, container);
    QvMemPacket target(16, 8);
    target.BeginWrite();
    target.WriteValue(uint8_t(200));
    const QvArg use[] = {QvArg(int32_t(0)), QvArg(int32_t(0)), QvArg(int32_t(0)), QvArg(&target)};
    (void)Send(id, g_evdaz_item_use_begin, 4, use);
}
