/*
 * Starts the world layer on a small set of resource tables and checks what the player's and the
 * target's frames show. A test changes a creature, sends an engine event or calls a handler or
 * Tick, then reads the widgets. Whatever leaves the panel ends in three recorders held by the
 * fixture: chat lines, names of requests to the server, and opened menus. The static rules for
 * colours, bars and texts are also called directly with tables of cases. The setup order matters:
 * tables first, then the layer, then the world, the recorders and the player, who is announced by
 * an event once the layer can hear it.
 */
#include "ui_character.h"

#include "game_client.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_chat_system.h"
#include "gs_skill_class.h"
#include "gs_skill_container.h"
#include "gs_skill_instance.h"
#include "qv_clock.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_event_remote.h"
#include "qv_mem_packet.h"
#include "qvui_popupmenu.h"
#include "qvui_progress_bar.h"
#include "qvui_widgetcontainer.h"
#include "res_loader.h"
#include "res_test_util.h"
#include "ui_layer_world.h"
#include "ui_test_util.h"
#include "ui_text.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

// A creature of the frames' tests: its kind, relation to the player, NPC
// row, master and pet slot are set by the test.
class CFrameTestCre final : public CGameCreature {
    QV_OBJECT_DECLARE(CFrameTestCre)
public:
    // Make passes this id to CreateObject and casts the result straight to CFrameTestCre, so the
    // id has to lead to this class and no other.
    static constexpr int32_t CLASS_ID = 1961;
    // An NPC is a creature with a nonzero row id, and a pet one with a nonzero master. With both
    // left at 0 the creature is neither, which the "Stone" of the menu test relies on.
    bool IsNpc() const override { return npcId != 0; }
    bool IsUserPet() const override { return masterId != 0; }
    int32_t GetMasterId() const override { return masterId; }
    int32_t GetNpcId() const override { return npcId; }
    // The same answer whoever is asked about. The default 1 counts as an enemy for the
    // nearest-enemy search, while 2 does not.
    int32_t GetRelation(int32_t) const override { return relation; }
    int32_t GetCreatureType() const override { return type; }
    int32_t npcId = 0;
    int32_t masterId = 0;
    int32_t relation = 1;
    int32_t type = 0;
};
QV_EVENT_MAP_NONE(CFrameTestCre)
QV_OBJECT_IMPLEMENT(CFrameTestCre, CGameCreature, CFrameTestCre::CLASS_ID);

