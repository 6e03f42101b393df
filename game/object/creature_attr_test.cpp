/*
 * Pins the attribute record to worked numbers: the defaults and rounding of a triple, the level
 * table, the clamps, the combo runs and the chances. The last test sends a record through the view
 * form and reads it back, whole and cut at each shorter length. Each test builds its own records,
 * and the expected chances rest on curve values of 270 and 390 at level 1.
 */
#include "creature_attr.h"

#include "qv_mem_packet.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(SCreatureAttr, FreshRecordAndTripleValues) {
    const SCreatureAttr attr;
    EXPECT_EQ(attr.Level, 1);
    EXPECT_EQ(attr.Energy, 50);
    EXPECT_EQ(attr.Speed.m_nBase, 100);
    EXPECT_EQ(attr.MaxEnergy.m_nBase, 100);
    EXPECT_EQ(attr.Misc6.m_nBase, 20);
    EXPECT_EQ(attr.Party, 5);
    EXPECT_EQ(attr.Armor[6].m_sRate, 100);
    EXPECT_EQ(attr.UltraDmg[3].m_sRate, 100);
    EXPECT_EQ((SAttrValue{7, 0, 150}.Get()), 10);
    // Truncation goes towards zero: -7 x 150 / 100 = -10.5 becomes -10, not -11.
    EXPECT_EQ((SAttrValue{-7, 0, 150}.Get()), -10);
    EXPECT_EQ((SAttrValue{3, 4, 50}.Get()), 3);
}

// Party 0 at level 99 shows the sums: 3085.5 x 1.25 = 3856.875, so hit points are 40 + 3856 + 5 x
// 8 = 3936, and mana is 5 x 9 + 9255 + 45 = 9345.
TEST(SCreatureAttr, LevelAttributesOfTwoPartiesAtLevelsOneAndNinetyNine) {
    const struct {
        int8_t party;
        int16_t level;
        int32_t maxHp, maxMp, dps, con, wis;
    } cases[] = {
        {1, 1, 150, 50, 1, 15, 2},
        {1, 99, 4778, 9305, 5, 15, 2},
        {0, 1, 80, 90, 1, 8, 9},
        {0, 99, 3936, 9345, 5, 8, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "party " << int(c.party) << " level " << c.level);
        SCreatureAttr attr;
        attr.Party = c.party;
        attr.SetLevel(c.level);
        EXPECT_EQ(attr.Level, c.level);
        EXPECT_EQ(attr.MaxHp.m_nBase, c.maxHp);
        EXPECT_EQ(attr.MaxMp.m_nBase, c.maxMp);
        EXPECT_EQ(attr.Dps.m_nBase, c.dps);
        EXPECT_EQ(attr.Con.m_nBase, c.con);
        EXPECT_EQ(attr.Wis.m_nBase, c.wis);
        EXPECT_EQ(attr.HpReg.m_nBase, 1);
        EXPECT_EQ(attr.MpReg.m_nBase, 1);
        EXPECT_EQ(attr.Hp, c.maxHp);   // filled
        EXPECT_EQ(attr.Mp, c.maxMp);
    }
    SCreatureAttr attr;
    attr.Party = 1;
    attr.SetLevel(0);
    // Both calls are refused before the recompute, so MaxHp keeps its default base of 0; an
    // accepted level 1 would give 150.
    attr.SetLevel(100);
    EXPECT_EQ(attr.Level, 1);
    EXPECT_EQ(attr.MaxHp.m_nBase, 0);
}

TEST(SCreatureAttr, ClampsHoldHitPointsManaAndEnergyInRange) {
    SCreatureAttr attr;
    attr.MaxHp.m_nBase = 100;
    attr.MaxMp.m_nBase = 40;
    // The answer is the maximum of 100, while Hp becomes 70.
    EXPECT_EQ(attr.SetHp(70), 100);
    EXPECT_EQ(attr.AddHp(-2000000000), 100);
    EXPECT_EQ(attr.Hp, 0);
    attr.SetMp(1000);
    EXPECT_EQ(attr.Mp, 40);
    attr.AddHp(2147483647);
    EXPECT_EQ(attr.Hp, 100);
    attr.AddEnergy(500);
    EXPECT_EQ(attr.Energy, 100);
    attr.AddEnergy(-500);
    EXPECT_EQ(attr.Energy, 0);
}

