/*
 * Moves items in and out of a creature's equipment slots and keeps the owner's values in step.
 * Equip, EquipNew and Unequip decide and raise events; PutInSlot and RemoveFromSlot do the move
 * and call ApplyItemEffects with opposite directions. Nothing records what an item gave: removal
 * evaluates the same expressions again with the sign turned, so whatever they depend on must not
 * change while the item is worn, unless its effects are taken off first. Reading a stored or
 * network form goes through Equip without the wearing check.
 */
#include "gs_item_equipment.h"

#include "gs_item_container.h"
#include "gs_item_system.h"
#include "gs_release_skill_side.h"
#include "gs_item_events_impl.h"
#include "qv_dict.h"
#include "qv_log.h"
#include "qv_mem_block.h"
#include "qv_mem_packet.h"

#include <algorithm>

using qv_base::QvMemPacket;

namespace {

// What one slot accepts: the text key of its name and the item type that fits it.
struct SSlotPart {
    const char* key;
    int32_t type;
};
// Indexed by slot number. Types 2, 9 and 10 appear twice, which gives two slots each for sub
// trumps (1, 2), rings (9, 10) and amulets (11, 12); the order must stay, since stored forms
// identify a slot by its position.
constexpr SSlotPart SLOT_PARTS[CCreatureEquipments::SLOT_COUNT] = {
    {"itemtype_maintrump", 1}, {"itemtype_subtrump", 2}, {"itemtype_subtrump", 2}, {"itemtype_clothing", 3},
    {"itemtype_glove", 4},     {"itemtype_shoes", 5},    {"itemtype_cuff", 6},     {"itemtype_kneepad", 7},
    {"itemtype_sash", 8},      {"itemtype_ring", 9},     {"itemtype_ring", 9},     {"itemtype_amulet", 10},
    {"itemtype_amulet", 10},
};

bool IsValidSlot(int32_t slot) { return slot >= 0 && slot < CCreatureEquipments::SLOT_COUNT; }

}  // namespace

CCreatureEquipments::CCreatureEquipments(IItemOwner* owner)
    : m_pOwner(owner ? owner->GetCreature() : nullptr), m_pRules(owner) {}

CCreatureEquipments::~CCreatureEquipments() = default;

// The creature given at construction wins. The one behind the rules is used only when there was
// none, so equipment built without an owner reports its new creature after TakeOwner.
CGameCreature* CCreatureEquipments::GetOwner() const {
    return m_pOwner ? m_pOwner : m_pRules ? m_pRules->GetCreature() : nullptr;
}

// Returns false so that a check can set the player's message and leave in one statement.
bool CCreatureEquipments::Fail(const char* key) {
    m_ErrorText = GetItemText(key);
    return false;
}

// The events tell the item client and the presentation what a creature
// wears. A holder without a creature (a form read aside before it replaces
// what is worn, another player's equipment on view) has no one to tell.
void CCreatureEquipments::OnEquipmentChanged(int32_t a, int32_t b) {
    if (CGameCreature* owner = GetOwner()) SendItemEvent(g_evequipment_item_changed, owner, a, b);
}

void CCreatureEquipments::OnEquipped(int32_t slot, int32_t reason) {
    if (CGameCreature* owner = GetOwner()) SendItemEvent(g_evequipment_item_equiped, owner, slot, reason);
}

// Unequip calls this once the slot is empty, so the item can no longer be looked up there and its
// guid is passed instead. The address sent is that of this call's parameter and is good only until
// the call returns.
void CCreatureEquipments::OnUnequipped(int32_t slot, uint64_t guid, bool notify, int32_t reason) {
    // A 64-bit argument travels by address.
    if (CGameCreature* owner = GetOwner(); owner != nullptr && notify)
        SendItemEvent(g_evequipment_item_unequiped, owner, slot, &guid, reason);
}

// A slot out of range gives null, which is what lets FindEquipment pass on the -1 of a failed
// search.
CItemInstance* CCreatureEquipments::GetEquipment(int32_t slot) const {
    return IsValidSlot(slot) ? m_Equipments[size_t(slot)].get() : nullptr;
}

CItemInstance* CCreatureEquipments::FindEquipment(uint32_t runtimeId) const { return GetEquipment(FindSlot(runtimeId)); }

