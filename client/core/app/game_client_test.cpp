/*
 * Drives CGameClient through start, input, ticks and exit on a scratch copy of the sample data,
 * with a null graphics device. The fixture's Start brings the engine up and returns the client
 * without calling Init, so a test can first install fakes, a stage factory or a command line. The
 * fakes append to g_trace, which shows the order in which input travels, and time comes from
 * g_fakeNow, which moves only when a test or the fake presentation moves it. Engine, world and
 * entry objects are global, so they have to be withdrawn before the next start.
 */
#include "game_client.h"
#include "gs_npc_entry_registry.h"

#include "ai_script_functions.h"
#include "gs_item_script_registrar.h"
#include "gs_npc_pick.h"
#include "gs_npc_rules_shared.h"
#include "gs_user_rules.h"
#include "qv_script.h"

#include "game_stage.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_item_system.h"
#include "qv_base.h"
#include "qv_base_error.h"
#include "qv_graph_service.h"
#include "qv_log.h"
#include "qv_net_device.h"
#include "qv_sys.h"
#include "qv_text_parse.h"
#include "qv_test_files.h"
#include "qv_test_log.h"
#include "qvg_device_null.h"
#include "stage_test_scripts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <span>
#include <string>
#include <typeinfo>
#include <vector>

namespace fs = std::filesystem;
using namespace qv_base;

