#pragma once
// CGsItem, the shared item system: the item class table and the side-table
// managers, the smithing settings of "config/item.lua", and the making,
// copying, reading and deleting of item instances. Everything of the item
// subsystem reaches the tables through it (GetItemSystem). The world finds
// it as the game system "item"; the client's item system builds on it. The
// system clock (GetNow) and the runtime-id counter are the world's, passed
// in as hooks so the item library stays below the game objects. Main thread
// only.
#include "gs_item_attrib.h"
#include "gs_item_class.h"
#include "gs_item_craft_tables.h"
#include "gs_item_create.h"
#include "gs_item_instance.h"
#include "gs_item_suit.h"
#include "gs_release_guid.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv_base {
class QvLuaScript;
class QvMemPacket;
class QvScriptMgr;
}

// The process-wide smithing settings; "config/item.lua" overwrites them.
struct SItemSmithingSettings {
    int32_t ItemMaxSmithingLevel = 9;
    int32_t ItemEffectSmithingLevel = 10;
    bool ItemSmithing_FailCounter_Enable = true;
    uint32_t ItemSmithing_FailCounter_MaxAdd = 20;
    std::string ItemSmithing_TrumpMaxEffect;
    std::string ItemSmithing_TrumpMaxLink;
    std::string ItemSmithing_ArmorMaxEffect;
    std::string ItemSmithing_ArmorMaxLink;
    std::vector<uint32_t> ItemSmithing_FailCounter_Add;     // element 0 for level 0
    std::vector<uint32_t> ItemSmithing_FailCounter_Clear;   // element 0 for level 0
    std::vector<uint32_t> ItemSmithing_PlusAttrib_Trump;    // element 0 for level 1
    std::vector<uint32_t> ItemSmithing_PlusAttrib_Armor;    // element 0 for level 1

    // The smithing charge per failure at a current smithing level; 0 past the list.
    uint32_t GetFailCounterAdd(int32_t level) const;
    bool GetFailCounterClear(int32_t level) const;
    // The attribute id gained at a smithing level (1..); 0 for none or past the list.
    uint16_t GetPlusAttrib(bool trump, int32_t level) const;
};
SItemSmithingSettings& GetItemSmithingSettings();

// The directories the tables are read from; each ends with a separator.
struct SItemResDirs {
    std::string language;
    std::string local;
    std::string common;
};

// The item system's guids (SGuid's layout and generator). The default maker
// draws from the process's generator, so item guids and every other NewGuid
// share one serial sequence; a maker given a clock and a wait has a generator
// of its own (tests step them).
class CItemGuidMaker {
public:
    using SecondsClock = CGuidGenerator::SecondsClock;
    using Waiter = CGuidGenerator::Waiter;
    CItemGuidMaker() : m_pGenerator(&GetGuidGenerator()) {}
    CItemGuidMaker(SecondsClock clock, Waiter waitNextSecond)
        : m_pOwn(std::make_unique<CGuidGenerator>(clock, waitNextSecond)), m_pGenerator(m_pOwn.get()) {}

    uint64_t MakeGuid() {
        SGuid guid;
        return m_pGenerator->Make(guid).Get64();
    }
    void SetPrefix(uint64_t prefix) { m_pGenerator->SetPrefix(SGuid::From64(prefix)); }
    CGuidGenerator& GetGenerator() { return *m_pGenerator; }
    // The guid of those seconds and serial with the prefix's flag and fields.
    static uint64_t Compose(uint32_t seconds, uint32_t serial, uint64_t prefix);

private:
    std::unique_ptr<CGuidGenerator> m_pOwn;
    CGuidGenerator* m_pGenerator;
};

class CGsItem {
public:
    CGsItem();
    virtual ~CGsItem();
    CGsItem(const CGsItem&) = delete;
    CGsItem& operator=(const CGsItem&) = delete;

    void SetResDirs(const SItemResDirs& dirs) { m_Dirs = dirs; }
    // The script manager that loads "config/item.lua" (none: step 8 fails).
    void SetScriptMgr(qv_base::QvScriptMgr* mgr) { m_pScriptMgr = mgr; }
    // The nine steps: item table, attributes, compose, smithing, egg rewards,
    // suits, decompose, "config/item.lua", its settings; stops at the first failure.
    [[nodiscard]] virtual bool Init();
    virtual void Shutdown();
    virtual void Tick(uint32_t) {}
    // Seconds since 1970 as the engine tick last read them.
    virtual uint32_t GetNow() const;

    [[nodiscard]] bool LoadItemTable();
    // Serves the same tables and script as another running system (one copy
    // for both; the tables live while either holds them, the script while
    // the other keeps it loaded). True when the other has its tables.
    bool ShareTablesOf(const CGsItem& other);
    bool SharesTables() const { return m_bSharedTables; }

    const CItemClass* FindItemClass(int32_t classId) const;
    int32_t GetItemClassValue(int32_t classId) const;
    int32_t GetItemClassType(int32_t classId) const;
    // Adds a class row made elsewhere (embedding and tests); makes the table when needed.
    CItemClass* AddItemClass(std::unique_ptr<CItemClass> row);
    // Adds an attribute row and files it (embedding and tests).
    const SAttribAddtion* AddAttrib(std::unique_ptr<SAttribAddtion> row);
    void ClearItemClasses();
    // Add crafting rows made elsewhere (embedding and tests); each makes its manager when needed.
    const SItemCompose* AddComposeRow(std::unique_ptr<SItemCompose> row);
    const SItemSmithing* AddSmithingRow(std::unique_ptr<SItemSmithing> row);
    const SItemDecompose* AddDecomposeRow(std::unique_ptr<SItemDecompose> row);

