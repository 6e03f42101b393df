// The bounty window in the client-system harness on the sample interface:
// opened by the bag window for a bounty item, the request it sends, the
// refusals it shows instead, the server's answer that closes it, the name the
// friend client fills in, the enemy-list button; and its picture on llvmpipe.
#include "gs_harness.h"
#include "gs_llvmpipe_desktop.h"
#include "gs_murder_clt.h"
#include "murder_item_peers.h"
#include "ui_murder.h"

#include "client_globals.h"
#include "client_social.h"
#include "game_user.h"
#include "gs_item_class.h"
#include "gs_item_clt.h"
#include "gs_item_container.h"
#include "gs_item_instance.h"
#include "gs_item_system.h"
#include "gs_item_table.h"
#include "qv_decl_shared_events.h"
#include "qv_mem_packet.h"
#include "qv_script_mgr.h"
#include "qvui_check_button.h"
#include "qvui_desktop.h"
#include "qvui_editbox.h"
#include "qvui_widget.h"
#include "res_language.h"
#include "ui_item.h"

#include "llvmpipe_device.h"
#include "pixel_reference.h"
#include "qvg_device_d3d8.h"
#include "qvui_desktop_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace murder_window_test {

constexpr int32_t BOUNTY_ITEM = 500;   // class type 71
constexpr int32_t OTHER_ITEM = 501;    // class type 20
using W = CUiMurder;

std::string Hex(std::initializer_list<uint32_t> words) {
    std::string hex;
    for (uint32_t w : words) {
        const uint8_t b[4] = {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)};
        hex += (hex.empty() ? "" : " ") + gs_harness::ToHex(b, 4);
    }
    return hex;
}

struct CFakeConnectionWindow final : IConnectionWindow {
    int opened = 0;
    void OpenEnemyPage() override { ++opened; }
};

struct MurderWindowTest : gs_harness::GsHarnessTest {
    virtual void OnDesktopStarted() {}
    void SetUp() override {
        GsHarnessTest::SetUp();
        ASSERT_TRUE(StartDesktop(QV_DATA_DIR));
        OnDesktopStarted();
        if (HasFatalFailure() || IsSkipped()) return;
        ASSERT_TRUE(ShowWorldLayer());
        qv_base::QvIni ini;
        ASSERT_TRUE(ini.LoadFromString("[script]\nlanguage = \"lua\"\nlog = false\n") && scripts.Init(&ini));
        SetEntryObjects(GetMemPacket(), GetGameClient(), &scripts);
        std::filesystem::create_directories(m_pDir->Path() / "config");
        std::ofstream(m_pDir->Path() / "config" / "murder.lua") << "Murder_Enable = true\n";
        SetItemSystem(&lender);
        AddClass(BOUNTY_ITEM, 71);
        AddClass(OTHER_ITEM, 20);
        ASSERT_TRUE(Start("chat = CHarnessChatSystem\nitem = CGsItemClt\nmurder = CGsMurderClt")) << logText;
        murder = dynamic_cast<CGsMurderClt*>(System("murder"));
        ASSERT_NE(murder, nullptr);
        window = murder->GetUiMurder();
        ASSERT_NE(window, nullptr) << logText;
        user->SetName("Hero");
        user->GetItems()->InitDefaultBags();
        bounty = Give(BOUNTY_ITEM, 0, 0);
        other = Give(OTHER_ITEM, 0, 1);
        GetItemClt()->GetUiItem()->Hide();
    }
    void TearDown() override {
        if (GetConnectionWindow() == &friends) SetConnectionWindow(nullptr);
        GsHarnessTest::TearDown();
        SetItemSystem(nullptr);
    }
    void AddClass(int32_t id, int32_t type) {
        auto row = std::make_unique<CItemClass>();
        row->ID = id;
        row->m_Type = type;
        row->m_UseType = 3;
        row->m_InitCount = 1;
        row->m_MaxCount = 1;
        row->Name = "Item" + std::to_string(id);
        (void)lender.AddItemClass(std::move(row));
    }
    uint32_t Give(int32_t classId, int32_t row, int32_t column) {
        std::unique_ptr<CItemInstance> item = lender.CreateItem(classId);
        if (!item) return 0;
        item->m_RuntimeId = ++nextId;
        const uint32_t id = item->m_RuntimeId;
        EXPECT_TRUE(user->GetItems()->AddItemAt(item, 0, row, column, 0));
        return id;
    }
    // What the bag window does for a used bounty item.
    void OpenFor(uint32_t itemId) { GetItemClt()->GetUiItem()->GetPeers()->ShowBountyWindow(itemId); }
    void Type(W::EWidget which, const char* text) { window->GetWidget(which)->SetText(text); }
    void Fill(const char* name, const char* gold, const char* silver, const char* copper) {
        Type(W::W_NAME, name);
        Type(W::W_GOLD, gold);
        Type(W::W_SILVER, silver);
        Type(W::W_COPPER, copper);
    }
    bool Checked(W::EWidget which) {
        auto* check = dynamic_cast<ui::QvUiCheckButton*>(window->GetWidget(which));
        return check != nullptr && check->IsChecked();
    }
    std::string Sent(const qv_base::QvEventDef& event, const std::string& hex) {
        const uint16_t id = event.GetRemoteID();
        const uint8_t head[5] = {0xf9, 0x03, uint8_t(murder->GetIndex()), uint8_t(id), uint8_t(id >> 8)};
        return gs_harness::ToHex(head, 5) + " " + hex;
    }
    static std::string T(const char* key) {
        const char* text = GetMessageText(key);
        return text != nullptr ? text : key;
    }
    void ExpectLine(const std::string& line) {
        std::string error;
        EXPECT_TRUE(RunLine(line, error)) << line << ": " << error;
    }

