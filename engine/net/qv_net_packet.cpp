#include "qv_net_packet.h"
#include "qv_net_packet_impl.h"

#include "qv_log.h"
#include "qv_mem_packet.h"
#include "qv_text_util.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

using qv_base::GetLogger;

namespace {

constexpr int FRAME_CAPACITY = QV_NET_HEADER_SIZE + QV_NET_MAX_PAYLOAD;

// The compressor may grow incompressible input; the scratch takes the worst
// case of the largest payload the frame buffer holds, and a whole decompressed one.
static_assert(QV_NET_SCRATCH_SIZE >= qv_base::qvLzoCompressBound(QV_NET_MAX_PAYLOAD),
              "scratch below the LZO1X worst case of a full payload");
static_assert(QV_NET_SCRATCH_SIZE >= QV_NET_MAX_PAYLOAD, "scratch below the largest decompressed payload");

// Copies between distinct buffers; the small sizes of most game messages are
// copied in line (two overlapping fixed-size moves) rather than by a call.
inline void CopyBytes(uint8_t* target, const uint8_t* source, size_t length) {
    if (length >= 16 && length <= 32) {
        std::memcpy(target, source, 16);
        std::memcpy(target + length - 16, source + length - 16, 16);
    } else if (length > 32 && length <= 64) {
        std::memcpy(target, source, 32);
        std::memcpy(target + length - 32, source + length - 32, 32);
    } else if (length > 64 && length <= 128) {
        std::memcpy(target, source, 64);
        std::memcpy(target + length - 64, source + length - 64, 64);
    } else if (length > 0) {
        std::memcpy(target, source, length);
    }
}

// Key bytes come from the running seed modulo this prime; the seed halves per byte.
constexpr int32_t KEY_MODULUS = 251;
constexpr int32_t KEY_DIVISOR = 2;

}  // namespace

void qvNetMakeSessionKey(int32_t seed, uint8_t key[QV_NET_KEY_SIZE]) {
    for (int i = 0; i < QV_NET_KEY_SIZE; ++i) {
        key[i] = uint8_t((seed % KEY_MODULUS) + 1);
        seed /= KEY_DIVISOR;
    }
}

