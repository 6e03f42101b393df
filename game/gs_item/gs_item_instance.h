#pragma once
// Items as the shared game logic sees them: the item class row, the item
// instance, the attribute-addition rows, the creation spec (SCreateItem) and
// the item system (CGsItem) that keeps the class rows and makes and deletes
// items. The least the expression engine needs; the item system completes
// these in place. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CGameCreature;

// One row of the item table (the columns the shared logic reads).
struct CItemClass {
    int32_t m_nId = 0;
    int32_t m_Type = 0;            // 1 and 2: levels limited by the slot cap
    int32_t m_Party = 0;
    int32_t m_EquipNeedLevel = 0;
    int32_t m_nWeaponType = 0;
    int32_t m_nLevel = 1;          // the class's default item level
    int32_t m_nColour = 1;         // the class's default colour
    int32_t m_nMaxStack = 1;
    std::vector<int32_t> arrTrumpSkills;
    std::string m_strName;
    std::string m_strIcon;
    std::string m_strParam;       // the parameter text (a ride item: its effect id)
    std::string m_strRideSpeed;   // a ride item: its speed number
};

class CItemInstance {
public:
    explicit CItemInstance(int32_t classId) : m_nClassId(classId) {}

    // The class row, looked up on first use and kept; null for an unknown class.
    const CItemClass* GetItemClass() const;
    int32_t GetClassId() const { return m_nClassId; }
    // Type 2: base + 2 x upgrade - 2; others: base + upgrade - 1; never below 1.
    int32_t GetItemLevel() const;
    int32_t GetItemType() const;

    uint32_t m_dwRuntimeId = 0;
    int32_t m_nBaseLevel = 1;
    int32_t m_nUpgradeLevel = 1;
    int32_t m_nColour = 1;        // 1-7
    uint8_t m_cSmithLevel = 0;
    uint8_t m_cExtraLevel = 0;
    int32_t m_nAttribId = 0;
    int32_t m_nBind = 0;
    int32_t m_nTime = 0;
    int32_t m_nCount = 1;
    int32_t m_nBagPos = 0;        // the position CGameCreature::Ride expects
    CGameCreature* m_pOwner = nullptr;

private:
    int32_t m_nClassId;
    mutable const CItemClass* m_pClass = nullptr;
};

// The extra level byte, doubled for class type 2.
int32_t GetItemExtraLevel(const CItemInstance* item);

// One attribute-addition row.
struct SItemAttrib {
    int32_t m_nId = 0;
    int32_t m_nColour = 1;
};

class CItemAttribMgr {
public:
    // Null for id 0 and for ids without a row.
    static const SItemAttrib* Find(int32_t id);
    static void Add(const SItemAttrib& row);
    static void Clear();
};

// A creation spec: ";"-separated key=value text in the key order
// $ exp nimbus i % c L upL smL b att t.
struct SCreateItem {
    int32_t money = 0;        // $
    int32_t exp = 0;
    int32_t nimbus = 0;
    int32_t classId = 0;      // i
    int32_t count = 1;        // %
    int32_t colour = 0;       // c
    int32_t level = 0;        // L
    int32_t upLevel = 0;      // upL
    int32_t smithLevel = 0;   // smL
    int32_t bind = 0;         // b
    int32_t attrib = 0;       // att
    int32_t time = 0;         // t

    // False for a text that is no spec (a piece without "=", a bad number,
    // no class id); unknown keys are logged and ignored.
    [[nodiscard]] bool LoadFromString(std::string_view text);
    // False for an invalid spec (no class id or a count below 1).
    [[nodiscard]] bool SaveToString(std::string& out) const;
};

// The item system: the class rows, item creation and deletion.
class CGsItem {
public:
    void AddItemClass(const CItemClass& row);
    void ClearItemClasses();
    const CItemClass* FindItemClass(int32_t classId) const;

    // Null when the class is missing; 0 keeps the class's default level, bind and time.
    [[nodiscard]] std::unique_ptr<CItemInstance> CreateItem(int32_t classId, int32_t level = 0, int32_t bind = 0,
                                                            int32_t time = 0);
    [[nodiscard]] std::unique_ptr<CItemInstance> CreateItemEx(int32_t classId, int32_t colour, int32_t attribId,
                                                              int32_t bind, int32_t level, int32_t time);
    void DeleteItem(std::unique_ptr<CItemInstance>& item) { item.reset(); }
    // "MSG_ITEM_TYPE_1".."6" for 1..6, "MSG_ITEM_TYPE_ERROR" for 7, else "MSG_ITEM_TYPE_UNKNOWN".
    static const char* GetItemTypeKey(int32_t type);

    int32_t GetCreatedCount() const { return m_nCreated; }

private:
    std::unordered_map<int32_t, CItemClass> m_classes;
    uint32_t m_dwNextRuntimeId = 1;
    int32_t m_nCreated = 0;
};

// The process's item system (one per process, made on first use).
CGsItem* GetItemSystem();
