/*
 * Turns levels, party and colour indices, item types and smith levels into combat, monster and
 * item numbers, and ratings back into rates. Four level curves feed the formulas; item values then
 * take party and colour factors, a smith row where one applies, and a share for the item type. The
 * smith table, its cap, the nimbus rate and three lookup callbacks are file-wide state, so the
 * setters must run before the formulas that read them. Intermediate rounding to float and
 * truncation to int are part of the results, so reordering the arithmetic can change values by
 * one.
 */
#include "game_formula.h"

#include "qv_math.h"
#include "qv_numeric.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {
// A decimal constant as the single-precision value it is stored as.
constexpr double F(float value) { return double(value); }
// Toward zero, held to the int range (NaN is 0).
int32_t Trunc(double value) { return qv_base::qvTruncSaturate<int32_t>(value); }
// Levels can come from data cells (an expression's argument): the curves are
// worked in 64 bits and held to the int range rather than overflowing.
int32_t Saturate(int64_t value) { return qv_base::qvSaturate<int32_t>(value); }

// Row 0 also serves as the fallback for smith levels out of range, so it must hold usable rates.
SSmithLevel g_aSmith[SMITH_LEVEL_COUNT];
// Highest smith level accepted, inclusive.
int32_t g_nMaxSmith = 9;
LevelExpLookup g_pLevelExp = nullptr;
GodLevelExpLookup g_pGodLevelExp = nullptr;
MessageTextLookup g_pMessageText = nullptr;

// Falls back to the key itself, so a missing table or entry still yields visible text.
const char* MessageText(const char* key) {
    const char* text = g_pMessageText ? g_pMessageText(key) : nullptr;
    return text ? text : key;
}
float g_fNimbusMaxRate = 1.0f;

// Types outside 3 to 8 get 0, which makes the armour and dodge formulas built on this give 0 for
// them.
double ItemTypeFactorArmor(int32_t type) {
    switch (type) {
    case 3: return F(0.25f);
    case 4: return F(0.15f);
    case 5: return F(0.2f);
    case 6: return F(0.1f);
    case 7: return F(0.15f);
    case 8: return F(0.15f);
    default: return 0.0;
    }
}
}  // namespace

// The division drops its fraction before the sum: level 10 gives l = 15, 225 / 30 = 7, result 22.
int32_t LevelCurveS(int32_t level) {
    const int64_t l = int64_t(level) + 5;
    return Saturate(l * l / 30 + l);
}
// Level 10: 22 * 13.5 = 297.
int32_t LevelCurveV(int32_t level) { return Trunc(double(LevelCurveS(level)) * 18 * 0.75); }
int32_t LevelCurveB(int32_t level) { return Saturate(65 * (int64_t(level) + 5)); }
int32_t LevelCurveD(int32_t level) { return Saturate(45 * (int64_t(level) + 5)); }

// Below one in a million it answers false without drawing; otherwise it uses two draws, even when
// p is 1 or more and the answer is certain. With p = 0.25, r must be under 250000.
bool RandomChance(double p) {
    if (p < 1e-6) return false;
    // Separate statements fix the order of the two draws; within one expression the compiler could
    // choose either order.
    const uint32_t high = uint32_t(qv_base::qvmRand());
    const uint32_t low = uint32_t(qv_base::qvmRand());
    const uint32_t r = ((high << 16) | low) % 1000000u;
    return p * 1000000.0 > double(r);
}

// Full rate up to 3 levels apart, then a tenth less per level: 5 apart gives 0.8, 13 or more gives
// 0.
float GetLevelDiffRate(int32_t levelA, int32_t levelB) {
    if (levelA <= 0 || levelB <= 0) return 0.0f;
    const int32_t d = std::abs(levelA - levelB);
    if (d <= 3) return 1.0f;
    return float(std::max(0.0, 1.0 - (d - 3) * F(0.1f)));
}

// The first k levels of disadvantage are free, then each costs 0.05 down to a floor of 0.25.
// Attacker 10, target 18, k 3: 5 levels count, so 0.75.
float GetLevelHitChanceByLevels(int32_t attackerLevel, int32_t targetLevel, int32_t k) {
    if (attackerLevel >= targetLevel - k) return 1.0f;
    return float(std::max(F(0.25f), 1.0 - (targetLevel - attackerLevel - k) * F(0.05f)));
}

