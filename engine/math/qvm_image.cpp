/*
 * Manages the pixel buffer of QvmImage, four bytes per pixel in R, G, B, A order, from loading
 * through resizing to packed texture formats. A load picks a reader from the name's extension, and
 * the image is marked loaded only once that reader succeeds; resizing and fitting do nothing
 * before then. The helpers in qvm_image_impl bound sizes, allocate, and open and close files
 * around a reader or writer passed in as a function. Failures mostly go through Fail, which
 * records a global error code. The converters at the end stand apart and work on plain buffers
 * with byte pitches.
 */
#include "qvm_image.h"

#include "qv_archive.h"
#include "qv_ascii.h"
#include "qv_file.h"
#include "qv_log.h"
#include "qv_memory.h"
#include "qv_memory_archive.h"
#include "qvm_image_impl.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace qv_base {

// Read this just after a call has failed: a successful Create, for one, does not reset it.
int32_t qvmImageLastError = 0;
bool qvmImageKeepCompressed = false;
int32_t qvmImageMaxTextureWidth = 512;
int32_t qvmImageMaxTextureHeight = 512;
bool qvmImageSquareOnly = false;
int64_t qvmImageMaxPixels = int64_t(QVM_IMAGE_DEVICE_TEXTURE_SIDE) * QVM_IMAGE_DEVICE_TEXTURE_SIDE;

namespace {
int g_iJpegQuality = 80;
// One scratch row serves all images and is kept between flips, so flips must not run at the same
// time.
uint8_t* g_pFlipRow = nullptr;
int64_t g_iFlipRowSize = 0;
}  // namespace

namespace qvm_image_impl {

// The result is false in every case, so callers can record, log and leave with a single return
// statement. Text beyond 511 characters is cut off. The finished text is logged through "%s", so a
// percent sign in a path is not read as a format again.
bool Fail(int32_t code, const char* format, ...) {
    qvmImageLastError = code;
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    qvLogBaseError("%s\n", text);
    return false;
}

// Serialize takes a 32-bit count, so larger reads go in pieces of at most 1 GiB; 2.5 GiB takes
// three. A short piece fails at once, with the earlier ones already stored in the buffer.
bool ReadExact(QvArchive& stream, void* buffer, int64_t n) {
    auto* out = static_cast<uint8_t*>(buffer);
    while (n > 0) {
        const int32_t piece = n > (1 << 30) ? (1 << 30) : int32_t(n);
        const int32_t got = stream.Serialize(out, piece);
        if (got != piece) return false;
        out += piece;
        n -= piece;
    }
    return !stream.IsError();
}

// Gives -1 when the stream cannot tell its position or size, and 0 at or past the end.
int64_t Remaining(QvArchive& stream) {
    const int32_t pos = stream.Tell();
    const int32_t size = stream.GetSize();
    if (pos < 0 || size < 0) return -1;
    return size > pos ? int64_t(size) - pos : 0;
}

// Each side is checked alone before the product is taken. The byte count must also fit the 32-bit
// dataSize, which caps an image at 536870911 pixels even if qvmImageMaxPixels is raised. On false,
// bytes is not written.
bool PixelBytes(int64_t width, int64_t height, int64_t* bytes) {
    if (width <= 0 || height <= 0 || width > qvmImageMaxPixels || height > qvmImageMaxPixels) return false;
    const int64_t pixels = width * height;
    if (pixels > qvmImageMaxPixels || pixels * 4 > INT32_MAX) return false;
    *bytes = pixels * 4;
    return true;
}

// The old buffer goes first, so after a failure data is null while width, height and dataSize
// still hold their former values. The caller sets those on success.
bool AllocatePixels(QvmImage& image, int64_t bytes) {
    image.FreeData();
    if (bytes <= 0 || bytes > INT32_MAX) return Fail(QVM_IMAGE_NO_MEMORY, "image: buffer of %lld bytes refused", (long long)bytes);
    image.data = static_cast<uint8_t*>(QV_MALLOC(size_t(bytes)));
    if (!image.data) return Fail(QVM_IMAGE_NO_MEMORY, "image: out of memory for %lld bytes", (long long)bytes);
    return true;
}

bool ReadFile(const char* path, QvmImage* image, bool (*read)(QvArchive*, QvmImage*)) {
    QvFile* fs = qvGetEngineFileSystem();
    QvArchive* stream = fs && path ? fs->OpenRead(path, 0) : nullptr;
    if (!stream) return Fail(QVM_IMAGE_NO_FILE, "image: cannot open '%s'", path ? path : "");
    const bool ok = read(stream, image);
    fs->Close(stream);
    return ok;
}

bool WriteFile(const char* path, const QvmImage* image, bool (*write)(QvArchive*, const QvmImage*)) {
    QvFile* fs = qvGetEngineFileSystem();
    if (!fs || !path || !*path) return Fail(QVM_IMAGE_NO_FILE, "image: no file to write");
    // Written beside the target and renamed over it, so a failed save leaves
    // an existing picture intact.
    bool wrote = false;
    const bool saved = qvWriteFileSafely(*fs, path, false, [&](QvArchive& stream) {
        wrote = write(&stream, image);
        return wrote;
    });
    // When the writer itself failed, its result is passed on without a second error. Only a
    // picture that was written but could not be stored is reported here.
    if (!saved && wrote) return Fail(QVM_IMAGE_NO_FILE, "image: cannot write '%s'", path);
    return saved;
}

}  // namespace qvm_image_impl

