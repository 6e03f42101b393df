#include "qv_net_packet.h"

#include "qv_log.h"
#include "qv_mem_packet.h"
#include "qv_text_util.h"

#include <cstring>

using qv_base::GetLogger;

namespace {

constexpr int FRAME_CAPACITY = QV_NET_HEADER_SIZE + QV_NET_MAX_PAYLOAD;

// The compressor may grow incompressible input; the scratch takes the worst
// case of the largest payload the frame buffer holds, and a whole decompressed one.
static_assert(QV_NET_SCRATCH_SIZE >= qv_base::qvLzoCompressBound(QV_NET_MAX_PAYLOAD),
              "scratch below the LZO1X worst case of a full payload");
static_assert(QV_NET_SCRATCH_SIZE >= QV_NET_MAX_PAYLOAD, "scratch below the largest decompressed payload");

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

QV_NetPacket::QV_NetPacket()
    : m_pFrame(new uint8_t[FRAME_CAPACITY]()), m_pScratch(new uint8_t[QV_NET_SCRATCH_SIZE]) {
    m_pFrame[QV_NET_OFFSET_FLAGS] = QV_NET_FLAG_VERSION;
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
    frame[QV_NET_OFFSET_FLAGS] = QV_NET_FLAG_VERSION;
    WriteU16(QV_NET_OFFSET_BIT_SIZE, bitCount);
    WriteU16(QV_NET_OFFSET_DATA_SIZE, bitBytes + byteCount);
    WriteU16(QV_NET_OFFSET_SEQUENCE, 0);
    if (bitBytes > 0) std::memcpy(frame + QV_NET_HEADER_SIZE, bits, size_t(bitBytes));
    if (byteCount > 0) std::memcpy(frame + QV_NET_HEADER_SIZE + bitBytes, bytes, size_t(byteCount));
    m_iLength = QV_NET_HEADER_SIZE + bitBytes + byteCount;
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
    const uint8_t* payload = m_pFrame.get() + QV_NET_HEADER_SIZE;
    return packet.LoadData(payload + bitBytes, byteCount, payload, GetBitSize());
}

int QV_NetPacket::ParseHeader(const uint8_t* data, int available) {
    if (available < QV_NET_HEADER_SIZE) return 0;
    auto* log = GetLogger();
    if ((data[QV_NET_OFFSET_FLAGS] & QV_NET_FLAG_VERSION_MASK) != QV_NET_FLAG_VERSION) {
        if (log) log->Error("%s: net packet flag error\n", "QvNet");
        return -1;
    }
    const int bitSize = data[QV_NET_OFFSET_BIT_SIZE] | (data[QV_NET_OFFSET_BIT_SIZE + 1] << 8);
    if (bitSize > QV_NET_MAX_BIT_PART) {
        if (log) log->Error("%s: net packet bit size error (%d)\n", "QvNet", bitSize);
        return -1;
    }
    const int dataSize = data[QV_NET_OFFSET_DATA_SIZE] | (data[QV_NET_OFFSET_DATA_SIZE + 1] << 8);
    if (dataSize == 0 || dataSize > QV_NET_MAX_DATA_SIZE) {
        if (log) log->Error("%s: net packet size error (%d)\n", "QvNet", dataSize);
        return -1;
    }
    const int length = dataSize + QV_NET_HEADER_SIZE;
    if (available < length) return 0;
    std::memcpy(m_pFrame.get(), data, size_t(length));
    m_iLength = length;
    return length;
}

void QV_NetPacket::XorWithKey(const uint8_t* key, int keyLength) {
    if (!key || keyLength <= 0) return;
    uint8_t* p = m_pFrame.get() + QV_NET_SCRAMBLE_START;
    int left = m_iLength - QV_NET_SCRAMBLE_START;
    // Whole key lengths at a time: the inner loop has no index wrap, so it vectorises.
    for (; left >= keyLength; left -= keyLength, p += keyLength) {
        for (int k = 0; k < keyLength; ++k) p[k] ^= key[k];
    }
    for (int k = 0; k < left; ++k) p[k] ^= key[k];
}

void QV_NetPacket::Scramble(const uint8_t* key, int keyLength) {
    XorWithKey(key, keyLength);
    m_pFrame[QV_NET_OFFSET_FLAGS] |= QV_NET_FLAG_SCRAMBLED;
}

void QV_NetPacket::Unscramble(const uint8_t* key, int keyLength) {
    XorWithKey(key, keyLength);
    m_pFrame[QV_NET_OFFSET_FLAGS] &= uint8_t(~QV_NET_FLAG_SCRAMBLED);
}

bool QV_NetPacket::Compress() {
    const int dataSize = GetDataSize();
    if (dataSize <= 0 || QV_NET_HEADER_SIZE + dataSize > m_iLength) return false;
    uint8_t* payload = m_pFrame.get() + QV_NET_HEADER_SIZE;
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
    uint8_t* payload = m_pFrame.get() + QV_NET_HEADER_SIZE;
    // Bounded by the largest payload: a stream that would decode to more, or
    // does not end exactly at the payload's end, is refused.
    const int restored = qv_base::qvLzoDecompress(payload, dataSize, m_pScratch.get(), QV_NET_MAX_PAYLOAD);
    if (restored <= 0) return false;
    std::memcpy(payload, m_pScratch.get(), size_t(restored));
    WriteU16(QV_NET_OFFSET_DATA_SIZE, restored);
    m_iLength = QV_NET_HEADER_SIZE + restored;
    m_pFrame[QV_NET_OFFSET_FLAGS] &= uint8_t(~QV_NET_FLAG_COMPRESSED);
    return true;
}
