/*
 * Runs console lines through a command manager and compares what they print, write to files and
 * pass to fakes with fixed expectations. WorldCommandTest registers both command groups on a
 * manager of its own, over a stage with a faked interface and presentation. ExecTest starts the
 * engine and a Lua script manager instead, because a script's console lines go back through the
 * engine's own manager. Both fixtures empty the log recorder before a line runs, so the returned
 * text belongs to that line alone.
 */
#include "world_commands.h"

#include "client_globals.h"
#include "creature_operator_clt.h"
#include "gs_chat_send.h"
#include "game_user.h"
#include "qv_base.h"
#include "qv_base_error.h"
#include "qv_command.h"
#include "qv_ini.h"
#include "qv_decl_shared_events.h"
#include "qv_gurl.h"
#include "qv_ghttp_client.h"
#include "qv_test_files.h"
#include "qv_test_log.h"
#include "qv_script_mgr.h"
#include "res_language.h"
#include "world_stage_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qv_base::QvLog;
using qv_base::SmartPtr;

// Hears the Gurls of one address.
class CGurlCommandListener : public qv_base::QvObject {
    QV_OBJECT_DECLARE(CGurlCommandListener)
public:
    // Rebuilds the text form from the parsed record, so a test can compare it with what was typed:
    // address "traffic", command "Station" and two parameters give "traffic:Station?from=1&to=2".
    void OnGurl(void*, void*, void* record) {
        const auto* gurl = static_cast<const SGurl*>(record);
        std::string text = std::string(gurl->szAddress) + ":" + gurl->szCommand;
        for (int32_t i = 0; i < gurl->nParamCount; ++i)
            text += std::string(i == 0 ? "?" : "&") + gurl->aParams[i].szKey + "=" + gurl->aParams[i].szValue;
        heard.push_back(text);
    }
    std::vector<std::string> heard;
};
QV_EVENT_MAP_BEGIN(CGurlCommandListener)
QV_EVENT_HANDLER(g_evgurl, &CGurlCommandListener::OnGurl)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT(CGurlCommandListener, qv_base::QvObject, 0);

namespace {

// The operator's clock in seconds, moved by hand so that the waits between path nodes are exact.
// It is a global because SetClock is given a plain function.
uint32_t g_worldCommandsNow = 0;
uint32_t Now() { return g_worldCommandsNow; }

struct WorldCommandTest : world_test::WorldStageTest {
    // The base SetUp comes first because it creates the stage that op() dereferences. The record
    // folder ends in a slash, as does the one set later in the open-failure test.
    void SetUp() override {
        WorldStageTest::SetUp();
        RegisterWorldCommands(commands);
        RegisterClientWorldCommands(commands);
        op().SetRecordDir(dir.Path().string() + "/");
        op().SetClock(&Now);
        op().SetSystemChat([this](const char* text) { chat.emplace_back(text); });
        g_worldCommandsNow = 100;
    }
    // The commands go while the stage they work on still exists; the base TearDown destroys it.
    void TearDown() override {
        UnregisterWorldCommands(commands);
        UnregisterClientWorldCommands(commands);
        commands.RemoveAll();
        WorldStageTest::TearDown();
    }
    CCreatureOperator_Clt& op() { return stage->GetOperator(); }
    // What the command printed.
    std::string Run(const char* line) {
        // The result of ExecuteLine is dropped because many cases pass wrong arguments on purpose;
        // a test that needs it calls ExecuteLine itself.
        printed.Clear();
        (void)commands.ExecuteLine(line, out, 0);
        return printed.Text();
    }
    std::string File(const char* name) const { return qv_test::ReadFileText(dir / name); }