namespace {

// The 32-byte session key turned to start at phase, as four little-endian
// words made in registers: every block then starts at the key's start.
struct KeyWords {
    uint64_t w[4];
};
static_assert(QV_NET_KEY_SIZE == 4 * sizeof(uint64_t));

[[gnu::always_inline]] inline KeyWords TurnKey(const uint8_t* key, int phase) {
    uint64_t k[4];
    std::memcpy(k, key, sizeof k);
    const int first = phase / 8;
    const int shift = (phase % 8) * 8;
    KeyWords turned;
    for (int i = 0; i < 4; ++i) {
        const uint64_t low = k[(first + i) & 3];
        turned.w[i] = shift == 0 ? low : (low >> shift) | (k[(first + i + 1) & 3] << (64 - shift));
    }
    return turned;
}

// Whole blocks, the bulk of a message: each block is XORed with the turned
// key in two 16-byte vector steps, or on an x86-64 processor with a wider unit
// in one 32-byte step, or two blocks in one 64-byte step (the version is
// chosen once, when the program is loaded). The 32- and 64-byte versions turn
// the key inside one vector register (two lane permutes and two shifts): a
// vector loaded from key words just stored to memory waits for the stores to
// drain, which cost every call about as much as XORing a kilobyte.
#if defined(__x86_64__)
using XorKeyBlock = uint64_t __attribute__((vector_size(QV_NET_KEY_SIZE)));
using XorKeyLanes = uint32_t __attribute__((vector_size(QV_NET_KEY_SIZE)));

// The session key turned to start at phase, in one 32-byte register: word i
// is word first + i of the key shifted down by shift bits, with the low bits
// of the word after it on top. The lanes come from a variable, which the
// processor's own permute (its intrinsic) takes in every compiler: GCC's
// generic variable shuffle has no clang counterpart, and the shuffle both
// have wants constant lanes.
__attribute__((target("avx2"), always_inline)) inline XorKeyBlock TurnKeyInRegister(const uint8_t* sessionKey,
                                                                                    int phase) {
    XorKeyBlock key;
    std::memcpy(&key, sessionKey, sizeof key);
    const uint32_t first = uint32_t(phase / 8);
    const int shift = (phase % 8) * 8;
    const XorKeyLanes lane = {0, 1, 2, 3, 4, 5, 6, 7};
    const XorKeyLanes low = (lane + 2 * first) & 7;
    const __m256i words = reinterpret_cast<__m256i>(key);
    XorKeyBlock turned = reinterpret_cast<XorKeyBlock>(_mm256_permutevar8x32_epi32(words, reinterpret_cast<__m256i>(low)));
    if (shift != 0) {
        const XorKeyLanes high = (low + 2) & 7;
        const XorKeyBlock next =
            reinterpret_cast<XorKeyBlock>(_mm256_permutevar8x32_epi32(words, reinterpret_cast<__m256i>(high)));
        turned = (turned >> shift) | (next << (64 - shift));
    }
    return turned;
}

// Where the unit is 64 bytes wide, the turned key fills both halves of one
// register and each step takes two blocks (an odd last block takes the low half).
__attribute__((target("avx512f"))) void XorBlocks64(uint8_t* target, const uint8_t* source, int blocks,
                                                    const uint8_t* sessionKey, int phase) {
    using Pair = uint64_t __attribute__((vector_size(2 * QV_NET_KEY_SIZE)));
    const XorKeyBlock half = TurnKeyInRegister(sessionKey, phase);
    const Pair turned = __builtin_shufflevector(half, half, 0, 1, 2, 3, 0, 1, 2, 3);
    int b = 0;
#pragma GCC unroll 4
    for (; b + 2 <= blocks; b += 2, target += 2 * QV_NET_KEY_SIZE, source += 2 * QV_NET_KEY_SIZE) {
        Pair v;
        std::memcpy(&v, source, sizeof v);
        v ^= turned;
        std::memcpy(target, &v, sizeof v);
    }
    if (b < blocks) {
        XorKeyBlock v;
        std::memcpy(&v, source, sizeof v);
        v ^= half;
        std::memcpy(target, &v, sizeof v);
    }
}
__attribute__((target("avx2"))) void XorBlocks32(uint8_t* target, const uint8_t* source, int blocks,
                                                 const uint8_t* sessionKey, int phase) {
    const XorKeyBlock turned = TurnKeyInRegister(sessionKey, phase);
#pragma GCC unroll 4
    for (int b = 0; b < blocks; ++b, target += QV_NET_KEY_SIZE, source += QV_NET_KEY_SIZE) {
        XorKeyBlock v;
        std::memcpy(&v, source, sizeof v);
        v ^= turned;
        std::memcpy(target, &v, sizeof v);
    }
}
#endif
void XorBlocks16(uint8_t* target, const uint8_t* source, int blocks, const uint8_t* sessionKey, int phase) {
    using Half = uint64_t __attribute__((vector_size(QV_NET_KEY_SIZE / 2)));
    const KeyWords words = TurnKey(sessionKey, phase);
    const Half low = {words.w[0], words.w[1]};
    const Half high = {words.w[2], words.w[3]};
    for (int b = 0; b < blocks; ++b, target += QV_NET_KEY_SIZE, source += QV_NET_KEY_SIZE) {
        Half v, w;
        std::memcpy(&v, source, sizeof v);
        std::memcpy(&w, source + sizeof v, sizeof w);
        v ^= low;
        w ^= high;
        std::memcpy(target, &v, sizeof v);
        std::memcpy(target + sizeof v, &w, sizeof w);
    }
}

using XorBlocksFn = void (*)(uint8_t*, const uint8_t*, int, const uint8_t*, int);

bool Runs(QvNetXorVersion version) {
#if defined(__x86_64__)
    __builtin_cpu_init();   // may run before the runtime's own initialisers
    if (version == QvNetXorVersion::Wide64) return __builtin_cpu_supports("avx512f");
    if (version == QvNetXorVersion::Wide32) return __builtin_cpu_supports("avx2");
#endif
    return version == QvNetXorVersion::Plain16;
}

XorBlocksFn BlocksOf(QvNetXorVersion version) {
#if defined(__x86_64__)
    if (version == QvNetXorVersion::Wide64) return XorBlocks64;
    if (version == QvNetXorVersion::Wide32) return XorBlocks32;
#endif
    return XorBlocks16;
}

XorBlocksFn WidestBlocks() {
    for (QvNetXorVersion version : {QvNetXorVersion::Wide64, QvNetXorVersion::Wide32})
        if (Runs(version)) return BlocksOf(version);
    return XorBlocks16;
}

// The plain version until the widest is chosen as the program loads, so that
// a call from another file's static initialiser finds a version to call.
XorBlocksFn g_xorBlocks = XorBlocks16;
[[maybe_unused]] const bool g_widestChosen = (g_xorBlocks = WidestBlocks(), true);

}  // namespace

