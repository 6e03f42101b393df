// Runs arbitrary bytes as the bounty record of "daz_murder_begin": the client
// must refuse or read it without a crash or overrun, mark the local player
// only for a record that names him, and its end must unlist the contract and
// clear the mark.
#include "game_user.h"
#include "gs_murder_clt.h"
#include "qv_mem_packet.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
CGameUser* s_pUser = nullptr;
CGameUser* FuzzUser() { return s_pUser; }
void Quiet(const std::string&, uint32_t, uint32_t) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CGameUser user;
    static CGsMurderClt murder;
    static const bool ready = [] {
        user.SetName("Hero");
        s_pUser = &user;
        CGsMurderClt::SetUserLookup(&FuzzUser);
        CGsMurderClt::SetAnnounce(&Quiet);
        return true;
    }();
    (void)ready;
    user.SetMurderFlag(false);
    qv_base::QvMemPacket in(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    if (size == 0 || size > 64000 || !in.LoadData(data, int32_t(size), nullptr, 0)) return 0;
    SMurder info;
    qv_base::QvMemPacket again(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    const bool readable = again.LoadData(data, int32_t(size), nullptr, 0) && info.Serialize(&again);
    murder.OnMurderBegin(&in);
    if (user.GetMurderFlag() != (readable && info.targetname == "Hero")) {
        std::fprintf(stderr, "murder fuzz: the mark does not follow the record\n");
        std::abort();
    }
    if (readable) murder.OnMurderEnd(&info.dbid, "", info.targetname.c_str());
    if (user.GetMurderFlag() || !murder.GetMurders().empty()) {
        std::fprintf(stderr, "murder fuzz: the end leaves the contract or the mark\n");
        std::abort();
    }
    return 0;
}
