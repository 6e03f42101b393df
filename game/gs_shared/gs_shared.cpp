#include "gs_shared.h"

#include "game_creature.h"
#include "game_user.h"

#include <algorithm>
#include <ctime>

namespace {
CGameSystemTask* g_pTask = nullptr;
}  // namespace

bool IsSameLocalDate(int64_t a, int64_t b) {
    const time_t ta = time_t(a);
    const time_t tb = time_t(b);
    tm da{};
    tm db{};
    if (!localtime_r(&ta, &da) || !localtime_r(&tb, &db)) return false;
    return da.tm_year == db.tm_year && da.tm_yday == db.tm_yday;
}

CGameSystemTask* GetTaskSystem() { return g_pTask; }
void SetTaskSystem(CGameSystemTask* system) { g_pTask = system; }

int32_t GetPkColor(const CGameCreature* creature) {
    if (!creature) return 0;
    // The thresholds are the game configuration's "PkRed" and "PkYellow",
    // which the user class keeps for every creature.
    const int32_t pk = creature->GetAttr().Pk;
    return pk >= CGameUser::GetPkRed() ? 2 : pk >= CGameUser::GetPkYellow() ? 1 : 0;
}
