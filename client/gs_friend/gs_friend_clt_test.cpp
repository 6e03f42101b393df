// The friend client in the client-system harness: the server's four events
// delivered as packets, the notices, the requests on the wire, the
// connection window on the sample interface (pages, sorted lists, row
// colours and hints, button states, add boxes, right presses) and the popup
// entries with their conditions and handlers.
#include "gs_friend_clt.h"

#include "gs_harness.h"

#include "client_social.h"
#include "game_formula.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_chat_system.h"
#include "gs_friend_sort.h"
#include "gs_team.h"
#include "qv_declarations.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event.h"
#include "qv_event_broadcast.h"
#include "qv_mem_packet.h"
#include "qv_test_files.h"
#include "qv_test_log.h"
#include "qvui_check_button.h"
#include "qvui_desktop.h"
#include "qvui_editbox.h"
#include "qvui_input_box.h"
#include "qvui_listbox.h"
#include "res_language.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace friend_client_test {

using Texts = std::vector<std::string>;
using C = CGameSystemFriendClt;

// The chat system's system lines, as the notices reach it.
class CFriendTestChat final : public CGameSystemChatShared {
    QV_OBJECT_DECLARE(CFriendTestChat)

public:
    bool Init(qv_base::QvIni*) override { return true; }
    void Tick(int32_t) override {}
    void Shutdown() override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
    void SendSystemMsg(int32_t channel, const std::string& text, CGameCreature* to, CGameCreature* from,
                       SChatItemPacket* items, int32_t flags) override {
        lines.push_back(std::to_string(channel) + "/" + std::to_string(flags) + (to || from || items ? "/extra" : "") +
                        " " + text);
    }
    void SendSystemMsgWithItemIds(int32_t, const std::string&, intptr_t, intptr_t, int32_t, const int32_t*,
                                  int32_t) override {}
    Texts lines;
};

// A "team" system, for the team button's condition.
class CFriendTestTeam final : public CGameSystemTeamShared {
    QV_OBJECT_DECLARE(CFriendTestTeam)

public:
    bool Init(qv_base::QvIni*) override { return true; }
    void Tick(int32_t) override {}
    void Shutdown() override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
    CTeam* GetTeamOf(const CGameCreature*) override { return nullptr; }
    CTeam* GetTeamOfMember(int64_t) override { return nullptr; }
};

// The popup menu: every key is in the table, entries kept by key.
class CRecordingPopmenu final : public IUiPopmenu {
public:
    void AddListenerItem(std::unique_ptr<CPopmenuListener> listener, SPopmenuObject*, const std::string& text,
                         const std::string& cmd, int32_t order, uint32_t, uint32_t, const std::string&,
                         const std::string&) override {
        keys.push_back(text);
        EXPECT_EQ(cmd, "builtin");
        EXPECT_EQ(order, 100);
        listeners.push_back(std::move(listener));
    }
    bool GetItemConfig(SPopmenuObject*, SPopmenuItem*, const std::string&) override { return true; }
    bool CopyText(const std::string& text) override {
        copied = text;
        return true;
    }
    void Choose(const std::string& key, SPopmenuObject& target, EMode mode = PM_CLICK) {
        for (size_t i = 0; i < keys.size(); ++i)
            if (keys[i] == key) listeners[i]->Invoke(&target, mode, "");
    }
    Texts keys;
    std::vector<std::unique_ptr<CPopmenuListener>> listeners;
    std::string copied;
};

// The chat client's side: its copy-name entry and the private chat.
class CRecordingSocialChat final : public ISocialChat {
public:
    void AddCopyNameItem(IUiPopmenu& menu, SPopmenuObject* target) override {
        menu.AddListenerItem(nullptr, target, "CopyName", "builtin", 100, 0, 0, "", "");
    }
    void StartPrivateChat(const std::string& name) override { privateChats.push_back(name); }
    Texts privateChats;
};

class CRecordingTeam final : public ITeamInviteByName {
public:
    bool CanInviteName(const std::string& name) override { return name != "full"; }
    void InviteByName(const std::string& name) override { invited.push_back(name); }
    Texts invited;
};

// Records the popup targets the window raises.
class CPopmenuEvents : public qv_base::QvObject {
public:
    void OnPop(void* target) { Record("pop", target); }
    void OnReflash(void* target) { Record("reflash", target); }
    void Record(const char* kind, void* target) {
        const auto* object = static_cast<SPopmenuObject*>(target);
        lines.push_back(std::string(kind) + " " + object->strName + " id=" + std::to_string(object->nId) +
                        " type=" + std::to_string(object->nType) + " online=" + (object->bOnline ? "1" : "0"));
    }
    Texts lines;
};

struct SRow {
    uint64_t id;
    const char* name;
    uint16_t relation;
    uint8_t vavudi;
};

std::vector<uint8_t> Bytes(const qv_base::QvMemPacket& packet) {
    return std::vector<uint8_t>(packet.GetBuffer(), packet.GetBuffer() + packet.GetBytePos());
}

