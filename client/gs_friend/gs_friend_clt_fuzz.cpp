// Runs arbitrary bytes as the friend client's four server events: the first
// byte picks the event, the rest is its arguments ("dd": two words of the id)
// or its packet (one record, or a counted list of them). Every event must
// answer at once without a crash or an overrun, whatever the bytes: a list
// whose count reaches 2^32-1 stops where its bytes end. The client keeps its
// data from one input to the next, as a connection's would, so adds, deletes
// and updates meet records of earlier inputs.
#include "gs_friend_clt.h"

#include "qv_mem_packet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

CGameSystemFriendClt& Client() {
    static CGameSystemFriendClt* client = new CGameSystemFriendClt();   // kept to the process's end
    return *client;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > size_t(qv_base::QvMemPacket::MAX_BYTES)) return 0;
    CGameSystemFriendClt& client = Client();
    const uint8_t* rest = data + 1;
    const size_t left = size - 1;
    switch (data[0] % 4) {
    case 0:
    case 1: {
        uint32_t words[2] = {};
        std::memcpy(words, rest, left < sizeof words ? left : sizeof words);
        if (data[0] % 4 == 0) client.OnFriendAddUser(int32_t(words[0]), int32_t(words[1]));
        else client.OnFriendDelUser(int32_t(words[0]), int32_t(words[1]));
        break;
    }
    default: {
        qv_base::QvMemPacket packet;
        if (left > 0 && !packet.LoadData(rest, int32_t(left), nullptr, 0)) std::abort();
        if (data[0] % 4 == 2) client.OnFriendUpdateUser(&packet);
        else client.OnFriendUpdateAllUser(&packet);
        break;
    }
    }
    // Every record is kept under its own id.
    std::vector<SFriendUser*> all;
    client.GetData().CollectByGroup(0xFFFF, all);
    for (SFriendUser* user : all)
        if (client.GetData().FindById(user->id) != user) std::abort();
    return 0;
}