// The widened float lies just under 0.95, so 100 gives 94, not 95. The floor of 1 keeps small hits
// from truncating to 0.
int32_t GetDamageMin(int32_t dmg) { return std::max(1, Trunc(dmg * F(0.95f))); }
// 1.05f is also slightly low: 100 gives 104.
int32_t GetDamageMax(int32_t dmg) { return Trunc(dmg * F(1.05f)); }
int32_t GetHealPerSecond(int32_t level) { return Trunc(LevelCurveS(level) * 1.5); }

// Scales the damage up so that taking off a share b leaves 1.5 times the curve. Level 30: b = 0.3,
// 75 * 1.5 / 0.7 = 160. As b stays at or below 0.8, the divisor cannot reach zero.
int32_t GetBossDps(int32_t level) {
    const double low = F(0.3f) - F(0.1f);
    const double high = F(0.5f) - F(0.3f);
    float b;
    if (level <= 30) b = float(F(0.1f) + (double(level) - 1) * low / 29);
    else if (level <= 60) b = float(F(0.3f) + (level - 30) * high / 30);
    else if (level <= 90) b = float(0.5 + (level - 30) * high / 60);
    else b = 0.8f;
    return Trunc(LevelCurveS(level) * 1.5 / (1.0 - double(b)));
}

int32_t GetBaseArmor(int32_t level) { return LevelCurveB(level); }

// Solves reduction = armour / (armour + LevelCurveB) for the armour. Reduction must stay below 1.
// Level 15 at 0.1: 1300 * 0.1 / 0.9 = 144.
int32_t GetArmorFromReduction(float reduction, int32_t level) {
    return Trunc(LevelCurveB(level) * double(reduction) / (1.0 - double(reduction)));
}

// Party 1 and unlisted values leave x unchanged; party 5 ends at 0.75 of it.
float ScaleByParty(int32_t party, float x) {
    switch (party) {
    case 0: return float(x * F(1.35f));
    case 2: return float(x * 1.25);
    case 3: return float(x * F(1.1f));
    case 4: return float(x * F(0.95f));
    case 5: return float(float(x * 1.5) * 0.5);
    default: return x;
    }
}

float GetPartyConFactor(int32_t party) {
    switch (party) {
    case 0: return 1.25f;
    case 1: return 1.5f;
    case 2: return 1.4f;
    case 3: return 1.3f;
    case 4: return 1.28f;
    default: return 1.0f;
    }
}

// A colour outside the table gives 0, which wipes out the product it enters; the first argument
// has no effect.
float GetColourFactorA(int32_t, int32_t colour) {
    static constexpr float TABLE[8] = {1.0f, 1.0f, 1.25f, 1.5f, 1.75f, 2.0f, 2.25f, 2.5f};
    return colour >= 0 && colour < 8 ? TABLE[colour] : 0.0f;
}

float GetColourFactorB(int32_t, int32_t colour) {
    static constexpr float TABLE[8] = {1.0f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 3.5f, 4.0f};
    return colour >= 0 && colour < 8 ? TABLE[colour] : 0.0f;
}

// Level 0 counts as level 1, where the curve is 7.
float GetPartyDps(int32_t level, int32_t party) {
    if (level == 0) level = 1;
    return float(double(ScaleByParty(party, 1.0f)) * LevelCurveS(level));
}

float GetPartyHp(int32_t level, int32_t party) {
    if (level == 0) level = 1;
    return float(LevelCurveV(level) * double(GetPartyConFactor(party)));
}

// x0 and x1 must differ. Nothing clamps x, so values outside the range extrapolate.
float LerpLevel(int32_t x0, float y0, int32_t x1, float y1, int32_t x) {
    return float(y0 + double(y1 - y0) * (x - x0) / (x1 - x0));
}

// Multiplies three level ramps onto the health curve. Level 30: a = 0.8, b = 1.2, c = 1, so 1012 *
// 0.96 = 971.
int32_t GetMonsterHp(int32_t level) {
    const float a = level <= 10 ? float(0.5 + (double(level) - 1) * F(0.3f) / 9) : 0.8f;
    const float b = level <= 10 ? 1.0f : level <= 60 ? float(1.0 + (level - 10) * 0.5 / 50) : 1.5f;
    const float c = level <= 30   ? 1.0f
                    : level <= 60 ? float(1.0 + (level - 30) * 0.25 / 30)
                    : level <= 90 ? LerpLevel(60, 1.25f, 90, 1.5f, level)
                                  : 1.0f;
    return Trunc(LevelCurveV(level) * double(a) * double(b) * double(c));
}

