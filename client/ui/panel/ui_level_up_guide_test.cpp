/*
 * Tests the level-up guide inside a running world layer, using a small fixture script in place of
 * the game's. The script counts its rebuilds and names its files by that count, so a box's text
 * such as "m2" tells how often it was rebuilt. Buttons are clicked by widget path, links are
 * handed straight to OnLink, and level-ups and map notes travel over the engine broadcast.
 */
#include "ui_level_up_guide.h"

#include "game_user.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qvui_editbox.h"
#include "qvui_link_target.h"
#include "ui_layer_world.h"
#include "ui_test_util.h"

#include <string>
#include <vector>

namespace {

// A fixture guide script: each rebuild appends the page of its count, so a
// box shows which rebuild made it.
constexpr const char* SCRIPT =
    "monster, dungeon = 0, 0\n"
    "function OnUpdateMonster() monster = monster + 1; SetMonsterFile(\"m\" .. monster .. \".xml\") end\n"
    "function OnUpdateDungeon() dungeon = dungeon + 1; SetDungeonFile(\"d\" .. dungeon .. \".xml\");\n"
    "    SetDungeonFile(\"school\" .. GetUserParty() .. \".xml\") end\n";

// Listens for map notes and keeps each as "x,y,name", so a whole event compares as one string, for
// example "100,200,Inn". The name is copied during the call, since the sender's string does not
// outlive it.
struct MapNotes : qv_base::QvObject {
    void OnNote(int32_t x, int32_t y, const char* name) {
        notes.push_back(std::to_string(x) + "," + std::to_string(y) + "," + (name ? name : ""));
    }
    std::vector<std::string> notes;
};

// Wraps the text in a one-item rich-text document, so GetText gives back just that text. It is
// inserted unescaped and must hold no XML special characters.
std::string Page(const std::string& text) {
    return "<UiRichText><Line><Items><Item type=\"TEXT\" text=\"" + text + "\"/></Items></Line></UiRichText>";
}

class UiLevelUpGuideTest : public ClientUiTest {
protected:
    // The script override and the page files have to be in place before the root starts and the
    // layer is shown, because the guide loads its script in Init. The pages cover the highest
    // counts the tests reach, plus the schools 0 and 2.
    void SetUp() override {
        ClientUiTest::SetUp();
        StageTestScripts::Overrides()["script/help/help_levelup.lua"] = SCRIPT;
        for (const char* name : {"m1", "m2", "m3", "d1", "d2", "d3", "school0", "school2"})
            ASSERT_TRUE(qv_test::WriteFile(m_dir.Path() / "help" / (std::string(name) + ".xml"), Page(name)));
        ASSERT_TRUE(m_client->CreateStage("gs_game", nullptr));
        ASSERT_TRUE(StartRoot());
        m_root->ShowLayer(UiMain::LAYER_WORLD);
        ASSERT_NE(GetWorldLayer(), nullptr);
        m_pGuide = &GetWorldLayer()->GetLevelUpGuide();
        ASSERT_EQ(GetUiLevelUpGuide(), m_pGuide);
        qv_base::qvGetEngineBroadcast()->AddListener(&g_evAddMapNote, &m_notes, &MapNotes::OnNote);
    }
    std::string Text(const char* box) { return W((std::string("layWorld.frmnewplay.") + box).c_str())->GetText(); }
    bool Shown(const char* page) { return W((std::string("layWorld.frmnewplay.") + page).c_str())->IsVisible(); }
    // Builds the event by hand: the link's address travels as the first event value, which is
    // where OnLink reads it. The link lives on the stack, which is enough because OnLink is called
    // directly and returns before it goes.
    void Link(const char* box, const char* value) {
        ui::SUiLinkTarget link;
        link.kind = ui::SUiLinkTarget::KIND_STRING;
        link.text = value;
        ui::SUiEventArgs args(ui::UI_EVENT_LINK, reinterpret_cast<intptr_t>(&link));
        m_pGuide->OnLink(W((std::string("layWorld.frmnewplay.") + box).c_str()), &args);
    }

