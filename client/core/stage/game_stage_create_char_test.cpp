// The character creation stage on recording engines: the role model table,
// the school cycling, the model built on the school scene's platform, the
// hair and head skins, the turn timer, the request and the reply.
#include "game_stage_create_char.h"

#include "client_globals.h"
#include "game_client.h"
#include "game_world.h"
#include "present_tables.h"
#include "qv_base.h"
#include "qv_base_error.h"
#include "qv_base_events.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qv_ini.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "qv_memory_archive.h"
#include "qv_script_mgr.h"
#include "qv_script_test_util.h"
#include "qv_table.h"
#include "res_loader.h"
#include "qv_test_log.h"
#include "recording_client_ui.h"
#include "recording_scene_engines.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace qv_base;
using Calls = std::vector<std::string>;

namespace {

// The columns stand in another order than the stage reads them, so only a lookup by name gets them
// right; a row starts with the sex, then the party. Party 1 with sex 0 appears twice to show that
// the later row wins. The last three rows fail on a party of 5, a sex of 2 and a party that is not
// a number.
constexpr char MODEL_TABLE[] =
    "# the characters a new player may make\n"
    "sex,party,act,footSkin,bodySkin,handSkin\n"
    "0,0,em_m,em_foot,em_body,em_hand\n"
    "1,0,em_f,,em_f_body,\n"
    "0,1,fm_old,a,b,c\n"
    "0,1,fm_m,fm_foot,fm_body,fm_hand\n"
    "0,3,bh_m,bh_foot,bh_body,bh_hand\n"
    "0,5,bad_party,x,y,z\n"
    "2,1,bad_sex,x,y,z\n"
    "0,x,bad_text,x,y,z\n";

// PLATFORM is not defined here. SetUp puts a line before this text that sets it for each school,
// so one script body serves four scenes.
constexpr char SCHOOL_SCENE[] =
    "function OnStart() RenderAddActor('login', PLATFORM) end\n"
    "function OnStop() end\n";

// Heard on the global broadcast: the result and the stage current then.
struct CreateLog : QvObject {
    void OnCreateRole(int8_t result) {
        // to_string takes the int8_t as an int, so 4 is written as "4" and not as a control
        // character. The stage is read while the event is running, which lets a test check whether
        // the switch came first.
        heard.push_back(std::to_string(result) + " " + (client && client->GetCurrentStage()
                                                             ? client->GetCurrentStage()->GetName()
                                                             : "-"));
    }
    CGameClient* client = nullptr;
    std::vector<std::string> heard;
};

// The engine file system over named texts while it lives.
class TextFiles final : public QvFile {
public:
    // Replaces the engine's file system for as long as the object lives and remembers the former
    // one, which the destructor puts back.
    TextFiles() : m_pPrevious(qvGetEngineFileSystem()) { qvSetEngineFileSystem(this); }
    ~TextFiles() override { qvSetEngineFileSystem(m_pPrevious); }
    QvArchive* OpenForRead(const char* name, uint32_t) override {
        const auto it = files.find(name ? name : "");
        // An unknown name answers null; erasing an entry from the map is how a test makes a file
        // unreadable.
        if (it == files.end()) return nullptr;
        return new QvMemoryArchive(it->second.data(), int32_t(it->second.size()));
    }
    QvArchive* OpenWrite(int32_t, const char*, uint32_t) override { return nullptr; }
    bool MakeDir(const char*, bool) override { return false; }
    bool FileExists(const char* name) override { return name && files.count(name) != 0; }
    std::map<std::string, std::string> files;

private:
    QvFile* m_pPrevious;
};

// The stage factory is a plain function and cannot carry the fixture's objects, so they reach it
// through these two globals. SetUp sets them and TearDown clears them.
RecordingEngines* g_pCreateCharEngines = nullptr;
QvScriptMgr* g_pCreateCharScripts = nullptr;

CGameStage* MakeStages(const char* name, CGameClient* client) {
    if (std::string(name) == "gs_create_char") return new CGameStageCreateChar(client, g_pCreateCharEngines, g_pCreateCharScripts);
    // Other stages, such as the selection stage, still come from the client's own factory.
    return CGameClient::MakeStage(name, client);
}

class CreateCharTest : public testing::Test {
protected:
    void SetUp() override {
        // The logger, the file system and the broadcast used below belong to the engine base, so
        // it starts first.
        ASSERT_TRUE(qvBaseInit("+[base.engine]\n", nullptr, 0)) << qvGetLastError();
        m_pRecorder = new qv_test::LogRecorder();
        // The logger takes ownership through the smart pointer; m_pRecorder stays a plain pointer
        // for reading and must not be deleted.
        GetLogger()->AddOutput(SmartPtr<QvLogOutput>(m_pRecorder));
        m_pFiles = std::make_unique<TextFiles>();
        // Under the common resource folder of the tables loaded last, if any.
        m_strTable = GetCommonDir() + "table/new_role_model.csv";
        m_pFiles->files[m_strTable] = MODEL_TABLE;
        // Each school's scene makes a platform named after its script, so the
        // calls show which scene runs; the baihua scene has no platform.
        for (const char* school : {"em", "fm", "qc", "xq"}) {
            const std::string path = std::string("script/stage/") + school + "_create_role.lua";
            qv_script_test::HookFiles()[path] = std::string("PLATFORM = '") + school + "_platform'\n" + SCHOOL_SCENE;
        }
        // With no actor added, GetPlatformActor finds nothing, which leads SelectSex into its path
        // without a platform.
        qv_script_test::HookFiles()["script/stage/bh_create_role.lua"] = "function OnStart() end\n";
        QvIni ini;
        ASSERT_TRUE(ini.LoadFromString("[script]\nlanguage = \"lua\"\nlog = false\n"));
        ASSERT_TRUE(m_scripts.Init(&ini));
        g_pCreateCharEngines = &m_engines;
        g_pCreateCharScripts = &m_scripts;
        for (int party = 0; party < MAX_PARTY; ++party)
            for (int sex = 0; sex < MAX_SEX; ++sex)
                for (int i = 0; i < MAX_HAIR; ++i) {
                    // The name spells out the indices: "hair104" is party 1, sex 0, hair 4. A
                    // wrong index anywhere in the lookup therefore shows in the recorded calls.
                    const std::string cell = std::to_string(party) + std::to_string(sex) + std::to_string(i);
                    g_aRoleHair[party][sex][i].strSkin = "hair" + cell;
                    g_aRoleHead[party][sex][i].strSkin = "head" + cell;
                }
        m_pClient = std::make_unique<CGameClient>();
        m_pClient->InstallUi(std::make_unique<RecordingClientUi>());
        m_pClient->SetStageFactory(&MakeStages);
        // Makes m_packet the packet that SendCreateRole fills, so a test can read the bytes after
        // the call.
        SetEntryObjects(&m_packet, m_pClient.get(), nullptr);
        m_log.client = m_pClient.get();
        qvGetEngineBroadcast()->AddListener(&g_evCreateRole, &m_log, &CreateLog::OnCreateRole);
    }
    void TearDown() override {
        SetEntryObjects(nullptr, nullptr, nullptr);
        // Destroying the client ends its stages, which still release actors through m_engines, so
        // this comes before the rest is taken down.
        m_pClient.reset();
        if (CGameWorld* world = GetGameWorld()) {
            world->Shutdown();
            delete world;
            SetGameWorld(nullptr);
        }
        // These tables are global and would carry the test names into later tests.
        for (auto& party : g_aRoleHair)
            for (auto& sex : party)
                for (SRoleAppearance& cell : sex) cell = {};
        for (auto& party : g_aRoleHead)
            for (auto& sex : party)
                for (SRoleAppearance& cell : sex) cell = {};
        g_pCreateCharEngines = nullptr;
        g_pCreateCharScripts = nullptr;
        // Puts the former file system back while the engine base is still running.
        m_pFiles.reset();
        qvBaseShutdown();
    }
    // The creation stage made and started by the client, with the parties of the text.
    CGameStageCreateChar* Start(const char* parties) {
        // The parties must be in the special configuration before the stage is created, because
        // Init reads them from there.
        EXPECT_TRUE(m_pClient->GetSpecialConfig().LoadFromString(parties));
        // The selection stage is made too, since a successful reply and the leaving test both
        // switch to it. A failed Init shows up here as a null result.
        if (!m_pClient->CreateStage("gs_select_char", nullptr) || !m_pClient->CreateStage("gs_create_char", nullptr))
            return nullptr;
        m_pClient->SetStage("gs_create_char");
        // Gives null when the current stage is of another type.
        return dynamic_cast<CGameStageCreateChar*>(m_pClient->GetCurrentStage());
    }
    const std::vector<std::string>& Layers() { return static_cast<RecordingClientUi*>(m_pClient->GetUi())->calls; }

