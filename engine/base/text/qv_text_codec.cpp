// CRC-32, hex encoders and the compression wrappers declared in qv_text_codec.h.
#include "qv_text_codec.h"

#include "qv_ascii.h"

#include <lzo/lzo1x.h>
#include <zlib.h>

#include <cstring>

namespace qv_base {

namespace {

// Wraps the array because a function cannot return a bare one.
struct CrcTable {
    uint32_t entry[256];
};

// Entry i is the effect of eight shifts on byte i, low bit first, with the reversed polynomial
// mixed in whenever a 1 falls out. Entry 0 stays 0 and entry 1 becomes 0x77073096.
constexpr CrcTable MakeCrcTable() {
    CrcTable t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t.entry[i] = c;
    }
    return t;
}

// Computed at compile time, so it is ready for code that runs during static initialisation and
// needs no locking.
constexpr CrcTable CRC_TABLE = MakeCrcTable();

// Fills from the last digit backwards, so 0x2A with two digits writes "A" and then "2" before it.
// Higher bits are dropped and no terminator is written.
int EncodeHex(char* out, uint32_t value, int digits) {
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = QV_HEX_UPPER[value & 15];
        value >>= 4;
    }
    return digits;
}

// Collects into a local and stores only after the last digit proved valid, so a failure leaves the
// caller's value alone. "1F" goes through 1 to 31.
int DecodeHex(const char* in, int digits, uint32_t* value) {
    if (!in) return 0;
    uint32_t v = 0;
    for (int i = 0; i < digits; ++i) {
        const int d = qvHexDigitValue(in[i]);
        if (d < 0) return 0;
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    *value = v;
    return digits;
}

bool LzoReady() {
    // A function-local static runs lzo_init once, even when threads arrive together, and a failure
    // is remembered too.
    static const bool ready = lzo_init() == LZO_E_OK;
    return ready;
}

}  // namespace

// ---- CRC-32 -----------------------------------------------------------------

void qvCrc32Init(uint32_t* state) { *state = 0xFFFFFFFFu; }

void qvCrc32Byte(uint32_t* state, uint8_t byte) {
    *state = CRC_TABLE.entry[(*state ^ byte) & 0xFF] ^ (*state >> 8);
}