namespace {

// The time the panel reads through TestTick. It is a global that SetUp does not reset, so a test
// that depends on it sets its own start value.
uint32_t g_tick = 1000;
uint32_t TestTick() { return g_tick; }

// Stands in for the chat system and keeps only the text of plain system messages; channel,
// creatures and item data are dropped.
class CRecordingChat final : public CGameSystemChatShared {
public:
    void SendSystemMsg(int32_t, const std::string& text, CGameCreature*, CGameCreature*, SChatItemPacket*,
                       int32_t) override {
        lines.push_back(text);
    }
    // Messages with item ids leave no trace in lines, so a test cannot conclude from an empty list
    // that none was sent.
    void SendSystemMsgWithItemIds(int32_t, const std::string&, intptr_t, intptr_t, int32_t, const int32_t*,
                                  int32_t) override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
    std::vector<std::string> lines;
};

// The requests that left for the server, by event name.
class CRecordingSender final : public qv_base::QvEventRemoteSender {
public:
    // One packet serves all requests, and each new request starts writing it afresh. What a
    // request carried is therefore not kept; only its event name survives, in sent.
    qv_base::QvMemPacket* GetPacket(qv_base::QvArgWord, const qv_base::QvEventDef*) override {
        m_packet.BeginWrite();
        return &m_packet;
    }
    // Reports success without passing anything on, so the panel behaves as if the request had
    // left.
    bool Send(qv_base::QvArgWord, const qv_base::QvEventDef* event, qv_base::QvMemPacket*) override {
        sent.push_back(event->GetName());
        return true;
    }
    std::vector<std::string> sent;

private:
    // Made with the packet class's own maximum sizes, so the recorder sets no tighter limit on a
    // request.
    qv_base::QvMemPacket m_packet{qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS};
};

// Derives from QvObject so that the broadcast can take OnPop as a listener.
struct MenuLog : qv_base::QvObject {
    void OnPop(void* object) {
        // The event carries a bare pointer, so the cast holds only while g_evPopPopmenu is sent
        // with an SPopmenuObject. Name and type are joined, as in "Bo:1", so that one string
        // comparison checks both and the order of the menus too.
        const auto* o = static_cast<SPopmenuObject*>(object);
        opened.push_back(o->strName + ":" + std::to_string(o->nType));
    }
    std::vector<std::string> opened;
};

// Shared ground for the tests: a level 20 player "Hero" at the head of a fresh world, with the
// recorders connected. ASSERT failures in SetUp skip the test body, so the tests use these
// pointers without checking them again.
class UiCharacterTest : public ClientUiTest {
protected:
    void SetUp() override {
        ClientUiTest::SetUp();
        // NPC rows: 1 plain, 2 a gold elite with one bound, 3 five bounds; models with head icons.
        m_res.Write("table/npc.csv", "ID,Type,title,Name,BloodColorBound,Select\r\n1,1,0,Wolf,,2\r\n2,1,1,Boss,0.5,2\r\n"
                                     "3,1,0,Layered,0.75;0.5;0.25,2\r\n");
        m_res.Write("table/model.csv", "ID,headIcon\r\n1,icon/head_1.tga\r\n2,icon/head_2.tga\r\n");
        // The system menu's help reads its table from the same folder.
        m_res.Write("table/help.csv", "helpreference,contentfile\r\n");
        SResLoadOptions options;
        // The folder holds only the tables written here and the copied sample map tables, so
        // loading must go on past the others. The overall result is ignored for that reason, and
        // the last NPC row is looked up instead.
        options.bKeepGoing = true;
        CopySampleMapTables(m_res.Dir());
        (void)LoadAllResTables("local/cn/language/", m_res.Dir().c_str(), m_res.Dir().c_str(), options);
        ASSERT_NE(GetNpcRes(3), nullptr);
        ASSERT_TRUE(m_client->CreateStage("gs_game", nullptr));
        ASSERT_TRUE(StartRoot());
        m_root->ShowLayer(UiMain::LAYER_WORLD);
        ASSERT_NE(GetWorldLayer(), nullptr);
        m_pChar = &GetWorldLayer()->GetCharacter();
        // Replaces the real clock before any target is chosen, so that the five-second rule can be
        // tested without waiting.
        m_pChar->SetTickSource(&TestTick);
        m_pWorld = new CGameWorld();
        SetGameWorld(m_pWorld);
        // The chat world takes ownership of the recorder; m_pChat is only a borrowed pointer, good
        // until the chat world shuts down.
        m_pChat = static_cast<CRecordingChat*>(m_chatWorld.AddGameSystem("chat", std::make_unique<CRecordingChat>()));
        SetChatWorld(&m_chatWorld);
        m_client->SetRemoteSender(&m_sender);
        m_pUser = m_pWorld->CreateUser();
        ASSERT_NE(m_pUser, nullptr);
        m_pUser->SetName("Hero");
        m_pUser->GetAttr().SetLevel(20);
        m_pUser->SetModel(1);
        // Name, level and model are filled in before this event, so the frames find a complete
        // player when they receive it.
        qv_base::qvGetEngineBroadcast()->SendEvent(&g_evSetUser, static_cast<void*>(m_pUser));
        qv_base::qvGetEngineBroadcast()->AddListener(&g_evPopPopmenu, &m_menus, &MenuLog::OnPop);
    }
    void TearDown() override {
        // The sender and the chat world are members of the fixture, so the client and the global
        // pointer let go of them before anything else is torn down. The resource tables go last
        // and stay readable while the base class shuts down.
        m_client->SetRemoteSender(nullptr);
        SetChatWorld(nullptr);
        m_chatWorld.Shutdown();
        ClientUiTest::TearDown();
        ReleaseAllResTables();
    }
    // Creates a creature at height 0 with the head icon of model 2. NPC row, master and level keep
    // their defaults; a test that needs them sets them before it targets the creature.
    CFrameTestCre* Make(const char* name, float x, float y, int32_t relation = 1) {
        auto* c = static_cast<CFrameTestCre*>(m_pWorld->CreateObject(CFrameTestCre::CLASS_ID, 0, 0, 0));
        c->SetName(name);
        c->SetPos(qv_base::QvVector3(x, y, 0.0f));
        c->relation = relation;
        c->SetModel(2);
        return c;
    }
    // Selects by event instead of calling the panel, so the frame and the id behind GetUiTargetId
    // are both reached the way the game reaches them.
    void Target(int32_t id) { qv_base::qvGetEngineBroadcast()->SendEvent(&g_evTargetCreature, id); }
    const SCharacterFrame& Frame(int32_t kind) { return m_pChar->GetFrame(kind); }
    // Adds effects to a creature: ids from first, hidden ones marked.
    void AddEffects(CGameCreature* c, int count, int firstId, bool hidden, int32_t remainMs) {
        // Each effect gets a row of its own. The instance is built with a bare pointer to that
        // row, so the row moves into m_rows and lives as long as the fixture; moving the
        // unique_ptr does not move the row itself. The trigger count 3 is the number later
        // expected on the icon.
        for (int i = 0; i < count; ++i) {
            auto row = std::make_unique<CEffectClass>();
            row->ID = uint16_t(firstId + i);
            row->Icon = "icon/head_1.tga";
            row->m_bHide = hidden;
            auto* effect = new CEffectInstance(row->ID, row.get());
            effect->m_nRemainTime = remainMs;
            effect->m_nRemainTrigger = 3;
            m_rows.push_back(std::move(row));
            ASSERT_EQ(c->GetSkills()->AddEffectInstance(effect, 0), EEffectAdd::Added);
        }
    }
    int ShownIcons(int32_t kind) {
        int shown = 0;
        // A slot without an icon counts as not shown.
        for (ui::QvUiWidget* icon : Frame(kind).apBuffIcons) shown += icon && icon->IsVisible() ? 1 : 0;
        return shown;
    }

