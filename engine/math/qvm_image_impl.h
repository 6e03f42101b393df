#pragma once
// Helpers shared by the image readers and writers of this folder: failure
// reporting, exact reads, little-endian fields and the size checks that run
// before any buffer is allocated from a header.
#include "qvm_image.h"

#include <cstdint>

namespace qv_base {

class QvArchive;

namespace qvm_image_impl {

// Sets qvmImageLastError, logs the reason on the "Base" logger and answers false.
[[gnu::format(printf, 2, 3)]] bool Fail(int32_t code, const char* format, ...);

// True when exactly n bytes were read.
bool ReadExact(QvArchive& stream, void* buffer, int64_t n);
// Bytes left after the position, or -1 when the stream does not know its size.
int64_t Remaining(QvArchive& stream);

inline uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void PutU16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void PutU32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// width x height pixels of 4 bytes, when both are positive, the count is
// within qvmImageMaxPixels and the byte size fits the image's 32-bit field.
bool PixelBytes(int64_t width, int64_t height, int64_t* bytes);

// Allocates the image's pixel buffer of `bytes` (dataSize is set by the caller).
bool AllocatePixels(QvmImage& image, int64_t bytes);

// Opens path for reading through the engine file system, runs read and closes.
bool ReadFile(const char* path, QvmImage* image, bool (*read)(QvArchive*, QvmImage*));
bool WriteFile(const char* path, const QvmImage* image, bool (*write)(QvArchive*, const QvmImage*));

}  // namespace qvm_image_impl
}  // namespace qv_base