    qv_script_test::MapFiles m_hooks;
    std::unique_ptr<TextFiles> m_pFiles;
    std::string m_strTable;
    QvScriptMgr m_scripts;
    RecordingEngines m_engines;
    QvMemPacket m_packet;
    CreateLog m_log;
    std::unique_ptr<CGameClient> m_pClient;
    qv_test::LogRecorder* m_pRecorder = nullptr;   // owned by the root logger
};

constexpr char ALL_PARTIES[] = "[create_party]\nermei=1\nfomen=1\nqingcheng=1\nbaihua=1\nxianqin=1\n";

}  // namespace

TEST_F(CreateCharTest, TheModelTableKeepsTheLastLineOfEachSchoolAndSexAndSkipsTheRest) {
    CGameStageCreateChar stage(nullptr, &m_engines, &m_scripts);
    QvCsv table;
    // The size leaves out the terminating zero, which would otherwise count as table text.
    ASSERT_TRUE(table.LoadFromText(MODEL_TABLE, sizeof MODEL_TABLE - 1));
    ASSERT_TRUE(stage.LoadRoleModelTable(table));
    struct Case { int party, sex; const char* act; const char* body; const char* hand; const char* foot; };
    // The second row has empty hand and foot cells, which must be stored as empty and not borrowed
    // from another row. The third expects "fm_m", the later of the two rows for that pair.
    const Case known[] = {{0, 0, "em_m", "em_body", "em_hand", "em_foot"},
                          {0, 1, "em_f", "em_f_body", "", ""},
                          {1, 0, "fm_m", "fm_body", "fm_hand", "fm_foot"},
                          {3, 0, "bh_m", "bh_body", "bh_hand", "bh_foot"}};
    for (const Case& c : known) {
        SCOPED_TRACE(testing::Message() << c.party << "/" << c.sex);
        const SNewRoleModel* model = stage.GetRoleModelEntry(c.party, c.sex);
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->strAct, c.act);
        EXPECT_EQ(model->strBodySkin, c.body);
        EXPECT_EQ(model->strHandSkin, c.hand);
        EXPECT_EQ(model->strFootSkin, c.foot);
        EXPECT_EQ(model->cSex, c.sex);
    }
    // The first three pairs lie within the arrays but have no row; the last three lie outside
    // them. Both kinds must answer null.
    for (auto [party, sex] : {std::pair{1, 1}, {2, 0}, {4, 1}, {5, 0}, {-1, 0}, {1, 2}})
        EXPECT_EQ(stage.GetRoleModelEntry(party, sex), nullptr) << party << "/" << sex;
    // The three refused lines are each reported.
    EXPECT_EQ(m_pRecorder->Count("is not a model of the table"), 3);

    QvCsv untitled;
    // The text is 15 characters long: 11 for the title line and 4 for the row. It has a sex column
    // but none called "party", so no title line is found.
    ASSERT_TRUE(untitled.LoadFromText("school,sex\n0,0\n", 15));
    EXPECT_FALSE(stage.LoadRoleModelTable(untitled));
}