namespace {

// ENGINE_CONFIG names its classes only as text. This array holds a real reference to each class
// type, and the attribute keeps the array itself although no code reads it; otherwise the linker
// could leave a class out and the engine would not find it by name.
[[gnu::used]] const QvClassType* const g_classes[] = {&QV_NetDeviceStd::s_classType, &qv_graph::QvGraph::s_classType,
                                                     &qv_graph::QvgDeviceNull::s_classType,
                                                     &CGameClient::s_classType};

// Start depends on two of these names: it looks the graph service up as "Graph", and it casts that
// service's framework to CGameClient without a check, which holds because Framework names that
// class.
constexpr char ENGINE_CONFIG[] =
    "+[base.engine]\nnet=local,QV_NetDeviceStd\nGraph=local,QvGraph\n"
    "[graph.device]\nClassName=QvgDeviceNull\nFramework=CGameClient\n";

// What the input reached, in order: "ui:...", "stage:...", "present:...".
std::vector<std::string> g_trace;

// A stage that does nothing but note the input it receives. Init returns the value given at
// construction, so a failing start can be staged without damaging files.
struct RecordingStage final : CGameStage {
    explicit RecordingStage(CGameClient* client, const char* name, bool initOk)
        : CGameStage(client), m_name(name), m_bInitOk(initOk) {}
    bool Init(QvIni*) override { return m_bInitOk; }
    void Tick(int32_t) override {}
    void Render(qv_graph::QvgDevice*) override {}
    void Exit() override {}
    void SetActive(bool) override {}
    const char* GetName() const override { return m_name.c_str(); }
    void OnLButtonDown(int, int) override { g_trace.push_back("stage:ldown"); }
    void OnRButtonUp(int, int) override { g_trace.push_back("stage:rup"); }
    void OnMouseMove(int, int, int, int) override { g_trace.push_back("stage:move"); }
    void OnRDrag(int, int, int, int) override { g_trace.push_back("stage:rdrag"); }
    void OnMouseWheel(int, int, int) override { g_trace.push_back("stage:wheel"); }
    // The key is written as a decimal number, so 0x90 shows up as "stage:key144".
    void OnKeyDown(uint8_t key) override { g_trace.push_back("stage:key" + std::to_string(key)); }
    void OnChar(char ch) override { g_trace.push_back(std::string("stage:char") + ch); }
    std::string m_name;
    bool m_bInitOk;
};

// A stage maker with every stage; "gs_select_char" fails when asked.
bool g_bFailSecondStage = false;
// Reads the fail flag when a stage is asked for, not when the factory is installed, so a test has
// to set the flag before Init. The stage comes from new, and the tests never delete it themselves.
CGameStage* MakeTestStage(const char* name, CGameClient* client) {
    const bool ok = !(g_bFailSecondStage && std::string(name) == "gs_select_char");
    return new RecordingStage(client, name, ok);
}

// An interface without windows. Button presses and releases are taken when takeButtons is set,
// while wheel, keys and characters are always passed on, so a test can tell what the stage gets in
// both situations.
struct FakeUi final : IClientUi {
    bool Init() override { return true; }
    void Shutdown() override {}
    void LateSetup() override {}
    void Tick(int32_t) override {}
    void Render() override {}
    void OnDeviceReset() override {}
    bool OnMouseDown(int button, int, int) override {
        g_trace.push_back("ui:down" + std::to_string(button));
        return takeButtons;
    }
    bool OnMouseUp(int button, int, int) override {
        g_trace.push_back("ui:up" + std::to_string(button));
        return takeButtons;
    }
    void OnMouseMove(int, int) override { g_trace.push_back("ui:move"); }
    bool OnMouseWheel(int, int, int) override {
        g_trace.push_back("ui:wheel");
        return false;
    }
    bool OnKeyDown(uint8_t key) override {
        g_trace.push_back("ui:key" + std::to_string(key));
        return false;
    }
    bool OnKeyUp(uint8_t) override { return false; }
    // Leaves no trace, unlike the key and button handlers; that is why the expected trace of a
    // typed 'a' holds the stage's entry alone.
    bool OnChar(char) override { return false; }
    void OnPaste(const char* text) override { g_trace.push_back(std::string("ui:paste ") + text); }
    bool ConfirmQuit(std::function<void()>) override { return false; }
    void ShowLayer(int index) override { g_trace.push_back("ui:show" + std::to_string(index)); }
    void HideLayer(int index) override { g_trace.push_back("ui:hide" + std::to_string(index)); }
    bool ShowMessageBox(const char* key, bool, bool) override {
        g_trace.push_back(std::string("ui:box ") + key);
        return true;
    }
    void CloseMessageBoxes() override { g_trace.push_back("ui:close boxes"); }
    bool ShowTextBox(EBoxOthers, const std::string&, bool, std::function<void()>) override { return false; }
    bool ShowQuestionBox(EBoxOthers, const std::string&, std::function<void()>, std::function<void()>) override {
        return false;
    }
    int OnWorldKeyDown(uint8_t) override { return 0; }
    int OnWorldKeyUp(uint8_t) override { return 0; }
    void AddBulletin(const char*, int32_t, uint32_t) override {}
    IUiShortcut* GetShortcut() override { return nullptr; }
    void AddEscapeWindow(ui::QvUiWidget*) override {}
    void RemoveEscapeWindow(ui::QvUiWidget*) override {}
    ui::QvUiDesktop* GetDesktop() override { return nullptr; }
    void SetHelpPrompt(const char*) override {}
    // Gives the address of a member, so a test can compare it with what the client hands to the
    // console. It is valid only as long as this object lives.
    qv_graph::IQvConsoleText* GetConsoleText() override { return &consoleText; }
    struct NoConsoleText final : qv_graph::IQvConsoleText {
        bool DrawLines(std::span<const qv_graph::SQvConsoleTextLine>, uint32_t) override { return false; }
    } consoleText;
    bool takeButtons = false;
};

// The millisecond clock the client reads through FakeTick. It starts at 5000, not 0, so a clock
// value counted from tick 0 is visibly different from one counted from a sync.
uint32_t g_fakeNow = 5000;
uint32_t FakeTick() { return g_fakeNow; }

// A presentation whose Tick costs exactly tickCost milliseconds: it moves the fake clock forward
// while the client is measuring it. With the default of 0 a frame takes no time at all.
struct FakePresent final : IClientPresent {
    bool Init() override { return true; }
    void Shutdown() override {}
    void Tick(int32_t) override { g_fakeNow += tickCost; }
    void Render(qv_graph::QvgDevice&) override {}
    // The number tells the kinds of button event apart: the routing test expects 1 for a left
    // press and 4 for a right release.
    void OnMouse(int kind) override { g_trace.push_back("present:mouse" + std::to_string(kind)); }
    void StoreMouse(int, int, int, int) override { g_trace.push_back("present:store"); }
    void TurnCamera(int, int, int, int) override { g_trace.push_back("present:turn"); }
    void Zoom(int, int, int) override { g_trace.push_back("present:zoom"); }
    bool GetMouseGroundPos(float&, float&, float&, uint32_t) override { return true; }
    bool HasScene() const override { return false; }
    void AddMouseEffect(const char*, int, int) override {}
    void RemoveMouseEffect() override {}
    void ClearActionCache() override {}
    void SetActorStat(bool) override {}
    void OnWorldMade(CGameWorld&) override {}
    void SetLocalUser(CGameCreature*) override {}
    uint32_t tickCost = 0;
};

// Accepts any cursor and reports the pointer as inside the window, so cursor changes in the
// routing test never depend on a real window.
struct FakeCursorHost final : ICursorHost {
    bool LoadCursor(int32_t) override { return true; }
    void ShowCursor(int32_t) override {}
    void ShowSystemCursor() override {}
    bool PointerInWindow() const override { return true; }
};

// A working folder with the sample client files, the engine started on it
// with the recording device, and the client the graph service made.
class GameClientTest : public testing::Test {
protected:
    // The client opens its files by relative path, so the working folder moves to the scratch
    // copy; a test may then damage or write files without touching the sample data. The trace,
    // fail flag and clock are globals that outlive a test, hence the reset.
    void SetUp() override {
        m_oldDir = fs::current_path();
        fs::copy(fs::path(QV_DATA_DIR) / "local", m_dir.Path() / "local", fs::copy_options::recursive);
        fs::copy_file(fs::path(QV_DATA_DIR) / "client_game.ini", m_dir.Path() / "client_game.ini");
        fs::current_path(m_dir.Path());
        g_trace.clear();
        g_bFailSecondStage = false;
        g_fakeNow = 5000;
    }
    void TearDown() override {
        // A test that shuts the engine down itself clears the flag, which prevents a second
        // shutdown here. The old working folder comes back before the fixture's members, m_dir
        // among them, are destroyed.
        if (m_bStarted) qvBaseShutdown();
        SetEntryObjects(nullptr, nullptr, nullptr);
        SetGameWorld(nullptr);
        fs::current_path(m_oldDir);
    }
    // Brings up the engine, hooks a recorder to the log and puts the client on the fake clock, in
    // that order, since the logger and the client are reached through the running engine. It
    // returns a reference, so it uses EXPECT: the ASSERT macros work only in functions that return
    // void.
    CGameClient& Start() {
        EXPECT_TRUE(qvBaseInit(ENGINE_CONFIG, nullptr, 0)) << qvGetLastError();
        m_bStarted = true;
        auto* graph = static_cast<qv_graph::QvGraph*>(QvBase::Get().FindEngine("Graph"));
        EXPECT_NE(graph, nullptr);
        // A new recorder per start, so lines logged by an earlier start in the same test cannot
        // satisfy a later check. The raw pointer is kept for reading; the SmartPtr below takes the
        // ownership.
        m_pRecorder = new qv_test::LogRecorder();
        GetLogger()->AddOutput(SmartPtr<QvLogOutput>(m_pRecorder));
        auto* client = static_cast<CGameClient*>(graph->GetFramework());
        client->SetTickSource(&FakeTick);
        SetEntryObjects(nullptr, client, &m_scripts.Mgr());
        return *client;
    }
    // False until Start has made a recorder.
    bool Logged(const std::string& text) const { return m_pRecorder && m_pRecorder->Contains(text); }

