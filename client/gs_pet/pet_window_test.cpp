// The pet windows on the sample interface: the storage window's rows, clicks,
// requests and the keeper's range; the combat pet window's values, bars and
// skills, and its picture on llvmpipe.
#include "gs_harness.h"
#include "gs_llvmpipe_desktop.h"
#include "gs_pet_clt.h"
#include "ui_pet_view.h"

#include "game_user.h"
#include "gs_npc.h"
#include "gs_skill_class.h"
#include "gs_skill_container.h"
#include "gs_skill_system.h"
#include "qv_mem_packet.h"
#include "qv_test_log.h"
#include "qvui_progress_bar.h"
#include "qvui_widget.h"
#include "res_language.h"
#include "res_loader.h"

#include "llvmpipe_device.h"
#include "pixel_reference.h"
#include "qvg_device_d3d8.h"
#include "qvui_desktop.h"
#include "qvui_desktop_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

[[gnu::used]] const qv_base::QvClassType* const g_classes[] = {&CGameSystemPetClt::s_classType};

using qv_base::QvMemPacket;
using Texts = std::vector<std::string>;

constexpr int32_t PET_NPC = 20;
constexpr int32_t ACTIVE_SKILL = 1001, PASSIVE_SKILL = 1002;

SPetRecord Stored(int32_t slot, const char* name, uint8_t state) {
    SPetRecord r;
    r.m_nSlotId = slot;
    r.m_nNpcId = PET_NPC;
    r.m_byState = state;
    r.m_attr.Name = name;
    r.m_attr.Level = int16_t(slot + 4);
    r.m_attr.Hp = 50;
    r.m_attr.MaxHp = {100, 0, 100};
    r.m_attr.Energy = 30;
    r.m_attr.MaxEnergy = {100, 20, 50};
    return r;
}