    ResFiles m_res;
    CGameWorld* m_pWorld = nullptr;   // owned through SetGameWorld
    CGameUser* m_pUser = nullptr;
    CUiCharacter* m_pChar = nullptr;
    // A second world that only carries the chat recorder, apart from m_pWorld where the creatures
    // live.
    CGameWorld m_chatWorld;
    CRecordingChat* m_pChat = nullptr;
    CRecordingSender m_sender;
    MenuLog m_menus;
    std::vector<std::unique_ptr<CEffectClass>> m_rows;
};

TEST_F(UiCharacterTest, TheTargetsRankColourFollowsTheLevelGap) {
    struct Case {
        int32_t level;
        const char* text;
        uint32_t colour;
    };
    const Case cases[] = {{30, "??", 0xFFFF0000}, {45, "??", 0xFFFF0000}, {25, "25", 0xFFFF0000},
                          {22, "22", 0xFFEF0000}, {20, "20", 0xFFFFFF00}, {21, "21", 0xFFFFFF00}};
    CFrameTestCre* wolf = Make("Wolf", 10, 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        wolf->GetAttr().SetLevel(c.level);
        // The same creature is targeted again for each case, so selecting the id that is already
        // selected must still refresh level and colour.
        Target(wolf->GetId());
        EXPECT_EQ(Frame(CUiCharacter::FRAME_TARGET).pLevel->GetText(), c.text);
        EXPECT_EQ(Frame(CUiCharacter::FRAME_TARGET).pLevel->GetTextColor(), c.colour);
    }
    EXPECT_EQ(GetUiTargetId(), wolf->GetId());
    EXPECT_TRUE(Frame(CUiCharacter::FRAME_TARGET).pForm->IsVisible());
    EXPECT_EQ(Frame(CUiCharacter::FRAME_TARGET).pName->GetText(), "Wolf");
    // Far below the player the colour fades with the level rate.
    bool unknown = true;
    // The flag starts as true so that the check below proves the call writes false, and not merely
    // leaves it alone.
    EXPECT_EQ(CUiCharacter::RankColor(-3, 20, unknown), 0xFFBFBFBF);
    EXPECT_FALSE(unknown);
    // Clearing hides the frame and forgets both ids.
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evClearTarget, int32_t(1));
    EXPECT_EQ(GetUiTargetId(), 0);
    // The previous id has to go as well, or the panel would still remember a creature the player
    // has dropped.
    EXPECT_EQ(m_pChar->GetPrevTargetId(), 0);
    EXPECT_FALSE(Frame(CUiCharacter::FRAME_TARGET).pForm->IsVisible());
}

