/*
 * Lets item code run in tests without a real creature or game world. Item code asks the owner
 * questions that are answered from public fields, and what it does to the owner is kept in other
 * fields for the test to inspect. The fixture registers the same owner as the global skill side,
 * so skill and expression calls end up in it too. It links bags and equipment to that owner and to
 * each other, and takes everything apart again before the base fixture goes.
 */
#pragma once
// Test helpers: an item owner (and its skill side) with plain fields, a container that records its
// hooks in order, and a fixture with both over the test item system.
#include "gs_item_containers.h"
#include "gs_item_test_util.h"
#include "gs_release_skill_side.h"
#include "qv_clock.h"
#include "qv_mem_block.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

// The defaults describe an owner that few checks turn down: alive, level 50, not busy, with money
// and a valid target. A test therefore changes only the field it is about. Assigning a fresh
// FakeOwner brings all defaults back, including null creature and container pointers.
struct FakeOwner : IItemOwner, IReleaseSkillSide {
    CGameCreature* GetCreature() override { return creature; }
    CItemContainer* GetItemContainer() override { return container; }
    int32_t GetObjectId() const override { return 77; }
    bool IsUser() const override { return user; }
    bool IsDead() const override { return dead; }
    int32_t GetLevel() const override { return level; }
    int32_t GetGodLevel() const override { return godLevel; }
    int32_t GetParty() const override { return party; }
    int32_t GetPkValue() const override { return pk; }
    int32_t GetHp() const override { return hp; }
    int32_t GetMaxHp() const override { return maxHp; }
    int32_t GetMp() const override { return mp; }
    int32_t GetMaxMp() const override { return maxMp; }
    int32_t GetDungeonId() const override { return dungeonId; }
    bool IsInDungeon() const override { return dungeonId != 0; }
    bool IsInBattle() const override { return inBattle; }
    int32_t GetItemOpCounter() const override { return opCounter; }
    int32_t GetRideCounter() const override { return rideCounter; }
    bool IsRiding() const override { return riding; }
    bool IsUseLocked() const override { return useLocked; }
    bool ChecksCooldowns() const override { return checkCooldowns; }
    bool CanAttack() const override { return canAttack; }
    bool CanRangeAttack() const override { return canRangeAttack; }
    uint32_t GetBagRentTime() const override { return bagRent; }
    uint32_t GetMountItemId() const override { return mountId; }
    uint32_t GetMoney() const override { return money; }
    // Takes no more than there is and returns what was taken: asked for 50 with 30 left, it
    // returns 30 and leaves 0.
    uint32_t SubMoney(uint32_t amount, int32_t, int32_t) override {
        const uint32_t taken = amount < money ? amount : money;
        money -= taken;
        return taken;
    }
    uint32_t GetNimbus() const override { return nimbus; }
    // Has no limit like the one in SubMoney, so the caller must not ask for more than the balance.
    void SubNimbus(uint32_t amount) override { nimbus -= amount; }
    SItemOwnerAttribs& GetItemAttribs() override { return attribs; }
    // The skill side (registered by the fixture): the creature is always this owner's.
    bool IsReleasing(const CGameCreature*) const override { return releasing; }
    uint32_t GetPublicCDEnd(const CGameCreature*) const override { return publicCdEnd; }
    // Only noted for the test; the value returned by GetPublicCDEnd is set separately through
    // publicCdEnd.
    void SetPublicCD(CGameCreature*, int32_t ms) override { publicCdSet = ms; }
    // An unknown skill gives -1, which keeps it apart from a skill held at level 0.
    int32_t GetSkillLevel(const CGameCreature*, int32_t id) const override {
        const auto it = skills.find(id);
        return it == skills.end() ? -1 : it->second;
    }
    // Counts how often a skill was given, while the level is that of the last call. Given at 2 and
    // then at 1, a skill has two sources and level 1.
    bool AddSkill(CGameCreature*, int32_t id, int32_t lv) override {
        ++itemSkillSources[id];
        skills[id] = lv;
        return true;
    }
    // The skill goes only with its last source: with two sources the first call leaves it and the
    // second erases it. Erasing the counter as well lets a test check for leftovers by the size of
    // the map.
    void RemoveSkill(CGameCreature*, int32_t id) override {
        if (--itemSkillSources[id] <= 0) {
            itemSkillSources.erase(id);
            skills.erase(id);
        }
    }
    // Expressions really are evaluated, with the item as their context. False means there was no
    // value at all. A float is cut towards zero, so 2.7 gives 2, and a value of another type
    // counts as success with the result 0.
    bool RunExprFor(qv_base::QvExpr* expr, CGameCreature*, CItemInstance* item, uint32_t, int32_t* result) override {
        qv_base::QvExprValue* value = GetReleaseExprManager().Evaluate(expr, item);
        *result = 0;
        if (!value) return false;
        if (value->type == qv_base::QV_EXPR_FLOAT) *result = int32_t(value->f);
        else if (value->type == qv_base::QV_EXPR_INT || value->type == qv_base::QV_EXPR_BOOL) *result = value->i;
        return true;
    }
    // The list is not run. Its address and parameter are stored in call order, so a test can tell
    // which list was asked for and with which parameter.
    void RunExprListFor(qv_base::QvExprList* list, CGameCreature*, CItemInstance*, uint32_t param) override {
        actions.push_back({list, param});
    }
    // Three answers: 1 for met, 0 for not met and -1 for an expression that gave no value. The
    // error text is written only for the last two.
    int32_t CheckCondition(qv_base::QvExpr* expr, CGameCreature* self, CItemInstance* item,
                           std::string* error) override {
        int32_t v = 0;
        if (!RunExprFor(expr, self, item, 0, &v)) {
            *error = "expression failed";
            return -1;
        }
        if (!v) *error = "condition not met";
        return v ? 1 : 0;
    }
    bool CheckReleaseTarget(CGameCreature*, const SReleaseParam&, const SReleaseTarget*, int32_t, int32_t tolerance,
                            std::string* error) override {
        // Stored before the answer is given, so a test can read it after a refusal as well.
        lastRangeTolerance = tolerance;
        if (!targetOk) *error = "MSG_TARGET";
        return targetOk;
    }
    int32_t GetPkDisableAction() const override { return pkDisable; }
    int32_t GetEctypeMinRiderLevel() const override { return minRider; }
    bool IsTrumpNimbusLock() const override { return nimbusLock; }

