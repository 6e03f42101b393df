/*
 * Tests the dialogue in three steps: the payload reader alone, the filling of names, and the
 * window inside a running world layer. The fixture loads one NPC row, puts a player and an NPC 100
 * units apart into a scene, and sets GurlLog behind the client's dispatcher. Talk sends a payload
 * through the broadcast event the window listens to, so the window tests pass through OnGhttpData.
 * The distance check runs when a test ticks the root, which separates what happens at once from
 * what waits for a frame.
 */
#include "ui_npc_dialog.h"

#include "game_expression_clt.h"
#include "game_scene.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_npc.h"
#include "kbxb_test_scene.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_gurl.h"
#include "qv_test_files.h"
#include "qvui_editbox.h"
#include "qvui_link_target.h"
#include "res_loader.h"
#include "ui_layer_world.h"
#include "ui_test_util.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The Gurls the game client's dispatcher hands its default handler (the
// client core sends them to the server as message 1019).
struct GurlLog : qv_base::QvObject {
    QV_OBJECT_DECLARE(GurlLog)
public:
    // A null request still adds an entry, an empty string, so the list also shows how often the
    // handler ran. The buffer starts zeroed and is a valid string even if nothing is written to
    // it.
    void OnGurl(void*, void*, void* request) {
        char text[200] = {};
        if (request) (void)static_cast<const SGurl*>(request)->Format(text, sizeof text);
        texts.emplace_back(text);
    }
    std::vector<std::string> texts;
};
QV_EVENT_MAP_BEGIN(GurlLog)
QV_EVENT_HANDLER(g_evgurl, &GurlLog::OnGurl)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT(GurlLog, qv_base::QvObject, 0);

// Stored length and byte count are separate so that a case can make them disagree: 40 and 4 claim
// more than the packet holds, and -1 leaves the length field out. The bytes are loaded into a
// second packet with GetBytePos as the size, so reading ends where writing stopped and not at the
// 1024-byte capacity.
qv_base::QvMemPacket Payload(uint32_t id, const void* text, int32_t storedLength, int32_t bytes) {
    qv_base::QvMemPacket packet(1024, 8);
    packet.BeginWrite();
    (void)packet.WriteValue(id);
    if (storedLength >= 0) (void)packet.WriteValue(uint16_t(storedLength));
    if (bytes > 0) (void)packet.WriteData(text, bytes);
    qv_base::QvMemPacket in(1024, 8);
    EXPECT_TRUE(in.LoadData(packet.GetBuffer(), packet.GetBytePos(), nullptr, 0));
    return in;
}

// The length counts the terminating zero: "hi" is stored as 3 followed by three bytes, an empty
// text as 1.
qv_base::QvMemPacket Payload(uint32_t id, const char* text) {
    const int32_t n = int32_t(std::strlen(text)) + 1;
    return Payload(id, text, n, n);
}

std::string DialogText(ui::QvUiWidget* box) { return box ? box->GetText() : std::string(); }

}  // namespace