TEST_F(CreateCharTest, InitFailsWithoutTheTableOrWithoutACreatableSchool) {
    m_pFiles->files.erase(m_strTable);
    EXPECT_EQ(Start(ALL_PARTIES), nullptr);
    // A stage whose Init failed must not stay registered with the client.
    EXPECT_EQ(m_pClient->FindStage("gs_create_char"), nullptr);

    // The table is put back so that the second failure can only come from the parties, and the log
    // is cleared so that its message is the new one.
    m_pFiles->files[m_strTable] = MODEL_TABLE;
    m_pRecorder->Clear();
    EXPECT_EQ(Start("[create_party]\nermei=0\n"), nullptr);
    EXPECT_TRUE(m_pRecorder->Contains("There is no party can be created."));
}

TEST_F(CreateCharTest, SchoolsGoRoundTheCreatableOnes) {
    struct Case { const char* parties; int first; int from; bool next; int expected; };
    // With 1 and 3 creatable, going back from 1 passes 0 and 4 before it reaches 3. A lone school
    // 4 comes round to itself. The value 7 shows that any number but 0 makes a school creatable.
    const Case cases[] = {
        {"[create_party]\nfomen=1\nbaihua=1\n", 1, 1, true, 3},
        {"[create_party]\nfomen=1\nbaihua=1\n", 1, 3, true, 1},
        {"[create_party]\nfomen=1\nbaihua=1\n", 1, 1, false, 3},
        {"[create_party]\nfomen=1\nbaihua=1\n", 1, 3, false, 1},
        {"[create_party]\nfomen=1\nbaihua=1\n", 1, -1, true, 1},
        {"[create_party]\nfomen=1\nbaihua=1\n", 1, -1, false, 3},
        {"[create_party]\nxianqin=1\n", 4, 4, true, 4},
        {"[create_party]\nermei=1\nxianqin=7\n", 0, 0, false, 4},
        {"[create_party]\nermei=1\nxianqin=7\n", 0, 4, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.parties << " from " << c.from << (c.next ? " next" : " prev"));
        CGameStageCreateChar stage(nullptr, &m_engines, &m_scripts);
        QvIni special;
        ASSERT_TRUE(special.LoadFromString(c.parties));
        ASSERT_TRUE(stage.ReadCreatableParties(special));
        EXPECT_EQ(stage.GetFirstParty(), c.first);
        (void)stage.SelectParty(c.from);
        if (c.next) {
            stage.NextParty();
        } else {
            stage.PrevParty();
        }
        EXPECT_EQ(stage.GetParty(), c.expected);
        // Ends the scene before the stage goes out of scope, so that each case starts with nothing
        // running.
        stage.Leave();
    }
}

