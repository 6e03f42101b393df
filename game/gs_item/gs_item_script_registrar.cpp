/*
 * Keeps the one installed registrar and runs it on each script handed in; a null script is refused
 * before anything else.
 */
#include "gs_item_script_registrar.h"

#include "qv_log.h"

namespace {
AIScriptRegistrar g_registrar = nullptr;
bool g_bMissingLogged = false;
}  // namespace

void SetAIScriptRegistrar(AIScriptRegistrar registrar) { g_registrar = registrar; }
AIScriptRegistrar GetAIScriptRegistrar() { return g_registrar; }

bool RegisterAIScriptSet(qv_base::QvLuaScript* script) {
    if (!script) return false;
    if (g_registrar) {
        g_registrar(script);
        return true;
    }
    // The flag is never reset, so loading many scripts without a registrar logs one line.
    if (!g_bMissingLogged) {
        g_bMissingLogged = true;
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Info("scripts are loaded without the game's script functions (none installed)\n");
    }
    return false;
}
