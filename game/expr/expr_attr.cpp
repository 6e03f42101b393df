// Functions that change a creature's attributes: the add and rate parts of
// its value triples, the per-damage-type arrays, real-valued rates, PK, god
// power, nimbus, the damage shield, hit points and mana. Most are reversible:
// a removal run negates the amount.
#include "game_expr_impl.h"
#include "game_formula.h"
#include "game_world.h"
#include "gs_skill_effect.h"

#include <algorithm>
#include <string>

namespace game_expr {

namespace {

// Key for the EText::NONE rows below. GetActionText returns for those rows before it looks at the
// key.
constexpr const char* MAX_NAME = "";

// ---- integer additions to the add part of a triple ----

// How the action text of an attribute function reads.
enum class EText { NONE, PLUS_KEY, KEY_FORMAT };

// Shared body of the integer functions. A subclass differs only in name, field, argument maximum
// and text style. The field is a pointer to a member of SCreatureAttr, so one OnCall serves all
// the triples listed below.
class CExprAddTriple : public CGameExprCall {
public:
    // The key pointer is kept, not copied, so the text must outlive the object. The rows below
    // pass string literals or MAX_NAME.
    CExprAddTriple(const char* name, SAttrValue SCreatureAttr::*field, int maxArgs, EText text, const char* key)
        : CGameExprCall(name, 1, maxArgs, "n"), m_field(field), m_eText(text), m_szKey(key) {}
    bool OnCall(QvExpr* expr, int argc, QvExprValue** args, QvExprValue*) override {
        CGameCreature* target = Target();
        if (!target || !CountOk(argc)) return false;
        int32_t n = ToInt(args[0]);
        // Negation and sum run in uint32_t, where overflow wraps instead of being undefined. This
        // also keeps a removal exact: 2147483647 plus 1 wraps to -2147483648, and the removal run
        // adds -1 and gets 2147483647 back.
        if (Removal(expr)) n = int32_t(0u - uint32_t(n));
        SAttrValue& value = target->GetAttr().*m_field;
        value.m_nAdd = int32_t(uint32_t(value.m_nAdd) + uint32_t(n));
        return true;
    }
    bool GetActionText(char* buf, int size, QvExpr*, int argc, QvExprValue** args) override {
        // Having no text is still a success: the buffer stays untouched and the argument count is
        // not checked.
        if (m_eText == EText::NONE) return true;
        if (!CountOk(argc)) return false;
        // PLUS_KEY uses the message as a label behind the number, so AddStr(5) gives "+ 5 " and
        // then the msg_str text. KEY_FORMAT leaves the whole wording to the message and passes
        // WriteMsg the key and the number.
        if (m_eText == EText::PLUS_KEY)
            WriteFmt(buf, size, "+ %d %s", ToInt(args[0]), GetMessageText(m_szKey));
        else
            WriteMsg(buf, size, m_szKey, ToInt(args[0]));
        return true;
    }

private:
    SAttrValue SCreatureAttr::*m_field;
    EText m_eText;
    const char* m_szKey;
};

// Makes one final class per row. Field is pasted behind &SCreatureAttr:: and Text behind EText::,
// so both must be bare member names, and a misspelled one fails to compile.
#define QV_EXPR_TRIPLE(Class, Name, Field, Max, Text, Key)                                  \
    class Class final : public CExprAddTriple {                                             \
    public:                                                                                 \
        Class() : CExprAddTriple(Name, &SCreatureAttr::Field, Max, EText::Text, Key) {}    \
    };
QV_EXPR_TRIPLE(CExpr_AddStr, "AddStr", Str, ANY_COUNT, PLUS_KEY, "msg_str")
QV_EXPR_TRIPLE(CExpr_AddDex, "AddDex", Dex, ANY_COUNT, PLUS_KEY, "msg_dex")
QV_EXPR_TRIPLE(CExpr_AddWis, "AddWis", Wis, ANY_COUNT, PLUS_KEY, "msg_wit")
QV_EXPR_TRIPLE(CExpr_AddCon, "AddCon", Con, ANY_COUNT, PLUS_KEY, "msg_con")
QV_EXPR_TRIPLE(CExpr_AddDps, "AddDps", Dps, ANY_COUNT, PLUS_KEY, "msg_basedmg")
QV_EXPR_TRIPLE(CExpr_AddMaxHp, "AddMaxHp", MaxHp, ANY_COUNT, KEY_FORMAT, "MSG_ADDMAXHP")
QV_EXPR_TRIPLE(CExpr_AddMaxMp, "AddMaxMp", MaxMp, ANY_COUNT, KEY_FORMAT, "MSG_ADDMAXMP")
QV_EXPR_TRIPLE(CExpr_AddParry, "AddParry", Parry, ANY_COUNT, NONE, MAX_NAME)
QV_EXPR_TRIPLE(CExpr_AddDodge, "AddDodge", Dodge, ANY_COUNT, PLUS_KEY, "msg_dodge")
QV_EXPR_TRIPLE(CExpr_AddHpReg, "AddHpReg", HpReg, 1, NONE, MAX_NAME)
QV_EXPR_TRIPLE(CExpr_AddMpReg, "AddMpReg", MpReg, 1, NONE, MAX_NAME)
QV_EXPR_TRIPLE(CExpr_AddUltraHeal, "AddUltraHeal", UltraHeal, 1, NONE, MAX_NAME)
QV_EXPR_TRIPLE(CExpr_AddUltraHate, "AddUltraHate", UltraHate, 1, NONE, MAX_NAME)
QV_EXPR_TRIPLE(CExpr_AddAbsorbHp, "AddAbsorbHp", AbsorbHp, 1, NONE, MAX_NAME)
QV_EXPR_TRIPLE(CExpr_AddAbsorbMp, "AddAbsorbMp", AbsorbMp, 1, NONE, MAX_NAME)
#undef QV_EXPR_TRIPLE

// ---- rate additions (percent of a real) to the 16-bit rate of a triple ----

class CExprAddTripleRate : public CGameExprCall {
public:
    // Same scheme as CExprAddTriple, but for m_sRate, and with a hook for a function that has to
    // announce the change.
    CExprAddTripleRate(const char* name, SAttrValue SCreatureAttr::*field, int maxArgs)
        : CGameExprCall(name, 1, maxArgs, "n"), m_field(field) {}
    bool OnCall(QvExpr* expr, int argc, QvExprValue** args, QvExprValue*) override {
        CGameCreature* target = Target();
        if (!target || !CountOk(argc)) return false;
        // The argument goes through Percent before any negation. Given the same argument, a
        // removal therefore takes away exactly the whole number that the first run added.
        int32_t amount = Percent(ToFloat(args[0]));
        if (Removal(expr)) amount = int32_t(0u - uint32_t(amount));
        SAttrValue& value = target->GetAttr().*m_field;
        // Only the low 16 bits count. The sum is cut back to uint16_t and reread as signed, so
        // 32767 plus 1 becomes -32768, and the matching removal of 1 leads back to 32767.
        value.m_sRate = int16_t(uint16_t(uint16_t(value.m_sRate) + uint16_t(amount)));
        OnChanged(*target);
        return true;
    }

protected:
    // Runs after the new rate is stored, so an override sees the changed creature. The base does
    // nothing; CExpr_AddSpeedRate overrides it to notify.
    virtual void OnChanged(CGameCreature&) {}

private:
    SAttrValue SCreatureAttr::*m_field;
};

// Classes made here keep the empty OnChanged and the GetActionText of CGameExprCall. A function
// that needs its own version of either is written out by hand, as AddSpeedRate is.
#define QV_EXPR_RATE(Class, Name, Field, Max)                                       \
    class Class final : public CExprAddTripleRate {                                 \
    public:                                                                         \
        Class() : CExprAddTripleRate(Name, &SCreatureAttr::Field, Max) {}          \
    };
QV_EXPR_RATE(CExpr_AddMaxHpRate, "AddMaxHpRate", MaxHp, ANY_COUNT)
QV_EXPR_RATE(CExpr_AddMaxMpRate, "AddMaxMpRate", MaxMp, ANY_COUNT)
QV_EXPR_RATE(CExpr_AddHpRegRate, "AddHpRegRate", HpReg, 1)
QV_EXPR_RATE(CExpr_AddMpRegRate, "AddMpRegRate", MpReg, 1)
QV_EXPR_RATE(CExpr_AddUltraHealRate, "AddUltraHealRate", UltraHeal, 1)
QV_EXPR_RATE(CExpr_AddUltraHateRate, "AddUltraHateRate", UltraHate, 1)
#undef QV_EXPR_RATE

class CExpr_AddSpeedRate final : public CExprAddTripleRate {
public:
    CExpr_AddSpeedRate() : CExprAddTripleRate("AddSpeedRate", &SCreatureAttr::Speed, ANY_COUNT) {}
    // Uses the same Percent conversion as OnCall, so the number shown is the number added to the
    // rate.
    bool GetActionText(char* buf, int size, QvExpr*, int argc, QvExprValue** args) override {
        if (argc < 1) return false;
        WriteFmt(buf, size, "+ %d%% %s", Percent(ToFloat(args[0])), GetMessageText("msg_movspeed"));
        return true;
    }

protected:
    void OnChanged(CGameCreature& creature) override { creature.NotifyRareShowAttribChanged(4); }
};

// ---- per-damage-type modifiers ----

enum class EDmgField { DMG_ADD, DMG_RATE, ARMOR_ADD, ARMOR_RATE, ULTRA_DMG, REBOUND, DELTA, DELTA_RATE, CRIT_DMG, CRIT_RATE };

// Serves the functions that take a damage type and an amount. m_eField picks the array and the
// arithmetic, so a new kind needs an enumerator, a case in OnCall and, if it has a text key, a
// case in GetActionText.
class CExprDamageType : public CGameExprCall {
public:
    CExprDamageType(const char* name, EDmgField field, const char* textKey)
        : CGameExprCall(name, 2, ANY_COUNT, "nn"), m_eField(field), m_szKey(textKey) {}
    bool OnCall(QvExpr* expr, int argc, QvExprValue** args, QvExprValue*) override {
        CGameCreature* target = Target();
        if (!target || argc < 2) return false;
        const int32_t t = ToInt(args[0]);
        // The type indexes the arrays below directly, so it must lie between 0 and
        // DAMAGE_TYPE_COUNT - 1. The check comes before any write: a bad type fails with the
        // attributes unchanged.
        if (t < 0 || t >= DAMAGE_TYPE_COUNT) return false;
        const bool removal = Removal(expr);
        // The amount is read both as integer n and as real x, each negated for a removal.
        // DELTA_RATE and the two critical fields use x and keep its fraction; the other fields use
        // n.
        const int32_t n = removal ? int32_t(0u - uint32_t(ToInt(args[1]))) : ToInt(args[1]);
        const float x = removal ? -ToFloat(args[1]) : ToFloat(args[1]);
        SCreatureAttr& attr = target->GetAttr();
        // Unlike in CExprAddTripleRate, the amount goes in without Percent: 10 raises m_sRate by
        // 10. The sum wraps in 16 bits in the same way.
        auto addRate = [n](SAttrValue& v) { v.m_sRate = int16_t(uint16_t(uint16_t(v.m_sRate) + uint16_t(n))); };
        auto addAdd = [n](SAttrValue& v) { v.m_nAdd = int32_t(uint32_t(v.m_nAdd) + uint32_t(n)); };
        switch (m_eField) {
            case EDmgField::DMG_ADD: addAdd(attr.Dmg[t]); break;
            case EDmgField::DMG_RATE: addRate(attr.Dmg[t]); break;
            case EDmgField::ARMOR_ADD: addAdd(attr.Armor[t]); break;
            case EDmgField::ARMOR_RATE: addRate(attr.Armor[t]); break;
            case EDmgField::ULTRA_DMG: addAdd(attr.UltraDmg[t]); break;
            // DmgRebound holds plain integers, not triples, so the wrapping sum is written out
            // here.
            case EDmgField::REBOUND: attr.DmgRebound[t] = int32_t(uint32_t(attr.DmgRebound[t]) + uint32_t(n)); break;
            // DeltaDmg is summed as a float, but the amount comes from ToInt, the same value that
            // GetActionText prints for this field.
            case EDmgField::DELTA: attr.DeltaDmg[t] += float(n); break;
            case EDmgField::DELTA_RATE: attr.DeltaDmgRate[t] += x; break;
            case EDmgField::CRIT_DMG: attr.DeltaCriticalDmg[t] += x; break;
            case EDmgField::CRIT_RATE: attr.DeltaCriticalRate[t] += x; break;
        }
        return true;
    }
    bool GetActionText(char* buf, int size, QvExpr*, int argc, QvExprValue** args) override {
        // AddUltraDmg and AddDmgRebound pass no key and succeed here without a text, which is why
        // the switch below has no case for their fields.
        if (!m_szKey) return true;
        // Stricter than OnCall, which accepts extra arguments: the text needs exactly two.
        if (argc != 2) return false;
        std::string name;
        GetDamageTypeName(uint32_t(ToInt(args[0])), name);
        const char* what = GetMessageText(m_szKey);
        switch (m_eField) {
            case EDmgField::DMG_ADD:
            case EDmgField::ARMOR_ADD:
            // The type name and the message follow each other without a space, so a gap between
            // them has to come from the texts themselves.
            case EDmgField::DELTA: WriteFmt(buf, size, "+ %d %s%s", ToInt(args[1]), name.c_str(), what); break;
            case EDmgField::DMG_RATE:
            case EDmgField::ARMOR_RATE:
            case EDmgField::DELTA_RATE: WriteFmt(buf, size, "+ %d%% %s%s", ToInt(args[1]), name.c_str(), what); break;
            case EDmgField::CRIT_DMG:
                WriteFmt(buf, size, "+ %d %s%s", double(ToFloat(args[1])) * 100.0, name.c_str(), what);
                break;
            case EDmgField::CRIT_RATE:
                WriteFmt(buf, size, "+ %d%% %s%s", double(ToFloat(args[1])) * 100.0, name.c_str(), what);
                break;
            default: break;
        }
        return true;
    }

private:
    EDmgField m_eField;
    const char* m_szKey;
};

#define QV_EXPR_DMG(Class, Name, Field, Key)                                 \
    class Class final : public CExprDamageType {                             \
    public:                                                                  \
        Class() : CExprDamageType(Name, EDmgField::Field, Key) {}           \
    };
QV_EXPR_DMG(CExpr_AddDmg, "AddDmg", DMG_ADD, "msg_dmg")
QV_EXPR_DMG(CExpr_AddDmgRate, "AddDmgRate", DMG_RATE, "msg_dmg")
QV_EXPR_DMG(CExpr_AddArmor, "AddArmor", ARMOR_ADD, "msg_armor")
QV_EXPR_DMG(CExpr_AddArmorRate, "AddArmorRate", ARMOR_RATE, "msg_armor")
QV_EXPR_DMG(CExpr_AddUltraDmg, "AddUltraDmg", ULTRA_DMG, nullptr)
QV_EXPR_DMG(CExpr_AddDmgRebound, "AddDmgRebound", REBOUND, nullptr)
QV_EXPR_DMG(CExpr_AddDeltaDmg, "AddDeltaDmg", DELTA, "msg_dmgreduce")
QV_EXPR_DMG(CExpr_AddDeltaDmgRate, "AddDeltaDmgRate", DELTA_RATE, "msg_dmgreduce")
QV_EXPR_DMG(CExpr_AddDeltaCriticalDmg, "AddDeltaCriticalDmg", CRIT_DMG, "msg_chit_dmg")
QV_EXPR_DMG(CExpr_AddDeltaCriticalRate, "AddDeltaCriticalRate", CRIT_RATE, "msg_chit_rate")
#undef QV_EXPR_DMG

// ---- real-valued additions ----

class CExprAddReal : public CGameExprCall {
public:
    // Adds the argument to a float attribute as it stands, without Percent. Float sums round, so
    // after a removal the field can differ slightly from its earlier value.
    CExprAddReal(const char* name, float SCreatureAttr::*field) : CGameExprCall(name, 1, ANY_COUNT, "n"), m_field(field) {}
    bool OnCall(QvExpr* expr, int argc, QvExprValue** args, QvExprValue*) override {
        CGameCreature* target = Target();
        if (!target || argc < 1) return false;
        const float x = ToFloat(args[0]);
        target->GetAttr().*m_field += Removal(expr) ? -x : x;
        return true;
    }

private:
    float SCreatureAttr::*m_field;
};

class CExpr_AddHitRate final : public CExprAddReal {
public:
    CExpr_AddHitRate() : CExprAddReal("AddHitRate", &SCreatureAttr::HitRate) {}
    bool GetActionText(char* buf, int size, QvExpr*, int argc, QvExprValue** args) override {
        if (argc < 1) return false;
        // The rate is printed unscaled with two decimals, so 5 reads "+ 5.00%" and then the
        // message.
        WriteFmt(buf, size, "+ %03.2f%% %s", double(ToFloat(args[0])), GetMessageText("msg_hitrate"));
        return true;
    }
};
class CExpr_AddDodgeRate final : public CExprAddReal {
public:
    CExpr_AddDodgeRate() : CExprAddReal("AddDodgeRate", &SCreatureAttr::DodgeRate) {}
};
class CExpr_AddParryRate final : public CExprAddReal {
public:
    CExpr_AddParryRate() : CExprAddReal("AddParryRate", &SCreatureAttr::ParryRate) {}
};

// Shared by AddExpRate and AddNimbusRate, which differ only in the flag that chooses the method
// called on the creature.
class CExprAddUserRate : public CGameExprCall {
public:
    CExprAddUserRate(const char* name, bool nimbus) : CGameExprCall(name, 1, ANY_COUNT, "n"), m_bNimbus(nimbus) {}
    bool OnCall(QvExpr* expr, int argc, QvExprValue** args, QvExprValue*) override {
        CGameCreature* target = Target();
        if (!target || argc < 1) return false;
        // A target that is not a user is left alone and the call still succeeds, unlike one with
        // no target or no argument.
        if (!target->IsUser()) return true;
        const double x = Removal(expr) ? -double(ToFloat(args[0])) : double(ToFloat(args[0]));
        if (m_bNimbus)
            target->AddNimbusRate(x);
        else
            target->AddExpRate(x);
        return true;
    }

private:
    bool m_bNimbus;
};
class CExpr_AddExpRate final : public CExprAddUserRate {
public:
    CExpr_AddExpRate() : CExprAddUserRate("AddExpRate", false) {}
};
class CExpr_AddNimbusRate final : public CExprAddUserRate {
public:
    CExpr_AddNimbusRate() : CExprAddUserRate("AddNimbusRate", true) {}
};

// ---- other attribute changes ----

class CExpr_AddPk final : public CGameExprCall {
public:
    CExpr_AddPk() : CGameExprCall("AddPk", 1, ANY_COUNT, "n") {}
    bool OnCall(QvExpr* expr, int argc, QvExprValue** args, QvExprValue*) override {
        CGameCreature* target = Target();
        if (!target || argc < 1) return false;
        // Widened before the sign change, because the negated INT32_MIN does not fit in an
        // int32_t.
        const int64_t n = Removal(expr) ? -int64_t(ToInt(args[0])) : int64_t(ToInt(args[0]));
        int32_t& pk = target->GetAttr().Pk;
        // The 64-bit sum cannot overflow before it is clamped to 0 through 10000. At the ends the
        // clamp shows in a later removal: 9990 plus 50 is stored as 10000, and removing 50 then
        // leaves 9950.
        pk = int32_t(std::clamp<int64_t>(int64_t(pk) + n, 0, 10000));
        return true;
    }
};

class CExpr_AddGodPower final : public CGameExprCall {
public:
    CExpr_AddGodPower() : CGameExprCall("AddGodPower", 1, 1, "n") {}
    bool OnCall(QvExpr*, int argc, QvExprValue** args, QvExprValue*) override {
        CGameCreature* target = Target();
        if (!target || argc != 1) return false;
        SCreatureAttr& attr = target->GetAttr();
        // The argument replaces MiscValue instead of being added to it, and Removal is not asked.
        // The limit from Misc9 is applied next: with a limit of 100, 150 becomes 100 and -5
        // becomes 0.
        attr.MiscValue = ToInt(args[0]);
        const int32_t max = attr.Misc9.Get();
        if (max < attr.MiscValue)
            attr.MiscValue = max;
        else if (attr.MiscValue < 0)
            attr.MiscValue = 0;
        return true;
    }
};

class CExpr_AddNimbus final : public CGameExprCall {
public:
    CExpr_AddNimbus() : CGameExprCall("AddNimbus", 1, 1, "n") {}
    bool OnCall(QvExpr* expr, int argc, QvExprValue** args, QvExprValue*) override {
        CGameCreature* target = Target();
        if (!target || argc != 1) return false;
        int32_t n = ToInt(args[0]);
        if (Removal(expr)) n = int32_t(0u - uint32_t(n));
        // The run's m_fRate scales the amount in double, and the cast cuts toward zero: 15 at a
        // rate of 1.5 is 22.5 and gives 22. A removal at the same rate gives -22, so the two
        // cancel.
        target->AddNimbus(int32_t(double(n) * double(Ctx().m_fRate)), true);
        return true;
    }
    bool GetActionText(char* buf, int size, QvExpr*, int argc, QvExprValue** args) override {
        if (argc != 1) return false;
        // Repeats the scaling and the cut of OnCall so that the text shows the amount applied;
        // change both together. The sign change of a removal is not part of the text.
        const int written = FormatText(buf, unsigned(size), GetMessageText("MSG_X_NIMBUS"),
                                       int32_t(double(ToInt(args[0])) * double(Ctx().m_fRate)));
        AppendRate(buf, size, written);
        return true;
    }
};

class CExpr_AddDmgPreReceive final : public CGameExprCall {
public:
    CExpr_AddDmgPreReceive() : CGameExprCall("AddDmgPreReceive", 1, ANY_COUNT, "n") {}
    bool OnCall(QvExpr* expr, int argc, QvExprValue** args, QvExprValue*) override {
        CGameCreature* target = Target();
        if (!target || argc < 1) return false;
        int32_t n = ToInt(args[0]);
        if (Removal(expr)) n = int32_t(0u - uint32_t(n));
        // A zero amount succeeds without a call. A removal passes the amount with its sign
        // changed, so AddDmgShield receives negative values too.
        if (n != 0) target->AddDmgShield(n);
        return true;
    }
};

// ---- hit points and mana ----

struct SHpSource {
    // Stays null when there is no release or an effect's caster is not found, so test it before
    // reading attributes through it.
    CGameCreature* creature = nullptr;
    // 0 means no known source, 1 a skill, 2 an effect and 3 an item. RecordDamage folds this
    // number into the entry's flags.
    int32_t kind = 0;        // release kind that caused the change
    // Numbered differently from kind: 0 for a skill, 1 for an item, 2 for an effect. It is handed
    // on to RecvDamage.
    int32_t damageKind = 0;
};

// Works out who is behind a hit point change from the release of the current run. Without a
// release, or with a kind not listed here, the defaults stay: no creature and both numbers 0.
SHpSource FindHpSource(CGameCreature& target) {
    SHpSource s;
    CReleaseAction* release = Ctx().m_pRelease;
    if (!release) return s;
    switch (release->m_nKind) {
        case CReleaseAction::KIND_SKILL: s = {release->m_pCaster, 1, 0}; break;
        case CReleaseAction::KIND_ITEM: s = {release->m_pCaster, 3, 1}; break;
        // The caster of an effect is known by id, so it is looked up in the target's world. If
        // that fails and an owner id is set, the owner is looked up instead. If nothing is found,
        // the creature is null but kind is still 2.
        case CReleaseAction::KIND_EFFECT: {
            CGameWorld* world = target.GetWorld();
            CGameCreature* caster = world ? world->FindCreature(release->m_nEffectCasterId) : nullptr;
            if (!caster && release->m_nEffectCasterOwnerId != 0 && world)
                caster = world->FindCreature(release->m_nEffectCasterOwnerId);
            s = {caster, 2, 2};
            break;
        }
        default: break;
    }
    return s;
}

// Capacity for one more damage entry in this run (logged when there is none).
bool CanRecordDamage() {
    if (Ctx().GetDamages().size() + 1 < CGameExpression::MAX_DAMAGES) return true;
    return Ctx().AddCreatureDamage() != nullptr;   // logs the refusal
}

// Call this after the hit points have changed, since the percentage is taken from their present
// value. A positive amount stands for damage, a negative one for healing.
bool RecordDamage(CGameCreature& target, int32_t sourceKind, int32_t amount) {
    SDamageInfo* entry = Ctx().AddCreatureDamage();
    if (!entry) return false;
    entry->m_dwTarget = uint32_t(target.GetId());
    // The lowest bit is set and the kind starts at bit 6: no source gives 1, a skill 65, an effect
    // 129 and an item 193.
    entry->m_wFlags = uint16_t(1 + 64 * sourceKind);
    entry->m_nAmount = amount;
    const SCreatureAttr& attr = target.GetAttr();
    const int32_t maxHp = attr.MaxHp.Get();
    int32_t percent = 0;
    // Below 1 hit point the entry says 0. Otherwise the share is held between 1 and 100, so 1 of
    // 1000, which the integer division turns into 0, is still entered as 1. A maximum of zero or
    // less counts as 100.
    if (attr.Hp >= 1) percent = maxHp > 0 ? int32_t(std::clamp<int64_t>(int64_t(attr.Hp) * 100 / maxHp, 1, 100)) : 100;
    entry->m_cHpPercent = uint8_t(percent);
    return true;
}

// Wraps like the sums above: INT32_MIN has no positive counterpart and comes back as itself.
int32_t Negate(int32_t n) { return int32_t(0u - uint32_t(n)); }

// Positive amounts heal; zero and negative ones go the way of damage. The steps are to find the
// source, add its bonus to damage, cap the damage for users where needed, apply it and record it.
// Removal is not asked, so the sign of the argument decides alone.
class CExpr_AddHp final : public CGameExprCall {
public:
    CExpr_AddHp() : CGameExprCall("AddHp", 1, ANY_COUNT, "nn") {}
    bool OnCall(QvExpr*, int argc, QvExprValue** args, QvExprValue*) override {
        CGameCreature* target = Target();
        if (!target || argc < 1) return false;
        // A dead target counts as a success, with nothing changed and nothing recorded.
        if (target->IsDead()) return true;
        // Asked before the hit points change, so a refusal here leaves the target as it was.
        if (!CanRecordDamage()) return false;
        const SHpSource source = FindHpSource(*target);
        const int32_t asked = ToInt(args[0]);
        int32_t n = asked;
        // The optional second argument goes to RecvHp only and has no effect on damage.
        const float f = argc > 1 ? ToFloat(args[1]) : 1.0f;
        if (n < 0 && source.creature) {
            const int32_t u = source.creature->GetAttr().UltraDmg[0].Get();
            CReleaseAction* release = Ctx().m_pRelease;
            if (u > 0 && (source.kind == 1 || source.kind == 3)) {
                // A skill or an item adds the whole bonus: -100 with a bonus of 30 becomes -130.
                // The difference is taken in 64 bits and held at INT32_MIN, since a 32-bit one
                // could overflow.
                n = int32_t(std::max<int64_t>(int64_t(n) - u, INT32_MIN));
            } else if (u > 0 && source.kind == 2 && release && release->GetLoadingPeriod() > 0) {
                // An effect spreads the bonus over its pulses: a time of 10 and a period of 3 make
                // 3 pulses, so a bonus of 30 adds 10 to each. Integer division drops the rest, and
                // a bonus below the pulse count adds nothing. The tests on period and pulses keep
                // both divisors from being zero.
                const uint32_t pulses = release->GetLoadingTime() / release->GetLoadingPeriod();
                if (pulses > 0) n = int32_t(std::max<int64_t>(int64_t(n) - int64_t(uint32_t(u) / pulses), INT32_MIN));
            }
        }
        SCreatureAttr& attr = target->GetAttr();
        if (n > 0) {
            // At full hit points the heal is done at once, without RecvHp and without an entry.
            if (attr.Hp == attr.MaxHp.Get()) return true;
            target->RecvHp(n, source.creature, f, false);
        } else {
            // Keeps an effect from taking a user's last hit point unless its source is the user's
            // duel target; an unknown source does not count as one. With 50 hit points, -80
            // becomes 1 - 50 = -49. This follows the bonus so that the cap sees the full damage,
            // and compares in 64 bits so that INT32_MIN can be negated.
            if (target->IsUser() && source.kind == 2 && (!source.creature || source.creature != target->GetDuelTarget()) &&
                -int64_t(n) >= attr.Hp)
                n = 1 - attr.Hp;
            // RecvDamage is given the amount as a positive number. INT32_MIN cannot be negated in
            // 32 bits, so INT32_MAX is passed for it.
            target->RecvDamage(n == INT32_MIN ? INT32_MAX : -n, 0, source.creature, source.damageKind, false);
        }
        // Records the argument, not the adjusted n: AddHp(-100) is entered as 100 even when the
        // bonus or the cap changed the damage. A heal of 50 is entered as -50.
        return RecordDamage(*target, source.kind, Negate(asked));
    }
    bool GetActionText(char* buf, int size, QvExpr*, int argc, QvExprValue** args) override {
        if (argc < 1) return false;
        return WriteMsg(buf, size, "MSG_ADDHP", ToInt(args[0]));
    }
};

int32_t FractionOf(float x, int32_t max) {
    const double d = double(x) * double(max);
    // Only NaN differs from itself. It would pass through clamp, and converting it to an integer
    // is undefined.
    if (!(d == d)) return 0;
    // The lower bound is one above INT32_MIN, so a caller can negate the result without overflow.
    return int32_t(std::clamp(d, -2147483647.0, 2147483647.0));
}

// Follows the path of AddHp with an amount taken from MaxHp, but has neither the UltraDmg bonus
// nor the cap for users. Removal is not asked here either.
class CExpr_AddHpByRate final : public CGameExprCall {
public:
    CExpr_AddHpByRate() : CGameExprCall("AddHpByRate", 1, ANY_COUNT, "nn") {}
    bool OnCall(QvExpr*, int argc, QvExprValue** args, QvExprValue*) override {
        CGameCreature* target = Target();
        if (!target || argc < 1) return false;
        if (target->IsDead()) return true;
        if (!CanRecordDamage()) return false;
        const SHpSource source = FindHpSource(*target);
        SCreatureAttr& attr = target->GetAttr();
        const int32_t d = FractionOf(ToFloat(args[0]), attr.MaxHp.Get());
        const float f = argc > 1 ? ToFloat(args[1]) : 1.0f;
        // A positive fraction worth less than one point, such as 0.001 of 500, has been cut to 0
        // and goes to RecvDamage with an amount of 0.
        if (d >= 1) {
            if (attr.Hp == attr.MaxHp.Get()) return true;
            target->RecvHp(d, source.creature, f, false);
        } else {
            target->RecvDamage(-d, 0, source.creature, source.damageKind, false);
        }
        // Enters the computed points, not the rate: -0.25 of 1000 is recorded as 250.
        return RecordDamage(*target, source.kind, Negate(d));
    }
    bool GetActionText(char* buf, int size, QvExpr*, int argc, QvExprValue** args) override {
        if (argc < 1) return false;
        // The fraction is turned into a percentage for the message, so 0.25 is passed as 25.
        return WriteMsg(buf, size, "MSG_ADDHPRATE", double(ToFloat(args[0])) * 100.0);
    }
};

// Unlike AddHp, this negates the amount for a removal and makes no damage entry.
class CExpr_AddMp final : public CGameExprCall {
public:
    CExpr_AddMp() : CGameExprCall("AddMp", 1, ANY_COUNT, "n") {}
    bool OnCall(QvExpr* expr, int argc, QvExprValue** args, QvExprValue*) override {
        CGameCreature* target = Target();
        if (!target || argc < 1) return false;
        if (target->IsDead()) return true;
        int32_t n = ToInt(args[0]);
        if (Removal(expr)) n = Negate(n);
        SCreatureAttr& attr = target->GetAttr();
        // The order matters: sum in 64 bits, bring the result into the int32_t range, let ClampMp
        // adjust it, and only then notify, so that the notice follows the final value.
        attr.Mp = int32_t(std::clamp<int64_t>(int64_t(attr.Mp) + n, INT32_MIN, INT32_MAX));
        attr.ClampMp();
        target->NotifyShowAttribChanged(0);
        return true;
    }
    bool GetActionText(char* buf, int size, QvExpr*, int argc, QvExprValue** args) override {
        if (argc < 1) return false;
        return WriteMsg(buf, size, "MSG_ADDMP", ToInt(args[0]));
    }
};

// Adds a fraction of MaxMp, so 0.25 of 400 gives 100 points. Removal is not asked, in contrast to
// AddMp, and a negative rate takes mana away.
class CExpr_AddMpByRate final : public CGameExprCall {
public:
    CExpr_AddMpByRate() : CGameExprCall("AddMpByRate", 1, ANY_COUNT, "n") {}
    bool OnCall(QvExpr*, int argc, QvExprValue** args, QvExprValue*) override {
        CGameCreature* target = Target();
        if (!target || argc < 1) return false;
        if (target->IsDead()) return true;
        SCreatureAttr& attr = target->GetAttr();
        attr.Mp = int32_t(std::clamp<int64_t>(int64_t(attr.Mp) + FractionOf(ToFloat(args[0]), attr.MaxMp.Get()),
                                              INT32_MIN, INT32_MAX));
        attr.ClampMp();
        target->NotifyShowAttribChanged(0);
        return true;
    }
    bool GetActionText(char* buf, int size, QvExpr*, int argc, QvExprValue** args) override {
        if (argc < 1) return false;
        return WriteMsg(buf, size, "MSG_ADDMPRATE", double(ToFloat(args[0])) * 100.0);
    }
};

class CExpr_AbsorbMp final : public CGameExprCall {
public:
    CExpr_AbsorbMp() : CGameExprCall("AbsorbMp", 1, ANY_COUNT, "nn") {}
    bool OnCall(QvExpr* expr, int argc, QvExprValue** args, QvExprValue*) override {
        CGameCreature* target = Target();
        CReleaseAction* release = Ctx().m_pRelease;
        // Two creatures take part, the one from Target() and the release's own target. Without a
        // release, or when its target is not a creature, the call fails.
        CGameCreature* from = release ? release->m_Target.GetCreature() : nullptr;
        if (!target || argc < 1 || !from) return false;
        // A removal succeeds without moving mana again. The test comes after the null checks, so a
        // removal run can still fail when a creature is missing.
        if (Removal(expr)) return true;
        target->TransferMp(from, ToInt(args[0]), argc > 1 ? ToFloat(args[1]) : 1.0f);
        return true;
    }
};

}  // namespace

// Appends one object per function to out. The objects are function statics, built on the first
// call and kept until program exit, so the receiver must not delete them. A second call would
// append the same pointers again.
void AddAttrCalls(std::vector<CGameExprCall*>& out) {
    static CExpr_AddStr str;
    static CExpr_AddDex dex;
    static CExpr_AddWis wis;
    static CExpr_AddCon con;
    static CExpr_AddDps dps;
    static CExpr_AddMaxHp maxHp;
    static CExpr_AddMaxMp maxMp;
    static CExpr_AddParry parry;
    static CExpr_AddDodge dodge;
    static CExpr_AddHpReg hpReg;
    static CExpr_AddMpReg mpReg;
    static CExpr_AddUltraHeal ultraHeal;
    static CExpr_AddUltraHate ultraHate;
    static CExpr_AddAbsorbHp absorbHp;
    static CExpr_AddAbsorbMp absorbMp;
    static CExpr_AddMaxHpRate maxHpRate;
    static CExpr_AddMaxMpRate maxMpRate;
    static CExpr_AddSpeedRate speedRate;
    static CExpr_AddHpRegRate hpRegRate;
    static CExpr_AddMpRegRate mpRegRate;
    static CExpr_AddUltraHealRate ultraHealRate;
    static CExpr_AddUltraHateRate ultraHateRate;
    static CExpr_AddDmg dmg;
    static CExpr_AddDmgRate dmgRate;
    static CExpr_AddArmor armor;
    static CExpr_AddArmorRate armorRate;
    static CExpr_AddUltraDmg ultraDmg;
    static CExpr_AddDmgRebound rebound;
    static CExpr_AddDeltaDmg deltaDmg;
    static CExpr_AddDeltaDmgRate deltaDmgRate;
    static CExpr_AddDeltaCriticalDmg critDmg;
    static CExpr_AddDeltaCriticalRate critRate;
    static CExpr_AddHitRate hitRate;
    static CExpr_AddDodgeRate dodgeRate;
    static CExpr_AddParryRate parryRate;
    static CExpr_AddExpRate expRate;
    static CExpr_AddNimbusRate nimbusRate;
    static CExpr_AddPk pk;
    static CExpr_AddGodPower godPower;
    static CExpr_AddNimbus nimbus;
    static CExpr_AddDmgPreReceive shield;
    static CExpr_AddHp addHp;
    static CExpr_AddHpByRate addHpByRate;
    static CExpr_AddMp addMp;
    static CExpr_AddMpByRate addMpByRate;
    static CExpr_AbsorbMp absorb;
    // This list is separate from the declarations above: an object left out here is built but does
    // not reach the caller, so a new function needs both a declaration and an entry.
    out.insert(out.end(), {&str, &dex, &wis, &con, &dps, &maxHp, &maxMp, &parry, &dodge, &hpReg, &mpReg, &ultraHeal,
                           &ultraHate, &absorbHp, &absorbMp, &maxHpRate, &maxMpRate, &speedRate, &hpRegRate, &mpRegRate,
                           &ultraHealRate, &ultraHateRate, &dmg, &dmgRate, &armor, &armorRate, &ultraDmg, &rebound,
                           &deltaDmg, &deltaDmgRate, &critDmg, &critRate, &hitRate, &dodgeRate, &parryRate, &expRate,
                           &nimbusRate, &pk, &godPower, &nimbus, &shield, &addHp, &addHpByRate, &addMp, &addMpByRate,
                           &absorb});
}

}  // namespace game_expr
