#include "gs_skill_clt.h"

#include "gs_skill_clt_test_util.h"
#include "gs_skill_operator_clt.h"
#include "gs_skill_release.h"

#include <gtest/gtest.h>

#include <climits>

using qv_base::QvMemPacket;
using namespace skill_clt_test;

namespace {

struct SEntry {
    uint32_t target;
    uint16_t flags;
    uint8_t percent;
    uint8_t sequence;
    int32_t damage;
};

// Command 114's body: attacker, tag, count, then the entries (each three words).
QvMemPacket DamageList(uint32_t attacker, uint8_t tag, int8_t count, const std::vector<SEntry>& entries) {
    QvMemPacket out = Writing();
    out.WriteValue(attacker);
    out.WriteValue(tag);
    out.WriteValue(count);
    for (const SEntry& e : entries) {
        out.WriteValue(e.target);
        out.WriteValue(uint32_t(e.flags) | uint32_t(e.percent) << 16 | uint32_t(e.sequence) << 24);
        out.WriteValue(e.damage);
    }
    return Reading(out);
}

using DamageListTest = SkillCltTest;

TEST_F(DamageListTest, ReachesTheSystemAsCommand114) {
    QvMemPacket in = DamageList(uint32_t(wolf->GetId()), 9, 1, {{uint32_t(user->GetId()), 0xE0C1, 70, 0, 25}});
    EXPECT_TRUE(system.DispatchCmd(CGsSkillClt::CMD_DAMAGE_LIST, &in));
    EXPECT_EQ(user->GetAttr().Hp, 375);
    ASSERT_EQ(lists.tags.size(), 1u);
    EXPECT_EQ(lists.tags[0], 9);
}

// The user and its combat pet lose the damage; any other creature shows the
// server's share of its life out of 100.
TEST_F(DamageListTest, AppliesLifeByWhoIsHitAndHandsTheListOn) {
    QvMemPacket in = DamageList(uint32_t(wolf->GetId()), 4, 3,
                                {{uint32_t(user->GetId()), 0xE0C1, 80, 7, 120},
                                 {uint32_t(pet->GetId()), 0xE0C1, 50, 7, 500},
                                 {uint32_t(player->GetId()), 0xE0C1, 42, 7, 9999}});
    EXPECT_EQ(system.OnDamageList(&in), 0);
    EXPECT_EQ(user->GetAttr().Hp, 280);
    EXPECT_EQ(pet->GetAttr().Hp, 0);   // clamped at 0
    EXPECT_EQ(player->GetAttr().Hp, 42);
    EXPECT_EQ(player->GetAttr().MaxHp.Get(), 100);
    ASSERT_EQ(lists.lists.size(), 1u);
    EXPECT_EQ(lists.attackers[0], wolf->GetId());
    const SkillDamageList& list = lists.lists[0];
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].dwTargetId, uint32_t(user->GetId()));
    // The presentation reads the whole word: flags, the life share and the sequence byte.
    EXPECT_EQ(list[0].dwFlags, 0x0750E0C1u);
    EXPECT_EQ(list[0].nValue, 120);
    EXPECT_EQ(list[2].nValue, 9999);
}

TEST_F(DamageListTest, HitsAboveZeroMakeAttackerAndTargetEnemies) {
    struct Case {
        int32_t damage;
        bool enemies;
    };
    for (const Case& c : {Case{30, true}, Case{0, false}, Case{-40, false}}) {
        SCOPED_TRACE(c.damage);
        CGameCreature* attacker = MakeCreature("Bandit", 2300.0f, 2000.0f);
        CGameCreature* target = MakeCreature("Deer", 2310.0f, 2000.0f);
        QvMemPacket in =
            DamageList(uint32_t(attacker->GetId()), 0, 1, {{uint32_t(target->GetId()), 0xE0C1, 90, 0, c.damage}});
        ASSERT_EQ(system.OnDamageList(&in), 0);
        EXPECT_EQ(target->GetAttr().Hp, 90);   // life applies whatever the damage
        EXPECT_EQ(!target->GetEnemies().empty(), c.enemies);
        EXPECT_EQ(!attacker->GetEnemies().empty(), c.enemies);
    }
}

TEST_F(DamageListTest, CombosLogAndCountOnTheAttacker) {
    struct Case {
        int8_t school;
        int32_t hits;
        int32_t combo;
    };
    // School 0 wraps from above 3 to 1, school 2 stops at 9, the others wrap from above 9.
    const Case cases[] = {{1, 3, 3}, {0, 4, 1}, {0, 5, 2}, {2, 12, 9}, {3, 10, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "school " << int(c.school) << " hits " << c.hits);
        wolf->GetAttr().Party = c.school;
        wolf->GetAttr().Combo = 6;
        logText.clear();
        QvMemPacket in = DamageList(uint32_t(wolf->GetId()), 0, 1,
                                    {{uint32_t(player->GetId()), uint16_t(0xE001 | c.hits << 8), 50, 0, 10}});
        ASSERT_EQ(system.OnDamageList(&in), 0);
        EXPECT_EQ(wolf->GetAttr().Combo, c.combo);
        EXPECT_NE(logText.find("Rival \xB1\xBB\xC1\xAC\xBB\xF7 " + std::to_string(c.hits)), std::string::npos)
            << logText;
    }
}

