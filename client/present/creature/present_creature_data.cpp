/*
 * Lets the presentation read a live game creature through a plain interface, copying item and
 * effect rows into simple structs on the way. Most answers are fetched from the creature at the
 * moment of the call. The effects are the exception: GetBufferCount takes a snapshot and GetBuffer
 * hands out pointers into it, so the count has to be asked for first. Readers are made through a
 * replaceable function pointer, with a second entry that goes straight to the built-in reader. The
 * name check used before data-supplied file names are opened is here too.
 */
#include "present_creature_data.h"

#include "game_creature.h"
#include "game_user.h"
#include "gs_npc_door.h"
#include "gs_item_class.h"
#include "gs_item_equipment.h"
#include "gs_item_instance.h"
#include "gs_skill_class.h"
#include "gs_skill_container.h"
#include "gs_skill_instance.h"
#include "qv_file_path.h"
#include "res_loader.h"

#include <vector>

namespace {

// The game's own creature, read as it is at each call. The buffer records are
// rebuilt when asked for the count, so they stay valid until the next count.
class CGameCreatureData final : public IPresentCreatureData {
public:
    // Holds a borrowed pointer, so the creature must outlive this reader. Null is not tested here;
    // both public creation functions refuse it beforehand.
    explicit CGameCreatureData(CGameCreature* cre) : m_pCre(cre) {}

    const SModel* GetModel() const override { return GetModelRes(m_pCre->GetModelId()); }
    void GetPos(float pos[3]) const override {
        const qv_base::QvVector3& p = m_pCre->GetPos();
        pos[0] = p.x;
        pos[1] = p.y;
        pos[2] = p.z;
    }
    void GetDir(float dir[3]) const override {
        const qv_base::QvVector3& d = m_pCre->GetDir();
        dir[0] = d.x;
        dir[1] = d.y;
        dir[2] = d.z;
    }
    float GetScale() const override { return m_pCre->GetScale(); }
    bool IsDead() const override { return m_pCre->IsDead(); }
    bool IsInBattle() const override { return m_pCre->IsInBattle(); }

    bool HasEquipments() const override { return m_pCre->GetEquipments() != nullptr; }
    // There are three outcomes: false when there is no container or no item, true with itemClass
    // false when the item has no class row, and true with itemClass true and the look filled in.
    // Equip reports the first two as separate errors.
    bool GetEquipItem(int32_t part, SPresentItemLook& out, bool& itemClass) const override {
        // Both outputs are reset first, so an early return cannot leave values from the caller's
        // previous part.
        out = SPresentItemLook();
        itemClass = false;
        const CCreatureEquipments* equipments = m_pCre->GetEquipments();
        const CItemInstance* item = equipments != nullptr ? equipments->GetEquipment(part) : nullptr;
        if (item == nullptr) return false;
        const CItemClass* row = item->GetItemClass();
        if (row == nullptr) return true;
        itemClass = true;
        const SCreatureAttr& attr = m_pCre->GetAttr();
        out.dwClassId = uint32_t(row->ID);
        out.bPath = row->m_bPath;
        // The last argument picks which of the two models is named. Party and sex are passed
        // along, so the name belongs to this wearer and not to the item alone.
        GetItemModelName(out.strModel1, attr.Party, attr.Sex, item, true);
        GetItemModelName(out.strModel2, attr.Party, attr.Sex, item, false);
        out.strWeaponLink = row->weaponLink;
        out.strWeaponLink2 = row->weaponLink2;
        out.strDrawInLink = row->weapon1DrawInLink;
        out.strDrawInLink2 = row->weapon1DrawInLink2;
        return true;
    }
    int32_t GetWeaponType() const override {
        const CCreatureEquipments* equipments = m_pCre->GetEquipments();
        return equipments != nullptr ? equipments->GetWeaponType() : 0;
    }

    bool HasSkills() const override { return m_pCre->GetSkills() != nullptr; }
    // Clears and refills the mutable caches even though it is const, which ends the life of
    // pointers GetBuffer gave out earlier.
    int32_t GetBufferCount() const override {
        m_vecBuffer.clear();
        m_vecHasClass.clear();
        const CSkillContainer* skills = m_pCre->GetSkills();
        if (skills == nullptr) return 0;
        for (const auto& effect : skills->GetEffects()) {
            SPresentBuffer buffer;
            const CEffectClass* row = effect != nullptr ? effect->GetClass() : nullptr;
            // An effect without a class still takes a slot in both vectors, which keeps their
            // indexes equal. With three effects of which the second has no class, the count is 3
            // and GetBuffer(1) returns null.
            m_vecHasClass.push_back(row != nullptr);
            if (row != nullptr) {
                buffer.pEffectClass = row;
                buffer.dwClassId = row->ID;
                buffer.wType = row->m_Type;
                buffer.nSpecial = row->m_ReleaseParam.Special;
                buffer.strStartEff = row->m_graph_StartEff;
                buffer.strStartEffLink = row->m_graph_StartEffLink;
                buffer.strEff = row->m_graph_Eff;
                buffer.strEffLink = row->m_graph_EffLink;
            }
            m_vecBuffer.push_back(std::move(buffer));
        }
        return int32_t(m_vecBuffer.size());
    }
    const SPresentBuffer* GetBuffer(int32_t index) const override {
        // Before the first count the vector is empty, so any index gives null. The range tests
        // come first because they also protect the lookup in m_vecHasClass.
        if (index < 0 || size_t(index) >= m_vecBuffer.size() || !m_vecHasClass[size_t(index)]) return nullptr;
        return &m_vecBuffer[size_t(index)];
    }

