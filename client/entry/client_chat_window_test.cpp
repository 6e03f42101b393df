// The chat window on the sample interface: the chat client of a world finds
// every widget of its window in the sample layouts, reads the sample tab,
// face and channel tables, takes typed input through the desktop's routing
// and shows a received line in the tabs that do not hide its channel; the
// default key bindings open its input with Enter.
#include "game_user.h"
#include "game_world.h"
#include "gs_chat_channel.h"
#include "gs_chat_clt.h"
#include "gs_chat_clt_ui.h"
#include "gs_chat_send.h"
#include "qv_decl_client_events.h"
#include "qv_declarations.h"
#include "qv_event_broadcast.h"
#include "qvui_desktop.h"
#include "qvui_editbox.h"
#include "res_language.h"
#include "ui_key_setting.h"
#include "ui_layer_world.h"
#include "ui_main.h"
#include "ui_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>
#include <string>

namespace {

class ChatWindowOnSampleTest : public ClientUiTest {
protected:
    void SetUp() override {
        ClientUiTest::SetUp();
        ASSERT_TRUE(qvDeclareAll());
    }
    void TearDown() override {
        GetUiKeySetting().SetKeyStateSources(nullptr, nullptr);
        if (m_pChat != nullptr) m_pChat->Shutdown();
        ReleaseChannelTable();
        g_BannedWordChain.Clear();
        m_world.reset();
        ClientUiTest::TearDown();
    }
    [[nodiscard]] bool StartChat() {
        m_world = std::make_unique<CGameWorld>();
        m_pChat = static_cast<CGameSystemChatClt*>(
            m_world->AddGameSystem("chat", std::make_unique<CGameSystemChatClt>()));
        SChatChainSources sources;
        const std::string data = QV_DATA_DIR;
        sources.strCommonDir = data + "/local/common/";
        sources.strLocaleDir = data + "/local/cn/";
        sources.strLanguageDir = data + "/local/cn/language/";
        m_pChat->SetSources(sources);
        return m_pChat->Init(nullptr);
    }
    std::string MissingWidgets() const {
        std::string missing;
        for (const std::string& line : m_pLog->Messages())
            if (line.find("Can't find widget") != std::string::npos) missing += line;
        return missing;
    }
    CChatCltUi* Window() { return dynamic_cast<CChatCltUi*>(&m_pChat->GetUi()); }

    std::unique_ptr<CGameWorld> m_world;
    CGameSystemChatClt* m_pChat = nullptr;
    CGameUser m_user;
};

TEST_F(ChatWindowOnSampleTest, SetsUpOnTheSampleLayoutAndTables) {
    ASSERT_TRUE(StartRoot());
    m_root->ShowLayer(UiMain::LAYER_WORLD);
    ASSERT_TRUE(StartChat()) << m_pLog->Text("\n");
    EXPECT_EQ(MissingWidgets(), "");
    CChatCltUi* window = Window();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->GetPageCount(), 2u);
    EXPECT_EQ(window->GetPage(1).listHidden.size(), 5u);
    EXPECT_NE(window->GetSysInfo(), nullptr);
    EXPECT_EQ(g_pUiSysInfo, window->GetSysInfo());
    EXPECT_TRUE(window->GetCurrentChannel()->IsId(1));

    // Typed through the desktop: "/t " switches to the team channel.
    window->ShowChatInput(true);
    ASSERT_TRUE(window->IsInputShown());
    m_desktop->SetKeyInputWidget(window->GetInput());
    for (char c : std::string("/t hi")) (void)m_desktop->OnChar(uint8_t(c));
    EXPECT_TRUE(window->GetCurrentChannel()->IsName("team"));
    EXPECT_EQ(window->GetInputText(), "hi");

    // A nearby line shows in the first tab, which the second tab hides.
    m_pChat->OnRecvChat(1, 0, 42, "Bo", "hello");
    ui::QvUiEditBox* all = window->GetPage(0).pWriter->GetDisplay();
    ui::QvUiEditBox* whisper = window->GetPage(1).pWriter->GetDisplay();
    ASSERT_GE(all->GetLineCount(), 1);
    EXPECT_NE(all->GetText().find("Bo: hello"), std::string::npos) << all->GetText();
    EXPECT_EQ(whisper->GetLineCount(), 0);

    // Unchecking a filter box hides that channel on the current tab only;
    // a locked box (the system channel on the first tab) cannot be changed.
    Click("layWorld.frMove.frChaButtonList.btChannel");
    ASSERT_TRUE(W("layWorld.frChannelFilter")->IsVisible());
    Click("layWorld.frChannelFilter.cbNear");
    const std::vector<std::string>& hidden = window->GetPage(0).listHidden;
    EXPECT_NE(std::find(hidden.begin(), hidden.end(), "near"), hidden.end());
    EXPECT_EQ(window->GetPage(1).listHidden.size(), 5u);
    EXPECT_FALSE(W("layWorld.frChannelFilter.cbSystem")->IsEnabled());
    m_pChat->OnRecvChat(1, 0, 42, "Bo", "again");
    EXPECT_EQ(all->GetText().find("again"), std::string::npos) << all->GetText();
}

// The shipped bindings: Enter's press and release in the world open the
// chat input (a key bound to nothing else, no modifier held).
TEST_F(ChatWindowOnSampleTest, EnterInTheWorldOpensTheChatInput) {
    ASSERT_TRUE(StartRoot());
    m_root->ShowLayer(UiMain::LAYER_WORLD);
    ASSERT_TRUE(StartChat()) << m_pLog->Text("\n");
    CChatCltUi* window = Window();
    ASSERT_NE(window, nullptr);
    UiLayerWorld* layer = GetWorldLayer();
    ASSERT_NE(layer, nullptr);
    const auto noneHeld = [](uint8_t) { return false; };
    GetUiKeySetting().SetKeyStateSources(noneHeld, noneHeld);
    // The user's entering loads the bindings.
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evSetUser, static_cast<void*>(&m_user));
    window->ShowChatInput(false);
    ASSERT_FALSE(window->IsInputShown());
    constexpr uint8_t KEY_ENTER = 0x0D;
    layer->OnKeyDown(KEY_ENTER);
    layer->OnKeyUp(KEY_ENTER);
    EXPECT_TRUE(window->IsInputShown());
}

}  // namespace
