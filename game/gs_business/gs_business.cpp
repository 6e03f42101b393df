/*
 * Turns two CSV tables into NPC shops and point shop pages, and holds the money arithmetic,
 * pricing and item creation that trading relies on. Init fills the shops, keyed by NPC table id;
 * OpenStock then copies a shop's limited items into a stock keyed by the NPC's object id, and Tick
 * refills those copies. A purchase runs through CollectPurchase, which picks the specs without
 * changing any stock, and TakeStock, which lowers the counts afterwards. The money rules check
 * first and write once, so a refused operation leaves the creature's money as it was.
 */
#include "gs_business.h"

#include "game_creature.h"
#include "game_csv_table.h"
#include "game_world.h"
#include "gs_item_container.h"
#include "gs_item_system.h"
#include "gs_npc_entry_registry.h"
#include "qv_log.h"
#include "res_language.h"
#include "res_loader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

QV_EVENT_MAP_NONE(CGameSystemBusiness);
QV_OBJECT_IMPLEMENT_ABSTRACT(CGameSystemBusiness, CGameSystemImp, 0);

namespace {

CGameSystemLookup g_BusinessLookup(&CGameSystemBusiness::s_classType, "business", nullptr);

[[gnu::format(printf, 1, 2)]] void BusinessLogError(const char* format, ...) {
    qv_base::QvLog* log = qv_base::GetLogger();
    if (!log) return;
    char text[1024];
    va_list args;
    // Longer messages are cut to 1023 characters. The finished text goes on through "%s", so a
    // percent sign in a file name or cell is not read as a format again.
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    log->Error("%s", text);
}

// Splits at any of the separators, dropping empty pieces.
std::vector<std::string> Split(const char* text, const char* separators) {
    std::vector<std::string> pieces;
    std::string piece;
    for (const char* p = text ? text : ""; *p; ++p) {
        if (std::strchr(separators, *p)) {
            if (!piece.empty()) pieces.push_back(std::move(piece));
            // A moved-from string has an unspecified value, so it is cleared before the next piece
            // is gathered.
            piece.clear();
        } else {
            piece += *p;
        }
    }
    if (!piece.empty()) pieces.push_back(std::move(piece));
    return pieces;
}

// A space does not separate list entries; Numbers and ParseUInt skip blanks around the values
// instead.
constexpr const char* LIST_SEPARATORS = ";\n\t\r";

// The numbers of a spec text separated by ","; false for a piece that is not
// a whole number (blanks around it allowed).
bool Numbers(const std::string& text, std::vector<int64_t>& out) {
    // Works on one comma-separated piece per round. An empty piece fails, so an empty text, "5,,6"
    // and "5," are all refused, while " 5 , +6" gives 5 and 6. On failure, out may already hold
    // the pieces read before the bad one.
    out.clear();
    size_t start = 0;
    while (true) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        size_t a = start, b = end;
        while (a < b && (text[a] == ' ' || text[a] == '\t')) ++a;
        while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t')) --b;
        int64_t value = 0;
        const char* first = text.data() + a;
        // std::from_chars does not accept a leading plus sign, so it is stepped over here.
        if (a < b && text[a] == '+') ++first;
        const auto [ptr, ec] = std::from_chars(first, text.data() + b, value);
        if (a == b || ec != std::errc() || ptr != text.data() + b) return false;
        out.push_back(value);
        if (end == text.size()) return true;
        start = end + 1;
    }
}

std::string Text(const char* key) {
    const char* text = GetMessageText(key);
    // A missing message becomes an empty text. Escaping matters because BuildText places the
    // result inside quoted attributes.
    return EscapeRichText(text ? text : "");
}

}  // namespace

// ---- item specs ----

bool SShopItem::Parse(const std::string& text) {
    std::vector<int64_t> n;
    if (!Numbers(text, n) || (n.size() != 1 && n.size() != 10)) return false;
    // Filled apart from *this and assigned at the end, so a refused text changes nothing, and the
    // one-number form resets the other fields to their defaults rather than keeping old values.
    SShopItem item;
    item.classId = int32_t(n[0]);
    if (n.size() == 10) {
        item.attribId = uint16_t(n[1]);
        item.levelOffset = int16_t(n[2]);
        item.lifetime = int32_t(n[3]);
        item.bind = uint8_t(n[4]);
        item.value6 = int16_t(n[5]);
        item.value7 = uint8_t(n[6]);
        item.value8 = uint8_t(n[7]);
        item.value9 = uint8_t(n[8]);
        item.value10 = int32_t(n[9]);
    }
    *this = item;
    return true;
}

