/*
 * Builds sample item tables as CSV and Lua text, writes them under a data directory, and fills a
 * user record with carried and worn items. The ITEMS array feeds both the item table and the
 * description table, and its ids come back in the recipe, decomposition, egg and suit tables, so
 * an id changed in one place must be changed in the others. One seeded generator is handed first
 * to the item table and then to the attribute table, which makes the order of draws part of the
 * output. Filling a record works on live objects instead: items are made by the item system, put
 * into temporary containers and saved from there.
 */
#include "item_sample_data.h"

#include "gs_item_containers.h"
#include "qv_dict.h"
#include "qv_math.h"
#include "qv_mem_block.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// Writes text to path, making the parent directories first. On failure it returns false and names
// the path in error, which may be null.
bool WriteText(const std::filesystem::path& path, const std::string& text, std::string* error) {
    std::error_code ec;
    // The error code is not looked at: if the directory could not be made, opening the file fails
    // and the check below reports it.
    std::filesystem::create_directories(path.parent_path(), ec);
    // Binary mode keeps the \r\n line ends and the GBK bytes of the tables as they are built.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    // Closing flushes what is still buffered, so a write that fails only at the end also sets the
    // stream's fail state before it is tested.
    file.close();
    if (!file) {
        if (error) *error = "cannot write " + path.string();
        return false;
    }
    return true;
}

// One item class as the tables need it. The texts go into the CSV cells without quoting, so a
// comma inside one would shift the columns after it; release is the exception, as its first comma
// is where it is split. Pointers must not be null, since ItemTable dereferences release and model;
// an empty cell is "".
struct SSampleItem {
    int32_t id;
    int32_t type;
    int32_t weaponType;
    const char* name;  // GBK, as the item description table holds it
    const char* desc;  // GBK
    bool countable;
    // Both counts are 0 in the rows that are not countable.
    int32_t initCount;
    int32_t maxCount;
    int32_t useType;        // 1 equipment, 2 release action
    const char* release;    // the release columns' cells: ReleaseType, LaunchSelf
    const char* initValue;
    const char* otherParam;
    // Names separated by ';'. The first one also gives the blue model, so "robe01;robe01f" leads
    // to "blue_robe01".
    const char* model;
    // The default lets a row end at model; only row 2304 sets this cell.
    const char* otherParam2 = "";
};

