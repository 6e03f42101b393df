#pragma once
// The creature attribute record: name, party, sex, appearance, the value
// triples of its statistics (base from the level rules, add from equipment and
// effects, rate in percent from effects), the per-damage-type arrays and the
// plain counters. Every creature holds the current record and a copy of what
// was last sent; the change form carries only the fields that differ.
// Hit points, mana and energy are held between 0 and their maxima by the
// record's own operations. Main thread only.
#include <cstdint>
#include <string>

namespace qv_base {
class QvMemPacket;
}

constexpr int32_t DAMAGE_TYPE_COUNT = 7;

struct SAttrValue {
    int32_t m_nBase = 0;
    int32_t m_nAdd = 0;
    int16_t m_sRate = 100;   // percent

    // (base + add) x rate as an integer, / 100 in floating point, truncated.
    int32_t Get() const { return int32_t(double((m_nBase + m_nAdd) * m_sRate) / 100.0); }
    bool operator==(const SAttrValue&) const = default;
};

struct SCreatureAttr {
    std::string Name;
    int8_t Party = 5;
    int8_t Sex = 0;
    int8_t Appearance0 = 0;
    int8_t Appearance1 = 0;
    SAttrValue MaxHp;
    SAttrValue Dps;
    SAttrValue Str;
    SAttrValue Dex;
    SAttrValue Wis;
    SAttrValue Con;
    SAttrValue Dmg[DAMAGE_TYPE_COUNT];
    SAttrValue Armor[DAMAGE_TYPE_COUNT];
    float DeltaCriticalRate[DAMAGE_TYPE_COUNT] = {};
    float DeltaCriticalDmg[DAMAGE_TYPE_COUNT] = {};
    float DeltaDmgRate[DAMAGE_TYPE_COUNT] = {};
    float DeltaDmg[DAMAGE_TYPE_COUNT] = {};
    float ParryRate = 0;
    float DodgeRate = 0;
    float CriticalRate = 0;
    float HitRate = 0;
    SAttrValue Speed{100, 0, 100};
    SAttrValue AttackInterval;
    SAttrValue Parry;
    SAttrValue Dodge;
    SAttrValue Critical;
    SAttrValue HpReg;
    SAttrValue Misc3;
    SAttrValue Misc4;
    SAttrValue Misc5;
    SAttrValue AbsorbHp;
    SAttrValue UltraHeal;
    SAttrValue UltraDmg[DAMAGE_TYPE_COUNT];
    SAttrValue UltraHate;
    int32_t DmgRebound[DAMAGE_TYPE_COUNT] = {};
    SAttrValue MaxMp;
    SAttrValue MpReg;
    SAttrValue MaxEnergy{100, 0, 100};
    SAttrValue Misc6{20, 0, 100};
    SAttrValue AbsorbMp;
    SAttrValue Misc7;   // points off the experience a death penalty takes
    SAttrValue Misc8;   // points off the nimbus a death penalty takes
    int32_t Hp = 0;
    int32_t Mp = 0;
    int32_t Pk = 0;
    int16_t Level = 1;
    uint32_t Exp = 0;
    int32_t Nimbus = 0;
    int32_t Talent = 0;
    int32_t Energy = 50;
    int32_t Points = 0;
    int32_t Combo = 0;
    int16_t GodLevel = 0;
    int32_t GodExp = 0;
    int32_t MiscValue = 0;   // god power, 0 .. value of Misc9
    SAttrValue Misc9;
    SAttrValue Misc10;
    int32_t Money = 0;

    int32_t ClampHp();
    int32_t ClampMp();
    void ClampEnergy();
    int32_t SetHp(int32_t hp);
    int32_t AddHp(int32_t hp);
    int32_t SetMp(int32_t mp);
    int32_t AddMp(int32_t mp);
    void AddEnergy(int32_t energy);
    void FillHpMp();
    // 1..99 only: stores, recomputes and fills hit points and mana.
    void SetLevel(int32_t level);
    void RecomputeLevelAttributes();
    int32_t AddCombo();
    float GetComboFactor() const;

    // Chances and armour reduction against the level of the other side.
    float GetParryChance(int32_t level) const;
    float GetDodgeChance(int32_t level) const;
    float GetCriticalChance(int32_t level) const;
    float GetArmorReduction(int32_t level, int32_t damageType) const;

    // The view form, both directions by the packet's mode. A read that fails
    // leaves the record as it was.
    void SerializeView(qv_base::QvMemPacket* packet);
    // Writes the diff against last (every entry's bit, then its value), or,
    // reading, makes every field whose bit is 0 last's value.
    void SerializeDiff(qv_base::QvMemPacket* packet, const SCreatureAttr& last);
    // Copies the fields the view form carries.
    void CopyViewFields(const SCreatureAttr& from);
    // Whether any field differs (the fields the diff does not carry included).
    bool DiffersFrom(const SCreatureAttr& other) const;
};

// The party's main stat x 0.2 (Str for 1, Dex for 2, Wis for 0, 3 and 4).
float GetBaseDamage(const SCreatureAttr& attr);