    qv_base::QvScriptMgr scripts;
    CGsItem lender;
    uint32_t nextId = 900;
    CGsMurderClt* murder = nullptr;
    CUiMurder* window = nullptr;
    uint32_t bounty = 0, other = 0;
    CFakeConnectionWindow friends;
};

TEST_F(MurderWindowTest, ABountyItemOpensTheWindowAndConfirmingSendsTheRequest) {
    ASSERT_FALSE(window->IsVisible()) << "the window starts hidden";
    EXPECT_TRUE(Checked(W::W_PAY_MONEY));
    EXPECT_FALSE(window->GetWidget(W::W_PAY_DIAMOND)->IsEnabled());
    OpenFor(bounty);
    ASSERT_TRUE(window->IsVisible());
    EXPECT_EQ(window->GetItemId(), bounty);
    // Gold 1, silver 0, copper 5: 10005 copper; the name published.
    Fill("Bob", "1", "0", "5");
    dynamic_cast<ui::QvUiCheckButton*>(window->GetWidget(W::W_ADD_NAME))->SetChecked(true);
    ASSERT_TRUE(Click("layWorld.frmKillerTip.cbAcceptKill"));
    ExpectLine("expect send " + Sent(g_evvuv_murder_apply, "04 00 42 6f 62 00 " + Hex({10005, 0}) + " 01 " + Hex({bounty})));
    ExpectLine("expect nochat");
    EXPECT_FALSE(window->IsVisible());
    // Opened again, the boxes keep what was typed; unpublished this time.
    OpenFor(bounty);
    EXPECT_EQ(window->GetWidget(W::W_NAME)->GetText(), "Bob");
    dynamic_cast<ui::QvUiCheckButton*>(window->GetWidget(W::W_ADD_NAME))->SetChecked(false);
    Fill("Bob", "9999", "99", "99");
    window->OnLClick_Accept(nullptr, nullptr);
    ExpectLine("expect send " + Sent(g_evvuv_murder_apply, "04 00 42 6f 62 00 " + Hex({99999999, 0}) + " 00 " + Hex({bounty})));
}

