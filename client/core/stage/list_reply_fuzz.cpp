// The list server's reply (0C, the login server's host and port): any bytes
// read to a refusal or an address, never past the packet; an address taken
// is handed to the first stage as its gate, as the query does.
#include "game_stage.h"
#include "login_fuzz_input.h"
#include "login_messages.h"

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qv_base::QvMemPacket packet;
    if (!LoadFuzzPacket(data, size, packet)) return 0;
    std::string host;
    uint16_t port = 0;
    const bool read = ReadListReply(&packet, &host, &port);
    if (packet.GetBytePos() > packet.GetByteLimit()) {
        std::fprintf(stderr, "list reply read past the packet\n");
        std::abort();
    }
    if (!read) return 0;
    if (host.size() >= size) {
        std::fprintf(stderr, "list reply: a host longer than the message\n");
        std::abort();
    }
    CGameStageStart stage(nullptr);
    stage.SetGate(host, port);
    if (stage.GetGateHost() != host || stage.GetGatePort() != port) {
        std::fprintf(stderr, "list reply: the gate is not the address read\n");
        std::abort();
    }
    return 0;
}
