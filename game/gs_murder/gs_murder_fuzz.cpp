// Reads arbitrary bytes as a bounty contract's wire form and as its saved
// dictionary: a refused read changes nothing.
#include "gs_murder.h"
#include "qv_dict.h"
#include "qv_mem_packet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64000) return 0;
    qv_base::QvMemPacket packet(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    if (packet.LoadData(data, int32_t(size), nullptr, 0)) {
        SMurder murder;
        murder.dbid = 42;
        if (!murder.Serialize(&packet) && (murder.dbid != 42 || !murder.applyname.empty())) std::abort();
    }
    if (packet.LoadData(data, int32_t(size), nullptr, 0)) {
        qv_base::QvDict dict;
        if (dict.Serialize(&packet)) {
            SMurder murder;
            (void)murder.Load(&dict);
        }
    }
    return 0;
}