using namespace qvm_image_impl;

void QvmImage::FreeData() {
    if (data) QV_FREE(data);
    data = nullptr;
}

// Refuses to replace existing pixels, so call FreeData first. The new pixels are not cleared here,
// and loaded is not set, so Resize ignores the image and FlipVertical needs force.
bool QvmImage::Create(int w, int h, bool alpha) {
    int64_t bytes = 0;
    if (data || !PixelBytes(w, h, &bytes)) return Fail(QVM_IMAGE_NO_MEMORY, "image: cannot create %d x %d", w, h);
    if (!AllocatePixels(*this, bytes)) return false;
    width = w;
    height = h;
    hasAlpha = alpha;
    compressed = false;
    format = QVM_FORMAT_PIXELS;
    dataSize = int32_t(bytes);
    return true;
}

// Halves the larger side until it reaches 0: 256 x 64 counts 256, 128 and so on down to 1, which
// is 9 levels. An empty image has none.
int QvmImage::GetMipLevelCount() const {
    int n = width > height ? width : height;
    int levels = 0;
    while (n > 0) {
        ++levels;
        n /= 2;
    }
    return levels;
}

void QvmImage::SetColorKey(bool enabled, int r, int g, int b) {
    colorKeyEnabled = enabled;
    colorKeyR = r;
    colorKeyG = g;
    colorKeyB = b;
}

// Takes the first pixel of the last row in memory, so the key can differ before and after
// FlipVertical.
void QvmImage::SetColorKeyFromCorner() {
    if (!loaded || !data || compressed || width <= 0 || height <= 0) return;
    const uint8_t* p = data + int64_t(height - 1) * width * 4;
    SetColorKey(true, p[0], p[1], p[2]);
}

// Only the part after the last separator is searched for a dot, so "maps.tga/sky" has no
// extension. A missing or unmatched extension means BMP.
int qvmImageFormatFromName(const char* name) {
    if (!name) return QVM_SOURCE_BMP;
    const char* file = name;
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == '\\' || *p == ':') file = p + 1;
    const char* dot = strrchr(file, '.');
    if (!dot) return QVM_SOURCE_BMP;
    const char* ext = dot + 1;
    if (qvEqualsNoCase(ext, "dds")) return QVM_SOURCE_DDS;
    if (qvEqualsNoCase(ext, "tga")) return QVM_SOURCE_TGA;
    if (qvEqualsNoCase(ext, "jpg")) return QVM_SOURCE_JPEG;
    return QVM_SOURCE_BMP;
}

