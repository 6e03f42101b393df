/*
 * Tests how a creature mounts an item from its bags, dismounts and dies while mounted, along with
 * the ride speed formula and the interactive entries. SetUp registers item classes whose parameter
 * text names an effect, adds rows for two of those effects, and makes one creature with a bag. The
 * tests then give it items and pass their bag positions to Ride. Results are read back from the
 * ride fields, the attackable counter, the effect list and the event lines in the recorder. The
 * classes live outside the fixture object, so TearDown empties them for the next test.
 */
#include "game_creature.h"

#include "game_test_fixture.h"
#include "game_world.h"
#include "gs_item_containers.h"
#include "gs_skill_container.h"
#include "interactive.h"
#include "object_action.h"
#include "qv_clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int32_t kHorse = 7001;        // names rider effect 900, speed 40
constexpr int32_t kCursedSaddle = 7002; // names effect 901, not a rider effect
constexpr int32_t kBlanket = 7003;      // no parameter text
constexpr int32_t kGhostHorse = 7004;   // names effect 999, which has no class

struct RideTest : game_test::GameTest {
    void SetUp() override {
        GameTest::SetUp();
        // A fixed clock keeps anything that depends on time the same from run to run.
        qv_base::qvNowSeconds = 1000;
        AddItemClass(kHorse, "900", "40");
        AddItemClass(kCursedSaddle, "901", "");
        AddItemClass(kBlanket, "", "");
        AddItemClass(kGhostHorse, "999", "");
        // Only 900 and 901 get a row, so the item that names 999 finds no effect class.
        for (uint16_t id : {uint16_t(900), uint16_t(901)}) {
            auto row = std::make_unique<CEffectClass>();
            row->ID = id;
            // 901 exists but has type 5, which keeps a wrong type apart from an effect without a
            // class.
            row->m_Type = id == 900 ? EFF_TYPE_RIDER : 5;
            row->m_ReleaseParam.m_bHasLoading = true;   // lasts until broken
            GetSkillSystem()->AddEffectClass(std::move(row));
        }

        rider_ = static_cast<CGameCreature*>(world.CreateObject(1004, 0, 0, 0));
        ASSERT_NE(rider_, nullptr);
        rider_->GetItems()->AddBag(0, 6);
    }
    void TearDown() override {
        // The world goes down first, while the classes of the items and effects its creatures hold
        // are still registered.
        world.Shutdown();
        GetItemSystem()->ClearItemClasses();
        GetSkillSystem()->ClearClasses();
        GameTest::TearDown();
    }
    static void AddItemClass(int32_t id, const char* param, const char* speed) {
        auto row = std::make_unique<CItemClass>();
        row->ID = id;
        row->InitValue = param;
        row->OtherParam = speed;
        GetItemSystem()->AddItemClass(std::move(row));
    }
    // Puts a new item of the class into the rider's bags; its bag position.
    int32_t Give(int32_t classId, int32_t baseLevel = 1, int32_t upgradeLevel = 1) {
        std::unique_ptr<CItemInstance> item = GetItemSystem()->CreateItem(classId);
        EXPECT_NE(item, nullptr);
        // EXPECT_NE does not end the function, so a failed creation leaves here before the pointer
        // is used; 0 means no position.
        if (!item) return 0;
        item->m_Level = uint8_t(baseLevel);
        item->m_UpgradeLevel = uint8_t(upgradeLevel);
        // AddItem takes the unique_ptr itself, so the raw pointer is kept beforehand. Reading the
        // position through it relies on the container holding on to this same instance.
        CItemInstance* raw = item.get();
        EXPECT_TRUE(rider_->GetItems()->AddItem(item));
        return raw->m_nBagPos;
    }
    std::vector<std::string>& Events() { return recorder.lines; }
    // Also demands an empty effect list, so it is false for a creature that carries an unrelated
    // effect.
    bool NotRiding() const {
        return !rider_->IsRide() && !rider_->IsRiding() && rider_->GetRideItemPos() == 0 &&
               rider_->GetAttackableCounter() == 1 && rider_->GetSkills()->GetEffects().empty();
    }

    CGameWorld world;
    CGameCreature* rider_ = nullptr;
};