// The order of the rows is the order of the output, and also the order of the random draws. A row
// put in the middle that takes a draw therefore changes the drawn numbers of the rows after it and
// of the attribute table.
const SSampleItem ITEMS[] = {
    // 铁剑 (its description is TRUMP_DESCS's)
    {1001, 1, 1, "\xCC\xFA\xBD\xA3", "", false, 0, 0, 1, "", "", "", "sword01;sword01f"},
    // 长刀 (its description is TRUMP_DESCS's)
    {1002, 1, 2, "\xB3\xA4\xB5\xB6", "", false, 0, 0, 1, "", "", "", "blade01"},
    // 玉杖 (its description is TRUMP_DESCS's)
    {1003, 1, 3, "\xD3\xF1\xD5\xC8", "", false, 0, 0, 1, "", "", "", "staff01"},
    // 灵铃 (its description is TRUMP_DESCS's)
    {1101, 2, 4, "\xC1\xE9\xC1\xE5", "", false, 0, 0, 1, "", "", "", "bell01"},
    // 飞镜 (its description is TRUMP_DESCS's)
    {1102, 2, 5, "\xB7\xC9\xBE\xB5", "", false, 0, 0, 1, "", "", "", "mirror01"},
    // 布袍：粗布缝制的长袍
    {1201, 3, 0, "\xB2\xBC\xC5\xDB", "\xB4\xD6\xB2\xBC\xB7\xEC\xD6\xC6\xB5\xC4\xB3\xA4\xC5\xDB", false, 0, 0, 1, "", "", "", "robe01;robe01f"},
    // 布手套：粗布缝制的手套
    {1202, 4, 0, "\xB2\xBC\xCA\xD6\xCC\xD7", "\xB4\xD6\xB2\xBC\xB7\xEC\xD6\xC6\xB5\xC4\xCA\xD6\xCC\xD7", false, 0, 0, 1, "", "", "", ""},
    // 布鞋：粗布缝制的鞋子
    {1203, 5, 0, "\xB2\xBC\xD0\xAC", "\xB4\xD6\xB2\xBC\xB7\xEC\xD6\xC6\xB5\xC4\xD0\xAC\xD7\xD3", false, 0, 0, 1, "", "", "", ""},
    // 布护腕：粗布缝制的护腕
    {1204, 6, 0, "\xB2\xBC\xBB\xA4\xCD\xF3", "\xB4\xD6\xB2\xBC\xB7\xEC\xD6\xC6\xB5\xC4\xBB\xA4\xCD\xF3", false, 0, 0, 1, "", "", "", ""},
    // 布护膝：粗布缝制的护膝
    {1205, 7, 0, "\xB2\xBC\xBB\xA4\xCF\xA5", "\xB4\xD6\xB2\xBC\xB7\xEC\xD6\xC6\xB5\xC4\xBB\xA4\xCF\xA5", false, 0, 0, 1, "", "", "", ""},
    // 布腰带：粗布缝制的腰带
    {1206, 8, 0, "\xB2\xBC\xD1\xFC\xB4\xF8", "\xB4\xD6\xB2\xBC\xB7\xEC\xD6\xC6\xB5\xC4\xD1\xFC\xB4\xF8", false, 0, 0, 1, "", "", "", ""},
    // 云纹袍：绣有云纹的长袍，云纹套装之一
    {1211, 3, 0, "\xD4\xC6\xCE\xC6\xC5\xDB", "\xD0\xE5\xD3\xD0\xD4\xC6\xCE\xC6\xB5\xC4\xB3\xA4\xC5\xDB\xA3\xAC\xD4\xC6\xCE\xC6\xCC\xD7\xD7\xB0\xD6\xAE\xD2\xBB", false, 0, 0, 1, "", "", "", "cloud_robe"},
    // 云纹靴：绣有云纹的靴子，云纹套装之一
    {1212, 5, 0, "\xD4\xC6\xCE\xC6\xD1\xA5", "\xD0\xE5\xD3\xD0\xD4\xC6\xCE\xC6\xB5\xC4\xD1\xA5\xD7\xD3\xA3\xAC\xD4\xC6\xCE\xC6\xCC\xD7\xD7\xB0\xD6\xAE\xD2\xBB", false, 0, 0, 1, "", "", "", ""},
    // 云纹带：绣有云纹的腰带，云纹套装之一
    {1213, 8, 0, "\xD4\xC6\xCE\xC6\xB4\xF8", "\xD0\xE5\xD3\xD0\xD4\xC6\xCE\xC6\xB5\xC4\xD1\xFC\xB4\xF8\xA3\xAC\xD4\xC6\xCE\xC6\xCC\xD7\xD7\xB0\xD6\xAE\xD2\xBB", false, 0, 0, 1, "", "", "", ""},
    // 铜戒指：黄铜打造的戒指
    {1301, 9, 0, "\xCD\xAD\xBD\xE4\xD6\xB8", "\xBB\xC6\xCD\xAD\xB4\xF2\xD4\xEC\xB5\xC4\xBD\xE4\xD6\xB8", false, 0, 0, 1, "", "", "", ""},
    // 玉佩：温润的白玉佩
    {1302, 10, 0, "\xD3\xF1\xC5\xE5", "\xCE\xC2\xC8\xF3\xB5\xC4\xB0\xD7\xD3\xF1\xC5\xE5", false, 0, 0, 1, "", "", "", ""},
    // 金创药：服用后恢复少量气血
    {2001, 70, 0, "\xBD\xF0\xB4\xB4\xD2\xA9", "\xB7\xFE\xD3\xC3\xBA\xF3\xBB\xD6\xB8\xB4\xC9\xD9\xC1\xBF\xC6\xF8\xD1\xAA", true, 1, 20, 2, "1,AddHp(100)", "", "", ""},
    // 回元丹：服用后恢复少量内力
    {2002, 70, 0, "\xBB\xD8\xD4\xAA\xB5\xA4", "\xB7\xFE\xD3\xC3\xBA\xF3\xBB\xD6\xB8\xB4\xC9\xD9\xC1\xBF\xC4\xDA\xC1\xA6", true, 1, 20, 2, "1,AddMp(80)", "", "", ""},
    // 大金创药：服用后恢复大量气血
    {2003, 70, 0, "\xB4\xF3\xBD\xF0\xB4\xB4\xD2\xA9", "\xB7\xFE\xD3\xC3\xBA\xF3\xBB\xD6\xB8\xB4\xB4\xF3\xC1\xBF\xC6\xF8\xD1\xAA", true, 1, 20, 2, "1,AddHp(500)", "", "", ""},
    // 枣红马：温顺的枣红色坐骑
    {2101, 80, 0, "\xD4\xE6\xBA\xEC\xC2\xED", "\xCE\xC2\xCB\xB3\xB5\xC4\xD4\xE6\xBA\xEC\xC9\xAB\xD7\xF8\xC6\xEF", false, 0, 0, 2, "1,", "900", "40", "horse01"},
    // 红宝石：镶嵌于装备，增加力量
    {2201, 54, 0, "\xBA\xEC\xB1\xA6\xCA\xAF", "\xCF\xE2\xC7\xB6\xD3\xDA\xD7\xB0\xB1\xB8\xA3\xAC\xD4\xF6\xBC\xD3\xC1\xA6\xC1\xBF", false, 0, 0, 0, "", "86400", "21", ""},
    // 蓝宝石：镶嵌于装备，增加身法
    {2202, 54, 0, "\xC0\xB6\xB1\xA6\xCA\xAF", "\xCF\xE2\xC7\xB6\xD3\xDA\xD7\xB0\xB1\xB8\xA3\xAC\xD4\xF6\xBC\xD3\xC9\xED\xB7\xA8", false, 0, 0, 0, "", "86400", "22", ""},
    // 精炼石：精炼法宝所用的石头
    {2301, 40, 0, "\xBE\xAB\xC1\xB6\xCA\xAF", "\xBE\xAB\xC1\xB6\xB7\xA8\xB1\xA6\xCB\xF9\xD3\xC3\xB5\xC4\xCA\xAF\xCD\xB7", true, 1, 50, 0, "", "", "", ""},
    // 护甲精炼石：精炼护甲所用的石头
    {2302, 41, 0, "\xBB\xA4\xBC\xD7\xBE\xAB\xC1\xB6\xCA\xAF", "\xBE\xAB\xC1\xB6\xBB\xA4\xBC\xD7\xCB\xF9\xD3\xC3\xB5\xC4\xCA\xAF\xCD\xB7", true, 1, 50, 0, "", "", "", ""},
    // 精炼符：精炼时提高成功几率
    {2303, 96, 0, "\xBE\xAB\xC1\xB6\xB7\xFB", "\xBE\xAB\xC1\xB6\xCA\xB1\xCC\xE1\xB8\xDF\xB3\xC9\xB9\xA6\xBC\xB8\xC2\xCA", true, 1, 10, 0, "", "1;5", "30", ""},
    // 稳固符：精炼失败时保住等级
    {2304, 96, 0, "\xCE\xC8\xB9\xCC\xB7\xFB", "\xBE\xAB\xC1\xB6\xCA\xA7\xB0\xDC\xCA\xB1\xB1\xA3\xD7\xA1\xB5\xC8\xBC\xB6", true, 1, 10, 0, "", "1;9", "5", "", "0"},
    // 回城卷轴：使用后回到城中
    {2401, 60, 0, "\xBB\xD8\xB3\xC7\xBE\xED\xD6\xE1", "\xCA\xB9\xD3\xC3\xBA\xF3\xBB\xD8\xB5\xBD\xB3\xC7\xD6\xD0", true, 5, 50, 2, "1,AddMp(50)", "", "", ""},
    // 鉴定卷轴：鉴定装备的属性
    {2402, 30, 0, "\xBC\xF8\xB6\xA8\xBE\xED\xD6\xE1", "\xBC\xF8\xB6\xA8\xD7\xB0\xB1\xB8\xB5\xC4\xCA\xF4\xD0\xD4", true, 1, 50, 0, "", "", "", ""},
    // 蓝色鉴定卷轴：鉴定蓝色装备的属性
    {2403, 33, 0, "\xC0\xB6\xC9\xAB\xBC\xF8\xB6\xA8\xBE\xED\xD6\xE1", "\xBC\xF8\xB6\xA8\xC0\xB6\xC9\xAB\xD7\xB0\xB1\xB8\xB5\xC4\xCA\xF4\xD0\xD4", true, 1, 50, 0, "", "", "", ""},
    // 金色鉴定卷轴：鉴定金色装备的属性
    {2404, 36, 0, "\xBD\xF0\xC9\xAB\xBC\xF8\xB6\xA8\xBE\xED\xD6\xE1", "\xBC\xF8\xB6\xA8\xBD\xF0\xC9\xAB\xD7\xB0\xB1\xB8\xB5\xC4\xCA\xF4\xD0\xD4", true, 1, 50, 0, "", "", "", ""},
    // 宝石拆除卷轴：取下装备上镶嵌的宝石
    {2405, 57, 0, "\xB1\xA6\xCA\xAF\xB2\xF0\xB3\xFD\xBE\xED\xD6\xE1", "\xC8\xA1\xCF\xC2\xD7\xB0\xB1\xB8\xC9\xCF\xCF\xE2\xC7\xB6\xB5\xC4\xB1\xA6\xCA\xAF", true, 1, 20, 0, "", "", "", ""},
    // 附魔石：为装备附加魔力
    {2406, 56, 0, "\xB8\xBD\xC4\xA7\xCA\xAF", "\xCE\xAA\xD7\xB0\xB1\xB8\xB8\xBD\xBC\xD3\xC4\xA7\xC1\xA6", true, 1, 20, 0, "", "", "", ""},
    // 附魔灵砂：附魔时所用的灵砂
    {2407, 55, 0, "\xB8\xBD\xC4\xA7\xC1\xE9\xC9\xB0", "\xB8\xBD\xC4\xA7\xCA\xB1\xCB\xF9\xD3\xC3\xB5\xC4\xC1\xE9\xC9\xB0", true, 1, 20, 0, "", "", "21", ""},
    // 附魔消除卷轴：消除装备上的附魔
    {2408, 106, 0, "\xB8\xBD\xC4\xA7\xCF\xFB\xB3\xFD\xBE\xED\xD6\xE1", "\xCF\xFB\xB3\xFD\xD7\xB0\xB1\xB8\xC9\xCF\xB5\xC4\xB8\xBD\xC4\xA7", true, 1, 20, 0, "", "", "", ""},
    // 铁矿石：打造兵器的矿石
    {2501, 90, 0, "\xCC\xFA\xBF\xF3\xCA\xAF", "\xB4\xF2\xD4\xEC\xB1\xF8\xC6\xF7\xB5\xC4\xBF\xF3\xCA\xAF", true, 10, 100, 0, "", "", "", ""},
    // 蚕丝：织造衣物的丝线
    {2502, 90, 0, "\xB2\xCF\xCB\xBF", "\xD6\xAF\xD4\xEC\xD2\xC2\xCE\xEF\xB5\xC4\xCB\xBF\xCF\xDF", true, 10, 100, 0, "", "", "", ""},
    // 任务书信：一封待送达的书信
    {2601, 95, 0, "\xC8\xCE\xCE\xF1\xCA\xE9\xD0\xC5", "\xD2\xBB\xB7\xE2\xB4\xFD\xCB\xCD\xB4\xEF\xB5\xC4\xCA\xE9\xD0\xC5", false, 0, 0, 0, "", "", "", ""},
};