// The price is the last number in both forms: "1001,50" and "1001,0,0,0,1,0,0,50" both cost 50
// points, the second with bind set to 1.
bool SPointShopItem::Parse(const std::string& text) {
    std::vector<int64_t> n;
    if (!Numbers(text, n) || (n.size() != 2 && n.size() != 8)) return false;
    SPointShopItem item;
    item.classId = int32_t(n[0]);
    if (n.size() == 2) {
        item.pointPrice = int32_t(n[1]);
    } else {
        item.attribId = uint16_t(n[1]);
        item.levelOffset = int16_t(n[2]);
        item.lifetime = int32_t(n[3]);
        item.bind = uint8_t(n[4]);
        item.value6 = int16_t(n[5]);
        item.value7 = uint8_t(n[6]);
        item.pointPrice = int32_t(n[7]);
    }
    *this = item;
    return true;
}

// Turns gathered time into whole units and keeps the remainder. With an interval of 60000 and
// 50000 already elapsed, a step of 30000 makes 80000, which adds one unit and leaves 20000. A full
// stock gathers no time.
void SLimitItem::Restock(uint32_t ms) {
    // An item without a positive interval never comes back.
    if (stock == maxStock || interval <= 0) return;
    elapsed += ms;
    const uint32_t units = elapsed / uint32_t(interval);
    // Added in 64 bits, because a long step with a short interval could push the sum past int32_t
    // before it is capped.
    const int64_t next = int64_t(stock) + units;
    if (next > maxStock) {
        stock = maxStock;
        // Time beyond a full stock is dropped, so it cannot bring back a unit at once after the
        // next sale.
        elapsed = 0;
    } else {
        stock = int32_t(next);
        elapsed %= uint32_t(interval);
    }
}

// ---- money rules ----

bool CBusinessRule::AddNoWrap(uint32_t a, uint32_t& out, uint32_t b) {
    // Compares against the room left instead of adding first, since an unsigned sum would wrap
    // unnoticed. The inputs are taken by value, so out may be the same variable as a, as SumPrices
    // uses it.
    if (a > UINT32_MAX - b) return false;
    out = a + b;
    return true;
}

bool CBusinessRule::SubNoWrap(uint32_t a, uint32_t& out, uint32_t b) {
    if (b > a) return false;
    out = a - b;
    return true;
}

bool CBusinessRule::CanPay(const CGameCreature* creature, uint32_t amount) {
    if (!creature) return false;
    const uint32_t money = creature->GetMoney();
    // The remainder must also be within MONEY_MAX. A creature holding 2,100,000,000 can pay
    // 100,000,000 but not 50,000,000, which would leave it above the ceiling.
    return money >= amount && IsMoneyValid(money - amount);
}

bool CBusinessRule::Pay(CGameCreature* creature, uint32_t amount) {
    if (!CanPay(creature, amount)) return false;
    creature->SetMoney(creature->GetMoney() - amount);
    return true;
}

bool CBusinessRule::CanReceive(const CGameCreature* creature, uint32_t amount) {
    uint32_t sum = 0;
    return creature && AddNoWrap(creature->GetMoney(), sum, amount) && IsMoneyValid(sum);
}

bool CBusinessRule::CanExchange(const CGameCreature* creature, uint32_t gain, uint32_t cost) {
    if (!creature) return false;
    const uint32_t money = creature->GetMoney();
    // The cost must be covered by the money held before the gain arrives: with 100 held, a gain of
    // 50 does not help to pay 120.
    if (money < cost) return false;
    const uint32_t next = money + gain - cost;
    // As money is at least cost, the true result is never below gain. A smaller value therefore
    // means that the 32-bit sum wrapped.
    return next >= gain && IsMoneyValid(next);
}

bool CBusinessRule::Exchange(CGameCreature* creature, uint32_t gain, uint32_t cost) {
    if (!CanExchange(creature, gain, cost)) return false;
    creature->SetMoney(creature->GetMoney() + gain - cost);
    return true;
}