void WriteRow(qv_base::QvMemPacket& packet, const SRow& row) {
    SFriendUser user;
    user.id = row.id;
    user.name = row.name;
    user.relation = row.relation;
    user.vavudi = row.vavudi;
    user.Serialize(packet);
}

constexpr uint64_t LOCAL_DB_ID = 0x700000009ull;

struct FriendHarnessTest : gs_harness::GsHarnessTest {
    qv_test::ScratchDir texts{"qv_friend_texts"};
    CGameSystemFriendClt* friends = nullptr;
    CFriendTestChat* chat = nullptr;
    CRecordingPopmenu menu;
    CRecordingSocialChat socialChat;
    CPopmenuEvents popEvents;
    std::vector<qv_base::QvEventListener*> listeners;

    virtual bool WithDesktop() const { return false; }
    virtual bool WithTeam() const { return true; }
    void SetUp() override {
        GsHarnessTest::SetUp();
        ASSERT_TRUE(qvDeclareAll());
        // The texts are their keys but for the formats, so a test reads which
        // was chosen; read before the sample interface's, they win.
        ASSERT_TRUE(qv_test::WriteFile(texts.Path() / "message.csv",
                                       "STRID,LAN\n"
                                       "msg_friend_leaveworld,%s left\nmsg_friend_enterworld,%s came\n"
                                       "msg_friend_user_info_flag,%s|%s|%s|%d|%s\nmsg_friend_user_info_flag1,none\n"
                                       "msg_friend_vavudi,on\nmsg_friend_offline,off\nparty_em,Emei\n"
                                       "msg_friend_title,Friends\nmsg_enemy_title,Enemies\nmsg_block_title,Blocked\n"));
        ASSERT_TRUE(AddLanguageTable((texts.Path() / "message.csv").string().c_str(), nullptr));
        SetMessageTextLookup(&GetMessageText);   // the party names
        if (WithDesktop()) {
            ASSERT_TRUE(StartDesktop(QV_DATA_DIR));
        }
        ASSERT_TRUE(Start(std::string("chat = CFriendTestChat\n") + (WithTeam() ? "team = CFriendTestTeam\n" : "") +
                          "friend = CGameSystemFriendClt"));
        friends = GetFriendClt(&world);
        chat = dynamic_cast<CFriendTestChat*>(world.GetGameSystem("chat"));
        ASSERT_NE(friends, nullptr);
        ASSERT_NE(chat, nullptr);
        SetChatWorld(&world);
        user->SetName("Me");
        user->SetDbId(int64_t(LOCAL_DB_ID));
        SetUiPopmenu(&menu);
        SetSocialChat(&socialChat);
        qv_base::QvEventBroadcast* events = qv_base::qvGetEngineBroadcast();
        listeners.push_back(events->AddListener(&g_evPopPopmenu, &popEvents, &CPopmenuEvents::OnPop));
        listeners.push_back(events->AddListener(&g_evReflashPopmenu, &popEvents, &CPopmenuEvents::OnReflash));
    }
    void TearDown() override {
        for (qv_base::QvEventListener* listener : listeners) qv_base::qvGetEngineBroadcast()->RemoveListener(listener);
        SetUiPopmenu(nullptr);
        SetSocialChat(nullptr);
        SetTeamInviteByName(nullptr);
        SetCallFriendInput(nullptr);
        SetChatWorld(nullptr);
        world.Shutdown();
        GsHarnessTest::TearDown();
        SetMessageTextLookup(nullptr);
        ReleaseLanguageTables();
    }

    // A server event through the client's network event set, as the world
    // stage hands it to the system.
    bool Deliver(const qv_base::QvEventDef& event, std::initializer_list<qv_base::QvArg> args) {
        qv_base::QvMemPacket out(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
        out.BeginWrite();
        GetServerClientEventSet()->SetSide(1);
        const bool written = qv_base::QvEvent::WriteToPacket(&out, &event, int(args.size()), args.begin());
        GetServerClientEventSet()->SetSide(0);
        if (!written) return false;
        qv_base::QvMemPacket in;
        if (!in.LoadData(out.GetBuffer(), out.GetContentBytes(), out.GetBitBuffer(), out.GetContentBits())) return false;
        return client->GetClientSender().ReceiveEvent(&in, friends);
    }
    void UpdateAll(std::initializer_list<SRow> rows) {
        qv_base::QvMemPacket packet;
        packet.BeginWrite();
        packet.WriteValue(uint32_t(rows.size()));
        for (const SRow& row : rows) WriteRow(packet, row);
        ASSERT_TRUE(Deliver(g_evs2c_friend_update_all_user, {&packet}));
    }
    void Update(const SRow& row) {
        qv_base::QvMemPacket packet;
        packet.BeginWrite();
        WriteRow(packet, row);
        ASSERT_TRUE(Deliver(g_evs2c_friend_update_user, {&packet}));
    }
    std::vector<uint64_t> Ids(uint16_t mask) {
        std::vector<SFriendUser*> found;
        friends->GetData().CollectByGroup(mask, found);
        std::vector<uint64_t> ids;
        for (const SFriendUser* user : found) ids.push_back(user->id);
        return ids;
    }
    // The arguments of the sent messages not read yet, after the header.
    Texts TakeSent() {
        Texts out;
        for (; sentRead < sent.size(); ++sentRead) {
            const std::string line = sent[sentRead].Describe();
            out.push_back(line.substr(0, 4) + line.substr(line.find(" | ")));
        }
        return out;
    }
};

}  // namespace friend_client_test

