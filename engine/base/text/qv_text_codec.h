#pragma once
// Byte codecs: CRC-32, hex encoders and decoders, and bounded zlib / LZO1X-1
// wrappers. Stateless; safe from any thread.
#include <cstddef>
#include <cstdint>
#include <string>

namespace qv_base {

// CRC-32 (IEEE 802.3, as zlib).
uint32_t qvCrc32(const void* data, size_t length);
void qvCrc32Init(uint32_t* state);
void qvCrc32Byte(uint32_t* state, uint8_t byte);
void qvCrc32Update(uint32_t* state, const void* data, size_t length);
uint32_t qvCrc32Final(uint32_t* state);

// 16 bytes as 32 lower-case hex digits and a NUL; nothing when size < 33.
void qvDigestToHex(const uint8_t digest[16], char* buffer, size_t size);
std::string qvDigestToHexString(const uint8_t digest[16]);

// Fixed-width upper-case hex encoders answer the characters written; decoders
// read the same width (either case) and answer the characters consumed, or 0
// when a digit is missing or not hex (the value is then left unchanged).
int qvHexEncode8(char* out, uint8_t value);
int qvHexEncode16(char* out, uint16_t value);
int qvHexEncode32(char* out, uint32_t value);
int qvHexDecode8(const char* in, uint8_t* value);
int qvHexDecode16(const char* in, uint16_t* value);
int qvHexDecode32(const char* in, uint32_t* value);
// 4 hex digits of the length (below 60000) then the bytes unchanged; answers
// the characters written, 0 when the text is too long.
int qvHexEncodeText(char* out, const char* text, size_t length);
// Copies at most outSize - 1 bytes and terminates; answers 4 + length, or 0
// for a malformed length or a text that does not fit.
int qvHexDecodeText(const char* in, size_t inLength, char* out, size_t outSize);
int qvHexDecodeText(const char* in, size_t inLength, std::string* out);

// zlib one-call compression at the default level. *dstLength holds the
// capacity on entry and the produced length on success.
[[nodiscard]] bool qvZlibCompress(const void* src, int srcLength, void* dst, int* dstLength);
// Bounded: fails when the result would not fit the capacity in *dstLength.
[[nodiscard]] bool qvZlibUncompress(const void* src, int srcLength, void* dst, int* dstLength);

// Space LZO1X-1 may need for incompressible input of that length.
constexpr int qvLzoCompressBound(int length) { return length + length / 16 + 64 + 3; }
// LZO1X-1 of one block; answers the output length, or -1 when the capacity is
// below qvLzoCompressBound(length) or compression fails.
int qvLzoCompress(const void* src, int length, void* dst, int dstCapacity);
// Bounded decompression: answers the output length, or -1 for corrupt or
// truncated input or output that would exceed the capacity.
int qvLzoDecompress(const void* src, int length, void* dst, int dstCapacity);

}  // namespace qv_base
