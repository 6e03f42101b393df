/*
 * Drives the menu through its table loader, its broadcast events and its widget handlers, then
 * checks the lines on screen, the listener calls and the chat sent. The fixture starts the client,
 * shows the world layer, takes the menu that layer owns and hooks chat sending to a recorder.
 * Tests write a small table to disk, load it, open a menu for a made-up target and hide it with
 * HideNow, so the closing calls have run before the results are compared.
 */
#include "ui_popmenu.h"

#include "game_user.h"
#include "game_world.h"
#include "gs_chat_send.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qvui_popupmenu.h"
#include "ui_layer_world.h"
#include "ui_test_util.h"
#include "qv_decl_shared_events.h"

#include <fstream>
#include <string>
#include <vector>

namespace {

// The listener side: every call as "name:mode:cmd".
class CMenuClient final : public qv_base::QvObject {
public:
    void OnA(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string& cmd) { Log("A", target, mode, cmd); }
    void OnB(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string& cmd) { Log("B", target, mode, cmd); }
    // The target's name follows the command: "A:2:a10:Bo" is listener A, mode 2, command "a10",
    // target "Bo". A null target is logged as "-".
    void Log(const char* name, SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string& cmd) {
        calls.push_back(std::string(name) + ":" + std::to_string(int(mode)) + ":" + cmd + ":" +
                        (target ? target->strName : "-"));
    }
    std::vector<std::string> calls;
};

std::vector<std::string> g_sentChat;
void RecordChat(uint32_t channel, const char* text, int32_t, int32_t, uint32_t) {
    g_sentChat.push_back(std::to_string(channel) + ":" + text);
}

class UiPopmenuTest : public ClientUiTest {
protected:
    void SetUp() override {
        ClientUiTest::SetUp();
        // Each ASSERT ends the setup on failure, so the pointers taken further down are not
        // reached without a stage, a root and a world layer.
        ASSERT_TRUE(m_client->CreateStage("gs_game", nullptr));
        ASSERT_TRUE(StartRoot());
        m_root->ShowLayer(UiMain::LAYER_WORLD);
        ASSERT_NE(GetWorldLayer(), nullptr);
        m_pMenu = &GetWorldLayer()->GetPopmenu();
        ASSERT_EQ(GetUiPopmenu(), m_pMenu);
        m_pWidget = dynamic_cast<ui::QvUiPopupMenu*>(m_desktop->GetPopupMenu());
        ASSERT_NE(m_pWidget, nullptr);
        // The log is global and outlives a test, so what an earlier one sent has to be dropped.
        g_sentChat.clear();
        SetChatSendHook(&RecordChat);
    }
    void TearDown() override {
        // The hook is global as well; it goes before the client is torn down and does not leak
        // into other tests.
        SetChatSendHook(nullptr);
        ClientUiTest::TearDown();
    }
    // Loads a table written into the scratch folder.
    bool Load(const std::string& text) {
        {
            // The inner block closes the stream before the file is read back. Binary mode keeps
            // the line ends exactly as the table spells them.
            std::ofstream out("popmenu_test.csv", std::ios::binary | std::ios::trunc);
            out << text;
        }
        return m_pMenu->InitFromFile("popmenu_test.csv");
    }
    // Reads the widget and not the menu's own list, so a comparison also proves that Rebuild
    // carried the entries over.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (int32_t i = 0; i < m_pWidget->GetItemCount(); ++i) lines.push_back(m_pWidget->GetItemText(i));
        return lines;
    }
    // Plays both halves of a user's choice: the handler reaches the chosen entry only, and the
    // hide that follows is what closes them all.
    void Choose(int32_t line) {
        ui::SUiEventArgs args(ui::UI_EVENT_MENU_CHOSEN, line);
        m_pMenu->OnItemClick(m_pWidget, &args);
        m_pWidget->HideNow();
    }

