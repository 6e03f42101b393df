// JPEG reader and writer over engine streams through libjpeg, with a source
// and a destination manager of our own. Library errors come back through a
// long jump confined to qvmJpegDecodeInto and WriteFrom, which hold no C++ objects
// with destructors, so nothing is skipped on the way out. A file that ends
// before its end-of-image marker is refused at once rather than padded: the
// library would otherwise fill the missing rows and call the picture good.
#include "qv_archive.h"
#include "qv_memory.h"
#include "qvm_image.h"
#include "qvm_image_impl.h"

#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

namespace qv_base {

using namespace qvm_image_impl;

namespace {

constexpr int BUFFER_BYTES = 4096;
// Pixel buffer taken before any row is decoded; doubled as rows arrive.
constexpr int64_t FIRST_BUFFER_BYTES = 1 << 20;
// Rows asked of the library at once (it gives at most its own row group).
constexpr int ROWS_PER_READ = 16;

#ifndef JCS_EXTENSIONS
#error "the JPEG reader needs libjpeg-turbo's extended colour spaces"
#endif

static_assert(std::endian::native == std::endian::little, "pixels are read as little-endian words");
constexpr uint32_t RGB_MASK = 0x00FFFFFFu;   // R, G, B kept, the fourth byte cleared

// The library writes 0xFF into the fourth byte of each pixel; the image's
// alpha of a JPEG is 0. One word a pixel, so the compiler widens the loop.
void ClearAlpha(uint8_t* pixels, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        uint32_t word;
        memcpy(&word, pixels + i * 4, 4);
        word &= RGB_MASK;
        memcpy(pixels + i * 4, &word, 4);
    }
}

struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void qvmJpegErrorExit(j_common_ptr info) {
    auto* err = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, err->message);
    longjmp(err->jump, 1);
}

void OutputNothing(j_common_ptr) {}

struct Source {
    jpeg_source_mgr pub;
    QvArchive* stream;
    JOCTET buffer[BUFFER_BYTES];
    bool startOfFile;
    bool empty;       // the stream gave no byte at all
    bool truncated;   // the data ended before the picture did
    JDIMENSION width;   // as the header gives them
    JDIMENSION height;
};

// Warnings are ignored except the library's own notice that the entropy data
// stopped short of the picture, which ends the read like an error.
void EmitMessage(j_common_ptr info, int level) {
    const int code = info->err->msg_code;
    if (level >= 0 || (code != JWRN_HIT_MARKER && code != JWRN_JPEG_EOF) || info->is_decompressor == FALSE) return;
    auto* src = reinterpret_cast<Source*>(reinterpret_cast<j_decompress_ptr>(info)->src);
    src->truncated = true;
    (*info->err->error_exit)(info);
}

void InitSource(j_decompress_ptr info) { reinterpret_cast<Source*>(info->src)->startOfFile = true; }