    CGameCreature* creature = nullptr;
    CItemContainer* container = nullptr;
    bool user = true, dead = false, inBattle = false, riding = false, useLocked = false, checkCooldowns = true;
    bool canAttack = true, canRangeAttack = true, releasing = false, targetOk = true, nimbusLock = false;
    int32_t level = 50, godLevel = 0, party = 1, pk = 0, hp = 50, maxHp = 100, mp = 50, maxMp = 100, dungeonId = 0;
    // lastRangeTolerance stays at -1 until CheckReleaseTarget has been called.
    int32_t opCounter = 1, rideCounter = 1, pkDisable = 100, minRider = 3, publicCdSet = 0, lastRangeTolerance = -1;
    uint32_t bagRent = 0, mountId = 0, money = 1000000, nimbus = 1000000, publicCdEnd = 0;
    std::map<int32_t, int32_t> skills;
    std::map<int32_t, int32_t> itemSkillSources;
    std::vector<std::pair<qv_base::QvExprList*, uint32_t>> actions;
    SItemOwnerAttribs attribs;
};

// Every hook as a line: "name bag,row,column change/reason".
struct RecordingContainer : CItemContainer {
    using CItemContainer::CItemContainer;
    // The one hook here that also calls the base class. The line is noted first, so hooks set off
    // by the base come after it in the list.
    void OnItemUpdate(int32_t b, int32_t r, int32_t c, int32_t change, int32_t reason) override {
        Note("update", b, r, c, std::to_string(change) + "/" + std::to_string(reason));
        CItemContainer::OnItemUpdate(b, r, c, change, reason);
    }
    void OnItemExchangeGrid(int32_t b, int32_t r, int32_t c, int32_t b2, int32_t r2, int32_t c2) override {
        Note("exchange", b, r, c, std::to_string(b2) + "," + std::to_string(r2) + "," + std::to_string(c2));
    }
    void OnItemBeforeRemove(CItemInstance*, int32_t b, int32_t r, int32_t c, int32_t reason) override {
        Note("before_remove", b, r, c, std::to_string(reason));
    }
    void OnItemRemoved(int32_t b, int32_t r, int32_t c, uint64_t, int32_t classId, int32_t reason) override {
        Note("removed", b, r, c, std::to_string(classId) + "/" + std::to_string(reason));
    }
    void OnItemBeforeAdd(CItemInstance*, int32_t b, int32_t r, int32_t c, int32_t reason) override {
        Note("before_add", b, r, c, std::to_string(reason));
    }
    void OnItemAdded(CItemInstance*, int32_t b, int32_t r, int32_t c, int32_t reason) override {
        Note("added", b, r, c, std::to_string(reason));
    }
    void OnItemLevelUp(int32_t b, int32_t r, int32_t c) override { Note("level_up", b, r, c, ""); }
    // Without a tail no blank is left at the end: "level_up 0,1,2", but "removed 0,1,2 8001/3" for
    // class 8001 and reason 3.
    void Note(const char* name, int32_t b, int32_t r, int32_t c, const std::string& tail) {
        hooks.push_back(std::string(name) + " " + std::to_string(b) + "," + std::to_string(r) + "," +
                        std::to_string(c) + (tail.empty() ? "" : " " + tail));
    }
    std::vector<std::string> hooks;
};