// Ids from ITEMS, none of them equipment. The horse 2101, the scroll 2408 and the letter 2601 are
// not in the list.
const int32_t DROP_ITEMS[] = {2001, 2002, 2003, 2201, 2202, 2301, 2302, 2303, 2304, 2401,
                              2402, 2403, 2404, 2405, 2406, 2407, 2501, 2502};
// Equipment only: the three weapons of type 1, a suit robe and the jade pendant.
const int32_t GOOD_DROP_ITEMS[] = {1001, 1002, 1003, 1211, 1302};

// The trumps' final skills and talents, one school each (the sample skill
// table's school rows): the sword school 0, the blade 1, the staff 2, the
// bell 3, the mirror 4. Other items leave the two cells out (empty).
std::string SampleSchoolTrumpCells(int32_t id) {
    // The index in this array is the school number and is added to both base ids: 1101 stands at
    // 3, so its cells are the final skill base + 3 and the talent base + 3. ItemDesc and
    // FillSampleUserItems hold the same ids in the same order, and the three must agree.
    static constexpr int32_t TRUMPS[5] = {1001, 1002, 1003, 1101, 1102};
    for (int32_t school = 0; school < 5; ++school) {
        if (TRUMPS[school] != id) continue;
        // The leading comma opens the first of the two columns, because ItemTable writes no
        // separator before this text.
        return "," + std::to_string(SAMPLE_SCHOOL_FINAL_SKILL + school) + "," +
               std::to_string(SAMPLE_SCHOOL_TALENT + school);
    }
    return "";
}

