#pragma once
// Shops and money rules. CBusinessRule holds the money checks every trading
// window shares (the ceiling of 2,000,000,000 copper, overflow-safe sums and
// rates), the NPC's purchase and sale prices of an item, shop item creation
// and the gold/silver/copper text form; a subclass supplies the item system.
// CGameSystemBusiness is the shared "business" system: it loads the NPC shops
// ("table/npc_shop.csv") and the point shop pages ("point_shop.csv") and
// restocks the limited items of the NPCs' stocks. CNpcShopEntry is the shop
// NPC's dialogue entry. Money is unsigned copper: 1 silver = 100 copper,
// 1 gold = 10000 copper. Main thread only.
#include "game_system.h"
#include "gs_item_instance.h"
#include "interactive.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CGameCreature;
class CGsItem;

constexpr uint32_t MONEY_MAX = 2000000000u;
// The most items one NPC shop offers (sale and limited items together).
constexpr size_t SHOP_MAX_ITEMS = 48;

// An item a shop sells. The text form is the class id alone, or ten numbers
// separated by ",": class id, attribute id, level offset, lifetime, bind,
// then five values carried as read.
struct SShopItem {
    int32_t classId = 0;
    uint16_t attribId = 0;     // 0: the class's default colour and attribute
    int16_t levelOffset = 0;   // added to the class's base level
    uint8_t bind = 0;
    int32_t lifetime = 0;      // 0: none
    int16_t value6 = 0;
    uint8_t value7 = 0;
    uint8_t value8 = 0;
    uint8_t value9 = 0;
    int32_t value10 = 0;
    // False, nothing changed, for any other count or a piece that is not a number.
    bool Parse(const std::string& text);
};

// An item of the point shop: class id and point price, or eight numbers:
// class id, attribute id, level offset, lifetime, bind, two values carried
// as read, point price.
struct SPointShopItem {
    int32_t classId = 0;
    uint16_t attribId = 0;
    int16_t levelOffset = 0;
    uint8_t bind = 0;
    int32_t lifetime = 0;
    int16_t value6 = 0;
    uint8_t value7 = 0;
    int32_t pointPrice = 0;
    bool Parse(const std::string& text);
};

struct SLimitItem {
    SShopItem spec;
    int32_t stock = 0;      // units on sale now
    int32_t maxStock = 0;
    int32_t interval = 0;   // milliseconds per unit; 0 or less never restocks
    uint32_t elapsed = 0;   // milliseconds gathered toward the next unit
    // One restock step of ms milliseconds.
    void Restock(uint32_t ms);
};

struct SNpcShop {
    int32_t id = 0;
    std::string name;
    float saleRate = 0;   // the "SaleAgio" integer
    std::vector<SShopItem> saleItems;
    std::vector<SLimitItem> limitItems;
};

struct SShopStock {
    std::string name;
    std::vector<SLimitItem> items;
};

struct SPointShopType {
    std::string typeName;
    std::vector<SPointShopItem> items;
};

class CBusinessRule {
public:
    virtual ~CBusinessRule() = default;
    // The item system the rules create, price and delete items with.
    virtual CGsItem* GetItemSystem() = 0;

    static bool IsMoneyValid(uint32_t amount) { return amount <= MONEY_MAX; }
    static bool AddNoWrap(uint32_t a, uint32_t& out, uint32_t b);
    static bool SubNoWrap(uint32_t a, uint32_t& out, uint32_t b);
    static bool CanPay(const CGameCreature* creature, uint32_t amount);
    static bool Pay(CGameCreature* creature, uint32_t amount);
    static bool CanReceive(const CGameCreature* creature, uint32_t amount);
    static bool CanExchange(const CGameCreature* creature, uint32_t gain, uint32_t cost);
    static bool Exchange(CGameCreature* creature, uint32_t gain, uint32_t cost);
    static bool SumPrices(uint32_t start, uint32_t& out, const std::vector<uint32_t>& amounts);
    static bool SubtractPrices(uint32_t start, uint32_t& out, const std::vector<uint32_t>& amounts);
    static bool PayPrices(CGameCreature* creature, const std::vector<uint32_t>& amounts);
    static bool CanPayPrices(const CGameCreature* creature, const std::vector<uint32_t>& amounts);
    static bool CanReceivePrices(const CGameCreature* creature, const std::vector<uint32_t>& amounts);
    // value x rate truncated; false for a negative or not-a-number rate, or
    // a product beyond 32 bits.
    static bool MulRate(uint32_t value, uint32_t& out, float rate);
    // Whether two creatures stand at most 200 apart on the ground.
    static bool IsInTradeRange(const CGameCreature* a, const CGameCreature* b);
    static bool HasFreeSlots(const CGameCreature* creature, int32_t count, bool normal, bool task);

