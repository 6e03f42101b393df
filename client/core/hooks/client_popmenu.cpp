/*
 * Keeps the borrowed popup menu pointer and fills text placeholders.
 */
#include "client_popmenu.h"

namespace {
IUiPopmenu* g_pPopmenu = nullptr;
}

void ReplaceFirst(std::string& text, std::string_view what, std::string_view with) {
    // An empty what would match at 0 and insert with there.
    if (what.empty()) return;
    const size_t at = text.find(what);
    if (at != std::string::npos) text.replace(at, what.size(), with);
}

void SetUiPopmenu(IUiPopmenu* menu) { g_pPopmenu = menu; }
IUiPopmenu* GetUiPopmenu() { return g_pPopmenu; }
