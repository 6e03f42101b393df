/*
 * Checks the key table and its window through tests that start the real UI root with the world
 * layer shown. Most tests work on the program's one instance after a "SetUser" event has loaded it
 * from files in a scratch folder; tests of parsing or saving alone build a local table from text.
 * Keys go in through a fake keyboard array that both modifier sources read, and results come back
 * as slots, widget texts, saved files, log counts and the events a listener records. Rows are
 * replaced on each reload, so a row pointer may be used only until the next load.
 */
#include "ui_key_setting.h"

#include "game_user.h"
#include "qv_base.h"
#include "qv_command.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_queue.h"
#include "qv_event_broadcast.h"
#include "qvui_check_button.h"
#include "qvui_richtext.h"
#include "qvui_scrollbar.h"
#include "qvui_widget.h"
#include "ui_layer_world.h"
#include "ui_test_util.h"
#include "ui_text.h"

#include <array>
#include <cstring>
#include <set>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The code of a letter key is its capital's character code, so 'A' is 0x41, the code the key-name
// texts give for A.
constexpr uint8_t KEY_A = 'A';
constexpr uint8_t KEY_F1 = 0x70;
constexpr uint8_t KEY_F2 = 0x71;

// Binary mode keeps "\r\n" as it is on disk, so tests can compare line ends. A file that does not
// exist reads as empty text; where that difference matters a test asks fs::exists.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // next call loads it.
    std::ofstream(path, std::ios::binary) << text;
}

// What the key table raised: event name and its integer arguments.
struct Raised : qv_base::QvObject {
    void OnToggleItem(int32_t a) { calls.push_back("ToggleItem(" + std::to_string(a) + ")"); }
    // The key state comes first and the command's own argument after it: a press of the key bound
    // to MainShortcut(0) is recorded as "MainShortcut(1,0)".
    void OnMainShortcut(int32_t a, int32_t b) {
        calls.push_back("MainShortcut(" + std::to_string(a) + "," + std::to_string(b) + ")");
    }
    void OnKeySettingChange() { calls.push_back("KeySettingChange"); }
    void OnBeginChat(int32_t a) { calls.push_back("BeginChat(" + std::to_string(a) + ")"); }
    std::vector<std::string> calls;
};

// The fake keyboard: which keys the system and the main window hold.
std::array<bool, 256> g_held{};
// Serves as both the system source and the window source, so a test sets a modifier in one place
// for game keys and for the capture.
bool Held(uint8_t key) { return g_held[key]; }

class UiKeySettingTest : public ClientUiTest {
protected:
    void SetUp() override {
        ClientUiTest::SetUp();
        // The array is global and outlives a test, so a modifier left held by one test would
        // change the key texts of the next.
        g_held.fill(false);
        // The three login names decide the binding files' folders, so they are set before any test
        // can send "SetUser".
        m_client->SetAccount("Hero");
        m_client->SetWorldName("World 1");
        m_client->SetRoleName("Li");
        ASSERT_TRUE(StartRoot());
        m_root->ShowLayer(UiMain::LAYER_WORLD);
        m_pWorld = GetWorldLayer();
        ASSERT_NE(m_pWorld, nullptr);
        m_keys = &GetUiKeySetting();
        m_keys->SetKeyStateSources(&Held, &Held);
        qv_base::QvEventBroadcast* b = qv_base::qvGetEngineBroadcast();
        b->AddListener(&g_evToggleItem, &m_raised, &Raised::OnToggleItem);
        b->AddListener(&g_evMainShortcut, &m_raised, &Raised::OnMainShortcut);
        b->AddListener(&g_evKeySettingChange, &m_raised, &Raised::OnKeySettingChange);
        b->AddListener(&g_evBeginChat, &m_raised, &Raised::OnBeginChat);
    }
    void TearDown() override {
        // The instance outlives the fixture, so the fake sources are taken out again here. m_keys
        // is still null when an assertion ended SetUp early.
        if (m_keys) m_keys->SetKeyStateSources(nullptr, nullptr);
        ClientUiTest::TearDown();
    }
    // The user enters: "SetUser" loads the table.
    void EnterWorld() { qv_base::qvGetEngineBroadcast()->SendEvent(&g_evSetUser, static_cast<void*>(&m_user)); }
    // A fresh table over the sample key names and the given default text.
    void LoadTable(CUiKeySetting& table, const std::string& defaults) {
        table.ParseVirtualKeyText(ReadFile(m_dir.Path() / "misc/virtual_key.dat"));
        // This adds to what the table already holds; on the shared instance a test must call
        // _ClearKeySettingLines first or the loaded rows stay in front.
        table.ParseKeySettingText(defaults, key_setting_config_default);
    }
    // The folder names show the escaping: 'H' becomes %48 and a space %20, while small letters and
    // digits stay, so "World 1" is "%57orld%201".
    fs::path AccountFile() const { return m_dir.Path() / "misc/account/%48ero/account_key_setting.dat"; }
    fs::path RoleFile() const { return m_dir.Path() / "misc/account/%48ero/%57orld%201/%4Ci/role_key_setting.dat"; }
    void PressKey(uint8_t key) {
        // The key counts as held before the message arrives, so a handler that asks for the
        // modifiers during the key-down of control already finds it held.
        g_held[key] = true;
        (void)m_desktop->OnKeyDown(key);
    }
    void ReleaseKey(uint8_t key) {
        // Cleared before the message, so the handler sees the state after the release. A capture
        // must therefore keep the text it made on the press and cannot build it again here.
        g_held[key] = false;
        (void)m_desktop->OnKeyUp(key);
    }
    // Gives the first row with exactly this command text, arguments included, or null. The pointer
    // is good until the table is emptied or loaded again.
    const SKeySettingLine* Row(const char* command) const {
        for (int i = 0; i < m_keys->GetLineCount(); ++i)
            if (m_keys->GetLine(i)->strCommand == command) return m_keys->GetLine(i);
        return nullptr;
    }

