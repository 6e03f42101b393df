// The sample set's additions for item tooltips: the language texts every
// tooltip line reads, and items of the kinds only a tooltip tells apart.
#include "item_sample_data.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The list is a function-local static, so it is built on the first call and callers share that one
// copy by reference. The conversions in a text are a contract with the code that formats it:
// MSG_PRETIME_1 takes three %d, MSG_PRETIME_6 a single %.1f and MSG_TIMELIMIT five integers, so a
// text may be reworded but must keep their number, order and types. A hex escape takes in all the
// hex digits that follow it, so a GBK byte must not be followed directly by 0-9 or a-f in the same
// literal.
const std::vector<std::pair<std::string, std::string>>& SampleItemTipTexts() {
    // GBK texts of the tooltip's titles, lines, units, the time families
    // (pre-act, loading, cooldown, remaining cooldown), requirements, binds,
    // prices, suits, gems, element and equipment part names.
    static const std::vector<std::pair<std::string, std::string>> texts = {
        {"font_s_12", "12"},
        {"MSG_ITEM_LEVEL_IS", " \xB5\xDA%d\xD6\xD8"},
        {"MSG_ENCHANT", "\xD2\xD1\xB8\xBD\xC4\xA7"},
        {"MSG_ITEM_BINDED", "\xD2\xD1\xB0\xF3\xB6\xA8"},
        {"MSG_ITEM_BIND_PICK", "\xCA\xB0\xC8\xA1\xBA\xF3\xB0\xF3\xB6\xA8"},
        {"MSG_ITEM_BIND_EQUIP", "\xD7\xB0\xB1\xB8\xBA\xF3\xB0\xF3\xB6\xA8"},
        {"MSG_ITEM_PRICE", "\xBC\xDB\xB8\xF1\xA3\xBA"},
        {"MSG_ITEM_PRICE_ALL", "\xD7\xDC\xBC\xDB\xA3\xBA"},
        {"msg_bussiness_need_credit", "\xB9\xBA\xC2\xF2\xD0\xE8\xC7\xF3\xA3\xBA"},
        {"msg_bussiness_need_credit2", "%s\xC9\xF9\xCD\xFB\xB4\xEF\xB5\xBD%s"},
        {"msg_credit_show_0", "\xC4\xB0\xC9\xFA"},
        {"msg_credit_show_1", "\xC0\xE4\xB5\xAD"},
        {"msg_credit_show_2", "\xD6\xD0\xC1\xA2"},
        {"msg_credit_show_3", "\xD3\xD1\xC9\xC6"},
        {"msg_credit_show_4", "\xC7\xD7\xBD\xFC"},
        {"msg_credit_show_5", "\xD7\xF0\xBE\xB4"},
        {"msg_credit_show_6", "\xBE\xB4\xD6\xD8"},
        {"msg_credit_show_7", "\xB3\xE7\xBE\xB4"},
        {"msg_credit_show_8", "\xB3\xE7\xB0\xDD"},
        {"msg_credit_show_9", "\xB4\xAB\xC6\xE6"},
        {"msg_credit_show_10", "\xD6\xC1\xD7\xF0"},
        {"msg_bussiness_need_guildcontribute", "\xB0\xEF\xBB\xE1\xB9\xB1\xCF\xD7\xB4\xEF\xB5\xBD%d"},
        {"MSG_TRUMP_DMGLEV_HINT", " \xC9\xCB\xBA\xA6\xB5\xC8\xBC\xB6%d"},
        {"MSG_ITEM_NIMBUS_IS", "\xC1\xE9\xC6\xF8\xA3\xBA%u/%u"},
        {"MSG_ITEM_MAX_UPDATE_LEV", "\xD7\xEE\xB8\xDF\xBF\xC9\xC9\xFD\xD6\xC1\xB5\xDA%d\xD6\xD8"},
        {"MSG_TRUMP_VALID_LEV", "\xD3\xD0\xD0\xA7\xD6\xD8\xCA\xFD\xA3\xBA%d"},
        {"MSG_ITEM_SMITHING_FAIL_COUNT", "\xB6\xCD\xD4\xEC\xCA\xA7\xB0\xDC\xB4\xCE\xCA\xFD\xA3\xBA%d"},
        {"MSG_ITEM_HIT_IS", "\xC3\xFC\xD6\xD0\xA3\xBA%d"},
        {"msg_movspeed", "\xD2\xC6\xB6\xAF\xCB\xD9\xB6\xC8"},
        {"msg_item_autotel_to", "\xB4\xAB\xCB\xCD\xD6\xC1\xA3\xBA%s"},
        {"msg_item_telpos_to", "\xB4\xAB\xCB\xCD\xD6\xC1\xA3\xBA%s (%d, %d)"},
        {"MSG_PRETIME_1", "\xCA\xA9\xD5\xB9\xCA\xB1\xBC\xE4\xA3\xBA%d\xD0\xA1\xCA\xB1%d\xB7\xD6%d\xC3\xEB"},
        {"MSG_PRETIME_2", "\xCA\xA9\xD5\xB9\xCA\xB1\xBC\xE4\xA3\xBA%d\xD0\xA1\xCA\xB1%d\xB7\xD6"},
        {"MSG_PRETIME_3", "\xCA\xA9\xD5\xB9\xCA\xB1\xBC\xE4\xA3\xBA%d\xB7\xD6%d\xC3\xEB"},
        {"MSG_PRETIME_4", "\xCA\xA9\xD5\xB9\xCA\xB1\xBC\xE4\xA3\xBA%d\xB7\xD6\xD6\xD3"},
        {"MSG_PRETIME_5", "\xCA\xA9\xD5\xB9\xCA\xB1\xBC\xE4\xA3\xBA%d\xC3\xEB"},
        {"MSG_PRETIME_6", "\xCA\xA9\xD5\xB9\xCA\xB1\xBC\xE4\xA3\xBA%.1f\xC3\xEB"},
        {"MSG_LOADTIME_1", "\xD2\xF7\xB3\xAA\xCA\xB1\xBC\xE4\xA3\xBA%d\xD0\xA1\xCA\xB1%d\xB7\xD6%d\xC3\xEB"},
        {"MSG_LOADTIME_2", "\xD2\xF7\xB3\xAA\xCA\xB1\xBC\xE4\xA3\xBA%d\xD0\xA1\xCA\xB1%d\xB7\xD6"},
        {"MSG_LOADTIME_3", "\xD2\xF7\xB3\xAA\xCA\xB1\xBC\xE4\xA3\xBA%d\xB7\xD6%d\xC3\xEB"},
        {"MSG_LOADTIME_4", "\xD2\xF7\xB3\xAA\xCA\xB1\xBC\xE4\xA3\xBA%d\xB7\xD6\xD6\xD3"},
        {"MSG_LOADTIME_5", "\xD2\xF7\xB3\xAA\xCA\xB1\xBC\xE4\xA3\xBA%d\xC3\xEB"},
        {"MSG_LOADTIME_6", "\xD2\xF7\xB3\xAA\xCA\xB1\xBC\xE4\xA3\xBA%.1f\xC3\xEB"},
        {"MSG_CD_1", "\xC0\xE4\xC8\xB4\xCA\xB1\xBC\xE4\xA3\xBA%d\xD0\xA1\xCA\xB1%d\xB7\xD6%d\xC3\xEB"},
        {"MSG_CD_2", "\xC0\xE4\xC8\xB4\xCA\xB1\xBC\xE4\xA3\xBA%d\xD0\xA1\xCA\xB1%d\xB7\xD6"},
        {"MSG_CD_3", "\xC0\xE4\xC8\xB4\xCA\xB1\xBC\xE4\xA3\xBA%d\xB7\xD6%d\xC3\xEB"},
        {"MSG_CD_4", "\xC0\xE4\xC8\xB4\xCA\xB1\xBC\xE4\xA3\xBA%d\xB7\xD6\xD6\xD3"},
        {"MSG_CD_5", "\xC0\xE4\xC8\xB4\xCA\xB1\xBC\xE4\xA3\xBA%d\xC3\xEB"},
        {"MSG_CD_6", "\xC0\xE4\xC8\xB4\xCA\xB1\xBC\xE4\xA3\xBA%.1f\xC3\xEB"},
        {"MSG_CDLEFT_1", "\xCA\xA3\xD3\xE0\xC0\xE4\xC8\xB4\xA3\xBA%d\xD0\xA1\xCA\xB1%d\xB7\xD6%d\xC3\xEB"},
        {"MSG_CDLEFT_2", "\xCA\xA3\xD3\xE0\xC0\xE4\xC8\xB4\xA3\xBA%d\xD0\xA1\xCA\xB1%d\xB7\xD6"},
        {"MSG_CDLEFT_3", "\xCA\xA3\xD3\xE0\xC0\xE4\xC8\xB4\xA3\xBA%d\xB7\xD6%d\xC3\xEB"},
        {"MSG_CDLEFT_4", "\xCA\xA3\xD3\xE0\xC0\xE4\xC8\xB4\xA3\xBA%d\xB7\xD6\xD6\xD3"},
        {"MSG_CDLEFT_5", "\xCA\xA3\xD3\xE0\xC0\xE4\xC8\xB4\xA3\xBA%d\xC3\xEB"},
        {"MSG_RELEASE", "\xCB\xB2\xB7\xA2"},
        {"MSG_NEED_USER_LEV", "\xD0\xE8\xD2\xAA\xB5\xC8\xBC\xB6\xA3\xBA%d"},
        {"MSG_NEED_GODLEV", "\xD0\xE8\xD2\xAA\xC9\xF1\xBC\xB6\xA3\xBA%d"},
        {"MSG_TIMELIMIT", "\xD3\xD0\xD0\xA7\xC6\xDA\xD6\xC1\xA3\xBA%d\xC4\xEA%d\xD4\xC2%d\xC8\xD5 %d:%02d"},
        {"msg_item_telpos_clicktomark", "\xD3\xD2\xBC\xFC\xB5\xE3\xBB\xF7\xBC\xC7\xC2\xBC\xB5\xB1\xC7\xB0\xCE\xBB\xD6\xC3"},
        {"MSG_NEXT_UPLEV", "\xCF\xC2\xD2\xBB\xD6\xD8\xA3\xBA"},
        {"ITEM_SUIT", "\xCC\xD7\xD7\xB0"},
        {"msg_small_pet_lev", "\xB3\xE8\xCE\xEF\xB5\xC8\xBC\xB6\xA3\xBA"},
        {"msg_small_pet_effect", "\xB3\xE8\xCE\xEF\xD0\xA7\xB9\xFB\xA3\xBA"},
        {"msg_small_pet_effect_none", "\xCE\xDE"},
        {"msg_small_pet_attr", "\xC1\xA6\xC1\xBF%u \xC3\xF4\xBD\xDD%u \xD6\xC7\xC1\xA6%u \xCC\xE5\xD6\xCA%u \xC1\xE9\xC7\xC9%u"},
        {"msg_diamond_hint_head", "\xD7\xEA\xCA\xAF\xA3\xBA"},
        {"MSG_ARMOR_PHY_1", "+ %d \xCE\xEF\xC0\xED\xB7\xC0\xD3\xF9 %s"},
        {"MSG_ARMOR_PHY_", "\xCE\xEF\xC0\xED\xB7\xC0\xD3\xF9\xA3\xBA%d"},
        {"MSG_DMG_", "\xC9\xCB\xBA\xA6\xA3\xBA%d-%d"},
        {"MSG_DMG_MAX_", " (\xC2\xFA\xD6\xD8%d-%d)"},
        {"MSG_PARRY_", "\xD5\xD0\xBC\xDC\xA3\xBA%d"},
        {"MSG_DMGABSORB_", "\xC9\xCB\xBA\xA6\xCE\xFC\xCA\xD5\xA3\xBA%d"},
        {"msg_str", "\xC1\xA6\xC1\xBF"},
        {"msg_dex", "\xC3\xF4\xBD\xDD"},
        {"msg_wit", "\xD6\xC7\xC1\xA6"},
        {"msg_con", "\xCC\xE5\xD6\xCA"},
        {"msg_dodge", "\xC9\xC1\xB1\xDC"},
        {"msg_chit", "\xB1\xA9\xBB\xF7"},
        {"msg_parry", "\xD5\xD0\xBC\xDC"},
        {"msg_hp_reg", "\xC9\xFA\xC3\xFC\xBB\xD8\xB8\xB4"},
        {"msg_mp_reg", "\xB7\xA8\xC1\xA6\xBB\xD8\xB8\xB4"},
        {"msg_armor", "\xB7\xC0\xD3\xF9"},
        {"msg_max_update_level", "\xD7\xEE\xB8\xDF\xD6\xD8\xCA\xFD"},
        {"msg_item_level", "\xCE\xEF\xC6\xB7\xB5\xC8\xBC\xB6"},
        {"msg_item_needlevel", "\xD0\xE8\xC7\xF3\xB5\xC8\xBC\xB6"},
        {"msg_hp", "\xC9\xFA\xC3\xFC"},
        {"MSG_NV_", "(\xCE\xB4\xBC\xF8\xB6\xA8)"},
        {"msg_item_hint_max_begin", " (\xC2\xFA\xD6\xD8"},
        {"msg_item_hint_max_end", ")"},
        {"MSG_SMITHING_BONUS", "\xB6\xCD\xD4\xEC+%d\xA3\xBA"},
        {"MSG_ITEM_GEMMY", "\xB1\xA6\xCA\xAF\xA3\xBA"},
        {"MSG_ITEM_GEMMY_VALID", " (\xCA\xA3\xD3\xE0%d\xCC\xEC)"},
        {"MSG_ITEM_GEMMY_VALID_1", " (\xBC\xB4\xBD\xAB\xCA\xA7\xD0\xA7)"},
        {"msg_phy", "\xCE\xEF\xC0\xED"},
        {"msg_fire", "\xBB\xF0"},
        {"msg_wator", "\xCB\xAE"},
        {"msg_poison", "\xB6\xBE"},
        {"msg_light", "\xC0\xD7"},
        {"msg_fo", "\xB7\xF0"},
        {"msg_none", "\xCE\xDE"},
        {"itemtype_maintrump", "\xD6\xF7\xB7\xA8\xB1\xA6"},
        {"itemtype_subtrump", "\xB8\xB1\xB7\xA8\xB1\xA6"},
        {"itemtype_clothing", "\xD2\xC2\xB7\xFE"},
        {"itemtype_glove", "\xBB\xA4\xCA\xD6"},
        {"itemtype_shoes", "\xD0\xAC\xD7\xD3"},
        {"itemtype_cuff", "\xBB\xA4\xCD\xF3"},
        {"itemtype_kneepad", "\xBB\xA4\xCF\xA5"},
        {"itemtype_sash", "\xD1\xFC\xB4\xF8"},
        {"itemtype_ring", "\xBD\xE4\xD6\xB8"},
        {"itemtype_amulet", "\xBB\xA4\xC9\xED\xB7\xFB"},
    };
    return texts;
}

