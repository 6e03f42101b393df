#pragma once
// QvmImage: the engine's in-memory picture, 4 bytes per pixel in the order
// R, G, B, A with rows packed (pitch = width x 4), or the raw DXT blocks of a
// DDS file kept for the device. The readers leave row 0 at the top; the
// writers take row 0 as the bottom row (the order of a BMP file). The image
// owns its buffer (freed by FreeData or the destructor). Main thread only: the
// module settings below and the shared flip row are unguarded.
#include <cstdint>

namespace qv_base {

class QvArchive;

// Reason of the last failure of the image unit.
enum : int32_t {
    QVM_IMAGE_OK = 0,
    QVM_IMAGE_NO_FILE = 1,
    QVM_IMAGE_NOT_OFFERED = 2,
    QVM_IMAGE_NO_MEMORY = 3,
    QVM_IMAGE_NO_IMAGE = 4,
    QVM_IMAGE_BAD_BMP = 5,
    QVM_IMAGE_BMP_HEIGHT = 6,
    QVM_IMAGE_BMP_FORMAT = 7,
    QVM_IMAGE_BAD_TGA = 8,
    QVM_IMAGE_TGA_FORMAT = 10,
    QVM_IMAGE_BAD_DDS = 11,
    QVM_IMAGE_DDS_FORMAT = 13,
};

// Image formats (QvmImage::format).
enum : int32_t {
    QVM_FORMAT_PIXELS = 0,
    QVM_FORMAT_DDS_PLAIN = 1,
    QVM_FORMAT_DXT1 = 2,
    QVM_FORMAT_DXT2 = 3,
    QVM_FORMAT_DXT3 = 4,
    QVM_FORMAT_DXT4 = 5,
    QVM_FORMAT_DXT5 = 6,
    QVM_FORMAT_FOURCC = 7,
};

// Readers (QvmImage::sourceFormat and qvmImageFormatFromName).
enum : int32_t { QVM_SOURCE_DDS = 1, QVM_SOURCE_BMP = 2, QVM_SOURCE_TGA = 3, QVM_SOURCE_JPEG = 4 };

extern int32_t qvmImageLastError;
extern bool qvmImageKeepCompressed;
extern int32_t qvmImageMaxTextureWidth;
extern int32_t qvmImageMaxTextureHeight;
extern bool qvmImageSquareOnly;
// Side of the largest texture the graphics device takes (4096 x 4096); no
// picture beyond it can be drawn without being cut down first.
constexpr int32_t QVM_IMAGE_DEVICE_TEXTURE_SIDE = 4096;
// Largest picture a reader accepts, in pixels (by default the device's largest
// texture); a header asking for more is refused before anything is allocated.
// Callers may raise or lower it.
extern int64_t qvmImageMaxPixels;

class QvmImage {
public:
    QvmImage() = default;
    ~QvmImage() { FreeData(); }
    QvmImage(const QvmImage&) = delete;
    QvmImage& operator=(const QvmImage&) = delete;

    void FreeData();
    // A new uninitialised buffer of width x height x 4 bytes; an image that
    // still holds a buffer, a negative or oversized size fail.
    [[nodiscard]] bool Create(int width, int height, bool alpha);
    uint8_t* GetData(int level = 0) const {
        (void)level;
        return data;
    }
    // floor(log2(max(width, height))) + 1; 0 for an empty image.
    int GetMipLevelCount() const;
    void SetColorKey(bool enabled, int r, int g, int b);
    // The key is the colour of the first pixel of the last row.
    void SetColorKeyFromCorner();

    [[nodiscard]] bool LoadFromFile(const char* path);
    [[nodiscard]] bool LoadFromStream(const char* name, QvArchive* stream);
    [[nodiscard]] bool LoadBmpFromMemory(const void* bytes, int size);
    [[nodiscard]] bool SaveBmp(QvArchive* stream) const;
    [[nodiscard]] bool SaveJpeg(QvArchive* stream) const;
    [[nodiscard]] bool SaveBmpFile(const char* path) const;
    [[nodiscard]] bool SaveJpegFile(const char* path) const;
    // TGA output is not offered.
    [[nodiscard]] bool SaveTga(QvArchive* stream) const;

    // Only when loaded or forced, never while compressed.
    void FlipVertical(bool force);
    void FlipHorizontal(bool) {}
    // Rescales (loaded, uncompressed images of another size only).
    void Resize(int newWidth, int newHeight);
    // Crops or pads with zero bytes, keeping the top-left pixels.
    void ResizeCanvas(int newWidth, int newHeight);
    // Sides down to powers of two within the module's texture limits.
    void FitToTextureLimits(bool);