// Builds item.csv: the header, one row for each entry of ITEMS, then rows that are written out in
// full. The cells of a row must follow the header's 42 columns; rows without trump cells end two
// columns early.
std::string ItemTable(qv_base::QvRandom& random) {
    std::ostringstream out;
    out << "ID,m_Type,m_Party,m_WeaponType,m_ItemLevel,m_ItemMaxLevel,m_EquipNeedLevel,m_Value,"
           "m_bCanTrade,m_bCanShop,m_bCanDrop,m_bCanDelete,m_bCanBank,m_bCanSmithing,m_bCountable,m_bTaskItem,"
           "m_bSingle,m_bConsume,m_bNeedLog,m_UseType,m_InitCount,m_MaxCount,m_MaxHardiness,DefaultColor,Factor,"
           "InitValue,OtherParam,Icon,Model,Model_Blue,Model_Golden,m_pEquipPhyArmor,m_TrumpAttackSkill,"
           "arrTrumpSkills,ReleaseType,LaunchSelf,PoseTime,OtherParam2,GemmyLevel,GemmyType,arrTrumpFinalSkills,"
           "arrTrumpTalents\r\n";
    for (const SSampleItem& item : ITEMS) {
        // Types 1 to 10 are what can be worn; 1 and 2 of them are the trumps.
        const bool equipment = item.type >= 1 && item.type <= 10;
        const bool trump = item.type == 1 || item.type == 2;
        // Only equipment takes this draw, so changing an item's type between equipment and other
        // kinds also moves the later draws. The level fills both m_ItemLevel and m_EquipNeedLevel.
        const int32_t level = equipment ? 1 + random.RandBelow(30) : 1;
        const bool task = item.type == 95;
        std::string releaseType, launch;
        // Splits at the first comma: "1,AddHp(100)" gives "1" and "AddHp(100)", and the horse's
        // "1," gives "1" and an empty launch cell. The comma is required: without it find returns
        // npos, npos + 1 wraps to 0, and both cells would get the whole text.
        if (*item.release) {
            const std::string cells = item.release;
            const size_t comma = cells.find(',');
            releaseType = cells.substr(0, comma);
            launch = cells.substr(comma + 1);
        }
        // Operands of << are evaluated left to right, so the price is drawn before the armour, and
        // only equipment that is no trump draws armour. Items of type 95 get 0 for trade, shop and
        // delete, and 1 for task and single. m_bConsume needs use type 2 and a countable item: 1
        // for medicine 2001, 0 for horse 2101. A model without ';' is taken whole for the blue
        // name. Type 54 fills both gem columns through the comma in its text; for others the lone
        // comma leaves them empty.
        out << item.id << ',' << item.type << ',' << (equipment ? 5 : 0) << ',' << item.weaponType << ',' << level
            << ',' << (trump ? 60 : 30) << ',' << level << ',' << (10 + random.RandBelow(500)) * 10 << ','
            << (task ? 0 : 1) << ',' << (task ? 0 : 1) << ",1," << (task ? 0 : 1) << ",1," << (equipment ? 1 : 0)
            << ',' << (item.countable ? 1 : 0) << ',' << (task ? 1 : 0) << ',' << (task ? 1 : 0) << ','
            << (item.useType == 2 && item.countable ? 1 : 0) << ",1," << item.useType << ',' << item.initCount
            << ',' << item.maxCount << ',' << (equipment ? 100 : 0) << ',' << 0 << ',' << (equipment ? 1 : 0)
            << ',' << item.initValue << ',' << item.otherParam << ",ic_" << item.id << ',' << item.model << ','
            << (*item.model ? "blue_" + std::string(item.model).substr(0, std::string(item.model).find(';')) : "")
            << ',' << "" << ',' << (equipment && !trump ? std::to_string(5 + random.RandBelow(20)) : "") << ','
            << (item.type == 1 ? 1 : 0) << ',' << (trump ? "11;12" : "") << ',' << releaseType << ',' << launch
            << ',' << (*item.release ? 500 : 0) << ',' << (item.otherParam2 ? item.otherParam2 : "") << ','
            << (item.type == 54 ? "1,1;2;3;4;5;6;7;8" : ",") << SampleSchoolTrumpCells(item.id) << "\r\n";
    }
    // The literal rows below follow directly, so this text has to end with its own line end. It is
    // not given the generator and so cannot move its draws.
    out << SampleTipItemRows();
    // The god practice form's two items (class types 120 and 121), written
    // without a draw so the other tables keep their numbers.
    out << "2851,120,0,0,1,30,1,1000,1,1,1,1,1,0,1,0,0,0,1,0,1,20,0,0,0,,,ic_2851,,,,,0,,,,0,,,\r\n"
           "2852,121,0,0,1,30,1,1500,1,1,1,1,1,0,1,0,0,0,1,0,1,20,0,0,0,,,ic_2852,,,,,0,,,,0,,,\r\n";
    return out.str();
}

