// Runs arbitrary bytes as the school client's server events: the first byte
// picks the event, the rest is its packet (the teacher page, the own page or
// the request list) or its arguments. Every event must answer at once
// without a crash or an overrun; the pages keep at most 256 lines. The
// client keeps its lists from one input to the next, as a connection's
// would, so sorts and queries meet pages of earlier inputs.
#include "gs_school_clt.h"

#include "qv_mem_packet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

CGSSchoolClt& Client() {
    static CGSSchoolClt* client = new CGSSchoolClt();   // kept to the process's end
    return *client;
}

void CheckCounts(CGSSchoolClt& client) {
    for (const SSchoolPage* page : {&client.GetTeacherSchool(), &client.GetSelfSchool()})
        if (page->nLineCount < 0 || page->nLineCount > SCHOOL_PAGE_LINES) std::abort();
    const int32_t count = client.GetReqTeacherList().nLineCount;
    if (count < 0 || count > SCHOOL_PAGE_LINES) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > size_t(qv_base::QvMemPacket::MAX_BYTES)) return 0;
    CGSSchoolClt& client = Client();
    const uint8_t* rest = data + 1;
    const int32_t left = int32_t(size - 1);
    const uint8_t pick = data[0];
    qv_base::QvMemPacket packet(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    const bool loaded = packet.LoadData(rest, left, nullptr, 0);
    int32_t words[2] = {};
    std::memcpy(words, rest, size_t(left) < sizeof words ? size_t(left) : sizeof words);
    const std::string text(reinterpret_cast<const char*>(rest), size_t(left));
    switch (pick % 8) {
        case 0: if (loaded) client.OnRefreshTeacherSchool(&packet); break;
        case 1: if (loaded) client.OnRefreshSelfSchool(&packet); break;
        case 2: if (loaded) client.OnRefreshTeacherList(&packet); break;
        case 3: client.OnTeacherPointChange(words[0], words[1]); break;
        case 4: client.OnBeenKickedOut(text.c_str()); break;
        case 5: client.OnSchoolErrorCode(words[0]); client.OnNotifyInviteStudent(text.c_str()); break;
        case 6: (void)client.SortSchoolPage((pick & 8) != 0, words[0] % 9, (pick & 16) != 0); break;
        default: (void)client.SortRequestTeacherList(words[0] % 6, (pick & 16) != 0); break;
    }
    (void)client.FindSelfSchoolLine(text.c_str());
    (void)client.FindTeacherSchoolLine(text.c_str());
    CheckCounts(client);
    return 0;
}
