/*
 * Stands in for the game side when presentation creatures are tested. A factory wraps a game
 * creature in a data object that reads position and facing from it on each call and answers the
 * other queries with constants. Separately, a global table takes the place of the engine's timers:
 * start and stop edit it, and time passes in it only when a test steps it. The model row, the
 * table and the id counter are inline globals, so one test's changes stay for the next in the same
 * process until they are reset.
 */
#pragma once
// For the client's presentation tests: every presentation creature reads one
// plain model row (g_FollowModel; the sample tables have no rows for the test
// creatures) and stands and faces where its game creature does. Install with
// SetPresentCreatureDataFactory(&MakeFollowCreatureData). The creatures' fade
// timers can be stepped by the test instead of the engine.
#include "game_creature.h"
#include "present_creature.h"
#include "present_creature_data.h"
#include "res_model.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// One row shared by every data object, which hands out its address: an edit here shows through all
// of them at once.
inline SModel g_FollowModel;

class CFollowData final : public IPresentCreatureData {
public:
    explicit CFollowData(CGameCreature* creature) : m_pCre(creature) {}
    const SModel* GetModel() const override { return &g_FollowModel; }
    void GetPos(float pos[3]) const override {
        const qv_base::QvVector3& p = m_pCre->GetPos();
        pos[0] = p.x, pos[1] = p.y, pos[2] = p.z;
    }
    void GetDir(float dir[3]) const override {
        const qv_base::QvVector3& d = m_pCre->GetDir();
        dir[0] = d.x, dir[1] = d.y, dir[2] = d.z;
    }
    float GetScale() const override { return 1.0f; }
    bool IsDead() const override { return false; }
    bool IsInBattle() const override { return false; }
    bool HasEquipments() const override { return true; }
    // Clears itemClass even though no item is found, so the caller never reads an unset value; the
    // look is left untouched.
    bool GetEquipItem(int32_t, SPresentItemLook&, bool& itemClass) const override {
        itemClass = false;
        return false;
    }
    int32_t GetWeaponType() const override { return 0; }
    bool HasSkills() const override { return true; }
    int32_t GetBufferCount() const override { return 0; }
    const SPresentBuffer* GetBuffer(int32_t) const override { return nullptr; }
    bool IsRide() const override { return false; }
    int32_t GetRideItemId() const override { return 0; }
    int32_t GetRideItemLevel() const override { return 0; }
    std::string GetRideModel() const override { return {}; }
    void GetAppearance(int32_t& party, int32_t& sex, int32_t& hair, int32_t& head) const override {
        party = sex = hair = head = 0;
    }
    bool IsHiddenGm() const override { return false; }
    int32_t GetCreatureType() const override { return 0; }
    bool IsNpc() const override { return false; }
    bool IsUserPet() const override { return false; }
    bool GetNpcFlags(uint32_t& flags) const override {
        flags = 1;
        return false;
    }
    bool IsOpened() const override { return false; }
    bool IsFlagStuck() const override { return false; }
    bool HasDropList() const override { return false; }
    bool CanLoot(const CGameCreature*) const override { return false; }

private:
    // Not owned: the creature must outlive this object, since GetPos and GetDir dereference it on
    // each call.
    CGameCreature* m_pCre;
};
inline std::unique_ptr<IPresentCreatureData> MakeFollowCreatureData(CGameCreature* creature) {
    return std::make_unique<CFollowData>(creature);
}


// The creatures' timers on a table the test steps
// (SetPresentCreatureTimers(&StartTestCreatureTimer, &StopTestCreatureTimer)).
struct STestCreatureTimer {
    CPresentCreature* pTarget;
    uint32_t dwInterval;
    int32_t nUserValue;
    // Milliseconds counted since the last firing, kept below dwInterval between steps.
    uint32_t dwWaited;
};
inline std::map<int32_t, STestCreatureTimer> g_TestCreatureTimers;
inline int32_t g_nNextTestCreatureTimer = 1;
inline int32_t StartTestCreatureTimer(uint32_t interval, int32_t, CPresentCreature* target, int32_t userValue) {
    // Ids start at 1, so 0 can mean no timer. Refusing a zero interval also keeps the modulo in
    // StepTestCreatureTimers from dividing by zero.
    if (interval == 0) return 0;
    g_TestCreatureTimers[g_nNextTestCreatureTimer] = STestCreatureTimer{target, interval, userValue, 0};
    return g_nNextTestCreatureTimer++;
}
inline void StopTestCreatureTimer(int32_t id) { g_TestCreatureTimers.erase(id); }
// The id counter runs on, so an id held from before the clear can't stop a newer timer.
inline void ClearTestCreatureTimers() { g_TestCreatureTimers.clear(); }
// Fires every timer due after ms more.
inline void StepTestCreatureTimers(uint32_t ms) {
    // Due timers are copied out first, because a tick may start or stop timers and so change the
    // map during the walk.
    std::vector<std::pair<int32_t, STestCreatureTimer>> due;
    for (auto& [id, timer] : g_TestCreatureTimers) {
        timer.dwWaited += ms;
        if (timer.dwWaited < timer.dwInterval) continue;
        // A long step fires a timer once and keeps the remainder: interval 100 stepped by 250
        // gives one tick and leaves 50 waited.
        timer.dwWaited %= timer.dwInterval;
        due.emplace_back(id, timer);
    }
    // Ticks run in id order; the lookup skips a timer that an earlier tick in this step stopped.
    for (const auto& [id, timer] : due)
        if (g_TestCreatureTimers.count(id) != 0) timer.pTarget->OnTimerTick(id, timer.nUserValue, ms);
}