using namespace friend_client_test;

QV_EVENT_MAP_NONE(CFriendTestChat);
QV_OBJECT_IMPLEMENT(CFriendTestChat, CGameSystemChatShared, 0);
QV_EVENT_MAP_NONE(CFriendTestTeam);
QV_OBJECT_IMPLEMENT(CFriendTestTeam, CGameSystemTeamShared, 0);

// The comparators of the lists: descending keys, a flag byte compared as the
// byte, the first differing key deciding, equal elements unordered.
TEST(CMultiKeyLess, TheFirstDifferingKeyDecides) {
    CMultiKeyLess order;
    order.AddComp(aide::CGreater<bool>());
    order.AddComp(aide::CGreater<std::string>());
    struct Case {
        uint8_t onlineA;
        const char* nameA;
        uint8_t onlineB;
        const char* nameB;
        bool before;
    };
    const Case cases[] = {
        {1, "a", 0, "z", true},    {0, "z", 1, "a", false},  {1, "b", 1, "a", true},  {1, "a", 1, "b", false},
        {1, "a", 1, "a", false},   {1, "a", 1, "A", true},   {2, "a", 1, "b", true},  {0, "ab", 0, "a", true},
        {0, "\xB0\xA1", 0, "z", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.nameA) + " / " + c.nameB);
        const std::string nameA = c.nameA, nameB = c.nameB;
        const void* a[] = {&c.onlineA, &nameA};
        const void* b[] = {&c.onlineB, &nameB};
        EXPECT_EQ(order(a, b), c.before);
    }
    const aide::CGreater<std::string> greater;
    const std::unique_ptr<aide::CComp> copy = greater.Clone();
    const std::string x = "x", y = "y";
    EXPECT_TRUE(copy->Less(&y, &x));
    EXPECT_TRUE(copy->Equal(&x, &x));
}

// ---- the data and the server's events ----

TEST_F(FriendHarnessTest, ServerEventsKeepTheLocalPlayersData) {
    constexpr uint16_t ALL = 7;
    UpdateAll({{9, "Bo", 1, 1}, {3, "Al", 2, 0}, {5ull << 32, "Hi", 4, 0}});
    EXPECT_EQ(Ids(ALL), (std::vector<uint64_t>{3, 9, 5ull << 32}));
    // The chat client's lookup reaches the same data through the "friend" system.
    EXPECT_EQ(GetUserFriendData(user), &friends->GetData());
    EXPECT_EQ(friends->GetFriendData(uint32_t(LOCAL_DB_ID), uint32_t(LOCAL_DB_ID >> 32)), &friends->GetData());
    EXPECT_EQ(friends->GetFriendData(uint32_t(LOCAL_DB_ID >> 32), uint32_t(LOCAL_DB_ID)), nullptr);
    EXPECT_EQ(friends->GetFriendData(0, 0), nullptr);

    // An added id holds relation 0: on no list until an update gives it bits.
    ASSERT_TRUE(Deliver(g_evs2c_friend_add_user, {int32_t(0), int32_t(12)}));
    ASSERT_NE(friends->GetData().FindById(12), nullptr);
    EXPECT_EQ(Ids(ALL).size(), 3u);
    // An add for a known id leaves it as it is.
    ASSERT_TRUE(Deliver(g_evs2c_friend_add_user, {int32_t(0), int32_t(9)}));
    EXPECT_EQ(friends->GetData().FindById(9)->name, "Bo");

    // The high word first: (5, 0) is 5 * 2^32, (0, 5) would be 5.
    ASSERT_TRUE(Deliver(g_evs2c_friend_del_user, {int32_t(0), int32_t(5)}));
    EXPECT_NE(friends->GetData().FindById(5ull << 32), nullptr);
    ASSERT_TRUE(Deliver(g_evs2c_friend_del_user, {int32_t(5), int32_t(0)}));
    EXPECT_EQ(friends->GetData().FindById(5ull << 32), nullptr);
    ASSERT_TRUE(Deliver(g_evs2c_friend_del_user, {int32_t(0), int32_t(77)}));   // unknown: nothing

    // An update replaces every field, the relation bits included.
    Update({3, "Al", 4, 1});
    EXPECT_EQ(friends->GetData().FindById(3)->relation, 4);
    // "update all" with count 0 empties every list.
    UpdateAll({});
    EXPECT_EQ(friends->GetData().GetCount(), 0u);
    EXPECT_TRUE(chat->lines.empty()) << "a whole list shows no notices";
}

