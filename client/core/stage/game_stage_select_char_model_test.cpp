// The selected role on the platform of its school's scene, on recording
// engines and look tables of the test: the model of each school and sex with
// its hair, head, equipment and weapons, the turning, the drawing, and what a
// missing piece leaves.
#include "game_stage_select_char.h"

#include "client_globals.h"
#include "game_client.h"
#include "game_world.h"
#include "gs_item_class.h"
#include "gs_item_equipment.h"
#include "gs_item_system.h"
#include "qv_base.h"
#include "qv_base_error.h"
#include "qv_base_events.h"
#include "qv_dict.h"
#include "qv_ini.h"
#include "qv_mem_block.h"
#include "qv_mem_packet.h"
#include "qv_script_mgr.h"
#include "qv_script_test_util.h"
#include "qvg_device_null.h"
#include "recording_scene_engines.h"
#include "res_model.h"
#include "role_look.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using namespace qv_base;
using Calls = std::vector<std::string>;

namespace {

// The position in this table is the party number that the roles, the model rows and the expected
// calls use, so party 1 means "fm" and its platform is "fm_platform". Reordering it would break
// the scripts and expectations together.
const char* const SCHOOLS[5] = {"em", "fm", "qc", "bh", "xq"};

// Model rows "model<school><sex>" with skins and weapon bones named after
// them; hair and head skins "hair<school><sex><n>"; a role's equipment is
// the entry of its name (an unknown name cannot be read).
struct FakeLook final : IRoleLook {
    // Fills all ten rows by the same formula that GetRoleModel reads them with: party 3, sex 1
    // goes to models[7] and carries the act name "model31". Unique names let a recorded call show
    // which row was taken.
    FakeLook() {
        for (int party = 0; party < 5; ++party)
            for (int sex = 0; sex < 2; ++sex) {
                SModel& model = models[party * 2 + sex];
                const std::string name = "model" + std::to_string(party) + std::to_string(sex);
                model.act = name;
                model.bodySkin = name + "_body";
                model.handSkin = name + "_hand";
                model.footSkin = name + "_foot";
                // The two bone names are the same in every row, so an attach call tells which
                // weapon link was followed, the first or the second.
                model.weapon1Link = "hand_bone";
                model.weapon2Link = "back_bone";
            }
    }
    // The pointer goes straight into the table, so a test that changes a row beforehand changes
    // what the stage receives. A party or sex out of range gives null.
    const SModel* GetRoleModel(int32_t party, int32_t sex) override {
        // Takes away row 9 (4 * 2 + 1) on request, so that a valid party and sex can still have no
        // model.
        if (party == 4 && sex == 1 && noXianqinWoman) return nullptr;
        return party >= 0 && party < 5 && sex >= 0 && sex < 2 ? &models[party * 2 + sex] : nullptr;
    }
    std::string GetHairSkin(int32_t party, int32_t sex, int32_t hair) override {
        return "hair" + std::to_string(party) + std::to_string(sex) + std::to_string(hair);
    }
    std::string GetHeadSkin(int32_t party, int32_t sex, int32_t head) override {
        return "head" + std::to_string(party) + std::to_string(sex) + std::to_string(head);
    }
    // The block's bytes are ignored and the role's name decides the result. An unknown name
    // returns false and leaves out untouched, which stands in for equipment that cannot be read.
    bool ReadEquipment(const SRoleInfo& role, const QvMemBlock&, SRoleEquipmentModels& out) override {
        const auto it = equipment.find(role.strName);
        if (it == equipment.end()) return false;
        out = it->second;
        return true;
    }
    SModel models[10];
    std::map<std::string, SRoleEquipmentModels> equipment;
    bool noXianqinWoman = false;
};

// The dbid depends on the party alone, so two roles of one school share it. These tests tell roles
// apart by index and name.
SRoleInfo Role(const char* name, int party, int sex, int hair, int head, bool withBlock) {
    SRoleInfo role;
    role.dbid = 100 + party;
    role.strName = name;
    role.nParty = party;
    role.cSex = uint8_t(sex);
    role.cHair = uint8_t(hair);
    role.cHead = uint8_t(head);
    if (withBlock) {
        // What matters here is that a block exists, since the fake look never reads these bytes. A
        // role without one takes the model's default skins instead of failing, as the "plain" role
        // shows.
        const uint8_t block[] = {1, 13};
        role.equipment.SetBlob(block, int32_t(sizeof block));
    }
    return role;
}

class SelectRoleModelTest : public testing::Test {
protected:
    // The order matters: the base library comes up first, then the script files are in place
    // before a scene can start them, and the stage is built last because it borrows the engines,
    // scripts and look.
    void SetUp() override {
        ASSERT_TRUE(qvBaseInit("+[base.engine]\n", nullptr, 0)) << qvGetLastError();
        // Each school gets a one-line script held in memory that adds a single actor, its
        // platform. That is the object whose Box01 bone later carries the role model.
        for (const char* school : SCHOOLS) {
            const std::string path = std::string("script/stage/") + school + "_create_role.lua";
            qv_script_test::HookFiles()[path] =
                std::string("function OnStart() RenderAddActor('login', '") + school + "_platform') end\n";
        }
        QvIni ini;
        ASSERT_TRUE(ini.LoadFromString("[script]\nlanguage = \"lua\"\nlog = false\n"));
        ASSERT_TRUE(m_scripts.Init(&ini));
        SetEntryObjects(&m_packet, &m_client, nullptr);
        m_pStage = std::make_unique<CGameStageSelectChar>(&m_client, &m_engines, &m_scripts, &m_look);
        ASSERT_TRUE(m_pStage->Init(nullptr));
    }
    void TearDown() override {
        // The stage goes first, because releasing its models needs the engines and stopping its
        // timer needs the base library that is shut down below.
        m_pStage.reset();
        SetEntryObjects(nullptr, nullptr, nullptr);
        qvBaseShutdown();
    }
    // Sends the timer event by hand with the stage's own timer id, so no test waits for real time.
    // The user value is left to the caller to show that a foreign one is ignored.
    void Tick(int32_t user) {
        m_pStage->SendEvent(&g_evProcTimerTick, m_pStage->GetRotateTimer(), user, 30);
    }