    // What an NPC shop pays for the item: 30% of its value, at least 1.
    static uint32_t GetShopPurchasePrice(const CItemInstance* item);
    // What an NPC shop asks: the value times the shop's rate, never below
    // the purchase price.
    static uint32_t GetShopSalePrice(const CItemInstance* item, float rate);
    static uint32_t GetPointPrice(const SPointShopItem& item, float rate);

    std::unique_ptr<CItemInstance> CreateShopItem(const SShopItem& spec);
    std::unique_ptr<CItemInstance> CreateShopItem(const SPointShopItem& spec);
    void DeleteItem(std::unique_ptr<CItemInstance>& item);

    // An unsigned decimal the way an input stream reads one (leading blanks
    // skipped, digits up to the first other byte, saturating at 4294967295);
    // a text that does not begin with a number counts 0.
    static uint32_t ParseUInt(const std::string& text);
    // Gold (at most 429496), silver and copper (at most 99 each) texts into
    // copper; texts over their limit are rewritten to it. 4294967295 when the
    // sum does not fit.
    static uint32_t ParseMoney(std::string& gold, std::string& silver, std::string& copper);
    static void FormatMoney(uint32_t amount, std::string& gold, std::string& silver, std::string& copper);
};

class CGameSystemBusiness : public CGameSystemImp {
    QV_OBJECT_DECLARE(CGameSystemBusiness)

public:
    static constexpr const char* SYSTEM_NAME = "business";
    static constexpr const char* SHOP_TABLE = "table/npc_shop.csv";
    static constexpr const char* POINT_TABLE = "point_shop.csv";

    CGameSystemBusiness();
    ~CGameSystemBusiness() override;
    // Loads both tables; false (logged) for a table that cannot be loaded or
    // a line that does not parse; lines before it stay loaded.
    bool Init(qv_base::QvIni* ini) override;
    // Restocks every stock's limited items.
    void Tick(int32_t ms) override;
    // Where the tables are read (each ends with a separator); the resource
    // loader's directories when unset.
    void SetTableDirs(std::string localeDir, std::string commonDir);

    bool LoadShopTable(const std::string& fileName);
    bool LoadPointShopTable(const std::string& fileName);

    const std::map<int32_t, SNpcShop>& GetShops() const { return m_Shops; }
    std::map<int32_t, SShopStock>& GetStocks() { return m_Stocks; }
    const std::vector<SPointShopType>& GetPointShop() const { return m_PointShop; }

    // Whether the NPC's table id owns a shop.
    bool IsShopOwner(const CGameCreature* npc) const;
    // The NPC's shop and its object's stock (null when it has none); false
    // when its table id owns no shop.
    bool FindShop(const CGameCreature* npc, const SNpcShop** shop, SShopStock** stock);
    // The NPC object's stock, made from its shop's limited items when it has
    // none yet; null when the NPC owns no shop.
    SShopStock* OpenStock(const CGameCreature* npc);
    // One unit less of each listed limited item.
    static void TakeStock(SShopStock* stock, const std::vector<int32_t>& indices);
    // Gathers the specs of a purchase: sale items by index, then limited
    // items while their stock lasts (their indices into limited); the class
    // names of sold-out items into soldOut. Always true.
    bool CollectPurchase(const SNpcShop& shop, const SShopStock* stock, const std::vector<int32_t>& indices,
                         std::vector<SShopItem>& specs, std::vector<int32_t>& limited,
                         std::vector<std::string>& soldOut);

private:
    std::map<int32_t, SNpcShop> m_Shops;
    std::map<int32_t, SShopStock> m_Stocks;
    std::vector<SPointShopType> m_PointShop;
    std::string m_strLocaleDir;
    std::string m_strCommonDir;
};

// The world's "business" system, found by name and kept; null while it has none.
CGameSystemBusiness* GetBusinessSystem(const CGameWorld* world);
// The same in the program's world (GetMainGameWorld).
CGameSystemBusiness* GetBusinessSystem();

class CNpcShopEntry final : public CInteractive::CEntry {
public:
    static constexpr const char* KEYWORD = "shop";
    CNpcShopEntry() : CEntry(KEYWORD, true) {}
    // The "buy" and "sell" links; false (buffer untouched) without an owner
    // or when the text does not fit whole.
    bool GetEntryText(CGameCreature* owner, int32_t userId, char* buffer, int32_t size) override;
    static std::string BuildText(int32_t tableId, int32_t objectId);
};

// Files the "shop" keyword in the NPC entry registry.
void RegisterShopEntry();