// Adds the amounts to start and writes out only when the whole list fits, so a caller's value
// survives a failure. An empty list gives start itself.
bool CBusinessRule::SumPrices(uint32_t start, uint32_t& out, const std::vector<uint32_t>& amounts) {
    uint32_t sum = start;
    for (uint32_t amount : amounts)
        if (!AddNoWrap(sum, sum, amount)) return false;
    out = sum;
    return true;
}

bool CBusinessRule::SubtractPrices(uint32_t start, uint32_t& out, const std::vector<uint32_t>& amounts) {
    uint32_t rest = start;
    for (uint32_t amount : amounts)
        if (!SubNoWrap(rest, rest, amount)) return false;
    out = rest;
    return true;
}

bool CBusinessRule::CanPayPrices(const CGameCreature* creature, const std::vector<uint32_t>& amounts) {
    uint32_t rest = 0;
    return creature && SubtractPrices(creature->GetMoney(), rest, amounts) && IsMoneyValid(rest);
}

bool CBusinessRule::PayPrices(CGameCreature* creature, const std::vector<uint32_t>& amounts) {
    uint32_t rest = 0;
    // Repeats the test of CanPayPrices because the remainder it works out is the very value to be
    // stored.
    if (!creature || !SubtractPrices(creature->GetMoney(), rest, amounts) || !IsMoneyValid(rest)) return false;
    creature->SetMoney(rest);
    return true;
}

bool CBusinessRule::CanReceivePrices(const CGameCreature* creature, const std::vector<uint32_t>& amounts) {
    uint32_t sum = 0;
    return creature && SumPrices(creature->GetMoney(), sum, amounts) && IsMoneyValid(sum);
}

bool CBusinessRule::MulRate(uint32_t value, uint32_t& out, float rate) {
    // Written as a negation so that a not-a-number rate, for which each comparison is false, is
    // refused along with negative ones.
    if (!(rate >= 0)) return false;
    if (rate == 0) {
        out = 0;
        return true;
    }
    // Only a rate above 1 can push the product past 32 bits. At rate 2 the bound is 2147483648, so
    // 2147483649 is refused here, and 2147483648 itself is stopped by the check on the product.
    if (rate > 1 && value > std::trunc(4294967296.0 / double(rate))) return false;
    const long double product = std::trunc((long double)value * (long double)rate);
    // The bound above lets a product of exactly 2^32 through, which 32 bits cannot hold.
    if (product > (long double)UINT32_MAX) return false;
    out = uint32_t(product);
    return true;
}

bool CBusinessRule::IsInTradeRange(const CGameCreature* a, const CGameCreature* b) {
    if (!a || !b) return false;
    const float dx = a->GetPos().x - b->GetPos().x;
    const float dy = a->GetPos().y - b->GetPos().y;
    // Compares squared distances, 200 x 200 = 40000, which avoids a square root. Height is left
    // out, and a distance of exactly 200 still counts as in range.
    return dx * dx + dy * dy <= 40000.0f;
}

bool CBusinessRule::HasFreeSlots(const CGameCreature* creature, int32_t count, bool normal, bool task) {
    const CItemContainer* items = creature ? creature->GetItems() : nullptr;
    return items && items->GetFreeSlotCount(normal, task) >= count;
}

uint32_t CBusinessRule::GetShopPurchasePrice(const CItemInstance* item) {
    const uint32_t value = item ? GetItemValue(item) : 0;
    // Truncated, then raised to at least 1: a value of 10 gives 3, a value of 3 gives 0.9 and so
    // 1. A null item counts as value 0 and also gives 1.
    const double price = std::trunc(double(value) * double(0.3f));
    return price < 1 ? 1 : uint32_t(price);
}

uint32_t CBusinessRule::GetShopSalePrice(const CItemInstance* item, float rate) {
    const uint32_t value = item ? GetItemValue(item) : 0;
    const int32_t classId = item ? item->GetClassId() : 0;
    uint32_t price = value;
    if (!MulRate(value, price, rate)) {
        BusinessLogError("\xC9\xCC\xB5\xEA\xB3\xF6\xCA\xDB\xB5\xC4\xB5\xC0\xBE\xDF\xBC\xDB\xB8\xF1\xB3\xAC\xB9\xFD\xC9\xCF"
                         "\xCF\xDE\xA3\xA1item=%d \n",
                         classId);
        // When the scaled price does not fit, the shop falls back to the item's plain value.
        price = value;
    }
    // Asking less than the shop pays would let a player buy and sell back at a profit, so the
    // purchase price is the floor. An item worth 100 at rate 0 is logged and sold for 30.
    const uint32_t purchase = GetShopPurchasePrice(item);
    if (price < purchase) {
        BusinessLogError("\xC9\xCC\xB5\xEA\xB3\xF6\xCA\xDB\xB5\xC4\xB5\xC0\xBE\xDF\xBC\xDB\xB8\xF1\xD0\xA1\xD3\xDA\xB5\xC0"
                         "\xBE\xDF\xCA\xD5\xB9\xBA\xBC\xDB\xB8\xF1\xA3\xAC\xCB\xA2\xC7\xAE\xA3\xA1item=%d \n",
                         classId);
        return purchase;
    }
    return price;
}