// The trumps' descriptions (GBK), which the skill window shows for the
// chosen trump: the school it belongs to and the skills it gives (the sample
// skill table's rows 11 and 12, its school's final skill and talent), in the
// order of SampleSchoolTrumpCells.
const char* const TRUMP_DESCS[SAMPLE_SCHOOL_COUNT] = {
    "\xB6\xEB\xC3\xBC\xC5\xC9\xB5\xC4\xB7\xA8\xB1\xA6\xA1\xA3\xB4\xDF\xB6\xAF\xCB\xFC\xBF\xC9\xCA\xA9\xD5\xB9\xB7\xA8\xB1\xA6\xBD\xA3\xC6\xF8\xD3\xEB\xB7\xA8\xB1\xA6\xBB\xA4\xCC\xE5\xA3\xBB\xB7\xA8\xB1\xA6\xD0\xDE\xC1\xB6\xBE\xAB\xC9\xEE\xA3\xAC\xB1\xE3\xC4\xDC\xCA\xB9\xB3\xF6\xB1\xBE\xC3\xC5\xBE\xF8\xBC\xBC\xD4\xC2\xBB\xAA\xD6\xD5\xCA\xBD\xA3\xAC\xB2\xA2\xC1\xEC\xCE\xF2\xCC\xEC\xB8\xB3\xD4\xC2\xBB\xAA\xD3\xE0\xD4\xCF\xA1\xA3",
    // 峨眉派的法宝。催动它可施展法宝剑气与法宝护体；法宝修炼精深，便能使出本门绝技月华终式，并领悟天赋月华余韵。
    "\xB7\xEF\xC3\xF9\xC5\xC9\xB5\xC4\xB7\xA8\xB1\xA6\xA1\xA3\xB4\xDF\xB6\xAF\xCB\xFC\xBF\xC9\xCA\xA9\xD5\xB9\xB7\xA8\xB1\xA6\xBD\xA3\xC6\xF8\xD3\xEB\xB7\xA8\xB1\xA6\xBB\xA4\xCC\xE5\xA3\xBB\xB7\xA8\xB1\xA6\xD0\xDE\xC1\xB6\xBE\xAB\xC9\xEE\xA3\xAC\xB1\xE3\xC4\xDC\xCA\xB9\xB3\xF6\xB1\xBE\xC3\xC5\xBE\xF8\xBC\xBC\xC1\xD2\xC8\xD5\xD6\xD5\xCA\xBD\xA3\xAC\xB2\xA2\xC1\xEC\xCE\xF2\xCC\xEC\xB8\xB3\xC1\xD2\xC8\xD5\xD3\xE0\xD4\xCF\xA1\xA3",
    // 凤鸣派的法宝。催动它可施展法宝剑气与法宝护体；法宝修炼精深，便能使出本门绝技烈日终式，并领悟天赋烈日余韵。
    "\xC7\xE0\xB3\xC7\xC5\xC9\xB5\xC4\xB7\xA8\xB1\xA6\xA1\xA3\xB4\xDF\xB6\xAF\xCB\xFC\xBF\xC9\xCA\xA9\xD5\xB9\xB7\xA8\xB1\xA6\xBD\xA3\xC6\xF8\xD3\xEB\xB7\xA8\xB1\xA6\xBB\xA4\xCC\xE5\xA3\xBB\xB7\xA8\xB1\xA6\xD0\xDE\xC1\xB6\xBE\xAB\xC9\xEE\xA3\xAC\xB1\xE3\xC4\xDC\xCA\xB9\xB3\xF6\xB1\xBE\xC3\xC5\xBE\xF8\xBC\xBC\xC1\xF7\xD4\xC6\xD6\xD5\xCA\xBD\xA3\xAC\xB2\xA2\xC1\xEC\xCE\xF2\xCC\xEC\xB8\xB3\xC1\xF7\xD4\xC6\xD3\xE0\xD4\xCF\xA1\xA3",
    // 青城派的法宝。催动它可施展法宝剑气与法宝护体；法宝修炼精深，便能使出本门绝技流云终式，并领悟天赋流云余韵。
    "\xB0\xD7\xBA\xE7\xC5\xC9\xB5\xC4\xB7\xA8\xB1\xA6\xA1\xA3\xB4\xDF\xB6\xAF\xCB\xFC\xBF\xC9\xCA\xA9\xD5\xB9\xB7\xA8\xB1\xA6\xBD\xA3\xC6\xF8\xD3\xEB\xB7\xA8\xB1\xA6\xBB\xA4\xCC\xE5\xA3\xBB\xB7\xA8\xB1\xA6\xD0\xDE\xC1\xB6\xBE\xAB\xC9\xEE\xA3\xAC\xB1\xE3\xC4\xDC\xCA\xB9\xB3\xF6\xB1\xBE\xC3\xC5\xBE\xF8\xBC\xBC\xB7\xC9\xBB\xA8\xD6\xD5\xCA\xBD\xA3\xAC\xB2\xA2\xC1\xEC\xCE\xF2\xCC\xEC\xB8\xB3\xB7\xC9\xBB\xA8\xD3\xE0\xD4\xCF\xA1\xA3",
    // 白虹派的法宝。催动它可施展法宝剑气与法宝护体；法宝修炼精深，便能使出本门绝技飞花终式，并领悟天赋飞花余韵。
    "\xE5\xD0\xD2\xA3\xC5\xC9\xB5\xC4\xB7\xA8\xB1\xA6\xA1\xA3\xB4\xDF\xB6\xAF\xCB\xFC\xBF\xC9\xCA\xA9\xD5\xB9\xB7\xA8\xB1\xA6\xBD\xA3\xC6\xF8\xD3\xEB\xB7\xA8\xB1\xA6\xBB\xA4\xCC\xE5\xA3\xBB\xB7\xA8\xB1\xA6\xD0\xDE\xC1\xB6\xBE\xAB\xC9\xEE\xA3\xAC\xB1\xE3\xC4\xDC\xCA\xB9\xB3\xF6\xB1\xBE\xC3\xC5\xBE\xF8\xBC\xBC\xC7\xD9\xD2\xF4\xD6\xD5\xCA\xBD\xA3\xAC\xB2\xA2\xC1\xEC\xCE\xF2\xCC\xEC\xB8\xB3\xC7\xD9\xD2\xF4\xD3\xE0\xD4\xCF\xA1\xA3",
    // 逍遥派的法宝。催动它可施展法宝剑气与法宝护体；法宝修炼精深，便能使出本门绝技琴音终式，并领悟天赋琴音余韵。
};