    StageTestScripts m_scripts;
    qv_test::ScratchDir m_dir{"client"};
    fs::path m_oldDir;
    bool m_bStarted = false;
    qv_test::LogRecorder* m_pRecorder = nullptr;   // owned by the root logger
};

}  // namespace

// One pass through a whole life of the client on unchanged sample data and with its own stages:
// what Init sets up, what a repeated or unknown request leaves alone, and what Exit takes down and
// writes.
TEST_F(GameClientTest, StartsInTheFirstStageAndExitSavesTheSettings) {
    CGameClient& client = Start();
    ASSERT_TRUE(client.Init()) << m_pRecorder->Text("\n");
    EXPECT_TRUE(client.IsRunning());
    ASSERT_NE(client.GetCurrentStage(), nullptr);
    EXPECT_STREQ(client.GetCurrentStage()->GetName(), "gs_start");
    // No version line is in use here, so the title takes the fallback form, with two spaces after
    // the bar and one at the end.
    EXPECT_EQ(client.GetWindowTitleText(), "Vireo |  1.2.1422.0 ");
    EXPECT_EQ(client.GetConfiguredHost(), "127.0.0.1");
    EXPECT_EQ(client.GetConfiguredPort(), 8888);
    EXPECT_EQ(client.GetTargetPort(), 8888);
    EXPECT_NE(GetGameWorld(), nullptr);
    // NPC functions of the shared systems make their dialogue entries.
    for (const char* keyword : {"shop", "bank", "auction", "auction_get", "mail", "registerequip", "rtl", "graduate",
                                "tptc", "war"}) {
        EXPECT_TRUE(IsNpcEntryRegistered(keyword)) << keyword;
    }
    EXPECT_TRUE(GetGameSpecialSettings().bPkEnable);
    EXPECT_EQ(GetGameSpecialSettings().nPkRed, 5);
    EXPECT_FLOAT_EQ(GetGameSpecialSettings().fNimbusMaxRate, 1.5f);
    EXPECT_TRUE(Logged("PK is ENABLED"));
    // A name without a stage is accepted as long as the log says so; a stage missing in silence
    // fails the test.
    for (const char* name : CGameClient::STAGE_NAMES) {
        if (!client.FindStage(name)) {
            EXPECT_TRUE(Logged(std::string("stage '") + name + "' is not part of this program"));
        }
    }
    EXPECT_NE(client.FindStage("gs_game"), nullptr);
    // The refusal must not disturb the running client: the checks that follow still find it in
    // "gs_start".
    EXPECT_FALSE(client.Init());   // once only
    // A second switch to the current stage changes nothing; an unknown one is refused.
    client.SetStage("gs_start");
    client.SetStage("gs_nowhere");
    EXPECT_STREQ(client.GetCurrentStage()->GetName(), "gs_start");
    EXPECT_TRUE(Logged("no stage 'gs_nowhere'"));

    EXPECT_TRUE(client.Exit());
    EXPECT_FALSE(client.IsRunning());
    EXPECT_EQ(GetGameWorld(), nullptr);
    EXPECT_TRUE(client.GetStages().empty());
    // The server port is written back, while the screen and shadow items must stay out of the
    // saved text.
    const std::string saved = qv_test::ReadFileText("config.ini");
    EXPECT_NE(saved.find("ServerPort"), std::string::npos);
    EXPECT_EQ(saved.find("ScreenWidth"), std::string::npos);
    EXPECT_EQ(saved.find("ShadowQuality"), std::string::npos);
    // No role entered the world: no per-role file anywhere under misc.
    for (const auto& entry : fs::recursive_directory_iterator("misc")) EXPECT_FALSE(entry.is_regular_file());
}

