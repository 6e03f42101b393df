/*
 * Implements the bank's game system, its lookup in a world, and the NPC dialogue entry with one
 * link to open the bank and one to set its password. The entry's markup is built on first use and
 * shared by all CNpcBankEntry objects until ResetText clears it.
 */
#include "gs_bank.h"

#include "game_world.h"
#include "gs_item_system.h"
#include "gs_npc_entry_registry.h"
#include "qv_log.h"
#include "res_language.h"

#include <cstdio>
#include <cstring>

QV_EVENT_MAP_NONE(CGsBank);
QV_OBJECT_IMPLEMENT_ABSTRACT(CGsBank, CGameSystemImp, 0);

namespace {

CGameSystemLookup g_BankLookup(&CGsBank::s_classType, CGsBank::SYSTEM_NAME, "GetBankSystem");
std::string g_strEntryText;

std::string Text(const char* key) {
    // A missing message becomes an empty string, and escaping keeps message text from breaking out
    // of the quoted attributes.
    const char* text = GetMessageText(key);
    return EscapeRichText(text ? text : "");
}

}  // namespace

CGsBank::CGsBank() = default;

CGsBank::~CGsBank() {
    // The lookup remembers the system it found, so it must drop this one before the object is
    // gone.
    g_BankLookup.Forget(this);
}

bool CGsBank::Init(qv_base::QvIni*) { return true; }

CGsBank* GetBankSystem(const CGameWorld* world) { return static_cast<CGsBank*>(g_BankLookup.Find(world)); }

CGsBank* GetBankSystem() { return GetBankSystem(GetMainGameWorld()); }

const std::string& CNpcBankEntry::GetText() {
    // Empty means not built yet. The returned reference is to the shared string, so ResetText
    // empties it for holders too.
    if (g_strEntryText.empty()) {
        const std::string title = Text("font_title"), size = Text("font_s_17");
        const std::string open = "<Item type=\"TEXT\" text=\"" + Text("MSG_BANK") + "\" font=\"" + title +
                                 "\" fontsize=\"" + size + "\" color=\"#ffff7733\" hlink=\"String:bank:show\" />";
        const std::string password = "<Item type=\"TEXT\" text=\"" + Text("MSG_BANK_SETPWD") + "\" font=\"" + title +
                                     "\" fontsize=\"" + size +
                                     "\" color=\"#ff776655\" hlink=\"String:bank:pwd?pwd=set\" />";
        g_strEntryText = "<Line/><Line><Items>" + open + "</Items></Line><Line><Items>" + password + "</Items></Line>";
    }
    return g_strEntryText;
}

void CNpcBankEntry::ResetText() { g_strEntryText.clear(); }

bool CNpcBankEntry::GetEntryText(CGameCreature*, int32_t, char* buffer, int32_t size) {
    if (!buffer || size <= 0) return false;
    const std::string& text = GetText();
    // Equality fails as well, because the terminator needs a byte: 1023 characters need a size of
    // 1024. On failure the buffer is left untouched.
    if (text.size() >= size_t(size)) return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

void RegisterBankEntry() {
    (void)RegisterNpcEntry(CNpcBankEntry::KEYWORD, [] { return std::make_unique<CNpcBankEntry>(); });
}
