/*
 * Turns the player's item actions (use, stop, equip, weapon update) into remote events, and starts
 * or breaks item releases locally. A use request runs from RequestUseItem, which settles the
 * target from the item's class, through CheckUse to an event that carries the target as a packet.
 * An item aimed at the ground takes a detour: its id waits in m_PendingItemId while
 * UpdateTargetCursor shows whether the point is in range, and OnMouse sends the request again with
 * the clicked point. UseItemAt and StopUse send nothing and act on the running release. The cell
 * locks kept here make RequestEquip refuse an item whose cell is locked.
 */
#include "gs_item_operator_clt.h"

#include "game_creature.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_item_clt.h"
#include "gs_item_equipment.h"
#include "gs_release_skill_side.h"
#include "gs_skill_container.h"
#include "gs_skill_release_action.h"
#include "qv_decl_shared_events.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "res_language.h"

#include <cmath>

using qv_base::QvMemPacket;

namespace {

// The casts to unsigned let one comparison reject both ends: -1 becomes 4294967295 and fails like
// 16 does. The limits give 16 bags of 6 rows by 6 columns, and every index into m_BagLocks relies
// on this test first.
bool InGrid(int32_t bag, int32_t row, int32_t column) {
    return uint32_t(bag) <= 15u && uint32_t(row) <= 5u && uint32_t(column) <= 5u;
}

// A missing or empty translation falls back to the key itself, so the player still sees some text.
std::string OperatorText(const char* key) {
    const char* text = GetMessageText(key);
    return text != nullptr && *text != '\0' ? text : key;
}

}  // namespace

// The layout is one byte of kind, then three floats for kind 2, a 32-bit creature id for creature
// kinds, and nothing more for the rest. ReadReleaseTarget must consume exactly the same fields, so
// change both together.
bool WriteReleaseTarget(QvMemPacket* packet, const SReleaseTarget& target) {
    if (packet == nullptr || target.m_nKind < 0 || target.m_nKind > CItemOperator_Clt::MAX_TARGET_KIND) return false;
    packet->WriteValue(uint8_t(target.m_nKind));
    if (target.m_nKind == 2) {
        for (float v : target.m_fPos) packet->WriteValue(v);
    } else if (SReleaseTarget::IsCreatureKind(target.m_nKind)) {
        // A creature kind without a creature still writes its id field, as 0, so the packet length
        // depends on the kind alone.
        packet->WriteValue(uint32_t(target.m_pCreature != nullptr ? target.m_pCreature->GetId() : 0));
    }
    return !packet->IsError();
}

// Decodes into a local copy and assigns it only at the end, so a false return leaves the caller's
// target as it was.
bool ReadReleaseTarget(QvMemPacket* packet, CGameWorld* world, SReleaseTarget* target) {
    uint8_t kind = 0;
    if (packet == nullptr || target == nullptr || !packet->ReadValue(kind) || kind > CItemOperator_Clt::MAX_TARGET_KIND)
        return false;
    SReleaseTarget read;
    read.m_nKind = kind;
    if (kind == 2) {
        // NaN and infinity are refused here because they would upset later distance comparisons.
        for (float& v : read.m_fPos)
            if (!packet->ReadValue(v) || !std::isfinite(v)) return false;
    } else if (SReleaseTarget::IsCreatureKind(kind)) {
        uint32_t id = 0;
        if (!packet->ReadValue(id)) return false;
        // An id the world does not know, or a null world, gives a null creature and still counts
        // as a successful read. Callers must therefore check the creature as well as the result.
        read.m_pCreature = world != nullptr ? world->FindCreature(int32_t(id)) : nullptr;
    }
    *target = read;
    return true;
}

CItemOperator_Clt::CItemOperator_Clt(CGsItemClt* system) : m_pSystem(system) {}

CGameUser* CItemOperator_Clt::User() const { return m_pSystem != nullptr ? m_pSystem->GetUser() : nullptr; }