// An update whose record cannot be read whole stores nothing: no record under
// id 0 and no half record over a real one.
TEST_F(FriendHarnessTest, AnUpdateReadFromAFailedPacketIsNotStored) {
    qv_test::ScopedLogCapture capture(qv_test::ScopedLogCapture::Where::Root);
    UpdateAll({{4, "Al", 1, 1}});
    qv_base::QvMemPacket whole;
    whole.BeginWrite();
    WriteRow(whole, {4, "Al", 2, 0});
    for (int32_t cut : {1, 10, 21}) {
        SCOPED_TRACE(cut);
        qv_base::QvMemPacket packet;
        packet.BeginWrite();
        packet.WriteData(whole.GetBuffer(), cut);
        ASSERT_TRUE(Deliver(g_evs2c_friend_update_user, {&packet}));
        EXPECT_EQ(friends->GetData().GetCount(), 1u);
        EXPECT_EQ(friends->GetData().FindById(4)->relation, 1) << "the stored record is untouched";
    }
    EXPECT_EQ(capture.Count("friend: an update whose record cannot be read whole is dropped"), 3);
}

// Notices: only a friend before and after the update whose online state
// changes; the typed formatter fills the name and leaves a directive the
// text has too many of empty.
TEST_F(FriendHarnessTest, NoticesFollowAFriendsOnlineState) {
    UpdateAll({{1, "Bo", 1, 1}, {2, "Cy", 4, 1}, {3, "Di", 2, 1}, {4, "Ed", 1, 0}});
    struct Step {
        SRow row;
        const char* notice;   // null: none
    };
    const Step steps[] = {
        {{1, "Bo", 1, 0}, "7/18 Bo left"},   // online to offline
        {{1, "Bo", 1, 0}, nullptr},          // the same again
        {{2, "Cy", 5, 1}, nullptr},          // bit 1 added to an online enemy
        {{3, "Di", 2, 0}, nullptr},          // only blocked
        {{4, "Ed", 3, 1}, "7/18 Ed came"},   // offline to online, still a friend
        {{4, "Ed", 2, 0}, nullptr},          // no longer a friend
        {{8, "Fa", 1, 1}, nullptr},          // not known before
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.row.name);
        chat->lines.clear();
        Update(step.row);
        EXPECT_EQ(chat->lines, step.notice ? Texts{step.notice} : Texts{});
    }
    // A translation with one "%s" too many reads nothing for it.
    ReleaseLanguageTables();
    ASSERT_TRUE(qv_test::WriteFile(texts.Path() / "extra.csv", "STRID,LAN\nmsg_friend_leaveworld,%s left %s!\n"));
    ASSERT_TRUE(AddLanguageTable((texts.Path() / "extra.csv").string().c_str(), nullptr));
    chat->lines.clear();
    Update({8, "Fa", 1, 0});
    EXPECT_EQ(chat->lines, Texts{"7/18 Fa left !"});
}

// The requests on the wire: the relation bit, then the name (unchecked) or
// the id's high and low words.
TEST_F(FriendHarnessTest, RequestsGoOutAsTheFriendEvents) {
    UpdateAll({{(3ull << 32) | 2, "Al", 1, 1}});
    EXPECT_TRUE(friends->RequestAdd(4, "Bo"));
    EXPECT_TRUE(friends->RequestAdd(1, ""));
    EXPECT_TRUE(friends->RequestRemove(1, "Al"));
    EXPECT_FALSE(friends->RequestRemove(2, "Al")) << "not on the block list: nothing sent";
    EXPECT_FALSE(friends->RequestRemove(1, "Nobody"));
    const std::string sys = std::to_string(friends->GetIndex());
    const Texts out = TakeSent();
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], "1017 | 04 00 03 00 42 6f 00");
    EXPECT_EQ(out[1], "1017 | 01 00 01 00 00");
    EXPECT_EQ(out[2], "1017 | 01 00 03 00 00 00 02 00 00 00");
    EXPECT_NE(sent[0].Describe().find("sys=" + sys + " "), std::string::npos) << sent[0].Describe();
}

// ---- popup entries ----

TEST_F(FriendHarnessTest, PopupEntriesFollowTheLists) {
    UpdateAll({{1, "Fr", 1, 1}, {2, "All", 7, 0}, {3, "Bl", 2, 1}});
    struct Case {
        const char* name;
        int32_t type;
        Texts keys;
    };
    const Case cases[] = {
        {"Fr", SPopmenuObject::TYPE_PLAYER, {"CopyName", "AddBlock", "AddEnemy"}},
        {"All", SPopmenuObject::TYPE_PLAYER, {"CopyName"}},
        {"Bl", SPopmenuObject::TYPE_PLAYER, {"CopyName", "AddFriend", "AddEnemy"}},
        {"Me", SPopmenuObject::TYPE_PLAYER, {"CopyName", "AddFriend"}},
        {"New", SPopmenuObject::TYPE_PLAYER, {"CopyName", "AddFriend", "AddBlock", "AddEnemy"}},
        {"New", SPopmenuObject::TYPE_NPC, {}},
        {"New", SPopmenuObject::TYPE_PET, {}},
    };
    for (const Case& c : cases) {
        for (const qv_base::QvEventDef* event : {&g_evPopmenuAddItem, &g_evPopmenuAddOfflineItem}) {
            SCOPED_TRACE(std::string(c.name) + " " + event->GetName() + " type " + std::to_string(c.type));
            menu.keys.clear();
            menu.listeners.clear();
            SPopmenuObject target;
            target.strName = c.name;
            target.nType = c.type;
            qv_base::qvGetEngineBroadcast()->SendEvent(event, static_cast<void*>(&target));
            EXPECT_EQ(menu.keys, c.keys);
        }
    }
}

