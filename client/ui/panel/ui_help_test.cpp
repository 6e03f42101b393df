/*
 * Runs the help inside a real world layer, on a small table, three pages and a Lua script supplied
 * by the tests. The files are written before the layer is built, because the help reads them while
 * it starts. The tests then act through broadcast events, script calls and clicks, and read the
 * outcome from the lit buttons, the prompt slots, the box texts and the log. Slots fill from the
 * lowest free one, so many expected indexes depend on which buttons earlier steps left lit.
 */
#include "ui_help.h"

#include "game_user.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_ini.h"
#include "qv_script.h"
#include "qvui_editbox.h"
#include "qvui_listbox.h"
#include "ui_layer_world.h"
#include "ui_test_util.h"

#include <string>
#include <vector>

namespace {

// A fixture script: the moments light prompts that name what they heard, and
// Probe reports the player functions.
constexpr const char* SCRIPT =
    "function OnLevelUp(level) SetPromptMsg(\"level \" .. level) end\n"
    "function OnAcceptTask(id) SetPromptMsg(\"accept \" .. id) end\n"
    "function OnFinishTask(id) SetPromptMsg(\"finish \" .. id) end\n"
    "function OnFirstEnterWorld() SetPromptFile(\"first.xml\") end\n"
    "function Probe() SetPromptMsg(\"lv\" .. GetUserLevel() .. \" p\" .. GetUserParty() .. \" t\" ..\n"
    "    GetMainTrumpLev() .. \" \" .. LanFind(\"MSG_ITEM_FULL\")) end\n";

// The last row names a page outside the help folder on purpose: it must be listed but never read.
constexpr const char* TABLE = "helpreference,contentfile\r\nMoving,move.xml\r\nFighting,fight.xml\r\nEscape,../../x.xml\r\n";

// The smallest page with a single text item. The text goes into an XML attribute unescaped, so it
// must not hold quotes, ampersands or angle brackets.
std::string Page(const std::string& text) {
    return "<UiRichText><Line><Items><Item type=\"TEXT\" text=\"" + text + "\"/></Items></Line></UiRichText>";
}

class UiHelpTest : public ClientUiTest {
protected:
    // A null table or script leaves the one set before in place, so this can't be used to take a
    // file away. The three pages are written on every call.
    void Files(const char* table, const char* script) {
        if (table) {
            ASSERT_TRUE(qv_test::WriteFile(m_dir.Path() / "table/help.csv", table));
        }
        // The test script manager reads the scripts of the sample data, or these texts.
        if (script) StageTestScripts::Overrides()["script/help/help.lua"] = script;
        ASSERT_TRUE(qv_test::WriteFile(m_dir.Path() / "help/move.xml", Page("walk with $username$")));
        ASSERT_TRUE(qv_test::WriteFile(m_dir.Path() / "help/fight.xml", Page("strike")));
        ASSERT_TRUE(qv_test::WriteFile(m_dir.Path() / "help/first.xml", Page("welcome")));
    }
    // The order matters: files first, then the stage and the interface root, then the world layer
    // that holds the help. The pointer kept here is borrowed from that layer.
    void Start(const char* table = TABLE, const char* script = SCRIPT) {
        Files(table, script);
        ASSERT_TRUE(m_client->CreateStage("gs_game", nullptr));
        ASSERT_TRUE(StartRoot());
        m_root->ShowLayer(UiMain::LAYER_WORLD);
        ASSERT_NE(GetWorldLayer(), nullptr);
        m_pHelp = &GetWorldLayer()->GetHelp();
    }
    // Reads the buttons in the order of the help's slots, so element i here belongs to
    // GetPrompt(i).
    std::vector<bool> Lit() {
        std::vector<bool> lit;
        for (const char* path : {"layWorld.btHelp", "layWorld.btHelp2", "layWorld.btHelp3"})
            lit.push_back(W(path)->IsVisible());
        return lit;
    }
    // The settings are loaded before the event is sent, because the help reads the value while
    // handling it.
    void Settings(const char* text, const char* section) {
        ASSERT_TRUE(m_client->GetRoleConfig().LoadFromString(text));
        qv_base::qvGetEngineBroadcast()->SendEvent(&g_evConfigChange, section);
    }
    std::string BoxText() { return W("layWorld.frmHelpbox.edbHelpIndex")->GetText(); }