namespace {

// A row of the item table in its header's 40 columns; the cells not named
// are empty, flags as an ordinary tradeable item has them.
struct STipItem {
    // Joins the item row to its description row and names the icon: 1401 gives ic_1401. Ids 1411
    // to 1413 are also spelled out in SampleTipSuitRow, so both places change together.
    int32_t id;
    // Decides more than its own cell: SampleTipItemRows derives the equipment, trump and main
    // trump cells from it, so check a new type against the ranges there.
    int32_t type;
    int32_t weaponType;
    // GBK bytes that go to the description row alone; the item row has no name cell.
    const char* name;
    // Fills three cells, twice as it is and once multiplied by 500, so 12 also writes 6000.
    int32_t level;
    int32_t maxLevel;
    int32_t useType;
    int32_t defaultColor;
    // Kept as text, like otherParam and phyArmor, so that a cell can be left empty, which a plain
    // number could not express. Only the mount fills this one.
    const char* initValue;
    const char* otherParam;
    const char* model;
    // Copied into the cell unparsed: the blade gives the word Level where the suit's pieces give a
    // number.
    const char* phyArmor;
    // Holds exactly one comma even when both halves are empty, because the row builder splits
    // there and takes the length as the sign that a half is filled.
    const char* release;   // ReleaseType and LaunchSelf
    // Written without quoting, as name is, so neither may contain a plain comma or a line break,
    // which would split the row.
    const char* desc;
};

// An upgradable main trump that draws a colour attribute when made, a suit of
// three with ten action entries, a mount (type 52), a teleport talisman
// (type 97), a small pet (type 50), a diamond pouch (type 61), a warehouse
// lease (type 94) and a bounty notice (type 71: used from the bag it opens the
// bounty window, and a granted bounty takes it).
const STipItem TIP_ITEMS[] = {
    // 青锋刀：随主人一同成长的宝刀
    {1401, 1, 1, "\xC7\xE0\xB7\xE6\xB5\xB6", 10, 60, 1, 2, "", "", "blade01", "Level", ",", "\xCB\xE6\xD6\xF7\xC8\xCB\xD2\xBB\xCD\xAC\xB3\xC9\xB3\xA4\xB5\xC4\xB1\xA6\xB5\xB6"},
    // 青锋袍：青锋三件套之一
    {1411, 3, 0, "\xC7\xE0\xB7\xE6\xC5\xDB", 12, 30, 1, 0, "", "", "cloud_robe", "18", ",", "\xC7\xE0\xB7\xE6\xC8\xFD\xBC\xFE\xCC\xD7\xD6\xAE\xD2\xBB"},
    // 青锋手套：青锋三件套之一
    {1412, 4, 0, "\xC7\xE0\xB7\xE6\xCA\xD6\xCC\xD7", 12, 30, 1, 0, "", "", "", "9", ",", "\xC7\xE0\xB7\xE6\xC8\xFD\xBC\xFE\xCC\xD7\xD6\xAE\xD2\xBB"},
    // 青锋靴：青锋三件套之一
    {1413, 5, 0, "\xC7\xE0\xB7\xE6\xD1\xA5", 12, 30, 1, 0, "", "", "", "9", ",", "\xC7\xE0\xB7\xE6\xC8\xFD\xBC\xFE\xCC\xD7\xD6\xAE\xD2\xBB"},
    // 追风马：比枣红马更快的坐骑
    {2102, 52, 0, "\xD7\xB7\xB7\xE7\xC2\xED", 1, 30, 2, 0, "900", "60", "horse01", "", "1,", "\xB1\xC8\xD4\xE6\xBA\xEC\xC2\xED\xB8\xFC\xBF\xEC\xB5\xC4\xD7\xF8\xC6\xEF"},
    // 回城符：将使用者送往标记的城镇
    {2602, 97, 0, "\xBB\xD8\xB3\xC7\xB7\xFB", 1, 30, 2, 0, "", "", "", "", "1,", "\xBD\xAB\xCA\xB9\xD3\xC3\xD5\xDF\xCB\xCD\xCD\xF9\xB1\xEA\xBC\xC7\xB5\xC4\xB3\xC7\xD5\xF2"},
    // 小狐狸：跟随主人的小狐狸
    {2701, 50, 0, "\xD0\xA1\xBA\xFC\xC0\xEA", 1, 30, 0, 0, "", "", "", "", ",", "\xB8\xFA\xCB\xE6\xD6\xF7\xC8\xCB\xB5\xC4\xD0\xA1\xBA\xFC\xC0\xEA"},
    // 钻石袋：可在商城花用的钻石
    {2702, 61, 0, "\xD7\xEA\xCA\xAF\xB4\xFC", 1, 30, 0, 0, "", "", "", "", ",", "\xBF\xC9\xD4\xDA\xC9\xCC\xB3\xC7\xBB\xA8\xD3\xC3\xB5\xC4\xD7\xEA\xCA\xAF"},
    // 仓库租约：在背包中使用：仓库多开一个包裹
    {2603, 94, 0, "\xB2\xD6\xBF\xE2\xD7\xE2\xD4\xBC", 1, 30, 2, 0, "", "", "", "", "1,", "\xD4\xDA\xB1\xB3\xB0\xFC\xD6\xD0\xCA\xB9\xD3\xC3\xA3\xBA\xB2\xD6\xBF\xE2\xB6\xE0\xBF\xAA\xD2\xBB\xB8\xF6\xB0\xFC\xB9\xFC"},
    // 悬赏令：在背包中使用：对玩家发布悬赏
    {2604, 71, 0, "\xD0\xFC\xC9\xCD\xC1\xEE", 1, 30, 3, 0, "", "", "", "", "1,", "\xD4\xDA\xB1\xB3\xB0\xFC\xD6\xD0\xCA\xB9\xD3\xC3\xA3\xBA\xB6\xD4\xCD\xE6\xBC\xD2\xB7\xA2\xB2\xBC\xD0\xFC\xC9\xCD"},
};

}  // namespace