    CUIPopmenu* m_pMenu = nullptr;
    ui::QvUiPopupMenu* m_pWidget = nullptr;
    CMenuClient m_menuClient;
    // A member, so the pointer sent with g_evSetUser stays valid until TearDown has finished.
    CGameUser m_user;
};

const char* const TABLE =
    "STRID,title,target,cmd,priv,order,bgcolor,textcolor\r\n"
    "ID,title,target,cmd,priv,order,bg,text\r\n"
    "Trade,Trade with $param1$,,,0,30,#FF101010,#FF00FF00\r\n"
    "Banish,Banish old,,,0,40,,\r\n"
    "Banish,Banish,,,0,7,x,#\r\n"
    "Secret,Secret,,,5,1,,\r\n"
    ",Look $name$,player,//look $objid$,0,50,,#FFFFFF80\r\n"
    ",Greet $name$,player,//greet $name$,0,60,,\r\n"
    ",Kick,player,//kick $objid$,3,70,,\r\n"
    ",Feed,pet,//feed $objid$,0,80,,\r\n";

TEST_F(UiPopmenuTest, TheTableReadsColoursOrdersAndKeysAndNeedsAnIdRowAfterItsFirstLine) {
    ASSERT_TRUE(Load(TABLE));
    const SPopmenuConfig* trade = m_pMenu->FindConfig("Trade");
    ASSERT_NE(trade, nullptr);
    EXPECT_EQ(trade->dwTextColor, 0xFF00FF00u);
    EXPECT_EQ(trade->dwBgColor, 0xFF101010u);
    EXPECT_EQ(trade->nOrder, 30);
    // The later row of a key wins; a one-character colour cell reads 0.
    const SPopmenuConfig* banish = m_pMenu->FindConfig("Banish");
    ASSERT_NE(banish, nullptr);
    EXPECT_EQ(banish->strTitle, "Banish");
    EXPECT_EQ(banish->nOrder, 7);
    EXPECT_EQ(banish->dwBgColor, 0u);
    EXPECT_EQ(banish->dwTextColor, 0u);
    EXPECT_EQ(m_pMenu->GetExtendRows().size(), 4u);

    struct Case {
        const char* cell;
        uint32_t colour;
    };
    // "#FFFFFFFFFF" has ten digits and saturates at the largest 32-bit value; "#zz" stops before
    // its first digit.
    for (const Case& c : {Case{"#FF00FF00", 0xFF00FF00u}, Case{"", 0u}, Case{"#", 0u}, Case{"#12", 0x12u},
                          Case{"#FFFFFFFFFF", 0xFFFFFFFFu}, Case{"#zz", 0u}}) {
        SCOPED_TRACE(c.cell);
        EXPECT_EQ(CUIPopmenu::ParseColor(c.cell), c.colour);
    }
    EXPECT_EQ(CUIPopmenu::ParseInt("12abc"), 12);
    EXPECT_EQ(CUIPopmenu::ParseInt("-4"), -4);
    EXPECT_EQ(CUIPopmenu::ParseInt("x"), 0);
    EXPECT_EQ(CUIPopmenu::ParseInt("99999999999"), INT32_MAX);

    // A table whose only "ID" is in its first line, one without any, and a
    // missing file fail and leave the loaded rows as they were.
    EXPECT_FALSE(Load("ID,STRID,title\r\nTrade,x,y\r\n"));
    EXPECT_FALSE(Load("STRID,title\r\nTrade,x\r\n"));
    EXPECT_FALSE(m_pMenu->InitFromFile("no_such_popmenu.csv"));
    // The old key is still found because a load swaps its rows in only after the "ID" check and
    // the whole read.
    EXPECT_NE(m_pMenu->FindConfig("Trade"), nullptr);
}