TEST_F(CreateCharTest, ASchoolRunsItsSceneAndASexBuildsTheModelOnItsPlatform) {
    CGameStageCreateChar* stage = Start(ALL_PARTIES);
    ASSERT_NE(stage, nullptr) << m_pRecorder->Text("\n");
    // The client activates the stage when it becomes current, and SetActive then shows its layer.
    EXPECT_EQ(Layers(), (std::vector<std::string>{"show 3"}));
    EXPECT_EQ(stage->SelectParty(1), 1);
    // These calls come from the scene's script, which adds the platform actor; the stage itself
    // has built no model yet.
    EXPECT_EQ(m_engines.Take(), (Calls{"create fm_platform", "acts fm_platform", "contents fm_platform"}));
    // The current school again does nothing, even with its scene stopped.
    stage->GetScene().Stop();
    m_engines.Take();
    (void)stage->SelectParty(1);
    EXPECT_TRUE(m_engines.Take().empty());
    stage->GetScene().Start();
    m_engines.Take();

    EXPECT_EQ(stage->SelectSex(0), 0);
    // The order matters: acts and contents must succeed before any skin goes on, and the
    // attachment comes last.
    EXPECT_EQ(m_engines.Take(), (Calls{"create fm_m", "acts fm_m", "contents fm_m", "skin+ fm_m fm_body",
                                       "skin+ fm_m fm_hand", "skin+ fm_m fm_foot", "pose fm_m wait loop x1",
                                       "attach fm_m fm_platform Box01"}));
    ASSERT_NE(stage->GetRoleModel(), nullptr);
    EXPECT_EQ(stage->GetHair(), -1);

    // Hair and head exchange their skins; the cycles wrap at both ends.
    (void)stage->SetHair(4);
    stage->NextHair();
    (void)stage->SetHead(0);
    stage->PrevHead();
    EXPECT_EQ(stage->GetHair(), 0);
    EXPECT_EQ(stage->GetHead(), 4);
    // Hair 4 goes on, and NextHair wraps to 0, taking "hair104" off before "hair100" goes on. Head
    // 0 wraps back to 4 in the same way.
    EXPECT_EQ(m_engines.Take(), (Calls{"skin+ fm_m hair104", "skin- fm_m hair104", "skin+ fm_m hair100",
                                       "skin+ fm_m head100", "skin- fm_m head100", "skin+ fm_m head104"}));
    (void)stage->SetHair(7);
    // Index 7 has no skin, so the old one comes off and nothing replaces it.
    EXPECT_EQ(m_engines.Take(), (Calls{"skin- fm_m hair100"}));

    // A sex outside 0..1 leaves no model; a school without that sex neither.
    (void)stage->SelectSex(2);
    EXPECT_EQ(stage->GetRoleModel(), nullptr);
    EXPECT_EQ(m_engines.Take(), (Calls{"release fm_m"}));
    (void)stage->SelectSex(1);
    EXPECT_EQ(stage->GetRoleModel(), nullptr);
    // The model went with the call before, and party 1 has no row for sex 1, so the engines are
    // not called at all.
    EXPECT_TRUE(m_engines.Take().empty());

    // Another school releases the model and the scene, then runs its own; the
    // baihua scene has no platform, so its model stands unskinned.
    (void)stage->SelectSex(0);
    (void)stage->SelectParty(3);
    // The last two entries are the point: the model is released before the platform it hangs on.
    // Nothing is created for the new scene, because its script adds no actor.
    EXPECT_EQ(m_engines.Take(),
              (Calls{"create fm_m", "acts fm_m", "contents fm_m", "skin+ fm_m fm_body", "skin+ fm_m fm_hand",
                     "skin+ fm_m fm_foot", "pose fm_m wait loop x1", "attach fm_m fm_platform Box01",
                     "release fm_m", "release fm_platform"}));
    (void)stage->SelectSex(0);
    // No skins, pose or attachment follow, yet the model is kept.
    EXPECT_EQ(m_engines.Take(), (Calls{"create bh_m", "acts bh_m", "contents bh_m"}));
    EXPECT_NE(stage->GetRoleModel(), nullptr);

    // Leaving takes everything off and forgets every choice.
    (void)stage->SetHair(2);
    m_pClient->SetStage("gs_select_char");
    // The hair skin comes off while the model still exists, and only then is the model released.
    // There is no platform to release in this scene.
    EXPECT_EQ(m_engines.Take(), (Calls{"skin+ bh_m hair302", "skin- bh_m hair302", "release bh_m"}));
    EXPECT_EQ(stage->GetParty(), -1);
    EXPECT_EQ(stage->GetSex(), -1);
    EXPECT_EQ(stage->GetHair(), -1);
    EXPECT_EQ(stage->GetHead(), -1);
    EXPECT_EQ(stage->GetRoleModel(), nullptr);
    // The old layer is hidden before the selection stage shows its own.
    EXPECT_EQ(Layers(), (std::vector<std::string>{"show 3", "hide 3", "show 2"}));
}