TEST_F(FriendHarnessTest, ChosenEntriesSendTheirRequests) {
    SPopmenuObject target;
    target.strName = "Bo";
    target.nType = SPopmenuObject::TYPE_PLAYER;
    friends->OnPopmenuAddItem(&target);
    ASSERT_EQ(menu.keys, (Texts{"CopyName", "AddFriend", "AddBlock", "AddEnemy"}));
    // Pointer moves and the menu closing send nothing.
    for (IUiPopmenu::EMode mode : {IUiPopmenu::PM_ENTER, IUiPopmenu::PM_LEAVE, IUiPopmenu::PM_CLOSE})
        menu.Choose("AddFriend", target, mode);
    EXPECT_TRUE(TakeSent().empty());
    // Added in the meantime: the request still goes.
    UpdateAll({{1, "Bo", 1, 1}});
    menu.Choose("AddFriend", target);
    menu.Choose("AddBlock", target);
    menu.Choose("AddEnemy", target);
    EXPECT_EQ(TakeSent(), (Texts{"1017 | 01 00 03 00 42 6f 00", "1017 | 02 00 03 00 42 6f 00",
                                 "1017 | 04 00 03 00 42 6f 00"}));
    SPopmenuObject npc = target;
    npc.nType = SPopmenuObject::TYPE_NPC;
    menu.Choose("AddFriend", npc);
    EXPECT_TRUE(TakeSent().empty()) << "not a player";
    // The bounty window is not there: its entry is never offered, and its
    // handler does nothing.
    friends->OnPopmenuAddToMurder(&target, IUiPopmenu::PM_CLICK, "");
    EXPECT_TRUE(TakeSent().empty());
}

// ---- the connection window on the sample interface ----

struct FriendWindowTest : FriendHarnessTest {
    bool WithDesktop() const override { return true; }
    ui::QvUiListBox* List(C::EWidget which) { return friends->GetList(which); }
    Texts Rows(C::EWidget which) {
        Texts rows;
        ui::QvUiListBox* list = List(which);
        for (int32_t i = 0; i < list->getLineCount(); ++i) rows.push_back(list->GetCellText(i, 0));
        return rows;
    }
    // A left click at the middle of a widget through the desktop's routing.
    void ClickAt(const ui::QvUiWidget* widget) {
        const ui::SUiRect r = widget->GetRect();
        (void)desktop->OnMouseMove((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        (void)desktop->OnMouseDown(1);
        (void)desktop->OnMouseUp(1);
    }
    bool Enabled(C::EWidget which) { return friends->GetWidget(which)->IsEnabled(); }
    bool Shown(C::EWidget which) { return friends->GetWidget(which)->IsVisible(); }
    void Select(C::EWidget which, int32_t line) { List(which)->SelectLine(line); }
    // A right press on the line's first cell, as the desktop hands it on.
    void RightPress(C::EWidget which, int32_t line) {
        ui::QvUiListBox* list = List(which);
        ui::SUiListCell* cell = list->GetCell(line, 0);
        ASSERT_TRUE(cell != nullptr && cell->pWidget != nullptr);
        const ui::SUiRect r = cell->pWidget->GetRect();
        ui::SUiEventArgs down(ui::UI_EVENT_MOUSE_DOWN, 2, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        cell->pWidget->OnMouseDown(&down);
    }
};

TEST_F(FriendWindowTest, TheWindowBindsHiddenAndTogglesByItsCommand) {
    ASSERT_TRUE(friends->HasWindow());
    EXPECT_FALSE(Shown(C::W_WINDOW));
    EXPECT_EQ(friends->GetWidget(C::W_LB_TITLE)->GetText(), "Friends");
    EXPECT_TRUE(static_cast<ui::QvUiCheckButton*>(friends->GetWidget(C::W_BTN_FRIENDS))->IsChecked());
    for (C::EWidget button : {C::W_BT_SEND_MESSENGER, C::W_BT_SEND_EMAIL, C::W_BT_DELETE_FRIENDS, C::W_BT_TEAM,
                              C::W_BT_FRIENDS_SYSTEM, C::W_BT_DEL_BLOCK, C::W_BT_BLOCK_SYSTEM}) {
        EXPECT_FALSE(Enabled(button)) << C::WIDGET_PATHS[button];
    }
    EXPECT_TRUE(List(C::W_LT_FRIENDS)->GetDrawHeader());
    EXPECT_FALSE(List(C::W_LT_BADMAN)->GetDrawHeader());
    EXPECT_FALSE(List(C::W_LT_ENEMY)->GetDrawHeader());
    EXPECT_EQ(List(C::W_LT_FRIENDS)->GetColumnCount(), 2);

    // "ToggleConnection": 1 and 4 toggle, anything else does nothing.
    const struct {
        int32_t value;
        bool shown;
    } steps[] = {{0, false}, {2, false}, {3, false}, {1, true}, {2, true}, {4, false}, {4, true}, {1, false}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.value);
        qv_base::qvGetEngineBroadcast()->SendEvent(&g_evToggleConnection, step.value);
        EXPECT_EQ(Shown(C::W_WINDOW), step.shown);
        if (step.shown) {
            EXPECT_EQ(desktop->GetFocusWidget(), friends->GetWidget(C::W_WINDOW));
        }
    }

    // The tabs show one page each with its title; the bounty window's way in
    // opens the window on the enemy page.
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evToggleConnection, 1);
    ASSERT_TRUE(Click(C::WIDGET_PATHS[C::W_BTN_BADMAN]));
    EXPECT_TRUE(Shown(C::W_FRM_BADMAN));
    EXPECT_FALSE(Shown(C::W_FRM_FRIENDS));
    EXPECT_FALSE(Shown(C::W_FRM_BAD));
    EXPECT_EQ(friends->GetWidget(C::W_LB_TITLE)->GetText(), "Blocked");
    EXPECT_FALSE(static_cast<ui::QvUiCheckButton*>(friends->GetWidget(C::W_BTN_FRIENDS))->IsChecked());
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evToggleConnection, 4);
    ASSERT_EQ(GetConnectionWindow(), friends);
    GetConnectionWindow()->OpenEnemyPage();
    EXPECT_TRUE(Shown(C::W_WINDOW));
    EXPECT_TRUE(Shown(C::W_FRM_BAD));
    EXPECT_FALSE(Shown(C::W_FRM_BADMAN));
    EXPECT_EQ(friends->GetWidget(C::W_LB_TITLE)->GetText(), "Enemies");
    friends->SelectPage(7);   // no such page: nothing
    EXPECT_TRUE(Shown(C::W_FRM_BAD));
}

