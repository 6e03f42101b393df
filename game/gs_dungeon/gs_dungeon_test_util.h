#pragma once
// Fixture of the dungeon tests: a world with a scene of id 1 (the dungeon
// entry scene), a dungeon system installed over it with a script manager, a
// scratch data folder ("cn/" and "common/") and the local events of the
// dungeons recorded as lines.
#include "game_scene_test_util.h"
#include "game_user.h"
#include "gs_chat_send.h"
#include "gs_dungeon.h"
#include "gs_npc.h"
#include "qv_decl_shared_events.h"
#include "qv_ini.h"
#include "qv_mem_packet.h"
#include "qv_script_mgr.h"
#include "qv_test_files.h"
#include "res_language.h"

#include <string>
#include <vector>

namespace dungeon_test {

// The shared system with the side's own operations left empty.
class TestDungeons final : public CGsDungeon {
public:
    void Tick(int32_t) override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
};

// The bytes written into a packet.
inline std::vector<uint8_t> Written(const qv_base::QvMemPacket& packet) {
    return {packet.GetBuffer(), packet.GetBuffer() + packet.GetBytePos()};
}

inline std::vector<std::string>& EventLines() {
    static std::vector<std::string> lines;
    return lines;
}

// The local events of three arguments, which only object listeners receive.
class CDungeonEventRecorder : public qv_base::QvObject {
public:
    void Listen(qv_base::QvEventBroadcast& broadcast) {
        broadcast.AddListener(&g_evdungeon_team_user_left, this, &CDungeonEventRecorder::OnLeft);
        broadcast.AddListener(&g_evevent_dungeon_actor_dict_update, this, &CDungeonEventRecorder::OnActorDict);
    }
    void OnLeft(void*, int64_t* id, int8_t reason) {
        EventLines().push_back("left " + std::to_string(id ? *id : -1) + " " + std::to_string(reason));
    }
    void OnActorDict(void*, void*, const char* key) { EventLines().push_back(std::string("actor dict ") + key); }
};

struct DungeonTest : game_test::SceneTest {
    void SetUp() override {
        SceneTest::SetUp();
        scene->SetSceneId(GetDungeonEntrySceneId());
        qv_base::QvIni ini;
        ASSERT_TRUE(ini.LoadFromString("[script]\nlanguage = \"lua\"\nlog = true\n"));
        ASSERT_TRUE(scripts.Init(&ini));
        GetDungeonSettings() = SDungeonSettings{};
        dungeons.SetWorld(&world);
        dungeons.SetScriptMgr(&scripts);
        dungeons.SetDirs(Dir() + "cn/", Dir() + "common/");
        SetDungeonSystem(&dungeons);
        // Each text of the dungeon rules reads as its key, but for the two formatted ones.
        std::string texts = "STRID,LAN\r\ndteam_create_userlev,need level %d\r\ndteam_enter_error3,cannot enter: %s\r\n";
        for (const char* key : {"dteam_already_joined_one", "dteam_create_nameinvalid", "dteam_create_namesame",
                                "dteam_no_team", "dteam_error1", "msg_dungeonteam_destroy_err1",
                                "dteam_destroy_error1", "dteam_other_alr_joinedone", "dteam_add_err_full",
                                "dteam_add_err_alreadyin", "dteam_official_mass", "dteam_official_subleader",
                                "dteam_official_leader"})
            texts += std::string(key) + "," + key + "\r\n";
        Write("cn/language/message.csv", texts);
        ASSERT_TRUE(AddLanguageTable((Dir() + "cn/language/message.csv").c_str(), nullptr));
        EventLines().clear();
#define DUNGEON_RECORD(event, text) \
    broadcast.AddFunctionListener(&(event), [](qv_base::QvArgWord, qv_base::QvArgWord) { EventLines().push_back(text); })
        DUNGEON_RECORD(g_evevent_dungeon_begin, "begin");
        DUNGEON_RECORD(g_evevent_dungeon_end, "end");
        DUNGEON_RECORD(g_evevent_dungeon_dict_update, "dict");
        DUNGEON_RECORD(g_evdungeon_team_user_joined, "joined");
        DUNGEON_RECORD(g_evdungeon_team_attrib_data_changed, "attrib");
#undef DUNGEON_RECORD
        dungeonEvents.Listen(broadcast);
    }
    void TearDown() override {
        dungeons.Shutdown();
        SetDungeonSystem(nullptr);
        GetDungeonSettings() = SDungeonSettings{};
        CGsDungeon::SetConditionRunner(nullptr);
        ReleaseLanguageTables();
        SceneTest::TearDown();
    }
    void Write(const std::string& name, const std::string& text) { qv_test::WriteFile(dir / name, text); }
    std::string Dir() const { return dir.Path().string() + "/"; }

    // A user in the entry scene (or in no scene), inside a dungeon or not.
    CGameUser* User(int32_t dungeonId, uint8_t faction, bool inScene = false) {
        auto* user = static_cast<CGameUser*>(world.CreateObject(1005, 0, 0, 0));
        user->SetDungeon(dungeonId, faction);
        if (inScene) user->EnterScene(scene, 1000.0f, 1000.0f, 0.0f);
        return user;
    }
    CGameNpc* Npc(int32_t classId, int32_t dungeonId, uint8_t faction, int32_t attackFlag, int32_t npcId = 1) {
        auto* npc = static_cast<CGameNpc*>(world.CreateObject(classId, 0, 0, 0));
        npc->SetDungeon(dungeonId, faction);
        npc->SetAttackFlag(attackFlag);
        npc->SetNpcId(npcId);
        return npc;
    }

    qv_test::ScratchDir dir{"qv_game_gs_dungeon"};
    qv_base::QvScriptMgr scripts;
    TestDungeons dungeons;
    CDungeonEventRecorder dungeonEvents;

};

}  // namespace dungeon_test
