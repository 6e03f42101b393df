/*
 * Writes the sample shop tables, PK script and popup row, supplies their texts, checks a folder's
 * shop and PK data, and prints the shop of one NPC with its prices. The writing functions only
 * produce files; CheckEconomyData and ShowShop read such data back by starting the game's own
 * systems through small subclasses that fill in the overrides. ShowShop depends on order: log,
 * resource tables, text lookup and item system are set up one after the other, the shop tables are
 * read on top of them, and the global state is undone in reverse at the end.
 */
#include "qvres_economy.h"

#include "gs_battle.h"
#include "gs_business.h"
#include "gs_item_system.h"
#include "qv_ini.h"
#include "qv_log.h"
#include "qv_script_mgr.h"
#include "qv_smart_ptr.h"
#include "res_language.h"
#include "res_loader.h"
#include "res_sample_data.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

// The shop of NPC 1 (and 2): four plain items, a green sword (attribute 0,
// level +2) and two limited ones that come back every minute and every two.
constexpr const char* SAMPLE_SHOP_TABLE =
    "ID,OwnerID,Name,SaleAgio,SaleItems,LimitItems\r\n"
    "1,1;2,Sample store,2,\"1001;1002;2001;2002;1003,0,2,0,1,0,0,0,0,0;1101,0,0,0,0,0,0,2,6,0;1201,0,0,0,0,0,0,5,1,0\",\"2003:60:5;2101:120:2\"\r\n";

// Twelve types, so that the type list scrolls; the first two hold the
// swords and the potions, the others one item each.
constexpr const char* SAMPLE_POINT_TABLE =
    "ID,TypeName,SaleItems\r\n"
    "1,Weapons,\"1001,100;1002,0,0,0,1,0,0,150\"\r\n"
    "2,Goods,\"2001,10;2002,12\"\r\n"
    "3,Pills,\"2003,20\"\r\n"
    "4,Charms,\"2101,30\"\r\n"
    "5,Blades,\"1003,120\"\r\n"
    "6,Robes,\"1101,80\"\r\n"
    "7,Rings,\"1201,90\"\r\n"
    "8,Tonics,\"2001,8\"\r\n"
    "9,Elixirs,\"2002,11\"\r\n"
    "10,Scrolls,\"2003,25\"\r\n"
    "11,Talismans,\"2101,35\"\r\n"
    "12,Treasures,\"1002,160\"\r\n";

// Goes to the path CGsBattle::SCRIPT_NAME under the common folder. Each rate list holds one entry
// per colour in the order given in its first line, so the three positions must stay filled when a
// value is changed: the middle entries 10, 5, 5 and 5 belong together.
constexpr const char* SAMPLE_BATTLE_SCRIPT =
    "-- PK settings: punishments of a killed player by colour (white, yellow, red).\n"
    "PkPunish_DropMainTrump = false\n"
    "PkPunish_DropSubTrump = false\n"
    "DeBuffWeakTime = 30000\n"
    "Ectype_MinRiderLevel = 30\n"
    "PkPunish_GoldRate = {0, 10, 30}\n"
    "PkPunish_ExpRate = {0, 5, 20}\n"
    "PkPunish_NimbusRate = {0, 5, 10}\n"
    "PkPunish_DropEquipmentRate = {0, 5, 25}\n";

// Replaces the file at path, creating its folders first. Binary mode matters because the tables
// carry their own "\r\n", which text mode would turn into "\r\r\n" on Windows.
bool WriteText(const std::filesystem::path& path, const char* text, std::string* error) {
    std::error_code ec;
    // The result in ec is not looked at: if the folder cannot be made, opening the file fails and
    // is reported below.
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    // A failed open leaves the stream in a failed state and the output above then does nothing, so
    // one test covers both. The error pointer may be null.
    if (!file) {
        if (error) *error = "cannot write " + path.string();
        return false;
    }
    return true;
}

// Shutdown is empty here, and neither CheckEconomyData nor ShowShop calls it; the tables go when
// the local object is destroyed.
class CCheckBusiness final : public CGameSystemBusiness {
public:
    void Shutdown() override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
};

// Unlike CCheckBusiness this keeps the inherited Shutdown, which CheckEconomyData calls. Tick does
// nothing, as the check runs no frames.
class CCheckBattle final : public CGsBattle {
public:
    void Tick(int32_t) override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
};