TEST_F(MurderWindowTest, RefusalsSendNothing) {
    struct SCase {
        const char* what;
        const char* name;
        const char* gold;
        const char* copper;
        int item;   // 0 the bounty item, 1 another item, 2 none of the player's
        const char* chat;   // the expected line, or null for none
    } cases[] = {
        {"empty money boxes", "Bob", "", "", 0, "7 18 msg_murder_condition9"},
        {"zero reward", "Bob", "0", "0", 0, "7 18 msg_murder_condition9"},
        {"no name", "", "1", "", 0, "7 17 msg_murder_condition10"},
        {"not a bounty item", "Bob", "1", "", 1, nullptr},
        {"an item the player does not have", "Bob", "1", "", 2, nullptr},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        OpenFor(c.item == 0 ? bounty : c.item == 1 ? other : 12345);
        Fill(c.name, c.gold, "", c.copper);
        window->OnLClick_Accept(nullptr, nullptr);
        ExpectLine("expect nosend");
        if (c.chat != nullptr) {
            const std::string chat = c.chat;
            ExpectLine("expect chat " + chat.substr(0, 5) + T(chat.substr(5).c_str()));
        } else {
            ExpectLine("expect nochat");
        }
        EXPECT_TRUE(window->IsVisible()) << "a refused request leaves the window open";
    }
    // The money boxes are digits only and 4, 2, 2 long; a pasted text that
    // is not a number, or a sum past the request's field, is no reward.
    auto* gold = dynamic_cast<ui::QvUiEditBox*>(window->GetWidget(W::W_GOLD));
    ASSERT_NE(gold, nullptr);
    EXPECT_TRUE(gold->IsNumberOnly());
    EXPECT_EQ(gold->GetMaxChar(), 4);
    EXPECT_EQ(dynamic_cast<ui::QvUiEditBox*>(window->GetWidget(W::W_SILVER))->GetMaxChar(), 2);
    EXPECT_EQ(dynamic_cast<ui::QvUiEditBox*>(window->GetWidget(W::W_COPPER))->GetMaxChar(), 2);
    gold->SetMaxChar(0);
    for (const char* text : {"1x", "-1", "214749", "99999999999999999999999"}) {
        SCOPED_TRACE(text);
        Fill("Bob", text, "", "");
        EXPECT_FALSE(window->ReadMoney().has_value());
        window->OnLClick_Accept(nullptr, nullptr);
        ExpectLine("expect nosend");
        ExpectLine("expect chat 7 18 " + T("msg_murder_condition9"));
    }
    Fill("Bob", "214748", "36", "47");
    EXPECT_EQ(window->ReadMoney(), 2147483647);
}

TEST_F(MurderWindowTest, TheDiamondChoiceSendsNothingAndTheMoneyChoiceLocksItsBox) {
    auto* diamond = dynamic_cast<ui::QvUiEditBox*>(window->GetWidget(W::W_DIAMOND));
    ASSERT_NE(diamond, nullptr);
    EXPECT_FALSE(diamond->IsEnableInput());
    OpenFor(bounty);
    Fill("Bob", "1", "", "");
    window->OnLClick_PayDiamond(nullptr, nullptr);
    EXPECT_FALSE(Checked(W::W_PAY_MONEY));
    EXPECT_TRUE(Checked(W::W_PAY_DIAMOND));
    EXPECT_TRUE(diamond->IsEnableInput());
    EXPECT_TRUE(diamond->TestFlag(ui::Flag::KeyboardEvent, false));
    // A diamond amount ends quietly; none is no reward, whatever the money boxes hold.
    diamond->SetText("5");
    window->OnLClick_Accept(nullptr, nullptr);
    ExpectLine("expect nosend");
    ExpectLine("expect nochat");
    diamond->SetText("");
    window->OnLClick_Accept(nullptr, nullptr);
    ExpectLine("expect chat 7 18 " + T("msg_murder_condition9"));
    diamond->SetText("7");
    window->OnLClick_PayMoney(nullptr, nullptr);
    EXPECT_TRUE(Checked(W::W_PAY_MONEY));
    EXPECT_FALSE(Checked(W::W_PAY_DIAMOND));
    EXPECT_FALSE(diamond->IsEnableInput());
    EXPECT_FALSE(diamond->TestFlag(ui::Flag::KeyboardEvent, false));
    EXPECT_EQ(diamond->GetText(), "");
    // The disabled diamond choice takes no click.
    EXPECT_TRUE(Click("layWorld.frmKillerTip.cbDimond"));
    EXPECT_TRUE(Checked(W::W_PAY_MONEY));
}

TEST_F(MurderWindowTest, TheServersAnswerTheFriendsNameAndTheEnemyList) {
    OpenFor(bounty);
    const uint8_t failed = 0, done = 1;
    qv_base::QvArg no[] = {qv_base::QvArg(failed)}, yes[] = {qv_base::QvArg(done)};
    ASSERT_TRUE(ServerEvent("murder", "daz_murder_apply_result", 1, no));
    EXPECT_TRUE(window->IsVisible());
    ASSERT_TRUE(ServerEvent("murder", "daz_murder_apply_result", 1, yes));
    EXPECT_FALSE(window->IsVisible());
    // The friend client's "AddToMurder" fills the name through client/core.
    ASSERT_EQ(GetBountyNameInput(), static_cast<IBountyNameInput*>(window));
    EXPECT_TRUE(GetBountyNameInput()->SetKillerName("Zed"));
    EXPECT_EQ(window->GetWidget(W::W_NAME)->GetText(), "Zed");
    // The enemy list: the connection window on its enemy page, the bag closed.
    OpenFor(bounty);
    GetItemClt()->GetUiItem()->Show();
    window->OnLClick_EnemyList(nullptr, nullptr);   // no connection window: nothing
    EXPECT_TRUE(GetItemClt()->GetUiItem()->IsVisible());
    SetConnectionWindow(&friends);
    ASSERT_TRUE(Click("layWorld.frmKillerTip.btnBlackList"));
    EXPECT_EQ(friends.opened, 1);
    EXPECT_FALSE(GetItemClt()->GetUiItem()->IsVisible());
    EXPECT_TRUE(Click("layWorld.frmKillerTip.btCancleKill"));
    EXPECT_FALSE(window->IsVisible());
    // Gone with the system: no name input, and the bag window's bounty
    // items reach nobody.
    world.Shutdown();
    EXPECT_EQ(GetBountyNameInput(), nullptr);
    EXPECT_EQ(CMurderItemPeers::Get().GetWindow(), nullptr);
}

