// The sample creatures of the data folder through the presentation: the
// model rows of local/common/table/model.csv and the appearance and ride
// tables shown by presentation creatures on the harness, whose recording
// actors answer from the real files (poses and their lengths, embedded
// skins); every actor, skin, pose and bone the creatures ask for must exist
// in model/actor/. The engine's own actors then build every body the rows
// name on the null device and dress the users in their skins.
#include "present_creature.h"

#include "present_engine_actor.h"
#include "game_creature.h"
#include "object_action.h"
#include "present_harness.h"
#include "present_tables.h"
#include "qv_actor.h"
#include "qv_actor_instance.h"
#include "qv_declarations.h"
#include "qv_engine_actor.h"
#include "qv_event_test_util.h"
#include "qv_file.h"
#include "qv_file_ansi.h"
#include "qv_object_data.h"
#include "qv_skin.h"
#include "qv_skin_instance.h"
#include "qv_test_log.h"
#include "sample_tables.h"
#include "qvg_device_null.h"
#include "res_model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

namespace {

using present_harness::CPresentHarness;

const std::string ACTOR_DIR = QV_DATA_DIR "/model/actor/";
const char* const SCHOOLS[5] = {"em", "fm", "qc", "bh", "xq"};

// The actors and skins of the data folder, read once.
struct SampleFiles {
    std::map<std::string, std::unique_ptr<qv_base::QV_Actor>> actors;
    std::set<std::string> skins;
    CGameResTableModel models;

    SampleFiles() {
        qv_base::QvFile* previous = qv_base::qvGetEngineFileSystem();
        qv_base::qvSetEngineFileSystem(&qv_base::QvFileAnsi::GetInstance());
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(ACTOR_DIR, ec)) {
            const std::string stem = entry.path().stem().string();
            if (entry.path().extension() == ".qvs") skins.insert(stem);
            if (entry.path().extension() != ".qva") continue;
            std::unique_ptr<qv_base::QV_ObjectData> data(qv_base::qvLoadObjectData(entry.path().c_str()));
            if (auto* actor = dynamic_cast<qv_base::QV_Actor*>(data.get())) {
                (void)data.release();
                actors[stem].reset(actor);
            }
        }
        qv_base::qvSetEngineFileSystem(previous);
        (void)models.LoadResTable(QV_DATA_DIR "/local/common/table/model.csv");
    }
    static SampleFiles& Get() {
        static SampleFiles files;
        return files;
    }
};

struct SampleCreatureTest : qv_test::EventSystemTest {
    std::unique_ptr<CPresentHarness> world;
    std::vector<std::string> all;   // every line every script printed