namespace {
bool ReadBySource(int source, QvArchive* stream, QvmImage* image) {
    switch (source) {
        case QVM_SOURCE_DDS: return qvmReadDds(stream, image);
        case QVM_SOURCE_TGA: return qvmReadTga(stream, image);
        case QVM_SOURCE_JPEG: return qvmReadJpeg(stream, image);
        default: return qvmReadBmp(stream, image);
    }
}

bool LoadFileBySource(int source, const char* path, QvmImage* image) {
    switch (source) {
        case QVM_SOURCE_DDS: return qvmLoadDdsFile(path, image);
        case QVM_SOURCE_TGA: return qvmLoadTgaFile(path, image);
        case QVM_SOURCE_JPEG: return qvmLoadJpegFile(path, image);
        default: return qvmLoadBmpFile(path, image);
    }
}
}  // namespace

// The colour key is switched off before reading, even if the load then fails, so a key must be set
// after loading.
bool QvmImage::LoadFromFile(const char* path) {
    colorKeyEnabled = false;
    sourceFormat = qvmImageFormatFromName(path);
    if (!LoadFileBySource(sourceFormat, path, this)) return false;
    loaded = true;
    return true;
}

// The name only chooses the reader. The stream is not closed here and stays with the caller.
bool QvmImage::LoadFromStream(const char* name, QvArchive* stream) {
    colorKeyEnabled = false;
    sourceFormat = qvmImageFormatFromName(name);
    if (!stream) return Fail(QVM_IMAGE_NO_FILE, "image: no stream for '%s'", name ? name : "");
    if (!ReadBySource(sourceFormat, stream, this)) return false;
    loaded = true;
    return true;
}

// Unlike the loads by name, this leaves the colour key and sourceFormat as they were.
bool QvmImage::LoadBmpFromMemory(const void* bytes, int size) {
    if (!bytes || size <= 0) return Fail(QVM_IMAGE_BAD_BMP, "image: empty BMP in memory");
    QvMemoryArchive stream(bytes, size);
    if (!qvmReadBmp(&stream, this)) return false;
    loaded = true;
    return true;
}

bool qvmImageLoadUnsupported(const void*, int, QvmImage*) {
    qvmImageLastError = QVM_IMAGE_NOT_OFFERED;
    return false;
}

bool QvmImage::SaveBmp(QvArchive* stream) const { return qvmWriteBmp(stream, this); }
bool QvmImage::SaveJpeg(QvArchive* stream) const { return qvmWriteJpeg(stream, this); }
bool QvmImage::SaveBmpFile(const char* path) const { return qvmSaveBmpFile(path, this); }
bool QvmImage::SaveJpegFile(const char* path) const { return qvmSaveJpegFile(path, this); }
bool QvmImage::SaveTga(QvArchive*) const { return false; }

void qvmImageSetJpegQuality(int quality) { g_iJpegQuality = quality; }
int qvmImageGetJpegQuality() { return g_iJpegQuality; }
void qvImageInit() {}

void qvmImageReleaseScratch() {
    if (g_pFlipRow) QV_FREE(g_pFlipRow);
    g_pFlipRow = nullptr;
    g_iFlipRowSize = 0;
}

// Pass force for an image made by Create, which is not marked loaded. The check against dataSize
// keeps the row swaps within the buffer.
void QvmImage::FlipVertical(bool force) {
    if ((!loaded && !force) || compressed || !data || width <= 0 || height <= 1) return;
    const int64_t row = int64_t(width) * 4;
    if (row * height > dataSize) return;
    if (row > g_iFlipRowSize) {
        // Releasing first sets the stored size to 0, so if the allocation fails the next flip
        // tries again.
        qvmImageReleaseScratch();
        g_pFlipRow = static_cast<uint8_t*>(QV_MALLOC(size_t(row)));
        if (!g_pFlipRow) return;
        g_iFlipRowSize = row;
    }
    // Swaps rows from the outside in. With 5 rows it swaps 0 with 4 and 1 with 3, and row 2 stays.
    for (int i = 0; i < height / 2; ++i) {
        uint8_t* a = data + row * i;
        uint8_t* b = data + row * (height - 1 - i);
        memcpy(g_pFlipRow, a, size_t(row));
        memcpy(a, b, size_t(row));
        memcpy(b, g_pFlipRow, size_t(row));
    }
}

