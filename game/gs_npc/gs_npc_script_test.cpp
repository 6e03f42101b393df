// The NPC's callbacks into a real AI script, and its related NPCs.
#include "gs_npc.h"

#include "game_scene_test_util.h"
#include "game_world.h"
#include "gs_npc_door.h"
#include "gs_skill_system.h"
#include "npc_ai_mgr.h"
#include "qv_clock.h"
#include "qv_ini.h"
#include "qv_script.h"
#include "res_loader.h"
#include "res_test_util.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace gs_npc_script_test {

constexpr int32_t kMonster = 1;   // OnHpLower 50|20, OnArrive 2, OnEnterBattle; relates to kind 2
constexpr int32_t kKin = 2;       // OnDead; relates to kind 1
constexpr int32_t kPlain = 3;     // no special event
constexpr int32_t kGate = 4;      // a door: OnOpen, OnClose
constexpr int32_t kWalker = 5;    // OnArrive 1
constexpr int32_t kSentry = 6;    // OnArrive 0

// Every callback the script receives, as "name arg arg ...;".
constexpr const char* kScript = R"(calls = ""
function Init() end
local function record(name, ...)
    calls = calls .. name
    for i = 1, select('#', ...) do calls = calls .. " " .. select(i, ...) end
    calls = calls .. ";"
end
for _, name in ipairs({"OnDead", "OnDead_toRelated", "OnHpLower", "OnHpLower_toRelated", "OnArrive",
                       "OnArrive_toRelated", "OnOpen", "OnOpen_toRelated", "OnClose", "OnCreate",
                       "OnCreate_toRelated", "OnRecvDamage"}) do
    _G[name] = function(...) record(name, ...) end
end
function OnEnterBattle(id, kind) error("no battle for " .. id) end
)";

// Runs each test against rows read by the real table loader and an AI manager with a real Lua
// script, so the expected strings show the arguments exactly as Lua received them.
struct NpcScriptTest : game_test::SceneTest {
    void SetUp() override {
        SceneTest::SetUp();
        files.Write("table/npc.csv", "ID,Type,Name\r\n1,1,Monster\r\n2,1,Kin\r\n3,1,Plain\r\n4,3,Gate\r\n"
                                     "5,1,Walker\r\n6,1,Sentry\r\n");
        files.Write("table/npc_rebirth.csv",
                    "ID,npcId,AIType,ViewRange,ControlRange,SpecialEvent,RelatedNpc\r\n"
                    "1,1,monster,100,500,OnHpLower 50|20;OnArrive 2;OnEnterBattle,2\r\n"
                    "2,2,monster,100,500,OnDead,1\r\n"
                    "3,3,monster,100,500,,\r\n"
                    "4,4,door,100,500,OnOpen;OnClose,\r\n"
                    "5,5,common,100,500,OnArrive 1,\r\n"
                    "6,6,common,100,500,OnArrive 0,\r\n");
        files.Write("script/ai/NpcAIAction.lua", kScript);
        SResLoadOptions options;
        options.bKeepGoing = true;
        (void)LoadAllResTables(files.Dir().c_str(), files.Dir().c_str(), files.Dir().c_str(), options);
        // The sentry is the last row, so finding it shows that the reader got through the whole
        // table.
        ASSERT_NE(GetNpcRebirthRes(kSentry), nullptr) << logText;
        qv_base::QvIni ini;
        ASSERT_TRUE(ini.LoadFromString("[preload file]\n[ai]\nfreezetime = 0\n"));
        mgr = std::make_unique<CAIMgr>();
        mgr->SetWorld(&world);
        ASSERT_TRUE(mgr->Init(&ini)) << logText;
        qv_base::qvNowSeconds = 5000;
        // Drops what loading and start-up logged, so a test that searches the log finds only its
        // own messages.
        logText.clear();
    }
    void TearDown() override {
        // The manager goes first, while the world and its objects still exist. The tables go last,
        // since NPC code looks its rows up on each callback.
        mgr->Shutdown();
        mgr.reset();
        world.FlushDestroyed();
        SceneTest::TearDown();
        GetSkillSystem()->ClearClasses();
        ReleaseAllResTables();
    }
    // Makes an NPC of the given row in the scene, with an AI from its rebirth row. The AI matters
    // even where it does nothing: without one, CanRelate refuses the NPC and AddRelated would link
    // nothing.
    CGameNpc* Spawn(int32_t row, int32_t classId = 1006) {
        auto* npc = dynamic_cast<CGameNpc*>(world.CreateObject(classId, 0, 0, 0));
        EXPECT_NE(npc, nullptr);
        if (!npc) return nullptr;
        EXPECT_TRUE(npc->InitFromClass(row, 0));
        // With a maximum of 100, a health value is also its percentage, which keeps the thresholds
        // below easy to read.
        npc->GetAttr().MaxHp.m_nBase = 100;
        npc->GetAttr().SetHp(100);
        npc->EnterScene(scene, 1000, 1000, 0);
        const SNpcRebirth* rebirth = GetNpcRebirthRes(row);
        npc->SetAI(rebirth ? rebirth->aiType.c_str() : "monster", nullptr);
        return npc;
    }
    // What the script heard since the last call.
    std::string Calls() {
        // Copied out before the script's string is emptied, so each expectation covers only the
        // calls made since the one before.
        std::string calls = mgr->GetScript()->GetGlobalValue("calls").GetStringRef();
        EXPECT_TRUE(mgr->GetScript()->DoString("calls = ''"));
        return calls;
    }
    static std::string Id(const CGameNpc* npc) { return std::to_string(npc->GetId()); }