    qv_base::QvCommandMgrInst commands;
    // Declared before the recorder, which is built on *out and must be destroyed before it.
    SmartPtr<QvLog> out{new QvLog("console")};
    qv_test::ScopedLogRecorder printed{*out};
    qv_test::ScratchDir dir{"qv_path_record"};
    std::vector<std::string> chat;
};

TEST_F(WorldCommandTest, PosPrintsTheCellOfTheControlledCreature) {
    EXPECT_EQ(Run("pos"), "pos = cannot get");
    EnterUser(1010.5f, 997.9f);
    // A cell is 20 units wide and fractions are cut off: 1010.5 / 20 = 50.5 gives 50, and 997.9 /
    // 20 = 49.9 gives 49. The second pair is the position cut to whole units.
    EXPECT_EQ(Run("pos"), "pos = (50, 49)  (1010, 997)");
    present->hasScene = false;
    EXPECT_EQ(Run("pos"), "pos = cannot get");
}

TEST_F(WorldCommandTest, AScriptedWalkIsRecordedIntoTheNineFiles) {
    CGameUser* user = EnterUser(1000, 1000);
    user->SetDir({1, 0, 0});
    // Entering the world is what makes the operator the user's hook; without it the Tick calls
    // below would not reach the recorder.
    broadcast.SendEvent(&g_evcre_enter_world, static_cast<CGameCreature*>(user));
    ASSERT_EQ(user->GetHook(), static_cast<ICreatureOperator*>(&op()));
    // Position and clock are both set before the tick, since a node depends on the distance and
    // the time since the last one.
    auto walk = [&](float x, uint32_t now) {
        ASSERT_TRUE(user->SetPosition(x, 1000));
        g_worldCommandsNow = now;
        user->GetHook()->Tick(user);
    };

    EXPECT_EQ(Run("startrecord"), "start : path_node.txt(50, 50) be recorded");
    EXPECT_EQ(Run("startrecord"), "Already started recording");
    // At 6 s the wait is long enough, so only the distance can hold the node back.
    walk(1100, 106);   // 100 units: too near
    walk(1199.9f, 107);   // 199.9 units: still too near
    walk(1200, 107);   // 200 units after 7 s: a node
    // The opposite case: far enough, but too soon. The next step stays in place and only lets time
    // pass, which shows that the distance counts from the last node at 1200 and not from the last
    // tick.
    walk(1400, 108);   // 200 units, but 1 s after the last node
    walk(1400, 112);   // 5 s: a node
    EXPECT_EQ(chat, (std::vector<std::string>{"60 50; be recorded", "70 50; be recorded"}));
    // 10 units past the node at 1400, so ending the recording adds no closing node.
    ASSERT_TRUE(user->SetPosition(1410, 1000));
    EXPECT_EQ(Run("endrecord"), "end : path_node.txt") << "within 20 units: only the line break";
    EXPECT_EQ(Run("endrecord"), "No start recording");

    // A second recording is appended to the same files as a new line. It starts at 1410, still
    // cell 70. The end at 1500 is 90 units on, too near for a walking node but beyond the 20 units
    // that a closing node needs, and no time has to pass for it.
    g_worldCommandsNow = 200;
    EXPECT_EQ(Run("startrecord"), "start : path_node.txt(70, 50) be recorded");
    ASSERT_TRUE(user->SetPosition(1500, 1000));
    EXPECT_EQ(Run("endrecord"), "(75, 50) be recorded" "end : path_node.txt");

    struct Expected {
        const char* file;
        const char* content;
    };
    // Side nodes lie 40 units, or two cells, from the path. The shift is applied before the
    // division: the start at 1410 gives 1450 / 20 = 72 forward and 1370 / 20 = 68 back. Diagonals
    // shift by the full 40 on both axes, hence 52 52; 40 units measured along the diagonal would
    // give 1028 / 20 = 51.
    const Expected files[] = {
        {"path_node.txt", "50 50;60 50;70 50;\r\n70 50;75 50;\r\n"},
        {"forward.txt", "52 50;62 50;72 50;\r\n72 50;77 50;\r\n"},
        {"back.txt", "48 50;58 50;68 50;\r\n68 50;73 50;\r\n"},
        {"left.txt", "50 52;60 52;70 52;\r\n70 52;75 52;\r\n"},     // facing +x: left is y + 40
        {"right.txt", "50 48;60 48;70 48;\r\n70 48;75 48;\r\n"},
        {"forward_left.txt", "52 52;62 52;72 52;\r\n72 52;77 52;\r\n"},
        {"forward_right.txt", "52 48;62 48;72 48;\r\n72 48;77 48;\r\n"},
        {"back_left.txt", "48 52;58 52;68 52;\r\n68 52;73 52;\r\n"},
        {"back_right.txt", "48 48;58 48;68 48;\r\n68 48;73 48;\r\n"},
    };
    for (const Expected& e : files) {
        SCOPED_TRACE(e.file);
        EXPECT_EQ(File(e.file), e.content);
    }
}

TEST_F(WorldCommandTest, RecordingNeedsAPresentedSceneAndTakesNoArguments) {
    CGameUser* user = EnterUser(1000, 1000);
    // An extra argument makes the command do nothing and print nothing, not even a usage text.
    EXPECT_EQ(Run("startrecord now"), "");
    present->hasScene = false;
    // Without a scene the start line is printed without a cell, and the recording does not begin.
    EXPECT_EQ(Run("startrecord"), "start : path_node.txt");
    EXPECT_FALSE(user->GetPathRecord().m_bRecording);
    EXPECT_EQ(File("path_node.txt"), "");
    EXPECT_EQ(File("forward.txt"), "") << "no side file either";
}

TEST_F(WorldCommandTest, AFileThatCannotBeOpenedIsReportedAndSkipped) {
    CGameUser* user = EnterUser(1000, 1000);
    user->SetDir({0, 0, 0});   // no facing: taken as +x
    // A folder in the way of one side file.
    ASSERT_TRUE(std::filesystem::create_directory(dir.Path() / "back.txt"));
    EXPECT_EQ(Run("startrecord"), "start : path_node.txt(50, 50) be recorded");
    // One message for the one blocked file; the main path and the other sides are still written.
    EXPECT_EQ(chat, std::vector<std::string>{"Failure to open file"});
    EXPECT_TRUE(user->GetPathRecord().m_bRecording);
    EXPECT_EQ(File("forward.txt"), "52 50;");
    // Now the main file cannot be opened either. That failure goes to the console with the file's
    // name, where a side file's failure went to the chat.
    op().SetRecordDir((dir.Path() / "missing" / "").string());
    EXPECT_EQ(Run("endrecord"), "Failure to open file: path_node.txt");
    EXPECT_FALSE(user->GetPathRecord().m_bRecording) << "the recording ends all the same";
}

TEST_F(WorldCommandTest, TheDeathsAndKillsOfThePlayerEmptyTheActionCache) {
    CGameUser* user = EnterUser(1000, 1000);
    CTestCre* other = Make(CTestCre::PLAIN, 2000, 2000);
    auto* u = static_cast<CGameCreature*>(user);
    auto* o = static_cast<CGameCreature*>(other);
    // The first creature of either event decides: with the other creature first nothing is
    // emptied, even though the player is the second one.
    broadcast.SendEvent(&g_evcre_die, o, u, int8_t(0));
    broadcast.SendEvent(&g_evcre_kill, o, u);
    EXPECT_EQ(present->cacheClears, 0);
    broadcast.SendEvent(&g_evcre_die, u, o, int8_t(0));
    broadcast.SendEvent(&g_evcre_kill, u, o);
    // One clear for the death and one for the kill.
    EXPECT_EQ(present->cacheClears, 2);
}

TEST_F(WorldCommandTest, GurlGoesThroughTheClientsDispatcher) {
    CGurlCommandListener listener;
    client->GetGhttpClient().RegisterGurlHandler("traffic", &listener);
    EXPECT_EQ(Run("gurl"), "gurl text");
    EXPECT_EQ(Run("gurl traffic:Station?from=1&to=2"), "");
    // Text without a colon has no address to dispatch on, so it is reported and the listener hears
    // only the good line.
    EXPECT_EQ(Run("gurl nocolon"), "gurl: bad text 'nocolon'");
    EXPECT_EQ(listener.heard, (std::vector<std::string>{"traffic:Station?from=1&to=2"}));
}

TEST_F(WorldCommandTest, ShortcutStatAndTheSwitches) {
    struct Case {
        const char* line;
        const char* printed;
    };
    // The rows run in order on one fixture. Too few arguments print the usage of that kind, while
    // an unknown kind such as "skills" prints nothing. The last two rows flip one switch, so the
    // first expects it to start off and the second puts it back.
    const Case cases[] = {
        {"Shortcut", "Shortcut [skill/skillex/item/itemex/misc]"},
        {"Shortcut skill 100 1 2", ""},
        {"Shortcut skill 100 1", "Shortcut skill skillID page index"},
        {"Shortcut skillex 7 15 23", ""},
        {"Shortcut skillex 7 15", "Shortcut skill skillID row col"},
        {"Shortcut item 3 2 9", ""},
        {"Shortcut itemex 3", "Shortcut itemex itemID row col"},
        {"Shortcut misc 5 3 0", ""},
        {"Shortcut misc", "Shortcut misc miscID page index"},
        {"Shortcut skills 1 2 3", ""},
        {"exec a b", "exec filename"},
        {"exec", "exec filename"},
        {"shownotfoundstr", "Set to TRUE"},
        {"shownotfoundstr", "Set to FALSE"},
    };
    const bool showMissing = ResShowMissingKeys();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Run(c.line), c.printed);
    }
    EXPECT_EQ(ResShowMissingKeys(), showMissing) << "twice is back";
    // Only the four complete lines reached the shortcut bar, with their numbers in the order
    // typed.
    EXPECT_EQ(ui->shortcuts.added,
              (std::vector<std::string>{"skill 100 1 2", "skillex 7 15 23", "item 3 2 9", "misc 5 3 0"}));

    ui->worldLayer = false;
    EXPECT_EQ(Run("Shortcut"), "") << "no world layer, nothing happens";
    // Calls the manager directly because the refusal shows in the return value.
    EXPECT_FALSE(commands.ExecuteLine("Equip x", out, 0));

    struct Stat {
        const char* line;
        bool on;
    };
    // "on", "1", "true" or no word at all switch the actor statistics on, and another word such as
    // "yes" switches them off. The order matters: "stat scene off" expects true because it must
    // leave the value set by the row before it.
    for (const Stat& s : {Stat{"stat char on", true}, Stat{"stat char", true}, Stat{"stat char yes", false},
                          Stat{"stat char 1", true}, Stat{"stat scene off", true}, Stat{"stat char true", true}}) {
        SCOPED_TRACE(s.line);
        (void)Run(s.line);
        EXPECT_EQ(present->actorStat, s.on);
    }
}

}  // namespace