// Not found is -1 here, while GetEquipSlot answers NO_SLOT (13); IsValidSlot refuses both.
int32_t CCreatureEquipments::FindSlot(uint32_t runtimeId) const {
    for (int32_t slot = 0; slot < SLOT_COUNT; ++slot)
        if (m_Equipments[size_t(slot)] && m_Equipments[size_t(slot)]->m_RuntimeId == runtimeId) return slot;
    return -1;
}

CItemInstance* CCreatureEquipments::FindByClassId(int32_t classId) const {
    for (const std::unique_ptr<CItemInstance>& item : m_Equipments)
        if (item && item->m_ClassId == classId) return item.get();
    return nullptr;
}

int32_t CCreatureEquipments::FindSlotByGuid(uint64_t guid) const {
    for (int32_t slot = 0; slot < SLOT_COUNT; ++slot)
        if (m_Equipments[size_t(slot)] && m_Equipments[size_t(slot)]->m_Guid == guid) return slot;
    return -1;
}

// Looks in slots 0 to 2 only, the trump slots, and matches the id against skills, final skills and
// talents alike. Id 0 is refused first so that it cannot match an unset entry.
CItemInstance* CCreatureEquipments::FindTrump(int32_t id) const {
    if (id == 0) return nullptr;
    for (int32_t slot = 0; slot <= 2; ++slot) {
        CItemInstance* item = m_Equipments[size_t(slot)].get();
        const CItemClass* cls = item ? item->GetItemClass() : nullptr;
        if (cls && (cls->HasTrumpSkill(id) || cls->HasTrumpFinalSkill(id) || cls->HasTrumpTalent(id))) return item;
    }
    return nullptr;
}

// The cap is the one fixed by PutInSlot when the item went in, and does not follow later changes
// of the owner's level.
int32_t CCreatureEquipments::GetSlotLevelLimit(const CItemInstance* item) const {
    const int32_t slot = item ? FindSlot(item->m_RuntimeId) : -1;
    return slot >= 0 ? m_SlotCaps[size_t(slot)] : 1000;
}

int32_t CCreatureEquipments::GetWeaponType() const {
    const CItemClass* cls = m_Equipments[0] ? m_Equipments[0]->GetItemClass() : nullptr;
    return cls ? cls->m_WeaponType : 0;
}

// An empty main slot gives the fallback, but a worn trump whose class cannot be found gives 0.
int32_t CCreatureEquipments::GetNormalAttackSkill(int32_t fallback) const {
    const CItemClass* cls = m_Equipments[0] ? m_Equipments[0]->GetItemClass() : nullptr;
    if (!m_Equipments[0]) return fallback;
    return cls ? cls->m_TrumpAttackSkill : 0;
}

// Counts worn pieces, not different classes: two equal rings of one suit count as two.
int32_t CCreatureEquipments::CountSuitItems(int32_t suitId) const {
    int32_t n = 0;
    for (const std::unique_ptr<CItemInstance>& item : m_Equipments) {
        const CItemClass* cls = item ? item->GetItemClass() : nullptr;
        if (cls && cls->m_pSuit && cls->m_pSuit->ID == suitId) ++n;
    }
    return n;
}

std::string CCreatureEquipments::GetEquipPartName(int32_t slot) {
    return IsValidSlot(slot) ? GetItemText(SLOT_PARTS[size_t(slot)].key) : "UnknownEquipPart";
}

bool CCreatureEquipments::IsAllowedInSlot(const CItemInstance* item, int32_t slot) {
    return item && IsValidSlot(slot) && item->GetItemType() == SLOT_PARTS[size_t(slot)].type;
}

// The output is cleared first, so it is empty after a false result, also for a null item.
bool CCreatureEquipments::GetAllowedSlots(const CItemInstance* item, std::vector<int32_t>& out) {
    out.clear();
    for (int32_t slot = 0; slot < SLOT_COUNT; ++slot)
        if (IsAllowedInSlot(item, slot)) out.push_back(slot);
    return !out.empty();
}

// Prefers a free slot. With a ring in slot 9 and none in 10 the answer is 10; with both taken it
// is 9, so the caller must be ready to replace what is there.
int32_t CCreatureEquipments::GetEquipSlot(const CItemInstance* item) const {
    std::vector<int32_t> slots;
    if (!GetAllowedSlots(item, slots)) return NO_SLOT;
    for (int32_t slot : slots)
        if (!m_Equipments[size_t(slot)]) return slot;
    return slots.front();
}

