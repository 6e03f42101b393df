// Value functions of the tables' stat cells: item stat getters over the item
// formulas for the item the expression describes, monster, boss and party
// curves, and the creature's damage and heal values. They change nothing.
#include "game_expr_impl.h"
#include "game_formula.h"
#include "gs_item_containers.h"
#include "gs_skill_effect.h"

#include <algorithm>
#include <type_traits>

namespace game_expr {

namespace {

// The item of the run and its class row; null when either is missing.
const CItemClass* ItemClass(CItemInstance*& item) {
    // The item goes out through the reference even when its class is missing, so callers test the
    // returned row: a row that is not null also means the item is not null.
    item = Ctx().m_pItem;
    return item ? item->GetItemClass() : nullptr;
}

// The effective item level: types 1 and 2 are held to the cap of the slot
// that holds them (1000 when not equipped); the extra level is added after.
int32_t EffectiveLevel(CGameCreature& creature, CItemInstance& item, const CItemClass& row) {
    // The extra level is kept apart because it is added after the cap and may lift the result past
    // it: an item of level 80 in a slot limited to 60, with 5 extra, gives 65.
    const int32_t extra = GetItemExtraLevel(&item);
    if (row.m_Type == 1 || row.m_Type == 2) {
        const CCreatureEquipments* equipment = creature.GetEquipments();
        // A creature without an equipment container still gets a cap of 1000, so level 1200 would
        // count as 1000.
        const int32_t cap = equipment ? equipment->GetSlotLevelLimit(&item) : 1000;
        return std::min(item.GetItemLevel(), cap) + extra;
    }
    // Other types use the item's own level uncapped and never read the creature: level 80 with 5
    // extra gives 85.
    return item.GetItemLevel() + extra;
}

// Inputs of the item formulas.
struct SItemStat {
    // Already capped and raised by EffectiveLevel, so a formula must not add the extra level
    // again.
    int32_t L;   // effective level
    int32_t c;   // colour
    int32_t P;   // party
    int32_t T;   // type
    int32_t s;   // smithing level
};

// Base of the item getters. OnCall collects the inputs once and hands them to the formula, so a
// derived class supplies just a name, a formula and, if it reads arguments, their minimum count
// and kinds. The formula is a plain function pointer, so a lambda passed here cannot capture.
class CItemGetter : public CGameExprCall {
public:
    using Formula = int32_t (*)(const SItemStat&, int argc, QvExprValue** args);
    CItemGetter(const char* name, Formula formula, int minArgs = 0, const char* kinds = "")
        : CGameExprCall(name, minArgs, ANY_COUNT, kinds), m_formula(formula) {}
    bool OnCall(QvExpr*, int argc, QvExprValue** args, QvExprValue* result) override {
        CGameCreature* creature = Target();
        CItemInstance* item = nullptr;
        const CItemClass* row = ItemClass(item);
        // The creature is required even for types whose level is not capped, because
        // EffectiveLevel takes it by reference. The count check lets a formula read args up to the
        // minimum without testing argc itself.
        if (!creature || !row || argc < GetMinArgs()) return false;
        // The values match the fields by position and all fields are integers, so a swapped pair
        // would compile and feed the formulas wrong inputs. Colour and smithing level come from
        // this item, party and type from its class row.
        const SItemStat stat{EffectiveLevel(*creature, *item, *row), item->m_Color, row->m_Party, row->m_Type,
                             item->m_SmithingLevel};
        SetInt(result, m_formula(stat, argc, args));
        return true;
    }

private:
    Formula m_formula;
};

// Makes a getter whose Body is an expression over x and which ignores its arguments. Body is one
// macro parameter, so a comma in it must stand inside parentheses, as in a function call.
#define QV_EXPR_ITEM(Class, Name, Body)                                                                       \
    class Class final : public CItemGetter {                                                                  \
    public:                                                                                                   \
        Class() : CItemGetter(Name, [](const SItemStat& x, int, QvExprValue**) -> int32_t { return Body; }) {} \
    };
// The formulas differ in the inputs they take, so check the argument order when adding one.
// ItemGetMAttr picks by party: 1 goes to GetItemMainAttr1, 2 to GetItemMainAttr2 and the rest to
// GetItemMainAttr. ItemGetDamageAbsorb passes a fixed 0 ahead of the level.
QV_EXPR_ITEM(CExpr_ItemGetArmor, "ItemGetArmor", GetItemArmor(x.L, x.c, x.P, x.T, x.s))
QV_EXPR_ITEM(CExpr_ItemGetMAttr, "ItemGetMAttr",
             x.P == 1 ? GetItemMainAttr1(x.L, x.c, x.P, x.T)
                      : x.P == 2 ? GetItemMainAttr2(x.L, x.c, x.P, x.T) : GetItemMainAttr(x.L, x.c, x.P, x.T))
QV_EXPR_ITEM(CExpr_ItemGetCon, "ItemGetCon", GetItemCon(x.L, x.c, x.P, x.T))
QV_EXPR_ITEM(CExpr_ItemGetWeaponDPS, "ItemGetWeaponDPS", GetItemWeaponDps(x.L, x.c, x.P, x.s))
QV_EXPR_ITEM(CExpr_ItemGetDodge, "ItemGetDodge", GetItemDodge(x.L, x.c, x.P, x.T))
QV_EXPR_ITEM(CExpr_ItemGetCHit, "ItemGetCHit", GetItemCriticalHit(x.L, x.c, x.P, x.T))
QV_EXPR_ITEM(CExpr_ItemGetParry, "ItemGetParry", GetItemParry(x.L, x.c, x.P, x.T))
QV_EXPR_ITEM(CExpr_ItemGetDodgeRate, "ItemGetDodgeRate", GetItemDodgeRate(x.L, x.c, x.P, x.T))
QV_EXPR_ITEM(CExpr_ItemGetCHitRate, "ItemGetCHitRate", GetItemCriticalHitRate(x.L, x.c, x.P, x.T))
QV_EXPR_ITEM(CExpr_ItemGetParryRate, "ItemGetParryRate", GetItemParryRate(x.L, x.c, x.P, x.T))
QV_EXPR_ITEM(CExpr_ItemGetHpRecover, "ItemGetHpRecover", GetItemHpRecover(x.L, x.c))
QV_EXPR_ITEM(CExpr_ItemGetMpRecover, "ItemGetMpRecover", GetItemMpRecover(x.L, x.c))
QV_EXPR_ITEM(CExpr_ItemGetDamageAbsorb, "ItemGetDamageAbsorb", GetItemDamageAbsorb(0, x.L, x.c, x.P, x.T, x.s))
#undef QV_EXPR_ITEM

class CExpr_ItemGetMagicArmor final : public CItemGetter {
public:
    // Written out in full because the macro's lambda leaves the arguments unnamed, and this
    // formula needs one.
    CExpr_ItemGetMagicArmor()
        : CItemGetter(
              "ItemGetMagicArmor",
              [](const SItemStat& x, int, QvExprValue** args) {
                  // Reading args[0] relies on the minimum of 1 given below, which makes OnCall
                  // fail first when the call has no argument.
                  return GetItemMagicArmor(ToInt(args[0]), x.L, x.c, x.P, x.T, x.s);
              },
              1, "n") {}
};

// Reads the class row directly, so neither the item's level nor its slot changes the result, and
// no target creature is needed.
class CExpr_ItemGetEquipLev final : public CGameExprCall {
public:
    CExpr_ItemGetEquipLev() : CGameExprCall("ItemGetEquipLev", 0, ANY_COUNT) {}
    bool OnCall(QvExpr*, int, QvExprValue**, QvExprValue* result) override {
        CItemInstance* item = nullptr;
        const CItemClass* row = ItemClass(item);
        if (!row) return false;
        SetInt(result, row->m_EquipNeedLevel);
        return true;
    }
};

// The first argument for weapons and armour (types 1 and 2), else the second.
class CExprItemByType : public CGameExprCall {
public:
    explicit CExprItemByType(const char* name) : CGameExprCall(name, 2, 2, "nn") {}
    bool OnCall(QvExpr*, int argc, QvExprValue** args, QvExprValue* result) override {
        CItemInstance* item = nullptr;
        const CItemClass* row = ItemClass(item);
        if (!row || argc != 2) return false;
        // With arguments 30 and 12, an item of type 1 gives 30 and an item of type 70 gives 12.
        SetInt(result, ToInt(args[row->m_Type == 1 || row->m_Type == 2 ? 0 : 1]));
        return true;
    }
};
// Differs from the next class in name alone; the numbers come from the expression's own arguments,
// not from the item.
class CExpr_ItemGetEnchantValue final : public CExprItemByType {
public:
    CExpr_ItemGetEnchantValue() : CExprItemByType("ItemGetEnchantValue") {}
};
class CExpr_ItemGetEnchantNeedLevel final : public CExprItemByType {
public:
    CExpr_ItemGetEnchantNeedLevel() : CExprItemByType("ItemGetEnchantNeedLevel") {}
};

class CExpr_ItemSmithingLevel final : public CGameExprCall {
public:
    CExpr_ItemSmithingLevel() : CGameExprCall("ItemSmithingLevel", 0, ANY_COUNT, "", true) {}
    bool OnCall(QvExpr*, int, QvExprValue**, QvExprValue* result) override {
        // The item comes from the running release action, not from the context's m_pItem that the
        // other getters use, so the two may be different items. Without a release or its item the
        // call fails rather than giving 0.
        CReleaseAction* release = Ctx().m_pRelease;
        if (!release || !release->m_pItem) return false;
        SetInt(result, release->m_pItem->m_SmithingLevel);
        return true;
    }
};

// Finds an equipped item by trump skill and gives its capped level. Unlike EffectiveLevel, it adds
// no extra level and does not look at the item's type.
class CExpr_MWLev final : public CGameExprCall {
public:
    CExpr_MWLev() : CGameExprCall("MWLev", 1, 1, "n", true) {}
    bool OnCall(QvExpr*, int argc, QvExprValue** args, QvExprValue* result) override {
        CGameCreature* creature = Target();
        if (!creature || argc != 1) return false;
        const int32_t skill = ToInt(args[0]);
        // Stays 0 when the creature has no equipment or no item matches. That is still a
        // successful result; the call fails just for a missing target or a wrong argument count.
        int32_t level = 0;
        if (const CCreatureEquipments* equipment = creature->GetEquipments()) {
            // Slots are tried in the order 0, 1, 2 and the first match ends the search, so a
            // higher-level match in a later slot is not considered.
            for (int32_t slot = 0; slot <= 2; ++slot) {
                CItemInstance* item = equipment->GetEquipment(slot);
                const CItemClass* row = item ? item->GetItemClass() : nullptr;
                // An empty slot, an item without a class row and a row that does not list the
                // skill are all passed over alike.
                if (!row || std::find(row->arrTrumpSkills.begin(), row->arrTrumpSkills.end(), skill) ==
                                row->arrTrumpSkills.end())
                    continue;
                // An item of level 90 in a slot capped at 70 gives 70.
                level = std::min<int32_t>(item->GetItemLevel(), equipment->GetSlotLevelCap(slot));
                break;
            }
        }
        SetInt(result, level);
        return true;
    }
};

// A curve of one integer argument.
template <int32_t (*Curve)(int32_t)>
class CExprCurve : public CGameExprCall {
public:
    explicit CExprCurve(const char* name) : CGameExprCall(name, 1, 1, "n") {}
    bool OnCall(QvExpr*, int argc, QvExprValue** args, QvExprValue* result) final {
        if (argc != 1) return false;
        SetInt(result, Curve(ToInt(args[0])));
        return true;
    }
    // Offers the curve as plain functions, one taking an expression value and one taking an
    // integer. Both must give what OnCall gives for the same argument. The curve is a template
    // parameter, so the lambdas need no state and leave their first pointer unused.
    Direct GetDirect() const final {
        Direct direct;
        direct.map = [](const void*, const QvExprValue& arg, QvExprValue* result) { SetInt(result, Curve(ToInt(&arg))); };
        // Must stay the integer type, in step with SetInt above and the int32_t that mapInt
        // returns.
        direct.type = qv_base::QV_EXPR_INT;
        direct.mapInt = [](const void*, int32_t arg) { return Curve(arg); };
        return direct;
    }
};

// The curve becomes a template argument, so it must be a function from int32_t to int32_t; another
// signature does not compile.
#define QV_EXPR_CURVE(Class, Name, Curve)                  \
    class Class final : public CExprCurve<Curve> {         \
    public:                                                \
        Class() : CExprCurve(Name) {}                      \
    };
// These depend on their argument alone and work without a target or an item: MonsterGetHp(30) is
// GetMonsterHp(30).
QV_EXPR_CURVE(CExpr_MonsterGetHp, "MonsterGetHp", GetMonsterHp)
QV_EXPR_CURVE(CExpr_MonsterGetDPS, "MonsterGetDPS", GetMonsterDps)
QV_EXPR_CURVE(CExpr_MonsterGetArmor, "MonsterGetArmor", GetMonsterArmor)
QV_EXPR_CURVE(CExpr_BossDPS, "BossDPS", GetBossDps)
QV_EXPR_CURVE(CExpr_GetHealPerSecond, "HealPS", GetHealPerSecond)
QV_EXPR_CURVE(CExpr_GetBaseArmor, "BaseArmor", GetBaseArmor)
QV_EXPR_CURVE(CExpr_DmgMin, "DmgMin", GetDamageMin)
QV_EXPR_CURVE(CExpr_DmgMax, "DmgMax", GetDamageMax)
#undef QV_EXPR_CURVE

class CExpr_DRRToArmor final : public CGameExprCall {
public:
    CExpr_DRRToArmor() : CGameExprCall("DRRToArmor", 2, 2, "nn") {}
    bool OnCall(QvExpr*, int argc, QvExprValue** args, QvExprValue* result) override {
        if (argc != 2) return false;
        // The first argument is read as a float so that a fractional reduction such as 0.25 is not
        // cut to 0.
        SetInt(result, GetArmorFromReduction(ToFloat(args[0]), ToInt(args[1])));
        return true;
    }
};

class CExprPartyCurve : public CGameExprCall {
public:
    using Curve = float (*)(int32_t, int32_t);
    CExprPartyCurve(const char* name, Curve curve) : CGameExprCall(name, 2, 2, "nn"), m_curve(curve) {}
    bool OnCall(QvExpr*, int argc, QvExprValue** args, QvExprValue* result) override {
        CGameCreature* creature = Target();
        // The creature and its equipment are a condition for the call to succeed; the curve itself
        // receives just the two arguments.
        if (!creature || !creature->GetEquipments() || argc != 2) return false;
        SetFloat(result, m_curve(ToInt(args[0]), ToInt(args[1])));
        return true;
    }

private:
    Curve m_curve;
};
class CExpr_PartyDPS final : public CExprPartyCurve {
public:
    CExpr_PartyDPS() : CExprPartyCurve("PartyDPS", GetPartyDps) {}
};
class CExpr_PartyHP final : public CExprPartyCurve {
public:
    CExpr_PartyHP() : CExprPartyCurve("PartyHP", GetPartyHp) {}
};

// Get is a value of the attribute record, or a value triple of it (read in
// place by the typed form, as its field form).
template <auto Get>
class CExprCreatureValue : public CGameExprCall {
public:
    explicit CExprCreatureValue(const char* name) : CGameExprCall(name, 0, ANY_COUNT) {}
    // Holds no reading code of its own, so how Get is applied is defined in GetDirect alone.
    bool OnCall(QvExpr* expr, int, QvExprValue**, QvExprValue* result) final { return CallDirectRead(expr, result); }
    Direct GetDirect() const final {
        // The choice is made at compile time, and the branch not taken is never instantiated. This
        // matters because a member pointer cannot be called like the function in the else branch.
        if constexpr (std::is_member_object_pointer_v<decltype(Get)>)
            return AttrFieldRead<Get>();
        else
            return DirectRead(ResolveTargetAttr, [](void* attr, const void*) -> int32_t {
                // The record arrives untyped, so this cast is right only as long as
                // ResolveTargetAttr hands out an SCreatureAttr.
                return Get(*static_cast<const SCreatureAttr*>(attr));
            });
    }
};
class CExpr_ActorDPS final : public CExprCreatureValue<&SCreatureAttr::Dps> {
public:
    CExpr_ActorDPS() : CExprCreatureValue("ActorDPS") {}
};
class CExpr_UltraHeal final : public CExprCreatureValue<&SCreatureAttr::UltraHeal> {
public:
    CExpr_UltraHeal() : CExprCreatureValue("UltraHeal") {}
};
// The value is computed from the whole record instead of being one field, so Get is a function
// here and the else branch of GetDirect applies. The result is converted to int32_t.
class CExpr_BaseDmg final : public CExprCreatureValue<[](const SCreatureAttr& a) { return int32_t(GetBaseDamage(a)); }> {
public:
    CExpr_BaseDmg() : CExprCreatureValue("BaseDmg") {}
};

}  // namespace

// The calls are function statics, so the pointers handed out stay valid after the return and must
// not be deleted by the receiver. A second call would append the same pointers again.
void AddStatCalls(std::vector<CGameExprCall*>& out) {
    static CExpr_ItemGetEquipLev equipLev;
    static CExpr_ItemGetArmor armor;
    static CExpr_ItemGetMAttr mainAttr;
    static CExpr_ItemGetCon con;
    static CExpr_ItemGetWeaponDPS weaponDps;
    static CExpr_ItemGetDodge dodge;
    static CExpr_ItemGetCHit critical;
    static CExpr_ItemGetParry parry;
    static CExpr_ItemGetDodgeRate dodgeRate;
    static CExpr_ItemGetCHitRate criticalRate;
    static CExpr_ItemGetParryRate parryRate;
    static CExpr_ItemGetHpRecover hpRecover;
    static CExpr_ItemGetMpRecover mpRecover;
    static CExpr_ItemGetMagicArmor magicArmor;
    static CExpr_ItemGetDamageAbsorb absorb;
    static CExpr_ItemGetEnchantValue enchantValue;
    static CExpr_ItemGetEnchantNeedLevel enchantLevel;
    static CExpr_ItemSmithingLevel smithing;
    static CExpr_MWLev mwLev;
    static CExpr_MonsterGetHp monsterHp;
    static CExpr_MonsterGetDPS monsterDps;
    static CExpr_MonsterGetArmor monsterArmor;
    static CExpr_BossDPS bossDps;
    static CExpr_GetHealPerSecond healPs;
    static CExpr_GetBaseArmor baseArmor;
    static CExpr_DRRToArmor drrToArmor;
    static CExpr_DmgMin dmgMin;
    static CExpr_DmgMax dmgMax;
    static CExpr_PartyDPS partyDps;
    static CExpr_PartyHP partyHp;
    static CExpr_ActorDPS actorDps;
    static CExpr_UltraHeal ultraHeal;
    static CExpr_BaseDmg baseDmg;
    // A new call needs both a static above and an entry here; without the entry it is built but
    // never reaches the list.
    out.insert(out.end(), {&equipLev, &armor, &mainAttr, &con, &weaponDps, &dodge, &critical, &parry, &dodgeRate,
                           &criticalRate, &parryRate, &hpRecover, &mpRecover, &magicArmor, &absorb, &enchantValue,
                           &enchantLevel, &smithing, &mwLev, &monsterHp, &monsterDps, &monsterArmor, &bossDps, &healPs,
                           &baseArmor, &drrToArmor, &dmgMin, &dmgMax, &partyDps, &partyHp, &actorDps, &ultraHeal,
                           &baseDmg});
}

}  // namespace game_expr
