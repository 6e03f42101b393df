// The NPC object in a scene: hate and heal lists, relations, talking, the
// interaction mask, the corpse's timing and the NPC packet's leading byte.
#include "gs_npc.h"

#include "game_world.h"

#include "game_scene_test_util.h"
#include "game_user.h"
#include "gs_npc_door.h"
#include "gs_npc_entry.h"
#include "gs_npc_entry_registry.h"
#include "gs_npc_rules_test_util.h"
#include "gs_skill_system.h"
#include "qv_clock.h"
#include "qv_decl_shared_events.h"
#include "qv_mem_packet.h"
#include "res_loader.h"
#include "res_task.h"
#include "res_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

using qv_base::QvMemPacket;

namespace {

// These values are the ID column of the npc.csv that SetUp writes. A kind added here needs its row
// there, or InitFromClass has nothing to read for it.
enum : int32_t {
    kGuard = 1,      // hostile, no dialogue
    kMerchant = 2,   // friendly: talk, identify, pet
    kTeller = 3,     // friendly: "DefTalk" only
    kStranger = 4,   // "AttackFlag" 7
    kPostman = 5,    // friendly: mail only
    kBrute = 6,      // hostile, with talk and shop
    kHandDoor = 7,   // a door opened by hand
    kWolf = 8,       // hostile, a corpse of 10 seconds
    kShopkeeper = 9, // friendly: shop only
    kCaptive = 10,   // hostile, captured for task 7
    kElder = 11,     // friendly: talk; gives task 7
    kSteward = 12,   // friendly: shop; takes task 8 back
};

// A test entry for a keyword whose system is not here.
class CStubEntry final : public CInteractive::CEntry {
public:
    // The base gets an empty command, so the string given here serves only as the target of the
    // hyperlink that GetEntryText writes.
    CStubEntry(std::string command, bool autoSelect) : CEntry("", true), m_strCommand(std::move(command)), m_bAuto(autoSelect) {}
    bool GetEntryText(CGameCreature*, int32_t, char* buffer, int32_t size) override {
        const std::string line = "<Line><Items><Item text=\"x\" hlink=\"String:" + m_strCommand + "\" /></Items></Line>";
        // The 1 is the terminator. A line that does not fit is refused before the copy, so the
        // buffer is not left with half a tag.
        if (line.size() + 1 > size_t(size)) return false;
        std::memcpy(buffer, line.c_str(), line.size() + 1);
        return true;
    }
    bool CanAutoSelect() override { return m_bAuto; }

private:
    std::string m_strCommand;
    bool m_bAuto;
};

// Records the AI script calls and answers the talk script and the territory question.
class CRecordingRules final : public CNpcRulesFake {
public:
    // A call is kept as "function:npcId,arg", for example "OnBeCaptured:12,3". Tests compare the
    // whole string, or cut it at the colon when just the function matters.
    void CallAIScript(CGameNpc* npc, const char* function, int32_t arg) override {
        calls.push_back(std::string(function) + ":" + std::to_string(npc->GetId()) + "," + std::to_string(arg));
    }
    // Both outputs are filled whatever the result is, so a test switches between success and
    // failure by scriptOk alone.
    bool GetScriptTalk(CGameNpc*, int32_t, std::string& text, std::string& error) override {
        text = scriptTalk;
        error = "no such function";
        return scriptOk;
    }
    bool IsTerritoryAtWar(int32_t territory) override { return territory == warTerritory; }
    // The range is ignored. With no team set the user stands alone, which is how the money test
    // gets its case of a single picker.
    void GetTeamInRange(CGameUser* user, float, std::vector<CGameUser*>& out) override {
        out = team.empty() ? std::vector<CGameUser*>{user} : team;
    }
    std::vector<std::string> calls;
    std::string scriptTalk = "script talk";
    bool scriptOk = true;
    int32_t warTerritory = 0;
    std::vector<CGameUser*> team;
};

// Loads small NPC and task tables from temporary files, installs the recording rules and two stub
// entries, and stops the clock at 5000. The tables, rules, entries and clock are global to the
// process, so what is registered here has to be taken back in TearDown.
struct NpcObjectTest : game_test::SceneTest {
    void SetUp() override {
        SceneTest::SetUp();
        // The angle brackets, ampersand and quotes are there so that the talk test can tell the
        // raw text from the escaped one.
        files.Write("talk/teller.txt", "Fair <winds> & \"calm\" seas");
        // Rows may end early: the first nine stop after Home and leave the task columns empty.
        // RelatedTask takes a list, as in the captive's "8;7", where only the second task turns
        // out to be one for capturing.
        files.Write("table/npc.csv",
                    "ID,Type,Name,AttackFlag,Func,DefTalk,DetailType,Select,BodyDuration,Home,RelatedTask,AcceptTask,FinishTask\r\n"
                    "1,1,Guard,1,,,0,2,0,0\r\n"
                    "2,1,Merchant,0,talk;identify;pet,,0,2,0,0\r\n"
                    "3,1,Teller,0,,talk/teller.txt,0,0,0,0\r\n"
                    "4,1,Stranger,7,talk,,0,0,0,0\r\n"
                    "5,1,Postman,0,mail,,0,0,0,0\r\n"
                    "6,1,Brute,1,talk;shop,,0,0,0,0\r\n"
                    "7,1,Gate,0,,,1,2,0,0\r\n"
                    "8,1,Wolf,1,,,0,2,10,0\r\n"
                    "9,1,Shopkeeper,0,shop,,0,0,0,0\r\n"
                    "10,1,Captive,1,,,0,2,0,0,8;7\r\n"
                    "11,1,Elder,0,talk,,0,0,0,0,,7,\r\n"
                    "12,1,Steward,0,shop,,0,0,0,0,,,8\r\n");
        // Both tasks name NPC 10 and differ in related_type. Task 7 has type 3 and allows the
        // capture, task 8 has type 2 and does not.
        files.Write("table/task.csv", "ID,accept_party,related_type,related_npcid\r\n7,all,3,10\r\n8,all,2,10\r\n");
        SResLoadOptions options;
        options.bKeepGoing = true;
        (void)LoadAllResTables(files.Dir().c_str(), files.Dir().c_str(), files.Dir().c_str(), options);
        // The result of the load is dropped, so this check is what shows that the NPC table was
        // read. Without it the tests would fail later and less clearly.
        ASSERT_NE(GetNpcRes(kShopkeeper), nullptr);
        // Kept aside because logText is emptied at the end of SetUp; the capture test prints it
        // when its task row is missing.
        setUpLog = logText;
        ASSERT_TRUE(RegisterNpcEntry("shop", [] { return std::make_unique<CStubEntry>("npc_shop:buy?x=1", false); }));
        ASSERT_TRUE(RegisterNpcEntry("mail", [] { return std::make_unique<CStubEntry>("mail:NA?NA=0", true); }));
        SetNpcRules(&rules);
        // A fixed time makes the death times exact. Tests that need time to pass set the clock
        // themselves.
        qv_base::qvNowSeconds = 5000;
        logText.clear();
    }
    void TearDown() override {
        // The rules object is a member of this fixture, so the global pointer to it must go before
        // the fixture does.
        SetNpcRules(nullptr);
        (void)UnregisterNpcEntry("shop");
        (void)UnregisterNpcEntry("mail");
        world.FlushDestroyed();   // what the tick's end deletes goes before the scene
        SceneTest::TearDown();
        GetSkillSystem()->ClearClasses();
        ReleaseAllResTables();
    }
    template <class T = CGameNpc>
    T* MakeNpc(int32_t kind, float x = 1000, float y = 1000, int32_t classId = 1006) {
        // The class id decides what the world creates, and T must match it: 1006 for a plain NPC,
        // 1008 for a door, 1010 for a flag. A mismatch is reported and answered with null.
        auto* npc = dynamic_cast<T*>(world.CreateObject(classId, 0, 0, 0));
        EXPECT_NE(npc, nullptr);
        if (npc == nullptr) return nullptr;
        npc->SetNpcId(kind);
        EXPECT_TRUE(npc->InitFromClass()) << kind;
        npc->GetAttr().MaxHp.m_nBase = 1000;
        // An NPC made here starts at its full 1000 HP. The heal and return tests rely on that and
        // lower the value themselves where they need a wounded one.
        npc->GetAttr().SetHp(1000);
        npc->EnterScene(scene, x, y, 0.0f);
        return npc;
    }
    CGameUser* MakeUser(float x = 1000, float y = 1000, int64_t dbId = 0) {
        auto* user = static_cast<CGameUser*>(world.CreateObject(1005, 0, 0, 0));
        // A dbId of 0 asks for one derived from the object id, so that users made this way differ:
        // object 3 gets 103. A test that needs a given id passes it.
        user->SetDbId(dbId != 0 ? dbId : 100 + user->GetId());
        user->GetAttr().MaxHp.m_nBase = 1000;
        user->GetAttr().SetHp(1000);
        user->EnterScene(scene, x, y, 0.0f);
        return user;
    }
    // Flattens the list to pairs of id and hate in list order, so one comparison checks the
    // members, their values and their order.
    static std::vector<std::pair<int32_t, int32_t>> Hate(const CGameNpc* npc) {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (const SHateEntry& e : npc->GetHateList()) out.emplace_back(e.m_nId, e.m_nHate);
        return out;
    }

