/*
 * Drives the chat window without a desktop: the fixture builds a world with a chat client, hands
 * it a window and adds an input box, two tabs, centre labels, a face and a shortcut by hand. Tests
 * either type into the input, where Type and Enter feed the box and the window as a player's keys
 * would, or call the window's writers and read the lines back from the tabs. Sent messages end in
 * a recording sender, so no network is needed. SetUp points global lookups at the fixture's
 * objects, and TearDown has to clear them before those objects go.
 */
#include "gs_chat_clt_ui.h"

#include "game_test_fixture.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_chat_clt.h"
#include "gs_chat_send.h"
#include "gs_chat_system.h"
#include "gs_item_clt.h"
#include "gs_item_system.h"
#include "qv_clock.h"
#include "qv_event.h"
#include "qv_mem_packet.h"
#include "qv_test_files.h"
#include "qvui_edit_harness.h"
#include "qvui_editbox.h"
#include "qvui_image.h"
#include "qvui_richtext.h"
#include "qvui_widget.h"
#include "res_language.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Takes the network's place: it notes the names of the events sent and reports success. One packet
// is written over by each message, so tests can count and name events but not look at earlier
// contents.
class CSentLines final : public qv_base::QvEventRemoteSender {
public:
    qv_base::QvMemPacket* GetPacket(qv_base::QvArgWord, const qv_base::QvEventDef*) override {
        m_packet.BeginWrite();
        return &m_packet;
    }
    bool Send(qv_base::QvArgWord, const qv_base::QvEventDef* event, qv_base::QvMemPacket*) override {
        names.push_back(event->GetName());
        return true;
    }
    std::vector<std::string> names;

private:
    qv_base::QvMemPacket m_packet{qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS};
};

// The user lookup is set as the address of a free function, which cannot reach the fixture, so the
// user goes through this static.
CGameUser* s_pWindowUser = nullptr;
CGameUser* WindowTestUser() { return s_pWindowUser; }

std::string WindowLineText(const ui::SRichTextLine& line) {
    std::string text;
    for (const ui::SRichTextItem& item : line.items) text += item.IsText() ? item.text : "<face>";
    return text;
}

struct ChatWindowTest : game_test::GameTest {
    qv_test::ScratchDir dir{"qv_chat_window"};
    CGameWorld world;
    CGsItem items;
    CGameSystemChatClt* chat = nullptr;
    CChatCltUi* window = nullptr;
    CSentLines sender;
    ui::QvUiEditHarness harness;
    ui::QvUiEditBox* input = nullptr;
    ui::QvUiWidget* frame = nullptr;
    std::vector<ui::QvUiEditBox*> displays;
    std::vector<ui::QvUiWidget*> labels;
    ui::IUiImage* faceImage = nullptr;
    qv_base::QvSteppedClock clock{1000, 0};
    static constexpr uint16_t SWORD = 930;