struct PetWindowTest : gs_harness::GsHarnessTest {
    virtual void OnDesktopStarted() {}
    void SetUp() override {
        GsHarnessTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(StartDesktop(QV_DATA_DIR));
        OnDesktopStarted();
        if (HasFatalFailure() || IsSkipped()) return;
        {
            qv_test::ScopedLogCapture log;
            ASSERT_TRUE(Start("chat = CHarnessChatSystem\npet = CGameSystemPetClt")) << log.Text();
        }
        ASSERT_TRUE(ShowWorldLayer());
        // After the start (the world reads its own tables first): the pet's
        // NPC row (its listed skills) and the experience rows.
        std::filesystem::create_directories("res/table");
        std::ofstream("res/table/npc.csv")
            << "ID,Type,DetailType,title,EliteRate1,EliteRate2,Force,CreditReward,ModelID,Name,AttackFlag,"
               "BodyDuration,TameType,ResourceType,Lev,HP,MP,Att,Dam,Dodge,Arm,DefaultAttack,Skills,PetSkills,"
               "elemDam,elemArm,AttRange,AttSpeed,MovSpeed,Hearing,Home,Exp,Nimbus,Gold,GoldRate,AddMasterEffect,"
               "DefTalk,DropType,DropItems,LevAdjust,AttrRate,AloneDropItems,AloneLevAdjust,AloneAttrRate,"
               "AloneDropRate,DropItemNum,Func,AcceptTask,FinishTask,RelatedTask,TrafficStation,LifeSkill,Foods,"
               "EffectResist,Coor,BloodColorBound,Select,LeaveViewUncache\r\n"
            << PET_NPC
            << ",1,2,0,0.05,0.01,3,\"3,8\",11,wolf,1,5000,3,0,7,4680,1560,195,117,78,156,1,\"1005,0.5;1105,0.25\","
               "\"1001,1;1002,1;1003,1\",0,39;39;0;0;0,2,1500,114,10,0,585,39,390,0.50,1,,1,1,\"37,41\",1.0,,,,,1,,,,,0,"
               ",0,0;3,277;145,,3,0\r\n";
        std::ofstream("res/exp.csv") << "ID,lev,exp,next_nimbus,next_gold\r\n7,7,400,0,0\r\n";
        std::ofstream("res/small_pet.csv") << "ID,LEV,NEXT_LEV_EXP,NEXT_LEV_TIME\r\n3,3,500,3600\r\n";
        SResLoadOptions options;
        options.bKeepGoing = true;
        (void)LoadAllResTables("res/", "res/", "res/", options);
        // The texts are the sample interface's.
        ASSERT_NE(GetMessageText("msg_pet_free_ask_p"), nullptr);
        CGsSkill* skills = GetSkillSystem();
        ASSERT_NE(skills, nullptr);
        skills->ClearClasses();
        // The weapon-type row (an NPC without equipment has type 0), an active and a passive pet skill.
        // Effects 1 to 12 for the small pet's buttons.
        for (int32_t id = 1; id <= 12; ++id) {
            auto row = std::make_unique<CEffectClass>();
            row->ID = uint16_t(id);
            row->Icon = "ic_1.bmp";
            ASSERT_NE(skills->AddEffectClass(std::move(row)), nullptr);
        }
        for (int32_t id : {0, ACTIVE_SKILL, PASSIVE_SKILL}) {
            auto row = std::make_unique<CSkillClass>();
            row->ID = uint16_t(id);
            row->IsPassive = id == PASSIVE_SKILL;
            row->Icon = "ic_" + std::to_string(id) + ".bmp";
            ASSERT_NE(skills->AddSkillClass(std::move(row)), nullptr);
        }
        pets = dynamic_cast<CGameSystemPetClt*>(System("pet"));
        ASSERT_NE(pets, nullptr);
        user->SetName("me");
    }
    // The pet leaves its scene before the world goes.
    void ReleasePet() {
        if (!pet) return;
        pet->SetMaster(nullptr, 0);
        pet->LeaveScene();
        pet.reset();
        if (user) user->SetCombatPetId(0);
    }
    void TearDown() override {
        ReleasePet();
        GsHarnessTest::TearDown();
        if (CGsSkill* skills = GetSkillSystem()) skills->ClearClasses();
        ReleaseAllResTables();
    }
    void SendList(std::vector<SPetRecord> records) {
        QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        out.BeginWrite();
        for (SPetRecord& r : records) {
            int32_t slot = r.m_nSlotId;
            out.WriteValue(slot);
            ASSERT_TRUE(r.Serialize(&out));
        }
        const auto* data = static_cast<const uint8_t*>(out.GetBuffer());
        ASSERT_EQ(Command(pets->GetIndex(), CGameSystemPetClt::CMD_UPDATE_PET,
                          std::vector<uint8_t>(data, data + out.GetContentBytes())),
                  0);
    }
    std::string Text(const std::string& path) {
        ui::QvUiWidget* widget = Widget(path.c_str());
        return widget != nullptr ? widget->GetText() : "<missing>";
    }
    bool Shown(const std::string& path) {
        ui::QvUiWidget* widget = Widget(path.c_str());
        return widget != nullptr && widget->IsVisible();
    }
    double Fill(const std::string& path) {
        auto* bar = dynamic_cast<ui::QvUiProgressBar*>(Widget(path.c_str()));
        return bar != nullptr ? bar->GetValue() : -1;
    }
    Texts TakeSent() {
        Texts out;
        for (; sentRead < sent.size(); ++sentRead) {
            const std::string line = sent[sentRead].Describe();
            out.push_back(line.substr(0, 4) + line.substr(line.find(" | ")));
        }
        return out;
    }
    // The player's combat pet, level 7, with the two listed skills learnt.
    CGameNpc* MakeCombatPet() {
        pet = std::make_unique<CGameNpc>();
        pet->CreateContainers();
        pet->SetId(501);
        pet->SetNpcId(PET_NPC);
        pet->SetWorld(&world);
        pet->EnterScene(scene, 1010.0f, 1010.0f, 0.0f);
        pet->SetUserPet(true);
        pet->SetPetKind(1);
        pet->SetMaster(user, 0);
        SCreatureAttr& a = pet->GetAttr();
        a.Name = "Greyfang";
        a.Level = 7;
        a.Exp = 100;
        a.Hp = 80;
        a.MaxHp = {100, 60, 100};
        a.Str = {10, 2, 100};
        a.Dex = {20, 0, 150};
        a.Wis = {5, 5, 100};
        a.Con = {7, 0, 100};
        a.Dmg[0] = {12, 3, 100};
        a.Armor[0] = {30, 0, 50};
        pet->AddEnjoy(60);
        pet->AddClose(2550);
        EXPECT_TRUE(pet->GetSkills()->AddSkillById(ACTIVE_SKILL, false));
        EXPECT_TRUE(pet->GetSkills()->AddSkillById(PASSIVE_SKILL, false));
        user->SetCombatPetId(501);
        return pet.get();
    }
    CGameSystemPetClt* pets = nullptr;
    std::unique_ptr<CGameNpc> pet;
};