// The start installs the shared rules the world's users and NPCs ask, the
// pick-up NPCs' task check and the common script functions, before the item
// system loads its script: the item script calls them. Exit withdraws them.
TEST_F(GameClientTest, StartInstallsTheSharedRulesAndTheItemScriptGetsTheCommonFunctions) {
    CGameClient& client = Start();
    ASSERT_TRUE(client.Init()) << m_pRecorder->Text("\n");
    // typeid on a reference to a polymorphic object gives the type of the object behind it, so
    // this tells which rules are installed without calling any of them.
    EXPECT_EQ(typeid(GetUserRules()), typeid(CGameUserRules));
    EXPECT_EQ(typeid(GetNpcRules()), typeid(CGameNpcRules));
    EXPECT_EQ(CGamePickNpc::GetTaskCheck(), &IsTaskInProgress);
    EXPECT_EQ(GetAIScriptRegistrar(), &RegisterAIScriptFunctions);
    qv_base::QvLuaScript* script = GetItemSystem() ? GetItemSystem()->GetItemScript() : nullptr;
    ASSERT_NE(script, nullptr);
    // Calls both functions inside the item system's own script and keeps the results in globals.
    // Had they not been registered there, the call would be an error and DoString would not
    // succeed.
    ASSERT_TRUE(script->DoString("reward = GetMonsterExp(25); warring = IsWaring(7)"));
    EXPECT_EQ(script->GetGlobalValue("reward").GetNumber(), 155);
    EXPECT_EQ(script->GetGlobalValue("warring").GetNumber(), 0);
    EXPECT_FALSE(Logged("without the game's script functions"));

    EXPECT_TRUE(client.Exit());
    // The getters still return an object after Exit, only of another type, so code that asks for
    // the rules late has something to call.
    EXPECT_NE(typeid(GetUserRules()), typeid(CGameUserRules));
    EXPECT_NE(typeid(GetNpcRules()), typeid(CGameNpcRules));
    EXPECT_EQ(CGamePickNpc::GetTaskCheck(), nullptr);
    EXPECT_EQ(GetAIScriptRegistrar(), nullptr);
}