    ResFiles files;
    std::unique_ptr<CAIMgr> mgr;
};

// The row has the thresholds 50 and 20. Each fires once, and a call that reaches no new one stays
// silent.
TEST_F(NpcScriptTest, HealthThresholdsFireOnceEachInItemOrder) {
    CGameNpc* npc = Spawn(kMonster);
    const std::string o = Id(npc);
    struct Step {
        int32_t hp;
        std::string heard;
    };
    // The steps share one NPC and depend on their order: 40 is silent only because 50 has already
    // fired.
    const Step steps[] = {
        {80, ""},
        {50, "OnHpLower " + o + " 1 50;"},
        {40, ""},                                   // 50 fired already, 20 not reached
        {20, "OnHpLower " + o + " 1 20;"},
        {5, ""},
    };
    for (const Step& step : steps) {
        npc->GetAttr().SetHp(step.hp);
        npc->CallAIScript("OnHpLower", 0);
        EXPECT_EQ(Calls(), step.heard) << step.hp;
    }
    // Straight from full health to 10 %: 50 first, 20 on the next call.
    CGameNpc* other = Spawn(kMonster);
    // Health 10 is below both thresholds, so the first two calls fire one each and the third has
    // none left.
    other->GetAttr().SetHp(10);
    other->CallAIScript("OnHpLower", 0);
    other->CallAIScript("OnHpLower", 0);
    other->CallAIScript("OnHpLower", 0);
    // Both entries end in 10 because the script gets the current percentage, not the threshold
    // that fired.
    EXPECT_EQ(Calls(), "OnHpLower " + Id(other) + " 1 10;OnHpLower " + Id(other) + " 1 10;");
    // The return home clears the flags.
    other->ResetOnReturn();
    // Threshold 50 had fired before the return, so hearing it again shows that its flag was
    // cleared.
    other->GetAttr().SetHp(50);
    other->CallAIScript("OnHpLower", 0);
    EXPECT_EQ(Calls(), "OnHpLower " + Id(other) + " 1 50;");
    // No maximum health: no threshold.
    other->GetAttr().MaxHp.m_nBase = 0;
    other->GetAttr().SetHp(0);
    other->CallAIScript("OnHpLower", 0);
    EXPECT_EQ(Calls(), "");
}

// One table covers both ways a callback is chosen: whether the row names it, and for OnArrive
// whether the item's value admits this arrival.
TEST_F(NpcScriptTest, SubscriptionsDecideWhichCallbacksRun) {
    CGameNpc* plain = Spawn(kPlain);
    CGameNpc* walker = Spawn(kWalker);
    CGameNpc* sentry = Spawn(kSentry);
    CGameNpc* monster = Spawn(kMonster);
    struct Case {
        const char* what;
        CGameNpc* npc;
        const char* name;
        int32_t value;
        std::string heard;
    };
    const Case cases[] = {
        {"an empty SpecialEvent: no OnDead", plain, "OnDead", 0, ""},
        {"OnArrive 0 subscribes to OnDead", sentry, "OnDead", 0, "OnDead " + Id(sentry) + " 6 9;"},
        {"OnArrive 0: always", sentry, "OnArrive", 0, "OnArrive " + Id(sentry) + " 6 9 0 0;"},
        {"OnArrive 1 without the value 1", walker, "OnArrive", 0, ""},
        {"OnArrive 1 with the value 1", walker, "OnArrive", 1, "OnArrive " + Id(walker) + " 5 9 1 0;"},
        {"OnArrive 2: never", monster, "OnArrive", 1, ""},
        {"a callback the row does not name", walker, "OnRecvDamage", 0, ""},
        {"a name nobody knows", monster, "OnSomething", 0, ""},
    };
    for (const Case& c : cases) {
        // The 9 is no real object; it only has to come back as the third argument. Extra keeps its
        // default, which is the closing 0 in the OnArrive strings.
        c.npc->CallAIScript(c.name, 9, c.value);
        EXPECT_EQ(Calls(), c.heard) << c.what;
    }
}

TEST_F(NpcScriptTest, ADoorOpensAndClosesItsScriptOnce) {
    // Class 1008 creates the door, so the cast from the NPC pointer that Spawn returns is valid.
    auto* gate = static_cast<CGameDoor*>(Spawn(kGate, 1008));
    ASSERT_NE(gate, nullptr);
    const std::string o = Id(gate);
    EXPECT_TRUE(gate->CallOpenScriptOnce());
    EXPECT_FALSE(gate->CallOpenScriptOnce());
    // A direct callback meets the same flag as CallOpenScriptOnce, so it adds nothing to the
    // record.
    gate->CallAIScript("OnOpen", 0);
    EXPECT_TRUE(gate->CallCloseScriptOnce());
    gate->CallAIScript("OnClose", 0);
    // Five requests leave two entries, one for each flag.
    EXPECT_EQ(Calls(), "OnOpen " + o + " 4;OnClose " + o + " 4;");
}

