#include "qv_md5.h"

#include "qv_archive.h"
#include "qv_file.h"
#include "qv_text_codec.h"

#include <cstring>

namespace qv_base {

namespace {

constexpr uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

constexpr uint32_t SHIFTS[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

constexpr uint32_t SINES[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

void Transform(uint32_t state[4], const uint8_t block[64]) {
    uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 | uint32_t(block[4 * i + 2]) << 16 |
               uint32_t(block[4 * i + 3]) << 24;
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) & 15;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) & 15;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) & 15;
        }
        const uint32_t t = d;
        d = c;
        c = b;
        b = b + Rotl(a + f + SINES[i] + m[g], static_cast<int>(SHIFTS[i]));
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

constexpr size_t FILE_CHUNK = 10240;

}  // namespace

void qvMD5Init(QvMD5Context* context) {
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
    context->count[0] = context->count[1] = 0;
    std::memset(context->buffer, 0, sizeof context->buffer);
}

void qvMD5Update(QvMD5Context* context, const void* data, size_t length) {
    const auto* input = static_cast<const uint8_t*>(data);
    size_t index = (context->count[0] >> 3) & 63;
    const uint64_t bits = (uint64_t(context->count[1]) << 32 | context->count[0]) + uint64_t(length) * 8;
    context->count[0] = static_cast<uint32_t>(bits);
    context->count[1] = static_cast<uint32_t>(bits >> 32);
    size_t i = 0;
    const size_t room = 64 - index;
    if (length >= room) {
        std::memcpy(context->buffer + index, input, room);
        Transform(context->state, context->buffer);
        for (i = room; i + 63 < length; i += 64) Transform(context->state, input + i);
        index = 0;
    }
    if (length > i) std::memcpy(context->buffer + index, input + i, length - i);
}

void qvMD5Final(QvMD5Context* context, uint8_t digest[16]) {
    uint8_t bits[8];
    for (int i = 0; i < 4; ++i) {
        bits[i] = static_cast<uint8_t>(context->count[0] >> (8 * i));
        bits[4 + i] = static_cast<uint8_t>(context->count[1] >> (8 * i));
    }
    static constexpr uint8_t PADDING[64] = {0x80};
    const size_t index = (context->count[0] >> 3) & 63;
    const size_t padLength = index < 56 ? 56 - index : 120 - index;
    qvMD5Update(context, PADDING, padLength);
    qvMD5Update(context, bits, 8);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) digest[4 * i + k] = static_cast<uint8_t>(context->state[i] >> (8 * k));
    std::memset(context, 0, sizeof *context);
}

void qvMD5Buffer(const void* data, size_t length, uint8_t digest[16]) {
    QvMD5Context context;
    qvMD5Init(&context);
    qvMD5Update(&context, data, length);
    qvMD5Final(&context, digest);
}

void qvMD5String(const char* text, uint8_t digest[16]) {
    qvMD5Buffer(text ? text : "", text ? std::strlen(text) : 0, digest);
}

uint32_t qvMD5Hash32(const void* data, size_t length) {
    uint8_t digest[16];
    qvMD5Buffer(data, length, digest);
    uint32_t h = 0;
    for (int i = 0; i < 4; ++i)
        h ^= uint32_t(digest[4 * i]) | uint32_t(digest[4 * i + 1]) << 8 | uint32_t(digest[4 * i + 2]) << 16 |
             uint32_t(digest[4 * i + 3]) << 24;
    return h;
}

bool qvMD5File(const char* path, uint8_t digest[16]) {
    QvFile* fs = qvGetEngineFileSystem();
    if (!fs || !path) return false;
    QvArchive* archive = fs->OpenRead(path, 0);
    if (!archive) return false;
    QvMD5Context context;
    qvMD5Init(&context);
    int32_t left = archive->GetSize();
    uint8_t chunk[FILE_CHUNK];
    bool ok = left >= 0;
    while (ok && left > 0) {
        const int32_t want = left < int32_t(FILE_CHUNK) ? left : int32_t(FILE_CHUNK);
        if (archive->Serialize(chunk, want) != want || archive->IsError()) ok = false;
        else qvMD5Update(&context, chunk, static_cast<size_t>(want));
        left -= want;
    }
    fs->Close(archive);
    if (!ok) return false;
    qvMD5Final(&context, digest);
    return true;
}

void QvMD5::Init() { qvMD5Init(&m_context); }
void QvMD5::Update(const void* data, size_t length) { qvMD5Update(&m_context, data, length); }
void QvMD5::Final() { qvMD5Final(&m_context, m_digest); }

void QvMD5::HashBuffer(const void* data, size_t length) { qvMD5Buffer(data, length, m_digest); }
void QvMD5::HashString(const char* text) { qvMD5String(text, m_digest); }
bool QvMD5::HashFile(const char* path) { return qvMD5File(path, m_digest); }

const uint8_t* QvMD5::GetDigest(uint8_t* out) const {
    if (out) std::memcpy(out, m_digest, sizeof m_digest);
    return m_digest;
}

void QvMD5::GetDigestHex(char* buffer, size_t size) const { qvDigestToHex(m_digest, buffer, size); }
std::string QvMD5::GetHexString() const { return qvDigestToHexString(m_digest); }

}  // namespace qv_base