void qvCrc32Update(uint32_t* state, const void* data, size_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    // The state is stored back at the end, so data may be fed in pieces with the same result as in
    // one call.
    uint32_t c = *state;
    for (size_t i = 0; i < length; ++i) c = CRC_TABLE.entry[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    *state = c;
}

// Inverts the state in place. Feeding more bytes or calling this again would give a wrong sum;
// start over with qvCrc32Init.
uint32_t qvCrc32Final(uint32_t* state) {
    *state = ~*state;
    return *state;
}

// Empty input gives 0, since the all-ones start is simply inverted.
uint32_t qvCrc32(const void* data, size_t length) {
    uint32_t state;
    qvCrc32Init(&state);
    qvCrc32Update(&state, data, length);
    return qvCrc32Final(&state);
}

// ---- hex --------------------------------------------------------------------

void qvDigestToHex(const uint8_t digest[16], char* buffer, size_t size) {
    if (!buffer || size < 33) return;
    for (int i = 0; i < 16; ++i) {
        // High half first: 0xA5 becomes "a5".
        buffer[2 * i] = QV_HEX_LOWER[digest[i] >> 4];
        buffer[2 * i + 1] = QV_HEX_LOWER[digest[i] & 15];
    }
    buffer[32] = 0;
}

std::string qvDigestToHexString(const uint8_t digest[16]) {
    char buffer[33];
    qvDigestToHex(digest, buffer, sizeof buffer);
    return buffer;
}

int qvHexEncode8(char* out, uint8_t value) { return EncodeHex(out, value, 2); }
int qvHexEncode16(char* out, uint16_t value) { return EncodeHex(out, value, 4); }
int qvHexEncode32(char* out, uint32_t value) { return EncodeHex(out, value, 8); }

int qvHexDecode8(const char* in, uint8_t* value) {
    uint32_t v = 0;
    const int n = DecodeHex(in, 2, &v);
    if (n) *value = static_cast<uint8_t>(v);
    return n;
}
int qvHexDecode16(const char* in, uint16_t* value) {
    uint32_t v = 0;
    const int n = DecodeHex(in, 4, &v);
    if (n) *value = static_cast<uint16_t>(v);
    return n;
}
int qvHexDecode32(const char* in, uint32_t* value) { return DecodeHex(in, 8, value); }

int qvHexEncodeText(char* out, const char* text, size_t length) {
    // The limit keeps the length within four hex digits. A successful call returns at least 4, so
    // 0 is free to mean failure.
    if (length >= 60000) return 0;
    // "abc" becomes "0003abc" and the answer is 7, with no terminator added.
    EncodeHex(out, static_cast<uint32_t>(length), 4);
    if (length) std::memcpy(out + 4, text, length);
    return static_cast<int>(4 + length);
}

int qvHexDecodeText(const char* in, size_t inLength, char* out, size_t outSize) {
    uint32_t length = 0;
    if (inLength < 4 || !DecodeHex(in, 4, &length)) return 0;
    // The size test above must come first, or inLength - 4 would wrap around. Equality with
    // outSize is refused to leave room for the terminator: three characters need an outSize of 4.
    if (length > inLength - 4 || !out || length >= outSize) return 0;
    std::memcpy(out, in + 4, length);
    out[length] = 0;
    return static_cast<int>(4 + length);
}

// Takes the length from the prefix, so NUL bytes inside the text survive in the string.
int qvHexDecodeText(const char* in, size_t inLength, std::string* out) {
    uint32_t length = 0;
    if (inLength < 4 || !DecodeHex(in, 4, &length)) return 0;
    if (length > inLength - 4 || !out) return 0;
    out->assign(in + 4, length);
    return static_cast<int>(4 + length);
}

// ---- compression ------------------------------------------------------------

bool qvZlibCompress(const void* src, int srcLength, void* dst, int* dstLength) {
    // A null source is accepted only with length 0; a static byte then gives zlib a valid address.
    if ((!src && srcLength) || !dst || !dstLength || srcLength < 0 || *dstLength < 0) return false;
    static const uint8_t empty = 0;
    if (!src) src = &empty;
    // zlib reads the capacity from this variable and writes the length into it, so the caller's
    // *dstLength changes only on success.
    uLongf out = static_cast<uLongf>(*dstLength);
    if (compress2(static_cast<Bytef*>(dst), &out, static_cast<const Bytef*>(src),
                  static_cast<uLong>(srcLength), Z_DEFAULT_COMPRESSION) != Z_OK)
        return false;
    *dstLength = static_cast<int>(out);
    return true;
}

bool qvZlibUncompress(const void* src, int srcLength, void* dst, int* dstLength) {
    // No null source here, even for length 0: a zlib stream has a header and is never empty.
    if (!src || !dst || !dstLength || srcLength < 0 || *dstLength < 0) return false;
    uLongf out = static_cast<uLongf>(*dstLength);
    // uncompress never writes past `out` bytes and reports Z_BUF_ERROR when the
    // result is larger, or when the input stops early.
    if (uncompress(static_cast<Bytef*>(dst), &out, static_cast<const Bytef*>(src),
                   static_cast<uLong>(srcLength)) != Z_OK)
        return false;
    *dstLength = static_cast<int>(out);
    return true;
}

int qvLzoCompress(const void* src, int length, void* dst, int dstCapacity) {
    // lzo1x_1_compress takes no output limit, so the capacity must cover the worst case
    // beforehand: 1600 bytes need 1600 + 100 + 67 = 1767.
    if ((!src && length) || !dst || length < 0 || dstCapacity < qvLzoCompressBound(length) || !LzoReady())
        return -1;
    static const uint8_t empty = 0;
    if (!src) src = &empty;
    // Work memory per thread: compression runs on the main thread and the
    // pack tool's workers alike.
    alignas(16) thread_local unsigned char work[LZO1X_1_MEM_COMPRESS];
    lzo_uint out = 0;
    if (lzo1x_1_compress(static_cast<const unsigned char*>(src), static_cast<lzo_uint>(length),
                         static_cast<unsigned char*>(dst), &out, work) != LZO_E_OK)
        return -1;
    return static_cast<int>(out);
}

int qvLzoDecompress(const void* src, int length, void* dst, int dstCapacity) {
    if (!src || !dst || length < 0 || dstCapacity < 0 || !LzoReady()) return -1;
    // Capacity on entry, produced length on return. The "_safe" decoder checks both buffers
    // against their limits, and it needs no work memory.
    lzo_uint out = static_cast<lzo_uint>(dstCapacity);
    const int r = lzo1x_decompress_safe(static_cast<const unsigned char*>(src), static_cast<lzo_uint>(length),
                                        static_cast<unsigned char*>(dst), &out, nullptr);
    if (r != LZO_E_OK) return -1;
    return static_cast<int>(out);
}

}  // namespace qv_base