    int32_t width = 0;
    int32_t height = 0;
    int32_t dataSize = 0;
    int32_t format = 0;
    uint16_t mipCount = 1;
    bool hasAlpha = false;
    bool compressed = false;
    uint8_t* data = nullptr;
    bool loaded = false;
    bool colorKeyEnabled = false;
    int32_t colorKeyR = 0;
    int32_t colorKeyG = 0;
    int32_t colorKeyB = 0;
    int32_t sourceFormat = 0;
};

// "DDS" 1, "BMP" 2, "TGA" 3, "JPG" 4 (any case); every other name 2.
int qvmImageFormatFromName(const char* name);
bool qvmImageLoadUnsupported(const void*, int, QvmImage*);
void qvmImageSetJpegQuality(int quality);
int qvmImageGetJpegQuality();
// The image module's start hook, run by the engine base once the processor
// is known; nothing to do.
void qvImageInit();
// Frees the flip row shared by all images (engine exit); safe to repeat, and a
// later flip allocates a fresh row.
void qvmImageReleaseScratch();

// Each destination pixel takes the source pixel under it, blended towards its
// right-hand neighbour in the same row by the fractional source position.
bool qvmScalePixels(const uint8_t* src, int srcW, int srcH, uint8_t* dst, int dstW, int dstH, int mode);
// A plain 24-bit uncompressed BMP whose size field equals length.
bool qvmIsBmp24(const void* bytes, int length, int* width, int* height);
bool qvmGetBmpFileSize(const char* path, int* width, int* height);
bool qvmIsPowerOfTwo(uint32_t value);
// Highest set bit among bits 0..28; 0 when none.
uint32_t qvmFloorPowerOfTwo(uint32_t value);

// Converters from R, G, B, A pixels to device texture formats, row by row with
// explicit pitches in bytes; 16-bit results are little-endian words.
using QvmPixelConverter = void (*)(int width, int height, uint8_t* dst, int dstPitch, const uint8_t* src,
                                   int srcPitch);
void qvmConvertToA8R8G8B8(int width, int height, uint8_t* dst, int dstPitch, const uint8_t* src, int srcPitch);
void qvmConvertToX8R8G8B8(int width, int height, uint8_t* dst, int dstPitch, const uint8_t* src, int srcPitch);
void qvmConvertToR8G8B8(int width, int height, uint8_t* dst, int dstPitch, const uint8_t* src, int srcPitch);
void qvmConvertToA4R4G4B4(int width, int height, uint8_t* dst, int dstPitch, const uint8_t* src, int srcPitch);
void qvmConvertToA8R3G3B2(int width, int height, uint8_t* dst, int dstPitch, const uint8_t* src, int srcPitch);
void qvmConvertToA1R5G5B5(int width, int height, uint8_t* dst, int dstPitch, const uint8_t* src, int srcPitch);
void qvmConvertToR5G6B5(int width, int height, uint8_t* dst, int dstPitch, const uint8_t* src, int srcPitch);
void qvmConvertToX1R5G5B5(int width, int height, uint8_t* dst, int dstPitch, const uint8_t* src, int srcPitch);
void qvmConvertToX4R4G4B4(int width, int height, uint8_t* dst, int dstPitch, const uint8_t* src, int srcPitch);
void qvmConvertToV8U8(int width, int height, uint8_t* dst, int dstPitch, const uint8_t* src, int srcPitch);
void qvmConvertToL6V5U5(int width, int height, uint8_t* dst, int dstPitch, const uint8_t* src, int srcPitch);

// Readers and writers. The path forms open through the engine file system.
// A malformed file is refused with a logged error and qvmImageLastError set;
// the image then holds no buffer.
[[nodiscard]] bool qvmReadDds(QvArchive* stream, QvmImage* image);
[[nodiscard]] bool qvmLoadDdsFile(const char* path, QvmImage* image);
[[nodiscard]] bool qvmReadTga(QvArchive* stream, QvmImage* image);
[[nodiscard]] bool qvmLoadTgaFile(const char* path, QvmImage* image);
[[nodiscard]] bool qvmReadBmp(QvArchive* stream, QvmImage* image);
[[nodiscard]] bool qvmLoadBmpFile(const char* path, QvmImage* image);
[[nodiscard]] bool qvmReadJpeg(QvArchive* stream, QvmImage* image);
[[nodiscard]] bool qvmLoadJpegFile(const char* path, QvmImage* image);
[[nodiscard]] bool qvmWriteBmp(QvArchive* stream, const QvmImage* image);
[[nodiscard]] bool qvmSaveBmpFile(const char* path, const QvmImage* image);
[[nodiscard]] bool qvmWriteJpeg(QvArchive* stream, const QvmImage* image);
[[nodiscard]] bool qvmSaveJpegFile(const char* path, const QvmImage* image);
[[nodiscard]] bool qvmWriteTga(QvArchive* stream);
[[nodiscard]] bool qvmWriteTgaFile(const char* path);
bool qvmIsJpeg(const uint8_t* bytes);

// S3TC block decoders into R, G, B, A pixels of a width x height picture;
// blocks hold ceil(width / 4) x ceil(height / 4) blocks.
void qvmDecodeDxt1(const uint8_t* blocks, int width, int height, uint8_t* out);
void qvmDecodeDxt3(const uint8_t* blocks, int width, int height, uint8_t* out);
void qvmDecodeDxt5(const uint8_t* blocks, int width, int height, uint8_t* out);
// Each colour byte c of a pixel with alpha a > 0 becomes c x 255 / a.
void qvmUnpremultiply(uint8_t* pixels, int64_t count);

}  // namespace qv_base
