#pragma once
// The hook through which the game's common script functions reach the
// scripts loaded below the script set (the item script, the AI script, the
// dungeon scripts): the set installs its registrar at start-up, as the task
// check is installed. Without one a script is loaded without the set, and
// that is logged once. Main thread only.
namespace qv_base {
class QvLuaScript;
}

using AIScriptRegistrar = void (*)(qv_base::QvLuaScript* script);
// Null removes it.
void SetAIScriptRegistrar(AIScriptRegistrar registrar);
AIScriptRegistrar GetAIScriptRegistrar();
// The set registered into the script; false (logged once per run) without a registrar.
bool RegisterAIScriptSet(qv_base::QvLuaScript* script);
