// The road from the login to the role list against the scripted server on
// 127.0.0.1, in this process, with the client's own screens on the sample
// layouts: a world list that holds a closed world (ids 0 and 0) beside the
// open one still offers the open one, and its OK brings the role list.
#include "ui_test_util.h"

#include "game_stage.h"
#include "game_stage_select_char.h"
#include "qv_decl_client_events.h"
#include "qv_declarations.h"
#include "qv_event_broadcast.h"
#include "qv_md5.h"
#include "qv_net_device.h"
#include "qvserver_app.h"
#include "qvserver_store.h"
#include "qvui_listbox.h"
#include "recording_client_ui.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace {

// The stages' layer switches reach the interface's root, as the client's
// interface hook passes them on; message boxes are only recorded.
struct CLayerUi final : RecordingClientUi {
    explicit CLayerUi(UiMain& root) : m_root(root) {}
    void ShowLayer(int index) override {
        RecordingClientUi::ShowLayer(index);
        m_root.ShowLayer(index);
    }
    void HideLayer(int index) override {
        RecordingClientUi::HideLayer(index);
        m_root.HideLayer(index);
    }
    UiMain& m_root;
};

class ClientRoadEndsTest : public ClientUiTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(qvDeclareAll());
        ClientUiTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(m_device.Init(nullptr));
        QvDigest digest{};
        const std::string password = "secret";
        qv_base::qvMD5Buffer(password.data(), password.size(), digest.data());
        std::ofstream(m_dir.Path() / "accounts.txt") << "hero " << qvDigestHex(digest) << " -\n";
        m_options.accountsFile = (m_dir.Path() / "accounts.txt").string();
        m_options.rolesFile = (m_dir.Path() / "roles.txt").string();
    }
    void TearDown() override {
        if (m_client) m_client->Disconnect();
        m_device.Update(0);
        m_pServer.reset();
        m_device.Update(0);
        m_device.Shutdown();
        ClientUiTest::TearDown();
    }
    void Start() {
        m_pServer = std::make_unique<CQvServer>(m_device, [](const std::string&) {});
        std::string error;
        ASSERT_TRUE(m_pServer->Start(m_options, error)) << error;
        ASSERT_TRUE(StartRoot());
        m_client->InstallUi(std::make_unique<CLayerUi>(*m_root));
        m_client->SetNetEngine(&m_device);
        m_client->SetConfiguredServer("127.0.0.1", uint16_t(m_pServer->GetListPort()));
        m_client->SetStage("gs_start");
    }
    // The network, the server, the stage and the posted events, until done.
    bool Until(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            m_device.Update(0);
            m_pServer->Update();
            if (CGameStage* stage = m_client->GetCurrentStage()) stage->Tick(10);
            Advance(10);
            m_device.Wait(2);
        }
        return true;
    }
    bool Shown(const char* path) {
        ui::QvUiWidget* widget = m_desktop->FindWidget(path);
        return widget != nullptr && widget->IsVisible();
    }

    QvServerOptions m_options;
    QV_NetDeviceStd m_device;
    std::unique_ptr<CQvServer> m_pServer;
};

TEST_F(ClientRoadEndsTest, AClosedWorldWithoutIdsLeavesTheOpenWorldFirstAndItsOkBringsTheRoles) {
    m_options.hostile = EQvHostile::Worlds;
    ASSERT_NO_FATAL_FAILURE(Start());
    auto* start = dynamic_cast<CGameStageStart*>(m_client->FindStage("gs_start"));
    ASSERT_NE(start, nullptr);
    ASSERT_TRUE(Until([&] { return !start->GetGateHost().empty(); })) << m_pLog->Text("\n");
    const int32_t key = start->IssueSecretKey();
    const std::string password = "secret";
    ASSERT_TRUE(start->PutSecret(key, password.data(), password.size()));
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evEnterBtnConnectServer, key, "hero");

    // No world is remembered: the open world, the first line, is chosen.
    ASSERT_TRUE(Until([&] { return Shown("laySelectChar.frServies"); })) << m_pLog->Text("\n");
    auto* list = dynamic_cast<ui::QvUiListBox*>(W("laySelectChar.frServies.lstServers"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->getLineCount(), 2);
    EXPECT_EQ(list->GetCellText(1, 0), "Closed");
    EXPECT_EQ(list->GetSelection(), std::vector<int32_t>{0});
    ASSERT_TRUE(W("laySelectChar.frServies.btServiesOk")->IsEnabled());
    Click("laySelectChar.frServies.btServiesOk");
    ASSERT_TRUE(Until([&] { return Shown("laySelectChar.frmSelectCharacter.btCreateRole"); })) << m_pLog->Text("\n");
    EXPECT_FALSE(Shown("laySelectChar.frServies"));
    EXPECT_EQ(m_client->GetWorldName(), "Sample");
}

}  // namespace