TEST_F(UiCharacterTest, BarsTakeAZeroMaximumAsOneAndWriteTheirTextModes) {
    ui::QvUiWidget* bar = Frame(CUiCharacter::FRAME_USER).pHp;
    auto* progress = dynamic_cast<ui::QvUiProgressBar*>(bar);
    ASSERT_NE(progress, nullptr);
    struct Case {
        int32_t value, maximum, mode;
        bool ok;
        const char* text;
        double ratio;
    };
    // The value is cut to the range 0 to maximum before it is shown: 150 of 100 reads "100 / 100"
    // and -5 reads "0 / 100". With a maximum of 0 the value 5 becomes 0 and the text "0 / 1". Mode
    // 0 writes both numbers, mode 1 a percentage with four decimals. Mode 2 is refused and writes
    // no text, yet the bar still moves to 0.5.
    const Case cases[] = {{5, 0, 0, true, "0 / 1", 0.0},   {50, 100, 1, true, "50.0000%", 0.5},
                          {150, 100, 0, true, "100 / 100", 1.0}, {-5, 100, 0, true, "0 / 100", 0.0},
                          {1, 3, 1, true, "33.3333%", 1.0 / 3}, {1, 2, 2, false, "", 0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << "/" << c.maximum << " mode " << c.mode);
        // Cleared for each case, because mode 2 writes nothing and would otherwise show the
        // "33.3333%" of the case before it.
        bar->SetText("");
        EXPECT_EQ(CUiCharacter::_SetProgressBar(c.value, c.maximum, bar, true, c.mode), c.ok);
        EXPECT_EQ(bar->GetText(), c.text);
        EXPECT_DOUBLE_EQ(progress->GetValue(), c.ratio);
    }
}

TEST_F(UiCharacterTest, TheLayeredNpcBarPicksItsLayerAndNeverReadsPastTheFiveColours) {
    struct Case {
        int32_t hp, maxHp;
        std::vector<float> bounds;
        int32_t fill, background, value;
    };
    // The value is the share of the current layer, cut to a whole number. At 75 % with a bound at
    // 50 it is (75 - 50) / (100 - 50), so 50. With five bounds, 95 lies between 87 and 100: 8 / 13
    // gives 61. 80 lies between 75 and 87: 5 / 12 gives 41. 5 lies below 12: 5 / 12 gives 41
    // again. A background of -1 means that no layer lies below, a fill of -1 that there is no
    // layer at all.
    const Case cases[] = {
        {75, 100, {0.5f}, 1, 0, 50},       // the upper half in colour 1 over colour 0
        {25, 100, {0.5f}, 0, -1, 50},      // the lower half in colour 0, no background
        {40, 100, {}, 0, -1, 40},          // no bounds: one layer, the plain percentage
        {0, 100, {0.5f}, -1, -1, 0},       // no layer at 0 health: the colours stay
        {5, 0, {0.5f}, -1, -1, 0},         // no maximum: an empty bar, no division
        // Five bounds make six layers with five colours: the top layer takes
        // the last colour and no sixth is read.
        // Bounds are truncated to whole percentages (87.5 reads 87).
        {95, 100, {0.875f, 0.75f, 0.5f, 0.25f, 0.125f}, 4, 4, 61},
        {80, 100, {0.875f, 0.75f, 0.5f, 0.25f, 0.125f}, 4, 3, 41},
        {5, 100, {0.875f, 0.75f, 0.5f, 0.25f, 0.125f}, 0, -1, 41},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hp << "/" << c.maxHp << " bounds " << c.bounds.size());
        // The function takes five bounds in every case; slots a case does not fill stay 0 and add
        // no layer.
        float bounds[5] = {};
        for (size_t i = 0; i < c.bounds.size(); ++i) bounds[i] = c.bounds[i];
        const CUiCharacter::SBloodLayer layer = CUiCharacter::ComputeBloodLayer(c.hp, c.maxHp, bounds);
        EXPECT_EQ(layer.nFill, c.fill);
        EXPECT_EQ(layer.nBackground, c.background);
        EXPECT_EQ(layer.nValue, c.value);
    }
    // On the target frame: the NPC of one bound at 75 % health, then an NPC
    // of five bounds at full health.
    CFrameTestCre* boss = Make("Boss", 10, 10);
    // Links the creature to the "Boss" row with its bound of 0.5. Row and health are set before
    // the creature is targeted, since selecting it fills the frame.
    boss->npcId = 2;
    boss->GetAttr().MaxHp = SAttrValue{100, 0, 100};
    boss->GetAttr().Hp = 75;
    Target(boss->GetId());
    auto* bar = dynamic_cast<ui::QvUiProgressBar*>(Frame(CUiCharacter::FRAME_TARGET).pHp);
    ASSERT_NE(bar, nullptr);
    // Half, not 0.75: the bar shows the share of the upper layer, (75 - 50) / 50.
    EXPECT_DOUBLE_EQ(bar->GetValue(), 0.5);
    ASSERT_NE(bar->GetBackgroundImage(), nullptr);
    const CUiCharacter::SImageRect& under = CUiCharacter::BLOOD_RECTS[0];
    EXPECT_EQ(bar->GetBackgroundImage()->GetSourceRect().top, under.top);
    // The gold elite ground shows behind the head.
    EXPECT_TRUE(Frame(CUiCharacter::FRAME_TARGET).pBackgroundElite->IsVisible());
    EXPECT_FALSE(Frame(CUiCharacter::FRAME_TARGET).pBackground->IsVisible());
}

