/*
 * Gives the presentation's creatures a fixed plain look and runs their timers by hand.
 * Constructing a CPlainCreatures installs a data factory and a pair of timer functions, and
 * destroying it takes them out again. The look's model row, the timer map and the next timer id
 * are static, so two such objects would share them and must not overlap. Time passes for the
 * timers only when a test calls Advance.
 */
#include "plain_creatures.h"

#include "game_creature.h"
#include "present_creature.h"

#include <map>
#include <utility>
#include <vector>

namespace present_harness {

// The single row every plain creature's GetModel points at, so a change a test makes to it shows
// for all of them at once.
SModel CPlainCreatures::s_Model;

// Only the pointer is kept, so the followed creature must live as long as this data is asked for
// its place.
CPlainCreatureData::CPlainCreatureData(const CGameCreature* follow) : m_pFollow(follow) {}
const SModel* CPlainCreatureData::GetModel() const { return &CPlainCreatures::s_Model; }
void CPlainCreatureData::GetPos(float pos[3]) const {
    const qv_base::QvVector3 p = m_pFollow ? m_pFollow->GetPos() : qv_base::QvVector3(0.0f, 0.0f, 0.0f);
    pos[0] = p.x, pos[1] = p.y, pos[2] = p.z;
}
void CPlainCreatureData::GetDir(float dir[3]) const {
    const qv_base::QvVector3 d = m_pFollow ? m_pFollow->GetDir() : qv_base::QvVector3(0.0f, 1.0f, 0.0f);
    dir[0] = d.x, dir[1] = d.y, dir[2] = d.z;
}
float CPlainCreatureData::GetScale() const { return 1.0f; }
bool CPlainCreatureData::IsDead() const { return false; }
bool CPlainCreatureData::IsInBattle() const { return false; }
bool CPlainCreatureData::HasEquipments() const { return true; }
bool CPlainCreatureData::GetEquipItem(int32_t, SPresentItemLook&, bool& itemClass) const {
    // Written even though the answer is false, so that the caller does not read an unset value.
    itemClass = false;
    return false;
}
int32_t CPlainCreatureData::GetWeaponType() const { return 0; }
bool CPlainCreatureData::HasSkills() const { return true; }
int32_t CPlainCreatureData::GetBufferCount() const { return 0; }
const SPresentBuffer* CPlainCreatureData::GetBuffer(int32_t) const { return nullptr; }
bool CPlainCreatureData::IsRide() const { return false; }
int32_t CPlainCreatureData::GetRideItemId() const { return 0; }
int32_t CPlainCreatureData::GetRideItemLevel() const { return 0; }
std::string CPlainCreatureData::GetRideModel() const { return {}; }
void CPlainCreatureData::GetAppearance(int32_t& party, int32_t& sex, int32_t& hair, int32_t& head) const {
    party = sex = hair = head = 0;
}
bool CPlainCreatureData::IsHiddenGm() const { return false; }
int32_t CPlainCreatureData::GetCreatureType() const { return 0; }
bool CPlainCreatureData::IsNpc() const { return false; }
bool CPlainCreatureData::IsUserPet() const { return false; }
bool CPlainCreatureData::GetNpcFlags(uint32_t& flags) const {
    flags = 1;
    return false;
}
bool CPlainCreatureData::IsOpened() const { return false; }
bool CPlainCreatureData::IsFlagStuck() const { return false; }
bool CPlainCreatureData::HasDropList() const { return false; }
bool CPlainCreatureData::CanLoot(const CGameCreature*) const { return false; }

namespace {

std::unique_ptr<IPresentCreatureData> MakePlain(CGameCreature*) { return std::make_unique<CPlainCreatureData>(nullptr); }
std::unique_ptr<IPresentCreatureData> MakeFollowing(CGameCreature* creature) {
    return std::make_unique<CPlainCreatureData>(creature);
}
struct STimer {
    CPresentCreature* pTarget;
    uint32_t dwInterval;
    int32_t nUserValue;
    uint32_t dwWaited;
};
// Ordered by id, and ids rise with each start, so timers due in the same Advance fire in the order
// they were started.
std::map<int32_t, STimer> s_mapTimer;
int32_t s_nNextTimer = 1;
int32_t StartTimer(uint32_t interval, int32_t, CPresentCreature* target, int32_t userValue) {
    // Ids start at 1, so 0 never names a timer. A zero interval must stay out of the map because
    // Advance takes a remainder by it.
    if (interval == 0) return 0;
    s_mapTimer[s_nNextTimer] = STimer{target, interval, userValue, 0};
    return s_nNextTimer++;
}
void StopTimer(int32_t id) { s_mapTimer.erase(id); }

}  // namespace

CPlainCreatures::CPlainCreatures(EPlace place) {
    // The row is static and may still carry what an earlier test changed, such as the actor's
    // name.
    s_Model = SModel();
    s_Model.id = 1;
    s_Model.act = "m_plain";
    s_Model.visible = 1.0f;
    SetPresentCreatureDataFactory(place == EPlace::FollowGame ? &MakeFollowing : &MakePlain);
    SetPresentCreatureTimers(&StartTimer, &StopTimer);
}

void CPlainCreatures::Advance(uint32_t ms) {
    // Due timers are copied first and fired after the walk, because a tick may start or stop
    // timers and so change the map under the loop.
    std::vector<std::pair<int32_t, STimer>> due;
    for (auto& [id, timer] : s_mapTimer) {
        timer.dwWaited += ms;
        if (timer.dwWaited < timer.dwInterval) continue;
        // Keeps what is left over and fires once however many intervals went by: interval 50,
        // waited 30, then 130 ms makes 160, which leaves 10.
        timer.dwWaited %= timer.dwInterval;
        due.emplace_back(id, timer);
    }
    for (const auto& [id, timer] : due) {
        // An earlier tick in this round may have stopped this timer, and its target may then be
        // gone, so the id is looked up again before the pointer is used.
        if (s_mapTimer.count(id) != 0) timer.pTarget->OnTimerTick(id, timer.nUserValue, ms);
    }
}

CPlainCreatures::~CPlainCreatures() {
    // The entries hold bare creature pointers, which must not reach the next object's Advance.
    s_mapTimer.clear();
    SetPresentCreatureDataFactory(nullptr);
    SetPresentCreatureTimers(nullptr, nullptr);
}

}  // namespace present_harness