// The ramp starts at 0.5 on level 1 and reaches 1 at level 10, where 22 / 3 gives 7.
int32_t GetMonsterDps(int32_t level) {
    const float c = level <= 10   ? float(0.5 + (double(level) - 1) * 0.5 / 9)
                    : level <= 30 ? 1.0f
                    : level <= 60 ? float(1.0 + (level - 30) * 0.25 / 30)
                    : level <= 90 ? LerpLevel(60, 1.25f, 90, 1.5f, level)
                                  : 1.0f;
    return Trunc(LevelCurveS(level) * double(c) / 3);
}

// Level 1 has no armour; from level 10 to 90 a quarter of the curve applies: level 10 gives 975 *
// 0.25 = 243.
int32_t GetMonsterArmor(int32_t level) {
    const float c = level <= 10 ? float((double(level) - 1) * 0.25 / 9) : level <= 90 ? 0.25f : 1.0f;
    return Trunc(LevelCurveB(level) * double(c));
}

// Dividing first makes steps of ten levels: 20 to 29 all give 2 * 50 + 55 = 155.
int32_t GetMonsterExp(int32_t level) { return level / 10 * 50 + 55; }
int32_t GetMonsterNimbus(int32_t level) { return (level / 10 * 50 + 55) / 6; }
int32_t GetMonsterGold(int32_t level) { return level / 2 + 6; }

// Copies the rows, so the caller's span need not outlive the call. Rows beyond the table size are
// ignored, and a short span resets the remaining rows to defaults.
void SetSmithLevels(std::span<const SSmithLevel> levels) {
    for (int32_t i = 0; i < SMITH_LEVEL_COUNT; ++i)
        g_aSmith[i] = size_t(i) < levels.size() ? levels[size_t(i)] : SSmithLevel{};
}

void SetMaxSmithLevel(int32_t level) { g_nMaxSmith = level; }

// Checks both the configured cap and the array size, so a cap set too high cannot index past the
// table. The reference shows later SetSmithLevels changes.
const SSmithLevel& GetSmithLevel(int32_t smith) {
    if (smith < 0 || smith > g_nMaxSmith || smith >= SMITH_LEVEL_COUNT) smith = 0;
    return g_aSmith[smith];
}

// Level 10, colour 2, party 1: inner = 22 * 0.25 = 5.5, then 1.5 * 5.5 * 5 = 41.
int32_t GetItemMainAttrBase(int32_t level, int32_t colour, int32_t party) {
    const float inner = float(double(ScaleByParty(party, 1.0f)) * LevelCurveS(level) * 0.25);
    return Trunc(double(GetColourFactorB(level, colour)) * double(inner) * 5);
}

// Takes the type's share of the already truncated base: 41 at type 1 is 8.2, so 8. Types outside 1
// to 10 give 0.
int32_t GetItemMainAttr(int32_t level, int32_t colour, int32_t party, int32_t type) {
    static constexpr float FACTOR[11] = {0.0f,  0.2f, 0.05f, 0.2f,  0.15f, 0.1f,
                                         0.1f,  0.05f, 0.1f, 0.02f, 0.02f};
    const double f = type >= 1 && type <= 10 ? F(FACTOR[type]) : 0.0;
    return Trunc(GetItemMainAttrBase(level, colour, party) * f);
}

int32_t GetItemMainAttr1(int32_t level, int32_t colour, int32_t party, int32_t type) {
    return GetItemMainAttr(level, colour, party, type);
}
int32_t GetItemMainAttr2(int32_t level, int32_t colour, int32_t party, int32_t type) {
    return GetItemMainAttr(level, colour, party, type);
}