    void SetUp() override {
        ASSERT_TRUE(qvDeclareAll());
        EventSystemTest::SetUp();
        g_dwTargetCreId = 0;
        g_setPointCreId.clear();
        world = std::make_unique<CPresentHarness>(broadcast);
        SampleFiles& files = SampleFiles::Get();
        ASSERT_GE(files.models.GetRowCount(), 16u);
        for (const auto& [id, row] : files.models.GetRows()) world->EditModel(id) = *row;
        auto& actors = world->Actors();
        actors.m_mapPoses.clear();
        actors.m_mapSkins.clear();
        actors.m_mapPoseLength.clear();
        for (const auto& [name, actor] : files.actors) {
            std::set<std::string>& poses = actors.m_mapPoses[name];
            for (const auto& [poseName, pose] : actor->m_mapPoses) {
                poses.insert(poseName);
                // Poses run at 30 frames a second.
                actors.m_mapPoseLength[name + ":" + poseName] =
                    uint32_t((pose.m_iLastFrame - pose.m_iFirstFrame) * 1000 / 30);
            }
            for (const qv_base::QV_Skin* skin : actor->m_vecSkins) actors.m_mapSkins[name].push_back(skin->m_strName);
        }
        ASSERT_TRUE(LoadPresentTables(QV_DATA_DIR "/local/common/"));
    }
    void TearDown() override {
        world.reset();
        present_harness::ClearSampleTables();
        EventSystemTest::TearDown();
    }
    std::string Run(const std::string& script) {
        std::vector<std::string> out;
        std::istringstream in(script);
        EXPECT_EQ(world->RunScript(in, out), 0) << script;
        std::string text;
        for (const std::string& line : out) {
            text += line + "\n";
            all.push_back(line);
        }
        return text;
    }
    CPresentCreature* Cre(uint32_t id) { return world->Present().GetPresentCreature(id); }
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    // Every name the creatures asked the actor system for is a file of the
    // data folder, and every pose and bone is one of that actor's.
    void ExpectEveryNameInTheData() {
        SampleFiles& files = SampleFiles::Get();
        for (const std::string& line : all) {
            std::istringstream in(line);
            std::string word, actor, what;
            in >> word >> actor;
            if (word == "missing") ADD_FAILURE() << line;
            if (word == "create") {
                EXPECT_EQ(files.actors.count(actor), 1u) << line;
            }
            if (word == "skin") {
                in >> what;
                EXPECT_NE(what, "missing") << line;
                std::string skin;
                in >> skin;
                if (what == "+") {
                    EXPECT_EQ(files.skins.count(skin), 1u) << line;
                }
            }
            if (word == "pose" && files.actors.count(actor) != 0) {
                in >> what;
                EXPECT_NE(files.actors[actor]->FindPose(what.c_str()), nullptr) << line;
            }
            if (word == "attach") {
                std::string to, parent, at, bone;
                in >> to >> parent >> at >> bone;
                ASSERT_EQ(files.actors.count(parent), 1u) << line;
                EXPECT_NE(files.actors[parent]->FindBone(bone.c_str()), nullptr) << line;
            }
        }
    }
};