// Target id 0 means nothing is selected, so the world is not searched for it.
CGameCreature* CItemOperator_Clt::SelectedCreature() const {
    if (m_pSystem == nullptr) return nullptr;
    const int32_t id = m_pSystem->GetHost().GetUiTargetId();
    CGameWorld* world = m_pSystem->GetWorld();
    return id != 0 && world != nullptr ? world->FindCreature(id) : nullptr;
}

// A class without a radius expression gives 0, and a negative result is raised to 0, so the cursor
// never gets a negative radius.
int32_t CItemOperator_Clt::EvalRadius(const CItemInstance* item, CGameUser* user) const {
    const CItemClass* cls = item != nullptr ? item->GetItemClass() : nullptr;
    if (cls == nullptr || !cls->m_ReleaseParam.TargetRadius) return 0;
    return std::max(0, EvalExprInt(cls->m_ReleaseParam.TargetRadius.get(), user));
}

void CItemOperator_Clt::LockSlot(int32_t bag, int32_t row, int32_t column) {
    if (!InGrid(bag, row, column)) return;
    m_BagLocks[size_t(bag)][size_t(row)][size_t(column)] = 1;
    // The cell travels as one integer, with the bag from bit 16, the row from bit 8 and the column
    // in the low bits. Bag 2, row 3, column 4 gives 131072 + 768 + 4 = 131844.
    m_pSystem->NotifyWindow(EItemWindow::Bag, IItemClientHost::EWindowCall::DrawCell, bag << 16 | row << 8 | column);
}

void CItemOperator_Clt::UnlockSlot(int32_t bag, int32_t row, int32_t column) {
    if (!InGrid(bag, row, column)) return;
    m_BagLocks[size_t(bag)][size_t(row)][size_t(column)] = 0;
    m_pSystem->NotifyWindow(EItemWindow::Bag, IItemClientHost::EWindowCall::DrawCell, bag << 16 | row << 8 | column);
}

// Looks the item up by id and unlocks the cell where it lies now. An item no longer in the bags
// changes no lock.
void CItemOperator_Clt::UnlockItemSlot(uint32_t runtimeId) {
    CGameUser* user = User();
    if (user == nullptr || user->GetItems() == nullptr) return;
    const SItemPos pos = user->GetItems()->FindItemPos(runtimeId);
    if (InGrid(pos.bag, pos.row, pos.column)) UnlockSlot(pos.bag, pos.row, pos.column);
}

bool CItemOperator_Clt::IsSlotLocked(int32_t bag, int32_t row, int32_t column) const {
    // A position outside the grid counts as locked, so a failed lookup cannot pass for a free
    // cell.
    if (!InGrid(bag, row, column)) return true;
    return m_BagLocks[size_t(bag)][size_t(row)][size_t(column)] != 0;
}

// Negative slots are as locked as those above 12: no caller may act on them.
bool CItemOperator_Clt::IsEquipLocked(int32_t slot) const {
    if (uint32_t(slot) > 12u) return true;
    return m_EquipLocks[size_t(slot)] != 0;
}

bool CItemOperator_Clt::SetItemAt(int32_t bag, int32_t row, int32_t column, std::unique_ptr<CItemInstance>& item) {
    CGameUser* user = User();
    CItemContainer* bags = user != nullptr ? user->GetItems() : nullptr;
    // Nothing null reaches the bags.
    if (bags == nullptr || !item) return false;
    return bags->SetItemAt(item, bag, row, column, ITEM_REASON_NONE);
}

bool CItemOperator_Clt::RemoveItemAt(int32_t bag, int32_t row, int32_t column) {
    CGameUser* user = User();
    CItemContainer* bags = user != nullptr ? user->GetItems() : nullptr;
    const bool removed = bags != nullptr && bags->RemoveItemAt(bag, row, column, ITEM_REASON_NONE);
    // The lock is cleared even when nothing was removed, so a failed removal does not leave the
    // cell blocked.
    UnlockSlot(bag, row, column);
    return removed;
}

void CItemOperator_Clt::RequestUseItemById(uint32_t runtimeId, const SReleaseTarget& target) {
    CGameUser* user = User();
    CItemInstance* item = user != nullptr && user->GetItems() != nullptr ? user->GetItems()->FindItem(runtimeId) : nullptr;
    if (item != nullptr) RequestUseItem(item, target);
}

