#pragma once
// What the character selection stage reads to dress a role on its platform:
// the model row of the role's school and sex (the actor table's row, then its
// model row), the hair and head skins of the appearance tables, and the
// models the role's saved equipment names. IRoleLook is that narrow view, so a
// test can give its own; CRoleLookRes is the program's, over the loaded
// resource, appearance and item tables. Main thread only.
#include "login_messages.h"

#include <array>
#include <cstdint>
#include <string>

struct SModel;
namespace qv_base {
class QvMemBlock;
}

// The models of a role's equipment that the selection shows.
struct SRoleEquipmentModels {
    // The model skins of the items in slots 3, 4 and 5 (body, hand, foot);
    // empty for an empty slot.
    std::array<std::string, 3> aPartSkins;
    bool bWeapon = false;             // slot 0 holds an item
    std::string strWeaponModel;       // the weapon's first model
    std::string strWeaponModel2;      // its second model
    std::string strWeaponBone;        // the item class's weapon bones (empty: the model row's)
    std::string strWeaponBone2;
};

class IRoleLook {
public:
    virtual ~IRoleLook() = default;
    // The model row of the school and sex, or null.
    virtual const SModel* GetRoleModel(int32_t party, int32_t sex) = 0;
    // Skin names; empty when the table has none.
    virtual std::string GetHairSkin(int32_t party, int32_t sex, int32_t hair) = 0;
    virtual std::string GetHeadSkin(int32_t party, int32_t sex, int32_t head) = 0;
    // Reads the saved equipment (the block: a version byte, then the slots)
    // for the role's school and sex; false when it cannot be read.
    [[nodiscard]] virtual bool ReadEquipment(const SRoleInfo& role, const qv_base::QvMemBlock& block,
                                             SRoleEquipmentModels& out) = 0;
};

class CRoleLookRes final : public IRoleLook {
public:
    const SModel* GetRoleModel(int32_t party, int32_t sex) override;
    std::string GetHairSkin(int32_t party, int32_t sex, int32_t hair) override;
    std::string GetHeadSkin(int32_t party, int32_t sex, int32_t head) override;
    // Through the item system's classes; false (logged) for a block that cannot be read.
    bool ReadEquipment(const SRoleInfo& role, const qv_base::QvMemBlock& block, SRoleEquipmentModels& out) override;

    static CRoleLookRes& Get();
};