// A user of every school and sex in the equipment the school fights with:
// hair and face from the appearance tables, the worn skins in place of the
// row's, and the weapon forms of the poses found in the school's body.
TEST_F(SampleCreatureTest, UsersOfEverySchoolWearTheirLooksAndPlayTheirWeaponPoses) {
    struct Weapon {
        const char* model;
        int type;
        bool path;
    };
    const Weapon weapons[5] = {{"weapon_sword", 7, true}, {nullptr, 0, false}, {"weapon_dagger", 8, false},
                               {"weapon_staff", 7, true}, {"weapon_bow", 9, false}};
    Run("enter 1\n");
    for (int party = 0; party < 5; ++party) {
        for (int sex = 0; sex < 2; ++sex) {
            const std::string school = SCHOOLS[party];
            const int hair = (party + sex) % 5, head = (party * 2 + sex) % 5;
            const std::string id = std::to_string(1000 + party * 2 + sex);
            SCOPED_TRACE(id);
            std::string script = "look " + id + " model " + std::to_string(party * 2 + sex + 1) + "\nlook " + id +
                                 " party " + std::to_string(party) + "\nlook " + id + " sex " + std::to_string(sex) +
                                 "\nlook " + id + " hair " + std::to_string(hair) + "\nlook " + id + " head " +
                                 std::to_string(head) + "\n";
            script += "equip " + id + " 3 301 user_" + school + "_cloth1 -\n";
            script += "equip " + id + " 4 401 user_" + school + "_glove1 -\n";
            script += "equip " + id + " 5 501 user_" + school + "_shoes1 -\n";
            const Weapon& weapon = weapons[party];
            if (weapon.model != nullptr) {
                script += "equip " + id + " 0 101 " + weapon.model + " -" + (weapon.path ? " path" : "") + "\n";
                script += "look " + id + " weapon " + std::to_string(weapon.type) + "\n";
            }
            Run(script + "enter " + id + "\ntick 100\n");
            CPresentCreature* cre = Cre(uint32_t(std::stoi(id)));
            ASSERT_NE(cre, nullptr);
            const std::string key = std::to_string(party) + std::to_string(sex);
            EXPECT_EQ(cre->GetPartSkin(0), "hair_" + key + std::to_string(hair));
            EXPECT_EQ(cre->GetPartSkin(1), "head_" + key + std::to_string(head));
            EXPECT_EQ(cre->GetPartSkin(2), "user_" + school + "_cloth1");
            EXPECT_EQ(cre->GetPartSkin(3), "user_" + school + "_glove1");
            EXPECT_EQ(cre->GetPartSkin(4), "user_" + school + "_shoes1");
            EXPECT_EQ(cre->GetWeapon(0) != nullptr, weapon.model != nullptr);

            const std::string body = "user_" + school;
            if (party == 4) {
                // The bow drawn out: the bow forms of walk, hurt and die.
                const std::string text = Run("drawout " + id + " 0\npose " + id + " walk 1 0\npose " + id +
                                             " hurt 0 0\n");
                EXPECT_TRUE(Has(text, "pose " + body + " walk_bow loop")) << text;
                EXPECT_TRUE(Has(text, "pose " + body + " hurt_bow")) << text;
            } else if (party == 2) {
                const std::string text = Run("pose " + id + " hurt 0 0\nlook " + id + " battle 1\npose " + id +
                                             " waiting01 1 0\n");
                EXPECT_TRUE(Has(text, "pose " + body + " hurt_dag")) << text;
                EXPECT_TRUE(Has(text, "pose " + body + " wait_fight_dag loop")) << text;
            } else if (party == 1) {
                const std::string text = Run("pose " + id + " sitdown 0 0\n");
                EXPECT_TRUE(Has(text, "pose " + body + " sitdown_none")) << text;
            } else {
                const std::string text = Run("pose " + id + " walk 1 0\n");
                EXPECT_TRUE(Has(text, "pose " + body + " walk")) << text;
            }
            // Death into the weapon's dead pose, or "dead" where the body has no such form.
            const std::string died = Run("die " + id + " 0 0\ntick 1000\ntick 100\n");
            EXPECT_TRUE(Has(died, "pose " + body + " die")) << died;
            EXPECT_TRUE(Has(died, "pose " + body + " dead")) << died;
        }
    }
    ExpectEveryNameInTheData();
}

// The merchant, the wolf that dies into its dead model, the door and the flag.
TEST_F(SampleCreatureTest, NpcMonsterDoorAndFlagPlayTheirOwnPoses) {
    std::string text = Run(
        "enter 1\nlook 5 model 12\nlook 5 npc 1\nlook 7 model 11\nlook 8 model 13\nlook 8 type 4\n"
        "look 9 model 14\nlook 9 type 6\nenter 5\nenter 7\nenter 8\nenter 9\ntick 100\n");
    for (const char* body : {"npc_merchant", "wolf", "door", "flag"}) {
        EXPECT_TRUE(Has(text, std::string("create ") + body + "\n")) << body << "\n" << text;
        EXPECT_TRUE(Has(text, std::string("pose ") + body + " wait")) << body << "\n" << text;
    }
    // The wolf: "die" is not interrupted by a "wait", then the dead model
    // replaces it with no link effect and plays its own "die" and "dead".
    text = Run("die 7 0 0\ntick 100\npose 7 wait 0 0\ntick 1000\ntick 100\ntick 1000\n");
    EXPECT_TRUE(Has(text, "pose wolf die\n")) << text;
    EXPECT_FALSE(Has(text, "pose wolf wait")) << text;
    ASSERT_TRUE(Has(text, "create wolf_dead\n")) << text;
    EXPECT_LT(text.find("release wolf\n"), text.find("pose wolf_dead die\n")) << text;
    EXPECT_TRUE(Has(text, "pose wolf_dead dead loop")) << text;
    EXPECT_EQ(Cre(7)->GetDeathState(), 3);
    // Its corpse shows the loot mark while the local player may take the drop.
    text = Run("look 7 drop 1\nlook 7 loot 1\ntick 1000\n");
    EXPECT_TRUE(Has(text, "create eff_corpse\n")) << text;
    // The door opens and stays open; the flag is stuck into the ground and flaps.
    text = Run("pose 8 open 0 0\nlook 8 opened 1\ndatachange 8\npose 9 stick 0 0\ntick 600\ntick 100\n");
    EXPECT_TRUE(Has(text, "pose door open\n")) << text;
    EXPECT_TRUE(Has(text, "pose door opened loop")) << text;
    EXPECT_TRUE(Has(text, "pose flag stick\n")) << text;
    EXPECT_TRUE(Has(text, "pose flag flap loop")) << text;
    // A buffer, a stun and a hit show their effects at the row's bones.
    text = Run("buff 7 60 0 0 eff_buff_start - eff_buff -\nhit 5 1 0 eff_hit -\nbuff 5 61 0 4 - - eff_stun -\n");
    for (const char* effect : {"eff_buff_start", "eff_buff", "eff_hit", "eff_stun"})
        EXPECT_TRUE(Has(text, std::string("create ") + effect + "\n")) << effect << "\n" << text;
    EXPECT_TRUE(Has(text, "pose npc_merchant hurt\n")) << text;
    ExpectEveryNameInTheData();
}

