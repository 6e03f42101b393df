// The popup table and the entries made from it: the input's first line is
// the target's name, the rest is read as table/popmenu.csv; the menu then
// adds its extended entries for the target and an entry for every key of the
// table. Nothing may crash, overrun or hang; an extended entry whose command
// carries the name is made only for a name that cannot change the command.
#include "qv_table.h"
#include "ui_popmenu.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class CFuzzClient final : public qv_base::QvObject {
public:
    void On(SPopmenuObject*, IUiPopmenu::EMode, const std::string&) {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t end = input.find('\n');
    const std::string name = end == std::string::npos ? input : input.substr(0, end);
    const std::string text = end == std::string::npos ? std::string() : input.substr(end + 1);
    qv_base::QvCsv table;
    if (!table.LoadFromText(text.data(), text.size())) return 0;
    CUIPopmenu menu;
    if (!menu.InitFromTable(table, "fuzz")) return 0;
    static CFuzzClient client;
    for (int32_t type = 0; type <= 3; ++type) {
        SPopmenuObject target{int32_t(size), name, type, (size & 1) != 0};
        menu.Show(&target);
        menu.AddItem<CFuzzClient, &CFuzzClient::On>(&client, &target, name, "builtin", 100, 0, 0, name, name);
        menu.AddItem<CFuzzClient, &CFuzzClient::On>(&client, &target, "$param1$ $param2$", "x", int32_t(size), 0, 0,
                                                     name, name);
        for (const SPopmenuItem& item : menu.GetItems()) {
            if (item.dwTextColor == 0) std::abort();   // 0 is stored as white
            // A row whose command names the target is offered only for a
            // name that cannot change the command.
            if (item.strCmd.find(name) != std::string::npos && !name.empty() && !CUIPopmenu::IsCommandSafeName(name)) {
                for (const SPopmenuConfig& row : menu.GetExtendRows()) {
                    if (row.strCmd.find("$name$") == std::string::npos) continue;
                    std::string sent = row.strCmd;
                    ReplaceFirst(sent, "$objid$", std::to_string(target.nId));
                    ReplaceFirst(sent, "$name$", name);
                    if (sent == item.strCmd && row.strCmd.find(name) == std::string::npos) {
                        std::fprintf(stderr, "popmenu fuzz: an unsafe name reached a command\n");
                        std::abort();
                    }
                }
            }
        }
    }
    return 0;
}
