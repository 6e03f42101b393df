#pragma once
// CItemInstance, one concrete item: persistent identity (guid) and runtime
// id, class, colour and the attribute drawn with it, levels, bind state,
// stack count, expiry, gems, enchantment, the talents learned on a trump and
// free parameter lists. Items are made and deleted only through the item
// system (gs_item_system.h); whoever holds the pointer owns the item. The
// three binary forms (database, network, brief) are written and read by one
// routine each, by the packet's mode, with explicit little-endian fields.
// Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv_base {
class QvMemPacket;
}
class CGameCreature;
class CItemClass;
struct SAttribAddtion;

constexpr int32_t ITEM_MAX_PARAMS = 20;       // m_Param and m_BinParam each
constexpr int32_t ITEM_MAX_BIN_PARAM = 255;   // bytes of one binary parameter
constexpr uint8_t ITEM_DB_VERSION = 7;
constexpr uint8_t ITEM_TALENT_LIST_VERSION = 1;

// Bits of the presence mask that opens every body.
enum EItemMask : uint16_t {
    ITEM_MASK_EXPIRE = 0x0001,
    ITEM_MASK_COLOR_ATTRIB = 0x0002,
    ITEM_MASK_ENCHANT = 0x0004,
    ITEM_MASK_NIMBUS = 0x0008,
    ITEM_MASK_COOLDOWN = 0x0010,
    ITEM_MASK_GUID = 0x0020,
    ITEM_MASK_RUNTIME_ID = 0x0040,
    ITEM_MASK_COUNT = 0x0080,
    ITEM_MASK_IDENTIFIED = 0x0100,
    ITEM_MASK_TALENTS = 0x0200,
    ITEM_MASK_UPGRADE = 0x0400,
    ITEM_MASK_SMITHING = 0x0800,
    ITEM_MASK_GEMS = 0x1000,
};

// A binary parameter: 1..255 bytes owned by the item.
struct SBinParam {
    uint8_t m_Length = 0;
    std::unique_ptr<uint8_t[]> m_pData;
};

class CItemInstance {
public:
    CItemInstance() { Reset(); }
    explicit CItemInstance(uint16_t classId) : CItemInstance() { m_ClassId = classId; }
    CItemInstance(const CItemInstance&) = delete;
    CItemInstance& operator=(const CItemInstance&) = delete;

    // Every field 0, lists empty, caches null, upgrade level 1.
    void Reset();

    // The class row, looked up on first use and cached (null is looked up again).
    const CItemClass* GetItemClass() const;
    // Cached attribute rows; null (cache cleared) when the id is 0.
    const SAttribAddtion* GetColorAttrib() const;
    const SAttribAddtion* GetGemAttrib1() const;
    const SAttribAddtion* GetGemAttrib2() const;
    uint16_t GetClassId() const { return m_ClassId; }
    // Type 2: level + 2 x upgrade - 2; others: level + upgrade - 1; at least 1.
    int32_t GetItemLevel() const;
    int32_t GetItemType() const;

    bool IsSameAs(const CItemInstance* other) const;
    // Called on the incoming item: same class and colour, no expiry, the sum
    // fits the class's stack, and equal binds (or 1 with 2).
    bool CanStackWith(const CItemInstance* existing) const;
    bool CanTrade() const;
    bool CanSellToShop() const;
    bool NeedLog() const;

    int32_t GetTalentLevel(uint16_t talentId) const;
    int32_t GetUsedTalentPoints() const;
    int32_t GetTalentPoints() const;
    int32_t GetFreeTalentPoints() const { return GetTalentPoints() - GetUsedTalentPoints(); }
    void RaiseTalent(uint16_t talentId);

    // The three item-level columns of the row, each when its number is within
    // the limit, evaluated with this item as the current item; a result of 0
    // or more is added (apply) or taken back, in 8-bit arithmetic.
    void ApplyAttribBonus(uint16_t attribId, int32_t lineLimit, bool apply);
    void SetEnchantAttrib(int16_t id);
    void SetGemAttrib1(uint16_t id);
    void SetGemAttrib2(uint16_t id);
    void SetGemExpire1(uint32_t t) { m_GemExpire1 = t; }
    void SetGemExpire2(uint32_t t) { m_GemExpire2 = t; }
    int32_t GetGemCount() const { return (m_GemAttrib1 ? 1 : 0) + (m_GemAttrib2 ? 1 : 0); }

    // A level above the maximum upgrade level is refused; 0 becomes 1, above 99 becomes 99.
    void SetUpgradeLevel(uint8_t level);
    void SetSmithingLevel(uint8_t level);
    int32_t AddCount(int32_t n);
    int32_t SubCount(int32_t n);
    uint32_t GetUpgradeNimbus() const;
    uint32_t GetUpgradeGold() const;
    int32_t GetItemPoints() const;
    void Lock() { m_Extra = 1; }
    void Unlock() { m_Extra = 0; }
    bool IsLocked() const { return m_Extra != 0; }

    // The item as a creation text (overwritten by the next call).
    const char* ToCreateString() const;
    // Fills the item from a creation text; false leaves it unchanged.
    bool LoadFromCreateString(const char* text);