boolean FillInput(j_decompress_ptr info) {
    auto* src = reinterpret_cast<Source*>(info->src);
    const int32_t got = src->stream->Serialize(src->buffer, BUFFER_BYTES);
    if (got <= 0) {
        // The library asks for more only before it has seen the end-of-image
        // marker, so the file is cut: stop now instead of decoding zeros.
        if (src->startOfFile) src->empty = true;
        else src->truncated = true;
        info->err->msg_code = JERR_INPUT_EOF;
        (*info->err->error_exit)(reinterpret_cast<j_common_ptr>(info));
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = size_t(got);
    src->startOfFile = false;
    return TRUE;
}

void SkipInput(j_decompress_ptr info, long count) {
    auto* src = reinterpret_cast<Source*>(info->src);
    if (count <= 0) return;
    while (count > long(src->pub.bytes_in_buffer)) {
        count -= long(src->pub.bytes_in_buffer);
        FillInput(info);
    }
    src->pub.next_input_byte += count;
    src->pub.bytes_in_buffer -= size_t(count);
}

void TermSource(j_decompress_ptr) {}

struct Destination {
    jpeg_destination_mgr pub;
    QvArchive* stream;
    JOCTET buffer[BUFFER_BYTES];
    bool failed;
};

void InitDestination(j_compress_ptr info) {
    auto* dst = reinterpret_cast<Destination*>(info->dest);
    dst->pub.next_output_byte = dst->buffer;
    dst->pub.free_in_buffer = BUFFER_BYTES;
}

boolean EmptyOutput(j_compress_ptr info) {
    auto* dst = reinterpret_cast<Destination*>(info->dest);
    if (dst->stream->Serialize(dst->buffer, BUFFER_BYTES) != BUFFER_BYTES) dst->failed = true;
    dst->pub.next_output_byte = dst->buffer;
    dst->pub.free_in_buffer = BUFFER_BYTES;
    return TRUE;
}

void TermDestination(j_compress_ptr info) {
    auto* dst = reinterpret_cast<Destination*>(info->dest);
    const int32_t used = int32_t(BUFFER_BYTES - dst->pub.free_in_buffer);
    if (used > 0 && dst->stream->Serialize(dst->buffer, used) != used) dst->failed = true;
}

// The source manager: the decompressor reads the stream through src.
void qvmJpegSetSource(j_decompress_ptr info, Source* src, QvArchive* stream) {
    info->src = &src->pub;
    src->pub.init_source = InitSource;
    src->pub.fill_input_buffer = FillInput;
    src->pub.skip_input_data = SkipInput;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = TermSource;
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = nullptr;
    src->stream = stream;
    src->startOfFile = true;
    src->empty = false;
    src->truncated = false;
}

// The destination manager: the compressor writes the stream through dst.
void qvmJpegSetDestination(j_compress_ptr info, Destination* dst, QvArchive* stream) {
    dst->stream = stream;
    dst->failed = false;
    dst->pub.init_destination = InitDestination;
    dst->pub.empty_output_buffer = EmptyOutput;
    dst->pub.term_destination = TermDestination;
    info->dest = &dst->pub;
}

enum class ReadResult { OK, LIBRARY_ERROR, EMPTY, TRUNCATED, COMPONENTS, TOO_LARGE, NO_MEMORY };

// All locals are plain data: the long jump from the library skips nothing.
ReadResult qvmJpegDecodeInto(QvArchive* stream, QvmImage* image, ErrorManager* err, Source* src) {
    jpeg_decompress_struct info;
    info.err = jpeg_std_error(&err->pub);
    err->pub.error_exit = qvmJpegErrorExit;
    err->pub.output_message = OutputNothing;
    err->pub.emit_message = EmitMessage;
    if (setjmp(err->jump)) {
        jpeg_destroy_decompress(&info);
        image->FreeData();
        if (src->empty) return ReadResult::EMPTY;
        return src->truncated ? ReadResult::TRUNCATED : ReadResult::LIBRARY_ERROR;
    }
    jpeg_create_decompress(&info);
    qvmJpegSetSource(&info, src, stream);
    jpeg_read_header(&info, TRUE);
    src->width = info.image_width;
    src->height = info.image_height;
    info.do_fancy_upsampling = TRUE;
    info.do_block_smoothing = TRUE;
    // The size is checked before the library allocates its own buffers.
    int64_t bytes = 0;
    if (!PixelBytes(info.image_width, info.image_height, &bytes)) {
        jpeg_destroy_decompress(&info);
        return ReadResult::TOO_LARGE;
    }
    // Only pictures the library would give as R, G, B rows are read (not
    // grey, not CMYK); those it then writes as R, G, B, X straight into the
    // image, four bytes a pixel, with no copy of its own.
    if (info.out_color_space != JCS_RGB || info.num_components != 3) {
        jpeg_destroy_decompress(&info);
        return ReadResult::COMPONENTS;
    }
    info.out_color_space = JCS_EXT_RGBX;
    jpeg_start_decompress(&info);
    if (info.output_components != 4) {
        jpeg_destroy_decompress(&info);
        return ReadResult::COMPONENTS;
    }
    const int64_t width = info.output_width;
    const int64_t height = info.output_height;
    if (!PixelBytes(width, height, &bytes)) {
        jpeg_destroy_decompress(&info);
        return ReadResult::TOO_LARGE;
    }
    // The buffer grows with the rows the file really delivers, so a header
    // that promises more than the data holds costs little before the cut shows.
    image->FreeData();
    const int64_t rowBytes = width * 4;
    int64_t capacity = FIRST_BUFFER_BYTES / rowBytes;
    capacity = capacity < 1 ? 1 : (capacity > height ? height : capacity);
    image->data = static_cast<uint8_t*>(QV_MALLOC(size_t(capacity * rowBytes)));
    if (!image->data) {
        jpeg_destroy_decompress(&info);
        return ReadResult::NO_MEMORY;
    }
    JSAMPROW rows[ROWS_PER_READ];
    while (info.output_scanline < info.output_height) {
        const int64_t first = int64_t(info.output_scanline);
        if (first == capacity) {
            capacity = capacity * 2 > height ? height : capacity * 2;
            auto* grown = static_cast<uint8_t*>(QV_MALLOC(size_t(capacity * rowBytes)));
            if (!grown) {
                jpeg_destroy_decompress(&info);
                image->FreeData();
                return ReadResult::NO_MEMORY;
            }
            memcpy(grown, image->data, size_t(first * rowBytes));
            QV_FREE(image->data);
            image->data = grown;
        }
        const int64_t count = capacity - first < ROWS_PER_READ ? capacity - first : ROWS_PER_READ;
        for (int64_t k = 0; k < count; ++k) rows[k] = image->data + (first + k) * rowBytes;
        const JDIMENSION got = jpeg_read_scanlines(&info, rows, JDIMENSION(count));
        if (got == 0) {
            jpeg_destroy_decompress(&info);
            image->FreeData();
            return ReadResult::TRUNCATED;
        }
        ClearAlpha(image->data + first * rowBytes, int64_t(got) * width);
    }
    image->width = int32_t(width);
    image->height = int32_t(height);
    image->dataSize = int32_t(bytes);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return ReadResult::OK;
}

bool WriteFrom(QvArchive* stream, const QvmImage* image, uint8_t* rgb, ErrorManager* err, Destination* dst) {
    jpeg_compress_struct info;
    info.err = jpeg_std_error(&err->pub);
    err->pub.error_exit = qvmJpegErrorExit;
    err->pub.output_message = OutputNothing;
    if (setjmp(err->jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    qvmJpegSetDestination(&info, dst, stream);
    info.image_width = JDIMENSION(image->width);
    info.image_height = JDIMENSION(image->height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, qvmImageGetJpegQuality(), TRUE);
    jpeg_start_compress(&info, TRUE);
    const int64_t width = image->width;
    const int64_t height = image->height;
    // Image row i (bottom-first) becomes file row height - 1 - i (top-first).
    for (int64_t i = 0; i < height; ++i) {
        const uint8_t* s = image->data + i * width * 4;
        uint8_t* d = rgb + (height - 1 - i) * width * 3;
        for (int64_t x = 0; x < width; ++x, s += 4, d += 3) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        }
    }
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = rgb + int64_t(info.next_scanline) * width * 3;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return !dst->failed;
}

}  // namespace

bool qvmIsJpeg(const uint8_t* bytes) { return bytes && bytes[0] == 0xFF && bytes[1] == 0xD8; }

bool qvmReadJpeg(QvArchive* stream, QvmImage* image) {
    if (!image) return Fail(QVM_IMAGE_NO_IMAGE, "JPEG: no image");
    image->FreeData();
    if (!stream) return Fail(QVM_IMAGE_NO_FILE, "JPEG: no stream");
    ErrorManager err{};
    Source src{};
    switch (qvmJpegDecodeInto(stream, image, &err, &src)) {
        case ReadResult::OK: break;
        case ReadResult::LIBRARY_ERROR: return Fail(QVM_IMAGE_NOT_OFFERED, "JPEG: %s", err.message);
        case ReadResult::EMPTY: return Fail(QVM_IMAGE_NO_FILE, "JPEG: empty file");
        case ReadResult::TRUNCATED:
            return Fail(QVM_IMAGE_NOT_OFFERED, "JPEG: file ends before its picture is complete (%s)", err.message);
        case ReadResult::COMPONENTS: return Fail(QVM_IMAGE_NOT_OFFERED, "JPEG: only 3-component colour pictures are read");
        case ReadResult::TOO_LARGE:
            return Fail(QVM_IMAGE_NOT_OFFERED, "JPEG: picture of %u x %u is over the limit of %lld pixels", src.width,
                        src.height, (long long)qvmImageMaxPixels);
        case ReadResult::NO_MEMORY: return Fail(QVM_IMAGE_NO_MEMORY, "JPEG: out of memory");
    }
    image->hasAlpha = false;
    image->compressed = false;
    image->format = QVM_FORMAT_PIXELS;
    image->mipCount = 1;
    qvmImageLastError = QVM_IMAGE_OK;
    return true;
}

bool qvmLoadJpegFile(const char* path, QvmImage* image) { return ReadFile(path, image, qvmReadJpeg); }

bool qvmWriteJpeg(QvArchive* stream, const QvmImage* image) {
    if (!image) return Fail(QVM_IMAGE_NO_IMAGE, "JPEG: no image to write");
    if (!stream) return Fail(QVM_IMAGE_NO_FILE, "JPEG: no stream to write to");
    const int64_t width = image->width;
    const int64_t height = image->height;
    if (!image->data || image->compressed || width <= 0 || height <= 0 || width > 65500 || height > 65500 ||
        width * height * 4 > image->dataSize)
        return Fail(QVM_IMAGE_NOT_OFFERED, "JPEG: the image holds no %lld x %lld pixels to write", (long long)width,
                    (long long)height);
    auto* rgb = static_cast<uint8_t*>(QV_MALLOC(size_t(width * height * 3)));
    if (!rgb) return Fail(QVM_IMAGE_NO_MEMORY, "JPEG: out of memory");
    ErrorManager err{};
    Destination dst{};
    const bool ok = WriteFrom(stream, image, rgb, &err, &dst);
    QV_FREE(rgb);
    if (!ok) return Fail(QVM_IMAGE_NO_FILE, "JPEG: writing failed%s%s", err.message[0] ? ": " : "", err.message);
    return true;
}

bool qvmSaveJpegFile(const char* path, const QvmImage* image) { return WriteFile(path, image, qvmWriteJpeg); }

}  // namespace qv_base