TEST(SCreatureAttr, ComboRunsByParty) {
    const struct {
        int8_t party;
        std::vector<int32_t> run;
    } cases[] = {
        {0, {1, 2, 3, 1, 2}},
        {2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9}},
        {1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.party));
        SCreatureAttr attr;
        attr.Party = c.party;
        std::vector<int32_t> run;
        for (size_t i = 0; i < c.run.size(); ++i) {
            EXPECT_EQ(attr.AddCombo(), 1);
            run.push_back(attr.Combo);
        }
        EXPECT_EQ(run, c.run);
    }
    SCreatureAttr attr;
    attr.Party = 2;
    const std::pair<int32_t, float> factors[] = {{3, 1.5f}, {4, 1.0f}, {5, 1.0f}, {6, 1.75f}, {9, 2.0f}};
    for (const auto& [combo, factor] : factors) {
        // Combo is set directly, so each factor is tested without the run leading to it.
        attr.Combo = combo;
        EXPECT_EQ(attr.GetComboFactor(), factor) << combo;
    }
    attr.Party = 1;
    attr.Combo = 3;
    EXPECT_EQ(attr.GetComboFactor(), 1.0f);
}

TEST(SCreatureAttr, ChancesAndArmourReduction) {
    SCreatureAttr attr;
    attr.Dex.m_nBase = 100;
    EXPECT_FLOAT_EQ(attr.GetDodgeChance(1), 0.01f);
    attr.Dodge.m_nBase = 270;   // as much as D(1): half of what is left over 100
    // The divisor 640 is 270 from Dodge + 270 from the curve + 100.
    EXPECT_FLOAT_EQ(attr.GetDodgeChance(1), 0.01f + 270.0f / 640.0f);
    EXPECT_EQ(attr.GetParryChance(1), 0.0f);   // party 5 cannot parry
    EXPECT_FLOAT_EQ(attr.GetCriticalChance(1), 0.02f);
    attr.Party = 2;
    attr.Critical.m_nBase = 100;
    // Dex is the main stat of party 2, so the 100 set above adds 0.005; 470 is 100 + 270 + 100.
    EXPECT_FLOAT_EQ(attr.GetCriticalChance(1), 100.0f / 200 / 100 + 100.0f / 470 + 0.02f);
    attr.Armor[0].m_nBase = 390;
    EXPECT_FLOAT_EQ(attr.GetArmorReduction(1, 0), 390.0f / 1080.0f);
    attr.Armor[0].m_nBase = 1000000;
    EXPECT_EQ(attr.GetArmorReduction(1, 0), 0.8f);
    // Index 7 is the first past the seven damage types; it gives 0 instead of a read beyond Armor.
    EXPECT_EQ(attr.GetArmorReduction(1, 7), 0.0f);
    EXPECT_EQ(attr.GetArmorReduction(1, -1), 0.0f);
}

TEST(SCreatureAttr, ViewFormReadCutShortLeavesTheRecordAsItWas) {
    SCreatureAttr sent;
    sent.Name = "Wanderer";
    sent.Party = 1;
    sent.SetLevel(12);
    sent.Energy = 33;
    sent.Pk = 4;
    qv_base::QvMemPacket out(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    out.BeginWrite();
    sent.SerializeView(&out);
    ASSERT_FALSE(out.IsError());
    const std::vector<uint8_t> wire(out.GetBuffer(), out.GetBuffer() + out.GetContentBytes());

    SCreatureAttr before;
    // These values differ from both the defaults and the sent ones, so a partly applied read would
    // show.
    before.Name = "Keeper";
    before.Level = 3;
    before.Hp = 17;
    for (size_t length = 0; length < wire.size(); ++length) {
        SCreatureAttr reader = before;
        qv_base::QvMemPacket in;
        // No bits are loaded, as the view form consists of bytes alone.
        ASSERT_TRUE(in.LoadData(wire.data(), int32_t(length), nullptr, 0));
        reader.SerializeView(&in);
        EXPECT_TRUE(in.IsError()) << "cut at " << length;
        // DiffersFrom covers the name and the fields outside the diff as well, so no part of the
        // record may have changed.
        EXPECT_FALSE(reader.DiffersFrom(before)) << "cut at " << length;
        EXPECT_EQ(reader.Name, "Keeper") << "cut at " << length;
    }
    SCreatureAttr reader = before;
    qv_base::QvMemPacket in;
    ASSERT_TRUE(in.LoadData(wire.data(), int32_t(wire.size()), nullptr, 0));
    reader.SerializeView(&in);
    EXPECT_FALSE(in.IsError());
    EXPECT_EQ(reader.Name, "Wanderer");
    EXPECT_EQ(reader.Level, 12);
    // Party 1 puts Energy in the shared last slot; 33 instead of the default 50 shows that it
    // arrived.
    EXPECT_EQ(reader.Energy, 33);
    EXPECT_EQ(reader.Pk, 4);
}

}  // namespace
