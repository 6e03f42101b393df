#pragma once
// The ordered start-up load of every language and csv table of the shared game
// logic, the lookup structures built from them, and their release at exit. The
// tables live in module-level pointers reached through the accessors below;
// every accessor answers null before LoadAllResTables and after
// ReleaseAllResTables. Main thread only.
#include "game_formula.h"
#include "kbxb_path_node.h"
#include "res_drop.h"
#include "res_exp.h"
#include "res_model.h"
#include "res_npc.h"
#include "res_npc_rebirth.h"
#include "res_rules.h"
#include "res_task.h"

#include <string>

constexpr int MAX_PARTY = 5;
constexpr int MAX_SEX = 2;
constexpr int POSE_COUNT = 48;   // pose ids 1 to 47
constexpr int PRIV_LEVEL_COUNT = 11;

// The waypoint network of each scene ("path.dat" of the scene's directory in
// "table/scenes.csv"), kept by scene id. LoadScenePath reads one; a scene
// without readable path data simply has none (true either way); a later line
// of the same id that loads replaces the earlier network. ReleaseScenePaths
// frees every network.
bool LoadScenePath(int32_t sceneId, const std::string& path);
void ReleaseScenePaths();
// Null for a scene without path data.
QvPathNodeMgr* GetScenePathRes(int32_t sceneId);

struct SResLoadOptions {
    // Go on through every table after a failure (to report every problem) and
    // answer false at the end, instead of stopping at the first failure.
    bool bKeepGoing = false;
};

// The three directories end with a separator; file names are appended to them.
// A load installs the game logic's lookups (smith levels, experience and god
// experience rows, message texts, creature models) over the loaded tables;
// ReleaseAllResTables uninstalls them. Creatures keep the model rows they
// show: release the tables only once no creature is left.
[[nodiscard]] bool LoadAllResTables(const char* languageDir, const char* localDir, const char* commonDir,
                                    const SResLoadOptions& options = {});
void ReleaseAllResTables();

std::string GetLanguageDir();
std::string GetLocalDir();
std::string GetCommonDir();
// The common directory as the shared systems name it: where "table/..." and
// the common "config/..." files are looked up.
inline std::string GetResTableDir() { return GetCommonDir(); }
// Copies of the locale and common resource directories, as the shared
// systems' table and script readers ask for them.
inline std::string GetLocaleResDir() { return GetLocalDir(); }
inline std::string GetCommonResDir() { return GetCommonDir(); }

SModel* GetModelRes(int32_t id);
SNpc* GetNpcRes(int32_t id);
// The lowest id of the NPC rows whose name is exactly the text; 0 when none.
int32_t FindNpcResByName(const std::string& name);
// Null (with a logged error) for a party outside 0..4 or a sex outside 0..1.
SActor* GetActorRes(char party, char sex);
STaskInfo* GetTaskRes(int32_t id);
SExpInfo* GetExpRes(int32_t level);
SGodExpInfo* GetGodExpRes(int32_t level);
SSmallPetExp* GetSmallPetRes(int32_t level);
SForce* GetForceRes(int16_t id);
SAiPriority* GetAiPriorityRes(int32_t id);
SEctypeInfo* GetEctypeRes(int32_t id);
const SEctypeInfo* GetEctypeResByName(const std::string& name);
const SNpcRebirth* GetNpcRebirthRes(int32_t npcId);
SPetTypeData* GetPetRes(int32_t id);
SWarAreaInfo* GetWarAreaRes(int32_t id);
const SDeadPunish* GetDeadPunishRes(int32_t pkState);
SPoseInfo* GetPoseResByName(const char* name);
// The factor of a host-order IPv4 address (highest byte first); 1.0 when no row holds it.
double GetIpSpecialFactor(uint32_t address);
// Rebuilds the IP special table from the region's file, then appends a plain
// "ip_special.csv" of the working folder when there is one.
[[nodiscard]] bool LoadIpSpecialTable();

// Derived lookups.
const SItemSmithLevel& GetSmithLevelCache(int32_t level);   // level clamped to 0..20
const SPoseInfo* GetPoseInfo(int32_t poseId);               // null outside 1..47
const SPrivCfg& GetPrivCfg(int32_t level);                  // level clamped to 0..10
int16_t GetDefaultActorId(int party, int sex);              // 0 outside the ranges

// The tables themselves, for tools and tests.
CGameResTableItemDropClass* GetItemDropClassTable();
CGameResTableTask* GetTaskTable();
CGameResTableEctype* GetEctypeTable();