// A user mounts every mount of the ride table: the rider sits on the seat
// bone in the table's ride pose while the mount walks and waits.
TEST_F(SampleCreatureTest, UserRidesEveryMountOfTheRideTable) {
    Run("enter 1\nlook 1004 model 3\nlook 1004 party 1\nenter 1004\ntick 100\n");
    for (const char* mount : {"horse", "crane", "tiger"}) {
        SCOPED_TRACE(mount);
        std::string text = Run(std::string("look 1004 ride ") + mount + "\nbuff 1004 50 2001 0 - - - -\n");
        EXPECT_TRUE(Has(text, std::string("create ") + mount + "\n")) << text;
        EXPECT_TRUE(Has(text, std::string("attach user_fm to ") + mount + " at B_ride\n")) << text;
        EXPECT_TRUE(Has(text, std::string("pose user_fm ride_") + mount + " loop")) << text;
        EXPECT_TRUE(Has(text, std::string("pose ") + mount + " wait")) << text;
        text = Run("pose 1004 walk 1 0\n");
        EXPECT_TRUE(Has(text, std::string("pose ") + mount + " walk loop")) << text;
        text = Run("look 1004 ride -\nunbuff 1004 50\n");
        EXPECT_TRUE(Has(text, std::string("release ") + mount + "\n")) << text;
    }
    ExpectEveryNameInTheData();
}

// A hit shown on the wolf starts the knock-down its launcher caused, which
// waited for the hit; another launcher's hit leaves it waiting.
TEST_F(SampleCreatureTest, HitOfTheLauncherStartsItsPendingKnockDown) {
    Run("enter 1\nlook 7 model 11\nenter 7\ntick 100\n");
    CObjectAction* control = world->Creature(7)->GetObjectAction();
    ASSERT_NE(control, nullptr);
    auto* knock = static_cast<CActionBeatenDown*>(control->_CreateAction(ACT_BeatenDown, 0));
    ASSERT_NE(knock, nullptr);
    knock->m_nAttackerId = 1000;
    control->SetPending(knock);
    Run("hit 7 1 0 eff_hit -\n");   // the harness's launcher is object 1
    EXPECT_EQ(control->GetPending(), knock);
    EXPECT_NE(control->GetActionType(), ACT_BeatenDown);
    knock->m_nAttackerId = 1;
    Run("hit 7 1 0 eff_hit -\n");
    EXPECT_EQ(control->GetPending(), nullptr);
    EXPECT_EQ(control->GetAction(), knock);
    control->Stop();
}

