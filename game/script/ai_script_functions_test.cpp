// The game's common script functions through a real Lua state and a small world.
#include "ai_script_functions.h"
#include "gs_war.h"

#include "game_scene_test_util.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_item_script_registrar.h"
#include "gs_npc.h"
#include "gs_npc_door.h"
#include "gs_skill_system.h"
#include "npc_ai.h"
#include "npc_ai_mgr.h"
#include "npc_preload.h"
#include "qv_clock.h"
#include "qv_ini.h"
#include "qv_script.h"
#include "res_loader.h"
#include "res_test_util.h"
#include "script_binding.h"

#include <gtest/gtest.h>

extern "C" {
#include <lua.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <filesystem>
#include <string>
#include <vector>

namespace ai_script_functions_test {

// The two row numbers serve both tables written in SetUp: row 1 of each describes the guard and
// row 2 the gate. An NPC's rebirth row and its npcId are therefore the same number here, which is
// why a test can compare GetNpcIdByObjId with kGuard.
constexpr int32_t kGuard = 1;
constexpr int32_t kGate = 2;

// Every test gets a fresh Lua state with the whole set registered, a small world with one scene
// and two NPC tables. The tests run script text and then look at three things: the value Lua got,
// the objects' state and the exact log text.
struct AiScriptTest : game_test::SceneTest {
    void SetUp() override {
        SceneTest::SetUp();
        // Name and Home are read back through the script functions ("Guard" and 7), so changing
        // them here breaks those expectations.
        files.Write("table/npc.csv", "ID,Type,Name,AttRange,Home\r\n1,1,Guard,30,7\r\n2,3,Gate,0,0\r\n");
        files.Write("table/npc_rebirth.csv",
                    "ID,npcId,AIType,ViewRange,ControlRange,MoveRange\r\n1,1,common,100,500,0\r\n2,2,door,100,500,0\r\n");
        SResLoadOptions options;
        // The directory holds just two tables, so the overall result of the load is discarded and
        // the gate's row is checked instead.
        options.bKeepGoing = true;
        (void)LoadAllResTables(files.Dir().c_str(), files.Dir().c_str(), files.Dir().c_str(), options);
        ASSERT_NE(GetNpcRebirthRes(kGate), nullptr) << logText;
        // Without this the functions would look ids up in the main game world and miss the objects
        // the tests create.
        SetAIScriptWorld(&world);
        RegisterAIScriptFunctions(&lua);
        // Looks the function up by its name at run time, so a test can loop over the name list,
        // and passes on all arguments and all results.
        ASSERT_TRUE(lua.DoString("function call(name, ...) return _G[name](...) end"));
        // A fixed clock makes NowSecond predictable.
        qv_base::qvNowSeconds = 5000;
        // Drops whatever the loading logged, because several tests compare the whole log text.
        logText.clear();
    }
    // The world pointer and the preload cache outlive a single test, so both are reset here; a
    // cached file would otherwise be served to the next test. Destroyed objects are flushed before
    // the scene goes, and the resource tables are released last.
    void TearDown() override {
        SetAIScriptWorld(nullptr);
        ClearPreloadFiles();
        world.FlushDestroyed();
        SceneTest::TearDown();
        GetSkillSystem()->ClearClasses();
        ReleaseAllResTables();
    }
    // Creates an NPC ready for script calls: initialised from its table row, alive, standing in
    // the scene and with an AI. The checks are EXPECT because gtest's ASSERT macros need a
    // function returning void. Null comes back if the class id does not yield an NPC.
    CGameNpc* Spawn(int32_t classId, int32_t row, const char* ai) {
        auto* npc = dynamic_cast<CGameNpc*>(world.CreateObject(classId, 0, 0, 0));
        EXPECT_NE(npc, nullptr);
        if (!npc) return nullptr;
        EXPECT_TRUE(npc->InitFromClass(row, 0));
        // The maximum is raised first so that the 1000 hit points set next lie within it.
        npc->GetAttr().MaxHp.m_nBase = 1000;
        npc->GetAttr().SetHp(1000);
        npc->EnterScene(scene, 1000, 1000, 0);
        npc->SetAI(ai, nullptr);
        return npc;
    }
    // The Lua expression's value as a number (NaN when it is none).
    double Number(const std::string& expression) {
        // NaN equals nothing, itself included, so a script error or a result of the wrong type
        // fails any EXPECT_EQ on the returned number.
        double out = std::nan("");
        if (!lua.DoString(("result = " + expression).c_str())) return out;
        const qv_base::QvScriptValue& value = lua.GetGlobalValue("result");
        return value.GetType() == qv_base::QvScriptValue::TYPE_NUMBER ? value.GetNumber() : out;
    }
    std::string Text(const std::string& expression) {
        // The two markers differ from an empty string, which several tests expect as a proper
        // answer, so a failed call cannot pass for one.
        if (!lua.DoString(("result = " + expression).c_str())) return "<error>";
        const qv_base::QvScriptValue& value = lua.GetGlobalValue("result");
        return value.GetType() == qv_base::QvScriptValue::TYPE_STRING ? value.GetStringRef() : "<not a text>";
    }

    ResFiles files;
    qv_base::QvLuaScript lua;
};

// ---- the binding ----

std::vector<std::string> g_calls;

// Writes down the parameters as the binding converted them and returns a value derived from the
// first, so one call checks both directions: Record(3, 'a', true) records "3|a|true" and gives 6.
int32_t Record(int32_t a, const char* text, bool flag) {
    g_calls.push_back(std::to_string(a) + "|" + text + "|" + (flag ? "true" : "false"));
    return a * 2;
}
// Returns the very pointer it was given, which exercises a result that points into an argument's
// text.
const char* Echo(const char* text) { return text; }
void Nothing() { g_calls.push_back("nothing"); }

TEST(AiScriptBinding, TheLastValuesAreTheParametersAndMissingOnesAreNeutral) {
    qv_base::QvLuaScript lua;
    game_script::RegisterScriptFunction(&lua, "Record", &Record);
    game_script::RegisterScriptFunction(&lua, "Echo", &Echo);
    game_script::RegisterScriptFunction(&lua, "Nothing", &Nothing);
    struct Case {
        const char* call;
        const char* recorded;
        double result;
    };
    // Values are matched to parameters from the right. With five values for three parameters the
    // first two drop out; with two, 'a' and true fill the text and the flag, and the number
    // becomes 0. Lua's own coercions do not apply: 5 is not taken as the text "5", nor 1 as true.
    // Truncation goes towards zero, so -2.9 becomes -2 and the result is -4.
    const Case cases[] = {
        {"Record(3, 'a', true)", "3|a|true", 6},
        {"Record(9, 9, 3, 'a', true)", "3|a|true", 6},     // surplus leading values ignored
        {"Record('a', true)", "0|a|true", 0},              // too few: the leading parameter neutral
        {"Record()", "0||false", 0},
        {"Record({}, 5, 1)", "0||false", 0},               // wrongly typed: neutral
        {"Record(2.9, nil, false)", "2||false", 4},       // numbers truncated
        {"Record(-2.9, 'x', true)", "-2|x|true", -4},
    };
    for (const Case& c : cases) {
        g_calls.clear();
        ASSERT_TRUE(lua.DoString((std::string("result = ") + c.call).c_str())) << c.call;
        // Has to be fatal, since the next line reads the first element.
        ASSERT_EQ(g_calls.size(), 1u) << c.call;
        EXPECT_EQ(g_calls[0], c.recorded) << c.call;
        EXPECT_EQ(lua.GetGlobalValue("result").GetNumber(), c.result) << c.call;
    }
    // Echo takes the last of its two values; a missing or numeric argument reaches it as an empty
    // text, not as nil or "7".
    ASSERT_TRUE(lua.DoString("a = Echo('x', 'copied'); b = Echo(); c = Echo(7)"));
    EXPECT_EQ(lua.GetGlobalValue("a").GetStringRef(), "copied");
    EXPECT_EQ(lua.GetGlobalValue("b").GetStringRef(), "");
    EXPECT_EQ(lua.GetGlobalValue("c").GetStringRef(), "");
    g_calls.clear();
    // select('#') counts results, which tells a function returning nothing (0) from one returning
    // nil (1).
    ASSERT_TRUE(lua.DoString("d = select('#', Nothing(1, 2, 3))"));
    EXPECT_EQ(g_calls, std::vector<std::string>{"nothing"});
    EXPECT_EQ(lua.GetGlobalValue("d").GetNumber(), 0);
}

TEST(AiScriptBinding, AClosureCarriesTheAddressAsItsFirstUpvalue) {
    qv_base::QvLuaScript lua;
    lua_State* state = lua.GetState();
    lua.PushString("extra");
    // The extra value already on the stack is consumed as an upvalue, leaving just the closure,
    // hence the height of 1 checked next.
    game_script::PushScriptFunction(state, &Echo, 1);
    ASSERT_EQ(lua.GetTop(), 1);
    // lua_getupvalue pushes the value only when it returns a name, so a null must stop the test
    // before the stack is read. Each value is popped again to bring the closure back to index -1.
    ASSERT_NE(lua_getupvalue(state, -1, 1), nullptr);
    // A full userdata block the size of one pointer, not a light userdata; the caller's own
    // upvalues start at 2.
    EXPECT_EQ(lua_type(state, -1), LUA_TUSERDATA);
    EXPECT_EQ(lua_objlen(state, -1), sizeof(void*));
    lua_pop(state, 1);
    ASSERT_NE(lua_getupvalue(state, -1, 2), nullptr);
    EXPECT_STREQ(lua_tostring(state, -1), "extra");
    lua_pop(state, 1);
    lua_setglobal(state, "EchoAgain");
    ASSERT_TRUE(lua.DoString("a = EchoAgain('hi')"));
    EXPECT_EQ(lua.GetGlobalValue("a").GetStringRef(), "hi");
}

// ---- the set ----

TEST_F(AiScriptTest, EveryFunctionIsRegisteredAndSurvivesAnyArguments) {
    ASSERT_EQ(GetAIScriptFunctionNames().size(), 113u);
    // A live guard gives the last argument list an id that resolves, so the calls get past the
    // lookup.
    CGameNpc* guard = Spawn(1006, kGuard, "common");
    ASSERT_NE(guard, nullptr);
    const std::string ids[] = {"", "1, 2, 3, 4, 5, 6, 7, 8", "{}, {}, {}, {}, {}, {}", "'a', 'b', 'c', 'd', 'e', 'f'",
                               "true, false, true, false, true, false",
                               std::to_string(guard->GetId()) + ", " + std::to_string(guard->GetId()) + ", 1, 1, 1, 1"};
    // The result each function gives whatever it is handed: a text, nothing, or a number.
    const std::set<std::string> texts = {"GetUserNameByObjId", "GetNpcNameByObjId", "GetCreName",
                                         "GetUserDungeonTeam", "GetTrafficStr",     "GetFileContent",
                                         "LoadScriptString"};
    // These must leave no value at all on the stack. A new function belongs in this set or in the
    // texts; in neither, it is expected to return a number.
    const std::set<std::string> nothing = {
        "GotoPreviousState", "ClearPose", "Disappear", "FinishTask", "TaskFailed", "Die", "Revive",
        "ModifyAttackFlag", "SetModel", "SetDirection", "SetLifeCycle", "CopyHateList", "SetHp", "SetDuelTarget",
        "RegCityDoor", "RemoveEffect", "RemoveSpecialEffects", "SetNpcLevAndAttrib", "AddExp", "AddNimbus",
        "AddMoney", "AddGodExp", "ExchangeCrePos", "CreState_AddMovable", "CreState_AddAttackable", "Say",
        "GotoState", "CenterMsg", "SetNpcPatrolPath", "SetTaskInfo", "AddEffect", "AddToHateList",
        "AddTeamToHateList", "TaskNpcEndDuel", "SetUserDungeonScore", "AddUserDungeonScore", "RecvDamage",
        "CopyHateList_Ex", "SayToSomeone", "ReceiveMsg", "PlayPose", "CreateMyEnemy", "AddToHateList_Ex",
        "CreSetPositionById", "OutputLog", "SendMedia", "BroadcastMsg"};
    // 7 texts and 47 without a result leave 59 of the 113 that return numbers. A name listed twice
    // within one set would collapse and lower the sum.
    EXPECT_EQ(texts.size() + nothing.size(), 54u);
    for (const char* name : GetAIScriptFunctionNames()) {
        ASSERT_TRUE(lua.HasFunction(name)) << name;
        const std::string kind = texts.count(name) ? "string" : nothing.count(name) ? "none" : "number";
        for (const char* args : {"", "{}, {}, {}, {}, {}, {}, {}", "'x'", "nil, nil, nil, nil, nil, nil"}) {
            // Calls the function once to count its results and, if there are any, a second time
            // for the type of the first. The inner parentheses cut the results to one value; with
            // none, the expression falls through to 'none'.
            const std::string probe = std::string("n = select('#', ") + name + "(" + args + ")); t = n > 0 and type((" +
                                      name + "(" + args + "))) or 'none'";
            ASSERT_TRUE(lua.DoString(probe.c_str())) << probe << ": " << lua.GetLastError();
            EXPECT_EQ(lua.GetGlobalValue("t").GetStringRef(), kind) << name << "(" << args << ")";
        }
        for (const std::string& args : ids) {
            // Here only the absence of a Lua error counts, not the result. The empty list is
            // passed as a single nil.
            const std::string call = std::string("call('") + name + "', " + (args.empty() ? "nil" : args) + ")";
            EXPECT_TRUE(lua.DoString(call.c_str())) << call << ": " << lua.GetLastError();
        }
    }
    world.FlushDestroyed();
}

TEST_F(AiScriptTest, MonsterRewardsFollowTheirRules) {
    EXPECT_EQ(Number("GetMonsterExp(25)"), 155);
    EXPECT_EQ(Number("GetMonsterNimbus(25)"), 25);
    EXPECT_EQ(Number("GetMonsterGold(25)"), 18);
    // The experience does not drop to nothing for an argument of 0.
    EXPECT_EQ(Number("GetMonsterExp(0)"), 55);
    EXPECT_EQ(Number("GetUserEctypeID(3)"), 0);
    EXPECT_EQ(Number("NowSecond()"), 5000);
}

// "IsWaring" is the war system's at-war test of the id; no war system, no war.
TEST_F(AiScriptTest, IsWaringAsksTheWarSystem) {
    // Stands in for the war system with area 7 alone at war, so 8 shows that the id is really
    // passed on.
    struct AreasAtWar final : CGameSystemWar {
        bool IsAreaAtWar(int32_t area) override { return area == 7; }
    } war;
    EXPECT_EQ(Number("IsWaring(7)"), 0);
    SetWarSystem(&war);
    EXPECT_EQ(Number("IsWaring(7)"), 1);
    EXPECT_EQ(Number("IsWaring(8)"), 0);
    // The stub is a local object, so the global pointer must be cleared before the test returns.
    // The checks above are EXPECT, which lets execution reach this line even when one fails.
    SetWarSystem(nullptr);
    EXPECT_EQ(Number("IsWaring(7)"), 0);
}

TEST_F(AiScriptTest, PatrolPathsAreReadWholeOrNotAtAll) {
    CGameNpc* guard = Spawn(1006, kGuard, "common");
    const std::string id = std::to_string(guard->GetId());
    ASSERT_TRUE(lua.DoString(("SetNpcPatrolPath(" + id + ", '10 20;30 40')").c_str()));
    const std::vector<SAiPathPoint>& path = guard->GetAI()->GetPatrolPath();
    ASSERT_EQ(path.size(), 2u);
    // Grid units times 20: "10 20" becomes 200, 400 and "30 40" becomes 600, 800.
    EXPECT_EQ(path[0].x, 200);
    EXPECT_EQ(path[0].y, 400);
    EXPECT_EQ(path[0].index, 1);
    EXPECT_EQ(path[1].x, 600);
    EXPECT_EQ(path[1].y, 800);
    EXPECT_EQ(path[1].index, 2);
    logText.clear();
    // An empty piece in the middle, a piece that is no number, a single number, and an empty last
    // piece after a trailing semicolon. Each must leave the earlier path in place, even where the
    // first piece reads well.
    for (const char* bad : {"'10 20;;30 40'", "'10 20;x 1'", "'10'", "'10 20;'"}) {
        ASSERT_TRUE(lua.DoString(("SetNpcPatrolPath(" + id + ", " + bad + ")").c_str()));
        EXPECT_EQ(guard->GetAI()->GetPatrolPath().size(), 2u) << bad;
        EXPECT_EQ(guard->GetAI()->GetPatrolPath()[1].x, 600) << bad;
    }
    std::string expected;
    for (int i = 0; i < 4; ++i) expected += "[SetNpcPatrolPath] Path node error!\n";
    // The log is what proves the first case: skipping its empty piece would produce the same two
    // points, and the path checks alone would not notice.
    EXPECT_EQ(logText, expected);
    // An empty text changes nothing and says nothing.
    logText.clear();
    ASSERT_TRUE(lua.DoString(("SetNpcPatrolPath(" + id + ", '')").c_str()));
    EXPECT_EQ(guard->GetAI()->GetPatrolPath().size(), 2u);
    EXPECT_EQ(logText, "");
}

TEST_F(AiScriptTest, StatesAreNamedWholeAndDoorsAreNoPlainNpcs) {
    CGameNpc* gate = Spawn(1008, kGate, "door");
    ASSERT_NE(gate, nullptr);
    ASSERT_NE(gate->GetAI(), nullptr);
    const std::string id = std::to_string(gate->GetId());
    ASSERT_TRUE(lua.DoString(("GotoState(" + id + ", 'Open')").c_str()));
    // The state is examined after one update of the AI. It is compared with the name of the m_On
    // state, so the script's word "Open" need not equal that name.
    gate->GetAI()->Update();
    EXPECT_EQ(std::string(gate->GetAI()->GetCurrentStateName()), gate->GetAI()->m_On.GetName());
    logText.clear();
    ASSERT_TRUE(lua.DoString(("GotoState(" + id + ", 'open')").c_str()));
    // State names are case-sensitive. The non-ASCII part of the message is written as byte
    // escapes, so the comparison does not depend on the source file's encoding.
    EXPECT_EQ(logText, "GotoState Error: \xCE\xB4\xD6\xAA\xB5\xC4\xD7\xB4\xCC\xAC open\n");
    logText.clear();
    // A door is a CGameNpc too, yet this function refuses it: it answers 0 and logs its own name.
    EXPECT_EQ(Number("GetNpcIdByObjId(" + id + ")"), 0);
    EXPECT_EQ(logText, "GetNpcIdByObjId Error\n");
    // ActiveAI takes any kind of NPC.
    EXPECT_EQ(Number("DisActiveAI(" + id + ")"), 0);
    // The flag is checked besides the returned 0, since 0 is also the failure value of other
    // functions, such as GetNpcIdByObjId.
    EXPECT_TRUE(gate->GetAI()->IsDisabled());
    EXPECT_EQ(Number("ActiveAI(" + id + ")"), 0);
    EXPECT_FALSE(gate->GetAI()->IsDisabled());

    CGameNpc* guard = Spawn(1006, kGuard, "common");
    const std::string guardId = std::to_string(guard->GetId());
    EXPECT_EQ(Number("GetNpcIdByObjId(" + guardId + ")"), kGuard);
    EXPECT_EQ(Number("GetNpcHome(" + guardId + ")"), 7);
    EXPECT_EQ(Text("GetNpcNameByObjId(" + guardId + ")"), "Guard");
    logText.clear();
    // The id is valid but belongs to an NPC, so the class check fails and the fallback name is
    // returned.
    EXPECT_EQ(Text("GetUserNameByObjId(" + guardId + ")"), "noname");
    EXPECT_EQ(logText, "GetUserNameByObjId Error\n");
    // An id that names nothing, then one of an object that went.
    EXPECT_EQ(Number("ActivePatrol(999999)"), 1);
    // Failure values differ by function: an unknown id counts as dead (1), while its party is 5.
    EXPECT_EQ(Number("IsDead(999999)"), 1);
    EXPECT_EQ(Number("GetCreParty(999999)"), 5);
    world.DestroyObject(guard, true);
    // The same call gave kGuard earlier, so 0 shows that the id no longer resolves. The guard
    // pointer must not be used from here on.
    EXPECT_EQ(Number("GetNpcIdByObjId(" + guardId + ")"), 0);
}

TEST_F(AiScriptTest, CaptureTasksAndUsersAreFoundByIdAndName) {
    // SetUp loaded no tasks, so the tables are loaded again with this one added, before any NPC is
    // created from them.
    files.Write("table/task.csv", "ID,accept_party,related_type\r\n5,all,3\r\n6,all,3\r\n");
    SResLoadOptions options;
    options.bKeepGoing = true;
    (void)LoadAllResTables(files.Dir().c_str(), files.Dir().c_str(), files.Dir().c_str(), options);
    CGameNpc* guard = Spawn(1006, kGuard, "common");
    CGameUser* user = world.CreateUser();
    ASSERT_NE(user, nullptr);
    user->GetAttr().Name = "Hero";
    world.AddUser(user->GetId(), 77, user);
    user->EnterScene(scene, 1010, 1000, 0);
    const std::string npc = std::to_string(guard->GetId());
    const std::string hero = std::to_string(user->GetId());
    EXPECT_EQ(Number("GetUserObjId('Hero')"), user->GetId());
    // User names are matched case-sensitively; 0 means no such user.
    EXPECT_EQ(Number("GetUserObjId('hero')"), 0);
    EXPECT_EQ(Text("GetUserNameByObjId(" + hero + ")"), "Hero");
    EXPECT_EQ(Number("IsUser(" + hero + ")"), 1);
    EXPECT_EQ(Number("CheckDoingTask(" + npc + ")"), 0);
    ASSERT_TRUE(lua.DoString(("SetTaskInfo(" + npc + ", 5, " + hero + ")").c_str()));
    EXPECT_EQ(Number("CheckDoingTask(" + npc + ")"), 5);
    // The user handed over with the task becomes the NPC's captor.
    EXPECT_EQ(guard->GetCaptors(), std::vector<int32_t>{user->GetId()});
    // A second task changes nothing, not even the captors.
    CGameUser* other = world.CreateUser();
    world.AddUser(other->GetId(), 78, other);
    ASSERT_TRUE(lua.DoString(("SetTaskInfo(" + npc + ", 6, " + std::to_string(other->GetId()) + ")").c_str()));
    EXPECT_EQ(Number("CheckDoingTask(" + npc + ")"), 5);
    EXPECT_EQ(guard->GetCaptors(), std::vector<int32_t>{user->GetId()});
    // An NPC id where a user belongs.
    logText.clear();
    // The guard's own id resolves but is no user. The error appears although task 5 is still
    // running, so being busy does not hide a wrong user id.
    ASSERT_TRUE(lua.DoString(("SetTaskInfo(" + npc + ", 6, " + npc + ")").c_str()));
    EXPECT_EQ(logText, "USER OBJ ID Error\n");
    user->LeaveScene();
}

TEST_F(AiScriptTest, ThePreloadCacheServesFilesAndRefusesNamesLeavingTheGame) {
    files.Write("talk/guard.txt", "Halt!");
    // Exactly the largest size the cache accepts; over.txt is one byte longer and must be refused.
    std::string big(PRELOAD_FILE_MAX, 'x');
    files.Write("talk/full.txt", big);
    files.Write("talk/over.txt", big + "x");
    const std::string guardPath = files.Dir() + "talk/guard.txt";
    ASSERT_TRUE(GlobalPreLoadFile(guardPath.c_str()));
    EXPECT_FALSE(GlobalPreLoadFile(guardPath.c_str()));   // a repeat
    // With the file gone from disk, only the cache can still supply its text. It was preloaded
    // under the full path and is found by the name relative to the directory.
    std::filesystem::remove(guardPath);
    EXPECT_EQ(Text("GetFileContent('talk/guard.txt')"), "Halt!");   // no disk read
    EXPECT_EQ(Text("GetFileContent('talk/full.txt')"), big);
    logText.clear();
    EXPECT_EQ(Text("GetFileContent('talk/over.txt')"), "");
    EXPECT_NE(logText.find("<==too long"), std::string::npos) << logText;
    logText.clear();
    // A step to the parent, an absolute path, a drive letter, and a path that enters talk and then
    // climbs two levels, ending one above the directory.
    for (const char* name : {"'../secret.txt'", "'/etc/passwd'", "'c:/x.txt'", "'talk/../../x'"}) {
        EXPECT_EQ(Text(std::string("GetFileContent(") + name + ")"), "") << name;
    }
    // One log line for each refused name.
    EXPECT_EQ(std::count(logText.begin(), logText.end(), '\n'), 4) << logText;
    EXPECT_EQ(Text("GetFileContent('talk/none.txt')"), "");
    ClearPreloadFiles();
    EXPECT_EQ(GetPreloadFileCount(), 0u);
    // The same request was answered before the cache was cleared, which confirms that the earlier
    // text did not come from disk.
    EXPECT_EQ(Text("GetFileContent('talk/guard.txt')"), "");
}

TEST_F(AiScriptTest, TheManagerRegistersTheSetBeforeInitAndEmptiesTheCacheAtShutdown) {
    // Must precede the manager's Init: the script's own Init already calls GetMonsterGold, which
    // would be nil without the registrar.
    InstallAIScriptFunctions();
    files.Write("script/ai/NpcAIAction.lua", "seen = 0\nfunction Init() seen = GetMonsterGold(25) end\n"
                                             "function Read() return GetFileContent('talk/a.txt') end\n");
    files.Write("talk/a.txt", "abc");
    qv_base::QvIni ini;
    // Init preloads the file listed here, giving the count of 1 checked below.
    ASSERT_TRUE(ini.LoadFromString("[preload file]\nfile1 = talk/a.txt\n[ai]\n"));
    auto mgr = std::make_unique<CAIMgr>();
    mgr->SetWorld(&world);
    ASSERT_TRUE(mgr->Init(&ini)) << logText;
    EXPECT_EQ(GetPreloadFileCount(), 1u);
    EXPECT_EQ(mgr->GetScript()->GetGlobalValue("seen").GetNumber(), 18);   // the set was there for Init
    std::filesystem::remove(files.Dir() + "talk/a.txt");
    const char* read = nullptr;
    // ">s" passes no arguments and asks for one text; a null return means no error. The text is
    // compared before Shutdown, which ends the lifetime of file contents.
    EXPECT_EQ(mgr->GetScript()->CallFunction("Read", ">s", &read), nullptr);
    EXPECT_STREQ(read, "abc");
    mgr->Shutdown();
    EXPECT_EQ(GetPreloadFileCount(), 0u);
    // The registrar is global, so it is taken out again to keep later tests unaffected.
    UninstallAIScriptFunctions();
    EXPECT_EQ(GetAIScriptRegistrar(), nullptr);
}

}  // namespace ai_script_functions_test
