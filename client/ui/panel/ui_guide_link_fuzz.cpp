// The values of the level-up guide's task links, as a task text may carry
// them: only a whole "task:locate?" Gurl with three pairs is followed, its
// name within the Gurl's value size; nothing may crash, overrun or hang.
#include "ui_level_up_guide.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const std::string value(reinterpret_cast<const char*>(data), size);   // stops at an inner zero below
    SGuideLocate locate;
    const bool taken = locate.Parse(value.c_str());
    if (taken && std::strncmp(value.c_str(), "task:locate?", 12) != 0) std::abort();
    if (taken && locate.name.size() > 19) std::abort();
    if (!taken && (locate.x != 0 || locate.y != 0 || !locate.name.empty())) std::abort();
    return 0;
}