bool qvNetUseXorVersion(QvNetXorVersion version) {
    if (!Runs(version)) return false;
    g_xorBlocks = BlocksOf(version);
    return true;
}

void qvNetUseWidestXor() { g_xorBlocks = WidestBlocks(); }

void qvNetXorCopy(uint8_t* target, const uint8_t* source, int length, const uint8_t* key, int keyLength,
                  int phase) {
    if (!key || keyLength <= 0 || length <= 0) return;
    if constexpr (std::endian::native == std::endian::little) {
        if (keyLength == QV_NET_KEY_SIZE && phase >= 0 && phase < QV_NET_KEY_SIZE) {
            // Whole blocks with the turned key, so there is no byte loop up to
            // the key's start; the tail takes whole words and then the bytes
            // of the next one.
            const int blocks = length / QV_NET_KEY_SIZE;
            if (blocks > 0) g_xorBlocks(target, source, blocks, key, phase);
            target += blocks * QV_NET_KEY_SIZE;
            source += blocks * QV_NET_KEY_SIZE;
            length -= blocks * QV_NET_KEY_SIZE;
            if (length == 0) return;
            const KeyWords words = TurnKey(key, phase);
            int i = 0;
            for (; length >= 8; length -= 8, ++i, target += 8, source += 8) {
                uint64_t w;
                std::memcpy(&w, source, sizeof w);
                w ^= words.w[i];
                std::memcpy(target, &w, sizeof w);
            }
            for (int j = 0; j < length; ++j) target[j] = uint8_t(source[j] ^ uint8_t(words.w[i] >> (8 * j)));
            return;
        }
    }
    // Up to the key's start, then whole key lengths (no index wrap, so the
    // inner loop vectorises), then the tail.
    for (; length > 0 && phase != 0; --length) {
        *target++ = uint8_t(*source++ ^ key[phase]);
        if (++phase == keyLength) phase = 0;
    }
    if (keyLength == QV_NET_KEY_SIZE) {
        for (; length >= QV_NET_KEY_SIZE; length -= QV_NET_KEY_SIZE, target += QV_NET_KEY_SIZE, source += QV_NET_KEY_SIZE) {
            for (int k = 0; k < QV_NET_KEY_SIZE; ++k) target[k] = uint8_t(source[k] ^ key[k]);
        }
    } else {
        for (; length >= keyLength; length -= keyLength, target += keyLength, source += keyLength) {
            for (int k = 0; k < keyLength; ++k) target[k] = uint8_t(source[k] ^ key[k]);
        }
    }
    for (int k = 0; k < length; ++k) target[k] = uint8_t(source[k] ^ key[k]);
}

QV_NetPacket::QV_NetPacket()
    : m_pFrame(new uint8_t[FRAME_CAPACITY]()), m_pView(m_pFrame.get()), m_pScratch(new uint8_t[QV_NET_SCRATCH_SIZE]) {
    m_pFrame[QV_NET_OFFSET_FLAGS] = QV_NET_FLAG_VERSION;
}

void QV_NetPacket::CopyIn() {
    CopyBytes(m_pFrame.get(), m_pView, size_t(m_iLength));
    m_pView = m_pFrame.get();
}

QV_NetPacket::~QV_NetPacket() = default;

bool QV_NetPacket::Build(const qv_base::QvMemPacket& packet) {
    return BuildRaw(packet.GetBitBuffer(), packet.GetContentBits(), packet.GetBuffer(), packet.GetContentBytes());
}