namespace {

// Globals, because the command and the chat hook are plain functions without a fixture to write
// to. They outlive a test, so SetUp empties them.
std::vector<std::string> g_probe;
bool Probe(qv_base::QvCommandParams* params, SmartPtr<QvLog>) {
    g_probe.push_back(params && params->count > 0 ? params->params[0] : "");
    return true;
}
std::vector<std::string> g_chat;
void ChatHook(uint32_t channel, const char* text, int32_t, int32_t, uint32_t) {
    g_chat.push_back(std::to_string(channel) + ":" + text);
}

// "exec" runs a script's "Exec" with the engine's console and the chat at hand.
struct ExecTest : testing::Test {
    // The engine starts first because its command manager receives "exec" and "probe". The script
    // manager is published only after its Init has succeeded.
    void SetUp() override {
        ASSERT_TRUE(qv_base::qvBaseInit("+[base.engine]\n", nullptr, 0)) << qv_base::qvGetLastError();
        base = qv_base::QvBase::GetPublished();
        ASSERT_NE(base, nullptr);
        RegisterWorldCommands(*base->GetCommandMgr());
        base->GetCommandMgr()->AddCommand("probe", &Probe, "", 0);
        qv_base::QvIni config;
        ASSERT_TRUE(config.LoadFromString("[script]\nlanguage = \"lua\"\nlog = false\n"));
        ASSERT_TRUE(scripts.Init(&config));
        SetEntryObjects(nullptr, nullptr, &scripts);
        SetChatSendHook(&ChatHook);
        g_probe.clear();
        g_chat.clear();
    }
    // Takes down in reverse: the hook and the published pointers are cleared before the script
    // manager stops, and the engine goes last.
    void TearDown() override {
        SetChatSendHook(nullptr);
        SetEntryObjects(nullptr, nullptr, nullptr);
        scripts.Shutdown();
        qv_base::qvBaseShutdown();
    }
    std::string Run(const std::string& line) {
        printed.Clear();
        // The command must count as handled even when the script fails; failures show only in the
        // printed text.
        EXPECT_TRUE(base->ExecuteCommand(line.c_str(), out));
        return printed.Text();
    }
    std::string Script(const char* name, const char* text) {
        qv_test::WriteFile(dir / name, text);
        return dir / name;
    }