    // Members are destroyed in reverse order, so the mapped files declared here outlive the script
    // manager and the stage.
    qv_script_test::MapFiles m_hooks;
    QvScriptMgr m_scripts;
    RecordingEngines m_engines;
    FakeLook m_look;
    QvMemPacket m_packet{64000, 2040};
    CGameClient m_client;
    std::unique_ptr<CGameStageSelectChar> m_pStage;
};

}  // namespace

TEST_F(SelectRoleModelTest, EachSchoolAndSexStandsInItsEquipmentAndHoldsItsSchoolsWeapons) {
    SRoleEquipmentModels worn;
    // The empty middle slot is deliberate: the hand skin must fall back to the row's own, such as
    // "model21_hand", while the robe and boots replace the defaults.
    worn.aPartSkins = {"robe", "", "boots"};
    worn.bWeapon = true;
    worn.strWeaponModel = "sword";
    worn.strWeaponModel2 = "sheath";
    m_look.equipment["armed"] = worn;
    // The weapons as each school holds them; "M" stands for the role model.
    const Calls weapons[5] = {
        {"create eff_e_wait", "contents eff_e_wait", "attach eff_e_wait M root", "create sword", "contents sword",
         "attach sword eff_e_wait Blink1a", "create sword", "contents sword", "attach sword eff_e_wait Blink1b",
         "pose eff_e_wait wait loop x1"},
        {"create sword", "contents sword", "attach sword M hand_bone"},
        {"create sword", "contents sword", "attach sword M hand_bone", "pose sword wait loop x1", "create sheath",
         "contents sheath", "attach sheath M back_bone", "pose sheath wait loop x1"},
        {"create eff_b_wait", "contents eff_b_wait", "attach eff_b_wait M root", "create sword", "contents sword",
         "attach sword eff_b_wait Blink1a", "create sword", "contents sword", "attach sword eff_b_wait Blink1b",
         "create sword", "contents sword", "attach sword eff_b_wait Blink1c", "pose eff_b_wait wait loop x1"},
        {"create sword", "contents sword", "attach sword M hand_bone"},
    };
    // Counts weapon models alone, without the wait effect: school 0 hangs two swords on its
    // effect, school 3 three, and school 2 holds a sword and a sheath.
    const int weaponCounts[5] = {2, 1, 2, 3, 1};
    for (int party = 0; party < 5; ++party)
        for (int sex = 0; sex < 2; ++sex) {
            SCOPED_TRACE(testing::Message() << "school " << party << " sex " << sex);
            // Index 0 is chosen anew in each round. That works because Leave at the end of the
            // round before selected none; otherwise choosing the same index would change nothing.
            m_client.SetRoles({Role("armed", party, sex, 3, 1, true)});
            // Empties the record, so the release calls of the previous round do not mix with the
            // expected list.
            m_engines.Take();
            ASSERT_TRUE(m_pStage->SelectRole(0));
            const std::string model = "model" + std::to_string(party) + std::to_string(sex);
            const std::string platform = std::string(SCHOOLS[party]) + "_platform";
            const std::string cell = std::to_string(party) + std::to_string(sex);
            // The digits after hair and head are party, sex and style: party 2, sex 1 with hair 3
            // and head 1 gives "hair213" and "head211". The platform comes before the model that
            // will stand on it.
            Calls expected = {"create " + platform, "acts " + platform, "contents " + platform, "create " + model,
                              "acts " + model, "contents " + model, "skin+ " + model + " hair" + cell + "3",
                              "skin+ " + model + " head" + cell + "1", "skin+ " + model + " robe",
                              "skin+ " + model + " " + model + "_hand", "skin+ " + model + " boots"};
            for (std::string call : weapons[party]) {
                // The search includes both spaces so that an M inside a name is not taken for the
                // placeholder. The loop works on a copy, which keeps the table intact for the
                // other sex.
                if (const size_t at = call.find(" M "); at != std::string::npos) call.replace(at, 3, " " + model + " ");
                expected.push_back(call);
            }
            // The pose and the platform attachment come last, when skins and weapons are already
            // on the model.
            expected.push_back("pose " + model + " wait loop x1");
            expected.push_back("attach " + model + " " + platform + " Box01");
            EXPECT_EQ(m_engines.Take(), expected);
            int weaponsHeld = 0;
            for (int i = 0; i < 3; ++i) weaponsHeld += m_pStage->GetWeaponModel(i) != nullptr;
            EXPECT_EQ(weaponsHeld, weaponCounts[party]);
            // Schools 0 and 3 hang their weapons on a wait effect, while the others attach them to
            // the model's bones and must have none.
            EXPECT_EQ(m_pStage->GetWaitEffect() != nullptr, party == 0 || party == 3);

            // Held turn buttons turn it by a tenth per tick of the 30 ms timer.
            m_pStage->SetRotationSpeed(-1);
            // Of the three ticks, this one alone turns the model: -1 * 0.1 gives -0.10. The second
            // has a foreign user value and the third comes at speed 0.
            Tick(1);
            Tick(2);   // another timer's value
            m_pStage->SetRotationSpeed(0);
            Tick(1);
            // The value is -0.10 in every round, not -0.20 in the second, so a new selection must
            // start from angle zero.
            EXPECT_EQ(m_engines.Take(), (Calls{"rotate " + model + " 0.00 0.00 -0.10"}));
            m_pStage->Leave();
            // Leaving has to give back the scene's platform as well as the role's models, or an
            // entry would remain here.
            EXPECT_TRUE(m_engines.files.empty());
        }
}