const std::string LIST = "layWorld.frPetui.frmPetList.";

TEST_F(PetWindowTest, TheStorageWindowSelectsStoresAndCarries) {
    CUiPetView* view = pets->GetPetView();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(Shown("layWorld.frPetui")) << "starts hidden";
    SendList({Stored(2, "ab", 0)});
    pets->OnPetView(900);
    ASSERT_TRUE(Shown("layWorld.frPetui"));
    EXPECT_EQ(Text("layWorld.frPetui.lbPlayName"), "me");
    EXPECT_EQ(Text(LIST + "lbSavePetName1"), "ab");
    EXPECT_EQ(Text(LIST + "lbPetLev1"), "6");
    // 30 mp of an energy maximum (100 + 20) x 50%: 30/60, half full.
    EXPECT_EQ(Text(LIST + "pgbMpPet1"), "30/60");
    EXPECT_DOUBLE_EQ(Fill(LIST + "pgbMpPet1"), 0.5);
    EXPECT_FALSE(Shown(LIST + "lbPetName")) << "no carried pet";
    // No carried pet: its row does nothing; no second stored pet: row 2 does nothing.
    ASSERT_TRUE(Click((LIST + "labCarrayPet").c_str()));
    ASSERT_TRUE(Click((LIST + "labStoragePet2").c_str()));
    EXPECT_EQ(view->GetRow(), 0);
    EXPECT_EQ(view->GetAction(), CUiPetView::ACTION_NONE);
    EXPECT_FALSE(Widget("layWorld.frPetui.btSavePet")->IsEnabled());
    // Storage row 1 selects slot 2 to carry.
    ASSERT_TRUE(Click((LIST + "labStoragePet1").c_str()));
    EXPECT_EQ(view->GetSelectedId(), 2);
    EXPECT_EQ(view->GetAction(), CUiPetView::ACTION_CARRY);
    EXPECT_TRUE(view->IsHighlighted(2));
    EXPECT_TRUE(Widget("layWorld.frPetui.btSavePet")->IsEnabled());
    EXPECT_EQ(Text("layWorld.frPetui.btSavePet"), GetMessageText("msg_pet_view_carry"));
    ASSERT_TRUE(Click("layWorld.frPetui.btSavePet"));
    EXPECT_EQ(TakeSent(), (Texts{"1017 | 02 00 00 00"}));
    EXPECT_EQ(view->GetSelectedId(), 0) << "the selection is over";
    EXPECT_EQ(view->GetRow(), 0);
    EXPECT_FALSE(view->IsHighlighted(2));
    // The server's answer redraws the rows in slot order.
    SendList({Stored(1, "ef", 0), Stored(2, "ab", 1), Stored(3, "cd", 0)});
    EXPECT_EQ(Text(LIST + "lbPetName"), "ab");
    EXPECT_EQ(Text(LIST + "lbSavePetName1"), "ef");
    EXPECT_EQ(Text(LIST + "lbSavePetName2"), "cd");
    EXPECT_FALSE(Shown(LIST + "lbSavePetName3"));
    // The carried row stores.
    ASSERT_TRUE(Click((LIST + "labCarrayPet").c_str()));
    EXPECT_EQ(view->GetAction(), CUiPetView::ACTION_STORE);
    ASSERT_TRUE(Click("layWorld.frPetui.btSavePet"));
    EXPECT_EQ(TakeSent(), (Texts{"1017 | "}));
    // Free asks with the pet's name; OK sends its slot.
    ASSERT_TRUE(Click((LIST + "labStoragePet2").c_str()));
    ASSERT_TRUE(Click("layWorld.frPetui.btPetFree"));
    ASSERT_FALSE(boxes.empty());
    std::string ask = GetMessageText("msg_pet_free_ask_p");
    ask.replace(ask.find("%s"), 2, "cd");
    EXPECT_EQ(boxes.back().text, ask);
    boxes.back().onOk();
    EXPECT_EQ(TakeSent(), (Texts{"1017 | 03 00 00 00"}));
    // Hidden and shown again: no selection.
    ASSERT_TRUE(Click((LIST + "labStoragePet1").c_str()));
    view->Hide();
    pets->OnPetView(900);
    EXPECT_EQ(view->GetSelectedId(), 0);
}

