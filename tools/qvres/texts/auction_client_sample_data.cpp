/*
 * Adds the auction client's texts to a region's message.csv and writes its category tree to
 * auction.csv. The two are tied by key: the tree names its categories by message ids from the
 * appended rows, so a category has to be added or renamed in both. The messages go first, and if
 * that fails the table is left untouched. No folder is created here, so the region's language and
 * table folders must exist beforehand.
 */
#include "auction_client_sample_data.h"

#include <filesystem>
#include <fstream>

// The first write adds to its file and the second replaces its own, so calling this again repeats
// the message rows but not the table's. It belongs after the step that writes message.csv afresh.
bool WriteSampleAuctionClientTexts(const std::string& dataDir, const std::string& region, std::string* error) {
    const std::filesystem::path path = std::filesystem::path(dataDir) / "local" / region / "language" / "message.csv";
    // The auction windows' time-left words, combo entries, refusals and
    // questions, the collection window's days and the category names.
    const std::string messages =
        "msg_auc_short,\xB6\xCC\n"
        "msg_auc_middle,\xD6\xD0\n"
        "msg_auc_long,\xB3\xA4\n"
        "msg_auc_very_long,\xB7\xC7\xB3\xA3\xB3\xA4\n"
        "msg_auc_max_price,\xD7\xEE\xB8\xDF\xB3\xF6\xBC\xDB\n"
        "msg_auc_total,\xB9\xB2%d\xBC\xFE \xB5\xDA%d\xD2\xB3\n"
        "msg_auc_color_all,\xC8\xAB\xB2\xBF\xC6\xB7\xD6\xCA\n"
        "msg_auc_color_white,\xB0\xD7\xC9\xAB\n"
        "msg_auc_color_green,\xC2\xCC\xC9\xAB\n"
        "msg_auc_color_blue,\xC0\xB6\xC9\xAB\n"
        "msg_auc_color_golden,\xBD\xF0\xC9\xAB\n"
        "msg_auc_party_all,\xC8\xAB\xB2\xBF\xC3\xC5\xC5\xC9\n"
        "msg_auc_party_em,\xB6\xEB\xC3\xBC\n"
        "msg_auc_party_fm,\xB7\xC9\xC3\xF9\n"
        "msg_auc_party_qc,\xC7\xE0\xB3\xC7\n"
        "msg_auc_party_bh,\xB1\xCC\xBA\xA3\n"
        "msg_auc_party_xq,\xE5\xD0\xD2\xA3\n"
        "msg_auc_need_higher_price,\xB3\xF6\xBC\xDB\xB2\xBB\xC4\xDC\xB5\xCD\xD3\xDA\xB5\xB1\xC7\xB0\xBC\xDB\xB8\xF1\n"
        "msg_auc_unique_ask,\xC8\xB7\xB6\xA8\xD2\xD4\xD2\xBB\xBF\xDA\xBC\xDB\xC2\xF2\xCF\xC2%s\xC2\xF0\xA3\xBF\n"
        "msg_auc_diamond_0,100\xB5\xE3\n"
        "msg_auc_diamond_1,500\xB5\xE3\n"
        "msg_auc_diamond_2,1000\xB5\xE3\n"
        "msg_auction_hint,\xB0\xD1\xB1\xB3\xB0\xFC\xC0\xEF\xB5\xC4\xCE\xEF\xC6\xB7\xCD\xCF\xB5\xBD\xD5\xE2\xC0\xEF\n"
        "msg_auc_no_base_price,\xC7\xEB\xCC\xEE\xD0\xB4\xC6\xF0\xC5\xC4\xBC\xDB\n"
        "msg_auc_base_over_unique,\xC6\xF0\xC5\xC4\xBC\xDB\xB2\xBB\xC4\xDC\xB8\xDF\xD3\xDA\xD2\xBB\xBF\xDA\xBC\xDB\n"
        "msg_auc_item_too_much,\xC4\xE3\xC5\xC4\xC2\xF4\xB5\xC4\xCE\xEF\xC6\xB7\xCC\xAB\xB6\xE0\xC1\xCB\n"
        "msg_auc_item_money_too_low,\xCE\xEF\xC6\xB7\xB5\xC4\xBC\xDB\xB8\xF1\xCC\xAB\xB5\xCD\n"
        "msg_auc_item_money_overflow,\xCE\xEF\xC6\xB7\xB5\xC4\xBC\xDB\xB8\xF1\xCC\xAB\xB8\xDF\n"
        "msg_auc_item_level_low,\xC4\xE3\xB5\xC4\xB5\xC8\xBC\xB6\xB2\xBB\xB9\xBB\xA3\xAC\xB2\xBB\xC4\xDC\xC5\xC4\xC2\xF4\xCE\xEF\xC6\xB7\n"
        "msg_auc_notenough_handlingcharge,\xC4\xE3\xB5\xC4\xBD\xF0\xC7\xAE\xB2\xBB\xB9\xBB\xD6\xA7\xB8\xB6\xCA\xD6\xD0\xF8\xB7\xD1\n"
        "msg_auc_cannot_sale,\xD5\xE2\xBC\xFE\xCE\xEF\xC6\xB7\xB2\xBB\xC4\xDC\xC5\xC4\xC2\xF4\n"
        "msg_auc_notenough_money,\xC4\xE3\xB5\xC4\xBD\xF0\xC7\xAE\xB2\xBB\xD7\xE3\n"
        "msg_auc_sale_failed,\xC5\xC4\xC2\xF4\xCA\xA7\xB0\xDC\n"
        "msg_auc_point_money_too_low,\xB5\xE3\xCA\xFD\xB5\xC4\xBC\xDB\xB8\xF1\xCC\xAB\xB5\xCD\n"
        "msg_auc_point_money_overflow,\xB5\xE3\xCA\xFD\xB5\xC4\xBC\xDB\xB8\xF1\xCC\xAB\xB8\xDF\n"
        "msg_auc_point_level_low,\xC4\xE3\xB5\xC4\xB5\xC8\xBC\xB6\xB2\xBB\xB9\xBB\xA3\xAC\xB2\xBB\xC4\xDC\xC5\xC4\xC2\xF4\xB5\xE3\xCA\xFD\n"
        "msg_auc_ask_cancel,\xC8\xB7\xB6\xA8\xC8\xA1\xCF\xFB\xD5\xE2\xBC\xFE\xC5\xC4\xC2\xF4\xC2\xF0\xA3\xBF\n"
        "msg_auc_remain_days,\xCA\xA3\xD3\xE0%d\xCC\xEC\n"
        "msg_auc_lessthan_oneday,\xB2\xBB\xD7\xE3\xD2\xBB\xCC\xEC\n"
        "msg_auc_notenough_size,\xB1\xB3\xB0\xFC\xBF\xD5\xBC\xE4\xB2\xBB\xD7\xE3\n"
        "msg_auc_cat_weapon,\xCE\xE4\xC6\xF7\n"
        "msg_auc_cat_sword,\xBD\xA3\n"
        "msg_auc_cat_blade,\xB5\xB6\n"
        "msg_auc_cat_armor,\xB7\xC0\xBE\xDF\n"
        "msg_auc_cat_cloth,\xD2\xC2\xB7\xFE\n"
        "msg_auc_cat_helm,\xC3\xB1\xD7\xD3\n"
        "msg_auc_cat_medicine,\xD2\xA9\xC6\xB7\n"
        "msg_auc_cat_other,\xC6\xE4\xCB\xFB\n";
    // Append mode keeps the rows already in the file. These rows bring no line end of their own in
    // front, so the existing text must end with one, or the first key would join its last line.
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(messages.data(), std::streamsize(messages.size()));
    // A failed open shows up here too, since writing to a stream that did not open does nothing
    // but keep it failed.
    if (!out) {
        if (error) *error = "cannot write " + path.string();
        return false;
    }
    // The browse form's category tree: two levels, a parent before its
    // children; the codes are what the browse request carries.
    const std::filesystem::path table = std::filesystem::path(dataDir) / "local" / region / "table" / "auction.csv";
    // A child's item is its parent's message id, a slash and its own id. Its code is the parent's
    // digit followed by its own: weapon is 1, so sword is 11 and blade 12. A new category follows
    // the same pattern and needs its msg_auc_cat_ text above.
    const std::string rows =
        "treeitem,param\n"
        "msg_auc_cat_weapon,1\n"
        "msg_auc_cat_weapon/msg_auc_cat_sword,11\n"
        "msg_auc_cat_weapon/msg_auc_cat_blade,12\n"
        "msg_auc_cat_armor,2\n"
        "msg_auc_cat_armor/msg_auc_cat_cloth,21\n"
        "msg_auc_cat_armor/msg_auc_cat_helm,22\n"
        "msg_auc_cat_medicine,3\n"
        "msg_auc_cat_other,4\n";
    // Truncated, unlike message.csv, because this function supplies the whole table, header row
    // included.
    std::ofstream tableOut(table, std::ios::binary | std::ios::trunc);
    tableOut.write(rows.data(), std::streamsize(rows.size()));
    if (tableOut) return true;
    if (error) *error = "cannot write " + table.string();
    return false;
}