TEST_F(UiCharacterTest, BuffIconsSkipHiddenEffectsStopAtThirteenAndShowTimes) {
    struct Case {
        int32_t ms;
        std::string text;
    };
    // Only the largest unit is named from an hour up: 3700 s is one hour and 100 s and reads as 1
    // hour, 90000 s is 25 hours and reads as 1 day. Between a minute and an hour the form is
    // mm:ss, below a minute whole seconds, and below one second nothing.
    const Case times[] = {{90000, "01:30"},
                          {999, ""},
                          {3700000, UiFormatInts(UiText("MSG_HOUR"), 1)},
                          {45000, UiFormatInts(UiText("MSG_SECONDS"), 45)},
                          {90000000, UiFormatInts(UiText("MSG_DAY"), 1)}};
    for (const Case& c : times) EXPECT_EQ(CUiCharacter::BuffTimeText(c.ms), c.text) << c.ms;

    // The hidden effects come first, ids 500 and 501, so an icon slot wrongly spent on them would
    // shift all the others. Of the 15 visible ones, 600 to 614, the last two find no slot.
    AddEffects(m_pUser, 2, 500, true, 90000);
    AddEffects(m_pUser, 15, 600, false, 90000);
    // The effects were added directly to the creature; this event makes the player's frame read
    // the list again.
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evskill_effect_removed, static_cast<void*>(m_pUser), int32_t(0));
    EXPECT_EQ(ShownIcons(CUiCharacter::FRAME_USER), 13);
    const SCharacterFrame& user = Frame(CUiCharacter::FRAME_USER);
    // An icon carries the effect's id and the kind of its frame. The first slot holds 600, so the
    // hidden effects took up none.
    EXPECT_EQ(user.apBuffIcons[0]->GetParam1(), 600);
    EXPECT_EQ(user.apBuffIcons[0]->GetParam2(), CUiCharacter::FRAME_USER);
    EXPECT_EQ(user.apBuffTimes[0]->GetText(), "01:30");
    EXPECT_EQ(user.apBuffIcons[0]->GetText(), "3");
    // Less than a second left, or a row that hides its time: no time.
    m_pUser->GetSkills()->FindEffect(600)->m_nRemainTime = 500;
    const_cast<CEffectClass*>(m_pUser->GetSkills()->FindEffect(601)->GetClass())->m_bNotShowInfo = true;
    // The timer rewrites the times of icons already on show, so the two changes above appear
    // without an effect event. The third icon keeps its time and shows that the others are cleared
    // one by one.
    m_pChar->OnTimer(CUiCharacter::TIMER_BUFF);
    EXPECT_EQ(user.apBuffTimes[0]->GetText(), "");
    EXPECT_EQ(user.apBuffTimes[1]->GetText(), "");
    EXPECT_EQ(user.apBuffTimes[2]->GetText(), "01:30");
    // A target's effects fill the target's icons.
    CFrameTestCre* wolf = Make("Wolf", 10, 10);
    // Added before the wolf is targeted, so that selecting it has to pick the effects up.
    AddEffects(wolf, 3, 700, false, 5000);
    Target(wolf->GetId());
    EXPECT_EQ(ShownIcons(CUiCharacter::FRAME_TARGET), 3);
    // A right click on a player's icon asks the server to remove it.
    m_pChar->OnBuffRClick(user.apBuffIcons[2], nullptr);
    EXPECT_EQ(m_sender.sent, (std::vector<std::string>{"vuv_skill_effect_remove"}));
}