TEST_F(SelectRoleModelTest, WithoutSavedEquipmentTheModelsDefaultsAreWornAndNothingIsHeld) {
    // The look has no entry named "plain", so asking it would fail. The defaults in the calls
    // below therefore show that a role without a block never reaches the reader. The second role
    // makes 2 the first index past the list.
    m_client.SetRoles({Role("plain", 1, 1, 0, 4, false), Role("other", 2, 0, 0, 0, false)});
    ASSERT_TRUE(m_pStage->SelectRole(0));
    EXPECT_EQ(m_engines.Take(),
              (Calls{"create fm_platform", "acts fm_platform", "contents fm_platform", "create model11",
                     "acts model11", "contents model11", "skin+ model11 hair110", "skin+ model11 head114",
                     "skin+ model11 model11_body", "skin+ model11 model11_hand", "skin+ model11 model11_foot",
                     "pose model11 wait loop x1", "attach model11 fm_platform Box01"}));
    // The selected role again changes nothing; -1 releases the models.
    EXPECT_TRUE(m_pStage->SelectRole(0));
    EXPECT_TRUE(m_engines.Take().empty());
    qv_graph::QvgDeviceNull device;
    m_pStage->Render(&device);
    // The scene finishes both of its passes before the role model begins its own two.
    EXPECT_EQ(m_engines.Take(), (Calls{"render fm_platform 2", "render fm_platform 1", "render model11 2",
                                       "render model11 1"}));
    EXPECT_TRUE(m_pStage->SelectRole(-1));
    // The platform is absent from the release calls: it belongs to the scene, which keeps running
    // when no role is selected.
    EXPECT_EQ(m_engines.Take(), (Calls{"release model11"}));
    EXPECT_EQ(m_pStage->GetRoleModel(), nullptr);
    // An index past the list answers false and leaves the selection at -1, so the stage does not
    // keep an invalid index.
    EXPECT_FALSE(m_pStage->SelectRole(2));
    EXPECT_EQ(m_pStage->GetSelectedIndex(), -1);
}