// The tests run in order and the first refusal sets the error text. Having no rules, or a dead
// owner, refuses with the text left empty; a null item does not even clear the earlier text.
bool CCreatureEquipments::CanEquip(CItemInstance* item) {
    if (!item) return false;
    m_ErrorText.clear();
    const CItemClass* cls = item->GetItemClass();
    if (!cls || !cls->IsEquipment()) return Fail("MSG_EQUIP_ERROR1");
    // Every further step reads the owner; without one nothing may be worn.
    if (!m_pRules) return false;
    IItemOwner& owner = *m_pRules;
    IReleaseSkillSide& skills = GetReleaseSkillSide();
    // A class with party 5 passes for every owner; any other value must equal the owner's.
    if (cls->m_Party != 5 && cls->m_Party != owner.GetParty()) return Fail("MSG_EQUIP_ERROR2");
    CItemContainer* bags = owner.GetItemContainer();
    if (bags && bags->GetUsingItem()) return Fail("MSG_EQUIP_ERROR3");
    if (skills.IsReleasing(owner.GetCreature())) return Fail("MSG_EQUIP_ERROR4");
    if (owner.GetItemOpCounter() <= 0) return Fail("MSG_EQUIP_ERROR5");
    // In battle a worn trump may not be swapped, but an empty slot may still be filled: type 1 is
    // refused when slot 0 is taken, type 2 only when slots 1 and 2 both are.
    if (owner.IsInBattle() && ((cls->m_Type == 1 && m_Equipments[0]) ||
                               (cls->m_Type == 2 && m_Equipments[1] && m_Equipments[2])))
        return Fail("MSG_EQUIP_ERROR6");
    const int32_t needLevel = GetEquipLevel(item);
    if (owner.GetLevel() < needLevel || owner.GetGodLevel() < cls->m_EquipNeedGodLevel) {
        m_ErrorText = std::string(GetItemText("MSG_NEED_LEV")) + std::to_string(needLevel);
        return false;
    }
    if (IsItemExpired(item)) return Fail("MSG_ITEM_TIMELIMIT");
    if (owner.IsUser() && bags) {
        // An item lying in a bag whose lease has run out cannot be worn. A negative bag index
        // skips the test.
        const SItemPos pos = bags->FindItemPos(item->m_RuntimeId);
        if (pos.bag >= 0 && bags->IsBagExpired(pos.bag)) return Fail("msg_leasing_over");
    }
    if (cls->m_pEquipCondition) {
        std::string error;
        // Only a result of exactly 1 passes. The condition supplies its own message, cut to 1023
        // characters.
        if (skills.CheckCondition(cls->m_pEquipCondition.get(), owner.GetCreature(), item, &error) != 1) {
            m_ErrorText = error.substr(0, 1023);
            return false;
        }
    }
    if (owner.IsDead()) return false;
    return true;
}

// Works in two passes: everything comes off while m_pRules is still the old owner, then goes on
// under the new one. Mixing the passes would subtract from values that never received the effects.
// It uses the slot primitives directly, so no equip or unequip events are raised. A null owner is
// allowed; the items then sit in their slots without effect.
void CCreatureEquipments::TakeOwner(IItemOwner* owner) {
    if (owner == m_pRules) return;
    std::array<std::unique_ptr<CItemInstance>, SLOT_COUNT> worn;
    for (int32_t slot = 0; slot < SLOT_COUNT; ++slot)
        if (m_Equipments[size_t(slot)]) worn[size_t(slot)] = RemoveFromSlot(slot, true, true, true);
    m_pRules = owner;
    // Slot caps follow the new owner's level as the items go back in.
    for (int32_t slot = 0; slot < SLOT_COUNT; ++slot)
        if (worn[size_t(slot)]) PutInSlot(slot, std::move(worn[size_t(slot)]), true, true, true);
}

// The slot must be empty: an item already there would be destroyed with its effects still on the
// owner. The new item is stored before its effects run because CountSuitItems reads the slots and
// has to include it.
void CCreatureEquipments::PutInSlot(int32_t slot, std::unique_ptr<CItemInstance> item, bool attribs, bool talents,
                                    bool suit) {
    if (!IsValidSlot(slot) || !item) return;
    CItemInstance* raw = item.get();
    m_Equipments[size_t(slot)] = std::move(item);
    const int32_t level = m_pRules ? m_pRules->GetLevel() : 0;
    // The cap is the owner's level plus a setting, for example 50 + 10 = 60, and 0 stands for the
    // level without rules. It is kept in one byte, so the sum must stay within 255.
    m_SlotCaps[size_t(slot)] = uint8_t(level + GetItemGameSettings().TrumpValueLevel);
    // Wearing an item turns bind state 3 into 1; other states stay.
    if (raw->m_Bind == 3) raw->m_Bind = 1;
    raw->m_nBagPos = 0;
    raw->m_pOwner = GetOwner();
    if (m_bEffects) ApplyItemEffects(raw, attribs, talents, suit, true);
}

