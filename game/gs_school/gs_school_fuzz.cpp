// Reads arbitrary bytes as a teacher page and a teacher-request page, and
// checks that the counts kept stay within the arrays.
#include "gs_school.h"
#include "qv_mem_packet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64000) return 0;
    qv_base::QvMemPacket packet(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    if (packet.LoadData(data, int32_t(size), nullptr, 0)) {
        auto page = std::make_unique<SSchoolPage>();
        (void)page->Serialize(&packet);
        if (page->nLineCount < 0 || page->nLineCount > SCHOOL_PAGE_LINES) std::abort();
    }
    if (packet.LoadData(data, int32_t(size), nullptr, 0)) {
        auto page = std::make_unique<SReqTeacherPage>();
        (void)page->Serialize(&packet);
        if (page->nLineCount < 0 || page->nLineCount > SCHOOL_PAGE_LINES) std::abort();
    }
    return 0;
}
