/*
 * Appends seventeen key,text rows to a region's message table. The rows are put together in memory
 * first and go out in a single write, after which the stream's state decides the result.
 */
#include "task_client_sample_data.h"

#include <filesystem>
#include <fstream>

// None of the texts has a placeholder, so they can be shown without formatting. The table's folder
// must exist: opening creates a missing file but not a missing directory.
bool WriteSampleTaskClientTexts(const std::string& dataDir, const std::string& region, std::string* error) {
    const std::filesystem::path path = std::filesystem::path(dataDir) / "local" / region / "language" / "message.csv";
    // The task client's texts: its chat lines, boxes, dialog buttons, the
    // list's entries and titles and the difficulty marks.
    const std::string messages =
        "msg_task_accept_task,\xBD\xD3\xCA\xDC\xC8\xCE\xCE\xF1\n"
        "msg_task_finish_task,\xCD\xEA\xB3\xC9\xC8\xCE\xCE\xF1\n"
        "msg_task_abort_task,\xB7\xC5\xC6\xFA\xC8\xCE\xCE\xF1\n"
        "msg_task_warn_abort,\xC8\xB7\xB6\xA8\xD2\xAA\xB7\xC5\xC6\xFA\xD5\xE2\xB8\xF6\xC8\xCE\xCE\xF1\xC2\xF0\xA3\xBF\n"
        "msg_task_warn_select,\xC7\xEB\xCF\xC8\xD1\xA1\xD4\xF1\xD2\xBB\xCF\xEE\xBD\xB1\xC0\xF8\n"
        "msg_task_dlg_bt_accept,\xBD\xD3\xCA\xDC\n"
        "msg_task_dlg_bt_finish,\xCD\xEA\xB3\xC9\n"
        "msg_task_dlg_bt_close,\xB9\xD8\xB1\xD5\n"
        "msg_task_can_accept_list,\xBF\xC9\xBD\xD3\xC8\xCE\xCE\xF1\n"
        "msg_task_can_accept_day_list,\xC3\xBF\xC8\xD5\xC8\xCE\xCE\xF1\n"
        "msg_task_can_accept_day_high_list,\xC3\xBF\xC8\xD5\xB8\xDF\xB1\xB6\xC8\xCE\xCE\xF1\n"
        "msg_task_finished,(\xCD\xEA\xB3\xC9)\n"
        "msg_task_finish_coor,\xBD\xBB\xB8\xB6\xB5\xD8\xB5\xE3\n"
        "msg_task_title_talk,\xC8\xCE\xCE\xF1\xB6\xD4\xBB\xB0\n"
        "msg_task_dif_1,(\xC4\xD1)\n"
        "msg_task_dif_2,(\xBA\xDC\xC4\xD1)\n"
        "msg_task_dif_3,(\xBE\xAB\xD3\xA2)\n";
    // The rows land behind whatever the table holds at that moment, so a table written from
    // scratch later would lose them.
    std::ofstream out(path, std::ios::binary | std::ios::app);
    // The length comes from the string, which writes the GBK bytes unchanged and without a closing
    // null.
    out.write(messages.data(), std::streamsize(messages.size()));
    if (out) return true;
    // The caller may pass null for the error when only the result matters.
    if (error) *error = "cannot write " + path.string();
    return false;
}
