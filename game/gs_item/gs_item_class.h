#pragma once
// CItemClass, one row of the item table ("table/item.csv" with the names and
// descriptions of "item_desc.csv"), and CGameResTableItem that reads it. A row
// owns its compiled expressions and its release parameters; every item
// instance caches a pointer to its row, valid for the table's life. Rows are
// read-only after the load, except the suit pointer that the suit table sets.
// Main thread only.
#include "gs_item_table.h"
#include "gs_release_param.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct SItemSuit;

constexpr int32_t ITEM_CLASS_ID_LIMIT = 65535;       // ids must lie below
constexpr int32_t ITEM_MAX_STACK = 255;              // the count is one byte
constexpr int32_t ITEM_ELEMENT_ARMOURS = 7;
constexpr int32_t ITEM_MODEL_COLUMNS = 6;

// The six model columns in their order; each holds one name or two (";").
extern const char* const ITEM_MODEL_COLUMN_NAMES[ITEM_MODEL_COLUMNS];

class CItemClass {
public:
    CItemClass() { Reset(); }
    CItemClass(const CItemClass&) = delete;
    CItemClass& operator=(const CItemClass&) = delete;

    // Empty row: numbers 0, texts and lists empty, no expressions, empty
    // release parameters, no suit; bank, smithing and log flags set.
    void Reset();

    bool CanTrade() const { return m_bCanTrade && !m_bTaskItem; }
    bool CanShop() const { return m_bCanShop && !m_bTaskItem; }
    // Used through a release action.
    bool IsReleasable() const { return m_UseType == 2; }
    // Worn in an equipment slot.
    bool IsEquipment() const { return m_UseType == 1; }
    // Whether a trump lists the id among its skills, final skills or talents.
    bool HasTrumpSkill(int32_t id) const;
    bool HasTrumpFinalSkill(int32_t id) const;
    bool HasTrumpTalent(int32_t id) const;
    int32_t GetWeaponType() const { return m_WeaponType; }
    bool IsNoWeapon() const { return m_WeaponType == 0; }
    // The model name of the column (0..5) for the first or the second wearer kind.
    const std::string& GetModel(int32_t column, bool second) const { return m_Models[size_t(column)][second ? 1 : 0]; }

    int32_t ID = 0;
    int32_t m_Type = 0;           // 1 main trump, 2 sub trump, 3..10 clothing to amulet
    int32_t m_Party = 0;          // 5: every party
    int32_t m_WeaponType = 0;
    std::string Name;
    int32_t m_Value = 0;          // value of a stack of m_InitCount pieces
    int32_t m_ItemLevel = 0;
    int32_t m_ItemMaxLevel = 0;
    int32_t m_EquipNeedLevel = 0;
    int32_t m_EquipNeedGodLevel = 0;
    int32_t m_DamageLevel = 0;
    bool m_bCanTrade = false;
    bool m_bCanShop = false;
    bool m_bCanDrop = false;
    bool m_bCanDelete = false;
    bool m_bCanBank = true;
    bool m_bCanSmithing = true;
    bool m_bCountable = false;
    bool m_bTaskItem = false;
    bool m_bSingle = false;
    bool m_bConsume = false;
    bool m_bNoDBID = false;
    bool m_bPkDropLock = false;
    int32_t DecomposeId = 0;
    std::string InitValue;
    std::string OtherParam;
    std::string OtherParam2;
    std::string OtherParam3;
    int32_t Factor = 0;           // attribute subtype
    int32_t GemmyLevel = 0;
    std::vector<int32_t> GemmyType;
    bool m_bNeedLog = true;
    int32_t m_UseType = 0;        // 1 equipment, 2 release action
    int16_t m_InitCount = 0;
    int16_t m_MaxCount = 0;
    uint16_t m_MaxHardiness = 0;
    QvExprPtr m_pEquipCondition;
    std::vector<QvExprPtr> m_pUseCondition;
    QvExprListPtr m_pPickAction;
    QvExprListPtr m_pEquipAction;
    QvExprPtr m_pEquipPhyArmor;
    // Slots 0 and 6 have no column.
    std::array<QvExprPtr, ITEM_ELEMENT_ARMOURS> m_pEquipElementArmor;
    QvExprPtr m_pEquipDps;
    QvExprPtr m_pEquipParry;
    QvExprPtr m_pEquipDamageAbsorb;
    SReleaseParam m_ReleaseParam;
    int32_t DefaultColor = 0;
    uint16_t DefaultAttrib = 0;
    uint8_t DefaultAttribNum = 0;
    int32_t m_TrumpAttackSkill = 0;
    std::vector<int32_t> arrTrumpSkills;
    std::vector<int32_t> arrTrumpFinalSkills;
    std::vector<int32_t> arrTrumpTalents;
    std::string Icon;
    std::array<std::array<std::string, 2>, ITEM_MODEL_COLUMNS> m_Models;
    std::string weaponLink;
    std::string weaponLink2;
    std::string weapon1DrawInLink;
    std::string weapon1DrawInLink2;
    bool m_bBothHand = false;
    bool m_bPath = false;
    std::string m_Sound;
    std::string Desc;
    bool bcache = false;
    const SItemSuit* m_pSuit = nullptr;   // set by the suit table
    // Pieces used up per colour while the game runs (ConsumeOne); not read from the table.
    mutable std::array<uint32_t, 8> m_UseCounts{};
};

class CGameResTableItem final : public CItemResTable<CItemClass> {
public:
    bool LoadLine(CItemResLine& line, CItemClass* row, int32_t mode) override;
};
