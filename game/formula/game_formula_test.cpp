/*
 * Pins the formula library to known results, mostly by exact equality, so a change in rounding or
 * clamping shows up as a failed case. Several tests work through state that outlives them: the
 * random seed, the smithing table and the message lookup. The smithing and message tests therefore
 * put back an empty table and a null lookup at their end. Smithing and display-name tests must
 * install their data before they call the functions that read it.
 */
#include "game_formula.h"

#include "qv_math.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Each row pairs a printable label with a call and its expected result. The smallest level is
// spelt -2147483647 - 1 because 2147483648 does not fit a 32-bit int before the minus applies.
TEST(GameFormula, IntegerCurvesAtTheirReferencePoints) {
    const struct {
        const char* name;
        std::function<int32_t()> f;
        int32_t expected;
    } cases[] = {
        {"GetDamageMin(100)", [] { return GetDamageMin(100); }, 94},
        {"GetDamageMax(100)", [] { return GetDamageMax(100); }, 104},
        {"GetDamageMin(1)", [] { return GetDamageMin(1); }, 1},
        {"GetDamageMin(0)", [] { return GetDamageMin(0); }, 1},
        {"S(1)", [] { return LevelCurveS(1); }, 7},
        {"V(1)", [] { return LevelCurveV(1); }, 94},
        {"B(1)", [] { return LevelCurveB(1); }, 390},
        {"D(1)", [] { return LevelCurveD(1); }, 270},
        {"S(99)", [] { return LevelCurveS(99); }, 464},
        // Levels from data cells: held to the int range, never overflowing.
        {"S(46336)", [] { return LevelCurveS(46336); }, 71629283},
        {"S(2147483647)", [] { return LevelCurveS(2147483647); }, 2147483647},
        {"V(2147483647)", [] { return LevelCurveV(2147483647); }, 2147483647},
        {"B(2147483647)", [] { return LevelCurveB(2147483647); }, 2147483647},
        {"D(-2147483648)", [] { return LevelCurveD(-2147483647 - 1); }, -2147483647 - 1},
        {"GetMonsterHp(-2147483648)", [] { return GetMonsterHp(-2147483647 - 1); }, -2147483647 - 1},
        {"GetMonsterDps(-2147483648)", [] { return GetMonsterDps(-2147483647 - 1); }, -2147483647 - 1},
        {"GetMonsterArmor(-2147483648)", [] { return GetMonsterArmor(-2147483647 - 1); }, 2147483647},
        {"GetBossDps(-2147483648)", [] { return GetBossDps(-2147483647 - 1); }, 217},
        {"GetMonsterArmor(1)", [] { return GetMonsterArmor(1); }, 0},
        {"GetMonsterArmor(90)", [] { return GetMonsterArmor(90); }, 1543},
        {"GetMonsterArmor(91)", [] { return GetMonsterArmor(91); }, 6240},
        {"GetMonsterHp(1)", [] { return GetMonsterHp(1); }, 47},
        {"GetMonsterDps(1)", [] { return GetMonsterDps(1); }, 1},
        {"GetMonsterExp(35)", [] { return GetMonsterExp(35); }, 205},
        {"GetMonsterNimbus(35)", [] { return GetMonsterNimbus(35); }, 34},
        {"GetMonsterGold(35)", [] { return GetMonsterGold(35); }, 23},
        {"GetHealPerSecond(1)", [] { return GetHealPerSecond(1); }, 10},
        {"GetBossDps(1)", [] { return GetBossDps(1); }, 11},
        {"GetArmorFromReduction(0.5, 1)", [] { return GetArmorFromReduction(0.5f, 1); }, 390},
        {"GetItemDodgeRate(45,3,0,9)", [] { return GetItemDodgeRate(45, 3, 0, 9); }, 1},
        {"GetItemDodgeRate(85,3,0,9)", [] { return GetItemDodgeRate(85, 3, 0, 9); }, 2},
        {"GetItemDodgeRate(85,3,0,8)", [] { return GetItemDodgeRate(85, 3, 0, 8); }, 0},
        {"GetItemCriticalHitRate(85,1,0,9)", [] { return GetItemCriticalHitRate(85, 1, 0, 9); }, 0},
        {"GetItemParry(1,0,1,1)", [] { return GetItemParry(1, 0, 1, 1); }, 30},
        {"GetItemParry(1,0,2,1)", [] { return GetItemParry(1, 0, 2, 1); }, 0},
        {"GetItemHpRecover(10,3)", [] { return GetItemHpRecover(10, 3); }, 4},
        {"GetItemMainAttrBase(1,2,1)", [] { return GetItemMainAttrBase(1, 2, 1); }, 13},
        {"GetItemMainAttr(1,2,1,1)", [] { return GetItemMainAttr(1, 2, 1, 1); }, 2},
        {"GetItemMagicArmor(0,1,2,1,10,0)", [] { return GetItemMagicArmor(0, 1, 2, 1, 10, 0); }, 43},
        {"GetItemMagicArmor(0,1,2,1,3,0)", [] { return GetItemMagicArmor(0, 1, 2, 1, 3, 0); }, 0},
    };
    // EXPECT_EQ carries on after a mismatch, so one run reports every wrong row, and the label
    // tells which curve it was.
    for (const auto& c : cases) EXPECT_EQ(c.f(), c.expected) << c.name;
}