    // The forms. True when the packet has no error afterwards.
    bool SerializeDatabase(qv_base::QvMemPacket* packet);
    bool SerializeNet(qv_base::QvMemPacket* packet);
    bool SerializeBrief(qv_base::QvMemPacket* packet);
    // The version-7 body with the caller's mask (the reader gets the mask it read).
    bool Serialize(qv_base::QvMemPacket* packet, uint16_t& mask);
    bool SerializeV1(qv_base::QvMemPacket* packet, uint16_t& mask);
    bool SerializeV2(qv_base::QvMemPacket* packet, uint16_t& mask);
    bool SerializeV3(qv_base::QvMemPacket* packet, uint16_t& mask);
    bool SerializeV4(qv_base::QvMemPacket* packet, uint16_t& mask);
    bool SerializeV5(qv_base::QvMemPacket* packet, uint16_t& mask);
    bool SerializeV6(qv_base::QvMemPacket* packet, uint16_t& mask);
    // The masks the writers compute.
    uint16_t GetDatabaseMask() const;
    uint16_t GetNetMask() const;

    std::vector<uint16_t> m_TalentIds;
    std::vector<uint8_t> m_TalentLevels;
    std::vector<int32_t> m_Param;
    std::vector<SBinParam> m_BinParam;
    uint8_t m_MaxLevelBonus = 0;
    uint8_t m_ExtraLevel = 0;
    int8_t m_NeedLevelBonus = 0;
    uint64_t m_Guid = 0;
    uint32_t m_RuntimeId = 0;
    uint16_t m_ClassId = 0;
    uint8_t m_Extra = 0;             // lock flag
    uint32_t m_ExpireTime = 0;       // seconds since 1970; 0 never
    int32_t m_Bind = 0;              // 0 none, 1 bound, 2 on pick-up, 3 on equip
    int32_t m_Color = 0;             // 0..7
    uint8_t m_Level = 0;
    uint8_t m_UpgradeLevel = 1;
    uint8_t m_SmithingLevel = 0;
    int16_t m_EnchantAttrib = 0;
    uint16_t m_ColorAttrib = 0;
    uint8_t m_IdentifiedLines = 0;
    uint16_t m_GemAttrib1 = 0;
    uint16_t m_GemAttrib2 = 0;
    uint32_t m_GemExpire1 = 0;
    uint32_t m_GemExpire2 = 0;
    uint8_t m_Count = 0;
    uint32_t m_CooldownEnd = 0;      // engine millisecond clock; 0 none
    uint32_t m_PracticeNimbus = 0;
    uint8_t m_SmithingFails = 0;

    // Where the wave-2 bag stand-in keeps the item, and its holder.
    int32_t m_nBagPos = 0;
    CGameCreature* m_pOwner = nullptr;

private:
    // The fields the body readers of every version share.
    bool ReadVersion(qv_base::QvMemPacket* packet, uint16_t& mask, int32_t version);
    bool ReadOptional(qv_base::QvMemPacket* packet, uint16_t mask, uint16_t known);
    bool ReadParams(qv_base::QvMemPacket* packet);
    bool ReadBinParams(qv_base::QvMemPacket* packet);
    void ResolveCaches(bool gems);
    void ApplyLoadBonuses();

    mutable const CItemClass* m_pClass = nullptr;
    mutable const SAttribAddtion* m_pColorAttrib = nullptr;
    mutable const SAttribAddtion* m_pGemAttrib1 = nullptr;
    mutable const SAttribAddtion* m_pGemAttrib2 = nullptr;
};

inline bool IsValidColor(uint32_t v) { return v < 8; }
inline bool IsValidBind(uint32_t v) { return v < 4; }
inline bool IsValidLevelStep(uint32_t v) { return v >= 1 && v <= 10; }

// The extra level byte, doubled for class type 2.
int32_t GetItemExtraLevel(const CItemInstance* item);
// Class m_ItemMaxLevel + m_MaxLevelBonus + TrumpMaxUpdateLevelDelta.
int32_t GetMaxUpgradeLevel(const CItemInstance* item);
// Class m_EquipNeedLevel + m_NeedLevelBonus (signed).
int32_t GetEquipLevel(const CItemInstance* item);
// The level formula minus TrumpValueLevel, at least 1.
int32_t GetUseLevel(const CItemInstance* item);
bool CanUseAtLevel(int32_t delta, CItemInstance* item, int32_t ownerLevel);
int32_t GetPracticePeriod(const CItemInstance* item);
bool IsItemExpired(const CItemInstance* item);
uint32_t GetItemValue(const CItemInstance* item);
// ARGB of the item's name.
uint32_t GetItemColor(const CItemInstance* item);
// The language text of a weapon type; empty for types outside the text table.
void GetWeaponTypeText(std::string& out, int32_t weaponType);
// The model name by smithing tier and wearer (party 0 with sex 1 takes the second name).
void GetItemClassModelName(std::string& out, int32_t party, int32_t sex, uint16_t classId, int32_t smithingLevel,
                           bool firstModel);
void GetItemModelName(std::string& out, int32_t party, int32_t sex, const CItemInstance* item, bool firstModel);

// The game settings the level rules read ("game_special.ini", section "game").
struct SItemGameSettings {
    int32_t TrumpMaxUpdateLevelDelta = 0;
    int32_t TrumpValueLevel = 0;
};
SItemGameSettings& GetItemGameSettings();

// The upgrade costs by effective level ("exp.csv"'s next_nimbus and next_gold);
// installed by whoever loads the experience table. False: no row.
using ItemUpgradeCostLookup = bool (*)(int32_t level, uint32_t* nimbus, uint32_t* gold);
void SetItemUpgradeCostLookup(ItemUpgradeCostLookup lookup);

