/*
 * Runs a CGameUser inside a real CGameWorld and checks its death and revival, relations, credits,
 * pets, talking, requests and full form. What the user asks of the rest of the game is answered by
 * FakeRules, whose fields a test sets beforehand and whose recorded calls it reads afterwards.
 * Events come back as text lines through CUserEvents, chat through RecordChat and error messages
 * through logText. The rules pointer, clock, chat hook and level lookup are global, so a fixture
 * installs what it needs after the base SetUp and removes it before the base TearDown. A test that
 * swaps in a local rules object puts the fixture's own back before that object dies.
 */
#include "game_user_rules_test_util.h"
#include "game_formula.h"
#include "game_scene_test_util.h"
#include "game_test_fixture.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_chat_send.h"
#include "gs_skill_container.h"
#include "gs_skill_range.h"
#include "npc_ai.h"
#include "object_action.h"
#include "object_ai.h"
#include "qv_clock.h"
#include "qv_decl_shared_events.h"
#include "qv_mem_packet.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using qv_base::QvMemPacket;

// A user's pet that is an NPC with an AI; its full form is one marker int.
class CTestUserPet : public CGameCreature {
    QV_OBJECT_DECLARE(CTestUserPet)

public:
    static constexpr int32_t CLASS_ID = 1952;
    bool IsNpc() const override { return true; }
    bool IsUserPet() const override { return true; }
    // The owner is the second create parameter, so the last argument of CreateObject must be the
    // user's id; otherwise the user does not recognise the pet as its own.
    int32_t GetMasterId() const override { return GetCreateParam2(); }
    CAIObject* GetAI() const override { return &ai; }
    // Remembers just the latest call: a null target sets the flag and a later real target clears
    // it again.
    void SetTarget(CGameCreature* target) override { targetCleared = target == nullptr; }
    void SetPetMode(int32_t mode) override { petMode = mode; }
    // The same call writes the marker into a packet and reads it back out, so one int is enough to
    // show that the pet's part travelled with the user's.
    void SerializeFull(QvMemPacket* packet, int32_t) override { packet->Serialize(marker); }
    // Mutable because GetAI is const but hands out a pointer through which the AI can be changed.
    mutable CAIObject ai{"pet", this, nullptr};
    int32_t marker = 0;
    // Starts at -1, which is not a mode the tests set, so a mode that was really set to 0 can be
    // told from one that was not touched.
    int32_t petMode = -1;
    bool targetCleared = false;
};
QV_EVENT_MAP_NONE(CTestUserPet);
QV_OBJECT_IMPLEMENT(CTestUserPet, CGameCreature, CTestUserPet::CLASS_ID);

namespace {

// SetUp puts this value in the global clock, so results that depend on the time do not vary
// between runs.
constexpr uint32_t kNow = 1800000000u;

struct FakeRules : CUserRulesFake {
    // Picks the row of triples by cause, without a range check, so cause must be 0 to 3. Without a
    // row it returns false and leaves both the rates and the recorded colour as they were.
    bool GetDeadPunish(int32_t pkColor, int32_t cause, float rates[3]) override {
        if (!hasRow) return false;
        colour = pkColor;
        for (int i = 0; i < 3; ++i) rates[i] = triples[cause][i];
        return true;
    }
    // Force 3 is the one that exists here, with a maximum of 1000. The name is optional: a caller
    // that needs just the maximum may pass null.
    bool GetForce(int16_t forceId, uint32_t* maxCredit, std::string* name) override {
        if (forceId != 3) return false;
        *maxCredit = 1000;
        if (name) *name = "Guard";
        return true;
    }
    bool IsPrivileged(int32_t level) override { return level >= 5; }
    bool IsNoncombatantPet(const CGameCreature* pet) override { return pet->GetNpcId() == 77; }
    bool IsInWarTimeArea(const CGameCreature*) override { return inWar; }
    // The offset of 1000 keeps the answer apart from both the creature's own id and the 0 that
    // comes back when no rules are set.
    int32_t QueryWarSystem(const CGameCreature* creature) override { return creature->GetId() + 1000; }
    bool IsMurderer(int64_t) override { return murderer; }
    // 1 is the hostile relation. The dungeon case expects it although its user is in mode 0, where
    // the same stranger would count as friendly.
    int32_t CheckDungeonEnemy(int32_t, int32_t) override { return 1; }
    bool IsTeamMember(const CGameUser*, const CGameCreature*) override { return team; }
    bool IsGuildMember(const CGameUser*, const std::string& name) override { return name == guildMate; }
    bool IsInTalkRange(const CGameCreature*, const CGameUser*) override { return inRange; }
    void SyncSwitch(int32_t on) override { switches.push_back(on); }
    void PetFollow(CGameCreature*) override { ++follows; }
    bool IsFighting(const CGameCreature*) override { return fighting; }
    // Gives the target kind of a pet skill: skills 1, 2 and 3 map to kinds 0, 1 and 2, and any
    // other id gives -1, meaning there is no such skill.
    int32_t GetPetSkillTarget(CGameCreature*, int32_t skillId) override { return skillId >= 1 && skillId <= 3 ? skillId - 1 : -1; }
    // Agrees to everything but notes the range it was asked about, because the range the user
    // picks for a target kind is visible nowhere else in these tests.
    bool CanPetUseSkill(CGameCreature*, int32_t skillId, CGameCreature*, int32_t range) override {
        petSkills.push_back("can " + std::to_string(skillId) + " at " + std::to_string(range));
        return true;
    }
    void ReleasePetSkill(CGameCreature*, int32_t skillId) override { petSkills.push_back("release " + std::to_string(skillId)); }
    void SetPetPendingSkill(CGameCreature*, int32_t skillId, CGameCreature* target) override {
        petSkills.push_back("pending " + std::to_string(skillId) + " on " + std::to_string(target->GetId()));
    }
    int32_t FlipPetSkillAuto(CGameUser*, CGameCreature*, int32_t) override { return autoResult; }
    bool ConsumeItemOfType(CGameUser*, int32_t type) override { return type == itemType; }
    // No value means the pet system holds no record, and then the flag stays as it was. Otherwise
    // it returns record id 3, the same number UpdatePet is expected to receive afterwards.
    std::optional<int32_t> SetPetRecordFighting(CGameUser*, CGameCreature* pet, bool on) override {
        if (!petRecord) return std::nullopt;
        petFighting = on;
        petModeAtRecord = pet->GetPetMode();
        return 3;
    }
    void UpdatePet(CGameUser*, int32_t recordId, int32_t value) override {
        updates.push_back(std::to_string(recordId) + "=" + std::to_string(value));
    }

