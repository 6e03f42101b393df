/*
 * Drives the pet bar and the call window inside a real world layer: key events, config events and
 * clicks go in, and the results are read back from widget state or from the text lines a recording
 * sender keeps. The fixture builds a world with one user whose combat pet is a test creature, then
 * points the bar's lookups at its own fields, so a test changes the target by assigning one
 * number. Those hooks point into the fixture and have to be undone before it dies. Expected lines
 * are compared as whole lists, so an extra or reordered message fails too.
 */
#include "ui_pet.h"

#include "game_client.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_chat_system.h"
#include "gs_npc_pet.h"
#include "gs_skill_instance.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_event_remote.h"
#include "qvui_check_button.h"
#include "qvui_widget.h"
#include "ui_layer_world.h"
#include "ui_test_util.h"

#include <cstring>
#include <string>
#include <vector>

// A creature of the pet panels' tests: a player or not, with a master.
class CPetPanelTestCre final : public CGameCreature {
    QV_OBJECT_DECLARE(CPetPanelTestCre)
public:
    // Make passes this same id to CreateObject, so it must match the one the class is registered
    // with below.
    static constexpr int32_t CLASS_ID = 1963;
    bool IsUser() const override { return user; }
    CGameCreature* GetMaster() const override { return master; }
    bool user = false;
    CGameCreature* master = nullptr;
};
QV_EVENT_MAP_NONE(CPetPanelTestCre)
QV_OBJECT_IMPLEMENT(CPetPanelTestCre, CGameCreature, CPetPanelTestCre::CLASS_ID);

namespace {

// The events sent to the server: name and the two 32-bit arguments at the packet's end.
class CPetSender final : public qv_base::QvEventRemoteSender {
public:
    // One packet serves every event, so Send has to turn it into text before the next event starts
    // writing.
    qv_base::QvMemPacket* GetPacket(qv_base::QvArgWord, const qv_base::QvEventDef*) override {
        m_packet.BeginWrite();
        return &m_packet;
    }
    bool Send(qv_base::QvArgWord, const qv_base::QvEventDef* event, qv_base::QvMemPacket* packet) override {
        std::string line = event->GetName();
        const int32_t size = packet->GetContentBytes();
        const int count = int(std::strlen(event->GetFormat()));
        // The format's length is taken as the number of arguments, and they are read back from the
        // packet's end, which skips whatever precedes them. With two arguments, i = 2 reads at
        // size - 8 and i = 1 at size - 4, giving them in sending order. A packet too short for all
        // of them ends the loop at once and leaves only the name.
        for (int i = count; i > 0 && size >= 4 * i; --i) {
            int32_t v = 0;
            std::memcpy(&v, packet->GetBuffer() + size - 4 * i, 4);
            line += " " + std::to_string(v);
        }
        sent.push_back(line);
        return true;
    }
    std::vector<std::string> sent;

private:
    qv_base::QvMemPacket m_packet{qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS};
};

class UiPetTest : public ClientUiTest {
protected:
    void SetUp() override {
        ClientUiTest::SetUp();
        ASSERT_TRUE(StartRoot());
        // The layer has to be shown first, as the bar is fetched from it two lines on.
        m_root->ShowLayer(UiMain::LAYER_WORLD);
        ASSERT_NE(GetWorldLayer(), nullptr);
        m_pBar = &GetWorldLayer()->GetPet();
        m_pWorld = new CGameWorld();
        SetGameWorld(m_pWorld);
        m_pUser = m_pWorld->CreateUser();
        ASSERT_NE(m_pUser, nullptr);
        m_pPet = Make(false, nullptr);
        // The user refers to the pet by id, so setting the id to 0 is enough for a test to take
        // the pet away.
        m_pUser->SetCombatPetId(m_pPet->GetId());
        m_pBar->SetUserLookup([this]() { return m_pUser; });
        // The field is read at each call, so a later assignment to m_nTarget takes effect without
        // setting the lookup again.
        m_pBar->SetTargetLookup([this]() { return m_nTarget; });
        m_client->SetRemoteSender(&m_sender);
    }
    // The lookups capture this fixture, the slots hold raw pointers into m_skills and the client
    // holds m_sender's address. All are cleared while the bar and the client still exist, before
    // the base class takes them down.
    void TearDown() override {
        m_pBar->SetUserLookup(nullptr);
        m_pBar->SetTargetLookup(nullptr);
        for (int i = 0; i < CUiPet::MAX_PET_SKILL_NUM; ++i) m_pBar->SetSkill(i, nullptr);
        m_client->SetRemoteSender(nullptr);
        ClientUiTest::TearDown();
    }
    CPetPanelTestCre* Make(bool user, CGameCreature* master) {
        auto* c = static_cast<CPetPanelTestCre*>(m_pWorld->CreateObject(CPetPanelTestCre::CLASS_ID, 0, 0, 0));
        EXPECT_NE(c, nullptr);
        c->user = user;
        c->master = master;
        return c;
    }
    // Goes through the engine broadcast, so the bar's subscription is tested along with its
    // handler. State 1 is a press.
    void PetKey(int32_t state, int32_t number) {
        qv_base::qvGetEngineBroadcast()->SendEvent(&g_evPetShortcut, state, number);
    }

