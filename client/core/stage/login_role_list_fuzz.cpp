// The role list (1002): any bytes read to a refusal or records within their
// limits, never past the packet.
#include "login_fuzz_input.h"
#include "login_messages.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qv_base::QvMemPacket packet;
    // Input that cannot be made into a packet is skipped and does not count as a failure.
    if (!LoadFuzzPacket(data, size, packet)) return 0;
    std::vector<SRoleInfo> roles;
    SRoleListTail tail;
    const bool read = ReadRoleList(&packet, &roles, &tail);
    // Standing exactly at the limit is fine, as a list may use every byte. The abort makes the
    // fuzzer keep the input.
    if (packet.GetBytePos() > packet.GetByteLimit()) {
        std::fprintf(stderr, "role list read past the packet\n");
        std::abort();
    }
    // The limits are promised only for an accepted list. The school is signed, so it needs a lower
    // bound too.
    if (read) {
        for (const SRoleInfo& role : roles) {
            if (role.nParty < 0 || role.nParty > ROLE_MAX_PARTY || role.cSex > ROLE_MAX_SEX ||
                role.cHair > ROLE_MAX_HAIR || role.cHead > ROLE_MAX_HEAD) {
                std::fprintf(stderr, "a role outside its limits was accepted\n");
                std::abort();
            }
        }
    }
    return 0;
}