// The new buffer is filled before the old one is freed, so a refused size or failed allocation
// leaves the image unchanged. Nothing is reported; compare width and height afterwards to find
// out.
void QvmImage::Resize(int newWidth, int newHeight) {
    if (!loaded || compressed || !data || (newWidth == width && newHeight == height)) return;
    int64_t bytes = 0;
    if (!PixelBytes(newWidth, newHeight, &bytes)) return;
    auto* fresh = static_cast<uint8_t*>(QV_MALLOC(size_t(bytes)));
    if (!fresh) return;
    qvmScalePixels(data, width, height, fresh, newWidth, newHeight, 2);
    QV_FREE(data);
    data = fresh;
    width = newWidth;
    height = newHeight;
    dataSize = int32_t(bytes);
}

// Crops or extends at the end of rows and columns without scaling, and new area is zero, including
// alpha. Going from 4 x 4 to 6 x 3 copies three rows of 16 bytes into rows of 24.
void QvmImage::ResizeCanvas(int newWidth, int newHeight) {
    if (!loaded || compressed || !data || (newWidth == width && newHeight == height)) return;
    int64_t bytes = 0;
    if (!PixelBytes(newWidth, newHeight, &bytes)) return;
    auto* fresh = static_cast<uint8_t*>(QV_MALLOC(size_t(bytes)));
    if (!fresh) return;
    memset(fresh, 0, size_t(bytes));
    const int rows = newHeight < height ? newHeight : height;
    const int cols = newWidth < width ? newWidth : width;
    for (int y = 0; y < rows; ++y)
        memcpy(fresh + int64_t(y) * newWidth * 4, data + int64_t(y) * width * 4, size_t(cols) * 4);
    QV_FREE(data);
    data = fresh;
    width = newWidth;
    height = newHeight;
    dataSize = int32_t(bytes);
}

// Rounds each side down to a power of two, then applies the limits. With limits of 512, 1000 x 300
// becomes 512 x 256, or 256 x 256 when only squares are allowed. The limits are not rounded, so
// they should be powers of two themselves.
void QvmImage::FitToTextureLimits(bool) {
    if (!loaded) return;
    auto fit = [](int side) {
        const uint32_t u = side > 0 ? uint32_t(side) : 0u;
        return int(qvmIsPowerOfTwo(u) || u == 0 ? u : qvmFloorPowerOfTwo(u));
    };
    int w = fit(width);
    int h = fit(height);
    if (w > qvmImageMaxTextureWidth) w = qvmImageMaxTextureWidth;
    if (h > qvmImageMaxTextureHeight) h = qvmImageMaxTextureHeight;
    if (qvmImageSquareOnly) w = h = (w < h ? w : h);
    Resize(w, h);
}

// Picks the nearest lower row vertically, and blends two neighbours along a cosine curve
// horizontally. Going from 4 to 8 columns, column 3 maps to 1.5 and mixes pixels 1 and 2 equally.
// Going from 8 to 4, positions are whole, so pixels 0, 2, 4 and 6 are copied without averaging.
bool qvmScalePixels(const uint8_t* src, int srcW, int srcH, uint8_t* dst, int dstW, int dstH, int) {
    if (!src || !dst || srcW <= 0 || srcH <= 0 || dstW <= 0 || dstH <= 0) return false;
    const float sx = float(uint32_t(dstW)) / float(uint32_t(srcW));
    const float sy = float(uint32_t(dstH)) / float(uint32_t(srcH));
    for (int i = 0; i < dstH; ++i) {
        int sr = int(std::floor(float(i) / sy));
        if (sr >= srcH) sr = srcH - 1;
        const uint8_t* srcRow = src + int64_t(sr) * srcW * 4;
        uint8_t* out = dst + int64_t(i) * dstW * 4;
        for (int j = 0; j < dstW; ++j) {
            const float pos = float(j) / sx;
            int sc = int(std::floor(pos));
            if (sc >= srcW) sc = srcW - 1;
            const float t = pos - float(sc);
            const uint8_t* p = srcRow + sc * 4;
            // The last column has no right neighbour and blends with itself, which avoids a read
            // past the row and makes t irrelevant there.
            const uint8_t* q = sc + 1 < srcW ? p + 4 : p;
            const float f = (1.0f - std::cos(3.1415927f * t)) * 0.5f;
            for (int k = 0; k < 4; ++k) out[j * 4 + k] = uint8_t(float(p[k]) * (1.0f - f) + float(q[k]) * f);
        }
    }
    return true;
}