// The start makes the one item system of the client on the locale's tables:
// the world's creatures find their items' classes (names from the language
// table, the models they are shown in), and every model the table names is
// in the sample data. Exit withdraws it.
TEST_F(GameClientTest, ItemSystemRunsOnTheLocaleTablesUntilExit) {
    CGameClient& client = Start();
    ASSERT_TRUE(client.Init()) << m_pRecorder->Text("\n");
    ASSERT_TRUE(client.IsItemSystemStarted());
    // True means the item system is running, not that this call started it.
    EXPECT_TRUE(client.StartItemSystem());   // once: the running one stays
    CGsItem* items = GetItemSystem();
    const CItemClass* sword = items->FindItemClass(1001);
    ASSERT_NE(sword, nullptr);
    EXPECT_TRUE(sword->IsEquipment());
    EXPECT_EQ(sword->GetModel(0, false), "sword01");
    EXPECT_NE(sword->Name, "");
    EXPECT_EQ(GetItemSmithingSettings().ItemEffectSmithingLevel, 7);   // config/item.lua was read
    ASSERT_NE(items->GetItemTable(), nullptr);
    int models = 0;
    for (const auto& [id, row] : items->GetItemTable()->GetRows()) {
        // Items that are not equipment are left out, and so are empty model cells; what remains is
        // a name that must have a file.
        if (!row->IsEquipment()) continue;
        for (int32_t column = 0; column < ITEM_MODEL_COLUMNS; ++column) {
            for (const bool second : {false, true}) {
                const std::string& name = row->GetModel(column, second);
                if (name.empty()) continue;
                ++models;
                // The models are looked up in the original data folder, because SetUp copies just
                // "local" and client_game.ini to the scratch folder.
                const fs::path dir = fs::path(QV_DATA_DIR) / "model/actor";
                EXPECT_TRUE(fs::exists(dir / (name + ".qva")) || fs::exists(dir / (name + ".qvs")))
                    << "item " << id << " names the model " << name;
            }
        }
    }
    // Guards the loop itself: with an empty table or no model names, its checks would all pass
    // without having looked at anything.
    EXPECT_GT(models, 5);
    EXPECT_TRUE(client.Exit());
    EXPECT_FALSE(client.IsItemSystemStarted());
    // The pointer is used without a null check: an item system can still be asked after Exit, but
    // it no longer knows item 1001.
    EXPECT_EQ(GetItemSystem()->FindItemClass(1001), nullptr);
}

TEST_F(GameClientTest, CommandLineAndPlayerSettingsWin) {
    // Written before Start, in the scratch folder that is already the working folder, so Init
    // finds it as the player's own settings.
    ASSERT_TRUE(qv_test::WriteFile("config.ini", "[network]\nServerIp = \"10.0.0.9\"\nServerPort = 7000\n"));
    // Handed over by pointer, so it has to outlive the client's use of it; here it stays alive
    // past Exit.
    QvParamString params("ur;port=x12");
    CGameClient& client = Start();
    client.SetCommandLine(&params);
    ASSERT_TRUE(client.Init());
    EXPECT_EQ(client.GetConfiguredHost(), "10.0.0.9");
    // The command line's port beats the 7000 of config.ini even though "x12" is no number: the
    // result is 0, not a fall back to the file. The host, which the command line does not mention,
    // stays 10.0.0.9.
    EXPECT_EQ(client.GetConfiguredPort(), 0);   // "port" that is not a number
    EXPECT_TRUE(client.Exit());
    EXPECT_NE(qv_test::ReadFileText("config.ini").find("10.0.0.9"), std::string::npos);
}

