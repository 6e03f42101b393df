// The world list of the login reply and of 5002: any bytes and bits read to a
// refusal or a list, never past the packet.
#include "login_fuzz_input.h"
#include "login_messages.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qv_base::QvMemPacket packet;
    if (!LoadFuzzPacket(data, size, packet)) return 0;
    std::vector<SWorldEntry> worlds;
    (void)ReadWorldList(&packet, &worlds);
    if (packet.GetBytePos() > packet.GetByteLimit() || packet.GetBitPos() > packet.GetBitLimit()) {
        std::fprintf(stderr, "world list read past the packet\n");
        std::abort();
    }
    return 0;
}