// The engine's actors: every body, dead model, weapon, mount and effect the
// tables name is made and built from model/actor/, and each user's part,
// equipment, hair and face skins join its body with every bone found. The
// item table's worn models, one skin file for every body, are put on all the
// bodies at once, each bound to its wearer's own bones.
TEST(SampleCreatureActors, EngineBuildsEveryBodyAndDressesTheUsers) {
    qv_base::QvFile* previous = qv_base::qvGetEngineFileSystem();
    qv_base::qvSetEngineFileSystem(&qv_base::QvFileAnsi::GetInstance());
    qv_test::ScopedLogCapture log{qv_test::ScopedLogCapture::Where::Root};
    qv_graph::QvgDeviceNull device;
    {
        qv_base::QvEngineActor engine;
        ASSERT_TRUE(engine.Init(nullptr));
        for (int32_t kind : {qv_base::QvEngineActor::KIND_ACTOR, qv_base::QvEngineActor::KIND_SKIN,
                             qv_base::QvEngineActor::KIND_MATERIAL_LIB})
            engine.AddSearchPath(ACTOR_DIR.c_str(), kind);
        CPresentEngineActors actors(engine, &device);
        std::set<std::string> names = {"horse", "crane", "tiger", "eff_shadow", "eff_corpse", "eff_ride"};
        for (const auto& [id, row] : SampleFiles::Get().models.GetRows()) {
            for (const std::string* name : {&row->act, &row->deadModel, &row->weapon1, &row->weapon2, &row->linkEffect})
                if (!name->empty()) names.insert(*name);
        }
        for (const std::string& name : names) {
            std::unique_ptr<IPresentActor> actor = actors.CreateInstance(name.c_str());
            ASSERT_NE(actor, nullptr) << name << "\n" << log.Text();
            EXPECT_TRUE(actor->LoadRelatedActs()) << name;
            EXPECT_TRUE(actor->Build()) << name;
        }
        std::vector<std::unique_ptr<IPresentActor>> wearers;
        for (int party = 0; party < 5; ++party) {
            const std::string body = std::string("user_") + SCHOOLS[party];
            std::unique_ptr<IPresentActor> made = actors.CreateInstance(body.c_str());
            ASSERT_NE(made, nullptr) << body;
            ASSERT_TRUE(made->Build());
            qv_base::QV_ActorInstance& instance = static_cast<CPresentEngineActor&>(*made).GetInstance();
            std::vector<std::string> skins;
            for (const char* part : {"_hair", "_head", "_body", "_hand", "_foot", "_cloth1", "_glove1", "_shoes1"})
                skins.push_back(body + part);
            for (int sex = 0; sex < 2; ++sex) {
                for (int n = 0; n < 5; ++n) {
                    const std::string key = std::to_string(party) + std::to_string(sex) + std::to_string(n);
                    skins.push_back("hair_" + key);
                    skins.push_back("head_" + key);
                }
            }
            for (const std::string& skin : skins) {
                EXPECT_TRUE(instance.AddSkin(skin.c_str())) << skin << "\n" << log.Text();
                EXPECT_TRUE(instance.RemoveSkin(skin.c_str())) << skin;
            }
            EXPECT_TRUE(instance.PlayPose("ride_horse", true, 1.0f)) << body;
            for (const char* worn : {"robe01", "robe01f", "blue_robe01", "cloud_robe", "blue_cloud_robe"}) {
                ASSERT_TRUE(instance.AddSkin(worn)) << worn << "\n" << log.Text();
                const auto* bound = dynamic_cast<const qv_base::QV_SkelSkin*>(instance.GetSkins().back()->GetBodySkin());
                ASSERT_NE(bound, nullptr) << worn;
                EXPECT_EQ(bound->m_pLinkedActor, instance.GetActor()) << body << " " << worn;
            }
            wearers.push_back(std::move(made));
        }
        EXPECT_EQ(log.Count("can't find bone"), 0) << log.Text();
        EXPECT_EQ(log.Count("multi link actor error"), 0) << log.Text();
        wearers.clear();
        engine.Shutdown();
    }
    qv_base::qvSetEngineFileSystem(previous);
}

}  // namespace
