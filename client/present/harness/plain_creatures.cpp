#include "plain_creatures.h"

#include "game_creature.h"
#include "present_creature.h"

#include <map>
#include <utility>
#include <vector>

namespace present_harness {

SModel CPlainCreatures::s_Model;

namespace {

class CPlainData final : public IPresentCreatureData {
public:
    // Null: at the origin, facing +y.
    explicit CPlainData(const CGameCreature* follow) : m_pFollow(follow) {}
    const SModel* GetModel() const override { return &CPlainCreatures::s_Model; }
    void GetPos(float pos[3]) const override {
        const qv_base::QvVector3 p = m_pFollow ? m_pFollow->GetPos() : qv_base::QvVector3(0.0f, 0.0f, 0.0f);
        pos[0] = p.x, pos[1] = p.y, pos[2] = p.z;
    }
    void GetDir(float dir[3]) const override {
        const qv_base::QvVector3 d = m_pFollow ? m_pFollow->GetDir() : qv_base::QvVector3(0.0f, 1.0f, 0.0f);
        dir[0] = d.x, dir[1] = d.y, dir[2] = d.z;
    }
    float GetScale() const override { return 1.0f; }
    bool IsDead() const override { return false; }
    bool IsInBattle() const override { return false; }
    bool HasEquipments() const override { return true; }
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
    const CGameCreature* m_pFollow;
};

std::unique_ptr<IPresentCreatureData> MakePlain(CGameCreature*) { return std::make_unique<CPlainData>(nullptr); }
std::unique_ptr<IPresentCreatureData> MakeFollowing(CGameCreature* creature) {
    return std::make_unique<CPlainData>(creature);
}
struct STimer {
    CPresentCreature* pTarget;
    uint32_t dwInterval;
    int32_t nUserValue;
    uint32_t dwWaited;
};
std::map<int32_t, STimer> s_mapTimer;
int32_t s_nNextTimer = 1;
int32_t StartTimer(uint32_t interval, int32_t, CPresentCreature* target, int32_t userValue) {
    if (interval == 0) return 0;
    s_mapTimer[s_nNextTimer] = STimer{target, interval, userValue, 0};
    return s_nNextTimer++;
}
void StopTimer(int32_t id) { s_mapTimer.erase(id); }

}  // namespace

CPlainCreatures::CPlainCreatures(EPlace place) {
    s_Model = SModel();
    s_Model.id = 1;
    s_Model.act = "m_plain";
    s_Model.visible = 1.0f;
    SetPresentCreatureDataFactory(place == EPlace::FollowGame ? &MakeFollowing : &MakePlain);
    SetPresentCreatureTimers(&StartTimer, &StopTimer);
}

void CPlainCreatures::Advance(uint32_t ms) {
    std::vector<std::pair<int32_t, STimer>> due;
    for (auto& [id, timer] : s_mapTimer) {
        timer.dwWaited += ms;
        if (timer.dwWaited < timer.dwInterval) continue;
        timer.dwWaited %= timer.dwInterval;
        due.emplace_back(id, timer);
    }
    for (const auto& [id, timer] : due) {
        if (s_mapTimer.count(id) != 0) timer.pTarget->OnTimerTick(id, timer.nUserValue, ms);
    }
}

CPlainCreatures::~CPlainCreatures() {
    s_mapTimer.clear();
    SetPresentCreatureDataFactory(nullptr);
    SetPresentCreatureTimers(nullptr, nullptr);
}

}  // namespace present_harness