// A [game] section without the PK items gives the game's defaults (PK on,
// yellow from 1, red from 121), not zeros that would make every name red; the
// items that are there override them, and a second start forgets the first's.
TEST_F(GameClientTest, PkSettingsLeftOutOfGameSpecialTakeTheGameDefaults) {
    struct Case {
        const char* items;
        bool enable;
        int32_t yellow, red;
    };
    const Case cases[] = {
        {"PkEnable = 0\nPkYellow = 3\nPkRed = 9\n", false, 3, 9},
        {"PkRed = 200\n", true, 1, 200},
        {"", true, 1, 121},
    };
    // A full start and shutdown per case in one process, so thresholds left over from the case
    // before would show. The last case names no item and must give 1 and 121, not the 200 of the
    // second.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        // The sample file without its PK items, the case's put at the top of [game].
        std::string text = std::regex_replace(qv_test::ReadFileText(fs::path(QV_DATA_DIR) / "local/cn/game_special.ini"),
                                              std::regex("\n(PkEnable|PkYellow|PkRed) *=[^\n]*"), "");
        ASSERT_NE(text.find("[game]\n"), std::string::npos);
        // 7 is the length of "[game]" and its line break, so the items land directly below the
        // section head.
        text.insert(text.find("[game]\n") + 7, c.items);
        ASSERT_TRUE(qv_test::WriteFile("local/cn/game_special.ini", text));
        CGameClient& client = Start();
        ASSERT_TRUE(client.Init()) << m_pRecorder->Text("\n");
        const SGameSpecialSettings& s = GetGameSpecialSettings();
        EXPECT_EQ(s.bPkEnable, c.enable);
        EXPECT_EQ(s.nPkYellow, c.yellow);
        EXPECT_EQ(s.nPkRed, c.red);
        // The users' own colour rule reads the same thresholds.
        CGameUser user;
        // The points are tried just below yellow, at yellow and at red. With yellow 3 and red 9,
        // the values 2, 3 and 9 give the colours 0, 1 and 2, so both thresholds are inclusive.
        user.GetAttr().Pk = c.yellow - 1;
        EXPECT_EQ(user.GetPkColor(), 0);
        user.GetAttr().Pk = c.yellow;
        // Red wins where the thresholds meet or cross; in the cases listed yellow is lower, so 1
        // is expected.
        EXPECT_EQ(user.GetPkColor(), c.yellow < c.red ? 1 : 2);
        user.GetAttr().Pk = c.red;
        EXPECT_EQ(user.GetPkColor(), 2);
        EXPECT_TRUE(client.Exit());
        // Repeats the work of TearDown within the loop, because the next case calls Start again
        // and needs the engine down and the globals empty.
        qvBaseShutdown();
        m_bStarted = false;
        SetEntryObjects(nullptr, nullptr, nullptr);
        SetGameWorld(nullptr);
    }
}