TEST_F(MurderWindowTest, AnnouncedNamesBringNoColourCodesIntoTheChat) {
    EXPECT_EQ(CGsMurderClt::EscapeName("#RRed##"), "##RRed####");
    const auto begin = [this](const char* poster, const char* target, uint32_t reward, int64_t id) {
        qv_base::QvMemPacket out(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
        out.BeginWrite();
        const uint32_t second = 0;
        const uint8_t publish = 1;
        out.WriteValue(id);
        out.WriteString(poster);
        out.WriteString(target);
        out.WriteValue(reward);
        out.WriteValue(second);
        out.WriteValue(publish);
        qv_base::QvMemPacket in(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
        ASSERT_TRUE(in.LoadData(out.GetBuffer(), out.GetContentBytes(), nullptr, 0));
        murder->OnMurderBegin(&in);
    };
    begin("#Rogue", "Hero", 5, 1);
    ASSERT_EQ(chats.size(), 2u);
    EXPECT_EQ(chats[0].rfind("14 18 ", 0), 0u) << chats[0];
    EXPECT_NE(chats[0].find("##Rogue"), std::string::npos) << chats[0];
    EXPECT_EQ(chats[1].rfind("7 18 ", 0), 0u) << chats[1];
    EXPECT_NE(chats[1].find("##Rogue"), std::string::npos) << chats[1];
    EXPECT_TRUE(user->GetMurderFlag());
    // A negative reward on the wire is no reward text, not a wrapped one.
    begin("Villain", "Other", uint32_t(-5), 2);
    ASSERT_EQ(chats.size(), 3u);
    EXPECT_EQ(chats[2].find("4294967"), std::string::npos) << chats[2];
    chatsRead = chats.size();
}

// The window with a name and a reward typed, drawn by the real UI render
// device on llvmpipe, read back and compared with the reviewed reference
// testdata/murder_window.ppm: every second pixel each way of the frame;
// every channel may differ by 3. The test fonts draw no glyphs, so the
// reference holds the frame, the boxes, the check boxes and the buttons.
// After a reviewed change of the layout it is made again with
//   QV_MURDER_WINDOW_REFERENCE=$PWD/client/gs_murder/testdata/murder_window.ppm
//   qv_client_gs_murder_tests --gtest_filter='MurderWindowLlvmpipe.*'
// on one line (an absolute path: the test runs in a scratch folder).
using MurderWindowLlvmpipe = gs_harness::LlvmpipeDesktopTest<MurderWindowTest>;

TEST_F(MurderWindowLlvmpipe, TheWindowLooksAsTheReferenceShows) {
    OpenFor(bounty);
    Fill("Bob", "12", "3", "4");
    dynamic_cast<ui::QvUiCheckButton*>(window->GetWidget(W::W_ADD_NAME))->SetChecked(true);
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(m_gl.DrawFrame(0xff000000, [this](qv_graph_dx8::QvgDeviceD3D8&) {
        desktop->Render();
        return true;
    }, pixels));
    const ui::SUiRect a = window->GetWidget(W::W_FRAME)->GetRect();
    // The frame is drawn where the layout puts it (not the clear colour).
    EXPECT_NE(pixels[size_t(a.top + 10) * WIDTH + size_t(a.left + 10)] & 0xffffff, 0u);
    const present_harness::SPixelSamples samples =
        present_harness::SampleRects(pixels, WIDTH, {{a.left, a.top, a.right, a.bottom}}, 2);
    std::string report;
    const auto result = present_harness::CheckReference(samples, QV_GS_MURDER_TESTDATA "/murder_window.ppm",
                                                        "QV_MURDER_WINDOW_REFERENCE", 3, report);
    if (result == present_harness::EReference::Written) GTEST_SKIP() << report;
    EXPECT_EQ(result, present_harness::EReference::Match) << report;
}

}  // namespace murder_window_test