uint32_t CBusinessRule::GetPointPrice(const SPointShopItem& item, float rate) {
    uint32_t price = 0;
    if (!MulRate(uint32_t(item.pointPrice), price, rate)) {
        BusinessLogError("%s", "\xB3\xF6\xCA\xDB\xB5\xC4\xB5\xC0\xBE\xDF\xB5\xE3\xCA\xFD\xB3\xAC\xB9\xFD\xC9\xCF\xCF\xDE\xA3\xA1");
        // Falls back to the unscaled point price when the scaled one does not fit.
        return uint32_t(item.pointPrice);
    }
    return price;
}

namespace {

// Shared by both CreateShopItem overloads. Gives null without an item system or when the class is
// unknown, so callers must check the result.
std::unique_ptr<CItemInstance> CreateFromSpec(CGsItem* system, int32_t classId, uint16_t attribId, int16_t levelOffset,
                                              uint8_t bind, int32_t lifetime) {
    if (!system) return nullptr;
    const SAttribAddtion* attrib =
        attribId != 0 && system->GetAttribMgr() ? system->GetAttribMgr()->Find(attribId) : nullptr;
    const CItemClass* row = system->FindItemClass(classId);
    if (!row) return nullptr;
    // The spec's offset is relative to the class's own level: an offset of 2 on a level 10 class
    // makes a level 12 item.
    const int32_t level = row->m_ItemLevel + levelOffset;
    if (attrib) return system->CreateItemEx(classId, attrib->FactorColor, attribId, bind, level, uint32_t(lifetime));
    // Reached for attribute id 0, and also when no attribute row was obtained for a nonzero id;
    // the item is then made without one.
    return system->CreateItem(classId, 0, bind, level, uint32_t(lifetime));
}

}  // namespace

std::unique_ptr<CItemInstance> CBusinessRule::CreateShopItem(const SShopItem& spec) {
    return CreateFromSpec(GetItemSystem(), spec.classId, spec.attribId, spec.levelOffset, spec.bind, spec.lifetime);
}

std::unique_ptr<CItemInstance> CBusinessRule::CreateShopItem(const SPointShopItem& spec) {
    return CreateFromSpec(GetItemSystem(), spec.classId, spec.attribId, spec.levelOffset, spec.bind, spec.lifetime);
}

void CBusinessRule::DeleteItem(std::unique_ptr<CItemInstance>& item) {
    if (CGsItem* system = GetItemSystem()) {
        system->DeleteItem(item);
    } else {
        // With no item system to hand the item to, the owning pointer simply frees it.
        item.reset();
    }
}

uint32_t CBusinessRule::ParseUInt(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    if (i < text.size() && text[i] == '+') ++i;
    uint64_t value = 0;
    bool digits = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        digits = true;
        value = value * 10 + uint64_t(text[i] - '0');
        // Checked after each digit, so the 64-bit value cannot overflow however long the text is.
        if (value > UINT32_MAX) return UINT32_MAX;
    }
    // No digits at all gives 0, which covers an empty text and one that starts with a minus sign;
    // "12abc" gives 12.
    return digits ? uint32_t(value) : 0;
}