// Joins the cells with commas in the fixed order of the 40 columns, so adding or dropping one
// comma shifts every cell behind it. Item 1401 becomes
// 1401,1,5,1,10,60,10,5000,1,1,1,1,1,1,0,0,0,0,1,1,0,0,100,2,1,,,ic_1401,blade01,,,Level,1,11;12,,,0,,,
// and a line end. The result holds rows only, without a header line.
std::string SampleTipItemRows() {
    std::string out;
    for (const STipItem& item : TIP_ITEMS) {
        // Types 1 to 10 count as worn equipment, which sets two flags to 1 and one value to 100.
        // Of the rows above, 1401 and 1411 to 1413 qualify; the others, such as the mount with
        // type 52, get 0 in all three cells.
        const bool equipment = item.type >= 1 && item.type <= 10;
        // Both trump types list 11;12 in one cell, while the flag just before that cell is 1 for
        // type 1 alone, so a type 2 row would carry the list beside a 0.
        const bool trump = item.type == 1 || item.type == 2;
        const std::string release = item.release;
        // For "1," the comma is at 1, which gives the cells 1 and empty; for "," it is at 0 and
        // both are empty. Without a comma find returns npos, and npos + 1 wraps to 0, so both
        // cells would receive the whole string.
        const size_t comma = release.find(',');
        // The cell after the two release cells is 500 when the string is longer than a lone comma:
        // "1," has size 2 and gives 500, "," has size 1 and gives 0. The three commas behind it
        // stand for the last three empty columns and are needed to reach 40.
        out += std::to_string(item.id) + ',' + std::to_string(item.type) + ",5," + std::to_string(item.weaponType) +
               ',' + std::to_string(item.level) + ',' + std::to_string(item.maxLevel) + ',' +
               std::to_string(item.level) + ',' + std::to_string(item.level * 500) + ",1,1,1,1,1," +
               (equipment ? "1" : "0") + ",0,0,0,0,1," + std::to_string(item.useType) + ",0,0," +
               (equipment ? "100" : "0") + ',' + std::to_string(item.defaultColor) + ',' + (equipment ? "1" : "0") +
               ',' + item.initValue + ',' + item.otherParam + ",ic_" + std::to_string(item.id) + ',' + item.model +
               ",,," + item.phyArmor + ',' + (item.type == 1 ? "1" : "0") + ',' + (trump ? "11;12" : "") + ',' +
               release.substr(0, comma) + ',' + release.substr(comma + 1) + ',' +
               (release.size() > 1 ? "500" : "0") + ",,,\r\n";
    }
    return out;
}

