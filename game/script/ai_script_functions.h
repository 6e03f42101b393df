#pragma once
// The game's common script functions: the 113 global functions that the NPC
// AI script ("script/ai/NpcAIAction.lua"), the item script and the dungeon
// scripts call to drive NPCs and players. Each addresses game objects by
// object id, finds them in the world on every call and checks their class
// before it touches them; a wrong id logs the function's error text and
// answers its failure value, and no function raises a Lua error. Positions
// in grid units are scaled by 20 world units. Main thread only.
#include <cstdint>
#include <span>
#include <vector>

class CGameWorld;
struct SAiPathPoint;
class CTrafficManager;

namespace qv_base {
class QvLuaScript;
}

// Installs every function of the set as a global of the script (an existing
// global of the same name is replaced).
void RegisterAIScriptFunctions(qv_base::QvLuaScript* script);
// The names of the set, in registration order.
std::span<const char* const> GetAIScriptFunctionNames();

// The world the functions look objects up in; null: the main game world.
void SetAIScriptWorld(CGameWorld* world);
// The traffic routes GetTrafficStr reads (borrowed); null: those the
// travel NPCs' entries read.
void SetAIScriptTrafficManager(const CTrafficManager* manager);

// The set as the script registrar of the AI manager and the item and
// dungeon systems (gs_item's SetAIScriptRegistrar); called at start-up.
void InstallAIScriptFunctions();
void UninstallAIScriptFunctions();

// SetNpcPatrolPath's reading: "x y;x y;..." in grid units as patrol points
// in world units, numbered from 1; false at the first piece (an empty one
// too) that does not read two numbers.
bool ReadScriptPatrolPath(const char* text, std::vector<SAiPathPoint>& out);

// The whole content of a file of the common locale folder (through the
// preload cache); an empty text when it cannot be read, and for a name that
// would leave the game directory (logged). Valid until the AI manager shuts down.
const char* GetFileContent(const char* name);