// Connects the shop's item and price rules to the item system that ShowShop has started, through
// which CreateShopItem can find the item classes.
class CCheckRule final : public CBusinessRule {
public:
    explicit CCheckRule(CGsItem* items) : m_pItems(items) {}
    CGsItem* GetItemSystem() override { return m_pItems; }

private:
    // Borrowed: the item system must outlive the rule.
    CGsItem* m_pItems;
};

}  // namespace

// The list is built on the first call and lives to the end of the program, so callers may keep the
// reference. When editing a text, note that a hex escape swallows every hex digit that follows it:
// a digit or a letter from a to f directly after one has to be written as an escape too, or the
// literal has to be split.
const std::vector<std::pair<std::string, std::string>>& SampleEconomyTexts() {
    static const std::vector<std::pair<std::string, std::string>> texts = {
        // The PK modes, the duel refusals and a mode out of range.
        {"MSG_PK_MONSTER", "\xB9\xD6\xCE\xEF\xC4\xA3\xCA\xBD"},
        {"MSG_PK_ENEMY", "\xB5\xD0\xB6\xD4\xC4\xA3\xCA\xBD"},
        {"MSG_PK_TEAM", "\xD7\xE9\xB6\xD3\xC4\xA3\xCA\xBD"},
        {"MSG_PK_GUILD", "\xB0\xEF\xC5\xC9\xC4\xA3\xCA\xBD"},
        {"MSG_PK_FREE", "\xD7\xD4\xD3\xC9\xC4\xA3\xCA\xBD"},
        {"MSG_ITEM_TYPE_ERROR", "\xC0\xE0\xD0\xCD\xB4\xED\xCE\xF3"},
        {"MSG_DUEL_ERROR1", "\xC4\xE3\xD5\xFD\xD4\xDA\xD5\xBD\xB6\xB7\xD6\xD0\xA3\xAC\xB2\xBB\xC4\xDC\xC7\xD0\xB4\xE8"},
        {"MSG_DUEL_ERROR2", "\xB6\xD4\xB7\xBD\xD5\xFD\xD4\xDA\xD5\xBD\xB6\xB7\xD6\xD0"},
        {"MSG_DUEL_ERROR3", "\xC4\xE3\xD2\xD1\xBE\xAD\xD4\xDA\xC7\xD0\xB4\xE8\xD6\xD0"},
        {"MSG_DUEL_ERROR4", "\xB6\xD4\xB7\xBD\xD2\xD1\xBE\xAD\xD4\xDA\xC7\xD0\xB4\xE8\xD6\xD0"},
        {"MSG_DUEL_ERROR5", "\xBE\xE0\xC0\xEB\xCC\xAB\xD4\xB6\xA3\xAC\xB2\xBB\xC4\xDC\xC7\xD0\xB4\xE8"},
        {"msg_user_dead", "\xD2\xD1\xBE\xAD\xCB\xC0\xCD\xF6\xA3\xAC\xB2\xBB\xC4\xDC\xC7\xD0\xB4\xE8"},
        // The links of the shop, bank, mail and auction NPCs.
        {"msg_business_buy_item", "\xB9\xBA\xC2\xF2\xCE\xEF\xC6\xB7"},
        {"msg_business_sale_item", "\xB3\xF6\xCA\xDB\xCE\xEF\xC6\xB7"},
        {"MSG_BANK", "\xB4\xF2\xBF\xAA\xB2\xD6\xBF\xE2"},
        {"MSG_BANK_SETPWD", "\xC9\xE8\xD6\xC3\xB2\xD6\xBF\xE2\xC3\xDC\xC2\xEB"},
        {"msg_mail_hlink", "\xCA\xD5\xB7\xA2\xD3\xCA\xBC\xFE"},
        {"msg_auction_hlink", "\xC5\xC4\xC2\xF4\xD0\xD0"},
        {"msg_auction_get_link", "\xC1\xEC\xC8\xA1\xC5\xC4\xC2\xF4\xCE\xEF\xC6\xB7"},
        // The shop windows' refusals and the sale confirmation.
        {"msg_business_max_buy_one_time", "\xD2\xBB\xB4\xCE\xD7\xEE\xB6\xE0\xB9\xBA\xC2\xF2\x32\x34\xBC\xFE\xCE\xEF\xC6\xB7"},
        {"msg_business_no_credit", "\xC4\xE3\xB5\xC4\xCA\xC6\xC1\xA6\xC9\xF9\xCD\xFB\xB2\xBB\xD7\xE3\xA3\xAC\xB2\xBB\xC4\xDC\xB9\xBA\xC2\xF2"},
        {"msg_business_no_contribute", "\xC4\xE3\xB5\xC4\xB0\xEF\xC5\xC9\xB9\xB1\xCF\xD7\xB2\xBB\xD7\xE3\xA3\xAC\xB2\xBB\xC4\xDC\xB9\xBA\xC2\xF2"},
        {"msg_business_no_money", "\xC4\xE3\xB5\xC4\xBD\xF0\xC7\xAE\xB2\xBB\xD7\xE3"},
        {"msg_business_bag_full", "\xC4\xE3\xB5\xC4\xB0\xFC\xB9\xFC\xBF\xD5\xBC\xE4\xB2\xBB\xD7\xE3"},
        {"msg_business_sale_max", "\xD2\xBB\xB4\xCE\xD7\xEE\xB6\xE0\xB3\xF6\xCA\xDB\x32\x34\xBC\xFE\xCE\xEF\xC6\xB7"},
        {"msg_sale_item_conform", "\xD5\xE2\xBC\xFE\xCE\xEF\xC6\xB7\xBA\xDC\xD5\xE4\xB9\xF3\xA3\xAC\xC8\xB7\xB6\xA8\xD2\xAA\xB3\xF6\xCA\xDB\xC2\xF0\xA3\xBF"},
        {"msg_business_money_overflow", "\xB3\xF6\xCA\xDB\xBA\xF3\xBD\xF0\xC7\xAE\xB3\xAC\xB3\xF6\xC9\xCF\xCF\xDE"},
        // Player trade: the request, the answer box, the window's names, refusals and button hints.
        {"msg_trade_invite", "\xC4\xE3\xCF\xF2\x25\x73\xB7\xA2\xB3\xF6\xC1\xCB\xBD\xBB\xD2\xD7\xC7\xEB\xC7\xF3"},
        {"msg_trade_affirm", "\x25\x73\xCF\xEB\xD3\xEB\xC4\xE3\xBD\xBB\xD2\xD7\xA3\xAC\xCA\xC7\xB7\xF1\xCD\xAC\xD2\xE2\xA3\xBF"},
        {"msg_trade_other_label", "\x25\x73\xB5\xC4\xCE\xEF\xC6\xB7"},
        {"msg_trade_self_label", "\x25\x73\xB5\xC4\xCE\xEF\xC6\xB7"},
        {"msg_trade_no_money", "\xC4\xE3\xB5\xC4\xBD\xF0\xC7\xAE\xB2\xBB\xD7\xE3"},
        {"msg_trade_no_point", "\xC4\xE3\xB5\xC4\xB5\xE3\xCA\xFD\xB2\xBB\xD7\xE3"},
        {"msg_trade_is_locked", "\xBD\xBB\xD2\xD7\xD2\xD1\xCB\xF8\xB6\xA8\xA3\xAC\xB2\xBB\xC4\xDC\xD4\xD9\xB8\xC4\xB6\xAF\xCE\xEF\xC6\xB7"},
        {"msg_trade_item_can_not_trade", "\xD5\xE2\xBC\xFE\xCE\xEF\xC6\xB7\xB2\xBB\xC4\xDC\xBD\xBB\xD2\xD7"},
        {"msg_business_trade_conform_trade", "\xC8\xB7\xC8\xCF\xD5\xE2\xB4\xCE\xBD\xBB\xD2\xD7"},
        {"msg_business_lock_item_first", "\xC7\xEB\xCF\xC8\xCB\xF8\xB6\xA8\xBD\xBB\xD2\xD7\xCE\xEF\xC6\xB7"},
        {"msg_business_waitting_other_lock_item", "\xB5\xC8\xB4\xFD\xB6\xD4\xB7\xBD\xCB\xF8\xB6\xA8\xCE\xEF\xC6\xB7"},
        {"msg_business_lock_item", "\xCB\xF8\xB6\xA8\xBD\xBB\xD2\xD7\xCE\xEF\xC6\xB7"},
        {"msg_business_already_lock_item", "\xCE\xEF\xC6\xB7\xD2\xD1\xBE\xAD\xCB\xF8\xB6\xA8"},
        // The point shop: level refusals, the price line and the purchase questions.
        {"msg_point_shop_open_lev_limit", "\xC4\xE3\xB5\xC4\xB5\xC8\xBC\xB6\xB2\xBB\xD7\xE3\xA3\xAC\xB2\xBB\xC4\xDC\xB4\xF2\xBF\xAA\xB5\xE3\xCA\xFD\xC9\xCC\xB3\xC7"},
        {"msg_point_shop_buy_lev_limit", "\xC4\xE3\xB5\xC4\xB5\xC8\xBC\xB6\xB2\xBB\xD7\xE3\xA3\xAC\xB2\xBB\xC4\xDC\xD4\xDA\xB5\xE3\xCA\xFD\xC9\xCC\xB3\xC7\xB9\xBA\xC2\xF2"},
        {"msg_point_shop_point", "\xB5\xE3\xCA\xFD\xA3\xBA"},
        {"msg_point_shop_buy1", "\xC8\xB7\xB6\xA8\xB9\xBA\xC2\xF2\x25\x64\xB8\xF6\x25\x73\xC2\xF0\xA3\xBF"},
        {"msg_point_shop_buy2", "\xC8\xB7\xB6\xA8\xB9\xBA\xC2\xF2\x25\x64\xB7\xDD\xA3\xA8\xB9\xB2\x25\x64\xB8\xF6\xA3\xA9\x25\x73\xC2\xF0\xA3\xBF"},
    };
    return texts;
}