// The effects come off while the item is still in its slot, so the suit count includes it just as
// it did on the way in. The move leaves the slot null. The effects switch must stand as it did
// when the item went in, or the owner keeps or loses values wrongly.
std::unique_ptr<CItemInstance> CCreatureEquipments::RemoveFromSlot(int32_t slot, bool attribs, bool talents,
                                                                   bool suit) {
    if (!IsValidSlot(slot) || !m_Equipments[size_t(slot)]) return nullptr;
    if (m_bEffects) ApplyItemEffects(m_Equipments[size_t(slot)].get(), attribs, talents, suit, false);
    m_SlotCaps[size_t(slot)] = 0;
    return std::move(m_Equipments[size_t(slot)]);
}

// Fills empty slots only; -1 lets GetEquipSlot choose, and when each fitting slot is taken the
// call fails. The item is moved from only after the last test, so on failure the caller still
// holds it.
bool CCreatureEquipments::EquipNew(std::unique_ptr<CItemInstance>& item, bool check, int32_t slot, int32_t reason) {
    if (!item) return false;
    if (slot == -1) slot = GetEquipSlot(item.get());
    if (!IsValidSlot(slot) || m_Equipments[size_t(slot)]) return false;
    if (check && !CanEquip(item.get())) return false;
    PutInSlot(slot, std::move(item), true, true, true);
    OnEquipped(slot, reason);
    return true;
}

bool CCreatureEquipments::Equip(std::unique_ptr<CItemInstance>& item, int32_t slot, bool check, int32_t reason) {
    if (!item || !IsValidSlot(slot)) return false;
    // The check comes before the worn item is touched, so a refused item leaves the slot as it
    // was.
    if (check && !CanEquip(item.get())) return false;
    CItemInstance* held = m_Equipments[size_t(slot)].get();
    if (!held) return EquipNew(item, false, slot, reason);
    if (held->IsSameAs(item.get())) {
        // The slot already wears this item: the copy is not needed.
        GetItemSystem()->DeleteItem(item);
        return true;
    }
    // The replaced item is deleted without an unequip event; listeners see the equip event of the
    // new one. The check is already done, hence false in the next call.
    if (!Unequip(slot, true, false, reason)) return false;
    return EquipNew(item, false, slot, reason);
}

// The order matters to overrides and listeners: OnBeforeUnequip still finds the item worn,
// OnUnequipped finds the slot empty and the owner's values already reduced, and the item is freed
// or handed over last.
bool CCreatureEquipments::Unequip(int32_t slot, bool deleteItem, bool notify, int32_t reason,
                                  std::unique_ptr<CItemInstance>* out) {
    if (!IsValidSlot(slot) || !m_Equipments[size_t(slot)]) return false;
    const uint64_t guid = m_Equipments[size_t(slot)]->m_Guid;
    OnBeforeUnequip(slot, reason);
    std::unique_ptr<CItemInstance> item = RemoveFromSlot(slot, true, true, true);
    OnUnequipped(slot, guid, notify, reason);
    if (!deleteItem && out) *out = std::move(item);
    else GetItemSystem()->DeleteItem(item);
    return true;
}

// Goes on after a failure so that one slot does not keep the others filled. No out pointer is
// passed, so the items are freed whatever deleteItem says.
bool CCreatureEquipments::UnequipAll(bool deleteItem, bool notify, int32_t reason) {
    bool ok = true;
    for (int32_t slot = 0; slot < SLOT_COUNT; ++slot)
        if (m_Equipments[size_t(slot)] && !Unequip(slot, deleteItem, notify, reason)) ok = false;
    return ok;
}

// A null item clears the slot, without an event.
void CCreatureEquipments::SetEquipment(int32_t slot, std::unique_ptr<CItemInstance> item) {
    if (!item) {
        Unequip(slot, true, false, 0);
        return;
    }
    if (!Equip(item, slot, false, 0)) GetItemSystem()->DeleteItem(item);
}