bool QV_NetPacket::BuildRaw(const uint8_t* bits, int bitCount, const uint8_t* bytes, int byteCount) {
    if (bitCount < 0 || bitCount > QV_NET_MAX_BIT_PART || byteCount < 0 || byteCount > QV_NET_MAX_BYTE_PART) {
        return false;
    }
    const int bitBytes = (bitCount + 7) / 8;
    uint8_t* frame = m_pFrame.get();
    m_pView = frame;
    m_pScrambledPayload = nullptr;
    // The header in one store: its eighth byte is the payload's first, or past the frame.
    const int dataSize = bitBytes + byteCount;
    const uint64_t header = uint64_t(QV_NET_FLAG_VERSION) | uint64_t(bitCount) << (8 * QV_NET_OFFSET_BIT_SIZE) |
                            uint64_t(dataSize) << (8 * QV_NET_OFFSET_DATA_SIZE);
    static_assert(QV_NET_HEADER_SIZE < sizeof header && QV_NET_HEADER_SIZE < FRAME_CAPACITY);
    std::memcpy(frame, &header, sizeof header);
    if (bitBytes > 0) CopyBytes(frame + QV_NET_HEADER_SIZE, bits, size_t(bitBytes));
    if (byteCount > 0) CopyBytes(frame + QV_NET_HEADER_SIZE + bitBytes, bytes, size_t(byteCount));
    m_iLength = QV_NET_HEADER_SIZE + dataSize;
    return true;
}

bool QV_NetPacket::BuildHeader(uint8_t header[QV_NET_HEADER_SIZE], int bitCount, int byteCount, uint16_t sequence) {
    const std::optional<uint64_t> word = qvNetMakeHeaderWord(bitCount, byteCount, sequence);
    if (!word) return false;
    std::memcpy(header, &*word, QV_NET_HEADER_SIZE);
    return true;
}

bool QV_NetPacket::Unpack(qv_base::QvMemPacket& packet) const {
    const int bitBytes = GetBitBytes();
    const int dataSize = GetDataSize();
    const int byteCount = dataSize - bitBytes;
    if (byteCount < 0 || byteCount > QV_NET_MAX_BYTE_PART || GetBitSize() > QV_NET_MAX_BIT_PART ||
        QV_NET_HEADER_SIZE + dataSize > m_iLength) {
        return false;
    }
    const uint8_t* scrambled = m_pScrambledPayload;
    if (!scrambled) {
        const uint8_t* payload = m_pView + QV_NET_HEADER_SIZE;
        return packet.LoadData(payload + bitBytes, byteCount, payload, GetBitSize());
    }
    // Unscrambled on the way into the packet: one pass over the payload.
    if (!packet.LoadSizes(byteCount, GetBitSize())) return false;
    const int keyLength = m_iScrambleKeyLength;
    const int phase = QV_NET_HEADER_SIZE - QV_NET_SCRAMBLE_START;
    if (bitBytes > 0) {
        qvNetXorCopy(packet.GetBitBuffer(), scrambled, bitBytes, m_scrambleKey, keyLength,
                     qvNetKeyPhase(phase, keyLength));
    }
    qvNetXorCopy(packet.GetBuffer(), scrambled + bitBytes, byteCount, m_scrambleKey, keyLength,
                 qvNetKeyPhase(phase + bitBytes, keyLength));
    return true;
}

void QV_NetPacket::UnscramblePayload() const {
    const int keyLength = m_iScrambleKeyLength;
    qvNetXorCopy(m_pFrame.get() + QV_NET_HEADER_SIZE, m_pScrambledPayload, m_iLength - QV_NET_HEADER_SIZE,
                 m_scrambleKey, keyLength, qvNetKeyPhase(QV_NET_HEADER_SIZE - QV_NET_SCRAMBLE_START, keyLength));
    m_pScrambledPayload = nullptr;
}

int QV_NetPacket::ParseHeader(const uint8_t* data, int available) { return ParseHeader(data, available, nullptr, 0); }