TEST_F(FriendWindowTest, ListsSortOnlineFirstThenByNameDescending) {
    UpdateAll({{1, "b", 1, 0}, {2, "a", 1, 1}, {3, "c", 1, 1}, {4, "a", 2, 0}, {5, "c", 2, 1}, {6, "b", 2, 0},
               {7, "Zed", 4, 0}, {8, "zed", 4, 1}});
    EXPECT_EQ(Rows(C::W_LT_FRIENDS), (Texts{"c", "a", "b"}));
    EXPECT_EQ(Rows(C::W_LT_BADMAN), (Texts{"c", "b", "a"}));
    EXPECT_EQ(Rows(C::W_LT_ENEMY), (Texts{"zed", "Zed"})) << "the lower-case name first";
    ui::QvUiListBox* list = List(C::W_LT_FRIENDS);
    const uint32_t colours[] = {C::FriendVavudiColour, C::FriendVavudiColour, C::FriendOfflineColour};
    for (int32_t line = 0; line < 3; ++line) {
        for (int32_t column = 0; column < 2; ++column) {
            SCOPED_TRACE(std::to_string(line) + "," + std::to_string(column));
            const ui::SUiListCell* cell = list->GetCell(line, column);
            ASSERT_TRUE(cell != nullptr && cell->pWidget != nullptr);
            EXPECT_EQ(cell->pWidget->GetTextColor(), colours[line]);
            EXPECT_TRUE(cell->pWidget->TestFlag(ui::Flag::Hint, false));
        }
    }
    EXPECT_EQ(list->GetCellText(0, 1), "on");
    EXPECT_EQ(list->GetCellText(2, 1), "off");
    EXPECT_EQ(list->GetCell(2, 0)->pWidget->GetHintText(), "b|off|none|0|none");
    // The hint's party by name, the level as a signed number, the extra text;
    // a name with markup characters shows as it is.
    qv_base::QvMemPacket packet;
    packet.BeginWrite();
    SFriendUser odd;
    odd.id = 20;
    odd.name = "<b>&\"q";
    odd.relation = 1;
    odd.party = 0;
    odd.infoValue = 0xFFFF;
    odd.extraText = "note";
    odd.Serialize(packet);
    ASSERT_TRUE(Deliver(g_evs2c_friend_update_user, {&packet}));
    ASSERT_EQ(list->GetCellText(3, 0), "<b>&\"q");
    EXPECT_EQ(list->GetCell(3, 1)->pWidget->GetHintText(), "<b>&\"q|off|Emei|-1|note");
}