TEST_F(CreateCharTest, AModelThatCannotBeMadeLeavesNone) {
    // Each name is meant to stop the building of the model at a different point; the outcome has
    // to be the same for all of them.
    for (const char* act : {"missing", "noacts", "nocontents"}) {
        SCOPED_TRACE(act);
        CGameStageCreateChar stage(nullptr, &m_engines, &m_scripts);
        QvCsv table;
        const std::string text = std::string("party,sex,act\n0,0,") + act + "\n";
        ASSERT_TRUE(table.LoadFromText(text.c_str(), text.size()));
        ASSERT_TRUE(stage.LoadRoleModelTable(table));
        QvIni special;
        ASSERT_TRUE(special.LoadFromString("[create_party]\nermei=1\n"));
        ASSERT_TRUE(stage.ReadCreatableParties(special));
        (void)stage.SelectParty(0);
        (void)stage.SelectSex(0);
        EXPECT_EQ(stage.GetRoleModel(), nullptr);
        // The one file left is the platform of the scene. A second one would mean that a
        // half-built model was not released.
        EXPECT_EQ(m_engines.files.size(), 1u) << testing::PrintToString(m_engines.calls);
        stage.Leave();
        // Leave unloads the scene, and the platform goes with it.
        EXPECT_TRUE(m_engines.files.empty());
    }
}