    ResFiles files;
    CRecordingRules rules;
    std::string setUpLog;   // what the table load said
};

TEST_F(NpcObjectTest, HateListKeepsItsOrderAndItsTarget) {
    CGameNpc* npc = MakeNpc(kGuard);
    CGameUser* a = MakeUser();
    CGameUser* b = MakeUser();
    CGameUser* c = MakeUser();
    const int32_t A = a->GetId(), B = b->GetId(), C = c->GetId();
    using List = std::vector<std::pair<int32_t, int32_t>>;
    // The steps build on each other: each one starts from the list the step before it left behind,
    // so they can't be reordered or run singly.
    struct Step {
        const char* name;
        CGameUser* who;
        int32_t value;
        int32_t kind;
        List list;
        int32_t target;
    };
    // Following c through the table: it enters with 5 behind a and b, gains 1 and passes both with
    // 6, loses 2 and falls behind both with 4, then gains 1 and stays last, since 5 does not pass
    // another 5.
    const Step steps[] = {
        {"first attacker", a, 5, 0, {{A, 5}}, A},
        {"an equal value goes behind", b, 5, 1, {{A, 5}, {B, 5}}, A},
        {"another equal value too", c, 5, 2, {{A, 5}, {B, 5}, {C, 5}}, A},
        {"a rise passes the lower ones only", c, 1, 0, {{C, 6}, {A, 5}, {B, 5}}, C},
        {"an unknown kind adds nothing", b, 50, 3, {{C, 6}, {A, 5}, {B, 5}}, C},
        {"a fall moves back past the higher ones", c, -2, 0, {{A, 5}, {B, 5}, {C, 4}}, A},
        {"a rise to an equal value stays behind it", b, 0, 0, {{A, 5}, {B, 5}, {C, 4}}, A},
        {"a rise to an equal value stays behind it", c, 1, 0, {{A, 5}, {B, 5}, {C, 5}}, A},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        npc->AddHate(s.who, s.value, s.kind);
        EXPECT_EQ(Hate(npc), s.list);
        // The target is compared after each step as well, because in this table it follows the
        // head of the list.
        EXPECT_EQ(npc->GetTargetId(), s.target);
    }

    // A value of 0 for a known attacker changes nothing, not even the target.
    npc->SetTarget(c);
    // The target was just set by hand to c, which is not the head. Had this call picked the target
    // anew, it would show as a.
    npc->AddHate(a, 0, 0);
    EXPECT_EQ(npc->GetTargetId(), C);
    EXPECT_EQ(Hate(npc), (List{{A, 5}, {B, 5}, {C, 5}}));
    // A new attacker with 0 enters (and the target follows the head).
    CGameUser* d = MakeUser();
    npc->AddHate(d, 0, 0);
    EXPECT_EQ(Hate(npc).back(), std::make_pair(d->GetId(), 0));
    EXPECT_EQ(npc->GetTargetId(), A);

    // Ultra hate counts only with a value.
    d->GetAttr().UltraHate.m_nBase = 7;
    npc->AddHate(d, 1, 0);
    // d stood at 0 and now gets the given 1 plus its ultra hate of 7, which makes 8 and carries it
    // past the three others at 5.
    EXPECT_EQ(npc->FindHate(d)->m_nHate, 8);
    EXPECT_EQ(Hate(npc).front().first, d->GetId());

    // Dead or departed heads are erased on the way to the target.
    d->OnDie(nullptr, 0);
    a->LeaveScene();
    // The list stands at d 8, a 5, b 5, c 5. The search for the top drops the dead d and the
    // departed a and stops at b, so this getter changes the list.
    EXPECT_EQ(npc->GetTopHateCreature(), b);
    EXPECT_EQ(Hate(npc), (List{{B, 5}, {C, 5}}));
    // A dead target is forgotten when asked for.
    npc->SetTarget(d);
    EXPECT_EQ(npc->GetTarget(), nullptr);
    EXPECT_EQ(npc->GetTargetId(), 0);

    // Removing the target takes the next head; clearing empties all.
    npc->SetTarget(b);
    npc->RemoveFromHateList(b);
    // b was both the target and the head, so its removal moves the target to c, the one entry
    // left.
    EXPECT_EQ(npc->GetTargetId(), C);
    npc->ClearHate();
    EXPECT_TRUE(npc->GetHateList().empty());
    EXPECT_EQ(npc->GetTargetId(), 0);
    // A null attacker is ignored and makes no entry.
    npc->AddHate(nullptr, 5, 0);
    EXPECT_TRUE(npc->GetHateList().empty());
}

TEST_F(NpcObjectTest, PetAttackEntersThePetWithItsDamageAndTheMasterWithNothing) {
    CGameNpc* npc = MakeNpc(kGuard);
    CGameUser* master = MakeUser();
    CGameNpc* pet = MakeNpc(kGuard);
    pet->SetMaster(master, 0);
    ASSERT_TRUE(pet->IsUserPet());
    // One call makes two entries. The damage stays with the pet, and the user behind it enters
    // with 0 and therefore stands after it.
    npc->AddHate(pet, 30, 0);
    EXPECT_EQ(Hate(npc), (std::vector<std::pair<int32_t, int32_t>>{{pet->GetId(), 30}, {master->GetId(), 0}}));
    // The master's entry is not entered twice, nor raised.
    npc->AddHate(pet, 10, 0);
    // The second hit is added to the pet's own entry, 30 + 10 = 40, while the master stays at 0.
    EXPECT_EQ(Hate(npc), (std::vector<std::pair<int32_t, int32_t>>{{pet->GetId(), 40}, {master->GetId(), 0}}));
    // An underling of a user brings its boss in the same way.
    CGameNpc* underling = MakeNpc(kGuard);
    CGameUser* boss = MakeUser();
    underling->SetBoss(boss, false);
    npc->AddHate(underling, 3, 0);
    EXPECT_NE(npc->FindHate(boss), nullptr);
    EXPECT_EQ(npc->FindHate(boss)->m_nHate, 0);
    // The bond is undone while both creatures still exist, before the fixture takes the scene
    // down.
    underling->SetBoss(nullptr, false);
}

TEST_F(NpcObjectTest, HealListTakesTheLowestHurtLivingAllyAndStartsNewEntriesAtZero) {
    CGameNpc* healer = MakeNpc(kGuard);
    CGameNpc* a = MakeNpc(kGuard);
    CGameNpc* b = MakeNpc(kGuard);
    CGameNpc* c = MakeNpc(kGuard);
    // The value of the first call for an ally is not stored: it only makes the entry, at 0. From
    // the second call on the value counts.
    healer->SetHealValue(a, 50.0f);
    ASSERT_NE(healer->FindHealEntry(a), nullptr);
    EXPECT_EQ(healer->FindHealEntry(a)->m_fValue, 0.0f);   // held at 0 until the next call
    healer->SetHealValue(a, 50.0f);
    EXPECT_EQ(healer->FindHealEntry(a)->m_fValue, 50.0f);
    healer->SetHealValue(b, 10.0f);
    healer->SetHealValue(b, 20.0f);
    healer->SetHealValue(c, 5.0f);
    std::vector<int32_t> order;
    for (const SHealEntry& e : healer->GetHealList()) order.push_back(e.m_nId);
    // The list runs from the lowest value up. c was reported once and still stands at 0, b has 20
    // from its second call and a has 50.
    EXPECT_EQ(order, (std::vector<int32_t>{c->GetId(), b->GetId(), a->GetId()}));

    // c is unhurt and b dead: both erased; a is hurt.
    b->OnDie(nullptr, 0);
    a->GetAttr().SetHp(400);
    // The search goes from the low end, erases c as unhurt and b as dead, and stops at a with 400
    // of 1000 HP. The size check below shows that the two are really gone from the list and not
    // just passed over.
    EXPECT_EQ(healer->GetHealTarget(), a);
    EXPECT_EQ(healer->GetHealList().size(), 1u);
    healer->RemoveHealEntry(a);
    // With the last entry removed there is no one to heal, and the answer is null.
    EXPECT_EQ(healer->GetHealTarget(), nullptr);
    healer->SetHealValue(a, 1.0f);
    healer->ClearHealList();
    EXPECT_EQ(healer->FindHealEntry(a), nullptr);
}

TEST_F(NpcObjectTest, AttackFlagRelationsAndTalking) {
    CGameUser* user = MakeUser(1000, 1000);
    struct Case {
        int32_t kind;
        int32_t attackFlag;
        int32_t relation;
        bool canTalk;
    };
    // The flag 7 from the stranger's row comes out as 0xFFFF with relation 0, neither the 1 of the
    // hostile guard nor the 2 of the friendly ones. Its row names "talk", but that does not help
    // without a friendly relation.
    const Case cases[] = {
        {kGuard, 1, 1, false},
        {kMerchant, 0, 2, true},
        {kTeller, 0, 2, true},
        {kStranger, 0xFFFF, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        CGameNpc* npc = MakeNpc(c.kind);
        EXPECT_EQ(npc->GetAttackFlag(), c.attackFlag);
        EXPECT_EQ(npc->GetRelation(user->GetId()), c.relation);
        EXPECT_EQ(npc->CanTalkWith(user), c.canTalk);
    }
    // Locked or fighting NPCs do not talk.
    CGameNpc* merchant = MakeNpc(kMerchant);
    merchant->SetInteractLocked(true);
    EXPECT_FALSE(merchant->CanTalkWith(user));
    merchant->SetInteractLocked(false);
    // The lock was lifted just before, so the refusal that follows comes from the fight alone.
    merchant->OnEnterBattle();
    EXPECT_FALSE(merchant->CanTalkWith(user));

    // A changed attack flag is announced (rare attribute 64), an unchanged one not.
    recorder.lines.clear();
    // The merchant's flag is already 0, so this call is silent and the next one makes the single
    // recorded line. The recorder was emptied first to keep earlier lines out of the comparison.
    merchant->SetAttackFlag(0);
    merchant->SetAttackFlag(1);
    EXPECT_EQ(recorder.lines, std::vector<std::string>{"rare:" + std::to_string(merchant->GetId()) + ",64"});

    // Talk range: exactly 150 is in, a little more is out.
    CGameNpc* teller = MakeNpc(kTeller, 1000, 1000);
    // Each of the two users is moved along one axis only, so the offset is the distance: 1150 -
    // 1000 = 150, and 1150.5 - 1000 = 150.5.
    CGameUser* near = MakeUser(1150, 1000);
    CGameUser* far = MakeUser(1000, 1150.5f);
    EXPECT_TRUE(teller->IsInTalkRange(near));
    EXPECT_FALSE(teller->IsInTalkRange(far));
    EXPECT_FALSE(teller->IsInTalkRange(nullptr));
}

// The masks are sums of bits, as the cases show: 0x1 for a hostile NPC, 0x2 for loot, 0x4 for a
// closed door, 0x10 for talk, 0x20 for a shop. 0x10000000 stands alone when there is nothing to
// offer this viewer.
TEST_F(NpcObjectTest, InteractionMasks) {
    CGameUser* user = MakeUser();
    // The database id 999 differs from the owner's, so this user finds the same corpse closed to
    // it.
    CGameUser* other = MakeUser(1010, 1000, 999);
    CGameNpc* corpse = MakeNpc(kWolf);
    corpse->OnDie(user, 0);
    ASSERT_NE(corpse->GetDropList(), nullptr);
    ASSERT_TRUE(corpse->GetDropList()->AddOwner(uint64_t(user->GetDbId()), user->GetId()));
    // The corpse needs a drop besides its owner: the end of this test takes this one away and the
    // loot bit goes with it.
    auto money = std::make_unique<SDropItem>();
    money->m_nId = 1;
    money->m_wKind = SDropItem::KIND_MONEY;
    money->m_nAmount = 30;
    ASSERT_TRUE(corpse->GetDropList()->AddItem(std::move(money)));

    CGameNpc* locked = MakeNpc(kMerchant);
    locked->SetInteractLocked(true);
    CGameDoor* door = MakeNpc<CGameDoor>(kHandDoor, 1000, 1000, 1008);
    struct Case {
        const char* name;
        CGameCreature* npc;
        CGameUser* viewer;
        int32_t mask;
    };
    // In the first case hostility wins over the keywords: the brute's talk and shop leave no bits
    // beside 0x1. The locked merchant would otherwise give the same mask as the merchant above it.
    const Case cases[] = {
        {"hostile with talk and shop", MakeNpc(kBrute), user, 0x1},
        {"talk, identify and pet", MakeNpc(kMerchant), user, 0x10 | 0x80},
        {"shop only", MakeNpc(kShopkeeper), user, 0x20},
        {"DefTalk alone", MakeNpc(kTeller), user, 0x10},
        {"nothing to offer", MakeNpc(kStranger), user, 0x10000000},
        {"interaction-locked", locked, user, 0x10000000},
        {"corpse, to its owner", corpse, user, 0x2},
        {"corpse, to another", corpse, other, 0x10000000},
        {"door by hand, closed", door, user, 0x4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.npc->GetInteractiveFlags(c.viewer->GetId()), c.mask);
    }
    EXPECT_EQ(MakeNpc(kMerchant)->GetInteractiveFlags(corpse->GetId()), 0x10000000);   // no player
    // As a client sees an NPC: the page came whole in its record, its
    // entries stayed with the server; it offers what its row's keywords
    // name (a right click on a postman reaches the mail system), and one
    // whose row names nothing still talks. One whose row gives or takes back
    // errands offers them (0x40) without a "task" keyword.
    const struct {
        int32_t kind;
        int32_t mask;
    } seenCases[] = {{kShopkeeper, 0x20}, {kPostman, 0x800}, {kMerchant, 0x10 | 0x80}, {kTeller, 0x10},
                     {kElder, 0x10 | 0x40}, {kSteward, 0x20 | 0x40}};
    // Each round writes a page, loads it into a second packet and lets the dialogue read it as a
    // client would. The entry list is emptied first, so the mask can't come from entries and has
    // to come from the NPC row.
    for (const auto& c : seenCases) {
        SCOPED_TRACE(c.kind);
        CGameNpc* seen = MakeNpc(c.kind);
        qv_base::QvMemPacket page(256, 8);
        page.BeginWrite();
        ASSERT_TRUE(page.WriteString("<Line/>"));
        qv_base::QvMemPacket in(256, 8);
        // GetBytePos is the length written so far, so exactly the page's bytes are handed over. No
        // bits were written, hence the null and 0.
        ASSERT_TRUE(in.LoadData(page.GetBuffer(), page.GetBytePos(), nullptr, 0));
        CInteractive* dialogue = seen->GetInteractive(true);
        dialogue->Clear();   // the client's own list holds no entry
        ASSERT_TRUE(dialogue->Serialize(&in, user->GetId(), false));
        EXPECT_EQ(seen->GetInteractiveFlags(user->GetId()), c.mask);
    }
    door->OnOpen();
    // Once open, the door has nothing more to offer, and the 0x4 of the closed state is gone.
    EXPECT_EQ(door->GetInteractiveFlags(user->GetId()), 0x10000000);
    // The corpse's last drop taken: nothing left to loot.
    ASSERT_TRUE(corpse->GetDropList()->TakeItem(1));
    EXPECT_EQ(corpse->GetInteractiveFlags(user->GetId()), 0x10000000);
}

TEST_F(NpcObjectTest, SoleAutoEntryRunsAtOnceAndTheTalkEntryWritesItsLine) {
    CGameUser* user = MakeUser();
    std::string command;
    // The postman has one entry and that entry allows auto selection, so its command comes back
    // without a page being shown.
    EXPECT_TRUE(MakeNpc(kPostman)->GetInteractive(false)->GetAutoCommand(user->GetId(), command));
    EXPECT_EQ(command, "mail:NA?NA=0");
    // The shopkeeper has a single entry too, but its stub refuses auto selection. Being the only
    // entry is not enough.
    EXPECT_FALSE(MakeNpc(kShopkeeper)->GetInteractive(false)->GetAutoCommand(user->GetId(), command));

    // The talk text is the NPC's own text, escaped into one line.
    CGameNpc* merchant = MakeNpc(kMerchant);
    CTalkEntry talk;
    char text[CInteractive::TEXT_SIZE] = {};
    ASSERT_TRUE(talk.GetEntryText(merchant, user->GetId(), text, int32_t(sizeof(text))));
    EXPECT_NE(std::string(text).find("script talk"), std::string::npos) << text;
    rules.scriptTalk = "<b>";
    ASSERT_TRUE(talk.GetEntryText(merchant, user->GetId(), text, int32_t(sizeof(text))));
    EXPECT_EQ(std::string(text).find("<b>"), std::string::npos) << text;
    EXPECT_NE(std::string(text).find("&lt;b&gt;"), std::string::npos) << text;
    rules.scriptOk = false;
    // With the script failing the entry answers false, and the error string that the script call
    // filled in ends up in the log behind the method's name.
    EXPECT_FALSE(talk.GetEntryText(merchant, user->GetId(), text, int32_t(sizeof(text))));
    EXPECT_TRUE(Logged("CTalkEntry::GetEntryText Error: no such function"));
    rules.scriptOk = true;

    CGameNpc* teller = MakeNpc(kTeller);
    ASSERT_TRUE(talk.GetEntryText(teller, user->GetId(), text, int32_t(sizeof(text))));
    // The last text is kept raw, while the buffer holds the escaped form. The teller's text comes
    // from its DefTalk file and not from the script.
    EXPECT_EQ(talk.GetLastText(), "Fair <winds> & \"calm\" seas");
    EXPECT_NE(std::string(text).find("Fair &lt;winds&gt; &amp;"), std::string::npos) << text;
    EXPECT_FALSE(talk.GetEntryText(teller, user->GetId(), text, 10));   // does not fit
    // Not to a hostile viewer's NPC, nor for a pet: an empty text.
    ASSERT_TRUE(talk.GetEntryText(MakeNpc(kGuard), user->GetId(), text, int32_t(sizeof(text))));
    EXPECT_STREQ(text, "");

    CNpcPetEntry pet;
    ASSERT_TRUE(pet.GetEntryText(merchant, user->GetId(), text, int32_t(sizeof(text))));
    // The line shows message keys such as font_title in place of words, because this fixture
    // writes no message table.
    EXPECT_STREQ(text, "<Line/><Line><Items> <Item type=\"TEXT\" font=\"font_title\" fontsize=\"font_s_17\" "
                       "text=\"msg_pet_hlink\" hlink=\"String:pet:NA?NA=0\" /> </Items></Line>");
    EXPECT_TRUE(pet.CanAutoSelect());
}

TEST_F(NpcObjectTest, CorpsesGoByTheirTimingDoorsAndFlagsAtOnce) {
    // An emptied corpse goes 3 seconds after death, a full one after its body duration.
    struct Case {
        const char* name;
        bool emptied;
        bool fromNetwork;
        int32_t seconds;
        bool gone;
    };
    // Both limits have to be passed, not just reached: after 3 seconds the emptied corpse still
    // lies there and after 4 it is gone, and the full one follows at 11 with a duration of 10. A
    // list that came from the server does not let its corpse go, even after 100 seconds.
    const Case cases[] = {
        {"emptied, 3 s", true, false, 3, false},  {"emptied, 4 s", true, false, 4, true},
        {"full, 4 s", false, false, 4, false},    {"full, 10 s", false, false, 10, false},
        {"full, 11 s", false, false, 11, true},   {"from the server, 100 s", true, true, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv_base::qvNowSeconds = 5000;
        CGameNpc* wolf = MakeNpc(kWolf);
        wolf->OnDie(nullptr, 0);
        CNpcDropList* drops = wolf->GetDropList();
        ASSERT_NE(drops, nullptr);
        EXPECT_EQ(drops->m_nBodyDuration, 10);
        EXPECT_EQ(drops->m_nDeathTime, 5000);
        EXPECT_EQ(drops->m_nNpcId, kWolf);
        // The item count alone makes the corpse full here; no drop has to be added to the list.
        if (!c.emptied) drops->m_nItemCount = 1;
        drops->m_bFromNetwork = c.fromNetwork;
        qv_base::qvNowSeconds = 5000 + c.seconds;
        // Tick marks the wolf as destroyed but does not delete it. That is why wolf and drops may
        // still be read below, until FlushDestroyed runs after the loop.
        wolf->Tick(100);
        EXPECT_EQ(wolf->IsDestroyed(), c.gone);
        EXPECT_EQ(drops->m_bRemoved, c.gone);
        if (!c.fromNetwork) {
            // One tick of 100 ms adds its own length to the elapsed time, which starts at 0 for a
            // fresh corpse.
            EXPECT_EQ(drops->m_nElapsedMs, 100);
        }
    }
    world.FlushDestroyed();

    // A door that dies opens (its script once) and goes in the same tick.
    rules.calls.clear();
    CGameDoor* door = MakeNpc<CGameDoor>(kHandDoor, 2000, 2000, 1008);
    EXPECT_TRUE(scene->IsCellBlockedAt(2000, 2000));
    door->OnOpen();
    door->OnClose();
    // The door is closed again at this point. Dying opens it and frees its cell, but adds no
    // second OnOpen call to the recorded scripts.
    door->OnDie(nullptr, 0);
    EXPECT_TRUE(door->IsOpened());
    EXPECT_FALSE(scene->IsCellBlockedAt(2000, 2000));
    std::vector<std::string> scripts;
    // Other script calls may be recorded as well, so the loop keeps those that begin with one of
    // the two names. rfind with position 0 is a test for a prefix, and the cut at the colon
    // removes the NPC id.
    for (const std::string& call : rules.calls)
        if (call.rfind("OnOpen", 0) == 0 || call.rfind("OnClose", 0) == 0) scripts.push_back(call.substr(0, call.find(':')));
    EXPECT_EQ(scripts, (std::vector<std::string>{"OnOpen", "OnClose"}));
    door->Tick(10);
    EXPECT_TRUE(door->IsDestroyed());
    // The flag uses the guard's row with a body duration of 0, and its first tick after death
    // removes it.
    CGameFlagNpc* flag = MakeNpc<CGameFlagNpc>(kGuard, 1000, 1000, 1010);
    flag->OnDie(nullptr, 0);
    flag->Tick(10);
    EXPECT_TRUE(flag->IsDestroyed());

    // A closed door that leaves frees its cell.
    CGameDoor* shut = MakeNpc<CGameDoor>(kHandDoor, 3000, 3000, 1008);
    EXPECT_TRUE(scene->IsCellBlockedAt(3000, 3000));
    shut->LeaveScene();
    EXPECT_FALSE(scene->IsCellBlockedAt(3000, 3000));

    // A living NPC goes when its life time is over.
    CGameNpc* visitor = MakeNpc(kGuard);
    visitor->SetLifeCycle(30);
    // Exactly 30 seconds after birth the NPC still stands; the 31st second ends it. The limit has
    // to be passed, as with the corpses.
    qv_base::qvNowSeconds = int64_t(visitor->GetBornTime()) + 30;
    visitor->Tick(10);
    EXPECT_FALSE(visitor->IsDestroyed());
    qv_base::qvNowSeconds = int64_t(visitor->GetBornTime()) + 31;
    visitor->Tick(10);
    EXPECT_TRUE(visitor->IsDestroyed());
    // Past the 32-bit sign wrap of the seconds (2038) the life time still counts.
    qv_base::qvNowSeconds = 0x80000010LL;
    // 0x80000010 lies 16 seconds past 2^31, where a signed 32-bit count of seconds is already
    // negative. The NPC is born there, so the difference to now must still come out as 20 and then
    // as 31.
    CGameNpc* late = MakeNpc(kGuard);
    late->SetLifeCycle(30);
    qv_base::qvNowSeconds = 0x80000010LL + 20;
    late->Tick(10);
    EXPECT_FALSE(late->IsDestroyed());
    qv_base::qvNowSeconds = 0x80000010LL + 31;
    late->Tick(10);
    EXPECT_TRUE(late->IsDestroyed());
}

// The object's header and both forms, as a server writes them.
std::vector<uint8_t> WrittenForms(CGameCreature* c) {
    QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    out.BeginWrite();
    // Header, full form and sync form follow each other in this order, and MirrorInto reads them
    // back in the same one. A change to one of the two functions needs the same change in the
    // other.
    CGameWorld::WriteObjectHeader(c, &out);
    c->SerializeFull(&out, CGameCreature::FULL_ALL);
    c->SerializeSync(&out, 15);
    EXPECT_FALSE(out.IsError());
    std::vector<uint8_t> bytes(out.GetBuffer(), out.GetBuffer() + out.GetContentBytes());
    // The packet keeps bits apart from bytes, so they are appended behind. The count is rounded up
    // to whole bytes: 9 bits give (9 + 7) / 8 = 2.
    bytes.insert(bytes.end(), out.GetBitBuffer(), out.GetBitBuffer() + (out.GetContentBits() + 7) / 8);
    return bytes;
}

// Reads what c writes into the other world and answers the mirror.
CGameCreature* MirrorInto(CGameWorld& into, CGameCreature* c) {
    QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    out.BeginWrite();
    CGameWorld::WriteObjectHeader(c, &out);
    c->SerializeFull(&out, CGameCreature::FULL_ALL);
    c->SerializeSync(&out, 15);
    QvMemPacket in(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    EXPECT_TRUE(in.LoadData(out.GetBuffer(), out.GetContentBytes(), out.GetBitBuffer(), out.GetContentBits()));
    // Creating the object consumes the header, which leaves the packet standing at the full form
    // for the calls below. If the world makes no creature from it, the answer is null and the rest
    // stays unread.
    auto* mirror = dynamic_cast<CGameCreature*>(into.CreateObjectFromPacket(&in, nullptr));
    if (mirror == nullptr) return nullptr;
    // The same two methods write and read: a packet after BeginWrite takes the fields, one filled
    // by LoadData gives them back.
    mirror->SerializeFull(&in, CGameCreature::FULL_ALL);
    mirror->SerializeSync(&in, 15);
    EXPECT_FALSE(in.IsError());
    return mirror;
}

TEST_F(NpcObjectTest, NpcFormsRoundTripByteForByte) {
    CGameWorld client;
    // The receiving world is told which class ids it may create from a packet, here 1005 for users
    // and 1006 for NPCs, before the first mirror is made.
    for (uint16_t id : {1005, 1006}) client.AllowWireClass(id);
    CGameUser* keeper = MakeUser();
    keeper->SetName("Keeper");
    ASSERT_NE(MirrorInto(client, keeper), nullptr);   // a pet's master the client knows

    CGameNpc* living = MakeNpc(kMerchant);
    living->SetInteractLocked(true);
    CGameNpc* bare = MakeNpc(kWolf);
    bare->OnDie(nullptr, 0);
    // Death gave the wolf a drop list. Taking it away leaves a dead NPC without one, which is a
    // form of its own in the packet.
    bare->SetDropList(nullptr);
    CGameNpc* corpse = MakeNpc(kWolf);
    corpse->OnDie(keeper, 0);
    ASSERT_TRUE(corpse->GetDropList()->AddOwner(keeper));
    CGameNpc* pet = MakeNpc(kGuard);
    pet->SetMaster(keeper, 0);
    pet->GetAttr().Energy = 42;
    const std::pair<const char*, CGameNpc*> cases[] = {
        {"living", living}, {"dead without a drop list", bare}, {"dead with a drop list", corpse}, {"pet", pet}};
    for (const auto& [name, npc] : cases) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> written = WrittenForms(npc);
        CGameCreature* mirror = MirrorInto(client, npc);
        ASSERT_NE(mirror, nullptr);
        // The mirror is written by the same function as the original. A field that was read
        // wrongly, or not at all, shows up as a differing byte without being named here.
        const std::vector<uint8_t> again = WrittenForms(mirror);
        EXPECT_EQ(again.size(), written.size());
        // With four iterators mismatch stops at the end of the shorter range. Extra bytes at the
        // end of the original would pass unnoticed, which is why the sizes are compared on their
        // own.
        const auto diff = std::mismatch(again.begin(), again.end(), written.begin(), written.end());
        EXPECT_TRUE(diff.first == again.end()) << "first difference at byte " << (diff.first - again.begin()) << " of "
                                               << again.size() << ": " << int(diff.first != again.end() ? *diff.first : -1) << " vs "
                                               << int(diff.second != written.end() ? *diff.second : -1);
    }
    client.Shutdown();
}

TEST_F(NpcObjectTest, PacketWithALeadingByteOtherThanZeroOrOneIsRefused) {
    CGameNpc* npc = MakeNpc(kGuard);
    // Four equal bytes look the same in either byte order, so the search below does not depend on
    // how the packet stores an integer.
    npc->SetAttackFlag(0x5A5A5A5A);   // a value to find the leading byte by
    QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    out.BeginWrite();
    npc->SerializeFull(&out, CGameCreature::FULL_ALL);
    ASSERT_FALSE(out.IsError());
    std::vector<uint8_t> bytes(out.GetBuffer(), out.GetBuffer() + out.GetContentBytes());
    // The leading byte of a living NPC (0) stands before its attack flag.
    const std::vector<uint8_t> living = {0, 0x5A, 0x5A, 0x5A, 0x5A};
    // The search takes the 0 together with the four flag bytes, since a single 0 would match in
    // many other places. Only this byte is then changed, and the rest of the packet stays as
    // written.
    auto at = std::search(bytes.begin(), bytes.end(), living.begin(), living.end());
    ASSERT_NE(at, bytes.end());
    *at = 2;
    QvMemPacket in(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    ASSERT_TRUE(in.LoadData(bytes.data(), int32_t(bytes.size()), out.GetBitBuffer(), out.GetContentBits()));
    // The receiver is a merchant while the packet describes a guard. If a refused packet still
    // wrote some of its fields, the attack flag or the NPC id would show it.
    CGameNpc* mirror = MakeNpc(kMerchant);
    const int32_t flagBefore = mirror->GetAttackFlag();
    logText.clear();
    mirror->SerializeFull(&in, CGameCreature::FULL_ALL);
    EXPECT_TRUE(in.IsError());
    EXPECT_TRUE(Logged("leading byte 2 is not 0 or 1")) << logText;
    EXPECT_EQ(mirror->GetAttackFlag(), flagBefore);
    EXPECT_EQ(mirror->GetNpcId(), kMerchant);
}

TEST_F(NpcObjectTest, TamedNpcBecomesTheCombatPetAndACaughtOneAnUnderling) {
    CGameUser* tamer = MakeUser();
    CGameNpc* beast = MakeNpc(kGuard);
    beast->AddHate(tamer, 10, 0);
    // The two stand in each other's enemy lists, so taming has to clean both sides. The checks
    // below look at the beast's list and at the tamer's.
    beast->AddEnemy(tamer, 10);
    tamer->AddEnemy(beast, 10);
    recorder.lines.clear();
    beast->BecomeCombatPet(tamer);
    EXPECT_TRUE(beast->IsUserPet());
    EXPECT_EQ(beast->GetMaster(), tamer);
    EXPECT_EQ(tamer->GetCombatPet(), beast);
    ASSERT_NE(beast->GetAI(), nullptr);
    EXPECT_EQ(beast->GetAI()->GetType(), "combatant_pet");
    EXPECT_EQ(beast->GetPetMode(), 1);
    EXPECT_TRUE(beast->GetHateList().empty());
    EXPECT_TRUE(beast->GetEnemies().empty());
    EXPECT_TRUE(tamer->GetEnemies().empty());
    // Only a user's.
    CGameNpc* other = MakeNpc(kGuard);
    // An NPC can't be the master: the call leaves the other one without an AI, where a tamed one
    // gets "combatant_pet".
    other->BecomeCombatPet(MakeNpc(kGuard));
    EXPECT_EQ(other->GetAI(), nullptr);

    CGameNpc* prey = MakeNpc(kGuard);
    rules.calls.clear();
    prey->OnBeCaptured(tamer);
    EXPECT_EQ(prey->GetBoss(), tamer);
    ASSERT_NE(prey->GetAI(), nullptr);
    EXPECT_EQ(prey->GetAI()->GetType(), "underling");
    // The script gets the id of the captor as its argument, and one call is all that the capture
    // records.
    EXPECT_EQ(rules.calls, std::vector<std::string>{"OnBeCaptured:" + std::to_string(prey->GetId()) + "," +
                                                    std::to_string(tamer->GetId())});
    prey->SetBoss(nullptr, false);
}

// What the task system answers: the tasks each user holds, and those it could finish.
class CTaskRules final : public CNpcRulesFake {
public:
    // Both answers are looked up by the pair of user id and task id, so a task held by one user
    // says nothing about another. The tests fill the two sets directly.
    bool HasTask(const CGameUser* user, int32_t taskId) override { return held.count({user->GetId(), taskId}) != 0; }
    bool CanFinishTask(CGameUser* user, int32_t taskId, int32_t) override {
        return done.count({user->GetId(), taskId}) != 0;
    }
    std::set<std::pair<int32_t, int32_t>> held, done;
};

TEST_F(NpcObjectTest, CaptureNeedsAHeldUnfinishedCaptureTaskAndTheLastCaptorsReleaseEndsIt) {
    ASSERT_NE(GetTaskRes(7), nullptr) << setUpLog;
    CTaskRules tasks;
    // tasks lives on the stack of this test, so the fixture's own rules are put back at the end,
    // before it goes out of scope.
    SetNpcRules(&tasks);
    CGameUser* user = MakeUser();
    CGameNpc* captive = MakeNpc(kCaptive);
    EXPECT_FALSE(captive->CanBeCaptured(user));   // no task held
    tasks.held.insert({user->GetId(), 8});
    // Task 8 is in the captive's RelatedTask list and the user holds it, yet it does not count,
    // because its type is not the one for capturing.
    EXPECT_FALSE(captive->CanBeCaptured(user));   // task 8 is no capture task
    tasks.held.insert({user->GetId(), 7});
    EXPECT_TRUE(captive->CanBeCaptured(user));
    EXPECT_FALSE(captive->CanBeCaptured(nullptr));
    EXPECT_FALSE(captive->CanBeCaptured(MakeNpc(kGuard)));
    tasks.done.insert({user->GetId(), 7});
    EXPECT_FALSE(captive->CanBeCaptured(user));   // finished: nothing to capture for
    tasks.done.clear();

    // Captured, it answers no more; the last captor's release makes it go.
    CGameUser* second = MakeUser();
    captive->SetCaptureTask(7);
    // The user still holds the unfinished task 7, so it is the capture already under way that
    // refuses a further one.
    EXPECT_FALSE(captive->CanBeCaptured(user));
    captive->AddCaptor(user->GetId());
    captive->AddCaptor(user->GetId());
    captive->AddCaptor(second->GetId());
    // The first user was added twice and is counted once. Otherwise one release per user would not
    // be enough to free the captive.
    EXPECT_EQ(captive->GetCaptors().size(), 2u);
    captive->ReleaseCaptor(user->GetId());
    // One captor is left at this point, so the NPC stays; the next release empties the list and
    // destroys it.
    EXPECT_FALSE(captive->IsDestroyed());
    captive->ReleaseCaptor(second->GetId());
    EXPECT_TRUE(captive->IsDestroyed());
    SetNpcRules(&rules);
}

TEST_F(NpcObjectTest, ReturningHomeForgetsTheFightAndHeals) {
    CGameNpc* npc = MakeNpc(kGuard);
    CGameUser* foe = MakeUser();
    npc->AddHate(foe, 50, 0);
    npc->AddEnemy(foe, 50);
    foe->AddEnemy(npc, 50);
    npc->OnEnterBattle();
    // The maximum is raised before the wounds are set, so that the return has 300 MP to fill up to
    // from 5.
    npc->GetAttr().MaxMp.m_nBase = 300;
    npc->GetAttr().SetHp(10);
    npc->GetAttr().SetMp(5);
    npc->ResetOnReturn();
    EXPECT_TRUE(npc->GetHateList().empty());
    EXPECT_EQ(npc->GetTargetId(), 0);
    EXPECT_TRUE(npc->GetEnemies().empty());
    // The fight is forgotten on the other side too: the foe no longer lists the NPC as an enemy.
    EXPECT_TRUE(foe->GetEnemies().empty());
    EXPECT_EQ(npc->GetAttr().Hp, 1000);
    EXPECT_EQ(npc->GetAttr().Mp, 300);
    EXPECT_FALSE(npc->IsInBattle());
    // Inside a dungeon the wounds stay.
    npc->GetAttr().SetHp(10);
    npc->SetDungeon(5, 1);
    npc->ResetOnReturn();
    // In a dungeon the HP stay at the 10 set just before, where the same call outside had filled
    // them to 1000.
    EXPECT_EQ(npc->GetAttr().Hp, 10);
}

TEST_F(NpcObjectTest, PickedMoneyIsSharedByTheTeamInRangeAndDropIdsAreUnique) {
    CGameUser* picker = MakeUser();
    CGameUser* mate = MakeUser(1100, 1000);
    // The third rate is the one for gold. The two users get different ones so that the test can
    // tell whose rate was applied to which share.
    picker->SetRates(1.0, 1.0, 2.0);
    mate->SetRates(1.0, 1.0, 1.0);
    CNpcDropList drops;
    auto money = [](int32_t id, int32_t amount) {
        auto drop = std::make_unique<SDropItem>();
        drop->m_nId = id;
        drop->m_wKind = SDropItem::KIND_MONEY;
        drop->m_nAmount = amount;
        return drop;
    };
    ASSERT_TRUE(drops.AddItem(money(1, 101)));
    ASSERT_TRUE(drops.AddItem(money(2, 7)));
    logText.clear();
    // The repeated id is refused and the first drop stays as it was. The amount of 7, not 9, is
    // paid out further down.
    EXPECT_FALSE(drops.AddItem(money(2, 9)));
    EXPECT_TRUE(Logged("Drop Item Add Error: Id Repeated [2]"));
    EXPECT_EQ(drops.m_nItemCount, 2);

    rules.team = {picker, mate};
    const uint32_t before[2] = {picker->GetMoney(), mate->GetMoney()};
    EXPECT_EQ(drops.PickDropItem(picker, 1), CNpcDropList::PICK_MONEY);
    // 101 split between two gives 50, and the odd coin goes to no one. Each share is then
    // multiplied by its receiver's own rate: 50 x 2 = 100 here and 50 x 1 = 50 for the mate.
    EXPECT_EQ(picker->GetMoney() - before[0], 100u);   // 50 x its gold rate 2
    EXPECT_EQ(mate->GetMoney() - before[1], 50u);
    EXPECT_EQ(drops.FindItem(1), nullptr);
    EXPECT_EQ(drops.m_nItemCount, 1);

    // Alone: the whole amount at the picker's rate.
    rules.team.clear();
    EXPECT_EQ(drops.PickDropItem(picker, 2), CNpcDropList::PICK_MONEY);
    // Measured from the start, this is the 100 of the first pick plus 7 x 2 = 14 of the second.
    EXPECT_EQ(picker->GetMoney() - before[0], 114u);
    EXPECT_EQ(drops.m_nItemCount, 0);

    // No such drop; a drop already being handed out.
    EXPECT_EQ(drops.PickDropItem(picker, 1), CNpcDropList::PICK_NO_DROP);
    auto busy = money(3, 5);
    // A drop marked as taken stays in the list but can't be picked. The answer is PICK_BUSY and
    // not PICK_NO_DROP, so the caller can tell the two apart.
    busy->m_nTaken = 1;
    ASSERT_TRUE(drops.AddItem(std::move(busy)));
    EXPECT_EQ(drops.PickDropItem(picker, 3), CNpcDropList::PICK_BUSY);

    // Owners and keys keep no repeats.
    EXPECT_TRUE(drops.AddOwner(picker));
    logText.clear();
    EXPECT_FALSE(drops.AddOwner(picker));
    EXPECT_TRUE(Logged("AddOwner Error: Id Repeated"));
    EXPECT_TRUE(drops.RemoveOwner(picker));
    EXPECT_FALSE(drops.RemoveOwner(picker));
    EXPECT_TRUE(Logged("RemoveOwner Error: Id Cannot be Found"));
    drops.AddKey(4);
    // Unlike a repeated owner, a repeated key has no result to check; the count of 1 shows that it
    // was not stored twice. Removing it twice does no harm either.
    drops.AddKey(4);
    EXPECT_EQ(drops.GetKeyCount(), 1);
    drops.RemoveKey(4);
    drops.RemoveKey(4);
    EXPECT_EQ(drops.GetKeyCount(), 0);
    EXPECT_TRUE(drops.DeleteItem(3));
    EXPECT_FALSE(drops.DeleteItem(3));
    drops.ReleaseItems();
    EXPECT_TRUE(drops.GetTaken().empty());

    char text[16];
    // The result counts the terminator: "a-bb-c" has 6 characters and gives 7. When the text does
    // not fit, the answer is -1 and the buffer keeps its old content.
    EXPECT_EQ(FormatMediaText(text, int32_t(sizeof(text)), "%s-%s-%s", "a", "bb", "c"), 7);
    EXPECT_STREQ(text, "a-bb-c");
    EXPECT_EQ(FormatMediaText(text, 4, "%s-%s-%s", "a", "bb", "c"), -1);
    EXPECT_STREQ(text, "a-bb-c");
}

TEST_F(NpcObjectTest, LootMessagesWithLyingCountsOrUnknownKindsAreRefusedWhole) {
    // Lays out each value in the given number of bytes, lowest byte first: 5000 in 4 bytes becomes
    // 88 13 00 00 in hex. The messages are built by hand because they have to carry counts that no
    // honest list would write.
    auto bytesOf = [](std::initializer_list<std::pair<int64_t, int>> fields) {
        std::vector<uint8_t> out;
        for (const auto& [value, size] : fields)
            for (int i = 0; i < size; ++i) out.push_back(uint8_t(uint64_t(value) >> (8 * i)));
        return out;
    };
    // Three fields of 4 bytes come first, so the owner count stands at offset 12, followed by one
    // owner of 8 + 4 bytes. The first field, 60, is the body duration that the checks below look
    // for.
    const std::vector<uint8_t> record = bytesOf({{60, 4}, {5000, 4}, {1, 4}, {1, 1}, {77, 8}, {9, 4}, {1, 2}, {0, 2}});
    auto drop = [&](int16_t kind) {
        return bytesOf({{1, 4}, {0, 4}, {kind, 2}, {101, 4}, {0, 4}, {0, 4}, {0, 4}, {0, 4}, {0, 4}});
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool ok;
        const char* log;
    };
    std::vector<uint8_t> good = record, lying = record, strange = record, owners = record;
    good.push_back(1);
    for (uint8_t b : drop(1)) good.push_back(b);
    // One drop takes 34 bytes, so five would need 170 while 34 follow.
    lying.push_back(5);   // five drops, one behind
    for (uint8_t b : drop(1)) lying.push_back(b);
    strange.push_back(1);
    for (uint8_t b : drop(7)) strange.push_back(b);
    // At 12 bytes for an owner, 200 of them would need 2400 bytes, far more than the record has
    // left.
    owners[12] = 200;      // 200 owners in 12 bytes
    const Case cases[] = {
        {"whole", good, true, nullptr},
        {"count over the bytes left", lying, false, "loot refused: 5 drops"},
        {"a kind neither money nor item", strange, false, "kind 7 is neither money nor an item"},
        {"owners over the bytes left", owners, false, "drop list refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CNpcDropList list;
        // 11 differs from the 60 in the message, so the value afterwards tells whether the list
        // took anything from it.
        list.m_nBodyDuration = 11;
        QvMemPacket in(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        ASSERT_TRUE(in.LoadData(c.bytes.data(), int32_t(c.bytes.size()), nullptr, 0));
        logText.clear();
        EXPECT_EQ(list.SerializeWithItems(&in), c.ok);
        if (c.ok) {
            EXPECT_EQ(list.m_nBodyDuration, 60);
            EXPECT_EQ(list.GetItems().size(), 1u);
        } else {
            // In the two cases with bad drops the record before them was sound, and still its 60
            // is not taken over. The list changes when the whole message has passed, or not at
            // all.
            EXPECT_EQ(list.m_nBodyDuration, 11);
            EXPECT_TRUE(list.GetItems().empty());
            EXPECT_TRUE(Logged(c.log)) << logText;
        }
    }
}

}  // namespace