TEST_F(PetWindowTest, TheStorageWindowClosesAwayFromItsKeeper) {
    CGameCreature* keeper = AddNpc(900, 1, 1100.0f, 1000.0f);
    ASSERT_NE(keeper, nullptr);
    pets->OnPetView(900);
    Tick(100);
    EXPECT_TRUE(Shown("layWorld.frPetui"));
    EXPECT_EQ(pets->GetKeeperId(), 900);
    keeper->SetPos({1300.0f, 1000.0f, 0.0f});
    Tick(100);
    EXPECT_FALSE(Shown("layWorld.frPetui"));
    EXPECT_EQ(pets->GetKeeperId(), 0);
    // A keeper that is not in the scene closes it too.
    pets->OnPetView(901);
    Tick(100);
    EXPECT_FALSE(Shown("layWorld.frPetui"));
}

const std::string COMBAT = "layWorld.frmAllPet.frmXianqingPet.";

TEST_F(PetWindowTest, TheCombatPetWindowShowsValuesBarsAndSkills) {
    MakeCombatPet();
    CUiCombatPetView* view = pets->GetCombatPetView();
    ASSERT_NE(view, nullptr);
    view->Show();
    EXPECT_EQ(Text(COMBAT + "labPetName"), "Greyfang");
    EXPECT_EQ(Text(COMBAT + "labStrPet"), "12");
    EXPECT_EQ(Text(COMBAT + "labDexPet"), "30");
    EXPECT_EQ(Text(COMBAT + "labPhyDmgPet"), "15-15");
    EXPECT_EQ(Text(COMBAT + "labPhyArmorPet"), "15");
    EXPECT_EQ(Text(COMBAT + "pgbHpPet"), "80/160");
    EXPECT_EQ(Text(COMBAT + "pgbNickPoint"), "25/100");
    EXPECT_DOUBLE_EQ(Fill(COMBAT + "pgbNickPoint"), 0.255);
    EXPECT_EQ(Text(COMBAT + "pgbExpPet"), "7/25.0%");
    ASSERT_NE(GetNpcRes(PET_NPC), nullptr);
    EXPECT_EQ(GetNpcRes(PET_NPC)->petSkills.size(), 3u);
    EXPECT_EQ(pet->GetSkills()->GetSkills().size(), 2u);
    // One running index over both groups.
    ASSERT_NE(view->GetSkill(false, 0), nullptr);
    EXPECT_EQ(view->GetSkill(false, 0)->m_wId, ACTIVE_SKILL);
    ASSERT_NE(view->GetSkill(true, 1), nullptr);
    EXPECT_EQ(view->GetSkill(true, 1)->m_wId, PASSIVE_SKILL);
    EXPECT_EQ(view->GetSkill(true, 0), nullptr);
    // The skill frame toggles; hiding the window hides it.
    ASSERT_TRUE(Click((COMBAT + "btnPetSkill").c_str()));
    EXPECT_TRUE(Shown("layWorld.frmSkillPet"));
    view->Hide();
    EXPECT_FALSE(Shown("layWorld.frmSkillPet"));
    // A maximum of 0 leaves the bar empty.
    pet->GetAttr().MaxHp = {0, 0, 100};
    view->Show();
    EXPECT_EQ(Fill(COMBAT + "pgbHpPet"), 0.0);
    // A level exp.csv lacks: values and bars, no experience and no skills.
    pet->GetAttr().Level = 8;
    pet->GetAttr().MaxHp = {100, 60, 100};
    pets->GetCombatPetView()->Refresh();
    EXPECT_EQ(Text(COMBAT + "pgbExpPet"), "7/25.0%") << "left as it was";
    EXPECT_EQ(Text(COMBAT + "pgbHpPet"), "80/160");
}

