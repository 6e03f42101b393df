// Functions that read the game state: arithmetic and clock, properties of the
// target, relations between target and acting creature, and the pet, task,
// area, guild and dungeon queries, with their condition texts.
#include "game_expr_impl.h"
#include "game_creature_facing.h"
#include "game_formula.h"
#include "game_user.h"
#include "gs_item_containers.h"
#include "gs_npc.h"
#include "gs_guild.h"
#include "gs_shared.h"
#include "guild.h"
#include "guild_territory.h"
#include "gs_skill_container.h"
#include "kbxb_scene.h"
#include "qv_clock.h"
#include "res_loader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <type_traits>

namespace game_expr {

namespace {

// Shared by the relation tests and NpcId, which have no text of their own for a failed "==".
constexpr const char* ERROR8 = "MSG_USESKILL_ERROR8";

// The acting creature of the current evaluation. It may be null, so the calls below test it and
// fail instead of using it.
CGameCreature* Self() { return Ctx().m_pSelf; }

// Value of a condition's right operand.
int32_t Value(const QvExprValue* v) { return ToInt(v); }

// ---- arithmetic and clock ----

class CExpr_MinMax : public CGameExprCall {
public:
    // At least one argument is required and there is no fixed upper count. Each listed argument is
    // declared as a number.
    CExpr_MinMax(const char* name, bool max) : CGameExprCall(name, 1, ANY_COUNT, "nnnnnnnnnnnnnnnnnnn"), m_bMax(max) {}
    bool OnCall(QvExpr*, int argc, QvExprValue** args, QvExprValue* result) override {
        if (argc < 1) return false;
        // The first argument starts as the best, so no artificial limit is needed. Min(3, 1, 2)
        // goes from 3 to 1 and stays there, because 2 is not smaller. Values are compared and
        // returned as floats, so whole numbers above 16777216 may be rounded.
        float best = ToFloat(args[0]);
        for (int i = 1; i < argc; ++i) {
            const float v = ToFloat(args[i]);
            if (m_bMax ? v > best : v < best) best = v;
        }
        SetFloat(result, best);
        return true;
    }

private:
    // Selects the comparison, so Min and Max share one loop and differ only in their name and this
    // flag.
    bool m_bMax;
};
class CExpr_Min final : public CExpr_MinMax {
public:
    CExpr_Min() : CExpr_MinMax("Min", false) {}
};
class CExpr_Max final : public CExpr_MinMax {
public:
    CExpr_Max() : CExpr_MinMax("Max", true) {}
};

class CExpr_Day final : public CGameExprCall {
public:
    CExpr_Day() : CGameExprCall("Day", 0, 0) {}
    bool OnCall(QvExpr*, int, QvExprValue**, QvExprValue* result) override {
        // The day is that of the machine's local time zone, so it changes at local midnight. If
        // the conversion fails, the call still succeeds with day 1.
        const time_t now = time_t(qv_base::qvNowSeconds);
        tm local{};
        SetInt(result, localtime_r(&now, &local) ? local.tm_mday : 1);
        return true;
    }
};

class CExpr_Now final : public CGameExprCall {
public:
    CExpr_Now() : CGameExprCall("Now", 0, 0) {}
    bool OnCall(QvExpr*, int, QvExprValue**, QvExprValue* result) override {
        // Reads the same clock value as Day and the daily guild contribution, so time conditions
        // inside one formula agree with each other.
        SetInt(result, int32_t(qv_base::qvNowSeconds));
        return true;
    }
};

// ---- properties of the target ----

// An integer property of the target with optional texts for "<=" and ">=":
// Get is a getter of the creature or a field of its attribute record.
template <auto Get>
class CTargetInt : public CGameExprCall {
public:
    // Giving either key switches the condition text on. A subclass that passes no key but writes
    // its own text must call SetConditionText(true), as Party and Points do.
    CTargetInt(const char* name, const char* leKey = nullptr, const char* geKey = nullptr)
        : CGameExprCall(name, 0, 0, "", leKey || geKey), m_szLe(leKey), m_szGe(geKey) {}
    // Goes through GetDirect, so the ordinary call and the direct read share one definition of the
    // value. It is final, and a subclass changes the value only through Get.
    bool OnCall(QvExpr* expr, int, QvExprValue**, QvExprValue* result) final { return CallDirectRead(expr, result); }
    Direct GetDirect() const final {
        // Chosen at compile time. A field such as SCreatureAttr::Level is read from the attribute
        // record, while a function or lambda such as the one for Money is called with the resolved
        // target.
        if constexpr (std::is_member_object_pointer_v<decltype(Get)>)
            return AttrFieldRead<Get>();
        else
            return DirectRead(ResolveTarget, ReadOf<CGameCreature, Get>);
    }
    // For "Level >= 30" this writes MSG_NEED_USER_LEV with 30. An operator without a key returns
    // true and leaves the buffer as it was, so true does not mean that a text was written.
    bool GetConditionText(char* buf, int size, QvExpr*, int op, QvExprValue* value) override {
        if (op == OP_LE && m_szLe) return WriteMsg(buf, size, m_szLe, Value(value));
        if (op == OP_GE && m_szGe) return WriteMsg(buf, size, m_szGe, Value(value));
        return true;
    }

private:
    const char* m_szLe;
    const char* m_szGe;
};

class CExpr_Sex final : public CGameExprCall {
public:
    CExpr_Sex() : CGameExprCall("Sex", 0, 0, "", true) {}
    bool OnCall(QvExpr* expr, int, QvExprValue**, QvExprValue* result) override { return CallDirectRead(expr, result); }
    Direct GetDirect() const override {
        return AttrFieldRead<&SCreatureAttr::Sex>();
    }
    // Only "==" has a text. The number on the right is turned into a gender name first, so the
    // player reads a word and not a code.
    bool GetConditionText(char* buf, int size, QvExpr*, int op, QvExprValue* value) override {
        if (op != OP_EQ) return true;
        std::string name;
        GetGenderName(Value(value), name);
        return WriteMsg(buf, size, "MSG_GENDER_MUST_BE", name.c_str());
    }
};

class CExpr_Level final : public CTargetInt<&SCreatureAttr::Level> {
public:
    CExpr_Level()
        : CTargetInt("Level", "MSG_LEVEL_LE", "MSG_NEED_USER_LEV") {}
};
class CExpr_Hp final : public CTargetInt<&SCreatureAttr::Hp> {
public:
    CExpr_Hp() : CTargetInt("Hp", "MSG_HP_LE_", "MSG_HP_GE") {}
};
class CExpr_MaxHp final : public CTargetInt<&SCreatureAttr::MaxHp> {
public:
    CExpr_MaxHp()
        : CTargetInt("MaxHp", "MSG_MAXHP_LE", "MSG_MAXHP_GE") {}
};
class CExpr_Mp final : public CTargetInt<&SCreatureAttr::Mp> {
public:
    CExpr_Mp() : CTargetInt("Mp", "MSG_MP_LE_", "MSG_MP_GE_") {}
};
class CExpr_Money final : public CTargetInt<[](CGameCreature& c) { return int32_t(c.GetMoney()); }> {
public:
    CExpr_Money() : CTargetInt("Money") {}
};
class CExpr_SelfGodLevel final : public CTargetInt<&SCreatureAttr::GodLevel> {
public:
    CExpr_SelfGodLevel() : CTargetInt("SelfGodLevel") {}
};
// Only an NPC object holds this value, so any other creature reads 0. It is limited to 0 to 10000:
// a stored 12000 reads as 10000 and -5 as 0. Formulas call it GetPetClose, not by the class name.
class CExpr_GetClose final : public CTargetInt<[](CGameCreature& c) {
              const auto* npc = dynamic_cast<const CGameNpc*>(&c);
              return npc ? std::clamp(npc->GetClose(), 0, 10000) : 0;
          }> {
public:
    CExpr_GetClose()
        : CTargetInt("GetPetClose") {}
};
// A creature without an item container counts as having no free slot, so a formula asking for
// space is not met instead of failing to run.
class CExpr_GetItemSpace final : public CTargetInt<[](CGameCreature& c) { return c.GetItems() ? c.GetItems()->GetFreeSlotCount(true, false) : 0; }> {
public:
    CExpr_GetItemSpace()
        : CTargetInt("GetItemSpace") {
        // The base constructor received no keys and left the text off, so it is switched on here.
        // Without this the override below would be marked as absent.
        SetConditionText(true);
    }
    bool GetConditionText(char* buf, int size, QvExpr*, int, QvExprValue*) override {
        return WriteMsg(buf, size, "MSG_ITEM_NO_SPACE");
    }
};
// The same count as above with the two flags swapped, so the two calls look at different bags.
// This one has no text.
class CExpr_GetTaskItemSpace final : public CTargetInt<[](CGameCreature& c) { return c.GetItems() ? c.GetItems()->GetFreeSlotCount(false, true) : 0; }> {
public:
    CExpr_GetTaskItemSpace()
        : CTargetInt("GetTaskItemSpace") {}
};
// The colour is asked for users only, and other creatures read 0.
class CExpr_UserPkState final : public CTargetInt<[](CGameCreature& c) { return c.IsUser() ? GetPkColor(&c) : 0; }> {
public:
    CExpr_UserPkState() : CTargetInt("UserPkState") {
        // The text is switched on, but no key was given and nothing is overridden, so the
        // inherited method returns true without writing.
        SetConditionText(true);
    }
};

class CExpr_Party final : public CTargetInt<&SCreatureAttr::Party> {
public:
    CExpr_Party() : CTargetInt("Party") { SetConditionText(true); }
    bool GetConditionText(char* buf, int size, QvExpr*, int op, QvExprValue* value) override {
        return op == OP_EQ ? WriteMsg(buf, size, "MSG_PARTY_IS", Value(value)) : true;
    }
};

class CExpr_Points final : public CTargetInt<&SCreatureAttr::Points> {
public:
    CExpr_Points() : CTargetInt("Points") { SetConditionText(true); }
    bool GetConditionText(char* buf, int size, QvExpr*, int op, QvExprValue* value) override {
        if (op == OP_GE) return WriteMsg(buf, size, "MSG_POINTS_GE", Value(value));
        // Points are whole numbers, so "> 10" means the same as ">= 11". One message serves both
        // operators when the value is raised by one.
        if (op == OP_GT) return WriteMsg(buf, size, "MSG_POINTS_GE", Value(value) + 1);
        return true;
    }
};

class CExpr_BankMoney final : public CGameExprCall {
public:
    CExpr_BankMoney() : CGameExprCall("BankMoney", 0, 0) {}
    bool OnCall(QvExpr* expr, int, QvExprValue**, QvExprValue* result) override { return CallDirectRead(expr, result); }
    Direct GetDirect() const override {
        // The bank belongs to a user, so the user resolver is used instead of the one for
        // creatures. The pointer arrives as void, so the cast must name the type the resolver
        // delivers, and the two have to be changed together.
        return DirectRead(ResolveUser, [](void* user, const void*) -> int32_t {
            return static_cast<CGameUser*>(user)->GetBankMoney();
        });
    }
};

class CExpr_WeaponType final : public CTargetInt<[](CGameCreature& c) { return c.GetEquipments() ? c.GetEquipments()->GetWeaponType() : 0; }> {
public:
    CExpr_WeaponType()
        : CTargetInt("WeaponType") {
        SetConditionText(true);
    }
    bool GetConditionText(char* buf, int size, QvExpr*, int op, QvExprValue* value) override {
        if (op != OP_EQ) return true;
        // Two lookups are needed: the type number gives a message key, and the key gives the
        // weapon's name in the current language, which is then put into the sentence.
        return WriteMsg(buf, size, "MSG_WEA_IS", GetMessageText(CGsItem::GetItemTypeKey(Value(value))));
    }
};

// Slot 0 is the weapon slot. With no equipment or an empty slot the level is 0. Otherwise it is
// capped by the wearer's limit, so a level 60 weapon under a limit of 50 counts as 50.
int32_t WeaponLevelOf(CGameCreature& c) {
    CCreatureEquipments* equipment = c.GetEquipments();
    CItemInstance* weapon = equipment ? equipment->GetEquipment(0) : nullptr;
    if (!weapon) return 0;
    return std::min(weapon->GetItemLevel(), equipment->GetWeaponLevelLimit());
}

class CExpr_WeaponLevel final : public CTargetInt<WeaponLevelOf> {
public:
    CExpr_WeaponLevel() : CTargetInt("WeaponLevel", nullptr, "MSG_TRUMPLEV_GE") {}
};

class CExpr_SkillLevel final : public CGameExprCall {
public:
    CExpr_SkillLevel() : CGameExprCall("SkillLevel", 1, 1, "n", true) {}
    bool OnCall(QvExpr*, int argc, QvExprValue** args, QvExprValue* result) override {
        CGameCreature* target = Target();
        // A missing target fails the call, while a skill the target has not learned gives level 0.
        // "SkillLevel(11) >= 1" on a creature without the skill is therefore an ordinary unmet
        // condition.
        if (!target || argc < 1) return false;
        const CSkillInstance* skill = target->GetSkills() ? target->GetSkills()->GetSkill(ToInt(args[0])) : nullptr;
        SetInt(result, skill ? skill->m_cLevel : 0);
        return true;
    }
    bool GetConditionText(char* buf, int size, QvExpr*, int op, QvExprValue* value) override {
        return op == OP_GE ? WriteMsg(buf, size, "MSG_SKILLLEV_GE", Value(value)) : true;
    }
};

// The only property here that needs no target. It depends on its two arguments alone.
class CExpr_RideSpeedRate final : public CGameExprCall {
public:
    CExpr_RideSpeedRate() : CGameExprCall("RideSpeedRate", 2, 2, "nn", true) {}
    bool OnCall(QvExpr*, int argc, QvExprValue** args, QvExprValue* result) override {
        if (argc < 2) return false;
        // The speed is held in hundredths, so 150 becomes 1.5. The first argument is cut to 8 bits
        // and should be within 0 to 255.
        SetFloat(result, float(CGameCreature::GetRideSpeed(uint8_t(ToInt(args[0])), ToInt(args[1]))) / 100.0f);
        return true;
    }
};

// A yes/no property of the target with texts for "==" by the value.
template <auto Get>
class CTargetBool : public CGameExprCall {
public:
    // The condition text is always on, so both keys are required. One is used when the formula
    // wants yes and the other when it wants no.
    CTargetBool(const char* name, const char* yesKey, const char* noKey)
        : CGameExprCall(name, 0, 0, "", true), m_szYes(yesKey), m_szNo(noKey) {}
    bool OnCall(QvExpr* expr, int, QvExprValue**, QvExprValue* result) final { return CallDirectRead(expr, result); }
    Direct GetDirect() const final {
        // The result is marked as a bool here, unlike CTargetInt, so the engine keeps the value's
        // type on the direct path.
        return DirectRead(ResolveTarget, ReadOf<CGameCreature, Get>, nullptr, qv_base::QV_EXPR_BOOL);
    }
    bool GetConditionText(char* buf, int size, QvExpr*, int op, QvExprValue* value) override {
        if (op != OP_EQ) return true;
        // The text follows the value the formula asks for, not the target's present state. "IsNpc
        // == 1" gives MSG_TARGET_NPC and "IsNpc == 0" gives MSG_TARGET_NOT_NPC. A right side that
        // is not a number uses the text for no.
        return WriteMsg(buf, size, IsNumber(value) && ToInt(value) != 0 ? m_szYes : m_szNo);
    }

private:
    const char* m_szYes;
    const char* m_szNo;
};

class CExpr_IsAttackState final : public CTargetBool<[](CGameCreature& c) { return c.IsInBattle(); }> {
public:
    CExpr_IsAttackState()
        : CTargetBool("IsAttackState", "MSG_BATTLESTATE_ERROR", "MSG_BATTLESTATE_ERROR1") {}
};
class CExpr_IsNpc final : public CTargetBool<[](CGameCreature& c) { return c.IsNpc(); }> {
public:
    CExpr_IsNpc() : CTargetBool("IsNpc", "MSG_TARGET_NPC", "MSG_TARGET_NOT_NPC") {}
};
class CExpr_IsUser final : public CTargetBool<[](CGameCreature& c) { return c.IsUser(); }> {
public:
    CExpr_IsUser() : CTargetBool("IsUser", "MSG_TARGET_USER", "MSG_TARGET_USER1") {}
};
// True for a creature with any master. IsMyPet further down is narrower and compares with the
// acting user's own combat pet.
class CExpr_IsPet final : public CTargetBool<[](CGameCreature& c) { return c.GetMasterId() != 0; }> {
public:
    CExpr_IsPet()
        : CTargetBool("IsPet", "MSG_TARGET_PET", "MSG_TARGET_PET1") {}
};

class CExpr_NpcId final : public CTargetInt<[](CGameCreature& c) { return c.GetNpcId(); }> {
public:
    CExpr_NpcId() : CTargetInt("NpcId") { SetConditionText(true); }
    bool GetConditionText(char* buf, int size, QvExpr*, int op, QvExprValue*) override {
        return op == OP_EQ ? WriteMsg(buf, size, ERROR8) : true;
    }
};

class CExpr_Distance final : public CGameExprCall {
public:
    CExpr_Distance() : CGameExprCall("Distance", 2, 2, "nn", true) {}
    bool OnCall(QvExpr*, int argc, QvExprValue** args, QvExprValue* result) override {
        if (argc < 2) return false;
        float x;
        float y;
        // A creature target comes first, then a bare position. With neither there is no point to
        // measure from and the call fails. The height is ignored.
        if (CGameCreature* target = Target()) {
            x = target->GetPos().x;
            y = target->GetPos().y;
        } else if (Ctx().GetTarget_Pos().m_nKind == SExprTarget::KIND_POS) {
            x = Ctx().GetTarget_Pos().m_fPos[0];
            y = Ctx().GetTarget_Pos().m_fPos[1];
        } else {
            return false;
        }
        // The differences are taken in double, because squaring large float coordinates would lose
        // digits before the sum.
        const double dx = double(x) - ToFloat(args[0]);
        const double dy = double(y) - ToFloat(args[1]);
        // The result is limited to the largest int32 before the cast, since converting a larger
        // double is undefined. The fraction is cut off: offsets 3 and 4 give 5, and a distance of
        // 5.9 also gives 5.
        SetInt(result, int32_t(std::min(std::sqrt(dx * dx + dy * dy), 2147483647.0)));
        return true;
    }
    bool GetConditionText(char* buf, int size, QvExpr*, int op, QvExprValue* value) override {
        return op == OP_GE ? WriteMsg(buf, size, "MSG_DISTANCE_GE", Value(value)) : true;
    }
};

// Null until SetExprSceneLookup is called. PosCheck answers false as long as no lookup is set.
ExprSceneLookup g_pSceneLookup = nullptr;

class CExpr_PosCheck final : public CGameExprCall {
public:
    CExpr_PosCheck() : CGameExprCall("PosCheck", 3, 3, "nnn", true) {}
    bool OnCall(QvExpr*, int argc, QvExprValue** args, QvExprValue* result) override {
        CGameCreature* target = Target();
        if (!target || argc < 3) return false;
        const KbxScene* scene = g_pSceneLookup ? g_pSceneLookup(target) : nullptr;
        // Without a scene the cell cannot be placed in the world, so the answer is a valid "no".
        // This differs from a missing target, which fails the call.
        if (!scene) {
            SetBool(result, false);
            return true;
        }
        float wx = 0;
        float wy = 0;
        // The first two arguments are a scene cell, not world coordinates. They are converted
        // before measuring, while the third argument stays in world units.
        scene->CellToWorld(ToInt(args[0]), ToInt(args[1]), &wx, &wy);
        const double dx = double(target->GetPos().x) - wx;
        const double dy = double(target->GetPos().y) - wy;
        // The fraction is dropped before the comparison, so a radius of 5 still accepts a target
        // at 5.9 and refuses one at 6. A negative radius accepts nothing.
        const double distance = std::trunc(std::sqrt(dx * dx + dy * dy));
        SetBool(result, double(ToInt(args[2])) >= distance);
        return true;
    }
    bool GetConditionText(char* buf, int size, QvExpr*, int, QvExprValue*) override {
        return WriteMsg(buf, size, "MSG_INVALID_POS");
    }
};

class CExpr_GetItemCount final : public CGameExprCall {
public:
    CExpr_GetItemCount() : CGameExprCall("GetItemCount", 1, 1, "n") {}
    bool OnCall(QvExpr*, int argc, QvExprValue** args, QvExprValue* result) override {
        CGameCreature* target = Target();
        if (!target || argc < 1) return false;
        // The argument is an item class id. No container means a count of 0, not a failed call.
        SetInt(result, target->GetItems() ? target->GetItems()->CountItems(ToInt(args[0])) : 0);
        return true;
    }
};

// ---- relations between the target and the acting creature ----

class CExpr_SelfLevel final : public CGameExprCall {
public:
    CExpr_SelfLevel() : CGameExprCall("SelfLevel", 0, 0) {}
    bool OnCall(QvExpr* expr, int, QvExprValue**, QvExprValue* result) override { return CallDirectRead(expr, result); }
    Direct GetDirect() const override {
        // Reads the caster through its own resolver, which is separate from Self(). IsMyMaster
        // uses the caster as well, while most relations here use Self().
        return DirectRead(ResolveCaster, [](void* caster, const void*) -> int32_t {
            return static_cast<CGameCreature*>(caster)->GetAttr().Level;
        });
    }
};

class CExpr_SelfAttLevMinusTargetLev final : public CGameExprCall {
public:
    CExpr_SelfAttLevMinusTargetLev() : CGameExprCall("SelfAttLevMinusTargetLev", 0, 0, "", true) {}
    bool OnCall(QvExpr*, int, QvExprValue**, QvExprValue* result) override {
        CGameCreature* target = Target();
        CGameCreature* self = Self();
        if (!target || !self) return false;
        // The attack level of the acting creature is set against the plain level of the target: 50
        // against 45 gives 5, and a stronger target gives a negative number.
        SetInt(result, self->GetAttackLevel() - target->GetAttr().Level);
        return true;
    }
    bool GetConditionText(char* buf, int size, QvExpr*, int op, QvExprValue*) override {
        // A range test on the operator enum, so it depends on the order of its values. Reordering
        // the enum would change which operators show this text.
        return op >= OP_LT && op <= OP_GE ? WriteMsg(buf, size, "MSG_USESKILL_LEVDELTA") : true;
    }
};

// A relation test with the "cannot use" text for "==".
class CRelation : public CGameExprCall {
public:
    // Subclasses supply only OnCall. The text is always on and is the same general refusal for
    // each of them.
    explicit CRelation(const char* name, int minArgs = 0, int maxArgs = 0, const char* kinds = "")
        : CGameExprCall(name, minArgs, maxArgs, kinds, true) {}
    bool GetConditionText(char* buf, int size, QvExpr*, int op, QvExprValue*) override {
        return op == OP_EQ ? WriteMsg(buf, size, ERROR8) : true;
    }
};

class CExpr_IsMyMaster final : public CRelation {
public:
    CExpr_IsMyMaster() : CRelation("IsMyMaster") {}
    bool OnCall(QvExpr*, int, QvExprValue**, QvExprValue* result) override {
        CGameCreature* target = Target();
        CGameCreature* caster = Caster();
        if (!target || !caster) return false;
        // Seen from the pet: the caster must be a user's pet, and the target must be the user
        // whose id it carries as master. The type tests stop an id match with some other creature
        // from counting.
        SetBool(result, target->IsUser() && caster->IsUserPet() && target->GetId() == caster->GetMasterId());
        return true;
    }
};

class CExpr_IsMyPet final : public CRelation {
public:
    CExpr_IsMyPet() : CRelation("IsMyPet") {}
    bool OnCall(QvExpr*, int, QvExprValue**, QvExprValue* result) override {
        CGameCreature* target = Target();
        CGameCreature* self = Self();
        if (!target || !self) return false;
        // An id of 0 means no combat pet. It is excluded first, so a user without a pet can never
        // match a target by comparing zeros.
        SetBool(result, self->IsUser() && self->GetCombatPetId() != 0 && target->GetId() == self->GetCombatPetId());
        return true;
    }
};

class CExpr_IsBack final : public CGameExprCall {
public:
    CExpr_IsBack() : CGameExprCall("IsBack", 0, 0, "", true) {}
    bool OnCall(QvExpr*, int, QvExprValue**, QvExprValue* result) override {
        CGameCreature* target = Target();
        CGameCreature* self = Self();
        // A creature cannot stand behind itself, so this case fails the call like a missing target
        // instead of answering false.
        if (!target || !self || self == target) return false;
        // The angle is wrapped into one turn: a target facing 3.0 radians and
        // a caster at -3.0 from it stand face to face, not back to back.
        SetBool(result, IsBehindTarget(self, target));
        return true;
    }
    bool GetConditionText(char* buf, int size, QvExpr*, int op, QvExprValue* value) override {
        if (op != OP_EQ) return true;
        // The value asked for picks the hint: 1 tells the player to attack from the back, 0 from
        // the front.
        return WriteMsg(buf, size, ToInt(value) != 0 ? "MSG_USE_BACK" : "MSG_USE_FRONT");
    }
};

class CExpr_CanCapture final : public CRelation {
public:
    CExpr_CanCapture() : CRelation("CanCapture") {}
    bool OnCall(QvExpr*, int, QvExprValue**, QvExprValue* result) override {
        CGameCreature* target = Target();
        CGameCreature* self = Self();
        if (!target || !self) return false;
        const auto* npc = dynamic_cast<const CGameNpc*>(target);
        // The cast gives null for anything but an NPC, and the null test stands first so
        // CanBeCaptured is never reached without an object.
        SetBool(result, npc && self->IsUser() && npc->CanBeCaptured(self));
        return true;
    }
};

class CExpr_CanTame final : public CRelation {
public:
    CExpr_CanTame() : CRelation("CanTame") {}
    bool OnCall(QvExpr*, int, QvExprValue**, QvExprValue* result) override {
        CGameCreature* target = Target();
        CGameCreature* self = Self();
        if (!target || !self) return false;
        CGameSystemPet* pets = GetPetSystem();
        // A world without a pet system answers no. Only a missing creature fails the call.
        SetBool(result, pets && pets->CanTame(target, self));
        return true;
    }
};

// Gathering: the NPC row's life skill cell holds the kind and the required level.
class CExprCanPick : public CGameExprCall {
public:
    // The kind is matched against the NPC row, and the skill is looked up on the acting creature.
    // The three subclasses differ only in these two numbers and their name.
    CExprCanPick(const char* name, int32_t kind, int32_t skill)
        : CGameExprCall(name, 0, 0, "", true), m_nKind(kind), m_nSkill(skill) {}
    bool OnCall(QvExpr*, int, QvExprValue**, QvExprValue* result) override {
        CGameCreature* target = Target();
        CGameCreature* self = Self();
        if (!target || !self) return false;
        int32_t level = 0;
        bool ok = false;
        // An NPC of another kind is an ordinary "no". With a row of {1, 5}, CanPickHerb needs
        // skill 11 at level 5 or more, while CanPickStone answers false because it looks for kind
        // 2.
        if (Required(target, &level)) {
            const CSkillInstance* skill = self->GetSkills() ? self->GetSkills()->GetSkill(m_nSkill) : nullptr;
            // The skill must be known even when the required level is 0, because a missing skill
            // is refused before the levels are compared.
            ok = skill && skill->m_cLevel >= level;
        }
        SetBool(result, ok);
        return true;
    }
    bool GetConditionText(char* buf, int size, QvExpr*, int op, QvExprValue*) override {
        if (op != OP_EQ) return true;
        CGameCreature* target = Target();
        if (!target) return false;
        int32_t level = 0;
        const CSkillClass* skillClass = GetSkillSystem()->FindSkillClass(m_nSkill);
        // Without a matching row or a skill class there is no level or name to put in the message,
        // so nothing is written and the call still succeeds.
        if (!Required(target, &level) || !skillClass) return true;
        return WriteMsg(buf, size, "MSG_LIFESKILL_ERR", level, skillClass->Name.c_str());
    }

private:
    bool Required(CGameCreature* target, int32_t* level) const {
        const SNpc* row = GetNpcRes(target->GetNpcId());
        // The empty test must come before the first cell is read. On failure the level is left
        // untouched, so callers set it to 0 beforehand. A row with only the kind cell requires
        // level 0.
        if (!row || row->lifeSkill.empty() || row->lifeSkill[0] != m_nKind) return false;
        *level = row->lifeSkill.size() > 1 ? row->lifeSkill[1] : 0;
        return true;
    }
    int32_t m_nKind;
    int32_t m_nSkill;
};
class CExpr_CanPickHerb final : public CExprCanPick {
public:
    // Kind and skill id go in fixed pairs: 1 with 11 here, then 2 with 12 and 3 with 13 in the
    // next two classes.
    CExpr_CanPickHerb() : CExprCanPick("CanPickHerb", 1, 11) {}
};
class CExpr_CanPickStone final : public CExprCanPick {
public:
    CExpr_CanPickStone() : CExprCanPick("CanPickStone", 2, 12) {}
};
class CExpr_CanPickRareItem final : public CExprCanPick {
public:
    CExpr_CanPickRareItem() : CExprCanPick("CanPickRareItem", 3, 13) {}
};

class CExpr_CanFeed final : public CGameExprCall {
public:
    CExpr_CanFeed() : CGameExprCall("CanFeed", 1, 1, "n", true) {}
    bool OnCall(QvExpr*, int argc, QvExprValue** args, QvExprValue* result) override {
        CGameCreature* target = Target();
        CGameCreature* self = Self();
        // Feeding needs a user as the acting creature. Anyone else fails the call instead of
        // getting a plain "no".
        if (!target || argc < 1 || !self || !self->IsUser()) return false;
        CGameSystemPet* pets = GetPetSystem();
        // CanFeed returns a code in which 0 means allowed, so it is compared with 0 and not used
        // as a truth value.
        SetBool(result, pets && pets->CanFeed(self, target, ToInt(args[0])) == 0);
        return true;
    }
    bool GetConditionText(char* buf, int size, QvExpr*, int, QvExprValue*) override {
        return WriteMsg(buf, size, "msg_petfeed_tar_invalid");
    }
};

// ---- pet, task, area and credit queries on a user target ----

class CUserQuery : public CGameExprCall {
public:
    using CGameExprCall::CGameExprCall;

protected:
    // The target as a user. The queries below test the result for null and fail, so they never run
    // on an NPC.
    static CGameUser* User() { return AsUser(Target()); }
};

class CExpr_CanReleasePet final : public CUserQuery {
public:
    CExpr_CanReleasePet() : CUserQuery("CanReleasePet", 0, 0, "", true) {}
    bool OnCall(QvExpr*, int, QvExprValue**, QvExprValue* result) override {
        CGameUser* user = User();
        if (!user) return false;
        // The pet system answers with a code and 0 is the only success. The reason behind another
        // code is used only for the text below.
        SetBool(result, GetPetSystem() && GetPetSystem()->CanReleasePet(user) == 0);
        return true;
    }
    bool GetConditionText(char* buf, int size, QvExpr*, int, QvExprValue*) override {
        CGameUser* user = User();
        if (!user) return false;
        // The check runs again, because OnCall kept only yes or no. A missing pet system is given
        // code 4 and shares its text with code 0, which can arrive here when a formula asks for
        // "== 0" and the release is in fact possible.
        const int32_t code = GetPetSystem() ? GetPetSystem()->CanReleasePet(user) : 4;
        switch (code) {
            case 0:
            case 4: return WriteMsg(buf, size, "msg_pet_create_failed");
            case 1: return WriteMsg(buf, size, "msg_pet_no_pet");
            case 2: return WriteMsg(buf, size, "msg_pet_isdead");
            case 3: return WriteMsg(buf, size, "msg_pet_isexist");
            default: return true;
        }
    }
};

class CExpr_CanRecallPet final : public CUserQuery {
public:
    CExpr_CanRecallPet() : CUserQuery("CanRecallPet", 0, 0, "", true) {}
    bool OnCall(QvExpr*, int, QvExprValue**, QvExprValue* result) override {
        CGameUser* user = User();
        if (!user) return false;
        SetBool(result, GetPetSystem() && GetPetSystem()->CanRecallPet(user) == 0);
        return true;
    }
    bool GetConditionText(char* buf, int size, QvExpr*, int, QvExprValue*) override {
        CGameUser* user = User();
        if (!user) return false;
        // The codes are not those of CanReleasePet. Here a missing system is 3, the number that
        // means "already exists" in the other query, so the two switches cannot be merged.
        const int32_t code = GetPetSystem() ? GetPetSystem()->CanRecallPet(user) : 3;
        switch (code) {
            case 0:
            case 3: return WriteMsg(buf, size, "msg_pet_create_failed");
            case 1: return WriteMsg(buf, size, "msg_pet_no_pet");
            case 2: return WriteMsg(buf, size, "msg_pet_isdead");
            default: return true;
        }
    }
};

class CExpr_CanPetLevelUp final : public CUserQuery {
public:
    CExpr_CanPetLevelUp() : CUserQuery("CanPetLevelUp", 0, 0, "", true) {}
    bool OnCall(QvExpr*, int, QvExprValue**, QvExprValue* result) override {
        CGameUser* user = User();
        if (!user) return false;
        // CanPetLevelUp returns yes or no directly, so it is not compared with 0 like the two
        // checks above.
        SetBool(result, GetPetSystem() && GetPetSystem()->CanPetLevelUp(user));
        return true;
    }
};

class CExpr_CanAddSmallPetEffect final : public CUserQuery {
public:
    // Formulas must use the name CanAddSmallEffect, which is shorter than the class name.
    CExpr_CanAddSmallPetEffect() : CUserQuery("CanAddSmallEffect", 1, 1, "n", true) {}
    bool OnCall(QvExpr*, int argc, QvExprValue** args, QvExprValue* result) override {
        CGameUser* user = User();
        if (!user || argc != 1) return false;
        SetBool(result, GetPetSystem() && GetPetSystem()->CanAddSmallPetEffect(user, ToInt(args[0])));
        return true;
    }
};

class CExpr_CanForgetSkill final : public CUserQuery {
public:
    CExpr_CanForgetSkill() : CUserQuery("CanForgetSkill", 0, 0, "", true) {}
    bool OnCall(QvExpr*, int, QvExprValue**, QvExprValue* result) override {
        CGameUser* user = User();
        if (!user) return false;
        SetBool(result, GetPetSystem() && GetPetSystem()->CanForgetSkill(user));
        return true;
    }
};

class CExpr_CanCreateWarFlag final : public CGameExprCall {
public:
    CExpr_CanCreateWarFlag() : CGameExprCall("CanCreateWarFlag", 0, 0, "", true) {}
    bool OnCall(QvExpr*, int, QvExprValue**, QvExprValue* result) override {
        // This one tests the acting creature and not the target, which is why it does not derive
        // from CUserQuery.
        CGameUser* user = AsUser(Self());
        if (!user) return false;
        SetBool(result, GetWarSystem() && GetWarSystem()->CanCreateWarFlag(user));
        return true;
    }
};

class CExpr_CanAcceptTask final : public CUserQuery {
public:
    CExpr_CanAcceptTask() : CUserQuery("CanAcceptTask", 1, 1, "n", true) {}
    bool OnCall(QvExpr*, int argc, QvExprValue** args, QvExprValue* result) override {
        CGameUser* user = User();
        CGameSystemTask* tasks = GetTaskSystem();
        // A missing task system fails the call here, whereas the pet queries answer no when their
        // system is missing.
        if (!user || argc < 1 || !tasks) return false;
        SetBool(result, tasks->CanAcceptTask(ToInt(args[0]), user, 1));
        return true;
    }
    bool GetConditionText(char* buf, int size, QvExpr*, int, QvExprValue*) override {
        CGameUser* user = User();
        CGameSystemTask* tasks = GetTaskSystem();
        if (!user || !tasks) return false;
        // The count decides which reason is shown. With 9 tasks the text is the general refusal,
        // and with 10 or more it says the list is full and names 10. The limit stands twice in
        // these lines and must be changed in both.
        if (tasks->GetTaskCount(user) < 10) return WriteMsg(buf, size, "msg_task_accept_check_fail");
        return WriteMsg(buf, size, "msg_task_accept_full", 10);
    }
};

class CExpr_CheckTaskFinished final : public CUserQuery {
public:
    CExpr_CheckTaskFinished() : CUserQuery("CheckTaskFinished", 1, 1, "n") {}
    bool OnCall(QvExpr*, int argc, QvExprValue** args, QvExprValue* result) override {
        CGameUser* user = User();
        CGameSystemTask* tasks = GetTaskSystem();
        // A missing task system fails the call, so an unfinished task and a system that cannot
        // answer stay distinct.
        if (!user || argc != 1 || !tasks) return false;
        SetBool(result, tasks->IsTaskFinished(ToInt(args[0]), user));
        return true;
    }
};

// A yes/no state of a user with texts for "== 1" and "== 0".
template <auto Get>
class CUserState : public CUserQuery {
public:
    // Works like CTargetBool but on a user, so states that only CGameUser has can be read.
    CUserState(const char* name, const char* yesKey, const char* noKey)
        : CUserQuery(name, 0, 0, "", true), m_szYes(yesKey), m_szNo(noKey) {}
    bool OnCall(QvExpr* expr, int, QvExprValue**, QvExprValue* result) final { return CallDirectRead(expr, result); }
    Direct GetDirect() const final {
        return DirectRead(ResolveUser, ReadOf<CGameUser, Get>, nullptr, qv_base::QV_EXPR_BOOL);
    }
    bool GetConditionText(char* buf, int size, QvExpr*, int op, QvExprValue* value) override {
        // A target that is not a user fails the text as well. CTargetBool has no such test.
        if (!User()) return false;
        if (op != OP_EQ) return true;
        // Only exactly 1 and 0 have a text. A formula comparing with 2 gets none, whereas
        // CTargetBool treats any number other than zero as yes.
        const int32_t v = ToInt(value);
        if (v == 1) return WriteMsg(buf, size, m_szYes);
        if (v == 0) return WriteMsg(buf, size, m_szNo);
        return true;
    }

private:
    const char* m_szYes;
    const char* m_szNo;
};

class CExpr_IsInWarTimeArea final : public CUserState<[](CGameUser& u) { return u.IsInWarTimeArea(); }> {
public:
    CExpr_IsInWarTimeArea()
        : CUserState("IsInWarTimeArea", "msg_must_inwartimearea", "msg_mustnot_inwartimearea") {}
};
class CExpr_IsInEctype final : public CUserState<[](CGameUser& u) { return u.IsInEctype(); }> {
public:
    CExpr_IsInEctype() : CUserState("IsInEctype", "msg_must_inectype", "msg_mustnot_inectype") {}
};
// A dungeon id of 0 stands for being in none.
class CExpr_IsInDungeon final : public CUserState<[](CGameUser& u) { return u.GetDungeonId() != 0; }> {
public:
    CExpr_IsInDungeon()
        : CUserState("IsInDungeon", "msg_dungeon_mustindungeon", "msg_dungeon_mustnotindungeon") {}
};

class CExpr_GetCredit final : public CUserQuery {
public:
    CExpr_GetCredit() : CUserQuery("GetCredit", 1, 1, "n") {}
    bool OnCall(QvExpr*, int argc, QvExprValue** args, QvExprValue* result) override {
        CGameUser* user = User();
        if (!user || argc < 1) return false;
        // The argument is cut to 16 bits, so the id in a formula has to fit in that range.
        SetInt(result, user->GetCredit(int16_t(ToInt(args[0]))));
        return true;
    }
};

// ---- guild and dungeon queries ----

// Today's contribution after the daily reset (a new date starts at 0).
int32_t TodayContribution(SGuildMember& member) { return member.GetTodayContribution(int64_t(qv_base::qvNowSeconds)); }

template <auto Get>
class CUserInt : public CUserQuery {
public:
    // The text is off unless the second argument is true, so a subclass that overrides
    // GetConditionText has to pass it.
    CUserInt(const char* name, bool condition = false)
        : CUserQuery(name, 0, 0, "", condition) {}
    bool OnCall(QvExpr* expr, int, QvExprValue**, QvExprValue* result) final { return CallDirectRead(expr, result); }
    Direct GetDirect() const final {
        return DirectRead(ResolveUser, ReadOf<CGameUser, Get>);
    }
};

// A user without a guild reads 0, as in the other guild queries here. The call fails only when the
// target is not a user.
class CExpr_GuildLevel final : public CUserInt<[](CGameUser& u) { return u.GetGuild() ? int32_t(u.GetGuild()->GetLevel()) : 0; }> {
public:
    CExpr_GuildLevel() : CUserInt("GuildLevel") {}
};
class CExpr_GuildOfficial final : public CUserInt<[](CGameUser& u) { return u.GetGuildMember() ? u.GetGuildMember()->m_nOfficial : 0; }> {
public:
    CExpr_GuildOfficial()
        : CUserInt("GuildOfficial") {}
};
class CExpr_GuildContribute final : public CUserInt<[](CGameUser& u) { return u.GetGuildMember() ? u.GetGuildMember()->m_nContribute : 0; }> {
public:
    CExpr_GuildContribute()
        : CUserInt("GuildContribute") {}
};
class CExpr_TodayGuildContribute final : public CUserInt<[](CGameUser& u) { return u.GetGuildMember() ? TodayContribution(*u.GetGuildMember()) : 0; }> {
public:
    CExpr_TodayGuildContribute()
        : CUserInt("TodayGuildContribute", true) {}
    bool GetConditionText(char* buf, int size, QvExpr*, int op, QvExprValue* value) override {
        // The strict and the inclusive operator share one message, and the number is shown as
        // written in the formula, without the shift by one that Points makes.
        if (op == OP_LT || op == OP_LE) return WriteMsg(buf, size, "GUILD_EXPR_HINT2", ToInt(value));
        if (op == OP_GT || op == OP_GE) return WriteMsg(buf, size, "GUILD_EXPR_HINT1", ToInt(value));
        return true;
    }
};
class CExpr_TodayGuildContributeLeft final : public CUserInt<[](CGameUser& u) {
                       // Outside a guild nothing can be contributed, so 0 is left instead of the
                       // full daily limit.
                       if (!u.GetGuildMember()) return 0;
                       const int32_t left = GetGuildDailyContributeLimit() - TodayContribution(*u.GetGuildMember());
                       // Keeps the result from going below zero when today's amount exceeds the
                       // limit: a limit of 100 and 120 given would be -20 and reads as 0.
                       return std::max(0, left);
                   }> {
public:
    CExpr_TodayGuildContributeLeft()
        : CUserInt("TodayGuildContributeLeft", true) {}
    bool GetConditionText(char* buf, int size, QvExpr*, int op, QvExprValue* value) override {
        return op == OP_GT || op == OP_GE ? WriteMsg(buf, size, "GUILD_EXPR_HINT3", ToInt(value)) : true;
    }
};
// The points belong to the territory. A user without a guild and a guild without a territory both
// read 0.
class CExpr_GuildPoint final : public CUserInt<[](CGameUser& u) {
              CGuildTerritory* territory = u.GetGuild() ? u.GetGuild()->GetTerritory() : nullptr;
              return territory ? territory->GetGuildPoints() : 0;
          }> {
public:
    CExpr_GuildPoint()
        : CUserInt("GuildPoint") {}
};

class CExpr_GuildBuildingLevel final : public CUserQuery {
public:
    CExpr_GuildBuildingLevel() : CUserQuery("GuildBuildingLevel", 1, 1, "n") {}
    bool OnCall(QvExpr*, int argc, QvExprValue** args, QvExprValue* result) override {
        CGameUser* user = User();
        if (!user || argc < 1) return false;
        // Guild, territory and building can each be missing. Every step passes null on to the
        // next, and the level ends as 0.
        CGuildTerritory* territory = user->GetGuild() ? user->GetGuild()->GetTerritory() : nullptr;
        const SGuildBuilding* building = territory ? territory->FindBuilding(ToInt(args[0])) : nullptr;
        const int32_t level = building ? building->m_nLevel : 0;
        SetInt(result, level);
        return true;
    }
};

class CExpr_GetGuildUserDataInt final : public CUserQuery {
public:
    CExpr_GetGuildUserDataInt() : CUserQuery("GetGuildUserDataInt", 1, 1, "t", true) {}
    bool OnCall(QvExpr*, int argc, QvExprValue** args, QvExprValue* result) override {
        CGameUser* user = User();
        if (!user || argc < 1) return false;
        // The argument is a text key into data stored with the guild. No guild and a key never
        // written both read as 0, so a formula cannot tell them apart.
        int32_t value = 0;
        if (CGuild* guild = user->GetGuild())
            if (const qv_base::QvDictValue* v = guild->GetUserData().Find(args[0]->GetText())) value = v->GetInt();
        SetInt(result, value);
        return true;
    }
    bool GetConditionText(char* buf, int size, QvExpr*, int op, QvExprValue*) override {
        // Only "!=" has a text, which fits a formula that requires a stored mark to differ from a
        // value.
        return op == OP_NE ? WriteMsg(buf, size, "guildtask_finish_once_perday") : true;
    }
};

class CExpr_DungeonTeamLevel final : public CUserQuery {
public:
    CExpr_DungeonTeamLevel() : CUserQuery("DungeonTeamLevel", 1, 1, "n") {}
    bool OnCall(QvExpr*, int argc, QvExprValue** args, QvExprValue* result) override {
        CGameUser* user = User();
        if (!user || argc < 1) return false;
        const int32_t kind = ToInt(args[0]);
        const CDungeonTeam* team = GetUserDungeonTeam(user);
        // Kind 0 takes the PvP score, and any other kind takes the PvE one at this point. The next
        // line then discards the score unless the kind is 0 or 1.
        const uint32_t score = team ? (kind == 0 ? team->m_dwPvpScore : team->m_dwPveScore) : 0;
        // A user without a team and an unknown kind both get level 1, without going through the
        // score table.
        SetInt(result, team && (kind == 0 || kind == 1) ? DungeonTeamScoreToLevel(score) : 1);
        return true;
    }
};

class CExpr_DungeonTeamRank final : public CUserQuery {
public:
    CExpr_DungeonTeamRank() : CUserQuery("DungeonTeamRank", 1, 1, "n") {}
    bool OnCall(QvExpr*, int argc, QvExprValue** args, QvExprValue* result) override {
        CGameUser* user = User();
        if (!user || argc < 1) return false;
        const int32_t kind = ToInt(args[0]);
        const CDungeonTeam* team = GetUserDungeonTeam(user);
        const uint32_t rank = team ? (kind == 0 ? team->m_dwPvpRank : team->m_dwPveRank) : 0;
        // No team or an unknown kind gives 10000, a rank far down the list. With 0 instead, a
        // condition such as "rank <= 100" would accept a user who has no team.
        SetInt(result, team && (kind == 0 || kind == 1) ? int32_t(rank) : 10000);
        return true;
    }
};

}  // namespace

// The calls are static locals, built once on the first run and alive until the program ends. The
// list therefore holds plain pointers it must not delete. Running this again would append the same
// objects a second time.
void AddQueryCalls(std::vector<CGameExprCall*>& out) {
    static CExpr_Min min;
    static CExpr_Max max;
    static CExpr_Day day;
    static CExpr_Now now;
    static CExpr_Sex sex;
    static CExpr_Level level;
    static CExpr_Hp hp;
    static CExpr_MaxHp maxHp;
    static CExpr_Mp mp;
    static CExpr_Party party;
    static CExpr_Points points;
    static CExpr_Money money;
    static CExpr_BankMoney bankMoney;
    static CExpr_WeaponType weaponType;
    static CExpr_WeaponLevel weaponLevel;
    static CExpr_SkillLevel skillLevel;
    static CExpr_UserPkState pkState;
    static CExpr_RideSpeedRate rideSpeed;
    static CExpr_IsAttackState attackState;
    static CExpr_IsNpc isNpc;
    static CExpr_IsUser isUser;
    static CExpr_IsPet isPet;
    static CExpr_NpcId npcId;
    static CExpr_SelfGodLevel godLevel;
    static CExpr_GetClose close;
    static CExpr_Distance distance;
    static CExpr_PosCheck posCheck;
    static CExpr_GetItemSpace itemSpace;
    static CExpr_GetTaskItemSpace taskItemSpace;
    static CExpr_GetItemCount itemCount;
    static CExpr_SelfLevel selfLevel;
    static CExpr_SelfAttLevMinusTargetLev levDelta;
    static CExpr_IsMyMaster myMaster;
    static CExpr_IsMyPet myPet;
    static CExpr_IsBack isBack;
    static CExpr_CanCapture capture;
    static CExpr_CanTame tame;
    static CExpr_CanPickHerb herb;
    static CExpr_CanPickStone stone;
    static CExpr_CanPickRareItem rare;
    static CExpr_CanFeed feed;
    static CExpr_CanReleasePet releasePet;
    static CExpr_CanRecallPet recallPet;
    static CExpr_CanPetLevelUp petLevelUp;
    static CExpr_CanAddSmallPetEffect smallEffect;
    static CExpr_CanForgetSkill forgetSkill;
    static CExpr_CanCreateWarFlag warFlag;
    static CExpr_CanAcceptTask acceptTask;
    static CExpr_CheckTaskFinished taskFinished;
    static CExpr_IsInWarTimeArea warArea;
    static CExpr_IsInEctype ectype;
    static CExpr_IsInDungeon dungeon;
    static CExpr_GetCredit credit;
    static CExpr_GuildLevel guildLevel;
    static CExpr_GuildOfficial guildOfficial;
    static CExpr_GuildContribute guildContribute;
    static CExpr_TodayGuildContribute today;
    static CExpr_TodayGuildContributeLeft todayLeft;
    static CExpr_GuildPoint guildPoint;
    static CExpr_GuildBuildingLevel building;
    static CExpr_GetGuildUserDataInt guildData;
    static CExpr_DungeonTeamLevel teamLevel;
    static CExpr_DungeonTeamRank teamRank;
    // A new call needs both a static above and an entry here. With the static alone it would be
    // built but never added to the list.
    out.insert(out.end(), {&min, &max, &day, &now, &sex, &level, &hp, &maxHp, &mp, &party, &points, &money, &bankMoney,
                           &weaponType, &weaponLevel, &skillLevel, &pkState, &rideSpeed, &attackState, &isNpc, &isUser,
                           &isPet, &npcId, &godLevel, &close, &distance, &posCheck, &itemSpace, &taskItemSpace,
                           &itemCount, &selfLevel, &levDelta, &myMaster, &myPet, &isBack, &capture, &tame, &herb, &stone,
                           &rare, &feed, &releasePet, &recallPet, &petLevelUp, &smallEffect, &forgetSkill, &warFlag,
                           &acceptTask, &taskFinished, &warArea, &ectype, &dungeon, &credit, &guildLevel, &guildOfficial,
                           &guildContribute, &today, &todayLeft, &guildPoint, &building, &guildData, &teamLevel,
                           &teamRank});
}

}  // namespace game_expr

// Stands outside the namespace, so other code can set the hook while the variable itself stays
// local to this source. Passing null brings back the state in which PosCheck answers false.
void SetExprSceneLookup(ExprSceneLookup lookup) { game_expr::g_pSceneLookup = lookup; }