// Three cells an item, drawn from the same array as SampleTipItemRows, so an item added to the
// array gets both rows and the two outputs cover the same ids.
std::string SampleTipItemDescRows() {
    std::string out;
    for (const STipItem& item : TIP_ITEMS) out += std::to_string(item.id) + ',' + item.name + ',' + item.desc + "\r\n";
    return out;
}

// The single row of suit 2, formed by items 1411, 1412 and 1413. The leading 2 has to match the
// one in SampleTipSuitDescRow.
std::string SampleTipSuitRow() {
    // Seven cells, the last two empty. The loop puts a comma before its own cell, so the two
    // commas ending this text make AddStr(1) the eighth cell.
    std::string out = "2,1411;1412;1413,ic_suit2,azure_aura,root,,";
    // Fills all ten action cells up to AddStr(10), although the suit has just three pieces.
    for (int32_t k = 1; k <= 10; ++k) out += ",AddStr(" + std::to_string(k) + ")";
    return out + "\r\n";
}

// Hint k describes action k of SampleTipSuitRow, so both loops must keep the same bounds and
// amounts: the third hint names 3 pieces and +3, beside AddStr(3).
std::string SampleTipSuitDescRow() {
    // 青锋套装, 穿戴k件：力量+k
    std::string out = "2,\xC7\xE0\xB7\xE6\xCC\xD7\xD7\xB0";
    // k appears twice, first as the number of pieces and then as the amount. It is joined as a
    // string instead of typed into the literal, since a digit right after \xF7 would be read as
    // part of that escape. \x2B is the plus sign.
    for (int32_t k = 1; k <= 10; ++k)
        out += ",\xB4\xA9\xB4\xF7" + std::to_string(k) + "\xBC\xFE\xA3\xBA\xC1\xA6\xC1\xBF\x2B" + std::to_string(k);
    // CRLF ends this row as it does those of the other three row builders, so their outputs can be
    // joined without mixing line ends.
    return out + "\r\n";
}
