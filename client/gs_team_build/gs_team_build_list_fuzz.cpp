// Runs arbitrary bytes as the team search result list ("s2c_tb_list"): the
// client must read whole records until one does not read, without a crash or
// overrun, and keep exactly the records that read, in order.
#include "game_user.h"
#include "gs_team_build_clt.h"
#include "qv_mem_packet.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
CGameUser* s_pUser = nullptr;
CGameUser* FuzzUser() { return s_pUser; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CGameUser user;
    static CGameSystemTeamBuildClt system;
    static const bool ready = [] {
        s_pUser = &user;
        CGameSystemTeamBuildClt::SetUserLookup(&FuzzUser);
        return true;
    }();
    (void)ready;
    qv_base::QvMemPacket in(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    if (size == 0 || size > 64000 || !in.LoadData(data, int32_t(size), nullptr, 0)) return 0;
    (void)system.OnRecvList(&in);
    // The same bytes read record by record: as many records, each the same.
    qv_base::QvMemPacket again(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    if (!again.LoadData(data, int32_t(size), nullptr, 0)) return 0;
    size_t count = 0;
    for (STeamBuildEntry entry; entry.Read(again); ++count) {
        if (count >= system.GetResults().size() || system.GetResults()[count].strName != entry.strName ||
            system.GetResults()[count].dwPlayerId != entry.dwPlayerId) {
            std::fprintf(stderr, "team search fuzz: the list does not hold the records read\n");
            std::abort();
        }
    }
    if (count != system.GetResults().size()) {
        std::fprintf(stderr, "team search fuzz: %zu records read, %zu kept\n", count, system.GetResults().size());
        std::abort();
    }
    return 0;
}