// An attacker outside the user's scene: the entries still apply, nothing is
// told of the hit and the event carries no attacker.
TEST_F(DamageListTest, UnknownAttackerStillAppliesTheEntries) {
    player->GetAttr().Combo = 2;
    QvMemPacket in = DamageList(987654, 0, 1, {{uint32_t(player->GetId()), 0xE301, 61, 0, 10}});
    ASSERT_EQ(system.OnDamageList(&in), 0);
    EXPECT_EQ(player->GetAttr().Hp, 61);
    EXPECT_TRUE(player->GetEnemies().empty());
    ASSERT_EQ(lists.attackers.size(), 1u);
    EXPECT_EQ(lists.attackers[0], 0);
}

// Unknown targets stay in the list (the presentation skips them) and apply
// nothing; a count of 0 or below raises an empty list.
TEST_F(DamageListTest, UnknownTargetsAndEmptyListsAreHandedOn) {
    QvMemPacket in = DamageList(uint32_t(wolf->GetId()), 0, 2,
                                {{424242, 0xE0C1, 10, 0, 50}, {uint32_t(user->GetId()), 0xE0C1, 10, 0, 50}});
    ASSERT_EQ(system.OnDamageList(&in), 0);
    EXPECT_EQ(user->GetAttr().Hp, 350);
    EXPECT_NE(logText.find("not in the user's scene"), std::string::npos) << logText;
    for (int8_t count : {int8_t(0), int8_t(-5)}) {
        QvMemPacket none = DamageList(uint32_t(wolf->GetId()), 0, count, {});
        ASSERT_EQ(system.OnDamageList(&none), 0);
    }
    ASSERT_EQ(lists.lists.size(), 3u);
    EXPECT_EQ(lists.lists[0].size(), 2u);
    EXPECT_TRUE(lists.lists[1].empty());
    EXPECT_TRUE(lists.lists[2].empty());
}

// Without a user in a scene nothing applies, but the list still goes on.
TEST_F(DamageListTest, WithoutUserTheListGoesOnUnapplied) {
    host.user = nullptr;
    QvMemPacket in = DamageList(uint32_t(wolf->GetId()), 0, 1, {{uint32_t(player->GetId()), 0xE0C1, 5, 0, 50}});
    ASSERT_EQ(system.OnDamageList(&in), 0);
    EXPECT_EQ(player->GetAttr().Hp, 1000);
    ASSERT_EQ(lists.lists.size(), 1u);
    EXPECT_EQ(lists.attackers[0], 0);
}

// A message shorter than its header or its count says changes no creature and
// raises nothing: the list is read whole before it is applied.
TEST_F(DamageListTest, RefusesShortMessagesWithoutApplyingAnything) {
    const std::vector<SEntry> two = {{uint32_t(user->GetId()), 0xE0C1, 10, 0, 50},
                                     {uint32_t(player->GetId()), 0xE0C1, 10, 0, 50}};
    QvMemPacket whole = DamageList(uint32_t(wolf->GetId()), 0, 2, two);
    const size_t full = size_t(whole.GetContentBytes());
    struct Case {
        size_t bytes;
        int8_t count;
    };
    const Case cases[] = {{0, 2}, {5, 2}, {6, 2}, {18, 2}, {full - 1, 2}, {full, 3}, {full, 127}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes << " bytes, count " << int(c.count));
        QvMemPacket source = DamageList(uint32_t(wolf->GetId()), 0, c.count, two);
        QvMemPacket in(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        ASSERT_TRUE(in.LoadData(source.GetBuffer(), int32_t(c.bytes), source.GetBitBuffer(), 0));
        logText.clear();
        EXPECT_EQ(system.OnDamageList(&in), 1);
        EXPECT_NE(logText.find("s2c_dmglist refused"), std::string::npos) << logText;
        EXPECT_EQ(user->GetAttr().Hp, 400);
        EXPECT_EQ(player->GetAttr().Hp, 1000);
    }
    EXPECT_TRUE(lists.lists.empty());
}

// A lying amount cannot wrap the user's life round.
TEST_F(DamageListTest, ExtremeAmountsClampTheUsersLife) {
    QvMemPacket healed = DamageList(0, 0, 1, {{uint32_t(user->GetId()), 0xE0C1, 0, 0, INT32_MIN}});
    ASSERT_EQ(system.OnDamageList(&healed), 0);
    EXPECT_EQ(user->GetAttr().Hp, 500);
    QvMemPacket killed = DamageList(0, 0, 1, {{uint32_t(user->GetId()), 0xE0C1, 0, 0, INT32_MAX}});
    ASSERT_EQ(system.OnDamageList(&killed), 0);
    EXPECT_EQ(user->GetAttr().Hp, 0);
}

TEST_F(SkillCltTest, IsTheWorldsSkillSystemAndInstallsItsOperator) {
    EXPECT_EQ(GetSkillClt(&world), nullptr);   // the fixture's world has no systems
    ASSERT_NE(system.GetOperator(), nullptr);
    EXPECT_EQ(GetSkillOperator(), static_cast<ISkillOperator*>(system.GetOperator()));
    system.Shutdown();
    EXPECT_EQ(system.GetOperator(), nullptr);
    EXPECT_EQ(GetSkillOperator(), nullptr);
}

// Every second each creature of the user's scene has its PK-area kind read again.
TEST_F(SkillCltTest, TimerRereadsThePkAreaKinds) {
    system.OnTimer(CGsSkillClt::TIMER_PK_AREA);
    EXPECT_EQ(system.GetPkAreaKind(user->GetId()), 3);
    CGameCreature* outside = MakeCreature("Far", 100.0f, 100.0f);
    system.OnTimer(CGsSkillClt::TIMER_PK_AREA);
    EXPECT_EQ(system.GetPkAreaKind(outside->GetId()), 1);
    EXPECT_EQ(system.GetPkAreaKind(123456), 0);
}

}  // namespace