// Builds item_desc.csv with one row for each entry of ITEMS, in the same order as item.csv. The
// trumps take their text from TRUMP_DESCS, the other items from their own desc.
std::string ItemDesc() {
    static constexpr int32_t TRUMPS[SAMPLE_SCHOOL_COUNT] = {1001, 1002, 1003, 1101, 1102};
    std::ostringstream out;
    out << "ID,Name,Desc\r\n";
    for (const SSampleItem& item : ITEMS) {
        // The position found here is the index into TRUMP_DESCS: 1101 is at 3 and gets the fourth
        // text. Item 2001 is not found and keeps its own description.
        const auto trump = std::find(std::begin(TRUMPS), std::end(TRUMPS), item.id);
        // The names go out as raw GBK bytes. The second byte of a two-byte GBK character is never
        // below 0x40, so none can be mistaken for the separating comma, 0x2C; commas within the
        // descriptions are the full-width ones.
        out << item.id << ',' << item.name << ',';
        if (trump != std::end(TRUMPS)) out << TRUMP_DESCS[trump - std::begin(TRUMPS)];
        else out << item.desc;
        out << "\r\n";
    }
    out << SampleTipItemDescRows();
    // 紫玄果：修神时服用：每小时获得更多经验与灵气; 元灵精华：修神时燃烧：每小时获得更多灵气
    out << "2851,\xD7\xCF\xD0\xFE\xB9\xFB,\xD0\xDE\xC9\xF1\xCA\xB1\xB7\xFE\xD3\xC3\xA3\xBA\xC3\xBF\xD0\xA1\xCA\xB1\xBB\xF1\xB5\xC3\xB8\xFC\xB6\xE0\xBE\xAD\xD1\xE9\xD3\xEB\xC1\xE9\xC6\xF8\r\n"
           "2852,\xD4\xAA\xC1\xE9\xBE\xAB\xBB\xAA,\xD0\xDE\xC9\xF1\xCA\xB1\xC8\xBC\xC9\xD5\xA3\xBA\xC3\xBF\xD0\xA1\xCA\xB1\xBB\xF1\xB5\xC3\xB8\xFC\xB6\xE0\xC1\xE9\xC6\xF8\r\n";
    return out.str();
}

// Builds attrib.csv: two rows for each of the colours 1 to 7 with drawn values, then fixed rows
// for gems and smithing. It must be called after ItemTable on the same generator, or the numbers
// of both tables change.
std::string AttribTable(qv_base::QvRandom& random) {
    static const char* const columns[] = {"pPhyArmor", "pStr", "pDex", "pCon", "pDodge", "pParry", "pHpRecover"};
    std::ostringstream out;
    out << "ID,ValueRate,FactorParty,FactorType,FactorSubType,FactorColor";
    for (const char* column : columns) out << ',' << column;
    out << ",pItemLevel\r\n";
    int32_t id = 1;
    for (int32_t color = 1; color <= 7; ++color) {
        // id runs on across the colours, so the drawn rows are 1 to 14 and colour 3 has rows 5 and
        // 6. They stay clear of the fixed ids 21, 22 and 101 to 109 below; more colours or
        // variants would have to respect that.
        for (int32_t variant = 0; variant < 2; ++variant, ++id) {
            out << id << ',' << 1.0 + 0.25 * color << ",5,0," << (variant == 0 ? "0" : "1") << ',' << color;
            // The first draw decides whether the cell is filled, and only a filled one takes the
            // second draw for its size. With colour 3 and a second draw of 1 the cell is 3 * (2 +
            // 1) = 9. The number of draws thus varies from row to row.
            for (size_t c = 0; c < std::size(columns); ++c)
                out << ',' << (random.RandBelow(3) == 0 ? std::to_string(color * (2 + random.RandBelow(5))) : "");
            // Only the rows of colours 6 and 7 raise pItemLevel.
            out << ',' << (color >= 6 ? "1" : "") << "\r\n";
        }
    }
    // Gem and smithing attributes, filed for no colour draw (colour 0).
    out << "21,2,5,0,0,0,,5,,,,,,\r\n";
    // Row 21 has its 5 in pStr and row 22 in pDex. The gems 2201 and 2202 carry these ids in their
    // OtherParam cell, and so does 2407 with 21.
    out << "22,2,5,0,0,0,,,5,,,,,\r\n";
    // Rows 101 to 109, one for each smithing level, with armour of three times the level: row 109
    // gives 27. ItemScript lists these ids in its two PlusAttrib tables, so they must change
    // together.
    for (int32_t level = 1; level <= 9; ++level)
        out << 100 + level << ",1,5,0,0,0," << level * 3 << ",,,,,,,\r\n";
    return out.str();
}

// Recipes that reach every branch of a composition: no colour chance
// (colour 0), a certain colour (100), mixed chances, several materials, the
// carried lifetime, bind and levels of recipe 17, and a product that may be
// held only once (a second is refused before any material is taken).
std::string ComposeTable() {
    // The recipes' names and descriptions (GBK):
    //   1 金创药：蚕丝与铁矿炼成丹药
    //   2 布袍：蚕丝织成布袍
    //   3 铁剑：铁矿打造成剑
    //   4 铜戒指：矿石打造成一色戒指
    //   5 任务书信：蚕丝制成书信
    //   17 长刀：一把剑与铁矿打造成刀
    return "ID,Name,Desc,NeedSkill,NeedSkillLev,Product,Materials,MaterialNums,ColorRate\r\n"
           "1,\xBD\xF0\xB4\xB4\xD2\xA9,\xB2\xCF\xCB\xBF\xD3\xEB\xCC\xFA\xBF\xF3\xC1\xB6\xB3\xC9\xB5\xA4\xD2\xA9,500,1,2001,2501;2502,2;1,0\r\n"
           "2,\xB2\xBC\xC5\xDB,\xB2\xCF\xCB\xBF\xD6\xAF\xB3\xC9\xB2\xBC\xC5\xDB,501,2,1201,2502,5,60;30;10;0;0;0;0\r\n"
           "3,\xCC\xFA\xBD\xA3,\xCC\xFA\xBF\xF3\xB4\xF2\xD4\xEC\xB3\xC9\xBD\xA3,502,3,1001,2501,8,50;30;15;5;0;0;0\r\n"
           "4,\xCD\xAD\xBD\xE4\xD6\xB8,\xBF\xF3\xCA\xAF\xB4\xF2\xD4\xEC\xB3\xC9\xD2\xBB\xC9\xAB\xBD\xE4\xD6\xB8,502,1,1301,2501,4,100\r\n"
           "5,\xC8\xCE\xCE\xF1\xCA\xE9\xD0\xC5,\xB2\xCF\xCB\xBF\xD6\xC6\xB3\xC9\xCA\xE9\xD0\xC5,501,1,2601,2502,1,0\r\n"
           "17,\xB3\xA4\xB5\xB6,\xD2\xBB\xB0\xD1\xBD\xA3\xD3\xEB\xCC\xFA\xBF\xF3\xB4\xF2\xD4\xEC\xB3\xC9\xB5\xB6,502,5,1002,1001;2501,1;10,0;0;100\r\n";
}