TEST_F(GameClientTest, EveryStartFailureIsLoggedAndUndone) {
    // "remove" names the file in both situations: with no replacement text it is deleted,
    // otherwise overwritten. An empty "line" means that the start must fail but no particular log
    // text is required.
    struct Case {
        const char* remove;   // file removed before the start
        const char* replace;  // or written with this text
        const char* line;     // the log line, "" for none
        const char* terminal = "";   // the start error's line for the terminal
    };
    const Case cases[] = {
        {"local/local_and_language.ini", nullptr, "load local\\local_and_language.ini failed!"},
        {"local/local_and_language.ini", "[path]\n", ""},
        {"local/local_and_language.ini", "[path]\npath = \"../cn\"\n", "is not a folder name"},
        {"local/cn/config/client_user_common.ini", nullptr, "local\\cn\\config\\client_user_common.ini FAILED"},
        {"client_game.ini", nullptr, "load client_game.ini FAILED"},
        {"local/cn/game_special.ini", nullptr, "Can not find the game special file."},
        // A damaged one is named with the line, counted from 0 as the reader
        // does for every ini file: "... game_special.ini' 时出错。第 2 行".
        {"local/cn/game_special.ini", "[game]\nPkEnable = 1\nname = a b\n",
         "local\\cn\\game_special.ini' \xCA\xB1\xB3\xF6\xB4\xED\xA1\xA3\xB5\xDA 2 \xD0\xD0",
         "local\\cn\\game_special.ini is damaged at line 2, column "},
        // Bad item tables or no item script: the item system does not start, and says where.
        {"local/common/table/attrib.csv", "ID,FactorColor\r\n1,9\r\n", "[CGsItem::Init] Attrib Init Error!"},
        {"local/cn/config/item.lua", nullptr, "[CGsItem::Init] Load item.lua ERROR!"},
        {"local/common/table/item.csv", nullptr, "could not be loaded: the lines above name the table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.remove) + " " + (c.replace ? c.replace : ""));
        // Starts from undamaged files again, so each failure comes from the one file its case
        // touches and not from the damage before it.
        fs::remove_all("local");
        fs::copy(fs::path(QV_DATA_DIR) / "local", "local", fs::copy_options::recursive);
        fs::copy_file(fs::path(QV_DATA_DIR) / "client_game.ini", "client_game.ini",
                      fs::copy_options::overwrite_existing);
        if (c.replace) {
            ASSERT_TRUE(qv_test::WriteFile(c.remove, c.replace));
        } else {
            fs::remove(c.remove);
        }
        CGameClient& client = Start();
        EXPECT_FALSE(client.Init());
        if (*c.line) {
            EXPECT_TRUE(Logged(c.line)) << m_pRecorder->Text("\n");
        }
        // A damaged file is never called missing; only it leaves a line for the terminal.
        if (*c.terminal) {
            // rfind with position 0 can match only at the very start, so this is a prefix test;
            // the column that follows is left open.
            EXPECT_EQ(client.GetStartError().rfind(c.terminal, 0), 0u) << client.GetStartError();
            EXPECT_FALSE(Logged("Can not find the game special file."));
        } else {
            EXPECT_EQ(client.GetStartError(), "");
        }
        // However far the start got, nothing of it may remain: no stage, no world, and no item
        // class that can still be found.
        EXPECT_FALSE(client.IsRunning());
        EXPECT_EQ(client.GetCurrentStage(), nullptr);
        EXPECT_TRUE(client.GetStages().empty());
        EXPECT_EQ(GetGameWorld(), nullptr);
        EXPECT_FALSE(client.IsItemSystemStarted());
        EXPECT_EQ(GetItemSystem()->FindItemClass(1001), nullptr);
        EXPECT_FALSE(client.Exit());   // nothing to exit, nothing saved
        // No case writes config.ini, so its absence shows that neither the failed start nor the
        // refused Exit saved settings.
        EXPECT_FALSE(fs::exists("config.ini"));
        // The entry objects are not cleared here; the next Start sets them anew, and TearDown
        // clears them after the last case.
        qvBaseShutdown();
        m_bStarted = false;
    }
}

// With the flag set, the factory makes a "gs_select_char" whose Init returns false. The other
// stages would start, yet the whole start has to fail, and they must be gone afterwards together
// with the world.
TEST_F(GameClientTest, AStageThatFailsFailsTheStart) {
    g_bFailSecondStage = true;
    CGameClient& client = Start();
    client.SetStageFactory(&MakeTestStage);
    EXPECT_FALSE(client.Init());
    EXPECT_TRUE(Logged("stage 'gs_select_char' failed to start"));
    EXPECT_EQ(client.GetCurrentStage(), nullptr);
    EXPECT_TRUE(client.GetStages().empty());
    EXPECT_EQ(GetGameWorld(), nullptr);
}

TEST_F(GameClientTest, InputGoesToTheInterfaceThenTheStageThenThePresentation) {
    CGameClient& client = Start();
    auto ui = std::make_unique<FakeUi>();
    // Ownership moves to the client, so the raw pointer is kept to switch takeButtons and to
    // compare the console text later.
    FakeUi* uiRaw = ui.get();
    client.InstallUi(std::move(ui));
    client.InstallPresent(std::make_unique<FakePresent>());
    CGameCursor cursor;
    cursor.SetHost(std::make_unique<FakeCursorHost>());
    client.SetCursorObject(&cursor);
    client.SetStageFactory(&MakeTestStage);
    // Before the start nothing is routed.
    client.OnLButtonDown(1, 1);
    EXPECT_TRUE(g_trace.empty());
    ASSERT_TRUE(client.Init());
    EXPECT_EQ(client.GetStages().size(), 4u);
    // The console writes its lines through the interface's text while it runs.
    EXPECT_EQ(client.GetConsoleText(), &uiRaw->consoleText);

    // One input, whether the interface takes buttons, and the exact trace expected. Comparing
    // whole lists checks the order and also that nobody else was reached.
    struct Case {
        std::function<void()> input;
        bool uiTakes;
        std::vector<std::string> trace;
    };
    // A taken left press stops at the interface, but moves and drags go on even with uiTakes set,
    // since the interface's move handler returns nothing that could stop them. A drag reaches the
    // interface as a plain move. char(0x90) is negative where char is signed and must still arrive
    // as 144.
    const Case cases[] = {
        {[&] { client.OnLButtonDown(3, 4); }, false, {"ui:down1", "stage:ldown", "present:mouse1"}},
        {[&] { client.OnLButtonDown(3, 4); }, true, {"ui:down1"}},
        {[&] { client.OnMouseMove(3, 4, 1, 1); }, true, {"ui:move", "stage:move", "present:store"}},
        {[&] { client.OnRDrag(3, 4, 1, 1); }, true, {"ui:move", "stage:rdrag", "present:turn", "present:store"}},
        {[&] { client.OnMouseWheel(120, 3, 4); }, false, {"ui:wheel", "stage:wheel", "present:zoom"}},
        {[&] { client.OnRButtonUp(3, 4); }, false, {"ui:up2", "stage:rup", "present:mouse4"}},
        {[&] { client.OnKeyDown(char(0x90)); }, false, {"ui:key144", "stage:key144"}},
        {[&] { client.OnChar('a'); }, false, {"stage:chara"}},
        {[&] { client.OnPaste("txt"); }, false, {"ui:paste txt"}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        g_trace.clear();
        uiRaw->takeButtons = cases[i].uiTakes;
        cases[i].input();
        EXPECT_EQ(g_trace, cases[i].trace);
    }
    // A right release ends a special cursor even when the interface takes it;
    // the walking cursor stays.
    (void)cursor.SetCursor(game_cursor_attack, nullptr);
    // The interface takes the release, so the stage and the presentation do not see it; the cursor
    // must be reset all the same.
    uiRaw->takeButtons = true;
    client.OnRButtonUp(1, 1);
    EXPECT_EQ(cursor.GetCurrentType(), game_cursor_normal);
    (void)cursor.SetCursor(game_cursor_keep_walk, nullptr);
    client.OnRButtonUp(1, 1);
    EXPECT_EQ(cursor.GetCurrentType(), game_cursor_keep_walk);
    EXPECT_TRUE(client.Exit());
    // The text object belongs to the interface, so after Exit the console must not be handed its
    // address any more.
    EXPECT_EQ(client.GetConsoleText(), nullptr);
}

// The fake presentation is the only thing that moves the clock during a frame, so the whole cost
// must appear under Present and the other parts must read 0.
TEST_F(GameClientTest, SlowTicksAndNewMaximaAreLogged) {
    CGameClient& client = Start();
    auto present = std::make_unique<FakePresent>();
    FakePresent* p = present.get();
    client.InstallPresent(std::move(present));
    ASSERT_TRUE(client.Init());
    struct Case {
        uint32_t cost;
        bool logged;
    };
    // 20 is a new maximum and is logged, 10 is not. The first 100 is a new maximum, the second
    // merely equals it and stays silent. 101 is logged both times, so above 100 a repeated value
    // counts again.
    const Case cases[] = {{20, true}, {10, false}, {100, true}, {100, false}, {101, true}, {101, true}, {50, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cost);
        // Without this, a line from an earlier frame of the same cost would make the silent second
        // 100 look logged.
        m_pRecorder->Clear();
        p->tickCost = c.cost;
        client.OnFrameMove(0.016f);
        EXPECT_EQ(Logged("client tick time = " + std::to_string(c.cost) + " Timer[0] World[0] Present[" +
                         std::to_string(c.cost) + "] UI[0]"),
                  c.logged);
    }
    // The two ticks of 101 were logged without raising the maximum, which stays at 100.
    EXPECT_EQ(client.GetMaxTickLogged(), 100u);
    EXPECT_TRUE(client.Exit());
}

TEST_F(GameClientTest, ServerClockAndScreenShotNames) {
    CGameClient& client = Start();
    ASSERT_TRUE(client.Init());
    // The fake clock stands at 5000 ms, so five whole seconds are counted.
    EXPECT_EQ(client.GetServerTime(), 5u);   // before a sync: from 0 at tick 0
    g_fakeNow = 5000;
    // The sync stores both values at tick 5000. At 7999 there are 2999 ms in between, two whole
    // seconds, which are added to 1000 and to the calendar time alike.
    client.SyncServerTime(1000, 1700000000);
    g_fakeNow = 7999;
    EXPECT_EQ(client.GetServerTime(), 1002u);
    EXPECT_EQ(client.GetServerCalendarTime(), 1700000002u);

    QvSysLocalTime t;
    t.year = 2008, t.month = 10, t.day = 27, t.hour = 15, t.minute = 26, t.second = 22;
    // The time itself is valid, so the empty result comes from the flag.
    EXPECT_EQ(client.ScreenShotAt(1, t), "");   // flag 1: nothing
    // A shot of the same second exists already: skipped, the file kept.
    ASSERT_TRUE(qv_test::WriteFile("screenshots/DOVudeRave_20081027_152622.jpg", "first"));
    // The empty return tells the caller that no shot was made; reading the file back proves that
    // it was not overwritten either.
    EXPECT_EQ(client.ScreenShotAt(0, t), "");
    EXPECT_EQ(qv_test::ReadFileText("screenshots/DOVudeRave_20081027_152622.jpg"), "first");
    EXPECT_TRUE(fs::is_directory("misc/account"));
    EXPECT_TRUE(client.Exit());
}