TEST(NpcDialogPayload, ReadsWithinThePacketAndRefusesAnUnterminatedText) {
    using R = SNpcDialogPayload::ERead;
    struct Case {
        const char* what;
        qv_base::QvMemPacket packet;
        R expected;
        std::string text;
    };
    Case cases[] = {
        {"text", Payload(7, "hi"), R::Text, "hi"},
        {"empty", Payload(7, ""), R::Empty, ""},
        {"id only", Payload(7, nullptr, -1, 0), R::NoText, ""},
        {"no terminator", Payload(7, "abc", 3, 3), R::NoText, ""},
        {"length past the end", Payload(7, "abc", 40, 4), R::NoText, ""},
        {"zero length", Payload(7, nullptr, 0, 0), R::NoText, ""},
        {"inner zero ends it", Payload(7, "ab\0cd", 6, 6), R::Text, "ab"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        SNpcDialogPayload payload;
        EXPECT_EQ(payload.Read(c.packet), c.expected);
        // The id must survive a refused text, since the window stores it even then.
        EXPECT_EQ(payload.npcId, 7u);
        EXPECT_EQ(payload.text, c.text);
    }
    // Two bytes cannot hold the four-byte id, so the read fails before it reaches the text.
    qv_base::QvMemPacket none(16, 8);
    ASSERT_TRUE(none.LoadData("\x01\x02", 2, nullptr, 0));
    SNpcDialogPayload payload;
    EXPECT_EQ(payload.Read(none), R::Bad);
}

class UiNpcDialogTest : public ClientUiTest {
protected:
    // The order matters: the NPC table must be loaded before InitFromClass needs row 2, and the
    // world layer must be up before its dialogue can be taken.
    void SetUp() override {
        ClientUiTest::SetUp();
        ASSERT_TRUE(qv_test::WriteFile(m_dir.Path() / "table/npc.csv",
                      "ID,Type,Name,AttackFlag,Func,DefTalk,DetailType,Select,BodyDuration,Home,RelatedTask\r\n"
                      "2,1,Merchant,0,talk;identify,,0,2,0,0\r\n"));
        SResLoadOptions options;
        options.bKeepGoing = true;
        const std::string dir = m_dir.Path().string() + "/";
        (void)LoadAllResTables(dir.c_str(), dir.c_str(), dir.c_str(), options);
        // The result of the load is dropped, so this is the check that proves the row arrived.
        ASSERT_NE(GetNpcRes(2), nullptr);
        (void)RegisterClientExpressions();

        ASSERT_TRUE(m_client->CreateStage("gs_game", nullptr));
        m_pWorld = new CGameWorld;
        SetGameWorld(m_pWorld);
        m_pScene = new CGameScene;
        m_pScene->SetWorld(m_pWorld);
        m_pScene->SetSceneId(7);
        m_pScene->AttachSceneData(&m_kbx.scene);
        ASSERT_TRUE(StartRoot());
        m_root->ShowLayer(UiMain::LAYER_WORLD);
        ASSERT_NE(GetWorldLayer(), nullptr);
        m_pDialog = &GetWorldLayer()->GetNpcDialog();

        m_pUser = static_cast<CGameUser*>(m_pWorld->CreateObject(1005, 0, 0, 0));
        ASSERT_NE(m_pUser, nullptr);
        // The angle brackets, ampersand and quote are there on purpose: unescaped, they would
        // break the rich-text document the name is put into.
        m_pUser->SetName("Ann<b>&\"");
        m_pUser->EnterScene(m_pScene, 1000, 1000, 0.0f);
        qv_base::qvGetEngineBroadcast()->SendEvent(&g_evSetUser, static_cast<void*>(m_pUser));
        m_pNpc = dynamic_cast<CGameNpc*>(m_pWorld->CreateObject(1006, 0, 0, 0));
        ASSERT_NE(m_pNpc, nullptr);
        m_pNpc->SetNpcId(2);
        ASSERT_TRUE(m_pNpc->InitFromClass());
        m_pNpc->SetName("Old Wang");
        // 100 units from the player at x 1000, within the 200 of TALK_DISTANCE, so the dialogue
        // stays open until a test moves or locks the NPC.
        m_pNpc->EnterScene(m_pScene, 1100, 1000, 0.0f);
        m_client->GetGhttpClient().SetDefaultHandler(&m_gurls);
    }
    void TearDown() override {
        // m_gurls is a member of this fixture, so the dispatcher must let go of it before it is
        // destroyed.
        m_client->GetGhttpClient().SetDefaultHandler(nullptr);
        m_pWorld->FlushDestroyed();
        if (m_pScene) {
            m_pScene->OnDestroy();
            delete m_pScene;
        }
        ClientUiTest::TearDown();
        ReleaseAllResTables();
    }
    // The packet lives only in this call, so the handlers must finish with it while SendEvent
    // runs. That is also why a test can check the window straight after Talk.
    void Talk(uint32_t id, const char* text) {
        qv_base::QvMemPacket packet = Payload(id, text);
        qv_base::qvGetEngineBroadcast()->SendEvent(&g_evghttp_data, static_cast<void*>(nullptr), "", "qvserver",
                                                   static_cast<void*>(&packet));
    }
    ui::QvUiWidget* Form() { return W("layWorld.frm_Dailoger"); }

    KbxTestScene m_kbx{2, 2, 0, 0};
    CGameWorld* m_pWorld = nullptr;
    CGameScene* m_pScene = nullptr;
    CGameUser* m_pUser = nullptr;
    CGameNpc* m_pNpc = nullptr;
    CUiNpcDialog* m_pDialog = nullptr;
    GurlLog m_gurls;
};

TEST_F(UiNpcDialogTest, ADialogueShowsItsTextWithNamesFilledAndEscapedAndTheNpc) {
    ui::QvUiWidget* form = Form();
    ASSERT_NE(form, nullptr);
    EXPECT_FALSE(form->IsVisible());

    // Two pairs with different fates: the name evaluates, is escaped and parsed back to its plain
    // characters, while $L:none$ stays as written and comes out of the box as "none".
    Talk(uint32_t(m_pNpc->GetId()),
         "<UiRichText><Line><Items><Item type=\"TEXT\" text=\"hi $username$ $L:none$\"/></Items></Line></UiRichText>");
    EXPECT_TRUE(form->IsVisible());
    EXPECT_EQ(m_pDialog->GetNpcId(), m_pNpc->GetId());
    // The name's markup characters arrive as text: no broken document, no new item.
    EXPECT_EQ(DialogText(W("layWorld.frm_Dailoger.edtDailogerTest")), "hi Ann<b>&\" none");
    EXPECT_EQ(W("layWorld.frm_Dailoger.lbDailogerNpcName")->GetText(), "Old Wang");
    EXPECT_FALSE(W("layWorld.frm_Dailoger.btAction")->IsVisible());

    // An empty text changes only the stored id.
    Talk(4242, "");
    // No frame runs between these checks; a Tick would look for creature 4242 and close the window
    // on not finding it.
    EXPECT_EQ(m_pDialog->GetNpcId(), 4242);
    EXPECT_TRUE(form->IsVisible());
    EXPECT_EQ(DialogText(W("layWorld.frm_Dailoger.edtDailogerTest")), "hi Ann<b>&\" none");

    // An id that is no NPC (the player's own) shows the text and keeps the name.
    Talk(uint32_t(m_pUser->GetId()),
         "<UiRichText><Line><Items><Item type=\"TEXT\" text=\"second\"/></Items></Line></UiRichText>");
    EXPECT_EQ(DialogText(W("layWorld.frm_Dailoger.edtDailogerTest")), "second");
    // RefreshNpc finds the player's object but stops at the kind check, before it sets the name.
    EXPECT_EQ(W("layWorld.frm_Dailoger.lbDailogerNpcName")->GetText(), "Old Wang");
}

TEST_F(UiNpcDialogTest, FillingEscapesValuesAndKeepsWhatDoesNotEvaluate) {
    EXPECT_EQ(FillDialogueNames("a=\"$username$\""), "a=\"Ann&lt;b&gt;&amp;&quot;\"");
    EXPECT_EQ(FillDialogueNames("no names"), "no names");
    EXPECT_EQ(FillDialogueNames("$L:key$ and $nothing$"), "$L:key$ and $nothing$");
    EXPECT_EQ(FillDialogueNames("odd $username"), "odd $username");
}

TEST_F(UiNpcDialogTest, TheWindowClosesBeyondTalkingDistanceOnTheNextFrame) {
    const char* text = "<UiRichText><Line><Items><Item type=\"TEXT\" text=\"x\"/></Items></Line></UiRichText>";
    Talk(uint32_t(m_pNpc->GetId()), text);
    ASSERT_TRUE(Form()->IsVisible());
    // dx is 1200 - 1000 = 200, so both squares are 40000 and the limit itself still counts as
    // near.
    m_pNpc->SetPos({1200.0f, 1000.0f, 0.0f});
    m_root->Tick(16);
    EXPECT_TRUE(Form()->IsVisible());
    EXPECT_EQ(m_pDialog->GetNpcId(), m_pNpc->GetId());
    // 200.5 squared is 40200.25, above 40000, but nothing is measured until Tick runs.
    m_pNpc->SetPos({1200.5f, 1000.0f, 0.0f});
    EXPECT_TRUE(Form()->IsVisible());   // until the next frame
    m_root->Tick(16);
    EXPECT_FALSE(Form()->IsVisible());
    EXPECT_EQ(m_pDialog->GetNpcId(), 0);

    // An NPC that will not talk any more closes it too; the close button keeps the id.
    m_pNpc->SetPos({1100.0f, 1000.0f, 0.0f});
    Talk(uint32_t(m_pNpc->GetId()), text);
    ASSERT_TRUE(Form()->IsVisible());
    Click("layWorld.frm_Dailoger.btClose");
    EXPECT_FALSE(Form()->IsVisible());
    EXPECT_EQ(m_pDialog->GetNpcId(), m_pNpc->GetId());
    Talk(uint32_t(m_pNpc->GetId()), text);
    // The NPC is back at 1100, so the distance passes and it is CanTalkWith that closes the
    // window.
    m_pNpc->SetInteractLocked(true);
    m_root->Tick(16);
    EXPECT_FALSE(Form()->IsVisible());
    EXPECT_EQ(m_pDialog->GetNpcId(), 0);
}

TEST_F(UiNpcDialogTest, ALinkGoesToTheDispatcherAndClosesTheWindow) {
    Talk(uint32_t(m_pNpc->GetId()), "<UiRichText><Line><Items><Item type=\"TEXT\" text=\"go\" "
                                    "hlink=\"String:merchant:page?n=2\"/></Items></Line></UiRichText>");
    ASSERT_TRUE(Form()->IsVisible());
    // The handler is called directly with what it reads from its arguments: a link pointer as
    // value 0, its text without the "String:" prefix of the markup. The box's own click detection
    // is not part of this test.
    ui::SUiLinkTarget link;
    link.kind = ui::SUiLinkTarget::KIND_STRING;
    link.text = "merchant:page?n=2";
    ui::SUiEventArgs args(ui::UI_EVENT_LINK, reinterpret_cast<intptr_t>(&link));
    m_pDialog->OnHyperLink(W("layWorld.frm_Dailoger.edtDailogerTest"), &args);
    EXPECT_EQ(m_gurls.texts, std::vector<std::string>{"merchant:page?n=2"});
    EXPECT_FALSE(Form()->IsVisible());
    EXPECT_EQ(m_pDialog->GetNpcId(), m_pNpc->GetId());
}

TEST_F(UiNpcDialogTest, ALongPageScrollsToItsLastLinkByKeysAndTheWheel) {
    // Thirteen links (the payload's packet holds 1024 bytes): more than the box's rows.
    constexpr int LINKS = 13;
    std::string page = "<UiRichText>";
    for (int i = 1; i <= LINKS; ++i)
        page += "<Line><Items><Item type=\"TEXT\" text=\"C" + std::to_string(i) + "\" hlink=\"String:p" +
                std::to_string(i) + "\"/></Items></Line>";
    page += "</UiRichText>";
    Talk(uint32_t(m_pNpc->GetId()), page.c_str());
    ASSERT_TRUE(Form()->IsVisible());
    auto* box = dynamic_cast<ui::QvUiEditBox*>(W("layWorld.frm_Dailoger.edtDailogerTest"));
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->GetLineCount(), LINKS);
    const ui::SUiRect shown = box->GetTextRect();
    // Shown means that the whole item lies inside the text area; a link cut at the edge does not
    // count. The area is read once, because scrolling moves the lines and not the area.
    const auto lastShown = [&] {
        const ui::SUiRect r = box->GetLine(box->GetLineCount() - 1)->items[0].rect;
        return r.top >= shown.top && r.bottom <= shown.bottom;
    };
    const auto firstShown = [&] { return box->GetLine(0)->rect.top == shown.top; };
    ASSERT_NE(box->GetScrollBar(), nullptr);
    EXPECT_TRUE(box->GetScrollBar()->IsVisible()) << "the page has its scroll bar";
    EXPECT_TRUE(firstShown());
    ASSERT_FALSE(lastShown()) << "the page is longer than its box";

    // Page Down, as the world layer gets it with the dialogue in front.
    UiLayerWorld* layer = GetWorldLayer();
    // 34 is the key code of Page Down. The cap of 20 ends the loop if scrolling does nothing, so
    // the test fails at the next check instead of hanging.
    for (int i = 0; i < 20 && !lastShown(); ++i) (void)layer->OnKeyDown(34);
    EXPECT_TRUE(lastShown()) << "Page Down reaches the last link";
    (void)layer->OnKeyDown(36);   // Home
    EXPECT_TRUE(firstShown());
    (void)layer->OnKeyDown(40);   // Down: a line
    // Scrolling down moves the lines up, so the first one gets a smaller y than the top of the
    // box.
    EXPECT_LT(box->GetLine(0)->rect.top, shown.top);
    (void)layer->OnKeyDown(38);   // Up
    EXPECT_TRUE(firstShown());

    // The wheel over the box, turned towards the player.
    ui::QvUiDesktop* desktop = GetUiMain()->GetDesktop();
    const ui::SUiRect r = box->GetRect();
    const int32_t x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    (void)desktop->OnMouseMove(x, y);
    // -120 is one wheel notch towards the user, as in the Windows wheel message; the cap of 40
    // again prevents an endless loop.
    for (int i = 0; i < 40 && !lastShown(); ++i) (void)desktop->OnMouseWheel(-120, x, y);
    EXPECT_TRUE(lastShown()) << "the wheel reaches the last link";

    // A new page is read from its top.
    Talk(uint32_t(m_pNpc->GetId()), page.c_str());
    // The wheel left the box at its end, so this holds only because OnGhttpData scrolls to the top
    // after setting the text.
    EXPECT_TRUE(firstShown());

    // With another window in front the keys are not the page's.
    ui::QvUiWidget* other = W("layWorld.frmItem");
    ASSERT_NE(other, nullptr);
    other->Show();
    // The dialogue is still visible; the focus on the other window is what makes OnReaderKey
    // refuse the key.
    desktop->SetFocusWidget(other);
    EXPECT_FALSE(m_pDialog->OnReaderKey(34));
    EXPECT_TRUE(firstShown());
}