// Rows by colour that reach every branch of a decomposition: white items (0),
// colours 1 and 2, three products (more than one free cell needs), the suit
// row (colour 4) and a row whose products are never drawn.
std::string DecomposeTable() {
    // Items and Rates are lists matched by position: in row 1, item 2501 has the rate 0.8 and 2502
    // has 0.2. Both need the same number of entries. The ids do not follow the colours, so row 4
    // is the one for white items.
    return "ID,Color,MinLevel,MaxLevel,Items,Rates\r\n"
           "1,1,1,30,2501;2502,0.8;0.2\r\n"
           "2,2,1,30,2501;2301,0.9;0.1\r\n"
           "3,4,1,60,2301;2302,0.5;0.5\r\n"
           "4,0,1,60,2501,1\r\n"
           "5,3,1,60,2501;2502;2301,1;1;1\r\n"
           "6,5,1,60,2302,0\r\n";
}

// Levels 1-3 never drop, 4-5 drop by exactly one, 6-9 by a drawn amount;
// the chance falls from 91 to 19 percent.
std::string SmithingTable() {
    std::ostringstream out;
    out << "ID,Rate,Gem_Trump,Gem_Armor,Fare_Trump,Fare_Armor,Falling_Min,Falling_Max,MatRate\r\n";
    // Level 4 gives rate 64, fares 4000 and 3200, a fall of 1 to 1 and material rate 34; level 9
    // gives 19, 9000, 7200, 1 to 3 and 14. The level > 3 test is needed for the upper bound too,
    // since 3 / 3 would already be 1. The 40 and 41 are the item types of the refining stones 2301
    // and 2302.
    for (int32_t level = 1; level <= 9; ++level)
        out << level << ',' << 100 - level * 9 << ",40,41," << level * 1000 << ',' << level * 800 << ','
            << (level > 3 ? 1 : 0) << ',' << (level > 3 ? level / 3 : 0) << ',' << 50 - level * 4 << "\r\n";
    return out.str();
}

std::string EggTable() {
    // Rates are matched to Items by position, so in row 1 the item 1301 has 20. The Items cell
    // depends on the reward type: rows 1 and 4 hold item ids from ITEMS, rows 2 and 3 a plain
    // number. Only row 1 has colour rates: 40 green, 20 blue and 5 golden.
    return "ID,GroupId,RewardType,Items,Rates,GreenRate,BlueRate,GoldenRate,GoldenPlusRate,BluePlusRate,"
           "GreenPlusRate,WhitePlusRate\r\n"
           "1,1,1,1001;1201;1301,30;30;20,40,20,5,0,0,0,0\r\n"
           "2,1,2,5000,20,0,0,0,0,0,0,0\r\n"
           "3,2,3,100,50,0,0,0,0,0,0,0\r\n"
           "4,2,4,2001,50,0,0,0,0,0,0,0\r\n";
}

std::string SuitTable() {
    // The position of an action is the number of pieces worn: Action_1 is empty, AddStr(5) stands
    // in Action_2 and AddCon(10) in Action_3. The empty cells before them include the two columns
    // for women.
    return "ID,Items,Icon,AppearenceEffect,EffectLink,AppearenceEffect_Women,EffectLink_Women,Action_1,Action_2,"
           "Action_3,Action_4,Action_5,Action_6,Action_7,Action_8,Action_9,Action_10\r\n"
           "1,1211;1212;1213,ic_suit1,cloud_aura,root,,,,AddStr(5),AddCon(10),,,,,,,\r\n" +
           SampleTipSuitRow();
}

// The hints sit in the same positions as the actions in SuitTable, the first one empty, so a bonus
// moved there has to be moved here. A \x escape takes in every hex digit after it, which is why
// the digits of +5 and +10 are written as escapes too.
std::string SuitDesc() {
    std::string out = "ID,Name";
    for (int32_t k = 1; k <= 10; ++k) out += ",Action" + std::to_string(k) + "_hint";
    // 云纹套装：两件：力量+5，三件：体质+10
    return out + "\r\n1,\xD4\xC6\xCE\xC6\xCC\xD7\xD7\xB0,,\xC1\xBD\xBC\xFE\xA3\xBA\xC1\xA6\xC1\xBF\x2B\x35,\xC8\xFD\xBC\xFE\xA3\xBA\xCC\xE5\xD6\xCA\x2B\x31\x30,,,,,,,\r\n" + SampleTipSuitDescRow();
}

std::string ItemScript() {
    // The lists have nine entries, one for each level up to ItemMaxSmithingLevel, and
    // SmithingTable writes nine rows to match; raising the maximum means extending them all. Lua
    // counts from 1, so in FailCounter_Clear the levels 1 to 5 hold 1 and 6 to 9 hold 0. The two
    // callbacks are defined with empty bodies.
    return "-- Smithing settings of the item system (sample data).\n"
           "ItemMaxSmithingLevel = 9\n"
           "ItemEffectSmithingLevel = 7\n"
           "ItemSmithing_FailCounter_Enable = true\n"
           "ItemSmithing_FailCounter_MaxAdd = 20\n"
           "ItemSmithing_TrumpMaxEffect = \"trump_glow\"\n"
           "ItemSmithing_TrumpMaxLink = \"weapon\"\n"
           "ItemSmithing_ArmorMaxEffect = \"armour_glow\"\n"
           "ItemSmithing_ArmorMaxLink = \"root\"\n"
           "ItemSmithing_FailCounter_Add = {1, 1, 2, 2, 3, 3, 4, 4, 5}\n"
           "ItemSmithing_FailCounter_Clear = {1, 1, 1, 1, 1, 0, 0, 0, 0}\n"
           "ItemSmithing_PlusAttrib_Trump = {101, 102, 103, 104, 105, 106, 107, 108, 109}\n"
           "ItemSmithing_PlusAttrib_Armor = {101, 102, 103, 104, 105, 106, 107, 108, 109}\n"
           "CanSeeOtherEquipment = true\n"
           "function OnSmithingSuccess(user, item, level) end\n"
           "function OnSmithingFail(user, item, level) end\n";
}

}  // namespace