// Only x and y are given, so the third coordinate keeps the default of SReleaseTarget.
void CItemOperator_Clt::UseItemOnTarget(CItemInstance* item, int32_t kind, CGameCreature* target, float x, float y) {
    SReleaseTarget given;
    given.m_nKind = kind;
    given.m_pCreature = target;
    given.m_fPos[0] = x;
    given.m_fPos[1] = y;
    RequestUseItem(item, given);
}

// The target kind comes from the item's class, not from the caller. Each case builds a target of
// that kind, then the checks run and the event is sent. Nothing is consumed or started here.
void CItemOperator_Clt::RequestUseItem(CItemInstance* item, const SReleaseTarget& given) {
    CGameUser* user = User();
    if (item == nullptr || user == nullptr || user->GetItems() == nullptr) return;
    CSkillContainer* skills = user->GetSkills();
    if (skills != nullptr && skills->FindEffectByType(CGsItemClt::EFFECT_NO_RIDE) != nullptr &&
        item->GetItemType() == CGsItemClt::ITEM_TYPE_RIDE)
        return;
    const SItemPos pos = user->GetItems()->FindItemPos(item->m_RuntimeId);
    if (!user->GetItems()->IsValidPos(pos)) return;
    const CItemClass* cls = item->GetItemClass();
    if (cls == nullptr) return;
    const int32_t kind = cls->m_ReleaseParam.TargetType;
    if (kind < 0 || kind > MAX_TARGET_KIND) return;
    SReleaseTarget target;
    switch (kind) {
    case 0: break;
    case 1: case 3: case 4: case 5: case 6: case 7: case 8: case 9:
        // The caller's target counts only if its kind matches the class. For a class of kind 3
        // called with kind 1, the given creature is ignored and the selected one is used under
        // kind 3.
        if (given.m_nKind == kind) {
            target = given;
        } else {
            target.m_nKind = kind;
            target.m_pCreature = SelectedCreature();
        }
        break;
    // Kinds 10 to 12 name creatures tied to the user, so whatever target the caller gave is
    // ignored.
    case 10:
        target.m_nKind = 10;
        target.m_pCreature = user->GetMaster();
        break;
    case 11:
        target.m_nKind = 11;
        target.m_pCreature = user->GetCombatPet();
        break;
    case 12:
        target.m_nKind = 12;
        target.m_pCreature = user->GetNoncombatPet();
        break;
    case 2:
        if (given.m_nKind == 2) {
            target = given;
            break;
        }
        // The player picks the ground: the click sends the request.
        if (!CanUseItem(item)) return;
        m_pSystem->GetHost().SetCursor(CGsItemClt::CURSOR_ITEM_IN_RANGE, EvalRadius(item, user));
        // The id is kept rather than the pointer, because the item may be gone by the time the
        // player clicks. The later lookup then finds nothing and the click has no effect.
        m_PendingItemId = item->m_RuntimeId;
        return;
    default: return;
    }
    if (!CheckUse(item, target, RANGE_TOLERANCE, 0)) {
        m_pSystem->ShowError(user->GetItems()->GetLastError());
        return;
    }
    if (item->GetItemType() == CGsItemClt::ITEM_TYPE_TELEPORT && (user->GetDungeonId() != 0 || user->GetGuildTerr() != 0)) {
        m_pSystem->ShowError(OperatorText("msg_teleport_error1"));
        return;
    }
    QvMemPacket packet(64, 8);
    packet.BeginWrite();
    if (!WriteReleaseTarget(&packet, target)) return;
    (void)m_pSystem->SendRemoteEvent(0, &g_evvuv_use_a_item, int8_t(pos.bag), int8_t(pos.row), int8_t(pos.column),
                                     &packet, uint32_t(item->m_RuntimeId));
    m_pSystem->m_LastUseTime = m_pSystem->GetHost().NowTick();
}