    bool IsRide() const override { return m_pCre->IsRide(); }
    int32_t GetRideItemId() const override { return m_pCre->GetRideItemId(); }
    int32_t GetRideItemLevel() const override { return m_pCre->GetRideItemLevel(); }
    std::string GetRideModel() const override {
        // Starts empty, and Ride takes an empty name to mean that the ride item was not found.
        std::string model;
        const SCreatureAttr& attr = m_pCre->GetAttr();
        GetItemClassModelName(model, attr.Party, attr.Sex, uint16_t(m_pCre->GetRideItemId()),
                              m_pCre->GetRideItemLevel(), true);
        return model;
    }

    void GetAppearance(int32_t& party, int32_t& sex, int32_t& hair, int32_t& head) const override {
        const SCreatureAttr& attr = m_pCre->GetAttr();
        party = attr.Party;
        sex = attr.Sex;
        hair = attr.Appearance0;
        head = attr.Appearance1;
    }
    bool IsHiddenGm() const override {
        // The static_cast is valid only for a user, so IsUser decides first; for other creatures
        // the answer is false.
        const auto* user = m_pCre->IsUser() ? static_cast<const CGameUser*>(m_pCre) : nullptr;
        return user != nullptr && user->GetPrivLevel() != 0 && !user->IsGmShow();
    }

    int32_t GetCreatureType() const override { return m_pCre->GetCreatureType(); }
    bool IsNpc() const override { return m_pCre->IsNpc(); }
    bool IsUserPet() const override { return m_pCre->IsUserPet(); }
    // The NPC rows carry no pick flag of their own: every NPC with a row can be picked.
    bool GetNpcFlags(uint32_t& flags) const override {
        // Written even when there is no NPC row, so callers must go by the return value and not by
        // the flags.
        flags = 1;
        return GetNpcRes(m_pCre->GetNpcId()) != nullptr;
    }
    bool IsOpened() const override { return m_pCre->IsOpened(); }
    // A flag the server planted stays stuck until it falls.
    bool IsFlagStuck() const override {
        // The cast gives null for a creature of another class, which then counts as not stuck.
        const auto* flag = dynamic_cast<const CGameFlagNpc*>(m_pCre);
        return flag != nullptr && flag->IsStuck();
    }
    bool HasDropList() const override { return m_pCre->HasDropList(); }
    bool CanLoot(const CGameCreature* localUser) const override { return m_pCre->IsLootOwner(localUser); }

private:
    CGameCreature* m_pCre;
    mutable std::vector<SPresentBuffer> m_vecBuffer;
    // Runs parallel to m_vecBuffer and marks the slots whose effect had a class row.
    mutable std::vector<bool> m_vecHasClass;
};

std::unique_ptr<IPresentCreatureData> MakeGameData(CGameCreature* gameCre) {
    return std::make_unique<CGameCreatureData>(gameCre);
}
// Not null at any time, because the setter replaces null with the built-in reader; it can be
// called without a test.
PresentCreatureDataFactory s_pDataFactory = &MakeGameData;

}  // namespace

bool IsSafeDataName(const std::string& name) {
    // A std::string can hold a zero character in the middle, while the path check sees only what
    // comes before it. A name made of "ok", a zero and more text would be judged as "ok" alone, so
    // such names are refused.
    return !name.empty() && name.find('\0') == std::string::npos && qv_base::qvIsSafeRelativePath(name.c_str());
}

std::unique_ptr<IPresentCreatureData> CreatePresentCreatureData(CGameCreature* gameCre) {
    return gameCre != nullptr ? s_pDataFactory(gameCre) : nullptr;
}

void SetPresentCreatureDataFactory(PresentCreatureDataFactory factory) {
    // Affects readers made from now on; those already handed out keep working as they were made.
    s_pDataFactory = factory ? factory : &MakeGameData;
}

std::unique_ptr<IPresentCreatureData> CreateGameCreatureData(CGameCreature* gameCre) {
    return gameCre != nullptr ? MakeGameData(gameCre) : nullptr;
}