// Applies or takes back one item's effects, in groups that the three flags select. Does nothing
// without a class or rules.
void CCreatureEquipments::ApplyItemEffects(CItemInstance* item, bool attribs, bool talents, bool suit, bool apply) {
    const CItemClass* cls = item ? item->GetItemClass() : nullptr;
    if (!cls || !m_pRules) return;
    IItemOwner& owner = *m_pRules;
    IReleaseSkillSide& skills = GetReleaseSkillSide();
    CGameCreature* self = owner.GetCreature();
    SItemOwnerAttribs& a = owner.GetItemAttribs();
    const int32_t sign = apply ? 1 : -1;
    // A missing or failing expression yields 0. The uses below accept only values above 0, so such
    // an expression and a negative result both change nothing.
    auto run = [&](const QvExprPtr& expr) {
        int32_t value = 0;
        if (!expr || !skills.RunExprFor(expr.get(), self, item, 0, &value)) return 0;
        return value;
    };
    if (attribs) {
        // The action list is told the direction by its last argument: 0 when the item goes on, 1
        // when it comes off.
        if (cls->m_pEquipAction) skills.RunExprListFor(cls->m_pEquipAction.get(), self, item, apply ? 0 : 1);
        if (int32_t v = run(cls->m_pEquipPhyArmor); v > 0) a.Armor[0] += sign * v;
        for (int32_t i = 0; i < ITEM_ELEMENT_ARMOURS; ++i)
            if (int32_t v = run(cls->m_pEquipElementArmor[size_t(i)]); v > 0) a.Armor[i] += sign * v;
        if (int32_t v = run(cls->m_pEquipDps); v > 0) a.AttackDamage += sign * v;
        if (int32_t v = run(cls->m_pEquipParry); v > 0) a.Parry += sign * v;
        // Absorption lowers what is taken: a value of 3 reduces each factor by 3, and removal adds
        // the 3 back.
        if (int32_t v = run(cls->m_pEquipDamageAbsorb); v > 0)
            for (float& factor : a.DamageTaken) factor -= float(sign * v);
        // The colour row counts only up to the number of identified lines. A row that is not found
        // arrives as null, which ApplyAttrib ignores.
        if (item->m_ColorAttrib)
            ApplyAttrib(item, GetItemSystem()->GetAttribMgr() ? GetItemSystem()->GetAttribMgr()->Find(item->m_ColorAttrib)
                                                              : nullptr,
                        item->m_IdentifiedLines, apply);
        // Types 1 to 10 are those of the slot table. The bonus row depends on whether the item is
        // a trump (types 1 and 2) and on its smithing level; id 0 means no bonus.
        if (item->m_SmithingLevel != 0 && cls->m_Type >= 1 && cls->m_Type <= 10) {
            const uint16_t id = GetItemSmithingSettings().GetPlusAttrib(cls->m_Type <= 2, item->m_SmithingLevel);
            if (id && GetItemSystem()->GetAttribMgr())
                ApplyAttrib(item, GetItemSystem()->GetAttribMgr()->Find(id), 100, apply);
        }
        // A limit of 100 exceeds the 22 columns of ApplyAttrib, so gem rows, like the smithing row
        // above, apply in full.
        ApplyAttrib(item, item->GetGemAttrib1(), 100, apply);
        ApplyAttrib(item, item->GetGemAttrib2(), 100, apply);
    }
    if (talents) {
        for (size_t i = 0; i < item->m_TalentIds.size(); ++i) {
            if (apply) {
                // A talent without a stored level is added at level 1. Removal needs only the
                // skill id.
                const int32_t level = i < item->m_TalentLevels.size() ? item->m_TalentLevels[i] : 1;
                (void)skills.AddSkill(self, item->m_TalentIds[i], level);
            } else {
                skills.RemoveSkill(self, item->m_TalentIds[i]);
            }
        }
    }
    if (suit && cls->m_pSuit) {
        // Each piece runs only the action of the count it completes. The second piece runs action
        // 2 on top of action 1, and taking one of the two off undoes action 2 while the count is
        // still 2.
        const int32_t n = CountSuitItems(cls->m_pSuit->ID);
        if (n >= 1 && n <= SUIT_MAX_ITEMS && cls->m_pSuit->m_Actions[size_t(n)])
            skills.RunExprListFor(cls->m_pSuit->m_Actions[size_t(n)].get(), self, item, apply ? 0 : 1);
    }
    owner.OnItemAttribsChanged();
}