struct ItemOwnerTest : ItemSystemTest {
    void SetUp() override {
        ItemSystemTest::SetUp();
        SetReleaseSkillSide(&owner);
        // The address of a plain int serves as a creature that is not null. It may be compared and
        // passed on but must not be dereferenced.
        owner.creature = reinterpret_cast<CGameCreature*>(&creatureToken);
        bags = std::make_unique<RecordingContainer>(&owner);
        owner.container = bags.get();
        bags->SetClock(&clock);
        equipment = std::make_unique<CCreatureEquipments>(&owner);
        bags->SetEquipments(equipment.get());
    }
    void TearDown() override {
        // Unequipping takes skills back through the skill side, so it has to happen while the
        // owner is still registered. The registration is cleared afterwards because the owner dies
        // with the fixture.
        equipment->UnequipAll(true, false, 0);
        bags->Destroy();
        SetReleaseSkillSide(nullptr);
        ItemSystemTest::TearDown();
    }
    // An item of the class put at a position of the container.
    CItemInstance* Put(int32_t classId, int32_t bag, int32_t row, int32_t column, int32_t count = 0) {
        std::unique_ptr<CItemInstance> item = system.CreateItem(classId);
        EXPECT_TRUE(item) << classId;
        if (!item) return nullptr;
        if (count) item->m_Count = uint8_t(count);
        // Taken before AddItemAt, which empties the unique_ptr on success.
        CItemInstance* raw = item.get();
        EXPECT_TRUE(bags->AddItemAt(item, bag, row, column, 0));
        return raw;
    }

    int32_t creatureToken = 0;
    FakeOwner owner;
    qv_base::QvSteppedClock clock{1000000, 1700000000};
    // Declared after the owner and the clock, which both the container and the equipment may use,
    // so these two are destroyed before them.
    std::unique_ptr<RecordingContainer> bags;
    std::unique_ptr<CCreatureEquipments> equipment;
};