TEST_F(UiCharacterTest, NearestEnemyCyclesNearestFirstAndRestartsAfterFiveSeconds) {
    CFrameTestCre* far = Make("Far", 300, 0);
    CFrameTestCre* near = Make("Near", 100, 0);
    CFrameTestCre* mid = Make("Mid", 0, 200);
    Make("Edge", 2000, 0);              // exactly at the range: never chosen
    Make("Friend", 50, 0, 2);           // not an enemy
    Make("Dead", 60, 0)->RestoreDeathState(true, 0, 0, false, false, false);
    // Sends the key event with 1, a press, and returns the id the panel then holds.
    auto press = [&]() {
        qv_base::qvGetEngineBroadcast()->SendEvent(&g_evTargetNearestEnemy, int32_t(1));
        return m_pChar->GetTargetId();
    };
    // The second start lies 4096 ticks before the wrap. The press at +4000 still comes before it,
    // and the one at +9001 reads 4905 on the new count, while the unsigned difference between the
    // two is still 5001.
    for (uint32_t start : {1000u, 0xFFFFF000u}) {   // also across the tick's wrap
        SCOPED_TRACE(start);
        g_tick = start;
        EXPECT_EQ(press(), near->GetId());
        g_tick += 1000;
        EXPECT_EQ(press(), mid->GetId());
        g_tick += 1000;
        EXPECT_EQ(press(), far->GetId());
        g_tick += 1000;
        // After the farthest enemy the cycle starts over with the nearest, although no five
        // seconds have passed.
        EXPECT_EQ(press(), near->GetId());
        g_tick += 1000;
        EXPECT_EQ(press(), mid->GetId());
        // Just over five seconds after the last press, the choice starts again at the nearest
        // instead of going on from "Mid" to "Far".
        g_tick += 5001;
        EXPECT_EQ(press(), near->GetId());
        g_tick += 6000;
    }
    // A key release does nothing.
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evTargetNearestEnemy, int32_t(2));
    EXPECT_EQ(m_pChar->GetTargetId(), near->GetId());
}

TEST_F(UiCharacterTest, PortraitMenusAndFollowingCheckTheTargetAndTheDistance) {
    auto player = [&](const char* name, float x) {
        CGameUser* user = m_pWorld->CreateUser();
        user->SetName(name);
        user->SetPos(qv_base::QvVector3(x, 0.0f, 0.0f));
        return user;
    };
    // 300 and 301 lie on either side of the follow distance, with the player at the origin: the
    // limit itself still counts as near.
    CGameUser* bo = player("Bo", 300);
    CGameUser* farAway = player("Far", 301);
    CFrameTestCre* npc = Make("Trader", 10, 0);
    npc->npcId = 1;
    CFrameTestCre* otherPet = Make("Cat", 20, 0);
    otherPet->masterId = 9999;
    CFrameTestCre* ownPet = Make("Dog", 20, 0);
    ownPet->masterId = m_pUser->GetId();
    CFrameTestCre* thing = Make("Stone", 20, 0);
    // One target of each kind gets a right click. A player, an NPC and the player's own pet open a
    // menu; a stranger's pet and the plain creature open none, which is why "Cat" and "Stone" are
    // missing from the list below.
    for (CGameCreature* c : std::initializer_list<CGameCreature*>{bo, npc, otherPet, ownPet, thing}) {
        Target(c->GetId());
        m_pChar->OnTargetHeadRClick(nullptr, nullptr);
    }
    m_pChar->OnUserHeadRClick(nullptr, nullptr);
    EXPECT_EQ(m_menus.opened, (std::vector<std::string>{"Bo:1", "Trader:2", "Dog:3", "Hero:1"}));

    // "Follow" is offered within 300 units only, for another online player.
    ui::QvUiPopupMenu* widget = dynamic_cast<ui::QvUiPopupMenu*>(m_desktop->GetPopupMenu());
    ASSERT_NE(widget, nullptr);
    // The title comes from the menu's own configuration, so the search does not depend on the
    // language of the texts.
    const std::string follow = GetWorldLayer()->GetPopmenu().FindConfig("Follow")->strTitle;
    struct Case {
        CGameUser* who;
        bool offered;
    };
    for (const Case& c : {Case{bo, true}, Case{farAway, false}}) {
        SCOPED_TRACE(c.who->GetName());
        SPopmenuObject object{c.who->GetId(), c.who->GetName(), SPopmenuObject::TYPE_PLAYER, true};
        GetWorldLayer()->GetPopmenu().Show(&object);
        EXPECT_EQ(widget->FindItem(follow.c_str()) >= 0, c.offered);
        // Closed at once, so that the next case starts without an open menu.
        widget->HideNow();
    }
    // Choosing it follows; a player who walked away gets the refusal; an NPC nothing.
    SPopmenuObject object{bo->GetId(), "Bo", SPopmenuObject::TYPE_PLAYER, true};
    // A click reported by the menu leads to following: the chat line names the player, and no
    // refusal appears.
    m_pChar->OnPopmenu(&object, IUiPopmenu::PM_CLICK, "");
    EXPECT_EQ(m_pChat->lines, (std::vector<std::string>{std::string(UiText("msg_follow1")) + "Bo"}));
    m_pChat->lines.clear();
    // The distance is checked again when following starts, not only when the menu is built,
    // because the player may have moved in between.
    EXPECT_FALSE(m_pChar->FollowTarget(farAway->GetId()));
    EXPECT_EQ(m_pChat->lines, (std::vector<std::string>{std::string(UiText("msg_follow2")) + "Far"}));
    m_pChat->lines.clear();
    // An NPC is refused without a chat line. Id 0 is accepted, also without one, so the list stays
    // empty after both calls.
    EXPECT_FALSE(m_pChar->FollowTarget(npc->GetId()));
    EXPECT_TRUE(m_pChar->FollowTarget(0));
    EXPECT_TRUE(m_pChat->lines.empty());
}

