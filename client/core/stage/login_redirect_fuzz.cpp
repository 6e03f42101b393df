// The redirect (5004 from the login server): any bytes read to a refusal or
// a ticket and an address, never past the packet.
#include "login_fuzz_input.h"
#include "login_messages.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qv_base::QvMemPacket packet;
    if (!LoadFuzzPacket(data, size, packet)) return 0;
    SRedirect redirect;
    (void)ReadRedirect(&packet, &redirect);
    if (packet.GetBytePos() > packet.GetByteLimit()) {
        std::fprintf(stderr, "redirect read past the packet\n");
        std::abort();
    }
    return 0;
}