    bool hasRow = true;
    // Skill, auto, pk, murder triples (exp, nimbus, money).
    float triples[4][3] = {{10, 20, 30}, {1, 2, 3}, {40, 0, 0}, {50, 0, 0}};
    int32_t colour = -1;
    bool inWar = false, murderer = false, team = false, inRange = true;
    std::string guildMate;
    std::vector<int32_t> switches;
    int32_t follows = 0;
    bool fighting = false, petRecord = true, petFighting = false;
    int32_t petModeAtRecord = -1;
    std::vector<std::string> updates;
    std::vector<std::string> petSkills;
    int32_t autoResult = 0, itemType = 109;
};

// Level 12 is the one level with a row. Its 1000 is the base of the experience loss: a rate of 10
// takes 100, not 10% of the 500 experience the user holds.
const SLevelExp* LevelRows(int32_t level) {
    static const SLevelExp row{1000, 0};
    return level == 12 ? &row : nullptr;
}

// RecordChat is a plain function with no fixture to refer to, so it finds the test's vector
// through this pointer. While it is null, messages are dropped.
std::vector<std::string>* g_chat = nullptr;
// Writes a line as channel/flags/receiver:text, so flags come second although they are the last
// parameter. The text is appended as a C string and must not be null.
void RecordChat(uint32_t channel, const char* text, int32_t to, int32_t, uint32_t flags) {
    if (g_chat) g_chat->push_back(std::to_string(channel) + "/" + std::to_string(flags) + "/" + std::to_string(to) + ":" +
                                  text);
}

// Records the user's own events as lines.
class CUserEvents : public qv_base::QvObject {
public:
    // The handlers run inside the broadcast, so the order of lines is the order in which the
    // events were raised, across all the kinds listened to here.
    void Listen(qv_base::QvEventBroadcast& broadcast) {
        broadcast.AddListener(&g_evuser_dead_punish, this, &CUserEvents::OnPunish);
        broadcast.AddListener(&g_evQV_UserReviveInWar, this, &CUserEvents::OnInWar);
        broadcast.AddListener(&g_evQV_UpdateCredit, this, &CUserEvents::OnCredit);
        broadcast.AddListener(&g_evgot_error_data, this, &CUserEvents::OnBadData);
        broadcast.AddListener(&g_evCre_Interactive, this, &CUserEvents::OnInteractive);
        broadcast.AddListener(&g_evUserPet_Attack, this, &CUserEvents::OnPetAttack);
        broadcast.AddListener(&g_evQV_UpdateUserPet, this, &CUserEvents::OnUpdatePet);
    }
    // The handlers leave out the creature that raised the event. In a test with several users the
    // lines tell what happened and to which target, not who caused it.
    void OnUpdatePet(CGameCreature*) { lines.push_back("pet update"); }
    // The three numbers are the amounts really taken, not rates. The reason is a small integer
    // type, but to_string promotes it to int, so it prints as a number rather than a character.
    void OnPunish(CGameCreature*, int32_t exp, int32_t nimbus, int32_t money, int8_t reason) {
        lines.push_back("punish " + std::to_string(exp) + "," + std::to_string(nimbus) + "," + std::to_string(money) +
                        "," + std::to_string(reason));
    }
    void OnInWar(CGameCreature*) { lines.push_back("in war"); }
    void OnCredit(CGameCreature*) { lines.push_back("credit"); }
    void OnBadData(int32_t kind, CGameCreature*) { lines.push_back("bad data " + std::to_string(kind)); }
    void OnInteractive(CGameCreature*, CGameCreature* target) { lines.push_back("talk " + std::to_string(target->GetId())); }
    void OnPetAttack(CGameCreature*, CGameCreature* target, bool skill) {
        lines.push_back("pet attack " + std::to_string(target->GetId()) + (skill ? " skill" : ""));
    }
    std::vector<std::string> lines;
};

// Fixture for tests that need a world but no scene. Its rules, events and chat are members, so a
// test starts with empty records and default answers.
struct UserRulesTest : game_test::GameTest {
    void SetUp() override {
        GameTest::SetUp();
        // The clock is shared by the whole process, so the old value is kept here and written back
        // in TearDown.
        savedNow = qv_base::qvNowSeconds;
        qv_base::qvNowSeconds = kNow;
        SetUserRules(&rules);
        SetLevelExpLookup(&LevelRows);
        // From 121 on a user counts as red and from 1 on as yellow. The cases below rely on these
        // limits: Pk 121 lifts the protection from punishment, and Pk 1 makes a user hostile to
        // someone in mode 1.
        CGameUser::SetPkThresholds(121, 1);
        events.Listen(broadcast);
        g_chat = &chat;
        SetChatSendHook(&RecordChat);
    }
    void TearDown() override {
        // The hook, the chat pointer and the rules all lead to members of this fixture or to data
        // it owns, so they must be taken down before it is destroyed, or the next test would reach
        // dead objects.
        SetChatSendHook(nullptr);
        g_chat = nullptr;
        SetLevelExpLookup(nullptr);
        SetUserRules(nullptr);
        qv_base::qvNowSeconds = savedNow;
        GameTest::TearDown();
    }
    // An id of 0 lets the world choose one. A fixed id is passed where two worlds must hold the
    // same user, as in the full form test.
    CGameUser* MakeUser(CGameWorld& in, int32_t id = 0) {
        return static_cast<CGameUser*>(in.CreateObject(1005, id, 0, 0));
    }
    // The kind is the first create parameter and param the second; for a PET, param is the id of
    // its owner.
    CGameCreature* MakeTest(int32_t kind, int32_t param = 0) {
        return static_cast<CGameCreature*>(world.CreateObject(CTestCre::CLASS_ID, 0, kind, param));
    }
    // A dead user of level 12 with 500 experience, 1000 nimbus and 1000 money.
    CGameUser* DeadUser() {
        CGameUser* user = MakeUser(world);
        SCreatureAttr& attr = user->GetAttr();
        attr.Level = 12;
        attr.Exp = 500;
        attr.Nimbus = 1000;
        attr.Money = 1000;
        attr.MaxHp = {100, 0, 100};
        // Dies without a killer. Cases that need a murder or dungeon death overwrite the flags
        // afterwards with RestoreDeathState.
        user->OnDie(nullptr, 0);
        return user;
    }

