// Loads arbitrary bytes as each saved list of a war record (the three blocks
// of its dictionary): the lists never grow past what the block can hold.
#include "gs_war_info.h"
#include "qv_dict.h"
#include "qv_mem_block.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64000) return 0;
    const char* const keys[] = {"lsaid", "lsdid", "lsrid"};
    for (int missing = 0; missing < 3; ++missing) {
        qv_base::QvDict dict;
        dict.GetOrAdd("egid")->SetFloat(1e30f);
        for (int k = 0; k < 3; ++k) {
            if (k == missing) continue;
            dict.SetBinary(keys[k], data, int32_t(size));
        }
        // The missing list is the sample list of one id.
        const uint8_t one[] = {8, 0, 1, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0};
        dict.SetBinary(keys[missing], one, int32_t(sizeof one) - 4);
        SWarInfo war;
        (void)war.Load(&dict);
        if (war.attackers.size() + war.defenders.size() + war.rids.size() > size + 1) std::abort();
    }
    return 0;
}
