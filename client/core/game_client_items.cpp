// The client's shared item system: made once at start-up on the locale's item
// tables, installed as the running one (GetItemSystem) for the world's
// creatures, the presentation's equipment and the client's expressions, and
// withdrawn after the world is gone. Without it every item a creature wears
// has no class, and no equipment is ever shown.
#include "client_globals.h"
#include "game_client.h"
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