TEST_F(SelectRoleModelTest, AMissingPieceLeavesWhatWasMadeAndAnswersFalse) {
    SRoleEquipmentModels unmade;
    unmade.bWeapon = true;
    unmade.strWeaponModel = "sword";
    // Only the second file is one the engines cannot make, so the failure comes after the first
    // weapon is already in place.
    unmade.strWeaponModel2 = "missing";
    m_look.equipment["unmade"] = unmade;
    m_look.noXianqinWoman = true;
    // Rows 0 and 2 are party 0 and party 1 with sex 0, the roles that the second and third cases
    // select.
    m_look.models[0].act = "missing";
    m_look.models[2].act = "noacts";
    struct Case {
        SRoleInfo role;
        // This is the answer of SelectRole. It stays true when only the dressing fails, because
        // the model itself was made and placed.
        bool selected;
        bool model;
        int weapons;
    };
    // The last case uses school 2 because that school holds two different weapon models, so one
    // can succeed and the other fail.
    const Case cases[] = {
        {Role("no model row", 4, 1, 0, 0, false), false, false, 0},
        {Role("model not made", 0, 0, 0, 0, false), false, false, 0},
        {Role("no pose files", 1, 0, 0, 0, false), false, false, 0},
        // An unreadable equipment dresses nothing but the model stands.
        {Role("unreadable", 2, 1, 0, 0, true), true, true, 0},
        // The second weapon cannot be made: the first one stays.
        {Role("unmade", 2, 1, 0, 0, true), true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role.strName);
        m_client.SetRoles({c.role});
        EXPECT_EQ(m_pStage->SelectRole(0), c.selected);
        EXPECT_EQ(m_pStage->GetRoleModel() != nullptr, c.model);
        EXPECT_EQ(m_pStage->GetWeaponModel(0) != nullptr, c.weapons > 0);
        EXPECT_EQ(m_pStage->GetWeaponModel(1), nullptr);
        (void)m_pStage->SelectRole(-1);
    }
    // A scene without its platform: nothing is built on it.
    qv_script_test::HookFiles()["script/stage/bh_create_role.lua"] = "function OnStart() end\n";
    // Party 3 is "bh", whose script was just replaced by one that adds no actor.
    m_client.SetRoles({Role("floating", 3, 0, 0, 0, false)});
    m_engines.Take();
    EXPECT_FALSE(m_pStage->SelectRole(0));
    // The platform of the last case's school goes with the change of scene, and no create call
    // follows: the stage finds out that the platform is lacking before it builds a model.
    EXPECT_EQ(m_engines.Take(), (Calls{"release qc_platform"}));
    (void)m_pStage->SelectRole(-1);
    m_pStage->Leave();
    EXPECT_TRUE(m_engines.files.empty());
}

TEST_F(SelectRoleModelTest, EnteringStartsTheSceneAndShowsTheRememberedRoleLeavingTakesItAway) {
    m_client.SetRoles({Role("first", 0, 0, 0, 0, false), Role("second", 1, 0, 0, 0, false)});
    m_pStage->Enter();
    // Nothing has been remembered at this point, and the first role of the list is shown.
    EXPECT_EQ(m_pStage->GetSelectedIndex(), 0);
    ASSERT_NE(m_pStage->GetRoleModel(), nullptr);
    EXPECT_TRUE(m_pStage->SelectRole(1));
    // Leaving remembers index 1 before it clears the selection, which is what the second Enter
    // relies on.
    m_pStage->Leave();
    EXPECT_TRUE(m_engines.files.empty());
    EXPECT_EQ(m_pStage->GetScene().GetScript(), nullptr);
    m_engines.Take();
    m_pStage->Enter();
    EXPECT_EQ(m_pStage->GetSelectedIndex(), 1);
    const Calls entered = m_engines.Take();
    // Stops the test here on an empty record, since front() on an empty vector is undefined.
    ASSERT_FALSE(entered.empty());
    // The character scene first, then the school of the remembered role.
    EXPECT_EQ(entered.front(), "create em_platform");
    // "model10" is party 1, sex 0, the second role. Its place in the record is not fixed, so the
    // whole list is searched.
    EXPECT_NE(std::find(entered.begin(), entered.end(), "attach model10 fm_platform Box01"), entered.end());
}