// Accepts one layout only: a 40-byte info header, one plane, 24 bits, no compression and pixels at
// offset 54. length is the size of the whole file and must equal the size field, but only the
// first 54 bytes need be present, as qvmGetBmpFileSize relies on.
bool qvmIsBmp24(const void* bytes, int length, int* width, int* height) {
    if (!bytes || length < 54) return false;
    const auto* b = static_cast<const uint8_t*>(bytes);
    if (b[0] != 'B' || b[1] != 'M' || U32(b + 2) != uint32_t(length) || U32(b + 14) != 40 || U16(b + 26) != 1 ||
        U16(b + 28) != 24 || U32(b + 30) != 0 || U32(b + 10) != 54)
        return false;
    if (width) *width = int32_t(U32(b + 18));
    if (height) *height = int32_t(U32(b + 22));
    return true;
}

bool qvmGetBmpFileSize(const char* path, int* width, int* height) {
    QvFile* fs = qvGetEngineFileSystem();
    QvArchive* stream = fs && path ? fs->OpenRead(path, 0) : nullptr;
    if (!stream) return false;
    const int32_t size = stream->GetSize();
    bool ok = false;
    // Only the 54 header bytes are examined; the whole file need not be read.
    if (size >= 54) {
        uint8_t header[54];
        ok = ReadExact(*stream, header, 54) && qvmIsBmp24(header, size, width, height);
    }
    fs->Close(stream);
    return ok;
}

// Subtracting 1 flips the lowest set bit and those below it: 64 & 63 is 0, but 96 & 95 leaves 64.
bool qvmIsPowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

uint32_t qvmFloorPowerOfTwo(uint32_t value) {
    for (int bit = 28; bit >= 0; --bit)
        if (value & (1u << bit)) return 1u << bit;
    return 0;
}

namespace {
// Pitches are in bytes and may exceed the row width; the padding is left untouched. The pixel
// function returns the next write position, so each format sets its own size per pixel while the
// source advances by 4.
template <class Pixel>
void ConvertRows(int width, int height, uint8_t* dst, int dstPitch, const uint8_t* src, int srcPitch, Pixel pixel) {
    if (!dst || !src || width <= 0 || height <= 0) return;
    for (int y = 0; y < height; ++y) {
        const uint8_t* s = src;
        uint8_t* d = dst;
        for (int x = 0; x < width; ++x, s += 4) d = pixel(d, s);
        dst += dstPitch;
        src += srcPitch;
    }
}

uint8_t* Word(uint8_t* d, uint32_t v) {
    PutU16(d, v);
    return d + 2;
}

// The output must not be the source buffer: d[0] is written before s[0] is read, which would lose
// red.
uint8_t* Bgra(uint8_t* d, const uint8_t* s) {
    d[0] = s[2];
    d[1] = s[1];
    d[2] = s[0];
    d[3] = s[3];
    return d + 4;
}
}  // namespace

void qvmConvertToA8R8G8B8(int w, int h, uint8_t* dst, int dp, const uint8_t* src, int sp) {
    ConvertRows(w, h, dst, dp, src, sp, Bgra);
}

void qvmConvertToX8R8G8B8(int w, int h, uint8_t* dst, int dp, const uint8_t* src, int sp) {
    ConvertRows(w, h, dst, dp, src, sp, Bgra);
}