    void SetUp() override {
        GameTest::SetUp();
        const std::string common = dir / "";
        std::filesystem::create_directories(common + "gs_chat");
        Write(common + CHAT_CHANNEL_TABLE,
              "ID,MinTime,MinLevel,ContentLength,Color,NetFlag,SendDisplayPrefix,ReceiveDisplayPrefix,UIFlag,"
              "Shortcut1,Shortcut2\n1,0,0,200,ffffffff,1,,[near],near,/s ,\n2,0,0,200,ffff00ff,5,,[from],private,/w ,\n"
              "3,0,0,1024,ffffd700,7,,,system,,\n4,0,0,200,ff7fd4ff,2,,[team],team,/t ,\n");
        Write(common + "gs_chat/emotion_replace.csv", "ID,Target,Prefix1\n1,hug,/\n");
        Write(common + "replace_text.csv", "ID,Content,Prefix\n1,$N hugs $n.,e\n");
        Write(common + "banned_chat_and_name.csv", "ID,Banned\n1,bad\n");
        auto row = std::make_unique<CItemClass>();
        row->ID = SWORD;
        row->m_Type = 1;
        row->m_ItemLevel = 10;
        row->m_ItemMaxLevel = 99;
        row->Name = "Sword";
        items.AddItemClass(std::move(row));
        SetItemSystem(&items);
        chat = static_cast<CGameSystemChatClt*>(world.AddGameSystem("chat", std::make_unique<CGameSystemChatClt>()));
        SChatChainSources sources;
        sources.strCommonDir = sources.strLocaleDir = sources.strLanguageDir = common;
        chat->SetSources(sources);
        auto ui = std::make_unique<CChatCltUi>(*chat);
        // SetUi later takes the window over; the fixture goes on through this pointer, which is
        // good until the chat system lets the window go.
        window = ui.get();
        window->SetClock(&clock);
        input = harness.MakeBox({0, 0, 399, 19});
        frame = harness.Factory().CreateWidget(ui::UI_TYPE_WIDGET, "frChat");
        ASSERT_TRUE(input && frame);
        window->BindInput(input, nullptr, frame);
        // Two tabs: everything, and one without the team channel.
        for (int i = 0; i < 2; ++i) {
            displays.push_back(harness.MakeBox({0, 100, 399, 299}));
            displays.back()->SetMultiLine(true);
        }
        window->AddPage(displays[0], nullptr, {}, {}, 1);
        window->AddPage(displays[1], nullptr, {"team"}, {}, 1);
        for (int i = 0; i < CChatCltUi::CENTER_LABELS; ++i)
            labels.push_back(harness.Factory().CreateWidget(ui::UI_TYPE_WIDGET, "lbCenterMsg"));
        window->SetCenterLabels({labels[0], labels[1], labels[2]});
        faceImage = new ui::QvUiImageSequence();
        // Gives the fixture a reference of its own, which TearDown releases.
        faceImage->AddRef();
        window->AddFace(5, faceImage, nullptr);
        window->AddSwitchShortcut("/t", "team");
        window->AddEmoteCompletion("\\wave");
        chat->SetUi(std::move(ui));
        chat->SetRemoteSender(&sender);
        s_pWindowUser = static_cast<CGameUser*>(world.CreateObject(1005, 100, 0, 0));
        ASSERT_NE(s_pWindowUser, nullptr);
        s_pWindowUser->SetName("Hero");
        world.AddUser(s_pWindowUser->GetId(), 1, s_pWindowUser);
        SetChatUserLookup(&WindowTestUser);
        // Init comes after the sources, the window, the sender and the user lookup, so that they
        // are all in place for it.
        ASSERT_TRUE(chat->Init(nullptr));
    }
    void TearDown() override {
        // The chat system shuts down first, while the item system, the lookup and the widgets it
        // was given still exist. The global tables are emptied for the next test, and the
        // fixture's widget references go last.
        chat->Shutdown();
        SetItemSystem(nullptr);
        SetChatUserLookup(nullptr);
        ReleaseLanguageTables();
        ReleaseChannelTable();
        g_BannedWordChain.Clear();
        s_pWindowUser = nullptr;
        world.Shutdown();
        for (ui::QvUiWidget* w : labels) w->Release();
        for (ui::QvUiEditBox* d : displays) d->Release();
        input->Release();
        frame->Release();
        faceImage->Release();
        GameTest::TearDown();
    }
    static void Write(const std::string& path, const std::string& text) { ASSERT_TRUE(qv_test::WriteFile(path, text)); }
    // Characters typed into the input as the box and the window take them.
    void Type(const std::string& text) {
        for (char c : text) {
            (void)input->InsertChar(uint8_t(c));
            // The box has been given the character already when the window is told of it, so the
            // window can look for a shortcut or name in text that includes it.
            window->InputChar(uint8_t(c));
        }
    }
    // Enter as the box takes it: its character, then the submit.
    void Enter() {
        window->InputChar(CChatCltUi::KEY_ENTER);
        window->OnInputSubmit(input, nullptr);
    }
    // An empty tab gives an empty string, so a missing line shows as a failed comparison instead
    // of a read before the first line.
    std::string Last(size_t page) {
        ui::QvUiEditBox* box = displays[page];
        return box->GetLineCount() == 0 ? "" : WindowLineText(*box->GetLine(box->GetLineCount() - 1));
    }
};

// The slash, a name of three letters and a space switch to private chat and are taken out of the
// input. The same with the two letters ab leaves channel and text alone.
TEST_F(ChatWindowTest, SlashNameSwitchesToPrivateChatAndKeepsTheText) {
    Type("/abc hello");
    EXPECT_TRUE(window->GetCurrentChannel()->IsId(CHAT_CHANNEL_PRIVATE));
    EXPECT_EQ(window->GetPrivateTarget(), "abc");
    EXPECT_EQ(window->GetInputText(), "hello");

    window->SetCurrentChannel(CreateChannel(1));
    window->SetInputText("");
    Type("/ab hello");
    EXPECT_TRUE(window->GetCurrentChannel()->IsId(1));
    EXPECT_EQ(window->GetInputText(), "/ab hello");
}

