#pragma once
// For tests of the presentation root that need creatures but not their looks:
// while an object of this class lives, every presentation creature reads a
// plain look (one model row, "m_plain" unless the test renames its actor;
// alive, not riding, no equipment or buffers) and its timers are not started
// on the engine. The creatures stand at the origin, or where their game
// creatures stand and face. Main thread only.
#include "present_creature_data.h"
#include "res_model.h"

#include <cstdint>

class CGameCreature;

namespace present_harness {

// The plain look (see above), standing where follow stands and facing as it
// faces, or at the origin facing +y when follow is null. A look of a test's
// own derives from it and answers what it shows otherwise.
class CPlainCreatureData : public IPresentCreatureData {
public:
    explicit CPlainCreatureData(const CGameCreature* follow);
    const SModel* GetModel() const override;
    void GetPos(float pos[3]) const override;
    void GetDir(float dir[3]) const override;
    float GetScale() const override;
    bool IsDead() const override;
    bool IsInBattle() const override;
    bool HasEquipments() const override;
    bool GetEquipItem(int32_t part, SPresentItemLook& item, bool& itemClass) const override;
    int32_t GetWeaponType() const override;
    bool HasSkills() const override;
    int32_t GetBufferCount() const override;
    const SPresentBuffer* GetBuffer(int32_t index) const override;
    bool IsRide() const override;
    int32_t GetRideItemId() const override;
    int32_t GetRideItemLevel() const override;
    std::string GetRideModel() const override;
    void GetAppearance(int32_t& party, int32_t& sex, int32_t& hair, int32_t& head) const override;
    bool IsHiddenGm() const override;
    int32_t GetCreatureType() const override;
    bool IsNpc() const override;
    bool IsUserPet() const override;
    bool GetNpcFlags(uint32_t& flags) const override;
    bool IsOpened() const override;
    bool IsFlagStuck() const override;
    bool HasDropList() const override;
    bool CanLoot(const CGameCreature* by) const override;

protected:
    const CGameCreature* m_pFollow;
};

class CPlainCreatures {
public:
    enum class EPlace { Origin, FollowGame };
    explicit CPlainCreatures(EPlace place = EPlace::Origin);
    ~CPlainCreatures();
    CPlainCreatures(const CPlainCreatures&) = delete;
    CPlainCreatures& operator=(const CPlainCreatures&) = delete;

    // Fires every creature timer that is due after ms (the fade runs on them).
    void Advance(uint32_t ms);

    static SModel s_Model;
};

}  // namespace present_harness