// Takes half the health curve, less five times a main-stat term whose division keeps its fraction,
// unlike LevelCurveS. Level 10: 148.5 - 57.5 = 91; colour 2 and party 1 then give 1.5 * 1.5 * 91 /
// 5 = 40.
int32_t GetItemConBase(int32_t level, int32_t colour, int32_t party) {
    const float d = float(LevelCurveV(level) * 0.5 - ((level + 5) * (level + 5) / 30.0 * F(0.2f) + level) * 5);
    return Trunc(double(GetColourFactorB(level, colour)) * (double(GetPartyConFactor(party)) * double(d) / 5));
}

int32_t GetItemCon(int32_t level, int32_t colour, int32_t party, int32_t type) {
    // Type 2 bypasses the base and the share table, whose entry for it is never read. Level 10,
    // colour 2, party 1 gives 12.
    if (type == 2)
        return Trunc(double(GetPartyConFactor(party)) * double(GetColourFactorB(level, colour)) *
                     ((level + 5) * (level + 5) / 30.0 * F(0.2f) + level) * 0.5);
    static constexpr float FACTOR[11] = {0.0f, 0.1f, 0.0f, 0.2f, 0.15f, 0.2f, 0.1f, 0.1f, 0.15f, 0.02f, 0.02f};
    const double f = type >= 1 && type <= 10 ? F(FACTOR[type]) : 0.0;
    return Trunc(GetItemConBase(level, colour, party) * f);
}

int32_t GetItemWeaponDps(int32_t level, int32_t colour, int32_t party, int32_t smith) {
    const SSmithLevel& entry = GetSmithLevel(smith);
    const float w = float(double(ScaleByParty(party, 1.0f)) * double(GetColourFactorA(level, colour)) *
                          LevelCurveS(level));
    // The smith additions come after the rate, so they are not multiplied by it.
    return Trunc(double(entry.m_fDamageRate) * double(w) + 3 * smith + double(uint32_t(entry.m_nDamageBonus)));
}

// Party and colour add up to a reduction share s, at most 0.7, which smithing raises before it is
// converted back to armour.
int32_t GetItemArmorBase(int32_t level, int32_t colour, int32_t party, int32_t smith) {
    static constexpr float P[5] = {0.2f, 0.45f, 0.3f, 0.22f, 0.25f};
    static constexpr float Q[8] = {0.0f, 0.0f, 0.08f, 0.15f, 0.18f, 0.21f, 0.23f, 0.25f};
    const double p = party >= 0 && party < 5 ? F(P[party]) : 0.0;
    const double q = colour >= 0 && colour < 8 ? F(Q[colour]) : 0.0;
    const float s = float(p + q);
    // The rate divides the damage let through, not the armour: s = 0.6 with rate 1.25 lets 0.32
    // through, so r = 0.68. The rate must be positive, which also keeps r below 1.
    const float r = float(1.0 - (1.0 - double(s)) / double(GetSmithLevel(smith).m_fArmorRate));
    return Trunc(LevelCurveB(level) * double(r) / (1.0 - double(r)));
}

int32_t GetItemArmor(int32_t level, int32_t colour, int32_t party, int32_t type, int32_t smith) {
    return Trunc(GetItemArmorBase(level, colour, party, smith) * ItemTypeFactorArmor(type));
}

// Only types 3 to 5 absorb. Each smith level adds a tenth of the item level, at least 2: smith 5
// at level 45 adds 20 to the row's bonus.
int32_t GetItemDamageAbsorb(int32_t, int32_t level, int32_t, int32_t, int32_t type, int32_t smith) {
    if (type < 3 || type > 5) return 0;
    const uint32_t bonus = uint32_t(GetSmithLevel(smith).m_nArmorBonus);
    return int32_t(bonus + uint32_t(smith * std::max(2, level / 10)));
}

int32_t GetItemMagicArmorBase(int32_t, int32_t level, int32_t, int32_t, int32_t smith) {
    const double b = double(float(LevelCurveB(level)));
    const float r = float(1.0 - F(0.65f) / double(GetSmithLevel(smith).m_fArmorRate));
    // Subtracts the armour of the unsmithed 0.35 share, leaving only the gain from smithing: rate
    // 1 gives 0; level 15 at rate 1.3 gives 1300 - 700 = 600.
    return Trunc(b * double(r) / (1.0 - double(r))) - Trunc(b * F(0.35f) / F(0.65f));
}

