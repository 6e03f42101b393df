#include "gs_shared.h"

#include "game_creature.h"
#include "game_user.h"

#include <algorithm>
#include <ctime>

namespace {
int32_t g_nDailyLimit = 0;
CGameSystemTask* g_pTask = nullptr;
}  // namespace

void SGuildTerritory::AddPoints(int32_t amount) {
    if (amount <= 0 || amount > GUILD_COUNTER_MAX) return;
    m_nPoints = int32_t(std::min<int64_t>(int64_t(m_nPoints) + amount, GUILD_COUNTER_MAX));
    m_bChanged = true;
}

void SGuildTerritory::SubPoints(int32_t amount) {
    if (amount <= 0) return;
    m_nPoints -= std::min(amount, m_nPoints);
    m_bChanged = true;
}

int32_t GetGuildDailyContributeLimit() { return g_nDailyLimit; }
void SetGuildDailyContributeLimit(int32_t limit) { g_nDailyLimit = limit; }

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