int QV_NetPacket::ParseHeader(const uint8_t* data, int available, const uint8_t* key, int keyLength) {
    if (available < QV_NET_HEADER_SIZE) return 0;
    if ((data[QV_NET_OFFSET_FLAGS] & QV_NET_FLAG_VERSION_MASK) != QV_NET_FLAG_VERSION) {
        if (auto* log = GetLogger()) log->Error("%s: net packet flag error\n", "QvNet");
        return -1;
    }
    const int bitSize = data[QV_NET_OFFSET_BIT_SIZE] | (data[QV_NET_OFFSET_BIT_SIZE + 1] << 8);
    if (bitSize > QV_NET_MAX_BIT_PART) {
        if (auto* log = GetLogger()) log->Error("%s: net packet bit size error (%d)\n", "QvNet", bitSize);
        return -1;
    }
    const int dataSize = data[QV_NET_OFFSET_DATA_SIZE] | (data[QV_NET_OFFSET_DATA_SIZE + 1] << 8);
    if (dataSize == 0 || dataSize > QV_NET_MAX_DATA_SIZE) {
        if (auto* log = GetLogger()) log->Error("%s: net packet size error (%d)\n", "QvNet", dataSize);
        return -1;
    }
    const int length = dataSize + QV_NET_HEADER_SIZE;
    if (available < length) return 0;
    m_pScrambledPayload = nullptr;
    m_iLength = length;
    if (!(data[QV_NET_OFFSET_FLAGS] & QV_NET_FLAG_SCRAMBLED) || !key || keyLength <= 0) {
        m_pView = data;   // read in place until something changes it
        return length;
    }
    uint8_t* frame = m_pFrame.get();
    m_pView = frame;
    if (keyLength > QV_NET_KEY_SIZE) {
        // A key longer than the session key's is not kept: the whole frame now.
        std::memcpy(frame, data, size_t(QV_NET_SCRAMBLE_START));
        frame[QV_NET_OFFSET_FLAGS] &= uint8_t(~QV_NET_FLAG_SCRAMBLED);
        qvNetXorCopy(frame + QV_NET_SCRAMBLE_START, data + QV_NET_SCRAMBLE_START, length - QV_NET_SCRAMBLE_START,
                     key, keyLength, 0);
        return length;
    }
    // The header unscrambled in one word (a frame is at least 8 bytes); its
    // eighth byte, the payload's first still scrambled, is never read from
    // the frame before the payload is unscrambled over it.
    static_assert(QV_NET_HEADER_SIZE + 1 <= FRAME_CAPACITY);
    const uint64_t header =
        (qvNetLoadHeaderWord(data) & ~uint64_t(QV_NET_FLAG_SCRAMBLED)) ^ qvNetHeaderKeyWord(key, keyLength);
    std::memcpy(frame, &header, sizeof header);
    // A connection parses every frame with the same key: it is copied only
    // when it changed, so the payload's XOR does not load a key just stored.
    const bool kept = keyLength == m_iScrambleKeyLength &&
                      (keyLength == QV_NET_KEY_SIZE ? std::memcmp(m_scrambleKey, key, QV_NET_KEY_SIZE) == 0
                                                    : std::memcmp(m_scrambleKey, key, size_t(keyLength)) == 0);
    if (!kept) {
        std::memcpy(m_scrambleKey, key, size_t(keyLength));
        m_iScrambleKeyLength = keyLength;
    }
    m_pScrambledPayload = data + QV_NET_HEADER_SIZE;
    return length;
}

void QV_NetPacket::XorWithKey(const uint8_t* key, int keyLength) {
    uint8_t* p = Own() + QV_NET_SCRAMBLE_START;
    qvNetXorCopy(p, p, m_iLength - QV_NET_SCRAMBLE_START, key, keyLength, 0);
}

void QV_NetPacket::Scramble(const uint8_t* key, int keyLength) {
    XorWithKey(key, keyLength);
    m_pFrame[QV_NET_OFFSET_FLAGS] |= QV_NET_FLAG_SCRAMBLED;   // owned since XorWithKey
}

void QV_NetPacket::Unscramble(const uint8_t* key, int keyLength) {
    XorWithKey(key, keyLength);
    m_pFrame[QV_NET_OFFSET_FLAGS] &= uint8_t(~QV_NET_FLAG_SCRAMBLED);
}

bool QV_NetPacket::Compress() {
    const int dataSize = GetDataSize();
    if (dataSize <= 0 || QV_NET_HEADER_SIZE + dataSize > m_iLength) return false;
    uint8_t* payload = Own() + QV_NET_HEADER_SIZE;
    const int packed = qv_base::qvLzoCompress(payload, dataSize, m_pScratch.get(), QV_NET_SCRATCH_SIZE);
    if (packed < 0 || packed >= dataSize) return false;
    std::memcpy(payload, m_pScratch.get(), size_t(packed));
    WriteU16(QV_NET_OFFSET_DATA_SIZE, packed);
    m_iLength = QV_NET_HEADER_SIZE + packed;
    m_pFrame[QV_NET_OFFSET_FLAGS] |= QV_NET_FLAG_COMPRESSED;
    return true;
}