// A gap of 3 levels still gives the full rate, 4 gives 0.9 and 20 gives 0. A level of 0 or less on
// either side also gives 0.
TEST(GameFormula, LevelDifferenceAndHitChance) {
    EXPECT_EQ(GetLevelDiffRate(20, 23), 1.0f);
    EXPECT_EQ(GetLevelDiffRate(20, 24), 0.9f);
    EXPECT_EQ(GetLevelDiffRate(20, 40), 0.0f);
    EXPECT_EQ(GetLevelDiffRate(0, 5), 0.0f);
    EXPECT_EQ(GetLevelDiffRate(5, -1), 0.0f);
    EXPECT_EQ(GetLevelHitChanceByLevels(10, 11, 1), 1.0f);
    // A target one level higher costs nothing, so three levels higher costs two steps of 0.05,
    // about 0.9. The sum is done in double and rounded once, as the library does with its
    // constants.
    EXPECT_EQ(GetLevelHitChanceByLevels(10, 13, 1), float(1.0 - 2 * double(0.05f)));
    EXPECT_EQ(GetLevelHitChanceByLevels(1, 90, 3), 0.25f);
}

TEST(GameFormula, RandomChanceDrawsOnlyAboveTheFloor) {
    // The known seed lets the next check prove that a chance under 1e-6 returns before the
    // generator moves.
    qv_base::qvmSRand(1234);
    EXPECT_FALSE(RandomChance(0.0000005));
    EXPECT_EQ(qv_base::qvmRandSeed(), 1234);   // no draw
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(RandomChance(1.0));
    // With p = 0.25, 2000 draws should hit about 500 times with a standard deviation near 19, so
    // the bounds leave about five deviations on each side.
    int hits = 0;
    for (int i = 0; i < 2000; ++i) hits += RandomChance(0.25) ? 1 : 0;
    EXPECT_GT(hits, 400);
    EXPECT_LT(hits, 600);
}

// The byte has two linear halves of 127 steps. A scale of 5.5 lies midway from 1 to 10 and gives
// 191; 0.55 lies midway from 0.1 to 1 and gives 65.
TEST(GameFormula, ScaleByteBothWays) {
    const struct {
        float scale;
        uint8_t byte;
    } cases[] = {{1.0f, 128}, {10.0f, 255}, {20.0f, 255}, {0.1f, 1}, {0.05f, 1}, {5.5f, 191}, {0.55f, 65}};
    for (const auto& c : cases) EXPECT_EQ(EncodeScaleByte(c.scale), c.byte) << c.scale;
    EXPECT_EQ(DecodeScaleByte(128), 1.0f);
    EXPECT_EQ(DecodeScaleByte(255), 10.0f);
    EXPECT_NEAR(DecodeScaleByte(1), 0.1f, 1e-6f);
}