// Answers before a target is known, which is why the ground pick uses it ahead of changing the
// cursor. The currently selected creature, if there is one, stands in for the target in the PK
// check.
bool CItemOperator_Clt::CanUseItem(CItemInstance* item) {
    CGameUser* user = User();
    if (user == nullptr || item == nullptr || user->GetItems() == nullptr) return false;
    if (IsItemExpired(item)) return false;
    const SItemPos pos = user->GetItems()->FindItemPos(item->m_RuntimeId);
    // A negative bag means the item was not found in the bags, so there is no bag whose expiry
    // could be asked.
    if (pos.bag >= 0 && user->GetItems()->IsBagExpired(pos.bag)) return false;
    IItemClientHost& host = m_pSystem->GetHost();
    if (host.GetBattleCountdown() > 0) return false;
    const CItemClass* cls = item->GetItemClass();
    if (cls == nullptr) return false;
    if (CGameCreature* selected = SelectedCreature()) {
        if (!host.CheckPkTarget(&cls->m_ReleaseParam, selected)) return false;
    }
    // The side writes why a condition fails, so it is given somewhere to write.
    std::string why;
    // All conditions must return exactly 1, and the first that does not ends the check. Empty
    // entries are skipped and count as met.
    for (const QvExprPtr& condition : cls->m_pUseCondition) {
        if (!condition) continue;
        if (GetReleaseSkillSide().CheckCondition(condition.get(), user, item, &why) != 1) return false;
    }
    return true;
}

// Checks a use against a settled target: first the container's own rules with the given
// tolerances, then the battle countdown, then the PK rule if the target holds a creature.
// RequestUseItem allows some slack in range, while UseItemAt passes 0 for both tolerances.
bool CItemOperator_Clt::CheckUse(CItemInstance* item, const SReleaseTarget& target, int32_t rangeTolerance,
                                 uint32_t cdTolerance) {
    CGameUser* user = User();
    if (user == nullptr || item == nullptr || user->GetItems() == nullptr) return false;
    if (!user->GetItems()->CanUseItem(item, &target, rangeTolerance, cdTolerance)) return false;
    IItemClientHost& host = m_pSystem->GetHost();
    if (host.GetBattleCountdown() > 0) return false;
    const CItemClass* cls = item->GetItemClass();
    if (CGameCreature* creature = target.GetCreatureTarget()) {
        if (cls != nullptr && !host.CheckPkTarget(&cls->m_ReleaseParam, creature)) return false;
    }
    return true;
}

// Adapts the interface call to the overload below; a null target becomes a default-built one.
bool CItemOperator_Clt::UseItemAt(IItemOwner* user, int32_t bag, int32_t row, int32_t column,
                                  const SReleaseTarget* target, int32_t check) {
    if (user == nullptr) return false;
    return UseItemAt(user->GetCreature(), bag, row, column, target != nullptr ? *target : SReleaseTarget{}, check != 0);
}

bool CItemOperator_Clt::UseItemAt(CGameCreature* creature, int32_t bag, int32_t row, int32_t column,
                                  const SReleaseTarget& target, bool check) {
    CItemContainer* bags = creature != nullptr ? creature->GetItems() : nullptr;
    CSkillContainer* skills = creature != nullptr ? creature->GetSkills() : nullptr;
    CItemInstance* item = bags != nullptr ? bags->GetItem(bag, row, column) : nullptr;
    if (item == nullptr || skills == nullptr) return false;
    if (check && !CheckUse(item, target, 0, 0)) return false;
    const CItemClass* cls = item->GetItemClass();
    if (cls == nullptr) return false;
    // A release still running (a skill the server's item use cuts short) is
    // ended first: a release replaced unfinished would never end its use,
    // and every later skill or item use would be refused.
    if (CReleaseAction* running = skills->GetRunningRelease(); running != nullptr && !running->IsEnded()) {
        // Only a release that has started and accepts the break is ticked, with no time added. One
        // that never started, or refuses the break, is ended directly.
        if (running->IsStarted() && running->Break(3)) skills->TickRelease(0);
        else running->End(3);
    }
    CReleaseAction* release = skills->CreateReleaseAction(std::make_unique<CReleaseCtrl_Clt>(CReleaseAction::KIND_ITEM));
    if (release == nullptr) return false;
    if (!release->Init(CReleaseAction::KIND_ITEM, int32_t(item->m_RuntimeId), &cls->m_ReleaseParam, creature, target,
                       false))
        return false;
    // The container is told of the use only after Init succeeded, so a failed Init leaves no use
    // begun, and before Start, so it already knows the item when the release begins to run.
    bags->ItemUseBegin(bag, row, column, &target);
    release->Start();
    return true;
}