// The shop table and the battle script go under "common", the point table under the sample
// region's folder. Writing stops at the first failure, so error names that file, later ones are
// not attempted and earlier ones stay on disk.
bool WriteSampleEconomyData(const std::string& dataDir, std::string* error) {
    const std::filesystem::path local = std::filesystem::path(dataDir) / "local";
    return WriteText(local / "common" / CGameSystemBusiness::SHOP_TABLE, SAMPLE_SHOP_TABLE, error) &&
           WriteText(local / SAMPLE_RES_REGION / CGameSystemBusiness::POINT_TABLE, SAMPLE_POINT_TABLE, error) &&
           WriteText(local / "common" / CGsBattle::SCRIPT_NAME, SAMPLE_BATTLE_SCRIPT, error);
}

bool CheckEconomyData(const SResDirs& dirs) {
    CCheckBusiness business;
    business.SetTableDirs(dirs.local, dirs.common);
    bool ok = business.Init(nullptr);
    CCheckBattle battle;
    battle.SetConfigDirs(dirs.local, dirs.common);
    // The call stands to the left of "&& ok" so that the battle system is started even when the
    // shop tables have failed, and one run can report the problems of both. With the operands
    // swapped, a bad shop table would hide a bad battle script.
    ok = battle.Init(nullptr) && ok;
    // Runs whether or not Init succeeded.
    battle.Shutdown();
    return ok;
}