bool QV_NetPacket::Decompress() {
    const int dataSize = GetDataSize();
    if (dataSize <= 0 || QV_NET_HEADER_SIZE + dataSize > m_iLength) return false;
    if (m_pScrambledPayload) UnscramblePayload();
    // Bounded by the largest payload: a stream that would decode to more, or
    // does not end exactly at the payload's end, is refused.
    const int restored =
        qv_base::qvLzoDecompress(m_pView + QV_NET_HEADER_SIZE, dataSize, m_pScratch.get(), QV_NET_MAX_PAYLOAD);
    if (restored <= 0) return false;
    // A frame read in place needs only its header copied in: the payload is replaced.
    if (m_pView != m_pFrame.get()) {
        std::memcpy(m_pFrame.get(), m_pView, QV_NET_HEADER_SIZE);
        m_pView = m_pFrame.get();
    }
    uint8_t* payload = m_pFrame.get() + QV_NET_HEADER_SIZE;
    std::memcpy(payload, m_pScratch.get(), size_t(restored));
    WriteU16(QV_NET_OFFSET_DATA_SIZE, restored);
    m_iLength = QV_NET_HEADER_SIZE + restored;
    m_pFrame[QV_NET_OFFSET_FLAGS] &= uint8_t(~QV_NET_FLAG_COMPRESSED);
    return true;
}

void QV_NetSharedFrames::Clear() {
    m_frames.clear();
    m_nUsed = 0;
}

void QV_NetSharedFrames::Reserve(size_t more) {
    if (m_nCapacity - m_nUsed >= more) return;
    const size_t capacity = std::max(m_nCapacity * 2, m_nUsed + more);
    std::unique_ptr<uint8_t[]> grown(new uint8_t[capacity]);
    if (m_nUsed > 0) std::memcpy(grown.get(), m_pBuffer.get(), m_nUsed);
    m_pBuffer = std::move(grown);
    m_nCapacity = capacity;
}

int QV_NetSharedFrames::Add(const uint8_t* bits, int bitCount, const uint8_t* bytes, int byteCount) {
    const std::optional<uint64_t> header = qvNetMakeHeaderWord(bitCount, byteCount, 0);
    if (!header) return -1;
    const int bitBytes = (bitCount + 7) / 8;
    Reserve(size_t(bitBytes + byteCount));
    SFrame& frame = m_frames.emplace_back();
    frame.m_plainHeader = *header;
    frame.m_plainOffset = int(m_nUsed);
    frame.m_plainLength = bitBytes + byteCount;
    frame.m_bitCount = bitCount;
    uint8_t* payload = m_pBuffer.get() + m_nUsed;
    if (bitBytes > 0) CopyBytes(payload, bits, size_t(bitBytes));
    if (byteCount > 0) CopyBytes(payload + bitBytes, bytes, size_t(byteCount));
    m_nUsed += size_t(frame.m_plainLength);
    return int(m_frames.size()) - 1;
}

bool QV_NetSharedFrames::GetPacked(int index, uint64_t* header, const uint8_t** payload, int* length) {
    SFrame& frame = m_frames[size_t(index)];
    if (frame.m_packedOffset == -1) {
        frame.m_packedOffset = -2;
        const int dataSize = frame.m_plainLength;
        if (dataSize > 0) {
            // Compressed behind the frames already there: the bound first, so
            // the plain payload does not move while it is read.
            Reserve(size_t(qv_base::qvLzoCompressBound(dataSize)));
            uint8_t* out = m_pBuffer.get() + m_nUsed;
            const int packed = qv_base::qvLzoCompress(m_pBuffer.get() + frame.m_plainOffset, dataSize, out,
                                                      int(m_nCapacity - m_nUsed));
            if (packed >= 0 && packed < dataSize) {
                frame.m_packedOffset = int(m_nUsed);
                frame.m_packedLength = packed;
                m_nUsed += size_t(packed);
                const uint64_t sizeMask = uint64_t(0xFFFF) << (8 * QV_NET_OFFSET_DATA_SIZE);
                frame.m_packedHeader = (frame.m_plainHeader & ~sizeMask) |
                                       uint64_t(packed) << (8 * QV_NET_OFFSET_DATA_SIZE) | QV_NET_FLAG_COMPRESSED;
            }
        }
    }
    if (frame.m_packedOffset < 0) return false;
    *header = frame.m_packedHeader;
    *payload = m_pBuffer.get() + frame.m_packedOffset;
    *length = frame.m_packedLength;
    return true;
}