TEST_F(UiPopmenuTest, EntriesAreOrderedBuiltinRowsReplaceTheArgumentsAndChoosingClosesEveryEntry) {
    ASSERT_TRUE(Load(TABLE));
    SPopmenuObject target{0, "Bo", SPopmenuObject::TYPE_OTHER, false};   // offline: no extended entries
    m_pMenu->Show(&target);
    EXPECT_FALSE(m_pWidget->IsVisible());   // nobody added an entry
    m_pMenu->AddItem<CMenuClient, &CMenuClient::OnA>(&m_menuClient, &target, "ten", "a10", 10, 0, 0, "", "");
    m_pMenu->AddItem<CMenuClient, &CMenuClient::OnB>(&m_menuClient, &target, "five", "b5", 5, 0, 0xFF123456, "", "");
    m_pMenu->AddItem<CMenuClient, &CMenuClient::OnA>(&m_menuClient, &target, "ten again", "a10b", 10, 0, 0, "", "");
    // "builtin": the row's title, colours and order; the 100 is ignored.
    m_pMenu->AddItem<CMenuClient, &CMenuClient::OnB>(&m_menuClient, &target, "Trade", "builtin", 100, 0, 0, "Mo", "");
    // Neither this nor the next call makes an entry: "Missing" has no row, and "Secret" asks for a
    // higher level than the player has here. Their listeners are dropped too and do not show up in
    // the call log.
    m_pMenu->AddItem<CMenuClient, &CMenuClient::OnB>(&m_menuClient, &target, "Missing", "builtin", 1, 0, 0, "", "");
    m_pMenu->AddItem<CMenuClient, &CMenuClient::OnB>(&m_menuClient, &target, "Secret", "builtin", 1, 0, 0, "", "");
    EXPECT_TRUE(m_pWidget->IsVisible());
    // The orders are 5, 10, 10 and 30: equal ones stay as added, and "Trade" takes the 30 of its
    // row.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"five", "ten", "ten again", "Trade with Mo"}));
    std::vector<uint32_t> colours;
    std::vector<int32_t> indexes;
    for (const SPopmenuItem& item : m_pMenu->GetItems()) {
        colours.push_back(item.dwTextColor);
        indexes.push_back(item.nIndex);
    }
    // The explicit colour is kept, the two zeros became white, and the last one comes from the
    // table.
    EXPECT_EQ(colours, (std::vector<uint32_t>{0xFF123456u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFF00FF00u}));
    // Numbered by position and not by arrival: "five" was added second and has index 0.
    EXPECT_EQ(indexes, (std::vector<int32_t>{0, 1, 2, 3}));

    // Entering and leaving a line call its entry; choosing one calls it with
    // mode 1, then every entry with mode 4, and the target is reset.
    ui::SUiEventArgs enter(ui::UI_EVENT_MENU_ENTER, 1);
    m_pMenu->OnItemEnter(m_pWidget, &enter);
    m_pMenu->OnItemLeave(m_pWidget, &enter);
    Choose(3);
    // "B:1::Bo" has no command because "Trade" is a builtin row. The closing calls run in list
    // order and still name "Bo", as the target is reset only after them.
    EXPECT_EQ(m_menuClient.calls, (std::vector<std::string>{"A:2:a10:Bo", "A:3:a10:Bo", "B:1::Bo", "B:4:b5:Bo",
                                                            "A:4:a10:Bo", "A:4:a10b:Bo", "B:4::Bo"}));
    EXPECT_TRUE(m_pMenu->GetTarget().strName.empty());
    // A line no entry has does nothing.
    m_menuClient.calls.clear();
    // The hide put the four entries back with indexes 0 to 3, so they are there to be searched and
    // 9 matches none.
    ui::SUiEventArgs none(ui::UI_EVENT_MENU_CHOSEN, 9);
    m_pMenu->OnItemClick(m_pWidget, &none);
    EXPECT_TRUE(m_menuClient.calls.empty());
}