TEST_F(FriendWindowTest, ButtonsFollowTheSelectionAcrossRefreshes) {
    CRecordingTeam team;
    SetTeamInviteByName(&team);
    UpdateAll({{1, "Me", 1, 1}, {2, "a", 1, 1}, {3, "full", 1, 1}, {4, "x", 2, 0}, {5, "y", 4, 1}});
    ASSERT_EQ(Rows(C::W_LT_FRIENDS), (Texts{"full", "a", "Me"}));
    Select(C::W_LT_FRIENDS, 1);
    for (C::EWidget button : {C::W_BT_DELETE_FRIENDS, C::W_BT_TEAM, C::W_BT_SEND_MESSENGER, C::W_BT_ADD_FRIENDS})
        EXPECT_TRUE(Enabled(button)) << C::WIDGET_PATHS[button];
    EXPECT_FALSE(Enabled(C::W_BT_SEND_EMAIL));
    EXPECT_FALSE(Enabled(C::W_BT_FRIENDS_SYSTEM));
    Select(C::W_LT_FRIENDS, 2);   // the player's own name
    EXPECT_FALSE(Enabled(C::W_BT_SEND_MESSENGER));
    Select(C::W_LT_FRIENDS, 0);   // the team client refuses this one
    EXPECT_FALSE(Enabled(C::W_BT_TEAM));

    // A refresh that keeps the selected name keeps its selection.
    Select(C::W_LT_FRIENDS, 1);
    Update({9, "b", 1, 1});
    ASSERT_EQ(Rows(C::W_LT_FRIENDS), (Texts{"full", "b", "a", "Me"}));
    EXPECT_EQ(C::GetSelectedName(List(C::W_LT_FRIENDS)), "a");
    EXPECT_TRUE(Enabled(C::W_BT_DELETE_FRIENDS));
    // One that removes it leaves no selection and the five buttons disabled.
    ASSERT_TRUE(Deliver(g_evs2c_friend_del_user, {int32_t(0), int32_t(2)}));
    EXPECT_TRUE(List(C::W_LT_FRIENDS)->GetSelection().empty());
    for (C::EWidget button : {C::W_BT_SEND_MESSENGER, C::W_BT_SEND_EMAIL, C::W_BT_DELETE_FRIENDS, C::W_BT_TEAM,
                              C::W_BT_FRIENDS_SYSTEM})
        EXPECT_FALSE(Enabled(button)) << C::WIDGET_PATHS[button];
    EXPECT_TRUE(Enabled(C::W_BT_ADD_FRIENDS)) << "the add button keeps its state";

    // Without a selection the buttons send nothing; the team and message
    // buttons reach their clients with the selected name.
    friends->OnClickDelFriend(nullptr, nullptr);
    friends->OnClickTeam(nullptr, nullptr);
    friends->OnClickSendMessage(nullptr, nullptr);
    EXPECT_TRUE(TakeSent().empty());
    Select(C::W_LT_FRIENDS, 1);
    friends->OnClickTeam(nullptr, nullptr);
    friends->OnClickSendMessage(nullptr, nullptr);
    EXPECT_EQ(team.invited, Texts{"b"});
    EXPECT_EQ(socialChat.privateChats, Texts{"b"});

    // Block and enemy pages.
    Select(C::W_LT_BADMAN, 0);
    EXPECT_TRUE(Enabled(C::W_BT_DEL_BLOCK));
    EXPECT_FALSE(Enabled(C::W_BT_BLOCK_SYSTEM));
    Select(C::W_LT_ENEMY, 0);
    EXPECT_TRUE(Enabled(C::W_BT_ENEMY_SYSTEM));
    friends->OnClickDelBlock(nullptr, nullptr);
    friends->OnClickDelEnemy(nullptr, nullptr);
    // The mail and the two setting buttons never send anything.
    friends->OnClickNothing(nullptr, nullptr);
    EXPECT_EQ(TakeSent(), (Texts{"1017 | 02 00 00 00 00 00 04 00 00 00", "1017 | 04 00 00 00 00 00 05 00 00 00"}));
    Update({4, "x", 0, 0});
    EXPECT_FALSE(Enabled(C::W_BT_DEL_BLOCK));
}

// Without a "team" system the team button stays disabled, even with the
// team client's interface installed.
struct FriendWindowNoTeamTest : FriendWindowTest {
    bool WithTeam() const override { return false; }
};

TEST_F(FriendWindowNoTeamTest, TheTeamButtonNeedsTheTeamSystem) {
    CRecordingTeam team;
    SetTeamInviteByName(&team);
    UpdateAll({{2, "a", 1, 1}});
    Select(C::W_LT_FRIENDS, 0);
    EXPECT_TRUE(Enabled(C::W_BT_DELETE_FRIENDS));
    EXPECT_FALSE(Enabled(C::W_BT_TEAM));
    friends->OnClickTeam(nullptr, nullptr);
    EXPECT_TRUE(team.invited.empty());
}

TEST_F(FriendWindowTest, ARightPressSelectsTheLineAndPopsItsMenu) {
    UpdateAll({{1, "a", 2, 0}, {2, "b", 2, 1}, {3, "f", 1, 1}});
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evToggleConnection, 1);
    ASSERT_TRUE(Click(C::WIDGET_PATHS[C::W_BTN_BADMAN]));
    popEvents.lines.clear();
    RightPress(C::W_LT_BADMAN, 0);
    EXPECT_EQ(C::GetSelectedName(List(C::W_LT_BADMAN)), "b");
    EXPECT_EQ(popEvents.lines, Texts{"pop b id=0 type=1 online=1"});
    popEvents.lines.clear();
    RightPress(C::W_LT_BADMAN, 1);
    EXPECT_EQ(popEvents.lines, Texts{"pop a id=0 type=1 online=0"});
    // Every change of the lists refreshes the menu of the selected users.
    popEvents.lines.clear();
    Update({2, "b", 2, 0});
    EXPECT_EQ(popEvents.lines, Texts{"reflash a id=0 type=1 online=0"});
}