TEST_F(CreateCharTest, TheTurnTimerTurnsTheModelWhileAButtonIsHeld) {
    CGameStageCreateChar* stage = Start(ALL_PARTIES);
    ASSERT_NE(stage, nullptr) << m_pRecorder->Text("\n");
    ASSERT_NE(stage->GetTurnTimer(), 0);
    const int32_t timer = stage->GetTurnTimer();
    // Sends the event straight to the stage, so the test does not wait for real time and can
    // choose the user value.
    auto tick = [&](int32_t user) { stage->SendEvent(&g_evProcTimerTick, timer, user, 30); };
    tick(1);   // no model yet
    (void)stage->SelectParty(0);
    (void)stage->SelectSex(0);
    // Drops the calls made while building, so that only rotations are compared below.
    m_engines.Take();
    tick(1);   // direction 0
    stage->SetTurnDirection(-1);
    tick(2);   // another timer's value
    tick(1);
    tick(1);
    stage->SetTurnDirection(1);
    tick(1);
    // Five ticks follow the building of the model, but only three turn it: the one with direction
    // 0 and the one with user value 2 are ignored. The angle runs -0.1, -0.2 and back to -0.1.
    EXPECT_EQ(m_engines.Take(),
              (Calls{"rotate em_m 0.00 0.00 -0.10", "rotate em_m 0.00 0.00 -0.20", "rotate em_m 0.00 0.00 -0.10"}));
    // Sums of 0.1 are not exact in float, so this allows a small difference. The zero below is
    // assigned and can be compared exactly.
    EXPECT_NEAR(stage->GetTurnAngle(), -0.1f, 1e-5f);
    // A new model starts square again.
    (void)stage->SelectSex(0);
    EXPECT_EQ(stage->GetTurnAngle(), 0.0f);
}

TEST_F(CreateCharTest, TheRequestCarriesTheChoicesAndTheReplyReturnsToSelection) {
    CGameStageCreateChar* stage = Start(ALL_PARTIES);
    ASSERT_NE(stage, nullptr) << m_pRecorder->Text("\n");
    // Nothing goes out before a school and a sex are chosen.
    EXPECT_FALSE(stage->SendCreateRole("Li"));
    // The refusal comes before the packet is touched, so it is still empty.
    EXPECT_EQ(m_packet.GetContentBytes(), 0);
    (void)stage->SelectParty(1);
    (void)stage->SelectSex(0);
    (void)stage->SetHead(2);
    (void)stage->SetHair(3);
    EXPECT_FALSE(stage->SendCreateRole("Li"));   // no connection: written, not sent
    // 0xEC 0x03 is 1004 with the low byte first, and 0x03 0x00 is the length of the name: 'L', 'i'
    // and the closing zero. Then come party 1, sex 0, head 2 and hair 3. Different values for head
    // and hair reveal a swapped order.
    const std::vector<uint8_t> expected = {0xEC, 0x03, 0x03, 0x00, 0x4C, 0x69, 0x00, 0x01, 0x00, 0x02, 0x03};
    EXPECT_EQ(std::vector<uint8_t>(m_packet.GetBuffer(), m_packet.GetBuffer() + m_packet.GetContentBytes()),
              expected);

    // A refusal keeps the stage; success switches before "CreateRole" is raised.
    for (uint8_t result : {uint8_t(4), uint8_t(0)}) {
        QvMemPacket reply;
        ASSERT_TRUE(reply.LoadData(&result, 1, nullptr, 0));
        EXPECT_TRUE(stage->Dispatch(1006, &reply));
    }
    EXPECT_EQ(m_log.heard, (std::vector<std::string>{"4 gs_create_char", "0 gs_select_char"}));
    QvMemPacket empty;
    ASSERT_TRUE(empty.LoadData(nullptr, 0, nullptr, 0));
    // Without a result byte the handler reports an error and Dispatch answers false. The count
    // below shows that no event was raised either.
    EXPECT_FALSE(stage->Dispatch(1006, &empty));
    EXPECT_EQ(m_log.heard.size(), 2u);
}