// Adds one attribute row to the owner's values or takes it back, through a table that ties each
// expression to the field it changes.
void CCreatureEquipments::ApplyAttrib(CItemInstance* item, const SAttribAddtion* row, int32_t lineLimit, bool apply) {
    if (!item || !row || !m_pRules) return;
    SItemOwnerAttribs& a = m_pRules->GetItemAttribs();
    const CItemClass* cls = item->GetItemClass();
    const int32_t party = cls ? cls->m_Party : 0;
    // The main attribute follows the party of the item's class, not the owner's: 1 is Str, 2 is
    // Dex, and the rest, including an item without a class, is Wit.
    int32_t* mainAttr = party == 1 ? &a.Str : party == 2 ? &a.Dex : &a.Wit;
    // Exactly one of the three pointers must be set in a row; the last branch below writes through
    // s without testing it.
    struct SColumn {
        EAttribExpr expr;
        int32_t* i;
        float* f;
        int16_t* s;
    };
    // The order of this table decides which lines fall within lineLimit, so moving a row changes
    // what a partly identified item gives.
    const SColumn columns[] = {
        {ATTRIB_PhyArmor, &a.Armor[0], nullptr, nullptr},
        {ATTRIB_MAttr, mainAttr, nullptr, nullptr},
        {ATTRIB_Con, &a.Con, nullptr, nullptr},
        {ATTRIB_Str, &a.Str, nullptr, nullptr},
        {ATTRIB_Dex, &a.Dex, nullptr, nullptr},
        {ATTRIB_Wit, &a.Wit, nullptr, nullptr},
        {ATTRIB_Dodge, &a.Dodge, nullptr, nullptr},
        {ATTRIB_CriticalHit, &a.CriticalHit, nullptr, nullptr},
        {ATTRIB_Parry, &a.Parry, nullptr, nullptr},
        {ATTRIB_DodgeRate, nullptr, &a.DodgeRate, nullptr},
        {ATTRIB_CirticalHitRate, nullptr, &a.CriticalHitRate, nullptr},
        {ATTRIB_ParryRate, nullptr, &a.ParryRate, nullptr},
        {ATTRIB_HpRecover, &a.HpRecover, nullptr, nullptr},
        {ATTRIB_MpRecover, &a.MpRecover, nullptr, nullptr},
        {ATTRIB_MagicArmor0, &a.Armor[0], nullptr, nullptr},
        {ATTRIB_MagicArmor1, &a.Armor[1], nullptr, nullptr},
        {ATTRIB_MagicArmor2, &a.Armor[2], nullptr, nullptr},
        {ATTRIB_MagicArmor3, &a.Armor[3], nullptr, nullptr},
        {ATTRIB_MagicArmor4, &a.Armor[4], nullptr, nullptr},
        {ATTRIB_MagicArmor5, &a.Armor[5], nullptr, nullptr},
        {ATTRIB_MagicArmor6, &a.Armor[6], nullptr, nullptr},
        {ATTRIB_MaxHpRate, nullptr, nullptr, &a.MaxHpRate},
    };
    int32_t line = 0;
    for (const SColumn& column : columns) {
        qv_base::QvExpr* expr = row->m_Exprs[size_t(column.expr)].get();
        if (!expr) continue;
        // A line counts as soon as its expression exists, even if it then fails or is negative.
        // With a limit of 2 the third existing expression ends the loop; with 0 nothing applies.
        if (++line > lineLimit) break;
        int32_t value = 0;
        if (!GetReleaseSkillSide().RunExprFor(expr, m_pRules->GetCreature(), item, 0, &value) || value < 0) continue;
        // A result of 0 still gives 1 point, so a line that evaluates is never without effect.
        if (value == 0) value = 1;
        const int32_t delta = apply ? value : -value;
        if (column.i) *column.i += delta;
        else if (column.f) *column.f += float(delta) / 100.0f;
        else *column.s = int16_t(*column.s + delta);
    }
    m_pRules->OnItemAttribsChanged();
}

bool CCreatureEquipments::Serialize(QvMemPacket* packet) { return SerializeForm(packet, EForm::Net); }
bool CCreatureEquipments::SerializeDatabase(QvMemPacket* packet) { return SerializeForm(packet, EForm::Database); }
bool CCreatureEquipments::SerializeBrief(QvMemPacket* packet) { return SerializeForm(packet, EForm::Brief); }