// The program's look source reads the equipment as the game saves it.
TEST(CRoleLookRes, ReadsTheModelsOfTheSavedEquipmentAndTheWeaponsBones) {
    CGsItem items;
    SetItemSystem(&items);
    for (int32_t type = 1; type <= 8; ++type) {
        // One class per item type, with ids 8001 to 8008. A model name such as "t1_c3" gives away
        // the type and column it was read from.
        auto row = std::make_unique<CItemClass>();
        row->ID = 8000 + type;
        row->m_Type = type;
        row->m_UseType = 1;
        row->m_Party = 5;
        row->m_ItemMaxLevel = 99;
        // Columns 0 to 2 name the first model by smithing tier, 3 to 5 the second.
        for (int32_t column = 0; column < ITEM_MODEL_COLUMNS; ++column)
            row->m_Models[size_t(column)][0] = "t" + std::to_string(type) + "_c" + std::to_string(column);
        // Only type 1 has bones, so the bones read back later must come from the same row as the
        // weapon models.
        if (type == 1) {
            row->weaponLink = "r_hand";
            row->weaponLink2 = "back";
        }
        ASSERT_NE(items.AddItemClass(std::move(row)), nullptr);
    }
    QvDict saved;
    {
        CCreatureEquipments worn(static_cast<IItemOwner*>(nullptr));
        // Effects are switched off before the first item goes on, as this equipment has no owner
        // to apply them to.
        worn.SetEffectsEnabled(false);
        for (int32_t type = 1; type <= 8; ++type) {
            std::unique_ptr<CItemInstance> item = items.CreateItem(8000 + type);
            ASSERT_NE(item, nullptr);
            (void)worn.EquipNew(item, false, -1, 0);
        }
        // The slots that the items take are not checked one by one, but slot 0 must be filled or
        // the weapon expectations below would have nothing to stand on.
        ASSERT_NE(worn.GetEquipment(0), nullptr);
        // The equipment object ends with this scope, so the reader below works from the saved data
        // alone.
        ASSERT_TRUE(worn.Save(&saved));
    }
    SRoleInfo role = Role("worn", 2, 1, 0, 0, false);
    role.equipment = *saved.Get("equipment");
    ASSERT_NE(role.equipment.GetBlock(), nullptr);

    SRoleEquipmentModels models;
    ASSERT_TRUE(CRoleLookRes::Get().ReadEquipment(role, *role.equipment.GetBlock(), models));
    EXPECT_TRUE(models.bWeapon);
    // A newly created item reads the first column of each group of three: column 0 for the first
    // model and column 3 for the second.
    EXPECT_EQ(models.strWeaponModel, "t1_c0");
    EXPECT_EQ(models.strWeaponModel2, "t1_c3");
    EXPECT_EQ(models.strWeaponBone, "r_hand");
    EXPECT_EQ(models.strWeaponBone2, "back");
    int worn = 0;
    for (const std::string& skin : models.aPartSkins) worn += !skin.empty();
    // Asks for at least one dressed part and leaves open which item types supply them.
    EXPECT_GT(worn, 0);

    // A block that promises more slots than there are, or ends early, is refused.
    for (const std::vector<uint8_t>& bytes : {std::vector<uint8_t>{1, 99}, std::vector<uint8_t>{1, 13, 1}}) {
        QvMemBlock bad(bytes.data(), int32_t(bytes.size()));
        // The last byte identifies the failing block in the output: 99 for the excessive slot
        // count, 1 for the one that ends early.
        EXPECT_FALSE(CRoleLookRes::Get().ReadEquipment(role, bad, models)) << int(bytes.back());
    }
    // The global pointer must be cleared before the local item system is destroyed, or it would
    // dangle for later tests.
    SetItemSystem(nullptr);
}
