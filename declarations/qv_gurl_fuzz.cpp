// Gurls and ghttp headers from arbitrary bytes. Byte 0 picks the target: even,
// the rest is a Gurl text: SGurl::Parse must end within its fields (every text
// terminated), and a parsed Gurl that SGurl::Format writes must parse back to
// the same record. Odd: the rest is a received ghttp packet (byte 1 the bit
// part's byte count, those bytes, then the byte part) that OnGhttpPacket reads
// with no handler listening; a false answer raises nothing.
#include "qv_fuzz_fail.h"
#include "qv_ghttp_client.h"
#include "qv_gurl.h"
#include "qv_mem_packet.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool Terminated(const char* field, size_t size) { return std::memchr(field, 0, size) != nullptr; }

void CheckGurl(const SGurl& gurl) {
    if (!Terminated(gurl.szAddress, sizeof gurl.szAddress) || !Terminated(gurl.szCommand, sizeof gurl.szCommand))
        qv_fuzz::Fail("gurl fuzz", "an unterminated field");
    if (gurl.nParamCount < 0 || gurl.nParamCount > SGurl::MAX_PARAMS)
        qv_fuzz::Fail("gurl fuzz", "a parameter count out of range");
    for (const SGurlParam& p : gurl.aParams)
        if (!Terminated(p.szKey, sizeof p.szKey) || !Terminated(p.szValue, sizeof p.szValue))
            qv_fuzz::Fail("gurl fuzz", "an unterminated pair");
}

void FuzzGurl(const std::string& text) {
    SGurl gurl{};
    const bool parsed = gurl.Parse(text.c_str());
    CheckGurl(gurl);
    if (!parsed) return;
    char formatted[256];
    if (!gurl.Format(formatted, sizeof formatted)) return;
    SGurl again{};
    if (!again.Parse(formatted)) qv_fuzz::Fail("gurl fuzz", "a formatted Gurl does not parse");
    CheckGurl(again);
    if (std::strcmp(again.szAddress, gurl.szAddress) != 0 || std::strcmp(again.szCommand, gurl.szCommand) != 0 ||
        again.nParamCount != gurl.nParamCount)
        qv_fuzz::Fail("gurl fuzz", "a formatted Gurl parses to another");
    for (int32_t i = 0; i < gurl.nParamCount; ++i) {
        if (std::strcmp(again.aParams[i].szKey, gurl.aParams[i].szKey) != 0 ||
            std::strcmp(again.aParams[i].szValue, gurl.aParams[i].szValue) != 0)
            qv_fuzz::Fail("gurl fuzz", "a formatted pair parses to another");
    }
}

void FuzzGhttp(const uint8_t* data, size_t size) {
    if (size < 1) return;
    const size_t bitBytes = std::min<size_t>(data[0], std::min<size_t>(size - 1, 255));
    const uint8_t* bits = data + 1;
    const uint8_t* bytes = bits + bitBytes;
    const size_t byteCount = std::min<size_t>(size - 1 - bitBytes, size_t(qv_base::QvMemPacket::MAX_BYTES));
    qv_base::QvMemPacket packet;
    if (!packet.LoadData(bytes, int32_t(byteCount), bits, int32_t(bitBytes * 8))) return;
    CGhttpClient client;
    (void)client.OnGhttpPacket(&packet);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    if ((data[0] & 1) == 0) {
        FuzzGurl(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    } else {
        FuzzGhttp(data + 1, size - 1);
    }
    return 0;
}