    CGameResTableItem* GetItemTable() const { return m_pItemTable.get(); }
    CItemAttribMgr* GetAttribMgr() const { return m_pAttribMgr.get(); }
    CItemComposeMgr* GetComposeMgr() const { return m_pComposeMgr.get(); }
    CItemSmithingMgr* GetSmithingMgr() const { return m_pSmithingMgr.get(); }
    CItemEggRewardMgr* GetEggRewardMgr() const { return m_pEggRewardMgr.get(); }
    CItemSuitMgr* GetSuitMgr() const { return m_pSuitMgr.get(); }
    CItemDecomposeMgr* GetDecomposeMgr() const { return m_pDecomposeMgr.get(); }
    qv_base::QvLuaScript* GetItemScript() const { return m_pItemScript; }

    // Instances. Null for an unknown class.
    [[nodiscard]] std::unique_ptr<CItemInstance> NewItemInstance() const;
    [[nodiscard]] std::unique_ptr<CItemInstance> CreateItem(int32_t classId, int32_t color = 0, int32_t bind = 0,
                                                            int32_t level = 0, uint32_t lifetime = 0);
    [[nodiscard]] std::unique_ptr<CItemInstance> CreateItemEx(int32_t classId, int32_t color, int32_t attribId,
                                                              int32_t bind, int32_t level, uint32_t lifetime);
    bool SetItemColor(CItemInstance* item, int32_t color);
    bool SetItemColorAttrib(CItemInstance* item, int32_t color, int32_t attribId);
    void DeleteItem(std::unique_ptr<CItemInstance>& item) { item.reset(); }
    [[nodiscard]] std::unique_ptr<CItemInstance> CreateItemFromPacket(qv_base::QvMemPacket* packet, bool brief);
    [[nodiscard]] std::unique_ptr<CItemInstance> CreateItemFromDatabase(qv_base::QvMemPacket* packet);
    [[nodiscard]] std::unique_ptr<CItemInstance> CloneItem(const CItemInstance* item);

    // The world's runtime-id counter: read, then incremented.
    uint32_t NextRuntimeId();
    using RuntimeIdSource = uint32_t (*)();
    void SetRuntimeIdSource(RuntimeIdSource source) { m_pRuntimeIds = source; }
    uint64_t MakeGuid() { return m_GuidMaker.MakeGuid(); }
    CItemGuidMaker& GetGuidMaker() { return m_GuidMaker; }
    // Called with each new item made by CreateItem (the "item_created" event).
    using CreatedHook = void (*)(CItemInstance* item);
    void SetCreatedHook(CreatedHook hook) { m_pCreatedHook = hook; }
    int32_t GetCreatedCount() const { return m_nCreated; }
    // The language key of a weapon type: "MSG_ITEM_TYPE_1".."6" for 1..6,
    // "MSG_ITEM_TYPE_ERROR" for 7, else "MSG_ITEM_TYPE_UNKNOWN".
    static const char* GetItemTypeKey(int32_t type);

    // Reads a versioned creation list (see gs_item_create.h).
    bool AnalyseCreateString(std::string_view text, std::vector<SCreateItem>& out) {
        return ::AnalyseCreateString(text, out);
    }

private:
    bool LoadSettings();

    SItemResDirs m_Dirs;
    std::shared_ptr<CGameResTableItem> m_pItemTable;
    std::shared_ptr<CItemAttribMgr> m_pAttribMgr;
    std::shared_ptr<CItemComposeMgr> m_pComposeMgr;
    std::shared_ptr<CItemSmithingMgr> m_pSmithingMgr;
    std::shared_ptr<CItemEggRewardMgr> m_pEggRewardMgr;
    std::shared_ptr<CItemSuitMgr> m_pSuitMgr;
    std::shared_ptr<CItemDecomposeMgr> m_pDecomposeMgr;
    qv_base::QvLuaScript* m_pItemScript = nullptr;   // owned through the script manager
    bool m_bSharedTables = false;                    // the tables and the script are another system's
    qv_base::QvScriptMgr* m_pScriptMgr = nullptr;
    RuntimeIdSource m_pRuntimeIds = nullptr;
    uint32_t m_dwNextRuntimeId = 1;
    CItemGuidMaker m_GuidMaker;
    CreatedHook m_pCreatedHook = nullptr;
    int32_t m_nCreated = 0;
};

// The running item system: the installed one, else one made on first use.
CGsItem* GetItemSystem();
// Installs the world's item system (borrowed); null goes back to the process's own.
void SetItemSystem(CGsItem* system);

// Makes an item and fills it from a creation text; null when the text is refused.
[[nodiscard]] std::unique_ptr<CItemInstance> CreateItemFromString(const char* text);
// Splits copper into gold, silver and copper (one static record, overwritten by the next call).
const int32_t* SplitMoney(uint32_t copper);
// The rich text of a money triple: one text and image item per non-zero part.
void MoneyToRichText(std::string& out, const int32_t* money);
// Escapes '"', '<', '>' and '&' for a rich-text attribute value.
std::string EscapeRichText(std::string_view text);
// The dialogue entry texts an NPC offers ("identify", "smithing", "enchant", "sethome").
enum class EItemEntry { Identify, Smithing, Enchant, HomeStone };
std::string BuildItemEntryText(EItemEntry entry, int32_t npcRowId);