uint32_t CBusinessRule::ParseMoney(std::string& gold, std::string& silver, std::string& copper) {
    uint32_t g = gold.empty() ? 0 : ParseUInt(gold);
    uint32_t s = silver.empty() ? 0 : ParseUInt(silver);
    uint32_t c = copper.empty() ? 0 : ParseUInt(copper);
    // 429496 is the most whole gold that fits in 32 bits: 4,294,960,000 copper. The text is
    // rewritten along with the number so that both show the same amount.
    if (g > 429496) {
        g = 429496;
        gold = "429496";
    }
    if (s > 99) {
        s = 99;
        silver = "99";
    }
    if (c > 99) {
        c = 99;
        copper = "99";
    }
    const uint32_t goldCopper = g * 10000u;
    const uint32_t amount = c + s * 100u + goldCopper;
    // Only the last addition can wrap, and a wrapped sum falls below its gold part. 429496 gold,
    // 72 silver and 95 copper is exactly 4294967295; one copper more wraps to 0 and is reported as
    // UINT32_MAX, which IsMoneyValid refuses.
    return amount < goldCopper ? UINT32_MAX : amount;
}

// Splits by remainder: 123456 copper becomes "12", "34" and "56". The parts are not padded with
// zeros.
void CBusinessRule::FormatMoney(uint32_t amount, std::string& gold, std::string& silver, std::string& copper) {
    gold = std::to_string(amount / 10000);
    silver = std::to_string(amount % 10000 / 100);
    copper = std::to_string(amount % 100);
}

// ---- the system ----

CGameSystemBusiness::CGameSystemBusiness() = default;

CGameSystemBusiness::~CGameSystemBusiness() {
    // The lookup keeps the system it found, so it has to let go of this one before the object is
    // gone.
    g_BusinessLookup.Forget(this);
}

CGameSystemBusiness* GetBusinessSystem(const CGameWorld* world) {
    return static_cast<CGameSystemBusiness*>(g_BusinessLookup.Find(world));
}

CGameSystemBusiness* GetBusinessSystem() { return GetBusinessSystem(GetMainGameWorld()); }

// Only Init reads these, so they must be set before it runs.
void CGameSystemBusiness::SetTableDirs(std::string localeDir, std::string commonDir) {
    m_strLocaleDir = std::move(localeDir);
    m_strCommonDir = std::move(commonDir);
}

bool CGameSystemBusiness::Init(qv_base::QvIni*) {
    const std::string localeDir = m_strLocaleDir.empty() ? GetLocaleResDir() : m_strLocaleDir;
    const std::string commonDir = m_strCommonDir.empty() ? GetCommonResDir() : m_strCommonDir;
    // Shops come from the common directory, point pages from the locale one. If the shop table
    // fails, the point shop table is not read at all.
    return LoadShopTable(commonDir + SHOP_TABLE) && LoadPointShopTable(localeDir + POINT_TABLE);
}