int32_t GetItemMagicArmor(int32_t damageType, int32_t level, int32_t colour, int32_t party, int32_t type,
                          int32_t smith) {
    // Must precede the smith test: type 10 gets its fixed tenth reduction even unsmithed, and its
    // armour type factor is 0.
    if (type == 10) return GetArmorFromReduction(0.1f, level);
    if (smith == 0) return 0;
    return Trunc(GetItemMagicArmorBase(damageType, level, colour, party, smith) * ItemTypeFactorArmor(type));
}

// Turns a share d into a rating with d / (1 - d), truncating before the type factor. Level 15,
// colour 3, type 5, party not 2: 900 * 0.3 / 0.7 = 385, then 77. At most d is 0.8, so the divisor
// stays positive.
int32_t GetItemDodge(int32_t level, int32_t colour, int32_t party, int32_t type) {
    static constexpr float D[8] = {0.0f, 0.0f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f};
    float d = colour >= 0 && colour < 8 ? D[colour] : 0.0f;
    if (party == 2) d = float(double(d) + F(0.1f));
    const int32_t inner = Trunc(LevelCurveD(level) * double(d) / (1.0 - double(d)));
    return Trunc(ItemTypeFactorArmor(type) * inner);
}

// Truncates twice: level 15, colour 3 gives 158, and type 3 takes a quarter, 39.
int32_t GetItemCriticalHit(int32_t level, int32_t colour, int32_t, int32_t type) {
    static constexpr float FACTOR[9] = {0.0f, 0.1f, 0.05f, 0.25f, 0.1f, 0.2f, 0.05f, 0.1f, 0.1f};
    static constexpr float D[8] = {0.0f, 0.0f, 0.1f, 0.15f, 0.2f, 0.25f, 0.3f, 0.35f};
    const double f = type >= 1 && type <= 8 ? F(FACTOR[type]) : 0.0;
    const double d = colour >= 0 && colour < 8 ? F(D[colour]) : 0.0;
    return Trunc(f * Trunc(LevelCurveD(level) * d / (1.0 - d)));
}

// Unlike the dodge and critical tables, colours 0 and 1 have a non-zero share here.
int32_t GetItemParry(int32_t level, int32_t colour, int32_t party, int32_t type) {
    if (party != 1 || type != 1) return 0;
    static constexpr float D[8] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
    const double d = colour >= 0 && colour < 8 ? F(D[colour]) : 0.0;
    return Trunc(LevelCurveD(level) * d / (1.0 - d));
}

int32_t GetItemDodgeRate(int32_t level, int32_t colour, int32_t, int32_t type) {
    if (type != 9 || colour < 2 || colour > 7) return 0;
    // Both divisions truncate: level 95 gives 4, then 2. Colour only decides eligibility, not the
    // amount.
    return std::max(1, level / 20 / 2);
}
int32_t GetItemCriticalHitRate(int32_t level, int32_t colour, int32_t party, int32_t type) {
    return GetItemDodgeRate(level, colour, party, type);
}
int32_t GetItemParryRate(int32_t level, int32_t colour, int32_t party, int32_t type) {
    return GetItemDodgeRate(level, colour, party, type);
}

// Doubling after truncation keeps the result even: level 20, colour 2 gives 3.5, then 3, then 6.
int32_t GetItemHpRecover(int32_t level, int32_t colour) {
    return 2 * Trunc(double(GetColourFactorA(level, colour)) * level / 10.0 + 1);
}
int32_t GetItemMpRecover(int32_t level, int32_t colour) {
    return 2 * Trunc(double(GetColourFactorA(level, colour)) * level / 10.0 * 1.5 + 1);
}

void SetLevelExpLookup(LevelExpLookup lookup) { g_pLevelExp = lookup; }
// Null means no lookup is installed or it has no row, so callers must test the result.
const SLevelExp* FindLevelExp(int32_t level) { return g_pLevelExp ? g_pLevelExp(level) : nullptr; }
void SetNimbusMaxRate(float rate) { g_fNimbusMaxRate = rate; }

int32_t GetMaxNimbus(int32_t level) {
    const SLevelExp* row = FindLevelExp(level);
    if (!row) return 0;
    // A next-level value of 800 gives (800 + 200) * 5 = 5000 before the rate.
    const uint32_t base = (row->m_dwNextNimbus + 200u) * 5u;
    return Trunc(double(base) * double(g_fNimbusMaxRate));
}