TEST_F(FriendWindowTest, AddBoxesTakeSixteenCharactersAndSendOnOk) {
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evToggleConnection, 1);
    struct Case {
        C::EWidget page;      // the tab
        C::EWidget button;
        const char* relation;
    };
    const Case cases[] = {{C::W_BTN_FRIENDS, C::W_BT_ADD_FRIENDS, "01"},
                          {C::W_BTN_BADMAN, C::W_BT_ADD_BLOCK, "02"},
                          {C::W_BTN_BAD, C::W_BT_ADD_ENEMY, "04"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(C::WIDGET_PATHS[c.button]);
        ASSERT_TRUE(Click(C::WIDGET_PATHS[c.page]));
        ASSERT_TRUE(Click(C::WIDGET_PATHS[c.button]));
        ui::QvUiInputBox* box = friends->GetAddBox();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->IsFrameVisible());
        auto* edit = dynamic_cast<ui::QvUiEditBox*>(box->GetEditBox());
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->GetMaxChar(), 16);
        edit->SetText("Bo");
        ClickAt(box->GetOkButton());
        EXPECT_EQ(TakeSent(), Texts{std::string("1017 | ") + c.relation + " 00 03 00 42 6f 00"});
        EXPECT_EQ(friends->GetAddBox(), nullptr) << "closed by OK";
    }
    // Cancel sends nothing.
    ASSERT_TRUE(Click(C::WIDGET_PATHS[C::W_BTN_FRIENDS]));
    ASSERT_TRUE(Click(C::WIDGET_PATHS[C::W_BT_ADD_FRIENDS]));
    ASSERT_NE(friends->GetAddBox(), nullptr);
    ClickAt(friends->GetAddBox()->GetCancelButton());
    EXPECT_TRUE(TakeSent().empty());
    // A box still open when the system goes is closed with it: its OK can no
    // longer reach the system.
    ASSERT_TRUE(Click(C::WIDGET_PATHS[C::W_BT_ADD_FRIENDS]));
    ui::QvUiInputBox* open = friends->GetAddBox();
    ASSERT_NE(open, nullptr);
    friends->Shutdown();
    EXPECT_FALSE(open->IsFrameVisible());
}

// The summon entry: offered only while a call-friend item waits and the
// friend page shows; chosen, it fills the box's field when that has the focus.
TEST_F(FriendWindowTest, TheSummonEntryNeedsThePendingItemAndTheFriendPage) {
    class CCallFriend final : public ICallFriendInput {
    public:
        bool HasPendingItem() override { return pending; }
        ui::QvUiWidget* GetNameEdit() override { return edit; }
        bool pending = true;
        ui::QvUiWidget* edit = nullptr;
    } callFriend;
    callFriend.edit = desktop->FindWidget("layWorld.frmChat.frmInput.ebInput");
    if (callFriend.edit == nullptr) callFriend.edit = friends->GetWidget(C::W_LB_TITLE);
    SetCallFriendInput(&callFriend);
    SPopmenuObject target;
    target.strName = "Bo";
    target.nType = SPopmenuObject::TYPE_PLAYER;
    auto offered = [&] {
        menu.keys.clear();
        menu.listeners.clear();
        friends->OnPopmenuAddItem(&target);
        return std::find(menu.keys.begin(), menu.keys.end(), "AddToCallFriend") != menu.keys.end();
    };
    EXPECT_FALSE(offered()) << "the window is closed";
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evToggleConnection, 1);
    EXPECT_TRUE(offered());
    ASSERT_TRUE(Click(C::WIDGET_PATHS[C::W_BTN_BADMAN]));
    EXPECT_FALSE(offered()) << "the block page shows";
    ASSERT_TRUE(Click(C::WIDGET_PATHS[C::W_BTN_BAD]));
    EXPECT_FALSE(offered()) << "the enemy page shows";
    ASSERT_TRUE(Click(C::WIDGET_PATHS[C::W_BTN_FRIENDS]));
    callFriend.pending = false;
    EXPECT_FALSE(offered()) << "no item waits";
    callFriend.pending = true;
    target.strName = "Me";
    EXPECT_FALSE(offered()) << "the player's own name";
    target.strName = "Bo";
    ASSERT_TRUE(offered());

    desktop->SetFocusWidget(nullptr);
    menu.Choose("AddToCallFriend", target);
    EXPECT_NE(callFriend.edit->GetText(), "Bo") << "the field has no focus";
    desktop->SetFocusWidget(callFriend.edit);
    menu.Choose("AddToCallFriend", target);
    EXPECT_EQ(callFriend.edit->GetText(), "Bo");
    EXPECT_TRUE(TakeSent().empty());
}
