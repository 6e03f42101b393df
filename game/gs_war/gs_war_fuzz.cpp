// Loads arbitrary bytes as each saved list of a war record (the three blocks
// of its dictionary): no list grows past what its own block can hold. An
// attacker or defender takes at least its version byte (an entry of another
// version is kept with its id and values zero), an id of the last list its
// eight bytes.
#include "gs_war_info.h"
#include "qv_dict.h"
#include "qv_mem_block.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64000) return 0;
    const char* const keys[] = {"lsaid", "lsdid", "lsrid"};
    // The list left out holds one id: count 1 and eight bytes (a version
    // byte 7 and zeros when read as an attacker or defender).
    const uint8_t one[] = {12, 0, 1, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int missing = 0; missing < 3; ++missing) {
        qv_base::QvDict dict;
        dict.GetOrAdd("egid")->SetFloat(1e30f);
        for (int k = 0; k < 3; ++k) {
            if (k == missing) continue;
            dict.SetBinary(keys[k], data, int32_t(size));
        }
        dict.SetBinary(keys[missing], one, int32_t(sizeof one));
        SWarInfo war;
        (void)war.Load(&dict);
        const size_t sizes[] = {war.attackers.size(), war.defenders.size(), war.rids.size()};
        for (int k = 0; k < 3; ++k) {
            const size_t bound = k == missing ? 1 : k == 2 ? size / 8 : size;
            if (sizes[k] > bound) std::abort();
        }
    }
    return 0;
}
