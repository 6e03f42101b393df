#pragma once
// The balance curves of the shared game logic: the random draw, level
// factors, damage spread, the base curves by level for parties and monsters,
// the stat curves of equipment by level, colour, party, item type and
// smithing level, the maximum nimbus and the one-byte model scale. Pure
// functions of their arguments and of the few tables installed below.
// Decimal constants are single-precision values used in double arithmetic.
// Main thread only (the tables and the random generator are unguarded).
#include <cstdint>
#include <span>
#include <string>

// The curves by level: S, V, B and D.
int32_t LevelCurveS(int32_t level);
int32_t LevelCurveV(int32_t level);
int32_t LevelCurveB(int32_t level);
int32_t LevelCurveD(int32_t level);

// True with probability p, drawn from the engine's generator; never below 1e-6.
bool RandomChance(double p);
float GetLevelDiffRate(int32_t levelA, int32_t levelB);
// The hit chance by levels; kind: 1 user against NPC, 3 user against user, else 100.
float GetLevelHitChanceByLevels(int32_t attackerLevel, int32_t targetLevel, int32_t k);

int32_t GetDamageMin(int32_t dmg);
int32_t GetDamageMax(int32_t dmg);
int32_t GetHealPerSecond(int32_t level);
int32_t GetBossDps(int32_t level);
int32_t GetBaseArmor(int32_t level);
int32_t GetArmorFromReduction(float reduction, int32_t level);

float ScaleByParty(int32_t party, float x);
float GetPartyConFactor(int32_t party);
float GetColourFactorA(int32_t level, int32_t colour);
float GetColourFactorB(int32_t level, int32_t colour);
float GetPartyDps(int32_t level, int32_t party);
float GetPartyHp(int32_t level, int32_t party);

float LerpLevel(int32_t x0, float y0, int32_t x1, float y1, int32_t x);
int32_t GetMonsterHp(int32_t level);
int32_t GetMonsterDps(int32_t level);
int32_t GetMonsterArmor(int32_t level);
int32_t GetMonsterExp(int32_t level);
int32_t GetMonsterNimbus(int32_t level);
int32_t GetMonsterGold(int32_t level);

// One smithing level (entry 0 is {0, 1.0, 0, 1.0, 0}).
struct SSmithLevel {
    int32_t m_nLevel = 0;
    float m_fDamageRate = 1.0f;
    int32_t m_nDamageBonus = 0;
    float m_fArmorRate = 1.0f;
    int32_t m_nArmorBonus = 0;
};
constexpr int32_t SMITH_LEVEL_COUNT = 21;
// Installed by the resource loader; copies at most SMITH_LEVEL_COUNT entries
// (missing ones keep entry 0's values).
void SetSmithLevels(std::span<const SSmithLevel> levels);
// The item system's maximum smithing level (9 unless it changes it).
void SetMaxSmithLevel(int32_t level);
// The entry of a smithing level; below 0 or above the maximum: entry 0.
const SSmithLevel& GetSmithLevel(int32_t smith);

int32_t GetItemMainAttrBase(int32_t level, int32_t colour, int32_t party);
int32_t GetItemMainAttr(int32_t level, int32_t colour, int32_t party, int32_t type);
int32_t GetItemMainAttr1(int32_t level, int32_t colour, int32_t party, int32_t type);
int32_t GetItemMainAttr2(int32_t level, int32_t colour, int32_t party, int32_t type);
int32_t GetItemConBase(int32_t level, int32_t colour, int32_t party);
int32_t GetItemCon(int32_t level, int32_t colour, int32_t party, int32_t type);
int32_t GetItemWeaponDps(int32_t level, int32_t colour, int32_t party, int32_t smith);
int32_t GetItemArmorBase(int32_t level, int32_t colour, int32_t party, int32_t smith);
int32_t GetItemArmor(int32_t level, int32_t colour, int32_t party, int32_t type, int32_t smith);
int32_t GetItemDamageAbsorb(int32_t ignored, int32_t level, int32_t colour, int32_t party, int32_t type,
                            int32_t smith);
int32_t GetItemMagicArmorBase(int32_t ignored, int32_t level, int32_t colour, int32_t party, int32_t smith);
int32_t GetItemMagicArmor(int32_t damageType, int32_t level, int32_t colour, int32_t party, int32_t type,
                          int32_t smith);
int32_t GetItemDodge(int32_t level, int32_t colour, int32_t party, int32_t type);
int32_t GetItemCriticalHit(int32_t level, int32_t colour, int32_t party, int32_t type);
int32_t GetItemParry(int32_t level, int32_t colour, int32_t party, int32_t type);
int32_t GetItemDodgeRate(int32_t level, int32_t colour, int32_t party, int32_t type);
int32_t GetItemCriticalHitRate(int32_t level, int32_t colour, int32_t party, int32_t type);
int32_t GetItemParryRate(int32_t level, int32_t colour, int32_t party, int32_t type);
int32_t GetItemHpRecover(int32_t level, int32_t colour);
int32_t GetItemMpRecover(int32_t level, int32_t colour);

// The experience row of a level, as the resource loader provides it.
struct SLevelExp {
    uint32_t m_dwNextExp = 0;      // experience to the next level
    uint32_t m_dwNextNimbus = 0;   // nimbus of the next level
};
using LevelExpLookup = const SLevelExp* (*)(int32_t level);
// Installed by the resource loader; null answers no row for every level.
void SetLevelExpLookup(LevelExpLookup lookup);
const SLevelExp* FindLevelExp(int32_t level);
// The god-experience row of a god level: false when there is none.
using GodLevelExpLookup = bool (*)(int32_t godLevel, int32_t* amount);
void SetGodLevelExpLookup(GodLevelExpLookup lookup);
bool FindGodLevelExp(int32_t godLevel, int32_t* amount);
// The "NimbusMaxRate" setting, 1.0 unless the client's settings change it.
void SetNimbusMaxRate(float rate);
// 0 without an experience row for the level.
int32_t GetMaxNimbus(int32_t level);

// The model scale as one byte: 128 is 1.0; the scale is held to 0.1..10.
uint8_t EncodeScaleByte(float scale);
float DecodeScaleByte(uint8_t value);

// The message-text lookup of the language tables (the key when none is
// installed or the key is unknown).
using MessageTextLookup = const char* (*)(const char* key);
void SetMessageTextLookup(MessageTextLookup lookup);
// The text of a message key through the installed lookup (the key itself when none).
const char* GetGameMessageText(const char* key);
// Display names of damage types 0..6, genders 0..1 and parties 0..4; other
// values give the "MSG_ITEM_TYPE_ERROR" text (an empty text for a gender).
void GetDamageTypeName(uint32_t damageType, std::string& out);
void GetGenderName(int32_t sex, std::string& out);
void GetPartyName(uint32_t party, std::string& out);

// The chances the character window shows (fractions: 0.8 is 80 %) for a
// character of a level; each term is rounded to single precision before the
// sum. Parry counts only for schools 1 and 2; the critical chance's first two
// terms only for schools 0 to 4 (mainStat: the school's main statistic).
// A denominator of 0 or less (only reachable with negative values) counts 0.
float GetDodgeRate(int32_t dexterity, int32_t dodge, int32_t level, float bonus);
float GetParryRate(int32_t school, int32_t strength, int32_t parry, int32_t level, float bonus);
float GetCritRate(int32_t school, int32_t mainStat, int32_t critical, int32_t level, float bonus);
// The damage an armour value takes away at a level, at most 0.8.
float GetDamageReduction(int32_t armour, int32_t level);