    UiLayerWorld* m_pWorld = nullptr;
    CUiKeySetting* m_keys = nullptr;
    CGameUser m_user;
    Raised m_raised;
};

TEST_F(UiKeySettingTest, KeyTextsAreTheHeldModifiersAndTheKeysName) {
    struct Case {
        uint8_t key;
        bool shift, control, alt;
        const char* text;
    };
    // The modifiers come in the fixed order SHIFT, CTRL, ALT. A modifier pressed as the key itself
    // is not written twice: control with shift held gives "SHIFT+CTRL", not "SHIFT+CTRL+CTRL".
    const Case cases[] = {
        {KEY_F1, false, true, true, "CTRL+ALT+F1"},
        {KEY_A, true, true, true, "SHIFT+CTRL+ALT+A"},
        {0x10, true, false, false, "SHIFT"},          // shift alone is its own name
        {0x11, true, true, false, "SHIFT+CTRL"},
        {0x12, false, false, true, "ALT"},
        {0xE9, false, true, false, "CTRL+"},          // no name: the modifiers alone
        {0xE9, false, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(m_keys->_VirtualKeyTranslate(c.key, c.shift, c.control, c.alt), c.text);
    }
    // Two of the cases use the nameless code 0xE9, and each is logged once, with the failed
    // condition and the method's name.
    EXPECT_EQ(m_pLog->Count("LOG_PROCESS_ERROR(it != m_mapVirtualKey.end()) at line"), 2);
    EXPECT_EQ(m_pLog->Count("in CUiKeySetting::_VirtualKeyTranslate"), 2);
}

TEST_F(UiKeySettingTest, KeyNamesReadNameAndHexCodeSkippingBadLines) {
    CUiKeySetting table;
    // B has no code, and zz and 4G are not whole hexadecimal numbers. AGAIN repeats 41, where the
    // first name stays. BIG is 0x100, one past the largest key code 0xFF. C shows that a 0x prefix
    // is allowed, and E that leading blanks, a tab and a third word do no harm.
    table.ParseVirtualKeyText("A 41\r\n\r\nB\nC 0x43\rQ zz\nW 4G\nAGAIN 41\n" + std::string(2000, 'N') + " 44\n" +
                              "BIG 100\n  E\t45 trailing\n");
    const std::map<int32_t, std::string> expected = {{0x41, "A"}, {0x43, "C"}, {0x45, "E"}};
    EXPECT_EQ(table.GetVirtualKeys(), expected) << "a long line is cut, so its code is lost with it";
    EXPECT_FALSE(table._LoadVirtualKey("misc/no_such_file.dat"));
    EXPECT_EQ(m_pLog->Count("pArchive != NULL && \"Can't find the virtual key file.\""), 1);
}

TEST_F(UiKeySettingTest, BindingFilesFillRowsAndSlots) {
    struct Case {
        const char* name;
        std::string defaults;
        std::string account;
        std::string dump;   // command slot key source, per slot
        int rows;
    };
    const Case cases[] = {
        {"a bind takes the first default slot", "Bag I ToggleItem()\r\nbind B ToggleItem()\r\n", "",
         "ToggleItem() 0 B default\nToggleItem() 1 UNSET none\n", 1},
        {"two account binds fill both slots", "Bag I ToggleItem()\r\n", "bind X ToggleItem()\r\nbind Y ToggleItem()\r\n",
         "ToggleItem() 0 X account\nToggleItem() 1 Y account\n", 1},
        {"bind in any case; two words skipped", "Bag I ToggleItem()\nBiNd J ToggleItem()\nbind K\n", "",
         "ToggleItem() 0 J default\nToggleItem() 1 UNSET none\n", 1},
        {"hash alone is skipped, hash and text is a title", "#\n#Main keys\nBag I ToggleItem()\n", "",
         "ToggleItem() 0 I default\nToggleItem() 1 UNSET none\n", 2},
        {"a later row takes an earlier row's key", "Bag I ToggleItem()\nOne I MainShortcut(0)\n", "",
         "ToggleItem() 0 UNSET none\nToggleItem() 1 UNSET none\nMainShortcut(0) 0 I default\nMainShortcut(0) 1 UNSET none\n",
         2},
        {"a bind for a command no row names is ignored", "Bag I ToggleItem()\n", "bind Z NoRow()\n",
         "ToggleItem() 0 I default\nToggleItem() 1 UNSET none\n", 1},
        {"words past the third are ignored; tabs separate", "Bag\tI\tToggleItem() more words\n", "",
         "ToggleItem() 0 I default\nToggleItem() 1 UNSET none\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CUiKeySetting table;
        LoadTable(table, c.defaults);
        // The account text is read over the defaults in the same table, the order Load uses; an
        // empty text changes nothing.
        table.ParseKeySettingText(c.account, key_setting_config_account);
        EXPECT_EQ(table.Dump(), c.dump);
        EXPECT_EQ(table.GetLineCount(), c.rows);
    }
    // No key names are loaded here: reading a binding text does not need them.
    CUiKeySetting titles;
    titles.ParseKeySettingText("#\n#Main keys\n", key_setting_config_default);
    ASSERT_EQ(titles.GetLineCount(), 1);
    EXPECT_EQ(titles.GetLine(0)->eType, key_setting_line_title);
    EXPECT_EQ(titles.GetLine(0)->strDescription, "Main keys");
    EXPECT_EQ(titles.GetLine(0)->strCommand, "EmptyEvent");
    CUiKeySetting first;
    LoadTable(first, "Bag I ToggleItem()\nbind B ToggleItem()\n");
    EXPECT_EQ(first.FindKeyLine("I"), nullptr) << "the bind took slot 0 and I with it";
    EXPECT_NE(first.FindKeyLine("B"), nullptr);
}

TEST_F(UiKeySettingTest, LongLinesAndFullTablesAreRefusedWithoutHarm) {
    CUiKeySetting table;
    // Cut at 1022 bytes, the line keeps "Bag " and 1018 of the K's. That is two words, too few for
    // a row, so it is skipped.
    std::string text = "Bag " + std::string(1500, 'K') + " ToggleItem()\n";   // the command falls past the cut
    // A line of exactly the longest length, but a single word, so it makes no row either.
    text += std::string(1022, 'x') + "\n";
    for (int i = 0; i < 300; ++i) text += "Row" + std::to_string(i) + " K" + std::to_string(i) + " MainShortcut(1)\n";
    LoadTable(table, text);
    EXPECT_EQ(table.GetLineCount(), MAX_KEY_SETTING_LINE);
    // Row0 at index 0 shows that neither long line, nor the cut-off rest of one, became a row.
    EXPECT_EQ(table.GetLine(0)->strDescription, "Row0");
    EXPECT_EQ(table.GetLine(255)->strDescription, "Row255");
    // 300 rows are offered and 256 fit, so 44 are refused, each with its own log line.
    EXPECT_EQ(m_pLog->Count("m_nKeySettingLineCnt < MAX_KEY_SETTING_LINE"), 44);
    // A refused row must leave nothing in the key map, or a lookup would lead to a row that the
    // table does not hold.
    EXPECT_EQ(table.FindKeyLine("K256"), nullptr);
}

TEST_F(UiKeySettingTest, CommandKeysAreTheFirstBoundSlot) {
    CUiKeySetting table;
    LoadTable(table, "Bag UNSET ToggleItem()\nBag2 I ToggleItem()\nOne 1 MainShortcut(0)\n");
    ASSERT_NE(table.GetCommandKey("ToggleItem()"), nullptr);
    EXPECT_EQ(table.GetCommandKey("ToggleItem()")->strKey, "I");
    EXPECT_EQ(table.GetCommandKey("NoRow()"), nullptr);
    EXPECT_EQ(table.GetCommandKey(nullptr), nullptr);
    // Row 1 is Bag2, the only ToggleItem() row with a key; once it is unbound the command has none
    // and the lookup gives null.
    ASSERT_TRUE(table._SetNewKey(&table.GetLine(1)->aItem[0], "UNSET", key_setting_config_none, false));
    EXPECT_EQ(table.GetCommandKey("ToggleItem()"), nullptr);
}

TEST_F(UiKeySettingTest, AKeyTakenFromAnotherCommandEmptiesItsSlotAndReportsItInRed) {
    EnterWorld();
    const SKeySettingLine* item = Row("ToggleItem()");
    const SKeySettingLine* worldMap = Row("ToggleWorldMap()");
    ASSERT_TRUE(item && worldMap);
    ASSERT_EQ(worldMap->aItem[0].strKey, "M");
    // M moves to the item row's second slot; the world map is left keyless.
    ASSERT_TRUE(m_keys->_SetNewKey(const_cast<SKeySettingLineItem*>(&item->aItem[1]), "M", key_setting_config_account, true));
    EXPECT_EQ(worldMap->aItem[0].strKey, "UNSET");
    EXPECT_EQ(worldMap->aItem[0].eConfigType, key_setting_config_none);
    EXPECT_EQ(m_keys->FindKeyLine("M"), item);
    // The report is the losing row's shown name followed by the "unset" text, so the player learns
    // which command lost its key.
    const std::string expected = std::string(UiText("key_cmd_worldmap")) + UiText("key_setting_unset2");
    EXPECT_EQ(m_keys->GetReport(), expected);
    EXPECT_EQ(m_keys->GetReportColor(), 0xFFFF0000u);
    // The window has not been shown in this test; an interactive change writes the label all the
    // same.
    EXPECT_EQ(W("layWorld.frmKeySetting.lbInformation")->GetText(), expected);
    EXPECT_EQ(W("layWorld.frmKeySetting.lbInformation")->GetTextColor(), 0xFFFF0000u);
    // A key nobody holds: success in the report's own colour; the old key is freed.
    ASSERT_TRUE(m_keys->_SetNewKey(const_cast<SKeySettingLineItem*>(&item->aItem[1]), "F5", key_setting_config_account, true));
    EXPECT_EQ(m_keys->GetReport(), UiText("key_setting_successful"));
    EXPECT_EQ(m_keys->GetReportColor(), 0xFFFFFFFFu);
    // Giving a slot a new key also takes its old key out of the key map; otherwise M would still
    // run the item command.
    EXPECT_EQ(m_keys->FindKeyLine("M"), nullptr);
    // Refusals change nothing.
    EXPECT_FALSE(m_keys->_SetNewKey(nullptr, "F6", key_setting_config_account, true));
    EXPECT_FALSE(m_keys->_SetNewKey(const_cast<SKeySettingLineItem*>(&item->aItem[1]), "", key_setting_config_account, true));
    EXPECT_EQ(item->aItem[1].strKey, "F5");
    EXPECT_EQ(m_pLog->Count("LOG_PROCESS_ERROR(pLineItem)"), 1);
    EXPECT_EQ(m_pLog->Count("LOG_PROCESS_ERROR(cstrKeySetting.size())"), 1);
}

TEST_F(UiKeySettingTest, SavingWritesOnlyTheSourcesSlotsAndTitles) {
    CUiKeySetting table;
    LoadTable(table, "#Defaults\nBag I ToggleItem()\nOne 1 MainShortcut(0)\n");
    table.ParseKeySettingText("#Mine\nbind X ToggleItem()\nbind Y MainShortcut(0)\n", key_setting_config_account);
    // Row 0 is the "#Defaults" title, so row 1 is Bag. Its slots now come from two sources, X from
    // the account and Z from the role, and each must land in its own file.
    ASSERT_TRUE(table._SetNewKey(&table.GetLine(1)->aItem[1], "Z", key_setting_config_role, false));
    const fs::path account = m_dir.Path() / "saved/account.dat";
    const fs::path role = m_dir.Path() / "saved/deeper/role.dat";
    ASSERT_TRUE(table._SaveKeySettingFile(key_setting_config_account, "saved/account.dat"));
    // Nothing here makes the folders "saved" and "deeper"; the save has to create them.
    ASSERT_TRUE(table._SaveKeySettingFile(key_setting_config_role, "saved/deeper/role.dat"));
    // Lines follow the order of the rows, not of the text read: "#Mine" was read first but its row
    // stands after the two default rows. The default title is not written.
    EXPECT_EQ(ReadFile(account), "bind X ToggleItem()\r\nbind Y MainShortcut(0)\r\n#Mine\r\n");
    EXPECT_EQ(ReadFile(role), "bind Z ToggleItem()\r\n");
    // The shipped defaults are not a source the player can save, so the call is refused and no
    // file appears.
    EXPECT_FALSE(table._SaveKeySettingFile(key_setting_config_default, "saved/default.dat"));
    EXPECT_FALSE(fs::exists(m_dir.Path() / "saved/default.dat"));

    // The next load puts the player's key in slot 0 and drops the default.
    CUiKeySetting again;
    LoadTable(again, "Bag I ToggleItem()\n");
    again.ParseKeySettingText(ReadFile(role), key_setting_config_role);
    EXPECT_EQ(again.Dump(), "ToggleItem() 0 Z role\nToggleItem() 1 UNSET none\n");
    EXPECT_EQ(again.FindKeyLine("I"), nullptr);
}

// The folder in the temporary file's place holds another one, so a plain remove or rename cannot
// clear it away. The save must fail before it touches the real file, and the player must see that
// it failed.
TEST_F(UiKeySettingTest, AFailedSaveKeepsTheOldFileAndSaysSoInRed) {
    EnterWorld();
    ASSERT_TRUE(fs::exists(AccountFile())) << "the first load writes the missing account file";
    WriteFile(AccountFile(), "bind X ToggleItem()\r\n");
    // A folder where the temporary file would go: the write cannot happen.
    fs::create_directories(AccountFile().string() + ".saving/blocker");
    m_keys->Show();
    EXPECT_FALSE(m_keys->_SaveKeySettingFile(key_setting_config_account));
    // The old text is still whole because new text reaches this file only through the temporary
    // one.
    EXPECT_EQ(ReadFile(AccountFile()), "bind X ToggleItem()\r\n");
    EXPECT_EQ(W("layWorld.frmKeySetting.lbInformation")->GetText(), UiText("key_setting_save_failed"));
    EXPECT_EQ(W("layWorld.frmKeySetting.lbInformation")->GetTextColor(), 0xFFFF0000u);
    EXPECT_EQ(m_pLog->Count("the key bindings could not be saved"), 1);
}

TEST_F(UiKeySettingTest, LoadReadsTheAccountOrTheCharactersFileUnderSafeFolderNames) {
    // Both files must exist before the user enters, since "SetUser" is what reads them.
    WriteFile(AccountFile(), "bind F5 ToggleItem()\r\n");
    WriteFile(RoleFile(), "bind F6 ToggleItem()\r\n");
    EnterWorld();
    EXPECT_EQ(Row("ToggleItem()")->aItem[0].strKey, "F5");
    m_keys->Show();
    // A click on the box loads the table again at once, so the row is looked up anew below instead
    // of through a kept pointer.
    Click("layWorld.frmKeySetting.ckbRoleSpecify");
    ASSERT_TRUE(m_keys->IsRoleSpecify());
    EXPECT_EQ(Row("ToggleItem()")->aItem[0].strKey, "F6");
    EXPECT_EQ(Row("ToggleItem()")->aItem[0].eConfigType, key_setting_config_role);
    // Names that could leave the folder stay inside it.
    m_client->SetAccount("../x");
    // Dots and slashes are escaped too, so ".." becomes "%2E%2E", an ordinary folder name. The
    // path is made from the login names at the time of the call, so no new "SetUser" is needed.
    m_client->SetWorldName("/etc");
    m_client->SetRoleName("..");
    EXPECT_EQ(CUiKeySetting::KeySettingFilePath(key_setting_config_role),
              "misc/account/%2E%2E%2Fx/%2Fetc/%2E%2E/role_key_setting.dat");
}

TEST_F(UiKeySettingTest, TheWorldRunsABoundKeysCommandOnPressAndRelease) {
    WriteFile(AccountFile(), "bind F2 ToggleItem()\r\n");
    // The layer answers 1 although no command ran, so the return value alone does not tell whether
    // a key was bound.
    EXPECT_EQ(m_pWorld->OnKeyDown(KEY_F2), 1);
    EXPECT_TRUE(m_raised.calls.empty()) << "nothing before a user";
    EnterWorld();
    m_pWorld->OnKeyDown(KEY_F2);
    m_pWorld->OnKeyUp(KEY_F2);
    // The key 1 has its binding from the defaults; the account's file changed only the item
    // command.
    m_pWorld->OnKeyDown('1');
    g_held[0x11] = true;   // control held: CTRL+F2 is bound to nothing
    m_pWorld->OnKeyDown(KEY_F2);
    // Three calls for four key-downs: the one before the user entered was dropped, and so was the
    // one with control held.
    EXPECT_EQ(m_raised.calls, (std::vector<std::string>{"ToggleItem(1)", "ToggleItem(2)", "MainShortcut(1,0)"}));
    EXPECT_FALSE(m_keys->OnKeyDown(KEY_F2));
    // A binding file may name only player commands.
    g_held[0x11] = false;
    CUiKeySetting table;
    // A local table does not share the instance's sources; without this its modifiers would not
    // come from the fake keyboard.
    table.SetKeyStateSources(&Held, &Held);
    // SetUser is a real event, the one EnterWorld sends, so being known is not enough for a key to
    // run it.
    LoadTable(table, "Bad D SetUser(1)\n");
    EXPECT_FALSE(table.OnKeyDown('D'));
    EXPECT_EQ(m_pLog->Count("which is no player command"), 1);
}

// The chat opens its input on the release that follows a press (a 1 then a
// 2), so the key's press must reach it as well as its release.
TEST_F(UiKeySettingTest, EnterBeginsAChatByDefault) {
    constexpr uint8_t KEY_ENTER = 0x0D;
    EnterWorld();
    const SKeySettingLineItem* item = m_keys->GetCommandKey("BeginChat()");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->strKey, "ENTER");
    EXPECT_EQ(item->eConfigType, key_setting_config_default);
    m_pWorld->OnKeyDown(KEY_ENTER);
    m_pWorld->OnKeyUp(KEY_ENTER);
    // The held modifier is part of the key text, so "SHIFT+ENTER" does not fall back to the
    // binding of "ENTER".
    g_held[0x10] = true;   // SHIFT+ENTER is bound to nothing
    m_pWorld->OnKeyDown(KEY_ENTER);
    EXPECT_EQ(m_raised.calls, (std::vector<std::string>{"BeginChat(1)", "BeginChat(2)"}));
}

TEST_F(UiKeySettingTest, SystemButtonsShowTheirBoundKeys) {
    EnterWorld();
    const ui::QvUiRichText* hint = W("layWorld.frSystemButton.cbItem")->GetHintRichText();
    ASSERT_NE(hint, nullptr);
    ASSERT_EQ(hint->Lines().size(), 1u);
    const auto& items = hint->Lines()[0].items;
    // The hint reads as the name and "(I)", but in three pieces, because the key has a colour of
    // its own.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].text, std::string(UiText("msg_hint_item")) + "(");
    EXPECT_EQ(items[1].text, "I");
    EXPECT_EQ(items[1].color, 0xffaacc00u);
    EXPECT_EQ(items[2].text, ")");
}

TEST_F(UiKeySettingTest, TheWindowShowsRowsTitlesAndUnsetSlots) {
    EnterWorld();
    // Empties the table that "SetUser" loaded, so rows 0 to 2 are the sample's and the other 12
    // lines of the window have nothing to show.
    m_keys->_ClearKeySettingLines();
    LoadTable(*m_keys, "#Title\nBag I ToggleItem()\nOne 1 MainShortcut(0)\n");
    // Gives the slot a key text with the source "none", a mix that shows which of the two the
    // button goes by.
    ASSERT_TRUE(m_keys->_SetNewKey(&m_keys->GetLine(2)->aItem[1], "F9", key_setting_config_none, false));
    m_keys->Show();
    EXPECT_TRUE(W("layWorld.frmKeySetting")->IsVisible());
    for (int i = 0; i < CUiKeySetting::SHOW_LINES; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(W(("layWorld.frmKeySetting.lbLine" + std::to_string(i)).c_str())->IsVisible(), i < 3);
    }
    EXPECT_EQ(W("layWorld.frmKeySetting.lbLine0")->GetText(), "Title");
    EXPECT_FALSE(W("layWorld.frmKeySetting.btLine0Col0")->IsVisible()) << "a title has no keys";
    EXPECT_EQ(W("layWorld.frmKeySetting.btLine1Col0")->GetText(), "I");
    EXPECT_EQ(W("layWorld.frmKeySetting.btLine1Col1")->GetText(), UiText("key_setting_unset1"));
    EXPECT_EQ(W("layWorld.frmKeySetting.btLine2Col1")->GetText(), UiText("key_setting_unset1"))
        << "a slot without a source shows as unset whatever its text";
    EXPECT_FALSE(W("layWorld.frmKeySetting.btLine3Col0")->IsVisible());
    m_keys->Hide();
    EXPECT_FALSE(W("layWorld.frmKeySetting")->IsVisible());
}

TEST_F(UiKeySettingTest, CaptureAssignsTheCombinationHeldWhenTheLastKeyWentDown) {
    EnterWorld();
    m_keys->Show();
    Click("layWorld.frmKeySetting.btLine1Col1");   // the second slot of the first command row
    ASSERT_NE(m_keys->GetCurLineItem(), nullptr);
    EXPECT_TRUE(W("layWorld.frmKeySetting.edtNewKey")->IsVisible());
    const SKeySettingLine* line = m_keys->GetCurLineItem()->pLine;
    PressKey(0x11);
    PressKey(KEY_A);
    EXPECT_EQ(m_keys->GetNewKeySetting(), "CTRL+A");
    // Only the state changes, without a key-up. If the repeated key-down built the text again, it
    // would lose control and become "A".
    g_held[0x11] = false;
    (void)m_desktop->OnKeyDown(KEY_A);   // a repeated key-down changes nothing
    EXPECT_EQ(m_keys->GetNewKeySetting(), "CTRL+A");
    // The first release ends the capture, though no key-up for control has arrived.
    ReleaseKey(KEY_A);
    EXPECT_EQ(line->aItem[1].strKey, "CTRL+A");
    // The role box is not checked, so the new key belongs to the account.
    EXPECT_EQ(line->aItem[1].eConfigType, key_setting_config_account);
    EXPECT_FALSE(W("layWorld.frmKeySetting.edtNewKey")->IsVisible());
    EXPECT_EQ(W("layWorld.frmKeySetting.btLine1Col1")->GetText(), "CTRL+A");

    // Control, alt and F1.
    Click("layWorld.frmKeySetting.btLine1Col1");
    PressKey(0x11);
    PressKey(0x12);
    PressKey(KEY_F1);
    ReleaseKey(KEY_F1);
    EXPECT_EQ(line->aItem[1].strKey, "CTRL+ALT+F1");
    ReleaseKey(0x12);
    ReleaseKey(0x11);

    // The slot stays chosen after its capture has ended, so this button unbinds it without another
    // click on the key button.
    Click("layWorld.frmKeySetting.btCancelKeySetting");   // unbind
    EXPECT_EQ(line->aItem[1].strKey, "UNSET");
    EXPECT_EQ(line->aItem[1].eConfigType, key_setting_config_none);
}

// The chosen slot points into a row that the table owns. Each way of emptying the table frees that
// row, so the pointer must be cleared with it or the next release would write into freed memory.
TEST_F(UiKeySettingTest, EmptyingTheTableForgetsTheSlotBeingCaptured) {
    EnterWorld();
    m_keys->Show();
    for (const char* emptier : {"layWorld.frmKeySetting.btRestoreDefault", "layWorld.frmKeySetting.ckbRoleSpecify", ""}) {
        SCOPED_TRACE(emptier);
        Click("layWorld.frmKeySetting.btLine1Col0");
        ASSERT_NE(m_keys->GetCurLineItem(), nullptr);
        // Leaves a capture open with a key down, so its release is still to come when the rows go.
        PressKey(KEY_A);
        if (*emptier) {
            Click(emptier);
        } else {
            EnterWorld();   // "SetUser" reloads
        }
        EXPECT_EQ(m_keys->GetCurLineItem(), nullptr);
        m_keys->_OnKeySettingUp(KEY_A);                        // a pending release
        Click("layWorld.frmKeySetting.btCancelKeySetting");   // and unbind find nothing to touch
        g_held[KEY_A] = false;
    }
    // A was not bound in any of the passes, and the unbind click did not empty a slot of the new
    // table.
    EXPECT_EQ(Row("ToggleItem()")->aItem[0].strKey, "I");
}

TEST_F(UiKeySettingTest, ScrollingMovesTheTopRowAndNeverDividesByNothing) {
    EnterWorld();
    m_keys->Show();
    auto* bar = dynamic_cast<ui::QvUiScrollBar*>(W("layWorld.frmKeySetting.sbScrollBar"));
    ASSERT_NE(bar, nullptr);
    bar->SetRange(0, 100, 0, -1);
    const int rows = m_keys->GetLineCount();
    ASSERT_GT(rows, 15);
    bar->SetValue(50);
    // The top row is the row count times the bar's value over its maximum, in whole numbers: 31
    // rows at 50 of 100 give row 15.
    EXPECT_EQ(m_keys->GetCurShowTopLine(), rows * 50 / 100);
    EXPECT_EQ(W("layWorld.frmKeySetting.lbLine0")->GetText(),
              m_keys->GetLine(rows * 50 / 100)->strDescription[0] == '$'
                  ? std::string(UiText(m_keys->GetLine(rows * 50 / 100)->strDescription.c_str() + 1))
                  : m_keys->GetLine(rows * 50 / 100)->strDescription);
    // The maximum is the divisor, so a bar without a range must lead to row 0 without a division.
    bar->SetRange(0, 0, 0, -1);   // no range
    m_keys->OnScroll(bar, nullptr);
    EXPECT_EQ(m_keys->GetCurShowTopLine(), 0);
    m_keys->_ClearKeySettingLines();   // no rows
    bar->SetRange(0, 100, 0, -1);
    // A file that cannot be found is a failure, while an empty one below is a success that adds no
    // rows.
    EXPECT_TRUE(m_keys->_LoadKeySettingFile("misc/empty.dat", key_setting_config_default) == false);
    WriteFile(m_dir.Path() / "misc/empty.dat", "");
    EXPECT_TRUE(m_keys->_LoadKeySettingFile("misc/empty.dat", key_setting_config_default));
    bar->SetValue(70);
    EXPECT_EQ(m_keys->GetCurShowTopLine(), 0);
}

TEST_F(UiKeySettingTest, OkSavesTheChosenFileRaisesTheChangeAndCloses) {
    EnterWorld();
    const std::string accountBefore = ReadFile(AccountFile());
    m_keys->Show();
    Click("layWorld.frmKeySetting.ckbRoleSpecify");
    Click("layWorld.frmKeySetting.btLine1Col1");
    PressKey(KEY_F2);
    ReleaseKey(KEY_F2);
    Click("layWorld.frmKeySetting.btOK");
    EXPECT_EQ(ReadFile(AccountFile()), accountBefore) << "the role box keeps the account's file as it was";
    // Only the one slot set under the role box is written; the defaults loaded beside it are not
    // copied into the player's file.
    EXPECT_EQ(ReadFile(RoleFile()), "bind F2 ToggleAttribute()\r\n");
    EXPECT_FALSE(m_keys->IsShown());
    // The captured F2 ran no command of the game, and OK raised the change once.
    EXPECT_EQ(m_raised.calls, std::vector<std::string>{"KeySettingChange"});

    // Cancel keeps changes in memory only.
    m_keys->Show();
    Click("layWorld.frmKeySetting.btLine2Col1");
    PressKey(KEY_F1);
    ReleaseKey(KEY_F1);
    Click("layWorld.frmKeySetting.btCancel");
    EXPECT_FALSE(m_keys->IsShown());
    EXPECT_EQ(ReadFile(RoleFile()), "bind F2 ToggleAttribute()\r\n");
    // The key stays in the table and keeps working, though the file does not have it; the next
    // load would drop it.
    EXPECT_EQ(Row("ToggleMagicWeapon()")->aItem[1].strKey, "F1");
}

TEST_F(UiKeySettingTest, TheConsoleCommandTogglesTheWindowAndDumpsEachSlot) {
    EnterWorld();
    qv_base::QvBase* base = qv_base::QvBase::GetPublished();
    ASSERT_TRUE(base && base->GetCommandMgr());
    // The command prints to the log it is given, so the test hands it one of its own and records
    // the text.
    qv_base::SmartPtr<qv_base::QvLog> out{new qv_base::QvLog("keysetting")};
    qv_test::ScopedLogRecorder output{*out};
    EXPECT_TRUE(base->GetCommandMgr()->ExecuteLine("keysetting", out, 0));
    EXPECT_TRUE(m_keys->IsShown());
    EXPECT_TRUE(base->GetCommandMgr()->ExecuteLine("keysetting dump", out, 0));
    EXPECT_TRUE(output.Contains("ToggleItem() 0 I default\nToggleItem() 1 UNSET none\n")) << output.Text();
    EXPECT_TRUE(output.Contains("MainShortcut(0) 0 1 default")) << output.Text();
    // This call hides the window, which also shows that the dump before it did not toggle it.
    EXPECT_TRUE(base->GetCommandMgr()->ExecuteLine("keysetting", out, 0));
    EXPECT_FALSE(m_keys->IsShown());
}

TEST_F(UiKeySettingTest, EverySampleDefaultKeyCanBePressedAndRunsAPlayerCommand) {
    EnterWorld();
    std::set<std::string> names;
    for (const auto& [code, name] : m_keys->GetVirtualKeys()) names.insert(name);
    int bound = 0;
    for (int i = 0; i < m_keys->GetLineCount(); ++i) {
        const SKeySettingLine& line = *m_keys->GetLine(i);
        if (line.eType != key_setting_line_description) continue;
        SCOPED_TRACE(line.strCommand);
        EXPECT_EQ(line.strDescription[0], '$');
        EXPECT_STRNE(UiText(line.strDescription.c_str() + 1), "") << "a row's name has a text";
        // The event's name is the part before the bracket: "MainShortcut(0)" is looked up as
        // "MainShortcut".
        const qv_base::QvEventDef* event =
            qv_base::QvEvent::FindEventDef(line.strCommand.substr(0, line.strCommand.find('(')).c_str());
        ASSERT_NE(event, nullptr);
        EXPECT_TRUE(event->GetFlags() & qv_base::ED_COMMAND);
        for (const SKeySettingLineItem& item : line.aItem) {
            if (item.strKey == CUiKeySetting::UNSET) continue;
            std::string key = item.strKey;
            // One pass is enough because key texts hold their modifiers in this same order:
            // "CTRL+ALT+F1" loses "CTRL+", then "ALT+", and leaves "F1".
            for (const char* modifier : {"SHIFT+", "CTRL+", "ALT+"})
                if (key.rfind(modifier, 0) == 0) key.erase(0, std::strlen(modifier));
            EXPECT_TRUE(names.count(key)) << item.strKey << " names no key";
            ++bound;
        }
    }
    // Without a lower limit the test would also pass on an empty table. The count is of bound
    // slots, not of rows.
    EXPECT_GE(bound, 30);
}

}  // namespace
