// The client's shared item system: made once at start-up on the locale's item
// tables, installed as the running one (GetItemSystem) for the world's
// creatures, the presentation's equipment and the client's expressions, and
// withdrawn after the world is gone. Without it every item a creature wears
// has no class, and no equipment is ever shown. Beside it the shared rules
// the world's users and NPCs ask, and the script functions its script gets.
#include "client_globals.h"
#include "game_client.h"
#include "ai_script_functions.h"
#include "gs_npc_pick.h"
#include "gs_npc_rules_shared.h"
#include "gs_user_rules.h"
#include "gs_item_system.h"
#include "gs_item_table.h"
#include "qv_log.h"
#include "qv_script_mgr.h"
#include "res_language.h"
#include "res_loader.h"

using namespace qv_base;

bool CGameClient::StartItemSystem() {
    if (m_pItemSystem) return true;
    QvLog* log = GetLogger();
    // "config/item.lua" is read through the program's script manager.
    auto* scripts = dynamic_cast<QvScriptMgr*>(GetScriptMgr());
    if (scripts == nullptr) {
        if (log) log->Error("the item system cannot start: no script manager runs to read config/item.lua\n");
        return false;
    }
    auto items = std::make_unique<CGsItem>();
    const std::string language = GetLanguageDir(), local = GetLocalDir(), common = GetCommonDir();
    items->SetResDirs({language, local, common});
    items->SetScriptMgr(scripts);
    // Item texts and "$L:key$" cells come from the language tables LoadConfig read.
    SetItemTextLookup(&GetMessageText);
    // Installed before its start: the tables' own checks look items up through it.
    SetItemSystem(items.get());
    if (!items->Init()) {
        items->Shutdown();
        SetItemSystem(nullptr);
        SetItemTextLookup(nullptr);
        if (log) {
            log->Error("the item tables of %s, %s and %s (or their config/item.lua) could not be loaded: the lines "
                       "above name the table; the client cannot start\n",
                       language.c_str(), local.c_str(), common.c_str());
        }
        return false;
    }
    m_pItemSystem = std::move(items);
    return true;
}

void CGameClient::StopItemSystem() {
    if (!m_pItemSystem) return;
    if (GetItemSystem() == m_pItemSystem.get()) SetItemSystem(nullptr);
    if (GetItemTextLookup() == &GetMessageText) SetItemTextLookup(nullptr);
    m_pItemSystem->Shutdown();
    m_pItemSystem.reset();
}

void CGameClient::InstallGameRules() {
    if (!m_pUserRules) m_pUserRules = std::make_unique<CGameUserRules>();
    if (!m_pNpcRules) m_pNpcRules = std::make_unique<CGameNpcRules>();
    SetUserRules(m_pUserRules.get());
    SetNpcRules(m_pNpcRules.get());
    CGamePickNpc::SetTaskCheck(&IsTaskInProgress);
    // Before the item and dungeon systems load their scripts.
    InstallAIScriptFunctions();
}

void CGameClient::WithdrawGameRules() {
    if (!m_pUserRules) return;
    if (&GetUserRules() == m_pUserRules.get()) SetUserRules(nullptr);
    if (&GetNpcRules() == m_pNpcRules.get()) SetNpcRules(nullptr);
    CGamePickNpc::SetTaskCheck(nullptr);
    UninstallAIScriptFunctions();
    m_pUserRules.reset();
    m_pNpcRules.reset();
}