    qv_base::QvBase* base = nullptr;
    qv_base::QvScriptMgr scripts;
    qv_test::ScratchDir dir{"qv_exec"};
    SmartPtr<QvLog> out{new QvLog("console")};
    qv_test::ScopedLogRecorder printed{*out};
};

TEST_F(ExecTest, ExecRunsTheScriptsExecWithTheConsoleAndTheChat) {
    const std::string good =
        Script("good.lua", "function Exec()\n  ClientExec(\"probe 7\")\n  ServerExec(\"hello\")\nend\n");
    EXPECT_EQ(Run("exec " + good), "");
    // The "7" shows that ClientExec parsed the line and passed its argument on, not just that it
    // was called.
    EXPECT_EQ(g_probe, std::vector<std::string>{"7"});
    EXPECT_EQ(g_chat, std::vector<std::string>{"1:hello"});
    EXPECT_EQ(scripts.GetScriptCount(), 0) << "unloaded after a good run";

    const std::string bad = Script("bad.lua", "function Exec()\n  error(\"boom\")\nend\n");
    const std::string printedBad = Run("exec " + bad);
    // Only the start and the word "boom" are checked, since the text between them comes from the
    // script engine.
    EXPECT_EQ(printedBad.rfind("Exec script error: ", 0), 0u) << printedBad;
    EXPECT_NE(printedBad.find("boom"), std::string::npos);
    EXPECT_EQ(scripts.GetScriptCount(), 1) << "a failed Exec leaves the script loaded";

    const std::string missing = dir / "missing.lua";
    EXPECT_EQ(Run("exec " + missing), "Load script '" + missing + "' Failed\n");
}

}  // namespace