// The span refers to a constant array of static storage, so callers may keep it for the whole run.
std::span<const int32_t> SampleDropItems() { return DROP_ITEMS; }
std::span<const int32_t> SampleGoodDropItems() { return GOOD_DROP_ITEMS; }

// Writes the ten files, some under local/common and some under the region's own folder. On failure
// error holds the path that could not be written.
bool WriteSampleItemTables(const std::string& dataDir, const std::string& region, std::string* error) {
    const std::filesystem::path local = std::filesystem::path(dataDir) / "local";
    const std::filesystem::path common = local / "common";
    const std::filesystem::path locale = local / region;
    // The fixed seed keeps the drawn numbers the same from run to run.
    qv_base::QvRandom random(20240601);
    // && evaluates from left to right, which puts ItemTable's draws before AttribTable's. The
    // chain stops at the first failure, and files already written stay in place.
    return WriteText(common / "table/item.csv", ItemTable(random), error) &&
           WriteText(locale / "language/item_desc.csv", ItemDesc(), error) &&
           WriteText(common / "table/attrib.csv", AttribTable(random), error) &&
           WriteText(common / "table/compose.csv", ComposeTable(), error) &&
           WriteText(common / "table/decompose.csv", DecomposeTable(), error) &&
           WriteText(locale / "table/item_smithing.csv", SmithingTable(), error) &&
           WriteText(common / "table/itemegg.csv", EggTable(), error) &&
           WriteText(common / "table/itemsuit.csv", SuitTable(), error) &&
           WriteText(locale / "language/itemsuit_desc.csv", SuitDesc(), error) &&
           WriteText(locale / "config/item.lua", ItemScript(), error);
}

bool FillSampleUserItems(qv_base::QvDict* record, std::string* error) { return FillSampleUserItems(record, error, 0); }

// Makes the sample items, puts them into bags and equipment that live only in this call, and saves
// both into record. The item system must already know the classes used, as a class it cannot make
// ends in failure. The school chooses the trump worn.
bool FillSampleUserItems(qv_base::QvDict* record, std::string* error, int32_t school) {
    // Always returns false, so ok = fail(...) stores the reason and marks the failure in one step.
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (!record) return fail("no record");
    CItemContainer bags(nullptr, nullptr);
    bags.InitDefaultBags();
    struct SCarried {
        int32_t classId;
        int32_t count;
    };
    const SCarried carried[] = {{2001, 5}, {2002, 3}, {2501, 12}, {2502, 6}, {2601, 1}, {1002, 1}, {2301, 2}};
    // A flag is kept instead of returning at once, so that the clean-up at the end is reached
    // after a failure too. Each later step tests it first, which also keeps the first reason in
    // error.
    bool ok = true;
    for (const SCarried& c : carried) {
        std::unique_ptr<CItemInstance> item = GetItemSystem()->CreateItem(c.classId);
        if (!item) {
            ok = fail("class " + std::to_string(c.classId) + " cannot be made");
            break;
        }
        // The counts of 2601 and 1002 are not used, as those items are not countable. m_Count is
        // set through uint8_t, so a count in the list above has to stay within 255.
        if (item->GetItemClass()->m_bCountable) item->m_Count = uint8_t(c.count);
        if (!bags.AddItem(item)) {
            ok = fail("class " + std::to_string(c.classId) + " finds no cell");
            break;
        }
    }
    CCreatureEquipments worn(nullptr, nullptr);
    // The school's trump beside the sword: school 1 and 2 wear theirs instead of it.
    static constexpr int32_t SCHOOL_TRUMPS[SAMPLE_SCHOOL_COUNT] = {1001, 1002, 1003, 1101, 1102};
    // A school outside the range, negative ones included, falls back to the sword 1001.
    const int32_t own = school >= 0 && school < SAMPLE_SCHOOL_COUNT ? SCHOOL_TRUMPS[school] : 1001;
    // The sword, blade and staff share item type 1, so one of them takes the first place; the bell
    // and mirror are type 2 and are added beside the sword. School 1 wears 1002, 1201 and 1301;
    // school 3 wears 1001, 1201, 1301 and 1101.
    std::vector<int32_t> wear = {own == 1002 || own == 1003 ? own : 1001, 1201, 1301};
    if (own == 1101 || own == 1102) wear.push_back(own);
    for (int32_t classId : wear) {
        std::unique_ptr<CItemInstance> item = GetItemSystem()->CreateItem(classId, 0, 0, 0, 0);
        // The trumps are upgraded once: their trump skills (active from level 2) can be used.
        if (item && (classId == 1001 || classId == own)) item->SetUpgradeLevel(2);
        // The null test comes before EquipNew, which would otherwise be handed an empty pointer.
        // Once ok is false nothing more is put on.
        if (ok && (!item || !worn.EquipNew(item, false, -1, 0))) ok = fail("class " + std::to_string(classId) + " cannot be worn");
    }
    // Saving is skipped after any failure above, which leaves the record as it was. If only the
    // second Save fails, the first has already run on the record.
    if (ok && (!bags.Save(record) || !worn.Save(record))) ok = fail("the record values cannot be written");
    // Both containers are emptied on success and on failure alike, and only after the saves have
    // read them.
    bags.Destroy();
    worn.UnequipAll(true, false, 0);
    return ok;
}
