// Loads arbitrary bytes as the "bank" entry of a user record. Checks that a
// load ends with at most 16 bags and that a refused one never crashes or leaks.
#include "gs_item_bank.h"
#include "gs_item_system.h"
#include "qv_dict.h"
#include "qv_mem_block.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64000) return 0;
    static CGsItem items;
    SetItemSystem(&items);
    CItemBank bank(nullptr);
    qv_base::QvDict record;
    record.SetBinary("bank", data, int32_t(size));
    (void)bank.Load(&record);
    if (bank.GetBags().GetBagCount() > CItemBags::MAX_BAGS) std::abort();
    bank.RemoveAllBags();
    SetItemSystem(nullptr);
    return 0;
}
