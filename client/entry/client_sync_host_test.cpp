// The client's sync host over the client's own systems on the sample
// interface: a pet's new data refreshes the pet client's window of that pet,
// other players' words pass the banned-word chain, and a weapon's new skill
// lights a help prompt of the world layer.
#include "client_sync_host.h"

#include "game_client.h"
#include "game_user.h"
#include "gs_chat_parse.h"
#include "gs_npc.h"
#include "gs_pet_clt.h"
#include "present.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qvui_widget.h"
#include "recording_client_ui.h"
#include "ui_layer_world.h"
#include "ui_main.h"
#include "ui_pet_view.h"
#include "ui_test_util.h"

#include <gtest/gtest.h>

#include <string>

namespace {

CGameUser* g_pPetUser = nullptr;
CGameUser* PetUser() { return g_pPetUser; }

const std::string COMBAT_PET = "layWorld.frmAllPet.frmXianqingPet.";

// The client's interface as far as the systems' windows need it: its desktop.
struct CDesktopClientUi final : RecordingClientUi {
    explicit CDesktopClientUi(ui::QvUiDesktop* desktop) : pDesktop(desktop) {}
    ui::QvUiDesktop* GetDesktop() override { return pDesktop; }
    ui::QvUiDesktop* pDesktop;
};

class ClientSyncHostUiTest : public ClientUiTest {
protected:
    void SetUp() override {
        ClientUiTest::SetUp();
        ASSERT_TRUE(m_client->CreateStage("gs_game", nullptr));
        ASSERT_TRUE(StartRoot());
        m_root->ShowLayer(UiMain::LAYER_WORLD);
        ASSERT_NE(GetWorldLayer(), nullptr);
        // The pet client makes its windows on the client's desktop.
        m_client->InstallUi(std::make_unique<CDesktopClientUi>(m_desktop.get()));
        m_user.SetId(1);
        g_pPetUser = &m_user;
        CGameSystemPetClt::SetUserLookup(&PetUser);
        m_pPets = std::make_unique<CGameSystemPetClt>();
        ASSERT_TRUE(m_pPets->Init(nullptr));
        m_host = std::make_unique<CClientSyncHost>(*m_client, m_present);
    }
    void TearDown() override {
        m_host.reset();
        m_user.SetCombatPet(nullptr);
        // The windows go before the desktop that holds their widgets.
        if (m_pPets) m_pPets->Shutdown();
        m_pPets.reset();
        CGameSystemPetClt::SetUserLookup(nullptr);
        g_pPetUser = nullptr;
        g_BannedWordChain.Clear();
        ClientUiTest::TearDown();
    }

    CGameUser m_user;
    std::unique_ptr<CGameSystemPetClt> m_pPets;
    CPresent m_present;
    std::unique_ptr<CClientSyncHost> m_host;
};

TEST_F(ClientSyncHostUiTest, APetsNewDataRefreshesTheWindowOfThatPet) {
    ASSERT_EQ(GetPetSystemClt(), m_pPets.get());
    CGameNpc pet;
    pet.SetId(501);
    pet.SetUserPet(true);
    pet.SetMaster(&m_user, 0);
    pet.GetAttr().Name = "Greyfang";
    m_user.SetCombatPet(&pet);
    ASSERT_NE(m_pPets->GetCombatPetView(), nullptr);
    m_pPets->GetCombatPetView()->Show();
    ui::QvUiWidget* name = W((COMBAT_PET + "labPetName").c_str());
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->GetText(), "Greyfang");

    pet.GetAttr().Name = "Ashfang";
    m_host->RefreshPetWindow(false);
    EXPECT_EQ(name->GetText(), "Greyfang") << "the small pet's data leaves the combat pet's window alone";
    m_host->RefreshPetWindow(true);
    EXPECT_EQ(name->GetText(), "Ashfang");
}

TEST_F(ClientSyncHostUiTest, OtherPlayersWordsPassTheBannedWordChain) {
    std::string slogan = "cheap swords, no rogue prices";
    m_host->FilterChatText(slogan);
    EXPECT_EQ(slogan, "cheap swords, no rogue prices") << "no banned words loaded: left as written";

    ASSERT_TRUE(g_BannedWordChain.LoadBannedWordsFromText("ID,Banned\r\n1,rogue\r\n"));
    m_host->FilterChatText(slogan);
    EXPECT_EQ(slogan.find("rogue"), std::string::npos) << slogan;
    EXPECT_EQ(slogan.rfind("cheap swords, no ", 0), 0u) << slogan;
    EXPECT_EQ(slogan.substr(slogan.size() - 7), " prices") << slogan;
}

TEST_F(ClientSyncHostUiTest, AWeaponsNewSkillLightsAHelpPrompt) {
    ASSERT_TRUE(m_client->GetRoleConfig().LoadFromString("[interface.basic.help]\nShowHelpPrompt = 1\n"));
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evConfigChange, "");
    ui::QvUiWidget* prompt = W("layWorld.btHelp");
    ASSERT_NE(prompt, nullptr);
    ASSERT_FALSE(prompt->IsVisible());
    // A language text with one "%s": the name takes its place.
    m_host->SetPromptMsg("msg_item_autotel_to", "Swallow Cut");
    EXPECT_TRUE(prompt->IsVisible());
    Click("layWorld.btHelp");
    const std::string shown = W("layWorld.frmHelpbox.edbHelpIndex")->GetText();
    EXPECT_NE(shown.find("Swallow Cut"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("%s"), std::string::npos) << shown;
}

}  // namespace