// The small pet window: enjoyment and experience, at most ten effects (the
// master effect first), the points, and three renames.
TEST_F(PetWindowTest, TheSmallPetWindowShowsEffectsAndCountsRenames) {
    auto small = std::make_unique<CGameNpc>();
    small->CreateContainers();
    small->SetId(502);
    small->SetNpcId(PET_NPC);
    small->SetWorld(&world);
    small->EnterScene(scene, 1010.0f, 1010.0f, 0.0f);
    small->SetUserPet(true);
    small->SetMaster(user, 0);
    small->GetAttr().Name = "Pip";
    small->GetAttr().Level = 3;
    small->GetAttr().Exp = 125;
    small->AddEnjoy(40);
    // Ten effect ids beside the master effect (effect 1 of the NPC row).
    for (int32_t i = 0; i < SNpcPetFields::PET_VALUES; ++i) small->PetFields().m_anPetValues[size_t(i)] = i + 2;
    small->PetFields().m_nFreePoints = 4;
    user->SetNoncombatPetId(502);
    CUiSmallPetView* view = pets->GetSmallPetView();
    ASSERT_NE(view, nullptr);
    view->Show();
    const std::string t = "layWorld.frmSmallPet.frmTrumps.";
    EXPECT_EQ(Text(t + "lbSmallPetName"), "Pip");
    EXPECT_EQ(Text(t + "prgSmallPetHappy"), "40/100");
    EXPECT_EQ(Text(t + "prgSmallPetExp"), "125/500");
    EXPECT_EQ(Text(t + "lbRemainPoints"), "4");
    EXPECT_EQ(Text(t + "lbRename"), "3");
    // The master effect, then the pet's own on the nine buttons left; the tenth is dropped.
    EXPECT_EQ(view->GetEffectId(0), 1);
    EXPECT_EQ(view->GetEffectId(1), 2);
    EXPECT_EQ(view->GetEffectId(9), 10);
    // Renames: three valid ones, then the button is off; a bad name posts the error.
    EXPECT_FALSE(view->Rename("abcdefghijk"));
    for (const char* name : {"a", "b", "c"}) EXPECT_TRUE(view->Rename(name));
    EXPECT_EQ(Text(t + "lbRename"), "0");
    EXPECT_FALSE(Widget((t + "btRename").c_str())->IsEnabled());
    EXPECT_EQ(small->GetAttr().Name, "c");
    EXPECT_EQ(TakeSent(), (Texts{"1017 | 02 00 61 00", "1017 | 02 00 62 00", "1017 | 02 00 63 00"}));
    EXPECT_EQ(chats, (Texts{std::string("7 18 ") + GetMessageText("msg_pet_rename_error")}));
    view->Hide();
    small->SetMaster(nullptr, 0);
    small->LeaveScene();
    user->SetNoncombatPetId(0);
}

// The combat pet window and its skill frame drawn by the real UI render
// device on llvmpipe, compared with the reviewed reference
// testdata/combat_pet_window.ppm (every second pixel, each channel within 3).
// The test fonts draw no glyphs: the reference holds the frames, bars and
// skill icons. After a reviewed change it is made again with
//   QV_COMBAT_PET_WINDOW_REFERENCE=$PWD/client/gs_pet/testdata/combat_pet_window.ppm
//   qv_client_gs_pet_tests --gtest_filter='PetWindowLlvmpipe.*'
struct PetWindowLlvmpipe : gs_harness::LlvmpipeDesktopTest<PetWindowTest> {
    void TearDown() override {
        ReleasePet();
        LlvmpipeDesktopTest::TearDown();
    }
};

TEST_F(PetWindowLlvmpipe, TheCombatPetWindowLooksAsTheReferenceShows) {
    MakeCombatPet();
    pets->GetCombatPetView()->Show();
    pets->GetCombatPetView()->ToggleSkills();
    ASSERT_TRUE(Shown("layWorld.frmSkillPet"));
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(m_gl.DrawFrame(0xff000000, [this](qv_graph_dx8::QvgDeviceD3D8&) {
        desktop->Render();
        return true;
    }, pixels));
    const ui::SUiRect a = Widget("layWorld.frmAllPet")->GetRect();
    const ui::SUiRect b = Widget("layWorld.frmSkillPet")->GetRect();
    const present_harness::SPixelSamples samples = present_harness::SampleRects(
        pixels, WIDTH, {{a.left, a.top, a.right, a.bottom}, {b.left, b.top, b.right, b.bottom}}, 2);
    std::string report;
    const auto result = present_harness::CheckReference(samples, QV_GS_PET_TESTDATA "/combat_pet_window.ppm",
                                                        "QV_COMBAT_PET_WINDOW_REFERENCE", 3, report);
    if (result == present_harness::EReference::Written) GTEST_SKIP() << report;
    EXPECT_EQ(result, present_harness::EReference::Match) << report;
}

}  // namespace