TEST_F(UiPopmenuTest, ExtendedEntriesNeedAnOnlineTargetAnIdAndANameThatCannotChangeTheCommand) {
    ASSERT_TRUE(Load(TABLE));
    struct Case {
        SPopmenuObject target;
        std::vector<std::string> lines;
    };
    // "Kick" appears in no case, since its level 3 is above the player's here.
    const Case cases[] = {
        {{42, "Bo", SPopmenuObject::TYPE_PLAYER, true}, {"Look Bo", "Greet Bo"}},
        // A name from a list (id 0): no entry that needs the id.
        {{0, "Bo", SPopmenuObject::TYPE_PLAYER, true}, {"Greet Bo"}},
        {{42, "Bo", SPopmenuObject::TYPE_PLAYER, false}, {}},
        {{42, "Cat", SPopmenuObject::TYPE_PET, true}, {"Feed"}},
        {{42, "Trader", SPopmenuObject::TYPE_NPC, true}, {}},
        // Names that would change a sent command get no entry that sends them.
        {{42, "Bo //kick 1", SPopmenuObject::TYPE_PLAYER, true}, {"Look Bo //kick 1"}},
        {{42, "Bo;x", SPopmenuObject::TYPE_PLAYER, true}, {"Look Bo;x"}},
        {{42, std::string("Bo\x01", 3), SPopmenuObject::TYPE_PLAYER, true}, {std::string("Look Bo\x01", 8)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.strName);
        SPopmenuObject target = c.target;
        // Opening through the event also proves that loading the table subscribed the menu.
        qv_base::qvGetEngineBroadcast()->SendEvent(&g_evPopPopmenu, static_cast<void*>(&target));
        EXPECT_EQ(Lines(), c.lines);
        EXPECT_EQ(m_pWidget->IsVisible(), !c.lines.empty());
        m_pWidget->HideNow();
    }
    // Choosing an extended entry sends its command on channel 1.
    SPopmenuObject bo{42, "Bo", SPopmenuObject::TYPE_PLAYER, true};
    m_pMenu->Show(&bo);
    Choose(0);
    // Exactly one message is expected: the closing call that follows the click must not send
    // again.
    EXPECT_EQ(g_sentChat, (std::vector<std::string>{"1://look 42"}));

    // A privileged player sees the privileged row.
    m_user.SetName("Hero");
    // Level 3 equals what "Kick" asks for, so this checks that an equal level is enough.
    m_user.SetPrivLevel(3);
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evSetUser, static_cast<void*>(&m_user));
    m_pMenu->Show(&bo);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Look Bo", "Greet Bo", "Kick"}));
    m_pWidget->HideNow();
}

TEST_F(UiPopmenuTest, ReflashRebuildsTheOpenMenuOfTheSameNameOnly) {
    ASSERT_TRUE(Load(TABLE));
    SPopmenuObject bo{42, "Bo", SPopmenuObject::TYPE_PLAYER, true};
    m_pMenu->Show(&bo);
    EXPECT_EQ(Lines().size(), 2u);
    SPopmenuObject other{7, "Mo", SPopmenuObject::TYPE_PLAYER, true};
    // Another name makes the handler return before it touches the position flag or the target.
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evReflashPopmenu, static_cast<void*>(&other));
    EXPECT_FALSE(m_pMenu->IsKeepPosition());
    EXPECT_EQ(m_pMenu->GetTarget().strName, "Bo");
    // The same name: rebuilt in place (the id it now carries is used).
    SPopmenuObject renamed{0, "Bo", SPopmenuObject::TYPE_PLAYER, true};
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evReflashPopmenu, static_cast<void*>(&renamed));
    EXPECT_TRUE(m_pMenu->IsKeepPosition());
    // The new record has id 0, so "Look", whose command needs the id, drops out and "Greet"
    // remains.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Greet Bo"}));
    m_pWidget->HideNow();
    EXPECT_FALSE(m_pMenu->IsKeepPosition());
    // No menu open: a null record does nothing.
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evReflashPopmenu, static_cast<void*>(nullptr));
    // Hiding emptied the target's name, so the null refresh returns before it gets to Show.
    EXPECT_FALSE(m_pWidget->IsVisible());
    EXPECT_FALSE(m_pMenu->IsKeepPosition());
}

}  // namespace