TEST(GameFormula, SmithLevelsOutsideTheMaximumUseEntryZero) {
    SSmithLevel levels[SMITH_LEVEL_COUNT];
    // Each entry gets its own bonus, so a result shows which entry was used: 90 can only come from
    // level 9.
    for (int i = 0; i < SMITH_LEVEL_COUNT; ++i) levels[i] = {i, 1.0f + i * 0.1f, i * 10, 1.0f + i * 0.05f, i * 2};
    SetSmithLevels(levels);
    SetMaxSmithLevel(9);
    EXPECT_EQ(GetSmithLevel(12).m_nDamageBonus, 0);
    EXPECT_EQ(GetSmithLevel(12).m_fDamageRate, 0.0f * 0 + 1.0f);
    EXPECT_EQ(GetSmithLevel(-1).m_nLevel, 0);
    EXPECT_EQ(GetSmithLevel(9).m_nDamageBonus, 90);
    // Smithing adds to a weapon: rate x w + 3 x smith + bonus.
    EXPECT_EQ(GetItemWeaponDps(1, 1, 1, 0), 7);
    // The weapon value w is 7 here, so level 2 gives 8.4 + 6 + 20 = 34.4, cut to 34.
    EXPECT_EQ(GetItemWeaponDps(1, 1, 1, 2), int32_t(double(1.2f) * 7 + 6 + 20));
    // Level 12 is over the maximum and takes entry 0's rate and bonus, but 3 x 12 still counts,
    // giving 43.
    EXPECT_EQ(GetItemWeaponDps(1, 1, 1, 12), 7 + 36);
    SetSmithLevels({});
}

}  // namespace

namespace {

// Answers a known key with the key minus its first four characters, so a test can tell a looked-up
// text from an echoed key. The strings are static because the returned pointer must outlive the
// call.
const char* Texts(const char* key) {
    static const std::string known[] = {"msg_fire", "party_xq", "gender_women", "MSG_ITEM_TYPE_ERROR"};
    for (const std::string& k : known)
        if (k == key) return k == "MSG_ITEM_TYPE_ERROR" ? "\xB4\xED\xCE\xF3" : k.c_str() + 4;
    return nullptr;
}

TEST(GameFormula, DisplayNamesComeFromTheMessageTexts) {
    SetMessageTextLookup(&Texts);
    std::string text;
    GetDamageTypeName(1, text);
    EXPECT_EQ(text, "fire");
    GetDamageTypeName(7, text);
    EXPECT_EQ(text, "\xB4\xED\xCE\xF3");
    GetPartyName(4, text);
    EXPECT_EQ(text, "y_xq");
    GetPartyName(5, text);
    EXPECT_EQ(text, "\xB4\xED\xCE\xF3");
    GetGenderName(1, text);
    EXPECT_EQ(text, "er_women");
    GetGenderName(2, text);
    EXPECT_EQ(text, "");
    GetDamageTypeName(0, text);   // no text for the key: the key itself
    EXPECT_EQ(text, "msg_phy");
    // The lookup is shared by the whole process, so it is removed for the tests that follow.
    SetMessageTextLookup(nullptr);
}

}  // namespace

TEST(GameFormula, TheCharacterWindowsRates) {
    // Dexterity 100, dodge 500 at level 10: 0.01 + 500 / 1275.
    EXPECT_NEAR(GetDodgeRate(100, 500, 10, 0.0f), 0.40215686, 1e-6);
    EXPECT_NEAR(GetDodgeRate(100, 500, 10, 0.05f), 0.45215686, 1e-6);
    EXPECT_NEAR(GetParryRate(1, 200, 500, 10, 0.0f), 0.02 + 500.0 / 1275.0, 1e-6);
    // The bonus of 0.5 is dropped too: a school without parry gets 0, not the bonus alone.
    EXPECT_EQ(GetParryRate(0, 200, 500, 10, 0.5f), 0.0f) << "only schools 1 and 2 parry";
    EXPECT_NEAR(GetCritRate(3, 400, 500, 10, 0.0f), 500.0 / 1275.0 + 0.02 + 0.02, 1e-6);
    EXPECT_NEAR(GetCritRate(5, 400, 500, 10, 0.1f), 0.12, 1e-6) << "no school: bonus and the base 0.02 only";
    EXPECT_NEAR(GetDamageReduction(1275, 10), 1275.0 / (1275 + 650 + 625), 1e-6);
    // The raw share would be above 0.99 here, so the result shows the cap.
    EXPECT_FLOAT_EQ(GetDamageReduction(1000000, 1), 0.8f);
    // Values that would divide by 0 or less count nothing.
    EXPECT_EQ(GetDamageReduction(-625, 0), 0.0f);
    EXPECT_NEAR(GetDodgeRate(0, -325, 0, 0.0f), 0.0, 1e-9);
}