TEST_F(ChatWindowTest, ShortcutAloneWithEnterSwitchesAndSendsNothing) {
    // Without a space after it the shortcut is still only text; Enter does the switch, and the
    // text counts as used up, not as a message.
    Type("/t");
    Enter();
    EXPECT_TRUE(window->GetCurrentChannel()->IsName("team"));
    EXPECT_TRUE(sender.names.empty());
    EXPECT_EQ(window->GetInputText(), "");
    // A shortcut and a space switch and keep the rest, which then goes out.
    window->SetCurrentChannel(CreateChannel(1));
    Type("/t ok");
    EXPECT_TRUE(window->GetCurrentChannel()->IsName("team"));
    EXPECT_EQ(window->GetInputText(), "ok");
    Enter();
    ASSERT_EQ(sender.names.size(), 1u);
    EXPECT_EQ(window->GetInputText(), "");
    // The sent text is the newest of the history.
    window->InputKey(CChatCltUi::KEY_UP);
    EXPECT_EQ(window->GetInputText(), "ok");
}

TEST_F(ChatWindowTest, FaceIsTypedWithThreeDigitsAndASixthItemIsIgnored) {
    // The face code is padded to three digits, #005, so a 3 typed next stays a character of its
    // own: #0053 is face 5 and a 3, not face 53.
    window->PickFace(5);
    Type("3");
    EXPECT_EQ(window->GetInputText(), "#0053");
    window->SetInputText("");
    std::vector<std::unique_ptr<CItemInstance>> swords;
    for (int i = 0; i < 6; ++i) {
        swords.push_back(std::make_unique<CItemInstance>(SWORD));
        window->AddItemToInput(swords.back().get());
    }
    int links = 0;
    for (const ui::SRichTextItem& item : input->GetLine(0)->items) links += item.strParam.rfind("item:", 0) == 0 ? 1 : 0;
    EXPECT_EQ(links, CChatCltUi::MAX_INPUT_ITEMS);
}

TEST_F(ChatWindowTest, WritersHonourTabFiltersFacesAndItemLinks) {
    // A team line reaches the first tab only.
    window->WriteSender("team", "[team]", "Bo", 7, 0);
    window->WriteText("go");
    window->EndLine();
    EXPECT_EQ(Last(0), "[team]Bo: go");
    EXPECT_EQ(displays[1]->GetLineCount(), 0);
    EXPECT_EQ(window->GetSenderNames().count("Bo"), 1u);
    // The 101st face of a line is dropped; the count restarts next line.
    window->WriteSender("near", "[near]", "Bo", 7, 1);
    for (int i = 0; i < 101; ++i) window->WriteFace(5);
    window->WriteFace(99);   // no such face
    window->EndLine();
    // One heading item and 100 faces: the 101st was dropped and the unknown face 99 added nothing.
    EXPECT_EQ(displays[1]->GetLine(0)->items.size(), 1u + 100u);
    EXPECT_EQ(WindowLineText(*displays[1]->GetLine(0)).substr(0, 16), "[near][GM]Bo: <f");
    // The next line of the same message (its heading repeated) shows a face again.
    window->WriteFace(5);
    window->EndLine();
    EXPECT_EQ(Last(1), "[near][GM]Bo: <face>");
}

// A line end inside a player's message starts the next line with the same
// heading: the player cannot make his text stand as another's line.
TEST_F(ChatWindowTest, ContinuationLinesCarryTheSendersHeading) {
    window->WriteSender("near", "[near]", "Bo", 7, 0);
    window->WriteText("one");
    window->EndLine();
    window->WriteText("[GM]Hero: two");
    window->EndLine();
    window->SetParagraphEnd();
    // An empty sender gives a line without heading, as system messages need.
    window->WriteSender("", "", "", 0, 0);
    window->WriteText("system");
    window->EndLine();
    window->SetParagraphEnd();
    ASSERT_EQ(displays[0]->GetLineCount(), 3);
    EXPECT_EQ(WindowLineText(*displays[0]->GetLine(0)), "[near]Bo: one");
    EXPECT_EQ(WindowLineText(*displays[0]->GetLine(1)), "[near]Bo: [GM]Hero: two");
    EXPECT_EQ(WindowLineText(*displays[0]->GetLine(2)), "system");
    // The heading of the continuation links the sender too.
    EXPECT_EQ(displays[0]->GetLine(1)->items[0].strParam, "name:Bo");
}