// Appends where WriteText replaces, so popmenu.csv has to be written first and has to end with a
// line break, or the new row would run into the last one. Each further call adds the row again. No
// folder is created here: without the region's "table" folder the open fails and the function
// returns false.
bool WriteSampleTradePopupRows(const std::string& dataDir, const std::string& region, std::string* error) {
    // The trade client's entry on another player's menu, added by key ("builtin").
    const char* const rows = "Trade,\xBD\xBB\xD2\xD7,,,0,100,#FF000000,#FFFFD080\r\n";
    const std::filesystem::path path = std::filesystem::path(dataDir) / "local" / region / "table" / "popmenu.csv";
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << rows;
    if (out) return true;
    if (error) *error = "cannot append to " + path.string();
    return false;
}

int ShowShop(const std::string& id, const std::string& dataDir, const std::string& region, std::ostream& out,
             std::ostream& err) {
    char* end = nullptr;
    const long owner = std::strtol(id.c_str(), &end, 10);
    // strtol stops at the first character it cannot use, so "12x" leaves end on the "x" and is
    // refused with status 2. The empty text needs its own test, because there end already points
    // at the terminator.
    if (id.empty() || *end != 0) {
        err << "qvres: shop needs an NPC table id\n";
        return 2;
    }
    const SResDirs dirs = ResDirsFor(dataDir, region);
    std::error_code ec;
    // The form with an error code returns false when the query itself fails, where the other form
    // would throw.
    if (!std::filesystem::is_directory(dirs.common, ec)) {
        err << "qvres: " << dataDir << " is no data folder\n";
        return 1;
    }
    // The tables' own complaints go to a log nobody reads: what fails is said below.
    qv_base::SmartPtr<qv_base::QvLog> root(new qv_base::QvLog("root"));
    qv_base::qvLogSetRoot(root, {});
    SResLoadOptions options;
    // Together with the ignored result this lets the command go on past a table that does not
    // load; the Init calls below decide whether enough is there to show a shop.
    options.bKeepGoing = true;
    (void)LoadAllResTables(dirs.language.c_str(), dirs.local.c_str(), dirs.common.c_str(), options);
    qv_base::QvIni ini;
    qv_base::QvScriptMgr scripts;
    // The outcome is only stored here and tested further down, so that even a failed script start
    // passes through the cleanup at the end.
    const bool scriptsReady = ini.LoadFromString("[script]\nlanguage = \"lua\"\nlog = false\n") && scripts.Init(&ini);
    // Item texts come from the message tables loaded above, so the lookup is taken away again
    // before those tables are released.
    SetItemTextLookup(&GetMessageText);
    CGsItem items;
    items.SetResDirs({dirs.language, dirs.local, dirs.common});
    // The item system gets a pointer to scripts, which is declared earlier and therefore destroyed
    // later.
    items.SetScriptMgr(&scripts);
    // Makes the local object the global item system for the time of this command. It has to be
    // withdrawn before the function returns, or the global pointer would dangle.
    SetItemSystem(&items);
    CCheckBusiness business;
    business.SetTableDirs(dirs.local, dirs.common);
    int status = 0;
    // Each branch is tried only when the ones before it went well, so a failure prints one
    // message, the first cause, and every path leads down to the same cleanup.
    if (!scriptsReady || !items.Init()) {
        err << "qvres: the item tables of " << dataDir << " do not load (qvres check " << dataDir << ")\n";
        status = 1;
    } else if (!business.Init(nullptr)) {
        err << "qvres: the shop tables of " << dataDir << " do not load (qvres check " << dataDir << ")\n";
        status = 1;
    } else if (!business.GetShops().count(int32_t(owner))) {
        err << "qvres: NPC " << owner << " owns no shop in " << dataDir << "\n";
        status = 1;
    } else {
        // at cannot throw, since the branch above has ruled out an NPC without a shop.
        const SNpcShop& shop = business.GetShops().at(int32_t(owner));
        CCheckRule rule(&items);
        out << "shop " << shop.id << " \"" << shop.name << "\" of NPC " << owner << ", sale rate " << shop.saleRate
            << "\n";
        // Prints one item without a line break: the loops below end the line themselves, the
        // second one after adding stock and interval. An id that yields no item prints ": no such
        // item" and the listing goes on.
        auto line = [&](const SShopItem& spec, const char* prefix) {
            // The instance exists only to be priced: the rule creates it from the row, so that
            // level and attributes count, and gets it back at the end of the lambda.
            std::unique_ptr<CItemInstance> item = rule.CreateShopItem(spec);
            out << prefix << spec.classId;
            if (!item) {
                out << ": no such item\n";
                return;
            }
            std::string g, s, c;
            // The sale price depends on the shop's rate, the purchase price below does not. Both
            // calls fill the same three strings, so the first price has to be printed before the
            // second call overwrites them.
            CBusinessRule::FormatMoney(CBusinessRule::GetShopSalePrice(item.get(), shop.saleRate), g, s, c);
            out << " \"" << item->GetItemClass()->Name << "\" level " << int(item->m_Level) << ": sells for " << g << "g "
                << s << "s " << c << "c";
            CBusinessRule::FormatMoney(CBusinessRule::GetShopPurchasePrice(item.get()), g, s, c);
            out << ", bought back for " << g << "g " << s << "s " << c << "c";
            rule.DeleteItem(item);
        };
        for (const SShopItem& spec : shop.saleItems) {
            line(spec, "  sale ");
            out << "\n";
        }
        for (const SLimitItem& limited : shop.limitItems) {
            line(limited.spec, "  limited ");
            // The interval is held in thousandths of a second and divided as a whole number: 60000
            // prints as 60 s, 1500 as 1 s.
            out << "; up to " << limited.maxStock << ", one every " << limited.interval / 1000 << " s\n";
        }
    }
    // Reached on success and on each failure after the log was installed. The item system goes
    // before the lookup and tables it uses, and the log goes last so that the other steps can
    // still write to it.
    items.Shutdown();
    SetItemSystem(nullptr);
    SetItemTextLookup(nullptr);
    ReleaseAllResTables();
    qv_base::qvLogSetRoot({}, {});
    return status;
}