TEST_F(RideTest, RideAddsTheRiderEffectAndUnrideTakesItBack) {
    // The blanket takes a slot first, so the horse is not the only item in the bag.
    Give(kBlanket);
    const int32_t pos = Give(kHorse, 3, 2);   // item level 3 + 2 - 1
    ASSERT_NE(pos, 0);
    ASSERT_EQ(rider_->GetItems()->GetItemAtBagPos(pos)->GetClassId(), kHorse);

    ASSERT_TRUE(rider_->Ride(pos));
    EXPECT_TRUE(rider_->IsRide());
    EXPECT_TRUE(rider_->IsRiding());
    EXPECT_EQ(rider_->GetRideItemPos(), pos);
    EXPECT_EQ(rider_->GetRideItemId(), kHorse);
    EXPECT_EQ(rider_->GetRideItemLevel(), 4);
    // Mounting lowers the counter from 1 to 0, and CanAttack needs it above zero.
    EXPECT_EQ(rider_->GetAttackableCounter(), 0);
    EXPECT_FALSE(rider_->CanAttack());
    const CEffectInstance* effect = rider_->GetSkills()->FindEffect(900);
    ASSERT_NE(effect, nullptr);
    // The effect records the item's computed level and class id as its source, not just the
    // caster.
    EXPECT_EQ(effect->GetSourceLevel(), 4);
    EXPECT_EQ(effect->GetSourceItemId(), kHorse);
    EXPECT_EQ(effect->GetRelease()->m_pCaster, rider_);
    EXPECT_EQ(Events(), std::vector<std::string>{"special:1"});

    // A mounted creature keeps to clearing, walking and being placed.
    EXPECT_EQ(rider_->GetObjectAction()->Set(ACT_Sit, 0), nullptr);
    EXPECT_FALSE(rider_->Ride(pos));   // already riding
    EXPECT_EQ(rider_->GetSkills()->GetEffects().size(), 1u);

    ASSERT_TRUE(rider_->Unride());
    EXPECT_TRUE(NotRiding());
    EXPECT_TRUE(rider_->CanAttack());
    // Mounting and dismounting each record one event with the same text, because both change the
    // special state.
    EXPECT_EQ(Events(), (std::vector<std::string>{"special:1", "special:1"}));
    EXPECT_FALSE(rider_->Unride());   // not riding any more
    EXPECT_FALSE(Logged("EFF_TYPE_RIDER"));
}