TEST_F(UiCharacterTest, TheDeathPanelCountsDownAndSendsTheAcceptOnce) {
    EXPECT_EQ(CUiCharacter::DeathCountdownText(59),
              "59" + std::string(UiText("user_dead_dialog2")) + "\r\n" + UiText("user_dead_dialog3"));
    // From 60 seconds up the text counts in minutes, the full ones plus one: 60 / 60 + 1 gives 2.
    // Below that it counts the seconds themselves.
    EXPECT_EQ(CUiCharacter::DeathCountdownText(60),
              "2" + std::string(UiText("user_dead_dialog1")) + "\r\n" + UiText("user_dead_dialog3"));
    const uint32_t now = 50000;
    // Both clocks get the same value, so the death and revive times below can be written as
    // offsets from now.
    qv_base::qvNowSeconds = now;
    m_client->SyncServerTime(now, now);
    ui::QvUiWidget* panel = W("layWorld.frmMessage");
    ui::QvUiWidget* text = W("layWorld.frmMessage.lbReward4");
    ui::QvUiWidget* ok = W("layWorld.frmMessage.btRewardOk");
    m_pChar->Tick(16);
    EXPECT_FALSE(panel->IsVisible());
    // Dead, the revive not yet possible: the wait, no button.
    m_pUser->RestoreDeathState(true, int32_t(now - 10), int32_t(now + 20), false, false, false);
    m_pChar->Tick(16);
    EXPECT_TRUE(panel->IsVisible());
    EXPECT_FALSE(ok->IsVisible());
    EXPECT_EQ(text->GetText(), UiFormatInts(UiText("user_dead_dialog8"), 20));
    // The revive possible, 241 s into the five minutes: 59 s left.
    m_pUser->RestoreDeathState(true, int32_t(now - 241), int32_t(now - 1), false, false, false);
    // Two ticks with 59 seconds left send nothing, as the empty list below shows; before the end
    // of the countdown the request needs the button.
    m_pChar->Tick(16);
    m_pChar->Tick(16);
    EXPECT_EQ(text->GetText(), CUiCharacter::DeathCountdownText(59));
    EXPECT_TRUE(ok->IsVisible());
    EXPECT_TRUE(m_sender.sent.empty());
    ClickWidget(ok);
    // The second click must not send a second request for the same death.
    ClickWidget(ok);
    EXPECT_EQ(m_sender.sent, (std::vector<std::string>{"user_accept_revive"}));
    // A revive closes the panel; a new death whose countdown is already at
    // 0 on its first revivable tick sends the request once, not on the next
    // tick again.
    auto revive = [&]() {
        // The state is cleared before the event goes out, so the panel sees a living player when
        // it handles the revive. This also makes the panel ready to send once more at the next
        // death.
        m_pUser->RestoreDeathState(false, 0, 0, false, false, false);
        qv_base::qvGetEngineBroadcast()->SendEvent(&g_evcre_revive, static_cast<void*>(m_pUser),
                                                   static_cast<void*>(nullptr), int8_t(0));
    };
    revive();
    EXPECT_FALSE(panel->IsVisible());
    m_sender.sent.clear();
    // 400 seconds after the death the five minutes are long over. The countdown stops at 0 instead
    // of going negative, and five ticks in a row still give a single request.
    m_pUser->RestoreDeathState(true, int32_t(now - 400), int32_t(now - 1), false, false, false);
    for (int i = 0; i < 5; ++i) m_pChar->Tick(16);
    EXPECT_EQ(m_sender.sent, (std::vector<std::string>{"user_accept_revive"}));
    EXPECT_EQ(text->GetText(), CUiCharacter::DeathCountdownText(0));
    revive();
    EXPECT_FALSE(panel->IsVisible());
}