    CUiHelp* m_pHelp = nullptr;
};

TEST_F(UiHelpTest, PromptsFollowTheSettingAndTakeTheFirstFreeButton) {
    Start();
    ASSERT_EQ(GetUiHelp(), m_pHelp);
    EXPECT_EQ(Lit(), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(m_pHelp->SetPromptMsg(nullptr), 0);
    EXPECT_EQ(m_pHelp->SetPromptMsg(""), 0);

    // An empty section stands for all of them, so the help reads its switch.
    Settings("[interface.basic.help]\nShowHelpPrompt = 0\n", "");
    EXPECT_FALSE(m_pHelp->IsPromptOn());
    // Switched off, an offer still answers 1, yet no button lights.
    EXPECT_EQ(m_pHelp->SetPromptMsg("off"), 1);
    EXPECT_EQ(Lit(), (std::vector<bool>{false, false, false}));
    // The stored value is already 1 here, so the switch staying off shows that the section name
    // alone made the help ignore the event.
    Settings("[interface.basic.help]\nShowHelpPrompt = 1\n", "interface.basic.display");
    EXPECT_FALSE(m_pHelp->IsPromptOn()) << "another section leaves the switch";
    Settings("[interface.basic.help]\nShowHelpPrompt = 1\n", "interface.basic.help");
    EXPECT_TRUE(m_pHelp->IsPromptOn());

    EXPECT_EQ(m_pHelp->SetPromptMsg("one"), 1);
    EXPECT_EQ(m_pHelp->SetPromptMsg("two"), 1);
    EXPECT_EQ(m_pHelp->SetPromptFile("fight.xml"), 1);
    EXPECT_EQ(Lit(), (std::vector<bool>{true, true, true}));
    // Cleared so that the lines checked below can only come from the fourth offer.
    m_pLog->Clear();
    EXPECT_EQ(m_pHelp->SetPromptMsg("four"), 0);
    EXPECT_TRUE(m_pLog->Contains("LOG_PROCESS_ERROR(pHelpPrompt)")) << m_pLog->Text("\n");
    EXPECT_TRUE(m_pLog->Contains("CUiHelp::SetPromptMsg"));

    // A message opens the box with its plain text; the prompt is free again.
    Click("layWorld.btHelp2");
    EXPECT_TRUE(W("layWorld.frmHelpbox")->IsVisible());
    EXPECT_EQ(BoxText(), "two");
    EXPECT_EQ(Lit(), (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(m_pHelp->GetPrompt(1).strMessage.empty());
    // Slot 1 is the only free one, so "five" has to land there and not after the others.
    EXPECT_EQ(m_pHelp->SetPromptMsg("five"), 1);
    EXPECT_EQ(Lit(), (std::vector<bool>{true, true, true})) << "the freed button takes the next offer";
    EXPECT_EQ(m_pHelp->GetPrompt(1).strMessage, "five");

    // A page opens with its rich text, and the prompt holds neither.
    W("layWorld.frmHelpbox")->Hide();
    // The box was hidden just before, so its being visible afterwards is the work of this click
    // and not left over from the message.
    Click("layWorld.btHelp3");
    EXPECT_TRUE(W("layWorld.frmHelpbox")->IsVisible());
    EXPECT_EQ(BoxText(), "strike");
    EXPECT_TRUE(m_pHelp->GetPrompt(2).strMessage.empty());
    EXPECT_TRUE(m_pHelp->GetPrompt(2).strFile.empty());

    // A page name that leaves the game's folder is refused.
    EXPECT_EQ(m_pHelp->SetPromptFile("../../secret.xml"), 0);
    // Prompts are on and the third button is free after the click above, so the 0 comes from the
    // name check and not from a lack of slots.
    EXPECT_EQ(m_pHelp->SetPromptFile("/etc/passwd"), 0);
    EXPECT_FALSE(W("layWorld.btHelp3")->IsVisible());
}

TEST_F(UiHelpTest, TheWindowListsTheTopicsAndShowsTheChosenPage) {
    Start();
    auto* list = dynamic_cast<ui::QvUiListBox*>(W("layWorld.frmHelp.lstHelpInfo"));
    ASSERT_NE(list, nullptr);
    // Three rows, the one with the outside path included, since loading the table doesn't check
    // page names.
    ASSERT_EQ(list->getLineCount(), 3);
    EXPECT_EQ(list->GetCellText(0, 0), "Moving");
    EXPECT_EQ(list->GetCellText(1, 0), "Fighting");
    ASSERT_EQ(m_pHelp->GetTopics().size(), 3u);
    EXPECT_EQ(m_pHelp->GetTopics().at(1).strFile, "fight.xml");

    EXPECT_EQ(m_pHelp->Show(), 1);
    EXPECT_TRUE(W("layWorld.frmHelp")->IsVisible());
    // Selecting a line from code raises the same change event as a player's choice, so no click is
    // needed.
    list->SelectLine(0);
    EXPECT_EQ(W("layWorld.frmHelp.edtContext")->GetText(), "walk with $username$")
        << "no player: the expression stays as written";
    list->SelectLine(1);
    EXPECT_EQ(W("layWorld.frmHelp.edtContext")->GetText(), "strike");
    list->SelectLine(2);   // a page outside the game's folder is not read
    EXPECT_EQ(W("layWorld.frmHelp.edtContext")->GetText(), "strike");
    EXPECT_EQ(m_pHelp->Show(), 1);
    EXPECT_TRUE(list->GetSelection().empty()) << "shown again with no topic chosen";
    // The selection is gone but the page isn't: no selected row means no topic to look up, and the
    // box is left alone.
    EXPECT_EQ(W("layWorld.frmHelp.edtContext")->GetText(), "strike");
    EXPECT_EQ(m_pHelp->Hide(), 1);
    EXPECT_FALSE(W("layWorld.frmHelp")->IsVisible());
}

// Separates an empty table from a wrong one: nothing follows the title line, so no topics are
// collected, yet that counts as success.
TEST_F(UiHelpTest, ATitleLineLastGivesNoTopicsAndTheHelpStillStarts) {
    Start("; the topics\r\nhelpreference,contentfile\r\n");
    EXPECT_TRUE(m_pHelp->GetTopics().empty());
    // The script is loaded after the topics, so having one proves that the empty list didn't stop
    // Init.
    EXPECT_NE(m_pHelp->GetScript(), nullptr) << "Init went to its end";
    EXPECT_EQ(dynamic_cast<ui::QvUiListBox*>(W("layWorld.frmHelp.lstHelpInfo"))->getLineCount(), 0);
}

TEST_F(UiHelpTest, InitFailsWithoutTheTableItsTitleOrItsScript) {
    const struct {
        const char* what;
        const char* table;
        const char* script;
        const char* log;
    } cases[] = {
        {"no title line", "name,file\r\nMoving,move.xml\r\n", SCRIPT, "LOG_PROCESS_ERROR(nTitleLine >= 0)"},
        {"a script that runs a command", TABLE, "os.execute(\"true\")\n", "Can not load the help script"},
        {"a script that does not parse", TABLE, "function (\n", "Can not load the help script"},
    };
    // The world starts on good files (its system menu needs its help); the
    // helps made below read the broken ones.
    Start();
    // Each round makes a fresh help on the same layout, and its destructor gives the bindings back
    // before the next. Only one input is broken per case, so the expected log line points to that
    // input.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Files(c.table, c.script);
        CUiHelp help;
        m_pLog->Clear();
        EXPECT_FALSE(help.Init());
        EXPECT_TRUE(m_pLog->Contains(c.log)) << m_pLog->Text("\n");
        // Holds for the table case too, as Init returns before it gets to the script.
        EXPECT_EQ(help.GetScript(), nullptr);
    }
    std::error_code ec;
    // The file is deleted directly because Files can't remove one. The script from the last case
    // is still broken, but the table is read first, so the log names the table.
    std::filesystem::remove(m_dir.Path() / "table/help.csv", ec);
    CUiHelp help;
    m_pLog->Clear();
    EXPECT_FALSE(help.Init());
    EXPECT_TRUE(m_pLog->Contains("Can not find the help.csv.")) << m_pLog->Text("\n");
}

TEST_F(UiHelpTest, TheScriptHearsTheMomentsOfTheLocalPlayerOnly) {
    Start();
    qv_base::QvLuaScript* script = m_pHelp->GetScript();
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->CallFunction("Probe", ":"), nullptr);
    // Every player function falls back to 0 without a player, and the first offer takes slot 0.
    EXPECT_EQ(m_pHelp->GetPrompt(0).strMessage, "lv0 p0 t0 \xB0\xFC\xB9\xFC\xD2\xD1\xC2\xFA") << "without a player";

    CGameUser user;
    user.GetAttr().Level = 7;
    user.GetAttr().Party = 2;
    CGameUser other;
    qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast();
    // This event makes the object the local player, which both the player functions and the help's
    // event handlers ask for.
    broadcast->SendEvent(&g_evSetUser, static_cast<void*>(&user));
    EXPECT_EQ(script->CallFunction("Probe", ":"), nullptr);
    // Slot 0 is still lit from the first call, so this result is in slot 1. The last figure stays
    // 0 because the player wears nothing in slot 0.
    EXPECT_EQ(m_pHelp->GetPrompt(1).strMessage, "lv7 p2 t0 \xB0\xFC\xB9\xFC\xD2\xD1\xC2\xFA");
    // Both slots are freed so that the events below fill them from 0 again.
    Click("layWorld.btHelp");
    Click("layWorld.btHelp2");

    // Three events, each stopped by a different check: a creature that isn't the local player, a
    // task id of 0, and no creature at all.
    broadcast->SendEvent(&g_evaccept_task, static_cast<void*>(&other), int32_t(15));
    broadcast->SendEvent(&g_evaccept_task, static_cast<void*>(&user), int32_t(0));
    broadcast->SendEvent(&g_evaccept_task, static_cast<void*>(nullptr), int32_t(15));
    EXPECT_EQ(Lit(), (std::vector<bool>{false, false, false})) << "another's task, task 0 or no one: nothing";
    broadcast->SendEvent(&g_evaccept_task, static_cast<void*>(&user), int32_t(15));
    broadcast->SendEvent(&g_evfinish_task, static_cast<void*>(&user), int32_t(15));
    // Raised before the event, since the help reads the level from the creature and the event
    // itself carries no number.
    user.GetAttr().Level = 8;
    // Another's level-up must leave slot 2 empty, which is checked before the player's own event
    // fills it.
    broadcast->SendEvent(&g_evCre_LevelUp, static_cast<void*>(&other));
    EXPECT_EQ(m_pHelp->GetPrompt(0).strMessage, "accept 15");
    EXPECT_EQ(m_pHelp->GetPrompt(1).strMessage, "finish 15");
    EXPECT_TRUE(m_pHelp->GetPrompt(2).strMessage.empty());
    broadcast->SendEvent(&g_evCre_LevelUp, static_cast<void*>(&user));
    EXPECT_EQ(m_pHelp->GetPrompt(2).strMessage, "level 8");
    // All three buttons are lit by now, so without this click the page offered on first entry
    // would be dropped. It lands in the freed slot 0, as a file and not a message.
    Click("layWorld.btHelp");
    broadcast->SendEvent(&g_evQV_FirstEnterWorld);
    EXPECT_EQ(m_pHelp->GetPrompt(0).strFile, "first.xml");
}

}  // namespace