void qvmConvertToR8G8B8(int w, int h, uint8_t* dst, int dp, const uint8_t* src, int sp) {
    ConvertRows(w, h, dst, dp, src, sp, [](uint8_t* d, const uint8_t* s) {
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
        return d + 3;
    });
}

// Keeps the top four bits of each channel: R 255, G 128, B 64, A 255 packs to 0xFF84.
void qvmConvertToA4R4G4B4(int w, int h, uint8_t* dst, int dp, const uint8_t* src, int sp) {
    ConvertRows(w, h, dst, dp, src, sp, [](uint8_t* d, const uint8_t* s) {
        return Word(d, uint32_t(s[3] >> 4) << 12 | uint32_t(s[0] >> 4) << 8 | uint32_t(s[1] >> 4) << 4 | s[2] >> 4);
    });
}

// Alpha keeps all 8 bits in the high byte, and the colour shares the low one: R 255, G 128, B 64,
// A 255 gives 0xFFF1.
void qvmConvertToA8R3G3B2(int w, int h, uint8_t* dst, int dp, const uint8_t* src, int sp) {
    ConvertRows(w, h, dst, dp, src, sp, [](uint8_t* d, const uint8_t* s) {
        return Word(d, uint32_t(s[3]) << 8 | uint32_t(s[0] >> 5) << 5 | uint32_t(s[1] >> 5) << 2 | s[2] >> 6);
    });
}

// Alpha becomes a threshold: 128 and above sets the top bit, 127 and below clears it.
void qvmConvertToA1R5G5B5(int w, int h, uint8_t* dst, int dp, const uint8_t* src, int sp) {
    ConvertRows(w, h, dst, dp, src, sp, [](uint8_t* d, const uint8_t* s) {
        return Word(d, uint32_t(s[3] >> 7) << 15 | uint32_t(s[0] >> 3) << 10 | uint32_t(s[1] >> 3) << 5 | s[2] >> 3);
    });
}

// Green keeps six bits, the others five: R 255, G 128, B 64 gives 0xFC08. Alpha is dropped.
void qvmConvertToR5G6B5(int w, int h, uint8_t* dst, int dp, const uint8_t* src, int sp) {
    ConvertRows(w, h, dst, dp, src, sp, [](uint8_t* d, const uint8_t* s) {
        return Word(d, uint32_t(s[0] >> 3) << 11 | uint32_t(s[1] >> 2) << 5 | s[2] >> 3);
    });
}

void qvmConvertToX1R5G5B5(int w, int h, uint8_t* dst, int dp, const uint8_t* src, int sp) {
    ConvertRows(w, h, dst, dp, src, sp, [](uint8_t* d, const uint8_t* s) {
        return Word(d, uint32_t(s[0] >> 3) << 10 | uint32_t(s[1] >> 3) << 5 | s[2] >> 3);
    });
}

void qvmConvertToX4R4G4B4(int w, int h, uint8_t* dst, int dp, const uint8_t* src, int sp) {
    ConvertRows(w, h, dst, dp, src, sp, [](uint8_t* d, const uint8_t* s) {
        return Word(d, uint32_t(s[0] >> 4) << 8 | uint32_t(s[1] >> 4) << 4 | s[2] >> 4);
    });
}

// The first two channels are copied as they are, with no shift from an unsigned to a signed range.
void qvmConvertToV8U8(int w, int h, uint8_t* dst, int dp, const uint8_t* src, int sp) {
    ConvertRows(w, h, dst, dp, src, sp, [](uint8_t* d, const uint8_t* s) {
        d[0] = s[0];
        d[1] = s[1];
        return d + 2;
    });
}

// The first channel fills the top six bits, the second the middle five and the third the low five.
void qvmConvertToL6V5U5(int w, int h, uint8_t* dst, int dp, const uint8_t* src, int sp) {
    ConvertRows(w, h, dst, dp, src, sp, [](uint8_t* d, const uint8_t* s) {
        return Word(d, uint32_t(s[0] >> 2) << 10 | uint32_t(s[1] >> 3) << 5 | s[2] >> 3);
    });
}

}  // namespace qv_base