    CUiPet* m_pBar = nullptr;
    CGameWorld* m_pWorld = nullptr;
    CGameUser* m_pUser = nullptr;
    CPetPanelTestCre* m_pPet = nullptr;
    int32_t m_nTarget = 0;
    CPetSender m_sender;
    // Owns the instances; the bar's slots only borrow them.
    std::vector<std::unique_ptr<CSkillInstance>> m_skills;
};

// The bar's shut-down gives back every reference it found, its five skill
// buttons' too (they stayed alive past the interface's shut-down).
TEST_F(UiPetTest, ShutdownGivesBackTheSkillButtons) {
    ui::QvUiWidget* button = W("layWorld.frmPetCtrl.btnSkill1");
    ui::QvUiWidget* frame = W("layWorld.frmPetCtrl");
    ASSERT_TRUE(button && frame);
    // Only the difference counts, since the layout holds references of its own: exactly one fewer
    // means neither a kept reference nor one released twice. TearDown still calls SetSkill on the
    // bar afterwards, so that call must work after Shutdown.
    const int32_t refs[] = {button->GetRefCount(), frame->GetRefCount()};
    m_pBar->Shutdown();
    EXPECT_EQ(button->GetRefCount(), refs[0] - 1);
    EXPECT_EQ(frame->GetRefCount(), refs[1] - 1);
}

// Number 1 attacks, 2 returns, and 3 to 7 use slots 0 to 4. Number 5 is therefore slot 2, skill
// 702, and 7 is slot 4, skill 704; 0 and 8 lie outside the range and send nothing.
TEST_F(UiPetTest, PetShortcutAttacksReturnsAndUsesTheNumberedSkill) {
    for (int i = 0; i < CUiPet::MAX_PET_SKILL_NUM; ++i) {
        m_skills.push_back(std::make_unique<CSkillInstance>(uint16_t(700 + i), uint8_t(1), nullptr));
        m_pBar->SetSkill(i, m_skills.back().get());
    }
    CPetPanelTestCre* wolf = Make(false, nullptr);
    m_nTarget = wolf->GetId();
    PetKey(2, 5);   // key up
    PetKey(1, 0);
    PetKey(1, 8);
    EXPECT_TRUE(m_sender.sent.empty());
    PetKey(1, 5);
    PetKey(1, 1);
    PetKey(1, 2);
    m_nTarget = 0;
    // Unlike an attack, a skill is sent without a target too, with 0 as its target id.
    PetKey(1, 7);
    PetKey(1, 1);   // no target: nothing
    EXPECT_EQ(m_sender.sent, (std::vector<std::string>{
                                 "QV_PetUseSKill 702 " + std::to_string(wolf->GetId()),
                                 "QV_PetCommand 0 " + std::to_string(wolf->GetId()),
                                 "QV_PetCommand 1 0",
                                 "QV_PetUseSKill 704 0",
                             }));
    // Without a combat pet its skills are not used.
    m_pUser->SetCombatPetId(0);
    PetKey(1, 3);
    EXPECT_EQ(m_sender.sent.size(), 4u);
}

TEST_F(UiPetTest, AttackingAPlayerOrHisPetIsJudgedByThePkRules) {
    CPetPanelTestCre* player = Make(true, nullptr);
    CPetPanelTestCre* hisPet = Make(false, player);
    // A guild territory forbids attacking players; the command names the target itself.
    m_pUser->SetGuildTerr(7);
    // The pet is not a user itself; it is refused because its master is one.
    for (CPetPanelTestCre* target : {player, hisPet}) {
        m_nTarget = target->GetId();
        m_pBar->Attack();
    }
    EXPECT_TRUE(m_sender.sent.empty()) << "both refused";
    m_pUser->SetGuildTerr(0);
    // The mark is set on the master while the target is his pet, so the attack passes only if the
    // master's value is consulted. The command still carries the pet's id.
    player->GetAttr().Pk = 500;   // a red name outside any safe area
    m_nTarget = hisPet->GetId();
    m_pBar->Attack();
    EXPECT_EQ(m_sender.sent, std::vector<std::string>{"QV_PetCommand 0 " + std::to_string(hisPet->GetId())});
}

TEST_F(UiPetTest, StateButtonsAutoReleaseAndAnEmptyRecord) {
    m_skills.push_back(std::make_unique<CSkillInstance>(uint16_t(801), uint8_t(1), nullptr));
    m_pBar->SetSkill(0, m_skills.back().get());
    auto* defence = dynamic_cast<ui::QvUiCheckButton*>(W("layWorld.frmPetCtrl.defence"));
    auto* passive = dynamic_cast<ui::QvUiCheckButton*>(W("layWorld.frmPetCtrl.passive"));
    ASSERT_TRUE(defence && passive);
    m_pBar->SetStateButtons(0);
    EXPECT_TRUE(passive->IsChecked());
    EXPECT_FALSE(defence->IsChecked());
    // Neither call to SetStateButtons may reach the server: the list checked below holds only the
    // click's state and the auto change.
    m_pBar->SetStateButtons(7);
    EXPECT_TRUE(passive->IsChecked()) << "other values change nothing";
    m_pBar->Show();
    Click("layWorld.frmPetCtrl.defence");
    EXPECT_TRUE(defence->IsChecked());
    EXPECT_FALSE(passive->IsChecked());
    // A right click toggles the auto release at once and tells the server; an empty slot sends nothing.
    W("layWorld.frmPetCtrl.btnSkill1")->EventRClick.Fire(W("layWorld.frmPetCtrl.btnSkill1"), nullptr);
    // The mark is set without waiting for an answer, and the message carries just the skill id,
    // not the new state.
    EXPECT_TRUE(m_pBar->IsAuto(0));
    W("layWorld.frmPetCtrl.btnSkill2")->EventRClick.Fire(W("layWorld.frmPetCtrl.btnSkill2"), nullptr);
    EXPECT_EQ(m_sender.sent, (std::vector<std::string>{"QV_PetState 1", "VUV_PetSkillAutoChanged 801"}));
    // A null record empties the five slots; a record sets the state from its behaviour byte.
    SPetRecord record;
    record.m_byMode = 0;
    m_pBar->SetPet(&record);
    EXPECT_TRUE(passive->IsChecked());
    EXPECT_EQ(m_pBar->GetSkill(0), nullptr) << "the pet has no skills its NPC row lists";
    // Filled again so that the null record has a slot to empty; the button must then be hidden as
    // well.
    m_pBar->SetSkill(0, m_skills.back().get());
    m_pBar->SetPet(nullptr);
    EXPECT_FALSE(m_pBar->HasRecord());
    EXPECT_EQ(m_pBar->GetSkill(0), nullptr);
    EXPECT_FALSE(W("layWorld.frmPetCtrl.btnSkill1")->GetFlag() & ui::Flag::Show);
}

TEST_F(UiPetTest, BothFramesSitAboveTheBarsTheScreenLeavesThem) {
    CUiShortcut& bars = GetWorldLayer()->GetShortcut();
    struct Case {
        const char* graph;
        const char* actionbar;
        int line;
    };
    const Case cases[] = {
        {"[Graph]\nW = 800\nH = 600\n", "[interface.advanced.actionbar]\nShowLeftDownActionBar = 1\n", 15},
        {"[Graph]\nW = 800\nH = 600\n", "[interface.advanced.actionbar]\n", 16},
        {"[Graph]\nW = 1024\nH = 768\n", "[interface.advanced.actionbar]\nShowRightDownActionBar = 1\n", 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.graph) + c.actionbar);
        ASSERT_TRUE(m_client->GetUserConfig().LoadFromString(c.graph));
        ASSERT_TRUE(m_client->GetRoleConfig().LoadFromString(c.actionbar));
        // Loading the configs moves nothing by itself; the frames are placed again when this event
        // arrives.
        qv_base::qvGetEngineBroadcast()->SendEvent(&g_evConfigChange, "");
        const int top = bars.GetShortcutLineTopPos(c.line);
        for (const char* frame : {"layWorld.frmPetCtrl", "layWorld.frmPetCall"}) {
            EXPECT_EQ(W(frame)->GetRect().bottom, top - 1) << frame;
        }
        EXPECT_EQ(W("layWorld.frmPetCall")->GetRect().left, 4) << "the left edge stays";
    }
}