TEST_F(UiCharacterTest, ThePenaltyMessageWritesTheMoneyAndRefusesAForeignFormat) {
    // Money splits by hundreds: 12345 copper is 1 gold, 23 silver and 45 copper. Parts that are 0
    // are left out, as with 10000, but a sum of 0 still reads as 0 copper so that the text is
    // never empty.
    EXPECT_EQ(CUiCharacter::MoneyText(12345), "1" + std::string(UiText("MSG_ITEM_GOLD")) + "23" +
                                                  UiText("MSG_ITEM_SILVER") + "45" + UiText("MSG_ITEM_COPPER"));
    EXPECT_EQ(CUiCharacter::MoneyText(10000), "1" + std::string(UiText("MSG_ITEM_GOLD")));
    EXPECT_EQ(CUiCharacter::MoneyText(0), "0" + std::string(UiText("MSG_ITEM_COPPER")));
    auto punish = [&](int32_t a, int32_t b, int32_t money, int8_t kind) {
        qv_base::qvGetEngineBroadcast()->SendEvent(&g_evuser_dead_punish, static_cast<void*>(m_pUser), a, b, money,
                                                   kind);
    };
    // With both losses and the money at 0 no line is written.
    punish(0, 0, 0, 1);
    EXPECT_TRUE(m_pChat->lines.empty());
    punish(7, 8, 12345, 2);
    ASSERT_EQ(m_pChat->lines.size(), 1u);
    // For kind 2 the message is two texts joined, and the joined text is then used as the format
    // for the two numbers and the money.
    std::string expected = UiText("user_dead_dialog6");
    expected += UiText("user_dead_dialog4");
    char formatted[1024];
    std::snprintf(formatted, sizeof formatted, expected.c_str(), 7, 8, CUiCharacter::MoneyText(12345).c_str());
    EXPECT_EQ(m_pChat->lines[0], formatted);
    // A text whose conversions are not two integers and a text is logged and
    // shown as it is.
    for (const char* format : {"%s %d %d", "%d %d %s %s", "%d %n %s", "%d %d"}) {
        SCOPED_TRACE(format);
        EXPECT_EQ(CUiCharacter::PenaltyText(format, 1, 2, "x"), format);
    }
    EXPECT_TRUE(m_pLog->Contains("shown unformatted"));
    // %i counts as an integer like %d, and %% takes no argument, so neither makes the format a
    // foreign one.
    EXPECT_EQ(CUiCharacter::PenaltyText("a %d b %i c %s %%", 1, 2, "x"), "a 1 b 2 c x %");
}

// The layout's widgets outlive the frames: a released frame object leaves
// no handler on them and takes the icons it made off the forms.
TEST_F(UiCharacterTest, AReleasedFrameLeavesNoHandlerOrMadeIconOnTheWidgets) {
    ui::QvUiWidget* name = W("layWorld.frmTarget.lbName");
    ui::QvUiWidget* head = W("layWorld.frmMainChar.btCharHead");
    ui::QvUiWidget* form = W("layWorld.frmTarget");
    ASSERT_TRUE(name && head && form && form->GetChildren());
    // Counted while the frame is alive, with its own icons still among the form's children.
    const int32_t children = form->GetChildren()->GetCount();
    // The handlers must be there first, or the zero counts after the release would prove nothing.
    EXPECT_EQ(name->EventHint.GetCount(), 1);
    EXPECT_EQ(head->EventRClick.GetCount(), 1);
    // Every frame gives its widgets' references back (the player's frame
    // and experience bar stayed alive past the interface's shut-down).
    ui::QvUiWidget* userForm = W("layWorld.frmMainChar");
    ui::QvUiWidget* exp = W("layWorld.frSystemButton.pbEXP");
    ASSERT_TRUE(userForm && exp);
    // Only the differences are compared, since the layout and others may hold references of their
    // own.
    const int32_t refs[] = {userForm->GetRefCount(), exp->GetRefCount(), form->GetRefCount()};
    m_pChar->Release();
    EXPECT_EQ(userForm->GetRefCount(), refs[0] - 1);
    EXPECT_EQ(exp->GetRefCount(), refs[1] - 1);
    EXPECT_EQ(form->GetRefCount(), refs[2] - 1);
    EXPECT_EQ(name->EventHint.GetCount(), 0);
    EXPECT_EQ(head->EventRClick.GetCount(), 0);
    EXPECT_EQ(head->EventLClick.GetCount(), 0);
    // Exactly the icons the frame made are gone; the children that came with the layout stay on
    // the form.
    EXPECT_EQ(form->GetChildren()->GetCount(), children - CUiCharacter::BUFF_COUNT);
}

}  // namespace