// Tries positions that lead to no usable mount, then a good horse in two states that forbid
// riding. In the table only the effect of another type logs the type message.
TEST_F(RideTest, RideRefusesWhatIsNoMountAndChangesNothing) {
    const int32_t cursed = Give(kCursedSaddle);
    const int32_t blanket = Give(kBlanket);
    const int32_t ghost = Give(kGhostHorse);
    const int32_t horse = Give(kHorse);
    struct Case {
        const char* name;
        int32_t pos;
        bool logged;
    };
    const Case cases[] = {
        {"effect of another type", cursed, true},
        {"no parameter text", blanket, false},
        {"effect without a class", ghost, false},
        {"no position", 0, false},
        {"empty slot", CItemContainer::MakeBagPos(0, 5), false},
        {"bag that does not exist", CItemContainer::MakeBagPos(5, 0), false},
        {"negative position", -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this a message from an earlier case would satisfy a later one.
        logText.clear();
        EXPECT_FALSE(rider_->Ride(c.pos));
        EXPECT_TRUE(NotRiding());
        EXPECT_EQ(Logged("[CGameCreature::Ride] the effect's type is not EFF_TYPE_RIDER\n"), c.logged);
    }

    // In battle, or already carrying the rider effect: refused as well.
    rider_->OnEnterBattle();
    EXPECT_FALSE(rider_->Ride(horse));
    EXPECT_TRUE(NotRiding());
    rider_->OnLeaveBattle();
    // Added directly, the effect is present without a ride. NotRiding would fail on the effect
    // list, so the ride flag and the counter are checked one by one.
    rider_->GetSkills()->AddEffect(900, nullptr, 1, 0, 0, 0);
    EXPECT_FALSE(rider_->Ride(horse));
    EXPECT_FALSE(rider_->IsRide());
    EXPECT_EQ(rider_->GetAttackableCounter(), 1);
    EXPECT_EQ(rider_->GetSkills()->GetEffects().size(), 1u);
    EXPECT_TRUE(Events().empty());
}

TEST_F(RideTest, UnrideNeedsTheItemAtItsPositionAndTheEffect) {
    const int32_t pos = Give(kHorse);
    ASSERT_TRUE(rider_->Ride(pos));

    // The effect broken elsewhere: the ride stays as it was.
    ASSERT_TRUE(rider_->GetSkills()->BreakEffect(900, 0, true));
    EXPECT_FALSE(rider_->Unride());
    EXPECT_TRUE(rider_->IsRide());
    EXPECT_EQ(rider_->GetAttackableCounter(), 0);

    // The ride item gone from its position: refused too.
    rider_->GetSkills()->AddEffect(900, rider_, 1, 0, 0, 0);
    EXPECT_EQ(rider_->GetItems()->RemoveItemsByClass(kHorse, 1, 0), 1);
    EXPECT_EQ(rider_->GetItems()->GetItemAtBagPos(pos), nullptr);
    EXPECT_FALSE(rider_->Unride());
    EXPECT_TRUE(rider_->IsRide());
    EXPECT_NE(rider_->GetSkills()->FindEffect(900), nullptr);

    // Another item in that slot is not the ride item.
    EXPECT_EQ(Give(kBlanket), pos);
    EXPECT_FALSE(rider_->Unride());
    EXPECT_TRUE(rider_->IsRide());
}

TEST_F(RideTest, DeathUnridesFirst) {
    CGameCreature* killer = static_cast<CGameCreature*>(world.CreateObject(1004, 0, 0, 0));
    rider_->GetAttr().MaxHp.m_nBase = 100;
    rider_->GetAttr().SetHp(10);
    ASSERT_TRUE(rider_->Ride(Give(kHorse)));
    // Drops the event of mounting, so the one special event checked below comes from the dismount.
    Events().clear();
    // The damage equals the 10 hit points left, so this single hit kills.
    EXPECT_EQ(rider_->RecvDamage(rider_->GetAttr().Hp, 0, killer, 0, false), 10);
    EXPECT_TRUE(rider_->IsDead());
    EXPECT_TRUE(NotRiding());
    // The unride comes before the death.
    EXPECT_EQ(Events(), (std::vector<std::string>{"damage:1,2,10", "special:1", "kill:2,1", "die:1,2,0"}));
}

// The speed is the leading number of the class's speed text plus 10 per level: 40 + 255 x 10 =
// 2590, and "25 fast" at level 1 gives 35. Text without a number, or an item id without a class
// such as 4242, counts as 0, leaving only the level part.
TEST_F(RideTest, RideSpeedIsTheClassNumberPlusTenPerLevel) {
    AddItemClass(7005, "", "25 fast");
    AddItemClass(7006, "", "slow");
    const struct {
        uint8_t level;
        int32_t itemId;
        int32_t speed;
    } cases[] = {
        {0, kHorse, 40}, {3, kHorse, 70}, {255, kHorse, 2590}, {1, 7005, 35}, {1, 7006, 10}, {2, 4242, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.itemId);
        EXPECT_EQ(CGameCreature::GetRideSpeed(c.level, c.itemId), c.speed);
    }
}

// Passing false only looks, while true makes the object on the first call and returns the same one
// afterwards.
TEST_F(RideTest, InteractiveEntriesAreMadeOnRequestAndOwned) {
    EXPECT_EQ(rider_->GetInteractive(false), nullptr);
    CInteractive* entries = rider_->GetInteractive(true);
    ASSERT_NE(entries, nullptr);
    EXPECT_EQ(rider_->GetInteractive(false), entries);
    EXPECT_EQ(rider_->GetInteractive(true), entries);
    EXPECT_TRUE(entries->AddEntry("shop", "<a>shop</a>", false));
    EXPECT_EQ(entries->GetEntryCount(), 1);
    // The creature deletes them with itself (the sanitizers see a leak otherwise).
}

}  // namespace