bool CGameSystemBusiness::LoadShopTable(const std::string& fileName) {
    CGameCsvTable table;
    if (!table.Load(fileName, "ID", "table")) {
        BusinessLogError("[CGameSystemBusiness::Init] cannot load %s\n", fileName.c_str());
        return false;
    }
    for (int32_t line = table.GetFirstDataLine(); line < table.GetLineCount(); ++line) {
        // Used for log messages only, which count the first data row as 3.
        const int32_t i = line - table.GetFirstDataLine();
        SNpcShop shop;
        const std::vector<std::string> owners = Split(table.GetCell(line, "OwnerID"), LIST_SEPARATORS);
        shop.id = table.GetInt(line, "ID");
        shop.name = table.GetCell(line, "Name");
        shop.saleRate = float(table.GetInt(line, "SaleAgio"));
        std::vector<std::string> limited = Split(table.GetCell(line, "LimitItems"), LIST_SEPARATORS);
        // Refusing the load here leaves fewer than SHOP_MAX_ITEMS limited items in any stored
        // shop, so the subtraction that trims the sale items further down cannot go below zero.
        if (limited.size() >= SHOP_MAX_ITEMS) {
            limited.resize(SHOP_MAX_ITEMS);
            BusinessLogError("NPC\xC9\xCC\xB5\xEA\xCE\xEF\xC6\xB7\xCC\xAB\xB6\xE0\xB3\xAC\xB9\xFD\xD7\xEE\xB4\xF3\xC9\xCF"
                             "\xCF\xDE[%d]",
                             int32_t(limited.size()));
            return false;
        }
        for (const std::string& piece : limited) {
            const std::vector<std::string> parts = Split(piece.c_str(), ":");
            SLimitItem item;
            // Split drops empty pieces, so the colons are counted as well: "1001::60:5" yields
            // three parts but has three colons and is refused. The size test comes first because
            // Parse needs parts[0].
            if (parts.size() != 3 || std::count(piece.begin(), piece.end(), ':') != 2 || !item.spec.Parse(parts[0])) {
                BusinessLogError("%s%d\xD0\xD0\xB8\xF1\xCA\xBD\xB4\xED\xCE\xF3!\n", fileName.c_str(), i + 3);
                return false;
            }
            const int64_t seconds = int64_t(CBusinessRule::ParseUInt(parts[1]));
            // The table gives seconds and the item keeps milliseconds: 60 becomes 60000. The
            // product is made in 64 bits and capped, and 0 seconds means that the item never
            // restocks.
            item.interval = seconds * 1000 > INT32_MAX ? INT32_MAX : int32_t(seconds * 1000);
            item.maxStock = int32_t(std::min<uint32_t>(CBusinessRule::ParseUInt(parts[2]), INT32_MAX));
            // The stock field keeps its default of 0, so a stock copied from this shop starts
            // empty and fills through Tick.
            shop.limitItems.push_back(item);
        }
        for (const std::string& piece : Split(table.GetCell(line, "SaleItems"), LIST_SEPARATORS)) {
            SShopItem item;
            if (!item.Parse(piece)) {
                BusinessLogError("%s\xB5\xDA%d\xD0\xD0\xB8\xF1\xCA\xBD\xB4\xED\xCE\xF3!\n", fileName.c_str(), i + 3);
                return false;
            }
            shop.saleItems.push_back(item);
        }
        // Limited items keep their places and sale items give way: 30 limited and 40 sale items
        // leave 18 sale items.
        if (shop.saleItems.size() + shop.limitItems.size() >= SHOP_MAX_ITEMS)
            shop.saleItems.resize(SHOP_MAX_ITEMS - shop.limitItems.size());
        for (const std::string& owner : owners) {
            const int32_t id = int32_t(std::strtol(owner.c_str(), nullptr, 10));
            // Each owner gets its own copy of the shop, and a later row naming the same owner
            // replaces the earlier one. Owner texts that read as 0 are skipped.
            if (id != 0) m_Shops[id] = shop;
        }
    }
    return true;
}

bool CGameSystemBusiness::LoadPointShopTable(const std::string& fileName) {
    CGameCsvTable table;
    if (!table.Load(fileName, "ID", "table")) {
        BusinessLogError("[CGameSystemBusiness::Init] cannot load %s\n", fileName.c_str());
        return false;
    }
    for (int32_t line = table.GetFirstDataLine(); line < table.GetLineCount(); ++line) {
        const int32_t i = line - table.GetFirstDataLine();
        SPointShopType page;
        page.typeName = table.GetCell(line, "TypeName");
        for (const std::string& piece : Split(table.GetCell(line, "SaleItems"), LIST_SEPARATORS)) {
            SPointShopItem item;
            if (!item.Parse(piece)) {
                BusinessLogError("%s\xB5\xDA%d\xD0\xD0\xB8\xF1\xCA\xBD\xB4\xED\xCE\xF3!\n", fileName.c_str(), i + 3);
                return false;
            }
            page.items.push_back(item);
        }
        // A page is added only once all its items have parsed. Pages are appended, so loading a
        // table again adds its pages a second time.
        m_PointShop.push_back(std::move(page));
    }
    return true;
}

void CGameSystemBusiness::Tick(int32_t ms) {
    // A negative step would turn into a huge unsigned one in Restock.
    if (ms <= 0) return;
    for (auto& [id, stock] : m_Stocks)
        for (SLimitItem& item : stock.items) item.Restock(uint32_t(ms));
}

bool CGameSystemBusiness::IsShopOwner(const CGameCreature* npc) const {
    return npc && m_Shops.count(npc->GetNpcId()) != 0;
}

// Uses two different keys: the shop is found by the NPC's table id, the stock by its object id, so
// NPCs of one kind share a shop but sell from separate stocks. A shop without an opened stock
// still returns true, with *stock set to null.
bool CGameSystemBusiness::FindShop(const CGameCreature* npc, const SNpcShop** shop, SShopStock** stock) {
    if (!npc) return false;
    auto it = m_Shops.find(npc->GetNpcId());
    if (it == m_Shops.end()) return false;
    if (shop) *shop = &it->second;
    if (stock) {
        auto found = m_Stocks.find(npc->GetId());
        *stock = found == m_Stocks.end() ? nullptr : &found->second;
    }
    return true;
}