// One layout serves all three forms; only the item's own part differs. The packet's mode decides
// between writing and reading, so both halves must keep the same order of fields.
bool CCreatureEquipments::SerializeForm(QvMemPacket* packet, EForm form) {
    if (!packet) return false;
    if (packet->GetMode() != QvMemPacket::MODE_READ) {
        uint8_t count = SLOT_COUNT;
        packet->Serialize(count);
        for (std::unique_ptr<CItemInstance>& item : m_Equipments) {
            uint8_t present = item ? 1 : 0;
            packet->Serialize(present);
            if (!item) continue;
            const bool ok = form == EForm::Net        ? item->SerializeNet(packet)
                            : form == EForm::Database ? item->SerializeDatabase(packet)
                                                      : item->SerializeBrief(packet);
            if (!ok) return false;
        }
        return !packet->IsError();
    }
    // The network and database forms replace everything worn. The brief form is laid over what is
    // there: Equip keeps an item that is the same and drops the copy just read.
    if (form != EForm::Brief) UnequipAll(true, false, 0);
    // Written as an unsigned byte but read as signed, so a byte of 200 arrives as -56 and fails
    // the range test. A count below 13 is accepted, and slots beyond it are not visited.
    int8_t count = 0;
    packet->Serialize(count);
    if (packet->IsError()) return false;
    if (count < 0 || count > SLOT_COUNT) {
        qv_base::qvLogBaseError("equipment: %d slots in a form, at most %d\n", count, SLOT_COUNT);
        packet->SetError();
        return false;
    }
    for (int32_t slot = 0; slot < count; ++slot) {
        uint8_t present = 0;
        packet->Serialize(present);
        if (packet->IsError()) return false;
        if (!present) {
            // In the brief form an absent item means it was taken off, so this removal does send
            // the event.
            if (form == EForm::Brief && m_Equipments[size_t(slot)]) Unequip(slot, true, true, 0);
            continue;
        }
        std::unique_ptr<CItemInstance> item = form == EForm::Database
                                                  ? GetItemSystem()->CreateItemFromDatabase(packet)
                                                  : GetItemSystem()->CreateItemFromPacket(packet, form == EForm::Brief);
        // Without an item the rest of the packet cannot be read in step, so it is marked as
        // failed. Items placed from earlier slots stay worn.
        if (!item) {
            packet->SetError();
            return false;
        }
        // An item that does not fit its slot is freed here.
        if (!Equip(item, slot, false, 0)) GetItemSystem()->DeleteItem(item);
    }
    return !packet->IsError();
}

bool CCreatureEquipments::Save(qv_base::QvDict* dict) {
    if (!dict) return false;
    QvMemPacket packet(CItemBags::FORM_BYTES, CItemBags::FORM_BITS);
    packet.BeginWrite();
    uint8_t version = RECORD_VERSION;
    packet.Serialize(version);
    std::vector<uint8_t> flat;
    int32_t size = 0;
    // The buffer stays empty when serializing fails, so the one test below catches both that and a
    // failed copy. The record is written only after it, and an earlier entry survives a failed
    // save.
    if (SerializeDatabase(&packet)) {
        flat.resize(size_t(packet.GetBufferSize()));
        size = int32_t(flat.size());
    }
    if (flat.empty() || !packet.SaveToBuffer(flat.data(), size)) {
        qv_base::qvLogBaseError("[CCreatureEquipments::Save] Serialize Error!\n");
        return false;
    }
    dict->SetBinary("equipment", flat.data(), size);
    return true;
}

bool CCreatureEquipments::Load(qv_base::QvDict* dict) {
    const void* data = nullptr;
    int32_t length = 0;
    // No stored equipment is not an error: the call succeeds and leaves the slots as they are.
    if (!dict || !dict->GetBinary("equipment", &data, &length) || !data || length <= 0) return true;
    QvMemPacket packet;
    uint8_t version = 0;
    bool ok = packet.LoadFromBuffer(data, length);
    if (ok) {
        packet.BeginRead();
        // Save puts the version byte ahead of the form; if it were not read here it would be taken
        // for the slot count.
        packet.Serialize(version);
        ok = SerializeDatabase(&packet);
    }
    // A failure part way through leaves the items read so far in their slots, so the caller has to
    // act on the false result.
    if (!ok) qv_base::qvLogBaseError("[CCreatureEquipments::Load] Serialize Error!\n");
    return ok;
}