// Acts on the local user whatever creature is passed. True means a release was under way, not that
// it accepted the break.
bool CItemOperator_Clt::StopUse(CGameCreature*, int32_t reason) {
    CGameUser* user = User();
    if (user == nullptr || user->GetItems() == nullptr || user->GetItems()->GetUsingItem() == nullptr) return false;
    CSkillContainer* skills = user->GetSkills();
    CReleaseAction* release = skills != nullptr ? skills->GetRunningRelease() : nullptr;
    if (release == nullptr || release->GetPhase() == CReleaseAction::PHASE_NONE ||
        release->GetPhase() == CReleaseAction::PHASE_END)
        return false;
    if (release->Break(reason)) skills->TickRelease(0);
    return true;
}

void CItemOperator_Clt::RequestStopUse() {
    CGameUser* user = User();
    const CItemInstance* item = user != nullptr && user->GetItems() != nullptr ? user->GetItems()->GetUsingItem() : nullptr;
    if (item != nullptr) (void)m_pSystem->SendRemoteEvent(0, &g_evvuv_stop_use_a_item, uint32_t(item->m_RuntimeId));
}

bool CItemOperator_Clt::RequestEquip(uint32_t runtimeId, int32_t slot) {
    IItemClientHost& host = m_pSystem->GetHost();
    const uint32_t now = host.NowTick();
    // Unsigned subtraction keeps the interval right when the tick counter wraps: a last tick of
    // 4294967290 and a present tick of 10 give 16. m_bEquipSent lets the first request through,
    // when there is no earlier tick to compare with.
    if (m_bEquipSent && now - m_dwLastEquipTick < CGsItemClt::EQUIP_THROTTLE_MS) return false;
    CGameUser* user = User();
    CItemContainer* bags = user != nullptr ? user->GetItems() : nullptr;
    CCreatureEquipments* equipment = user != nullptr ? user->GetEquipments() : nullptr;
    if (bags == nullptr || equipment == nullptr) return false;
    const SItemPos pos = bags->FindItemPos(runtimeId);
    CItemInstance* item = bags->GetItem(pos);
    if (item == nullptr || IsSlotLocked(pos.bag, pos.row, pos.column)) return false;
    const CItemClass* cls = item->GetItemClass();
    if (cls == nullptr || cls->m_UseType != 1) return false;
    if (!equipment->CanEquip(item)) {
        m_pSystem->ShowError(equipment->GetErrorText());
        return false;
    }
    // A slot of -1 asks for the slot the equipment picks for this item.
    if (slot == -1) slot = equipment->GetEquipSlot(item);
    // Slots 1 and 2 form a pair that should not hold two of the same item. If slot 1 is asked for
    // while slot 2 holds the same class id or name, the request goes to slot 2, so the worn one is
    // replaced instead of doubled.
    if (slot == 1 || slot == 2) {
        const CItemInstance* other = equipment->GetEquipment(slot == 1 ? 2 : 1);
        const CItemClass* otherCls = other != nullptr ? other->GetItemClass() : nullptr;
        if (other != nullptr && (other->GetClassId() == item->GetClassId() ||
                                 (otherCls != nullptr && otherCls->Name == cls->Name)))
            slot = slot == 1 ? 2 : 1;
    }
    if (slot < 0 || slot > 12) return false;
    if (user->GetSkills() != nullptr && user->GetSkills()->FindEffectByType(CGsItemClt::EFFECT_NO_RIDE) != nullptr)
        return false;
    if (!m_pSystem->SendRemoteEvent(0, &g_evvuv_equip_a_item, int8_t(pos.bag), int8_t(pos.row), int8_t(pos.column),
                                    int8_t(slot), uint32_t(runtimeId)))
        return false;
    // The throttle starts only after a successful send, so an attempt refused above can be
    // repeated at once.
    m_dwLastEquipTick = now;
    m_bEquipSent = true;
    return true;
}