TEST_F(ChatWindowTest, SenderNamesGoWithTheTrimmedLines) {
    window->WriteSender("near", "[near]", "Early", 9, 0);
    window->WriteText("first");
    window->EndLine();
    // With Early's line this makes 513. Going past 512 removes 100 lines at once, which leaves
    // 413, and the name Early goes because its only line was among them in both tabs.
    for (int i = 0; i < 512; ++i) {
        window->WriteSender("near", "[near]", "Bo", 7, 0);
        window->WriteText("x");
        window->EndLine();
    }
    EXPECT_EQ(displays[0]->GetLineCount(), 413);
    EXPECT_EQ(window->GetSenderNames().count("Early"), 0u);
    EXPECT_EQ(window->GetSenderNames().count("Bo"), 1u);
}

TEST_F(ChatWindowTest, CentreTextsShowNewestOnTopForFiveSeconds) {
    // The first text starts at 0, the second at 1000 and the third at 2000. After 2010 ms none has
    // reached 5000; after 5010 only the first has, and after 7010 the youngest is 5010 old too.
    window->ShowCenterText("one");
    window->Tick(1000);
    window->ShowCenterText("two");
    window->Tick(1000);
    window->ShowCenterText("three");
    window->Tick(10);
    EXPECT_EQ(window->GetCenterText(0), "three");
    EXPECT_EQ(window->GetCenterText(1), "two");
    EXPECT_EQ(window->GetCenterText(2), "one");
    window->Tick(3000);   // "one" is 5010 ms old
    EXPECT_EQ(window->GetCenterText(2), "");
    EXPECT_EQ(window->GetCenterText(1), "two");
    window->Tick(2000);
    EXPECT_EQ(window->GetCenterText(0), "");
}

// A linked item clicked in a tab shows the item's tooltip as the local player
// sees it; without the world's item client only its name can be shown.
TEST_F(ChatWindowTest, AClickedItemLinkShowsTheItemsTooltip) {
    CItemInstance sword(SWORD);
    // The world has no item system yet, so the tip is one line with the bare name. This has to be
    // checked before the item client is added below.
    const std::string nameOnly = WindowLineText(window->ItemHintTip(sword).Lines().at(0));
    EXPECT_EQ(nameOnly, "Sword");
    EXPECT_EQ(window->ItemHintTip(sword).Lines().size(), 1u);

    auto made = std::make_unique<CGsItemClt>();
    CGsItemClt* itemClt = made.get();
    ASSERT_NE(world.AddGameSystem("item", std::move(made)), nullptr);
    ASSERT_TRUE(itemClt->Init(nullptr));
    ui::QvUiWidget* hint = harness.Factory().CreateWidget(ui::UI_TYPE_WIDGET, "frItemHint");
    ui::QvUiEditBox* hintBox = harness.MakeBox({0, 0, 99, 99});
    ui::QvUiEditBox* expectedBox = harness.MakeBox({0, 0, 99, 99});
    ASSERT_TRUE(hint && hintBox && expectedBox);
    hintBox->SetMultiLine(true);
    expectedBox->SetMultiLine(true);
    window->BindItemHint(hint, hintBox);
    // Hidden by hand so that IsVisible after the click proves that the click opened it.
    hint->Hide();

    // A system line with the sword: its name in the tabs is a link.
    SChatItemPacket attached;
    ASSERT_TRUE(attached.AddItem(&sword));
    chat->SendSystemMsg(1, "look: [Sword]", nullptr, nullptr, &attached, 18);
    // The link's parameter is made while the line is written, so it is read back from the tab
    // instead of being spelled out here.
    std::string link;
    for (const ui::SRichTextItem& item : displays[0]->GetLine(displays[0]->GetLineCount() - 1)->items)
        if (item.strParam.rfind("item:", 0) == 0) link = item.strParam;
    ASSERT_NE(link, "");

    window->ClickLink(link);
    EXPECT_TRUE(hint->IsVisible());
    ui::QvUiRichText expected;
    // Built straight from the item client for the same user; the hint has to say the same. The
    // size test after it makes sure that the full tooltip was compared, not the name alone.
    itemClt->BuildItemTip(expected, s_pWindowUser, &sword, nullptr, nullptr, false);
    ASSERT_GT(expected.Lines().size(), 1u) << "the tooltip says more than the name";
    expectedBox->SetRichText(&expected);
    EXPECT_EQ(hintBox->GetText(), expectedBox->GetText());
    EXPECT_NE(hintBox->GetText().find("Sword"), std::string::npos) << hintBox->GetText();
    // A second click on the shown item closes its hint.
    window->ClickLink(link);
    EXPECT_FALSE(hint->IsVisible());

    // The test holds its own references to these three widgets and has to give them back itself,
    // as TearDown does not know them.
    expectedBox->Release();
    hintBox->Release();
    hint->Release();
}

}  // namespace