// Follows a link from both ends: made once, used by callbacks in each direction, then removed from
// one side.
TEST_F(NpcScriptTest, RelatedNpcsHearBothWaysAndEachObjectOnce) {
    CGameNpc* monster = Spawn(kMonster);
    CGameNpc* kin = Spawn(kKin);
    CGameNpc* plain = Spawn(kPlain);
    // Spawning side by side relates nobody; the link has to be asked for.
    EXPECT_TRUE(monster->GetRelatedNpcs().empty());
    CGameNpc::AddRelated(monster, kin);
    CGameNpc::AddRelated(kin, monster);   // already related: nothing more
    // The one AddRelated call above filled both lists, and the reversed call stopped at the entry
    // it found.
    ASSERT_EQ(monster->GetRelatedNpcs().size(), 1u);
    ASSERT_EQ(kin->GetRelatedNpcs().size(), 1u);
    EXPECT_EQ(monster->GetRelatedNpcs()[0].m_nObjectId, kin->GetId());
    EXPECT_EQ(monster->GetRelatedNpcs()[0].m_nNpcId, kKin);
    EXPECT_EQ(kin->GetRelatedNpcs()[0].m_nObjectId, monster->GetId());
    // A row without "RelatedNpc" takes nobody, so the walk stops there.
    CGameNpc::AddRelated(plain, monster);
    EXPECT_TRUE(plain->GetRelatedNpcs().empty());

    monster->GetAttr().SetHp(50);
    monster->CallAIScript("OnHpLower", 0);
    // The related call starts with the listener, here the kin and its kind 2, followed by the
    // monster's own three arguments.
    EXPECT_EQ(Calls(), "OnHpLower " + Id(monster) + " 1 50;OnHpLower_toRelated " + Id(kin) + " 2 " + Id(monster) +
                           " 1 50;");
    kin->CallAIScript("OnDead", 0);
    // The same link works the other way: the kin dies and the monster hears of it.
    EXPECT_EQ(Calls(), "OnDead " + Id(kin) + " 2 0;OnDead_toRelated " + Id(monster) + " 1 " + Id(kin) + " 2 0;");
    kin->RemoveRelated(monster);
    EXPECT_TRUE(kin->GetRelatedNpcs().empty());
    // Removal is one-sided, so the monster still lists the kin.
    EXPECT_EQ(monster->GetRelatedNpcs().size(), 1u);
}

// The script's OnEnterBattle raises a Lua error on purpose. The log must name the callback, carry
// Lua's text and identify the NPC.
TEST_F(NpcScriptTest, AFailingCallbackIsLoggedAndTheNpcGoesOn) {
    CGameNpc* monster = Spawn(kMonster);
    monster->CallAIScript("OnEnterBattle", 0);
    EXPECT_NE(logText.find("Call AIScript Func OnEnterBattle Error:"), std::string::npos) << logText;
    EXPECT_NE(logText.find("no battle for " + Id(monster)), std::string::npos) << logText;
    EXPECT_NE(logText.find("npc object " + Id(monster)), std::string::npos) << logText;
    monster->GetAttr().SetHp(50);
    // A normal callback after the error shows that the script can still be called.
    monster->CallAIScript("OnHpLower", 0);
    EXPECT_EQ(Calls(), "OnHpLower " + Id(monster) + " 1 50;");
}

// Loads its own rebirth table with one item that has too many values and one with an unknown name;
// both are reported but neither is dropped.
TEST_F(NpcScriptTest, TheTableReaderKeepsEightValuesAndNamesUnknownCallbacks) {
    files.Write("table/npc_rebirth.csv", "ID,npcId,AIType,SpecialEvent\r\n"
                                         "1,1,monster,OnHpLower 90|80|70|60|50|40|30|20|10;OnSomething 1\r\n");
    // No NPC has been spawned in this test, so none is left relying on the old rows.
    ReleaseAllResTables();
    logText.clear();
    SResLoadOptions options;
    options.bKeepGoing = true;
    (void)LoadAllResTables(files.Dir().c_str(), files.Dir().c_str(), files.Dir().c_str(), options);
    const SNpcRebirth* row = GetNpcRebirthRes(kMonster);
    ASSERT_NE(row, nullptr);
    // The unknown OnSomething still counts as an item, which makes two.
    ASSERT_EQ(row->specialEvents.size(), 2u);
    EXPECT_EQ(row->specialEvents[0].argCount, 8);
    // Of the nine values 90 down to 10 the first eight stay, so the last one kept is 20 and the 10
    // is lost.
    EXPECT_EQ(row->specialEvents[0].args[7], 20);
    EXPECT_NE(logText.find("OnHpLower has 9 values"), std::string::npos) << logText;
    EXPECT_NE(logText.find("unknown callback OnSomething"), std::string::npos) << logText;
}

}  // namespace gs_npc_script_test