    CUiLevelUpGuide* m_pGuide = nullptr;
    MapNotes m_notes;
};

// Follows m_nPage through opening, choosing, cancelling and going back. The index runs no script
// function, so the first visit to each page shows count 1, and the dungeon visit does not advance
// the monster count.
TEST_F(UiLevelUpGuideTest, TheButtonsMoveBetweenTheIndexAndThePagesAndOpenStartsOnTheIndex) {
    EXPECT_FALSE(m_pGuide->IsVisible());
    Click("layWorld.frmMiniMap.btLevUpGuide");   // the world layer's button toggles it
    EXPECT_TRUE(m_pGuide->IsVisible());
    EXPECT_TRUE(Shown("frmHelpIndex"));
    Click("layWorld.frmnewplay.frmHelpIndex.btDungeonGuild");
    EXPECT_EQ(m_pGuide->GetPage(), CUiLevelUpGuide::PAGE_DUNGEON);
    EXPECT_FALSE(Shown("frmHelpIndex"));
    EXPECT_TRUE(Shown("frmhelpfubenIndex"));
    EXPECT_EQ(Text("frmhelpfubenIndex.edbfubenname"), "d1\nschool0") << "rebuilt as it opens";

    // Had Open reset the page while visible, the index would replace the dungeon page and the next
    // check would fail.
    EXPECT_EQ(m_pGuide->Open(), 1);   // open already: nothing changes
    EXPECT_TRUE(Shown("frmhelpfubenIndex"));
    Click("layWorld.frmnewplay.btCancel");
    EXPECT_FALSE(m_pGuide->IsVisible());
    EXPECT_EQ(m_pGuide->GetPage(), CUiLevelUpGuide::PAGE_DUNGEON) << "the page is kept";
    Click("layWorld.frmMiniMap.btLevUpGuide");
    EXPECT_TRUE(Shown("frmHelpIndex")) << "opened again on the index";
    EXPECT_FALSE(Shown("frmhelpfubenIndex"));

    Click("layWorld.frmnewplay.frmHelpIndex.btMonsterGuide");
    EXPECT_TRUE(Shown("frmkillmonster"));
    EXPECT_EQ(Text("frmkillmonster.edbmonster"), "m1");
    Click("layWorld.frmnewplay.btBack");
    EXPECT_TRUE(Shown("frmHelpIndex"));
    EXPECT_FALSE(Shown("frmkillmonster"));
    Click("layWorld.frmMiniMap.btLevUpGuide");
    EXPECT_FALSE(m_pGuide->IsVisible());
}

// Counts rebuilds step by step. Opening the two pages gives m1 and d1, "Return" in the monster box
// gives m2, and the player's level-up gives m3 and d2.
TEST_F(UiLevelUpGuideTest, ReturnRebuildsItsBoxAndALevelUpRebuildsAllEvenHidden) {
    Click("layWorld.frmMiniMap.btLevUpGuide");
    Click("layWorld.frmnewplay.frmHelpIndex.btMonsterGuide");
    Click("layWorld.frmnewplay.btBack");
    Click("layWorld.frmnewplay.frmHelpIndex.btDungeonGuild");
    ASSERT_EQ(Text("frmkillmonster.edbmonster"), "m1");
    ASSERT_EQ(Text("frmhelpfubenIndex.edbfubenname"), "d1\nschool0");

    Link("frmkillmonster.edbmonster", "Return");
    EXPECT_EQ(Text("frmkillmonster.edbmonster"), "m2") << "emptied, then the script's page";
    EXPECT_EQ(Text("frmhelpfubenIndex.edbfubenname"), "d1\nschool0") << "the other boxes stay";

    CGameUser user;
    // The script asks for the school at each rebuild, so the dungeon box changes from school0 to
    // school2 only when the level-up rebuilds it.
    user.GetAttr().Party = 2;
    CGameUser other;
    qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast();
    broadcast->SendEvent(&g_evSetUser, static_cast<void*>(&user));
    Click("layWorld.frmnewplay.btCancel");
    // A valid creature that is not the player, so it passes the null test and is stopped by the
    // pointer comparison.
    broadcast->SendEvent(&g_evCre_LevelUp, static_cast<void*>(&other));
    EXPECT_EQ(Text("frmkillmonster.edbmonster"), "m2") << "another's level-up";
    // Emptied so that the task error found below must come from this level-up.
    m_pLog->Clear();
    broadcast->SendEvent(&g_evCre_LevelUp, static_cast<void*>(&user));
    EXPECT_FALSE(m_pGuide->IsVisible());
    EXPECT_EQ(Text("frmkillmonster.edbmonster"), "m3");
    EXPECT_EQ(Text("frmhelpfubenIndex.edbfubenname"), "d2\nschool2");
    EXPECT_TRUE(m_pLog->Contains("LOG_PROCESS_ERROR(pTaskSysClt)")) << "no task system here: logged, box emptied";
    EXPECT_EQ(Text("frmgettask.edbtask"), "");
}

// One whole link gives exactly one note; each later link breaks a single condition and must give
// none. "task:locate" ends before the question mark, and "task:locatepx=1" has a p in its place.
TEST_F(UiLevelUpGuideTest, TaskLinksRaiseAMapNoteOnlyWhenWhole) {
    Link("frmgettask.edbtask", "task:locate?px=100&py=200&hint=Inn");
    EXPECT_EQ(m_notes.notes, std::vector<std::string>{"100,200,Inn"});
    m_notes.notes.clear();
    Link("frmkillmonster.edbmonster", "task:locate?px=100&py=200&hint=Inn");   // not the task box
    Link("frmgettask.edbtask", "task:locate");
    Link("frmgettask.edbtask", "task:locatepx=1&py=2&hint=A");
    Link("frmgettask.edbtask", "npc:page?id=1&n=2");
    // Two pairs pass the prefix test and fail on the count, the one refusal here that is logged.
    // Clearing first ties the message to this link.
    m_pLog->Clear();
    Link("frmgettask.edbtask", "task:locate?px=1&py=2");
    EXPECT_TRUE(m_pLog->Contains("nParamCount")) << m_pLog->Text("\n");
    EXPECT_TRUE(m_notes.notes.empty());

    SGuideLocate locate;
    EXPECT_TRUE(locate.Parse("task:locate?a=-5&b=7x&c=Old Well"));
    EXPECT_EQ(locate.x, -5);
    EXPECT_EQ(locate.y, 7);
    EXPECT_EQ(locate.name, "Old Well") << "by place, whatever the keys";
}

// Null and empty names are refused before the box is looked at, the two outside paths by the name
// check. The accepted d1.xml stands alone in the box because the dungeon page has not been opened
// in this test.
TEST_F(UiLevelUpGuideTest, ScriptPagesStayInsideTheGameFolderAndABadScriptFailsInit) {
    EXPECT_EQ(m_pGuide->SetMonsterFile(nullptr), 0);
    EXPECT_EQ(m_pGuide->SetMonsterFile(""), 0);
    EXPECT_EQ(m_pGuide->SetMonsterFile("../../outside.xml"), 0);
    EXPECT_EQ(m_pGuide->SetDungeonFile("/etc/passwd"), 0);
    EXPECT_EQ(m_pGuide->SetDungeonFile("d1.xml"), 1);
    EXPECT_EQ(Text("frmhelpfubenIndex.edbfubenname"), "d1");

    // The fixture's guide has already loaded its script, so the replacement affects only the
    // second guide. Its widgets are found as usual, which lets Init get as far as the script and
    // fail there.
    StageTestScripts::Overrides()["script/help/help_levelup.lua"] = "os.execute(\"true\")\n";
    CUiLevelUpGuide broken;
    m_pLog->Clear();
    EXPECT_FALSE(broken.Init());
    EXPECT_TRUE(m_pLog->Contains("Can not load the help script script/help/help_levelup.lua.")) << m_pLog->Text("\n");
    EXPECT_EQ(broken.GetScript(), nullptr);
}

}  // namespace
