// The "AddShortcut" splitter over arbitrary cells, and the walk that places
// its records on a bar that refuses what the real bars refuse: no crash, no
// overrun, and no more places than records.
#include "client_hooks.h"
#include "default_shortcuts.h"

#include <cstdlib>
#include <string_view>

namespace {

class CCountingBar final : public IUiShortcut {
public:
    int Load(qv_base::QvMemPacket*) override { return 0; }
    int AddSkillShortcut(int32_t, int32_t page, int32_t slot) override { return Check(page, slot); }
    int AddItemShortcut(int32_t, int32_t page, int32_t slot) override { return Check(page, slot); }
    int AddMiscShortcut(int32_t, int32_t page, int32_t slot) override { return Check(page, slot); }
    int AddSkillShortcutAt(int32_t, int32_t, int32_t) override { return 0; }
    int AddItemShortcutAt(int32_t, int32_t, int32_t) override { return 0; }
    bool Save() override { return true; }

private:
    static int Check(int32_t page, int32_t slot) {
        if (page < 1 || slot < 0 || slot > 9) std::abort();   // the walk never makes such a place
        return page <= 3 ? 1 : 0;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view cell(reinterpret_cast<const char*>(data), size);
    const std::vector<SDefaultShortcut> records = SplitShortcutCell(cell);
    if (records.size() > size) std::abort();
    CCountingBar bar;
    size_t lines = 0;
    const int32_t placed = PlaceDefaultShortcuts(&bar, records, [&lines](const std::string&) { ++lines; });
    if (placed < 0 || size_t(placed) > records.size() || lines > records.size()) std::abort();
    return 0;
}