SShopStock* CGameSystemBusiness::OpenStock(const CGameCreature* npc) {
    const SNpcShop* shop = nullptr;
    SShopStock* stock = nullptr;
    if (!FindShop(npc, &shop, &stock)) return nullptr;
    if (stock) return stock;
    // Map entries do not move when others are added, so the returned pointer stays good while its
    // entry exists.
    SShopStock& made = m_Stocks[npc->GetId()];
    made.name = shop->name;
    made.items = shop->limitItems;
    return &made;
}

// The indices count within the stock's own items, as CollectPurchase returns them in limited, not
// within the shop's whole offer. An index listed twice takes two units. The count is not checked
// against zero here, so the list should come from CollectPurchase on the same, unchanged stock.
void CGameSystemBusiness::TakeStock(SShopStock* stock, const std::vector<int32_t>& indices) {
    if (!stock) return;
    for (int32_t index : indices)
        if (index >= 0 && size_t(index) < stock->items.size()) --stock->items[size_t(index)].stock;
}

bool CGameSystemBusiness::CollectPurchase(const SNpcShop& shop, const SShopStock* stock,
                                          const std::vector<int32_t>& indices, std::vector<SShopItem>& specs,
                                          std::vector<int32_t>& limited, std::vector<std::string>& soldOut) {
    // The stock itself stays untouched, so repeated requests are counted here. With 2 units left
    // and the same index asked for three times, two specs are gathered and the third request lands
    // in soldOut.
    std::map<int32_t, int32_t> taken;   // limited index -> units gathered in this request
    for (int32_t index : indices) {
        if (index < 0) continue;
        if (size_t(index) < shop.saleItems.size()) {
            specs.push_back(shop.saleItems[size_t(index)]);
            continue;
        }
        // The offer is numbered with sale items first and limited items after them: with 5 sale
        // items, index 7 is limited item 2.
        const int32_t li = index - int32_t(shop.saleItems.size());
        // Limited indices are passed over without a soldOut entry when no stock is open or the
        // index lies past its end.
        if (!stock || size_t(li) >= stock->items.size()) continue;
        const SLimitItem& item = stock->items[size_t(li)];
        int32_t& count = taken[li];
        if (count < item.stock) {
            specs.push_back(item.spec);
            // Only limited items add an entry here, so positions in limited do not line up with
            // positions in specs.
            limited.push_back(li);
            ++count;
        } else {
            CGsItem* system = GetItemSystem();
            const CItemClass* row = system ? system->FindItemClass(item.spec.classId) : nullptr;
            soldOut.push_back(row ? row->Name : std::string());
        }
    }
    return true;
}

// ---- the dialogue entry ----

std::string CNpcShopEntry::BuildText(int32_t tableId, int32_t objectId) {
    const std::string ids = std::to_string(tableId) + "&owner_object_id=" + std::to_string(objectId);
    // Begins with the quote that closes the text attribute and stops inside fontsize, whose
    // closing quote comes with the hlink part that follows.
    const std::string fonts = "\" font=\"" + Text("font_title") + "\" fontsize=\"" + Text("font_s_17");
    return "<Line/><Line><Items> <Item type=\"TEXT\" text=\"" + Text("msg_business_buy_item") + fonts +
           "\" hlink=\"String:npc_shop:buy?owner_table_id=" + ids + "\" /> </Items></Line>" +
           "<Line/><Line><Items> <Item type=\"TEXT\" text=\"" + Text("msg_business_sale_item") + fonts +
           "\" hlink=\"String:npc_shop:sale?owner_table_id=" + ids + "\" /> </Items></Line>";
}

bool CNpcShopEntry::GetEntryText(CGameCreature* owner, int32_t, char* buffer, int32_t size) {
    if (!owner || !buffer || size <= 0) return false;
    const std::string text = BuildText(owner->GetNpcId(), owner->GetId());
    // The terminating zero needs a byte too, so a buffer of 100 takes at most 99 characters. A
    // longer text is refused whole, since a cut one would be broken markup.
    if (text.size() >= size_t(size)) return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

// Hands the registry a factory rather than an object; each call of it makes a new entry owned by
// the caller.
void RegisterShopEntry() {
    (void)RegisterNpcEntry(CNpcShopEntry::KEYWORD, [] { return std::make_unique<CNpcShopEntry>(); });
}