    uint32_t savedNow = 0;
    CGameWorld world;
    FakeRules rules;
    CUserEvents events;
    std::vector<std::string> chat;
};

// Walks through the causes that choose a row of triples and the states that cancel the punishment.
// Kind 0 uses the first row and reports reason 2, kind 1 uses the second and reports reason 3, and
// a murder uses the last: 50% of 1000 experience is 500.
TEST_F(UserRulesTest, ReviveTakesThePunishmentOfItsCauseOnlyWhenPunishable) {
    struct Case {
        const char* name;
        std::function<void(CGameUser*, FakeRules&)> setup;
        int32_t kind;
        std::vector<std::string> expected;
    } cases[] = {
        {"skill death, kind 0", [](CGameUser*, FakeRules&) {}, 0, {"punish 100,200,300,2"}},
        {"auto revive, kind 1", [](CGameUser*, FakeRules&) {}, 1, {"punish 10,20,30,3"}},
        {"died in a dungeon", [](CGameUser* u, FakeRules&) { u->RestoreDeathState(true, 0, 0, false, false, true); },
         0, {}},
        {"no row", [](CGameUser*, FakeRules& r) { r.hasRow = false; }, 0, {}},
        {"protected", [](CGameUser* u, FakeRules&) { u->SetPkProtect(2); }, 0, {}},
        {"protected but red",
         [](CGameUser* u, FakeRules&) {
             // Protection alone cancels the punishment, as the case before shows. A Pk of 121 just
             // reaches the red limit from SetUp, so here the full loss applies despite the
             // protection.
             u->SetPkProtect(2);
             u->GetAttr().Pk = 121;
         },
         0, {"punish 100,200,300,2"}},
        {"murderer", [](CGameUser* u, FakeRules&) { u->RestoreDeathState(true, 0, 0, true, true, false); }, 0,
         {"punish 500,0,0,2"}},
        {"misc7 above the rate", [](CGameUser* u, FakeRules& r) {
             // Misc7 lowers the experience rate: 5 less 10 would be negative and is held at 0. The
             // nimbus and money rates are not reduced by it, hence 200 and 300 as usual.
             r.triples[0][0] = 5;
             u->GetAttr().Misc7 = {10, 0, 100};
         },
         0, {"punish 0,200,300,2"}},
        {"in war, kind 1", [](CGameUser*, FakeRules& r) { r.inWar = true; }, 1, {"in war"}},
        {"kind 3 never punishes", [](CGameUser*, FakeRules&) {}, 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigns into the same object rather than making a new one, because the global rules
        // pointer holds its address.
        rules = FakeRules{};
        events.lines.clear();
        CGameUser* user = DeadUser();
        // Runs between death and revival: earlier, the death itself would overwrite the flags that
        // some cases set, and later, Revive would already have read them.
        c.setup(user, rules);
        user->Revive(user, c.kind);
        EXPECT_EQ(events.lines, c.expected);
        // The death flags must be gone after every kind of revival, even where nothing was taken;
        // otherwise the next death would start with old flags.
        EXPECT_FALSE(user->IsDead());
        EXPECT_FALSE(user->IsDieDungeon());
        EXPECT_FALSE(user->IsDieMur());
        // An empty list of switches shows that the punishment was not entered at all, rather than
        // entered with nothing to take.
        if (c.expected.empty() || c.expected[0] == "in war") {
            EXPECT_TRUE(rules.switches.empty());
        }
    }
}

// Revive works out the loss from the rates, limits it to what the user holds and reports the
// limited amount. The money change sits between switching the sync off (0) and on again (1).
TEST_F(UserRulesTest, DeadPunishTakesWhatIsThereAndBracketsTheMoneyWithTheSyncSwitch) {
    CGameUser* user = DeadUser();
    user->GetAttr().Exp = 50;   // below the loss of 100: all of it, reported as 50
    user->Revive(user, 0);
    EXPECT_EQ(events.lines, (std::vector<std::string>{"punish 50,200,300,2"}));
    EXPECT_EQ(user->GetAttr().Exp, 0u);
    EXPECT_EQ(user->GetAttr().Nimbus, 800);
    EXPECT_EQ(user->GetMoney(), 700u);
    EXPECT_EQ(rules.switches, (std::vector<int32_t>{0, 1}));
    // Rates outside 0..100 are held there.
    events.lines.clear();
    // Percentages are taken of what is left, 800 nimbus and 700 money. The rates 400 and 1000 both
    // act as 100 and so empty them, -50 acts as 0, and the reason 9 reaches the event unchanged.
    user->ApplyDeadPunish(-50.0f, 400.0f, 1000.0f, 9);
    EXPECT_EQ(events.lines, (std::vector<std::string>{"punish 0,800,700,9"}));
    EXPECT_EQ(user->GetAttr().Nimbus, 0);
    EXPECT_EQ(user->GetMoney(), 0u);
}

TEST_F(UserRulesTest, DeathClearsTheRebornPositionAndMarksMurderAndDungeon) {
    CGameUser* killer = MakeUser(world);
    CGameUser* user = MakeUser(world);
    user->SetRebornPos({5, 6, 0});
    user->SetDungeon(4, 1);
    // The fake gives this answer for whatever id is asked, so it still holds at the second death
    // further down.
    rules.murderer = true;
    user->OnDie(killer, 0);
    EXPECT_TRUE(user->IsDead());
    EXPECT_TRUE(user->IsDieMur());
    EXPECT_TRUE(user->IsDieDungeon());
    EXPECT_TRUE(user->IsDiePk());
    EXPECT_EQ(user->GetRebornPosSaved().x, 0.0f);
    // A second death changes nothing.
    user->RestoreDeathState(true, 1, 1, false, false, false);
    // The user is already dead with the murder flag cleared, while the rules would still call the
    // killer a murderer. If OnDie did not stop early for a dead user, the flag would come back.
    user->OnDie(killer, 0);
    EXPECT_FALSE(user->IsDieMur());
}

// GetRelation answers 0 for an unknown id, 1 for hostile and 2 for friendly. Each case changes as
// little as possible from the plain one, two strangers in mode 0, who are friendly.
TEST_F(UserRulesTest, RelationByPkModeWarCampsTeamsGuildsAndPets) {
    // The values index the ids array in the loop below, so both must keep the same order.
    enum Target { SELF, OTHER, OTHER_PET, MONSTER, UNKNOWN };
    using Setup = std::function<void(CGameUser * self, CGameUser * other, FakeRules & r)>;
    struct Case {
        const char* name;
        Setup setup;
        Target target;
        int32_t expected;
    } cases[] = {
        {"itself", [](CGameUser*, CGameUser*, FakeRules&) {}, SELF, 2},
        {"unknown", [](CGameUser*, CGameUser*, FakeRules&) {}, UNKNOWN, 0},
        {"mode 0", [](CGameUser*, CGameUser*, FakeRules&) {}, OTHER, 2},
        {"mode 0, camps differ",
         [](CGameUser* s, CGameUser* o, FakeRules&) {
             // Camps count when both sides have a nonzero first value: then 1 against 2 is hostile
             // and 2 against 2 is friendly.
             s->SetWar(1, 1);
             o->SetWar(1, 2);
         },
         OTHER, 1},
        {"mode 0, same camp",
         [](CGameUser* s, CGameUser* o, FakeRules&) {
             s->SetWar(1, 2);
             o->SetWar(1, 2);
         },
         OTHER, 2},
        {"mode 0, one side at war",
         [](CGameUser* s, CGameUser* o, FakeRules&) {
             // The camps differ, but the other side's first value is 0, so they are not compared
             // and the relation stays friendly.
             s->SetWar(1, 1);
             o->SetWar(0, 2);
         },
         OTHER, 2},
        {"mode 0, enemy name", [](CGameUser* s, CGameUser*, FakeRules&) { s->AddEnemyName("Other"); }, OTHER, 1},
        {"mode 0, dueling", [](CGameUser* s, CGameUser* o, FakeRules&) { o->SetDuelTarget(s); }, OTHER, 1},
        {"mode 1, white", [](CGameUser* s, CGameUser*, FakeRules&) { s->SetPkMode(1); }, OTHER, 2},
        {"mode 1, yellow",
         [](CGameUser* s, CGameUser* o, FakeRules&) {
             s->SetPkMode(1);
             o->GetAttr().Pk = 1;
         },
         OTHER, 1},
        {"mode 1, red but both in camp 2",
         [](CGameUser* s, CGameUser* o, FakeRules&) {
             s->SetPkMode(1);
             // A Pk of 200 is well above the red limit and would be hostile in mode 1; being in
             // the same camp weighs more.
             o->GetAttr().Pk = 200;
             s->SetWar(1, 2);
             o->SetWar(1, 2);
         },
         OTHER, 2},
        {"mode 2, stranger", [](CGameUser* s, CGameUser*, FakeRules&) { s->SetPkMode(2); }, OTHER, 1},
        {"mode 2, team mate",
         [](CGameUser* s, CGameUser*, FakeRules& r) {
             s->SetPkMode(2);
             r.team = true;
         },
         OTHER, 2},
        {"mode 3, guild mate",
         [](CGameUser* s, CGameUser*, FakeRules& r) {
             // The fake compares names, so the guild mate must match the name the loop gives to
             // the other user.
             s->SetPkMode(3);
             r.guildMate = "Other";
         },
         OTHER, 2},
        {"mode 3, outsider", [](CGameUser* s, CGameUser*, FakeRules&) { s->SetPkMode(3); }, OTHER, 1},
        {"mode 7", [](CGameUser* s, CGameUser*, FakeRules&) { s->SetPkMode(7); }, OTHER, 1},
        {"pet of a friend", [](CGameUser*, CGameUser*, FakeRules&) {}, OTHER_PET, 2},
        {"pet of a foe", [](CGameUser* s, CGameUser*, FakeRules&) { s->AddEnemyName("Other"); }, OTHER_PET, 1},
        {"monster answers for itself", [](CGameUser*, CGameUser*, FakeRules&) {}, MONSTER, 1},
        {"in a dungeon", [](CGameUser* s, CGameUser*, FakeRules&) { s->SetDungeon(3, 1); }, OTHER, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rules = FakeRules{};
        // New users for each case, because enemy names, modes and camps stay on the user and would
        // leak into the next case.
        CGameUser* self = MakeUser(world);
        CGameUser* other = MakeUser(world);
        other->SetName("Other");
        const int32_t ids[] = {self->GetId(), other->GetId(), MakeTest(CTestCre::PET, other->GetId())->GetId(),
                               MakeTest(CTestCre::PLAIN)->GetId(), 99999};
        c.setup(self, other, rules);
        EXPECT_EQ(self->GetRelation(ids[c.target]), c.expected);
    }
}

// A pet normally takes the relation of its owner, here an enemy and so 1. When the rules call it a
// noncombatant the owner no longer matters and the answer is 2.
TEST_F(UserRulesTest, NoncombatantPetIsAlwaysFriendly) {
    CGameUser* self = MakeUser(world);
    CGameUser* other = MakeUser(world);
    other->SetName("Foe");
    self->AddEnemyName("Foe");
    auto* pet = static_cast<CTestUserPet*>(world.CreateObject(CTestUserPet::CLASS_ID, 0, 0, other->GetId()));
    EXPECT_EQ(self->GetRelation(pet->GetId()), 1);
    struct NoncombatRules : FakeRules {
        bool IsNoncombatantPet(const CGameCreature*) override { return true; }
    } noncombat;
    SetUserRules(&noncombat);
    EXPECT_EQ(self->GetRelation(pet->GetId()), 2);
    // The local rules object goes away at the end of this test, before TearDown runs, so the
    // global pointer must not be left on it.
    SetUserRules(&rules);
}

TEST_F(UserRulesTest, ForceLevelAndCreditsFollowTheForceRow) {
    // Gives a text for one key and returns any other key unchanged. The two places in the text are
    // filled with the force name and the credit gained.
    SetMessageTextLookup([](const char* key) {
        return std::string(key) == "msg_drop_credit_show" ? "%s +%d" : key;
    });
    CGameUser* user = MakeUser(world);
    EXPECT_EQ(user->GetForceLevel(3), 0);
    user->AddCredit(3, 5000);   // a first credit is stored whole
    EXPECT_EQ(user->GetCredit(3), 5000u);
    EXPECT_EQ(user->GetForceLevel(3), 10);
    user->AddCredit(3, 10);   // at the maximum: nothing, no event
    EXPECT_EQ(events.lines, (std::vector<std::string>{"credit"}));

    // 980 plus 50 would be 1030 and is held at the maximum of 1000, so the message must speak of
    // the 20 really gained, not the 50 asked for.
    user->SetCredits({{3, 980}});
    chat.clear();
    events.lines.clear();
    user->AddCredit(3, 50);
    EXPECT_EQ(user->GetCredit(3), 1000u);
    EXPECT_EQ(events.lines, (std::vector<std::string>{"credit"}));
    ASSERT_EQ(chat.size(), 1u);
    EXPECT_EQ(chat[0], "7/18/" + std::to_string(user->GetId()) + ":Guard +20");

    user->SetCredits({{3, 250}});
    // The level is ten times the credit over the maximum, rounded down and held at 10: 250 gives
    // 2, 999 still gives 9, and 10 needs the full 1000. The 5000 stored above also gives 10.
    EXPECT_EQ(user->GetForceLevel(3), 2);
    user->SetCredits({{3, 999}});
    EXPECT_EQ(user->GetForceLevel(3), 9);

    events.lines.clear();
    // The rules know no force 4: nothing is stored, no event is raised and the log tells why.
    user->AddCredit(4, 10);
    EXPECT_EQ(user->GetCredit(4), 0u);
    EXPECT_TRUE(events.lines.empty());
    EXPECT_NE(logText.find("add not exist credit\n"), std::string::npos);
    EXPECT_EQ(user->GetForceLevel(4), 0);
    SetMessageTextLookup(nullptr);
}

TEST_F(UserRulesTest, UserMapsOfTheWorldFollowEnterLeaveAndDestroy) {
    CGameUser* user = MakeUser(world);
    user->SetDbId(77);
    // Setting the database id does not register the user; the lookup finds it from OnEnterWorld
    // on.
    EXPECT_EQ(world.FindUserByDbId(77), nullptr);
    user->OnEnterWorld();
    EXPECT_EQ(world.FindUserByDbId(77), user);
    EXPECT_EQ(world.FindUser(user->GetId()), user);
    user->OnLeaveWorld(0);
    EXPECT_EQ(world.FindUserByDbId(77), nullptr);
    EXPECT_EQ(world.FindUser(user->GetId()), nullptr);
    // Enters again so that an entry exists when the object is deleted; without it the last check
    // would pass for no reason.
    user->OnEnterWorld();
    world.DeleteObject(user);   // destroyed without leaving: no entry is left behind
    EXPECT_EQ(world.FindUserByDbId(77), nullptr);
}

TEST_F(UserRulesTest, FightingCombatPetKeepsTheUserInBattleAndPetStateSwitchesIt) {
    CGameUser* user = MakeUser(world);
    auto* pet = static_cast<CTestUserPet*>(world.CreateObject(CTestUserPet::CLASS_ID, 0, 0, user->GetId()));
    user->OnEnterBattle();
    ASSERT_TRUE(user->IsInBattle());
    user->OnLeaveBattle();   // no pet: leaves
    EXPECT_FALSE(user->IsInBattle());
    user->SetCombatPet(pet);
    user->OnEnterBattle();
    // The user has no say in this: OnLeaveBattle asks the rules whether the combat pet is fighting
    // and stays in battle for as long as they say yes.
    rules.fighting = true;
    user->OnLeaveBattle();
    EXPECT_TRUE(user->IsInBattle());
    rules.fighting = false;
    user->OnLeaveBattle();
    EXPECT_FALSE(user->IsInBattle());

    // The record takes the flag first, then the pet its mode, then the
    // system hears of the record with the value 1 in both modes.
    user->OnPetState(1);
    EXPECT_EQ(pet->petMode, 1);
    EXPECT_TRUE(rules.petFighting);
    EXPECT_EQ(rules.petModeAtRecord, 0);
    user->OnPetState(2);   // no such mode
    EXPECT_EQ(pet->petMode, 1);
    // Mode 0 does more than mode 1: besides clearing the flag in the record it takes the pet's
    // target away.
    user->OnPetState(0);
    EXPECT_EQ(pet->petMode, 0);
    EXPECT_TRUE(pet->targetCleared);
    EXPECT_FALSE(rules.petFighting);
    // The 3 is the record id that SetPetRecordFighting returned. There are two entries for three
    // calls, since the unknown mode 2 sent no update.
    EXPECT_EQ(rules.updates, (std::vector<std::string>{"3=1", "3=1"}));
    rules.petRecord = false;   // without the pet system's record nothing changes
    user->OnPetState(1);
    EXPECT_EQ(pet->petMode, 0);
    EXPECT_EQ(rules.updates.size(), 2u);
}

TEST_F(UserRulesTest, CreatureAsksTheWarSystemAndShowsSystemTexts) {
    CGameUser* user = MakeUser(world);
    EXPECT_FALSE(user->IsInWarTimeArea());
    rules.inWar = true;
    EXPECT_TRUE(user->IsInWarTimeArea());
    EXPECT_EQ(user->QueryWarSystem(), user->GetId() + 1000);
    // Without rules the creature must fall back to its own answers instead of following a null
    // pointer.
    SetUserRules(nullptr);   // the base form: no war
    EXPECT_FALSE(user->IsInWarTimeArea());
    EXPECT_EQ(user->QueryWarSystem(), 0);

    // A system text goes to the creature itself, channel 7, flags 17, no sender.
    user->ChatSystemMessage("\xC4\xE3\xBA\xC3");
    // A null text still sends a message, with an empty text. The bytes of the text before it
    // arrive unchanged.
    user->ChatSystemMessage(nullptr);
    EXPECT_EQ(chat, (std::vector<std::string>{"7/17/" + std::to_string(user->GetId()) + ":\xC4\xE3\xBA\xC3",
                                              "7/17/" + std::to_string(user->GetId()) + ":"}));
}

TEST_F(UserRulesTest, NoncombatPetIsMadeOnceAndTakesItsBonusesBack) {
    // A local struct cannot see the fixture's members, so the world it creates the pet in is
    // handed over as a pointer, which must be set before ReleaseNoncombatPet is called.
    struct PetRules : FakeRules {
        CGameCreature* CreateNoncombatPet(CGameUser* user, const SNoncombatPetSpec&) override {
            return static_cast<CGameCreature*>(world->CreateObject(CTestUserPet::CLASS_ID, 0, 0, user->GetId()));
        }
        void ForgetNoncombatPet(CGameUser*, CGameCreature*) override { ++forgot; }
        CGameWorld* world = nullptr;
        int32_t forgot = 0;
    } petRules;
    petRules.world = &world;
    SetUserRules(&petRules);
    CGameUser* user = MakeUser(world);
    user->GetAttr().Con = {10, 0, 100};
    SNoncombatPetSpec spec;
    spec.m_nLevel = 5;
    spec.m_nExp = 70;
    // Bonus 0 goes to Str and bonus 3 to Con: with a base of 10 the 4 makes Con read 14, and the
    // recall must bring it back to 10.
    spec.m_nBonus[0] = 1;
    spec.m_nBonus[3] = 4;
    CGameCreature* pet = user->ReleaseNoncombatPet(spec);
    ASSERT_NE(pet, nullptr);
    EXPECT_EQ(user->GetNoncombatPet(), pet);
    EXPECT_EQ(pet->GetAttr().Level, 5);
    EXPECT_EQ(pet->GetAttr().Exp, 70u);
    EXPECT_EQ(user->GetAttr().Str.m_nAdd, 1);
    EXPECT_EQ(user->GetAttr().Con.Get(), 14);
    // A second release while a pet exists returns null and logs it. It must raise no further
    // event, so the list below still holds one line.
    EXPECT_EQ(user->ReleaseNoncombatPet(spec), nullptr);
    EXPECT_NE(logText.find("release noncombatant pet, but exists\n"), std::string::npos);
    EXPECT_EQ(events.lines, (std::vector<std::string>{"pet update"}));

    user->RecallNoncombatPet(3);
    EXPECT_EQ(user->GetNoncombatPet(), nullptr);
    EXPECT_EQ(user->GetNoncombatPetId(), 0);
    EXPECT_EQ(user->GetAttr().Con.Get(), 10);
    EXPECT_EQ(user->GetAttr().Str.m_nAdd, 0);
    EXPECT_EQ(petRules.forgot, 1);
    // The recall has marked the pet as destroyed but the pointer can still be read. After
    // FlushDestroyed it must not be used.
    EXPECT_TRUE(pet->IsDestroyed());
    world.FlushDestroyed();
    EXPECT_EQ(events.lines.size(), 2u);
    SetUserRules(&rules);
}

TEST_F(UserRulesTest, PetSkillsByTargetKindAndTheAutoFlagFailures) {
    CGameUser* user = MakeUser(world);
    CGameCreature* monster = MakeTest(CTestCre::PLAIN);
    auto* pet = static_cast<CTestUserPet*>(world.CreateObject(CTestUserPet::CLASS_ID, 0, 0, user->GetId()));
    user->Event_UserPetUseSkill(2, monster->GetId());   // no combat pet yet
    EXPECT_TRUE(rules.petSkills.empty());
    user->SetCombatPet(pet);
    // Skill 1 has target kind 0, which needs no target: it is checked at range 30 and released at
    // once. Skill 2 is checked at 3000 and skill 3 at 30, and both are left pending on the monster
    // with an attack event.
    user->Event_UserPetUseSkill(1, 0);
    user->Event_UserPetUseSkill(2, monster->GetId());
    user->Event_UserPetUseSkill(3, monster->GetId());
    user->Event_UserPetUseSkill(2, 99999);   // no such creature
    const std::string id = std::to_string(monster->GetId());
    EXPECT_EQ(rules.petSkills, (std::vector<std::string>{"can 1 at 30", "release 1", "can 2 at 3000", "pending 2 on " + id,
                                                          "can 3 at 30", "pending 3 on " + id}));
    EXPECT_EQ(events.lines, (std::vector<std::string>{"pet attack " + id + " skill", "pet attack " + id + " skill"}));
    // The target is valid here, so the skill id alone is the cause of the error: the rules give -1
    // as its target kind.
    user->Event_UserPetUseSkill(9, monster->GetId());
    EXPECT_NE(logText.find("CGameUser::Event_UserPetUseSkill error: cannot find skill\n"), std::string::npos);

    const struct {
        int32_t skill, result;
        const char* log;
    } autoCases[] = {{9, 0, "error: cannot find skill\n"},
                     {1, IUserRules::AUTO_NO_DATA, "fatal error: system data pet cannot find\n"},
                     {1, IUserRules::AUTO_NO_CARRIED, "error: cannot find current carrying pet\n"},
                     {1, IUserRules::AUTO_BAD_DATA, "error: current carrying pet data error\n"},
                     {1, IUserRules::AUTO_DONE, ""}};
    for (const auto& c : autoCases) {
        // The whole log is compared, so messages of the case before must go first. For AUTO_DONE
        // the log must stay empty.
        logText.clear();
        rules.autoResult = c.result;
        user->OnPetSkillAutoChanged(c.skill);
        EXPECT_EQ(logText, c.log);
    }
}

TEST_F(UserRulesTest, NoDeathItemRevivesOnlyWhenUsedAndFound) {
    SetMessageTextLookup([](const char* key) { return std::string(key) == "msg_no_dead_used" ? "saved" : key; });
    CGameUser* user = DeadUser();
    user->OnShadowDieResponse(true, 0);   // no item of type 90
    // Both arguments must be set for the item to work: this call and the one before leave out one
    // each, and the user stays dead.
    user->OnShadowDieResponse(false, 1);
    EXPECT_TRUE(user->IsDead());
    user->OnShadowDieResponse(true, 1);
    EXPECT_FALSE(user->IsDead());
    EXPECT_EQ(chat, (std::vector<std::string>{"7/18/" + std::to_string(user->GetId()) + ":saved"}));
    EXPECT_TRUE(events.lines.empty());   // kind 4: no punishment
    SetMessageTextLookup(nullptr);
}

// Level 99 stops a user without privilege. The god level stops at 30 in state 0 and at 60 in state
// 1. At 100, privilege 5 is not enough in state 2 but is in state 3.
TEST_F(UserRulesTest, LevelUpLimitsByLevelGodStateAndPrivilege) {
    CGameUser* user = MakeUser(world);
    struct Case {
        int32_t level, godLevel, godState, priv;
        bool levelUp, godLevelUp;
    } cases[] = {
        {98, 29, 0, 0, true, true},   {99, 30, 0, 0, false, false}, {99, 30, 1, 5, true, true},
        {10, 59, 1, 0, true, true},   {10, 60, 1, 0, true, false},  {10, 60, 2, 0, true, true},
        {10, 100, 4, 0, true, false}, {10, 100, 2, 5, true, false}, {10, 100, 3, 5, true, true},
    };
    // One user serves all the cases, which works because all four inputs are set again each time.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << "/" << c.godLevel << "/" << c.godState << "/" << c.priv);
        user->GetAttr().Level = c.level;
        user->GetAttr().GodLevel = c.godLevel;
        user->SetGodState(c.godState);
        user->SetPrivLevel(c.priv);
        EXPECT_EQ(user->CanLevelUp(0), c.levelUp);
        EXPECT_EQ(user->CanGodLevelUp(0), c.godLevelUp);
    }
}

// Writes a user with a combat pet once, then reads the packet into three other worlds: one that
// has the pet, one that lacks it, and one that gets a packet cut short.
TEST_F(UserRulesTest, FullFormCarriesTheUserPartTheBankAndTheCombatPet) {
    CGameUser* user = MakeUser(world, 1);
    // The pet has the fixed id 2 and belongs to user 1. A reading world must hold a pet with the
    // same id and owner for the user to find it.
    auto* pet = static_cast<CTestUserPet*>(world.CreateObject(CTestUserPet::CLASS_ID, 2, 0, 1));
    pet->marker = 4242;
    user->SetCombatPet(pet);
    user->SetNoncombatPetId(3);
    user->SetBankMoney(123456);
    user->SetUltraBag0(7);
    user->SetUltraBank(5, 9);
    // This value needs more than 32 bits, so a narrower field on the way would lose it.
    user->SetGuildId(int64_t(1) << 40);
    user->SetGuildMember("Guild", "Elder", 3, true);
    user->SetGuildContrib(77);
    user->SetDungeonTeam(55);
    user->SetShowFlag(true);
    user->SetMapWord(-2);
    user->SetUserDungeon(8);
    user->SetWar(1, 2);
    user->SetGodState(3);
    user->SetInteractTarget(31);
    user->SetStallSlogan("cheap");
    user->SetBound({11, 12});
    QvMemPacket out(64000, 2040);
    out.BeginWrite();
    user->SerializeFull(&out, CGameCreature::FULL_ALL);
    ASSERT_FALSE(out.IsError());

    // Reads the packet into a new user with the same id 1. The bytes and the single bits are
    // stored in separate buffers and loaded separately; the byte count is a parameter so that the
    // last test can cut it short.
    const auto readInto = [&](CGameWorld& into, int32_t bytes) {
        CGameUser* reader = MakeUser(into, 1);
        QvMemPacket in(64000, 2040);
        EXPECT_TRUE(in.LoadData(out.GetBuffer(), bytes, out.GetBitBuffer(), out.GetBitPos()));
        in.BeginRead();
        reader->SerializeFull(&in, CGameCreature::FULL_ALL);
        return std::make_pair(reader, !in.IsError());
    };
    CGameWorld other;
    // The pet must exist before the read: reading does not create it but fills the one found in
    // the world, which is why its marker turns into 4242.
    auto* readerPet = static_cast<CTestUserPet*>(other.CreateObject(CTestUserPet::CLASS_ID, 2, 0, 1));
    auto [reader, ok] = readInto(other, out.GetBytePos());
    ASSERT_TRUE(ok);
    EXPECT_EQ(readerPet->marker, 4242);
    EXPECT_EQ(reader->GetCombatPet(), readerPet);
    EXPECT_EQ(reader->GetNoncombatPetId(), 3);
    EXPECT_EQ(reader->GetBankMoney(), 123456u);
    EXPECT_EQ(reader->GetUltraBag0(), 7);
    EXPECT_EQ(reader->GetUltraBank(5), 9);
    EXPECT_EQ(reader->GetGuildId(), int64_t(1) << 40);
    EXPECT_EQ(reader->GetGuildTitle(), "Elder");
    EXPECT_EQ(reader->GetGuildContrib(), 77);
    EXPECT_EQ(reader->GetDungeonTeam(), 55);
    EXPECT_TRUE(reader->GetShowFlag());
    EXPECT_EQ(reader->GetMapWord(), -2);
    EXPECT_EQ(reader->GetUserDungeon(), 8);
    EXPECT_EQ(reader->GetWarCamp(), 2);
    EXPECT_TRUE(reader->IsGuildLeader());
    EXPECT_EQ(reader->GetGodState(), 3);
    EXPECT_EQ(reader->GetInteractTarget(), 31);
    EXPECT_EQ(reader->GetStallSlogan(), "cheap");
    EXPECT_EQ(reader->GetBound(), (std::vector<int32_t>{11, 12}));

    // By id alone the pet is found in the world, and only while it is this user's.
    CGameUser* byId = MakeUser(world, 3);
    byId->SetCombatPetId(2);
    EXPECT_EQ(byId->GetCombatPet(), nullptr);   // pet 2 belongs to user 1
    user->SetCombatPetId(2);
    EXPECT_EQ(user->GetCombatPet(), pet);
    user->SetCombatPetId(0);
    EXPECT_EQ(user->GetCombatPet(), nullptr);

    // A world that does not know the pet: logged, the user part kept.
    CGameWorld lonely;
    auto [alone, aloneOk] = readInto(lonely, out.GetBytePos());
    EXPECT_TRUE(aloneOk);
    EXPECT_NE(logText.find("fatal error: cannot find combat pet\n"), std::string::npos);
    // The id is kept although no such pet can be found, so GetCombatPetId and GetCombatPet may
    // disagree. Code that needs the pet itself must check the pointer.
    EXPECT_EQ(alone->GetCombatPetId(), 2);
    EXPECT_EQ(alone->GetCombatPet(), nullptr);

    // Cut before the user part ends: refused, the user's own fields untouched.
    CGameWorld cutWorld;
    // Drops the last 20 bytes of the byte part while the bit part stays whole. The read must
    // report an error and leave the fields checked below at their starting value of 0.
    auto [cut, cutOk] = readInto(cutWorld, out.GetBytePos() - 20);
    EXPECT_FALSE(cutOk);
    EXPECT_EQ(cut->GetGuildId(), 0);
    EXPECT_EQ(cut->GetGodState(), 0);
    EXPECT_EQ(cut->GetInteractTarget(), 0);
}

// Requests of a player become commands in the queue of the user's AI. The checks look at entry 0,
// so the queue is emptied between them.
TEST_F(UserRulesTest, RequestsDriveTheActionAndTheAiQueue) {
    CGameUser* user = MakeUser(world);
    CGameCreature* monster = MakeTest(CTestCre::PLAIN);
    auto sword = std::make_unique<CSkillClass>();
    sword->ID = 40;
    // The attack command copies its range from here: 250 for skill 40, against 0 for skill 41,
    // which the user does not have.
    sword->m_ReleaseParam.TargetRange = 250;
    GetSkillSystem()->AddSkillClass(std::move(sword));
    ASSERT_TRUE(user->GetSkills()->AddSkillById(40, true));

    user->OnUserAutoWalk(0, 10, 10);
    ASSERT_EQ(user->GetAi()->GetQueue().size(), 1u);
    user->OnUserMoveTo(5, 6, 3);   // empties the queue first
    EXPECT_TRUE(user->GetAi()->GetQueue().empty());

    user->OnUserSkillToPos(41, 1, 2);   // a skill the user lacks: range 0, still queued
    ASSERT_EQ(user->GetAi()->GetQueue().size(), 1u);
    // The queue holds base pointers and this cast is unchecked; it is valid because a skill
    // request queues an SACAttack.
    auto* attack = static_cast<SACAttack*>(user->GetAi()->GetQueue()[0]);
    EXPECT_EQ(attack->m_nTargetMode, int32_t(SACAttack::TARGET_POINT));
    EXPECT_EQ(attack->m_dwRange, 0u);
    user->GetAi()->Clear();

    user->OnUserSkillToCre(40, monster->GetId());
    ASSERT_EQ(user->GetAi()->GetQueue().size(), 1u);
    attack = static_cast<SACAttack*>(user->GetAi()->GetQueue()[0]);
    EXPECT_EQ(attack->m_nTargetId, monster->GetId());
    EXPECT_EQ(attack->m_dwRange, 250u);
    EXPECT_EQ(attack->m_nSourceKind, int32_t(SACAttack::SOURCE_SKILL));
    user->GetAi()->Clear();

    user->OnUserSkillToCre(40, 9999);   // not a creature: reported, the command cancelled
    EXPECT_EQ(events.lines, (std::vector<std::string>{"bad data 1"}));
    // The tick comes before the check so that a cancelled command has had its chance to leave the
    // queue.
    user->GetAi()->Tick(0);
    EXPECT_TRUE(user->GetAi()->GetQueue().empty());
    // The user's skill goes before the class it was made from. The class is removed too, because
    // the skill system is shared and later tests would find id 40 in it.
    user->GetSkills()->Destroy();
    GetSkillSystem()->ClearClasses();
}

TEST_F(UserRulesTest, TalkingWalksUpFirstAndRespectsTheNpcsFlags) {
    CGameUser* user = MakeUser(world);
    CGameCreature* npc = MakeTest(CTestCre::NPC, 50);
    CGameCreature* monster = MakeTest(CTestCre::PLAIN);

    user->Interact(9999);   // unknown: nothing
    EXPECT_TRUE(events.lines.empty());

    // Out of range, the request does not fail: it becomes a walk to the NPC that carries the talk
    // as its arrival action, so no event is raised yet.
    rules.inRange = false;
    user->OnInteractive(npc->GetId());
    ASSERT_EQ(user->GetAi()->GetQueue().size(), 1u);
    auto* walk = static_cast<SACMoveTo_XX*>(user->GetAi()->GetQueue()[0]);
    EXPECT_EQ(walk->m_nArrivalAction, int32_t(SACMoveTo_XX::ARRIVE_INTERACT));
    EXPECT_EQ(walk->m_nTargetId, npc->GetId());
    EXPECT_TRUE(events.lines.empty());
    user->GetAi()->Clear();

    // The base creature's interactive flags (1) end the request.
    rules.inRange = true;
    user->Interact(npc->GetId());
    EXPECT_TRUE(events.lines.empty());
    // The request ended before a partner was stored, so the user is not left bound to an NPC that
    // refused.
    EXPECT_EQ(user->GetInteractTarget(), 0);

    // A creature that is no NPC is talked with without the NPC's checks.
    user->Interact(monster->GetId());
    EXPECT_EQ(events.lines, (std::vector<std::string>{"talk " + std::to_string(monster->GetId())}));
}

// Fixture for tests whose creatures must stand in a scene. It installs rules and events but sets
// no clock, chat hook or level rows, so tests that need those belong to the other fixture.
struct UserPetTest : game_test::SceneTest {
    void SetUp() override {
        SceneTest::SetUp();
        SetUserRules(&rules);
        events.Listen(broadcast);
    }
    void TearDown() override {
        SetUserRules(nullptr);
        SceneTest::TearDown();
    }
    FakeRules rules;
    CUserEvents events;
};

TEST_F(UserPetTest, PetAttackOnlyAtHostileTargetsAndNotPastProtection) {
    // Puts all creatures at the same point of the same scene, so distance cannot be the reason why
    // an attack is refused.
    auto make = [&](int32_t classId, int32_t param) {
        auto* c = static_cast<CGameCreature*>(world.CreateObject(classId, 0, 0, param));
        c->EnterScene(scene, 100, 100, 0);
        return c;
    };
    auto* user = static_cast<CGameUser*>(make(1005, 0));
    auto* foe = static_cast<CGameUser*>(make(1005, 0));
    foe->SetName("Foe");
    user->AddEnemyName("Foe");
    auto* friendUser = static_cast<CGameUser*>(make(1005, 0));
    auto* pet = static_cast<CTestUserPet*>(make(CTestUserPet::CLASS_ID, user->GetId()));
    user->OnPetCommand(0, foe->GetId());   // no pet yet
    EXPECT_TRUE(events.lines.empty());
    user->SetCombatPet(pet);

    // The stranger is friendly in mode 0, so the order is dropped; the enemy name set above is
    // what makes the other user a target.
    user->OnPetCommand(0, friendUser->GetId());
    EXPECT_TRUE(events.lines.empty());
    // Protection on either side blocks the attack. It is tried on the user first and then on the
    // foe, with the other one lifted, so each refusal has a single cause.
    user->SetPkProtect(1);
    user->OnPetCommand(0, foe->GetId());
    EXPECT_TRUE(events.lines.empty());
    user->SetPkProtect(0);
    foe->SetPkProtect(1);
    user->OnPetCommand(0, foe->GetId());
    EXPECT_TRUE(events.lines.empty());
    foe->SetPkProtect(0);
    user->OnPetCommand(0, foe->GetId());
    EXPECT_EQ(events.lines, (std::vector<std::string>{"pet attack " + std::to_string(foe->GetId())}));

    // Command 1 needs no target: the pet drops its own and is told to follow.
    user->OnPetCommand(1, 0);
    EXPECT_TRUE(pet->targetCleared);
    EXPECT_EQ(rules.follows, 1);
    // The foe is a valid target at this point, so the missing second event is due to the unknown
    // command 5 alone.
    user->OnPetCommand(5, foe->GetId());
    EXPECT_EQ(events.lines.size(), 1u);
}

}  // namespace