// Packs 0.1 to 10 into a byte with 128 as exactly 1: larger scales use the codes above, smaller
// ones go down to 1. Truncation pulls towards 1: 2.0 becomes 142, which decodes to about 1.992.
uint8_t EncodeScaleByte(float scale) {
    const float s = std::clamp(scale, 0.1f, 10.0f);
    if (s == 1.0f) return 128;
    if (s > 1.0f) return uint8_t(128 + std::min(127, Trunc((double(s) - 1) / 9 * 127)));
    return uint8_t(128 - std::min(127, Trunc((1 - double(s)) / (1 - F(0.1f)) * 127)));
}

// Each side needs the same span as in EncodeScaleByte. Byte 0, which the encoder never produces,
// decodes to slightly under 0.1.
float DecodeScaleByte(uint8_t value) {
    if (value == 128) return 1.0f;
    if (value > 128) return float((value - 128) * 9.0 / 127 + 1);
    return float(1 - (128 - value) * (1 - F(0.1f)) / 127);
}

void SetGodLevelExpLookup(GodLevelExpLookup lookup) { g_pGodLevelExp = lookup; }
// Without a lookup it returns false and leaves amount untouched.
bool FindGodLevelExp(int32_t godLevel, int32_t* amount) {
    return g_pGodLevelExp != nullptr && g_pGodLevelExp(godLevel, amount);
}

const char* GetGameMessageText(const char* key) { return MessageText(key); }

void SetMessageTextLookup(MessageTextLookup lookup) { g_pMessageText = lookup; }

// The argument is unsigned, so a negative value converted by a caller also lands on the error key.
void GetDamageTypeName(uint32_t damageType, std::string& out) {
    static constexpr const char* KEYS[7] = {"msg_phy", "msg_fire", "msg_wator", "msg_poison",
                                            "msg_light", "msg_fo", "msg_none"};
    out = MessageText(damageType < 7 ? KEYS[damageType] : "MSG_ITEM_TYPE_ERROR");
}

void GetGenderName(int32_t sex, std::string& out) {
    // Values other than 0 and 1 clear the name.
    out = sex == 0 ? MessageText("gender_man") : sex == 1 ? MessageText("gender_women") : "";
}

void GetPartyName(uint32_t party, std::string& out) {
    static constexpr const char* KEYS[5] = {"party_em", "party_fm", "party_qc", "party_bh", "party_xq"};
    out = MessageText(party < 5 ? KEYS[party] : "MSG_ITEM_TYPE_ERROR");
}

namespace {
// v / (v + k·L + c) in single precision; 0 for a denominator of 0 or less.
float RatingShare(int32_t value, int32_t level, int32_t perLevel, int32_t constant) {
    // Widened before multiplying, so a large level cannot overflow the product.
    const int64_t denominator = int64_t(value) + int64_t(perLevel) * level + constant;
    return denominator > 0 ? float(double(value) / double(denominator)) : 0.0f;
}
}  // namespace

// The sum is not clamped. At level 10, 500 dexterity gives 0.05 and a dodge of 775 gives 775 /
// 1550 = 0.5.
float GetDodgeRate(int32_t dexterity, int32_t dodge, int32_t level, float bonus) {
    return float(dexterity / 10000.0) + RatingShare(dodge, level, 45, 325) + bonus;
}

float GetParryRate(int32_t school, int32_t strength, int32_t parry, int32_t level, float bonus) {
    // Other schools get 0 even when a bonus is passed.
    if (school != 1 && school != 2) return 0.0f;
    return float(strength / 10000.0) + RatingShare(parry, level, 45, 325) + bonus;
}

float GetCritRate(int32_t school, int32_t mainStat, int32_t critical, int32_t level, float bonus) {
    float terms = 0.0f;
    // A school outside 0 to 4 loses the rating and stat terms but keeps the bonus and the flat
    // 0.02.
    if (school >= 0 && school <= 4) terms = RatingShare(critical, level, 45, 325) + float(mainStat / 20000.0);
    return terms + bonus + 0.02f;
}

// At level 10 the constant part is 1275, so 1275 armour gives 0.5 and 5100 reaches the cap.
float GetDamageReduction(int32_t armour, int32_t level) {
    return std::min(0.8f, RatingShare(armour, level, 65, 625));
}
