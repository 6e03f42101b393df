/*
 * Holds the installed popup menu, null until one is set.
 */
#include "client_popmenu.h"

namespace {
IUiPopmenu* g_pPopmenu = nullptr;
}

void SetUiPopmenu(IUiPopmenu* menu) { g_pPopmenu = menu; }
IUiPopmenu* GetUiPopmenu() { return g_pPopmenu; }