TEST_F(UiPetTest, RecallAndReleaseAreForSchoolFourAndWaitForASkillInUse) {
    CUiCtrlPet& call = GetWorldLayer()->GetCtrlPet();
    m_pUser->GetAttr().Party = 2;
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evSetUser, static_cast<void*>(m_pUser));
    EXPECT_FALSE(W("layWorld.frmPetCall.recall")->GetFlag() & ui::Flag::Show);
    EXPECT_FALSE(W("layWorld.frmPetCall.release")->GetFlag() & ui::Flag::Show);
    m_pUser->GetAttr().Party = 4;
    // The buttons follow the school only when the event comes, so it is sent again after the
    // change.
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evSetUser, static_cast<void*>(m_pUser));
    EXPECT_TRUE(W("layWorld.frmPetCall.recall")->GetFlag() & ui::Flag::Show);
    std::vector<int32_t> used;
    call.SetUserLookup([this]() { return m_pUser; });
    call.SetSkillUser([&used](int32_t id) { used.push_back(id); });
    // Without a skill container (no skill system) the player has neither skill: nothing is used.
    Click("layWorld.frmPetCall.recall");
    EXPECT_TRUE(used.empty());
    // The skill user holds a reference to the local list, and TearDown resets only the bar's
    // hooks, so both are cleared here.
    call.SetUserLookup(nullptr);
    call.SetSkillUser(nullptr);
}

}  // namespace
