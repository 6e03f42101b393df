/*
 * Turns a role's school, sex and saved equipment into the model row, skin names and bone names
 * needed to show it. The appearance lookups check their indexes and then read the loaded tables,
 * giving null or an empty string outside the range. Equipment is loaded into a temporary
 * container, read slot by slot and dropped, so nothing is kept between calls.
 */
#include "role_look.h"

#include "gs_item_class.h"
#include "gs_item_equipment.h"
#include "gs_item_system.h"
#include "present_tables.h"
#include "qv_dict.h"
#include "qv_log.h"
#include "qv_mem_block.h"
#include "res_loader.h"

#include <utility>

namespace {

constexpr int32_t WEAPON_SLOT = 0;
// Parts 0, 1 and 2 are read from slots 3, 4 and 5.
constexpr int32_t FIRST_PART_SLOT = 3;

bool InTable(int32_t party, int32_t sex, int32_t index, int32_t count) {
    return party >= 0 && party < MAX_PARTY && sex >= 0 && sex < MAX_SEX && index >= 0 && index < count;
}

}  // namespace

const SModel* CRoleLookRes::GetRoleModel(int32_t party, int32_t sex) {
    if (party < 0 || party >= MAX_PARTY || sex < 0 || sex >= MAX_SEX) return nullptr;
    // Two steps: the actor row gives the model id, which finds the model row.
    const SActor* actor = GetActorRes(char(party), char(sex));
    return actor ? GetModelRes(actor->modelId) : nullptr;
}

std::string CRoleLookRes::GetHairSkin(int32_t party, int32_t sex, int32_t hair) {
    return InTable(party, sex, hair, MAX_HAIR) ? g_aRoleHair[party][sex][hair].strSkin : std::string();
}

std::string CRoleLookRes::GetHeadSkin(int32_t party, int32_t sex, int32_t head) {
    return InTable(party, sex, head, MAX_HEAD) ? g_aRoleHead[party][sex][head].strSkin : std::string();
}

bool CRoleLookRes::ReadEquipment(const SRoleInfo& role, const qv_base::QvMemBlock& block, SRoleEquipmentModels& out) {
    // The equipment alone, without an owner: nothing it holds acts on anyone.
    CCreatureEquipments equipment(static_cast<IItemOwner*>(nullptr));
    equipment.SetEffectsEnabled(false);
    qv_base::QvDict record;
    record.SetBinary("equipment", block.GetData(), block.GetSize());
    if (!equipment.Load(&record)) {
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Error("role '%s': its saved equipment cannot be read\n", role.strName.c_str());
        return false;
    }
    // Filled aside and moved to the caller only at the end, so a failed read leaves out untouched.
    SRoleEquipmentModels models;
    for (int32_t part = 0; part < 3; ++part) {
        if (const CItemInstance* item = equipment.GetEquipment(FIRST_PART_SLOT + part))
            GetItemModelName(models.aPartSkins[size_t(part)], role.nParty, role.cSex, item, true);
    }
    if (const CItemInstance* weapon = equipment.GetEquipment(WEAPON_SLOT)) {
        models.bWeapon = true;
        GetItemModelName(models.strWeaponModel, role.nParty, role.cSex, weapon, true);
        // The last argument chooses the model: true for the first, false for the second.
        GetItemModelName(models.strWeaponModel2, role.nParty, role.cSex, weapon, false);
        if (const CItemClass* row = weapon->GetItemClass()) {
            models.strWeaponBone = row->weaponLink;
            models.strWeaponBone2 = row->weaponLink2;
        }
    }
    out = std::move(models);
    return true;
}

CRoleLookRes& CRoleLookRes::Get() {
    static CRoleLookRes look;
    return look;
}