void CItemOperator_Clt::RequestUpdateWeapon(uint32_t runtimeId) {
    CGameUser* user = User();
    CItemContainer* bags = user != nullptr ? user->GetItems() : nullptr;
    CItemInstance* item = bags != nullptr ? bags->FindItem(runtimeId) : nullptr;
    if (item == nullptr) {
        m_pSystem->ShowError(OperatorText("MSG_ITEM_NOT_FOUND"));
        return;
    }
    // Asked before sending, so that a refusal shows the container's reason without a trip over the
    // network.
    if (!bags->CanPractice(item)) {
        m_pSystem->ShowError(bags->GetLastError());
        return;
    }
    (void)m_pSystem->SendRemoteEvent(0, &g_evvuv_update_weapon, uint32_t(runtimeId));
}

void CItemOperator_Clt::RequestStopUpdateWeapon(uint32_t runtimeId) {
    (void)m_pSystem->SendRemoteEvent(0, &g_evvuv_stop_update_weapon, uint32_t(runtimeId));
}

void CItemOperator_Clt::UpdateTargetCursor() {
    CGameUser* user = User();
    IItemClientHost& host = m_pSystem->GetHost();
    float x = 0, y = 0, z = 0;
    if (user == nullptr || user->GetItems() == nullptr || !host.GetGroundPos(&x, &y, &z)) return;
    const CItemInstance* item = user->GetItems()->FindItem(m_PendingItemId);
    const CItemClass* cls = item != nullptr ? item->GetItemClass() : nullptr;
    if (cls == nullptr) return;
    const qv_base::QvVector3& at = user->GetPos();
    // Height is left out, so range is measured on the ground plane. With a range of 10, a point 6
    // and 8 away lies at exactly 10 and is out of range, since the comparison below is strict.
    const float distance = std::hypot(x - at.x, y - at.y);
    const bool inRange = distance < float(cls->m_ReleaseParam.TargetRange) && host.AcceptsGroundPoint(x, y);
    const int32_t want = inRange ? CGsItemClt::CURSOR_ITEM_IN_RANGE : CGsItemClt::CURSOR_ITEM_OUT_OF_RANGE;
    // The cursor is set only when its type changes, which spares evaluating the radius expression
    // on every call.
    if (host.GetCursorType() != want) host.SetCursor(want, EvalRadius(item, user));
}

// Ignores the mouse unless one of the two item cursors is showing. A click of kind 1 while out of
// range does nothing and keeps the pending item, so the player can move and try again.
void CItemOperator_Clt::OnMouse(int32_t kind, int32_t hitType, void* object) {
    IItemClientHost& host = m_pSystem->GetHost();
    const int32_t cursor = host.GetCursorType();
    if (cursor != CGsItemClt::CURSOR_ITEM_IN_RANGE && cursor != CGsItemClt::CURSOR_ITEM_OUT_OF_RANGE) return;
    if (kind == 1 && cursor == CGsItemClt::CURSOR_ITEM_IN_RANGE && object != nullptr) {
        SReleaseTarget target;
        target.m_nKind = 2;
        // hitType tells what object really points to: a creature for 1, three floats for 2. The
        // casts rely on the caller pairing them correctly, and other values leave before the
        // pending item is touched.
        if (hitType == 1) {
            const qv_base::QvVector3& at = static_cast<CGameCreature*>(object)->GetPos();
            target.m_fPos[0] = at.x;
            target.m_fPos[1] = at.y;
            target.m_fPos[2] = at.z;
        } else if (hitType == 2) {
            const float* point = static_cast<const float*>(object);
            for (int i = 0; i < 3; ++i) target.m_fPos[i] = point[i];
        } else {
            return;
        }
        // The id is copied and cleared before the request, so one pick sends at most one use. As
        // the target already has kind 2, RequestUseItem goes on to its checks instead of starting
        // another pick.
        const uint32_t pending = m_PendingItemId;
        m_PendingItemId = 0;
        RequestUseItemById(pending, target);
    } else if (kind == 4) {
        m_PendingItemId = 0;
    }
}
