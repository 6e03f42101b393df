// Textures, surfaces and render targets: formats and their GL forms, level
// locks and uploads, the per-stage texture units and samplers, render-target
// framebuffers, rectangle copies between surfaces.
//
// Row order: the device draws with row 0 of every target at GL row 0 (the
// shaders flip y), and texture rows are uploaded top row first, so texel row
// 0 is at t = 0 as the interface's top-left origin wants. Reads of a target
// with glReadPixels therefore come out top row first with no flip.
#include "qv_d3d8_device.h"
#include "qv_d3d8_impl.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Upper limit for the summed bytes of a texture's levels. CreateTexture checks it before it
// allocates, which also keeps the 64-bit sum within the 32-bit Size of the description.
constexpr uint64_t MAX_TEXTURE_BYTES = 256ull << 20;
constexpr GLenum GL_MIRROR_CLAMP_TO_EDGE_ = 0x8743;
constexpr GLenum GL_TEXTURE_MAX_ANISOTROPY_ = 0x84FE;
constexpr GLenum GL_COMPRESSED_RGBA_S3TC_DXT1 = 0x83F1, GL_COMPRESSED_RGBA_S3TC_DXT3 = 0x83F2,
                 GL_COMPRESSED_RGBA_S3TC_DXT5 = 0x83F3;

// How a format reaches GL.
enum class Upload : uint8_t { Direct, Signed16, Compressed, DecodeDxt };
// The upload kind decides which fields count. A Compressed form is described by its internal
// format alone, so format and type stay 0; Signed16 and DecodeDxt levels are converted on the CPU
// before GL sees them.
struct GlForm {
    GLenum internal = 0, format = 0, type = 0;
    Upload upload = Upload::Direct;
};

// Must cover the same formats as qvD3DFormatPitch. CreateTexture accepts a format when its pitch
// is not 0, so one added there but not here would reach GL with the zero enums of the default
// case.
GlForm FormOf(QvD3DFormat f, bool s3tc) {
    switch (static_cast<uint32_t>(f)) {
    // B, G, R, A bytes (the same as 8_8_8_8_REV words here, and Mesa's fast path).
    case QVD3DFMT_A8R8G8B8: return {GL_RGBA, GL_BGRA, GL_UNSIGNED_BYTE};
    // The X formats get an internal format without alpha. GL then samples alpha as 1, whatever the
    // unused bits of the texel hold.
    case QVD3DFMT_X8R8G8B8: return {GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE};
    case QVD3DFMT_R8G8B8: return {GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE};
    case QVD3DFMT_R5G6B5: return {GL_RGB8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5};
    case QVD3DFMT_A1R5G5B5: return {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV};
    case QVD3DFMT_X1R5G5B5: return {GL_RGB5, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV};
    case QVD3DFMT_A4R4G4B4: return {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV};
    case QVD3DFMT_X4R4G4B4: return {GL_RGB4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV};
    case QVD3DFMT_V8U8: return {GL_RG8_SNORM, GL_RG, GL_BYTE};
    // These texels mix signed U and V with an unsigned L, which no single packed GL type
    // describes, so ToSigned16 widens them to four signed 16-bit channels first.
    case QVD3DFMT_L6V5U5: case QVD3DFMT_X8L8V8U8: return {GL_RGBA16_SNORM, GL_RGBA, GL_SHORT, Upload::Signed16};
    case QVD3DFMT_DXT1:
        // With s3tc the blocks go to GL as they are; without it Upload decodes them to BGRA bytes,
        // and the rest of the texture's handling stays the same.
        return s3tc ? GlForm{GL_COMPRESSED_RGBA_S3TC_DXT1, 0, 0, Upload::Compressed}
                    : GlForm{GL_RGBA, GL_BGRA, GL_UNSIGNED_BYTE, Upload::DecodeDxt};
    case QVD3DFMT_DXT3:
        return s3tc ? GlForm{GL_COMPRESSED_RGBA_S3TC_DXT3, 0, 0, Upload::Compressed}
                    : GlForm{GL_RGBA, GL_BGRA, GL_UNSIGNED_BYTE, Upload::DecodeDxt};
    case QVD3DFMT_DXT5:
        return s3tc ? GlForm{GL_COMPRESSED_RGBA_S3TC_DXT5, 0, 0, Upload::Compressed}
                    : GlForm{GL_RGBA, GL_BGRA, GL_UNSIGNED_BYTE, Upload::DecodeDxt};
    // Decoded on the CPU even when s3tc is set, so these two formats never take the Compressed
    // path.
    case QVD3DFMT_DXT2: case QVD3DFMT_DXT4:
        return {GL_RGBA, GL_BGRA, GL_UNSIGNED_BYTE, Upload::DecodeDxt};
    default: return {};
    }
}

// The formats a render target may have, and also those StorePixel can write. CopyRects relies on
// that match when it converts a target's pixels into an image surface.
bool IsTargetFormat(QvD3DFormat f) {
    return f == QVD3DFMT_A8R8G8B8 || f == QVD3DFMT_X8R8G8B8 || f == QVD3DFMT_R5G6B5 || f == QVD3DFMT_X1R5G5B5 ||
           f == QVD3DFMT_A1R5G5B5;
}

bool IsDepth(QvD3DFormat f) { return f == QVD3DFMT_D16 || f == QVD3DFMT_D24S8 || f == QVD3DFMT_D24X8; }

// Maps -max..max to -32767..32767. Two's complement has one more negative value than positive, so
// the clamp folds it onto -1: for 5 bits, -16 becomes -15 and gives -32767, while 8 gives 17476.
int16_t Snorm16(int value, int max) {
    const int v = std::clamp(value, -max, max);
    return int16_t(std::lround(double(v) * 32767.0 / max));
}

// Maps 0..max to the positive half of a signed channel, so an unsigned luminance reads back as
// 0..1 beside signed U and V. For example 32 of 63 gives 16644.
int16_t Unorm16(unsigned value, unsigned max) { return int16_t(std::lround(double(value) * 32767.0 / max)); }

// L6V5U5 and X8L8V8U8 as R = U, G = V (signed), B = L (unsigned), A = 1.
std::vector<int16_t> ToSigned16(QvD3DFormat f, const uint8_t* src, uint32_t width, uint32_t height) {
    // Reads the source as one run of texels with no gap between rows, which holds because
    // qvD3DFormatPitch adds no padding.
    std::vector<int16_t> out(size_t(width) * height * 4);
    for (size_t i = 0; i < size_t(width) * height; ++i) {
        int16_t* d = &out[i * 4];
        if (f == QVD3DFMT_L6V5U5) {
            // The word is put together from bytes, low byte first. For 0xFC1F the low five bits
            // are 31, which is -1 signed, the next five are 0 and the top six are 63, so the texel
            // becomes -2184, 0, 32767, 32767.
            const unsigned v = unsigned(src[i * 2]) | unsigned(src[i * 2 + 1]) << 8;
            // Subtracting 32 when bit 4 is set extends the sign of a 5-bit field: 31 becomes -1
            // and 16 becomes -16.
            const int u5 = int(v & 31) - ((v & 16) ? 32 : 0);
            const int v5 = int((v >> 5) & 31) - (((v >> 5) & 16) ? 32 : 0);
            d[0] = Snorm16(u5, 15);
            d[1] = Snorm16(v5, 15);
            d[2] = Unorm16(v >> 10, 63);
        } else {
            const uint8_t* p = src + i * 4;   // U, V, L, X
            d[0] = Snorm16(int8_t(p[0]), 127);
            d[1] = Snorm16(int8_t(p[1]), 127);
            d[2] = Unorm16(p[2], 255);
        }
        d[3] = 32767;
    }
    return out;
}

// Number of levels down to 1x1, each side halved with rounding down and held at 1. 16x4 goes 8x2,
// 4x1, 2x1, 1x1 and gives 5; 5x3 goes 2x1, 1x1 and gives 3.
uint32_t ChainLength(uint32_t width, uint32_t height) {
    uint32_t n = 1;
    while (width > 1 || height > 1) width = std::max(1u, width / 2), height = std::max(1u, height / 2), ++n;
    return n;
}

// Binds a texture on unit 0 for an upload or a readback. This displaces whatever stage 0 had
// bound, so the new name is noted in unitTexture; BindStageTextures compares against it and puts
// the stage's own texture back before a draw.
void BindForUpload(QvD3DGl& gl, GLuint name) {
    QVGL(gl, ActiveTexture)(GL_TEXTURE0);
    QVGL(gl, BindTexture)(GL_TEXTURE_2D, name);
    gl.unitTexture[0] = name;
    gl.texturesDirty = true;
}

// Any mode not listed, zero included, falls back to repeat.
GLenum GlAddress(uint32_t mode) {
    switch (mode) {
    case QVD3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case QVD3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case QVD3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    case QVD3DTADDRESS_MIRRORONCE: return GL_MIRROR_CLAMP_TO_EDGE_;
    default: return GL_REPEAT;
    }
}

// Float states are stored as their raw bits in a 32-bit slot. The copy reinterprets them, where a
// cast would convert the integer's value instead.
float TextureStateFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// A render-target pixel (0xAARRGGBB) in one of the back-buffer formats.
void StorePixel(QvD3DFormat f, uint32_t argb, uint8_t* d) {
    // Channels are narrowed by dropping low bits, without rounding. 0xFF804020 in R5G6B5 gives 16,
    // 16 and 4, the word 0x8204, stored as bytes 04 82.
    const uint32_t a = argb >> 24, r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    uint32_t v = 0;
    switch (static_cast<uint32_t>(f)) {
    case QVD3DFMT_A8R8G8B8: std::memcpy(d, &argb, 4); return;
    case QVD3DFMT_X8R8G8B8: v = argb | 0xFF000000u; std::memcpy(d, &v, 4); return;
    case QVD3DFMT_R5G6B5: v = (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3); break;
    case QVD3DFMT_X1R5G5B5: v = 0x8000u | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3); break;
    // The single alpha bit is set from 128 upward, so half-transparent pixels split at the middle
    // of the range.
    case QVD3DFMT_A1R5G5B5: v = (a >= 128 ? 0x8000u : 0u) | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3); break;
    // Other formats leave the destination untouched, so callers have to check IsTargetFormat
    // first.
    default: return;
    }
    d[0] = uint8_t(v);
    d[1] = uint8_t(v >> 8);
}

// Accepts only rectangles with at least one pixel. The signed tests come first: once x1 >= 0 and
// x1 < x2 hold, x2 is positive and its cast to unsigned cannot wrap.
bool RectInside(const QvD3DRect& r, uint32_t width, uint32_t height) {
    return r.x1 >= 0 && r.y1 >= 0 && r.x1 < r.x2 && r.y1 < r.y2 && uint32_t(r.x2) <= width &&
           uint32_t(r.y2) <= height;
}

}  // namespace

bool qvD3DIsBlockFormat(QvD3DFormat f) {
    return f == QVD3DFMT_DXT1 || f == QVD3DFMT_DXT2 || f == QVD3DFMT_DXT3 || f == QVD3DFMT_DXT4 || f == QVD3DFMT_DXT5;
}

// Bytes in one row, or in one row of 4x4 blocks for DXT, with no padding. A DXT1 level 5 pixels
// wide needs 2 blocks, so 16 bytes. The result 0 marks an unsupported format, and width 1 gives
// the bytes per pixel of an uncompressed one.
uint32_t qvD3DFormatPitch(QvD3DFormat f, uint32_t width) {
    switch (static_cast<uint32_t>(f)) {
    case QVD3DFMT_A8R8G8B8: case QVD3DFMT_X8R8G8B8: case QVD3DFMT_X8L8V8U8: return width * 4;
    case QVD3DFMT_R8G8B8: return width * 3;
    case QVD3DFMT_R5G6B5: case QVD3DFMT_A1R5G5B5: case QVD3DFMT_X1R5G5B5: case QVD3DFMT_A4R4G4B4:
    case QVD3DFMT_X4R4G4B4: case QVD3DFMT_V8U8: case QVD3DFMT_L6V5U5:
        return width * 2;
    case QVD3DFMT_DXT1: return (width + 3) / 4 * 8;
    case QVD3DFMT_DXT2: case QVD3DFMT_DXT3: case QVD3DFMT_DXT4: case QVD3DFMT_DXT5: return (width + 3) / 4 * 16;
    default: return 0;
    }
}

// Counts block rows for DXT, so pitch times rows is the size of a level for every supported
// format. A DXT level 6 pixels high has 2 rows.
uint32_t qvD3DFormatRows(QvD3DFormat f, uint32_t height) { return qvD3DIsBlockFormat(f) ? (height + 3) / 4 : height; }

// ---- Textures ----

QvD3DTexture::QvD3DTexture(QvD3DDevice& device, const QvD3DSurfaceDesc& desc, uint32_t levels)
    : m_pDevice(&device), m_desc(desc) {
    m_levels.resize(levels);
    uint32_t w = desc.Width, h = desc.Height;
    // The bytes of a render-target level stay empty for its whole life. LockRect and CopyRects
    // recognise a render target by exactly that, so giving such a level bytes would change how
    // both treat it.
    const bool target = desc.Usage & QVD3DUSAGE_RENDERTARGET;
    for (Level& l : m_levels) {
        l.width = w;
        l.height = h;
        l.pitch = qvD3DFormatPitch(desc.Format, w);
        // Left empty when the creator hands over the bytes itself.
        if (!target && !device.m_bDeferUpload) l.bytes.assign(size_t(l.pitch) * qvD3DFormatRows(desc.Format, h), 0);
        // Sides stop at 1, so the long side of a narrow texture goes on halving: 8x2 is followed
        // by 4x1, 2x1 and 1x1.
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
}

QvD3DTexture::~QvD3DTexture() {
    // DetachTextures clears the device pointer of textures that outlive the device. It has already
    // deleted the GL name by then, so nothing is left to do.
    if (!m_pDevice) return;
    if (m_pDevice->m_gl && m_dwGlName) {
        QvD3DGl& gl = *m_pDevice->m_gl;
        QVGL(gl, DeleteTextures)(1, &m_dwGlName);
        // GL unbinds a deleted texture and may give its name to a new one. A stale entry here
        // would then look like a match, and BindStageTextures would skip a bind it needs.
        for (GLuint& unit : gl.unitTexture)
            if (unit == m_dwGlName) unit = 0;
    }
    m_pDevice->ForgetTexture(this);
}

// Starts from the texture's description and replaces what differs per level. Usage, format and
// pool are shared by all levels.
QvD3DResult QvD3DTexture::GetLevelDesc(uint32_t level, QvD3DSurfaceDesc& desc) const {
    if (level >= m_levels.size()) return QVD3DERR_INVALIDCALL;
    desc = m_desc;
    desc.Type = QVD3DRTYPE_SURFACE;
    desc.Width = m_levels[level].width;
    desc.Height = m_levels[level].height;
    desc.Size = m_levels[level].pitch * qvD3DFormatRows(m_desc.Format, desc.Height);
    return QVD3D_OK;
}

// Hands out a pointer into the level's own bytes and remembers the rectangle, so that UnlockRect
// can send just that area to GL. A level takes one lock at a time, but different levels may be
// locked together.
QvD3DResult QvD3DTexture::LockRect(uint32_t level, QvD3DLockedRect& locked, const QvD3DRect* rect, uint32_t flags) {
    // Cleared first, so after any failure the caller holds a null pointer and a zero pitch.
    locked = {};
    if (!m_pDevice) {
        qvD3DLog("d3d8: lock of a texture whose device is gone");
        return QVD3DERR_INVALIDCALL;
    }
    if (level >= m_levels.size()) {
        qvD3DLog("d3d8: lock of level %u of a %zu-level texture", level, m_levels.size());
        return QVD3DERR_INVALIDCALL;
    }
    Level& l = m_levels[level];
    if (l.bytes.empty()) {
        qvD3DLog("d3d8: a render-target texture cannot be locked");
        return QVD3DERR_INVALIDCALL;
    }
    if (l.locked) {
        qvD3DLog("d3d8: level %u locked twice", level);
        return QVD3DERR_INVALIDCALL;
    }
    size_t offset = 0;
    if (rect) {
        const bool block = qvD3DIsBlockFormat(m_desc.Format);
        // Blocks cannot be split, so a DXT rectangle has to start on a multiple of 4 and end on
        // one or at the level's edge. On a level 10 pixels wide, x2 may be 4, 8 or 10.
        const bool aligned = !block || (rect->x1 % 4 == 0 && rect->y1 % 4 == 0 &&
                                         (rect->x2 % 4 == 0 || uint32_t(rect->x2) == l.width) &&
                                         (rect->y2 % 4 == 0 || uint32_t(rect->y2) == l.height));
        if (!RectInside(*rect, l.width, l.height) || !aligned) {
            qvD3DLog("d3d8: lock rectangle %d,%d-%d,%d does not fit the %ux%u level", rect->x1, rect->y1, rect->x2,
                     rect->y2, l.width, l.height);
            return QVD3DERR_INVALIDCALL;
        }
        const uint32_t row = block ? uint32_t(rect->y1) / 4 : uint32_t(rect->y1);
        offset = size_t(row) * l.pitch + qvD3DFormatPitch(m_desc.Format, uint32_t(rect->x1));
        // For blocks the offset counts whole blocks in both directions. In a 16-wide DXT1 level
        // the pitch is 32, so a lock at 8,4 starts at 1 * 32 + 2 * 8 = 48.
        if (block) offset = size_t(row) * l.pitch + size_t(rect->x1 / 4) * (m_desc.Format == QVD3DFMT_DXT1 ? 8 : 16);
    }
    if (m_pDevice->m_bRecording) {
        if (rect)
            m_pDevice->Record("LockRect %u 0x%x %d,%d-%d,%d", level, flags, rect->x1, rect->y1, rect->x2, rect->y2);
        else
            m_pDevice->Record("LockRect %u 0x%x", level, flags);
    }
    // An empty rectangle stands for a lock of the whole level. It cannot be confused with a real
    // one, since RectInside refuses empty rectangles.
    l.lockRect = rect ? *rect : QvD3DRect{};
    l.locked = true;
    l.readOnly = (flags & QVD3DLOCK_READONLY) != 0;
    locked.Pitch = int32_t(l.pitch);
    locked.pBits = l.bytes.data() + offset;
    return QVD3D_OK;
}

QvD3DResult QvD3DTexture::UnlockRect(uint32_t level) {
    if (level >= m_levels.size() || !m_levels[level].locked) return QVD3DERR_INVALIDCALL;
    Level& l = m_levels[level];
    // The lock is dropped before the device check, so it does not stay set when the device has
    // gone.
    l.locked = false;
    if (!m_pDevice) return QVD3DERR_INVALIDCALL;
    if (m_pDevice->m_bRecording) m_pDevice->Record("UnlockRect %u", level);
    // A read-only lock promises no change to the bytes, so GL already has the right contents.
    if (l.readOnly) return QVD3D_OK;
    // Sends only the locked rectangle when there was one. Writes made outside it stay in the
    // level's bytes and reach GL with the next whole upload.
    if (l.lockRect.x1 < l.lockRect.x2) return UploadRect(level, l.lockRect) ? QVD3D_OK : QVD3DERR_INVALIDCALL;
    return Upload(level) ? QVD3D_OK : QVD3DERR_INVALIDCALL;
}

// Sends one rectangle of a level from the bytes in memory. It is used after a partial lock and
// hands over to Upload when the format cannot be sent in pieces.
bool QvD3DTexture::UploadRect(uint32_t level, const QvD3DRect& rect) {
    // Without a GL context or a GL name the bytes in memory are all there is, and that counts as
    // success.
    if (!m_pDevice || !m_pDevice->m_gl || !m_dwGlName) return true;
    QvD3DGl& gl = *m_pDevice->m_gl;
    const Level& l = m_levels[level];
    const GlForm form = FormOf(m_desc.Format, gl.s3tc);
    const uint32_t bpp = qvD3DFormatPitch(m_desc.Format, 1);
    // Converted and compressed levels are sent whole; so is a rectangle that is.
    if (form.upload != Upload::Direct || bpp == 0 || l.pitch % bpp != 0 || !RectInside(rect, l.width, l.height))
        return Upload(level);
    BindForUpload(gl, m_dwGlName);
    m_pDevice->m_stats.texelsUploaded += uint64_t(rect.x2 - rect.x1) * uint64_t(rect.y2 - rect.y1);
    // The rows of the level's bytes are longer than the rectangle: GL steps
    // over them by the row length, which goes back to 0 (rows as wide as the
    // upload) for every other upload.
    QVGL(gl, PixelStorei)(GL_UNPACK_ALIGNMENT, 1);
    // GL counts the row length in pixels, not bytes: a 64-wide R5G6B5 level has a pitch of 128,
    // and 128 / 2 gives 64. This is why the pitch has to be a multiple of the pixel size.
    QVGL(gl, PixelStorei)(GL_UNPACK_ROW_LENGTH, GLint(l.pitch / bpp));
    QVGL(gl, TexSubImage2D)(GL_TEXTURE_2D, GLint(level), rect.x1, rect.y1, rect.x2 - rect.x1, rect.y2 - rect.y1,
                            form.format, form.type,
                            l.bytes.data() + size_t(rect.y1) * l.pitch + size_t(rect.x1) * bpp);
    QVGL(gl, PixelStorei)(GL_UNPACK_ROW_LENGTH, 0);
    QVGL(gl, PixelStorei)(GL_UNPACK_ALIGNMENT, 4);
    const GLenum error = QVGL(gl, GetError)();
    if (error != GL_NO_ERROR) {
        qvD3DLog("d3d8: upload of %d,%d-%d,%d of level %u failed (GL error 0x%x)", rect.x1, rect.y1, rect.x2,
                 rect.y2, level, error);
        return false;
    }
    return true;
}

// Sends a whole level. With specify set it also creates the level's storage, which is needed when
// CreateTexture ran with m_bDeferUpload; otherwise it replaces the contents of storage that exists
// and has the same size.
bool QvD3DTexture::Upload(uint32_t level, bool specify) {
    if (!m_pDevice || !m_pDevice->m_gl || !m_dwGlName) return true;
    QvD3DGl& gl = *m_pDevice->m_gl;
    const Level& l = m_levels[level];
    const GlForm form = FormOf(m_desc.Format, gl.s3tc);
    BindForUpload(gl, m_dwGlName);
    m_pDevice->m_stats.texelsUploaded += uint64_t(l.width) * l.height;
    // Rows are packed without padding, so a 5-wide R8G8B8 row is 15 bytes. Under GL's initial
    // alignment of 4 it would step 16 bytes and shear the picture.
    QVGL(gl, PixelStorei)(GL_UNPACK_ALIGNMENT, 1);
    switch (form.upload) {
    case Upload::Direct:
        if (specify)
            QVGL(gl, TexImage2D)(GL_TEXTURE_2D, GLint(level), GLint(form.internal), GLsizei(l.width),
                                 GLsizei(l.height), 0, form.format, form.type, l.bytes.data());
        else
            QVGL(gl, TexSubImage2D)(GL_TEXTURE_2D, GLint(level), 0, 0, GLsizei(l.width), GLsizei(l.height),
                                    form.format, form.type, l.bytes.data());
        break;
    case Upload::Signed16: {
        // The converted copy lives only for this call; the level keeps its original texels, so a
        // later lock sees the format the caller asked for.
        const std::vector<int16_t> texels = ToSigned16(m_desc.Format, l.bytes.data(), l.width, l.height);
        if (specify)
            QVGL(gl, TexImage2D)(GL_TEXTURE_2D, GLint(level), GLint(form.internal), GLsizei(l.width),
                                 GLsizei(l.height), 0, GL_RGBA, GL_SHORT, texels.data());
        else
            QVGL(gl, TexSubImage2D)(GL_TEXTURE_2D, GLint(level), 0, 0, GLsizei(l.width), GLsizei(l.height), GL_RGBA,
                                    GL_SHORT, texels.data());
        break;
    }
    case Upload::Compressed:
        // Compressed levels are specified anew each time, whatever specify says. Size and format
        // do not change, so the result is the same as replacing the contents.
        QVGL(gl, CompressedTexImage2D)(GL_TEXTURE_2D, GLint(level), form.internal, GLsizei(l.width),
                                       GLsizei(l.height), 0, GLsizei(l.bytes.size()), l.bytes.data());
        break;
    case Upload::DecodeDxt: {
        // Only the decoded copy goes to GL. The level keeps its blocks, so locks still work in
        // block units.
        std::vector<uint8_t> bgra;
        if (!qvD3DDecodeDxtLevel(l.bytes.data(), l.bytes.size(), m_desc.Format, l.width, l.height, bgra)) return false;
        if (specify)
            QVGL(gl, TexImage2D)(GL_TEXTURE_2D, GLint(level), GLint(form.internal), GLsizei(l.width),
                                 GLsizei(l.height), 0, GL_BGRA, GL_UNSIGNED_BYTE, bgra.data());
        else
            QVGL(gl, TexSubImage2D)(GL_TEXTURE_2D, GLint(level), 0, 0, GLsizei(l.width), GLsizei(l.height), GL_BGRA,
                                    GL_UNSIGNED_BYTE, bgra.data());
        break;
    }
    }
    // Back to GL's initial value, which uploads elsewhere may count on.
    QVGL(gl, PixelStorei)(GL_UNPACK_ALIGNMENT, 4);
    const GLenum error = QVGL(gl, GetError)();
    if (error != GL_NO_ERROR) {
        qvD3DLog("d3d8: upload of level %u failed (GL error 0x%x)", level, error);
        return false;
    }
    return true;
}

// Reads a level back from GL, not from the bytes in memory, so it shows what sampling would see
// after conversion. It also works for render targets, which have no bytes.
bool QvD3DTexture::ReadLevel(uint32_t level, std::vector<float>& rgba) {
    rgba.clear();
    if (level >= m_levels.size() || !m_pDevice || !m_pDevice->m_gl || !m_dwGlName) return false;
    QvD3DGl& gl = *m_pDevice->m_gl;
    const Level& l = m_levels[level];
    // Four floats for each texel. Floats keep the negative values of the signed formats.
    rgba.resize(size_t(l.width) * l.height * 4);
    BindForUpload(gl, m_dwGlName);
    // Each row is a multiple of 16 bytes, so an alignment of 4 adds no padding.
    QVGL(gl, PixelStorei)(GL_PACK_ALIGNMENT, 4);
    QVGL(gl, GetTexImage)(GL_TEXTURE_2D, GLint(level), GL_RGBA, GL_FLOAT, rgba.data());
    return QVGL(gl, GetError)() == GL_NO_ERROR;
}

QvD3DResult QvD3DTexture::GetSurfaceLevel(uint32_t level, QvD3DSurface** surface) {
    if (!surface) return QVD3DERR_INVALIDCALL;
    *surface = nullptr;
    if (level >= m_levels.size() || !m_pDevice) return QVD3DERR_INVALIDCALL;
    QvD3DSurfaceDesc desc;
    (void)GetLevelDesc(level, desc);
    // The surface is a view: it stores the texture and level and forwards locks there, holding no
    // pixels itself. Each call makes a new one, so two surfaces of one level differ as pointers.
    auto* s = new QvD3DSurface(*m_pDevice, QvD3DSurface::Kind::TextureLevel, desc);
    s->m_pTexture = this;
    s->m_dwLevel = level;
    // This reference belongs to the surface, whose destructor releases it. The texture therefore
    // stays alive as long as a surface of it does.
    AddRef();
    *surface = s;
    return QVD3D_OK;
}

// ---- Surfaces ----

QvD3DSurface::QvD3DSurface(QvD3DDevice& device, Kind kind, const QvD3DSurfaceDesc& desc)
    : m_pDevice(&device), m_kind(kind), m_desc(desc) {
    // The device lists its surfaces without holding a reference. DetachTextures uses the list to
    // cut the link to surfaces that outlive the device.
    device.m_surfaces.push_back(this);
}

QvD3DSurface::~QvD3DSurface() {
    // Done before the device check, because the reference on the texture has to be given back even
    // when the device has gone.
    if (m_pTexture) m_pTexture->Release();
    if (!m_pDevice) return;
    if (m_dwGlName && m_pDevice->m_gl) QVGL(*m_pDevice->m_gl, DeleteRenderbuffers)(1, &m_dwGlName);
    m_pDevice->ForgetSurface(this);
}

QvD3DResult QvD3DSurface::GetDesc(QvD3DSurfaceDesc& desc) const {
    desc = m_desc;
    return QVD3D_OK;
}

QvD3DResult QvD3DSurface::LockRect(QvD3DLockedRect& locked, const QvD3DRect* rect, uint32_t flags) {
    locked = {};
    // A texture level is locked through its texture, so the lock state is shared by all surfaces
    // of that level and the unlock uploads it.
    if (m_kind == Kind::TextureLevel && m_pTexture) return m_pTexture->LockRect(m_dwLevel, locked, rect, flags);
    // Back-buffer and depth surfaces have no bytes in memory to point at.
    if (m_kind != Kind::Image) {
        qvD3DLog("d3d8: only image surfaces and texture levels can be locked");
        return QVD3DERR_INVALIDCALL;
    }
    if (m_bLocked) {
        qvD3DLog("d3d8: surface locked twice");
        return QVD3DERR_INVALIDCALL;
    }
    size_t offset = 0;
    if (rect) {
        // A block-compressed image surface can only be locked whole, since the offset below counts
        // single pixels.
        if (!RectInside(*rect, m_desc.Width, m_desc.Height) || qvD3DIsBlockFormat(m_desc.Format)) {
            qvD3DLog("d3d8: lock rectangle %d,%d-%d,%d does not fit the %ux%u surface", rect->x1, rect->y1, rect->x2,
                     rect->y2, m_desc.Width, m_desc.Height);
            return QVD3DERR_INVALIDCALL;
        }
        offset = size_t(rect->y1) * m_dwPitch + qvD3DFormatPitch(m_desc.Format, uint32_t(rect->x1));
    }
    m_bLocked = true;
    locked.Pitch = int32_t(m_dwPitch);
    locked.pBits = m_bytes.data() + offset;
    return QVD3D_OK;
}

QvD3DResult QvD3DSurface::UnlockRect() {
    if (m_kind == Kind::TextureLevel && m_pTexture) return m_pTexture->UnlockRect(m_dwLevel);
    // Image surfaces have no GL copy, so an unlock only ends the lock and nothing is uploaded.
    if (!m_bLocked) return QVD3DERR_INVALIDCALL;
    m_bLocked = false;
    return QVD3D_OK;
}

// ---- Device: creation ----

void QvD3DDevice::ForgetTexture(QvD3DTexture* texture) {
    // Called from the texture's destructor. Removing a pointer that is not listed changes nothing.
    m_textures.erase(std::remove(m_textures.begin(), m_textures.end(), texture), m_textures.end());
}

void QvD3DDevice::ForgetSurface(QvD3DSurface* surface) {
    m_surfaces.erase(std::remove(m_surfaces.begin(), m_surfaces.end(), surface), m_surfaces.end());
}

void QvD3DDevice::DetachTextures() {
    // Textures and surfaces held by callers may outlive the device. Their GL objects are deleted
    // while the context is still there, and the null device pointer keeps their destructors and
    // later locks away from the device.
    for (QvD3DTexture* t : m_textures) {
        if (m_gl && t->m_dwGlName) QVGL(*m_gl, DeleteTextures)(1, &t->m_dwGlName);
        t->m_dwGlName = 0;
        t->m_pDevice = nullptr;
    }
    // Nothing was released above, so the lists did not change during the loops and can be cleared
    // in one go.
    m_textures.clear();
    for (QvD3DSurface* s : m_surfaces) {
        if (m_gl && s->m_dwGlName) QVGL(*m_gl, DeleteRenderbuffers)(1, &s->m_dwGlName);
        s->m_dwGlName = 0;
        s->m_pDevice = nullptr;
    }
    m_surfaces.clear();
    if (m_gl) {
        QvD3DGl& gl = *m_gl;
        for (GLuint& sampler : gl.samplers)
            if (sampler) QVGL(gl, DeleteSamplers)(1, &sampler), sampler = 0;
        // Names are set to 0 after deletion because 0 means not made yet: BindTarget, CopyRects
        // and CreateTexture make these framebuffers again on demand.
        if (gl.targetFbo) QVGL(gl, DeleteFramebuffers)(1, &gl.targetFbo), gl.targetFbo = 0;
        if (gl.copyFbo) QVGL(gl, DeleteFramebuffers)(1, &gl.copyFbo), gl.copyFbo = 0;
    }
}

QvD3DResult QvD3DDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                       QvD3DFormat format, QvD3DPool pool, QvD3DTexture** out) {
    // Checks the request, builds the object with its bytes in memory, then creates GL storage and
    // fills it. Without GL only the first half runs and the texture can still be locked. The
    // output stays null on each failure.
    if (!out) return QVD3DERR_INVALIDCALL;
    *out = nullptr;
    if (m_bRecording) Record("CreateTexture %u %u %u 0x%x %u %u", width, height, levels, usage, unsigned(format),
                             unsigned(pool));
    if (width == 0 || height == 0 || width > m_caps.MaxTextureWidth || height > m_caps.MaxTextureHeight) {
        qvD3DLog("d3d8: texture of %ux%u refused", width, height);
        return QVD3DERR_INVALIDCALL;
    }
    const uint32_t chain = ChainLength(width, height);
    // Zero asks for the full chain: a 256x256 texture gets 9 levels.
    if (levels == 0) levels = chain;
    if (levels > chain) {
        qvD3DLog("d3d8: %u levels asked of a %ux%u texture (at most %u)", levels, width, height, chain);
        return QVD3DERR_INVALIDCALL;
    }
    // The pitch of a single pixel is 0 only for unsupported formats.
    if (qvD3DFormatPitch(format, 1) == 0) {
        qvD3DLog("d3d8: texture format %u is not offered", unsigned(format));
        return QVD3DERR_INVALIDCALL;
    }
    if (usage & ~(QVD3DUSAGE_RENDERTARGET | QVD3DUSAGE_DYNAMIC)) {
        qvD3DLog("d3d8: texture usage 0x%x is not offered", usage);
        return QVD3DERR_INVALIDCALL;
    }
    if (pool != QVD3DPOOL_DEFAULT && pool != QVD3DPOOL_MANAGED && pool != QVD3DPOOL_SYSTEMMEM)
        return QVD3DERR_INVALIDCALL;
    // Managed and system-memory textures can have neither usage, so these two flags fix the pool.
    if ((usage & (QVD3DUSAGE_RENDERTARGET | QVD3DUSAGE_DYNAMIC)) && pool != QVD3DPOOL_DEFAULT) {
        qvD3DLog("d3d8: render-target and dynamic textures live in the default pool");
        return QVD3DERR_INVALIDCALL;
    }
    const bool target = usage & QVD3DUSAGE_RENDERTARGET;
    if (target && (!IsTargetFormat(format) || levels != 1)) {
        qvD3DLog("d3d8: a render target needs one level in a back-buffer format (format %u, %u levels)",
                 unsigned(format), levels);
        return QVD3DERR_INVALIDCALL;
    }
    // Summed in 64 bits so that large sizes cannot wrap before the limit is tested. A full
    // A8R8G8B8 chain from 256x256 has 87381 texels and takes 349524 bytes.
    uint64_t bytes = 0;
    for (uint32_t i = 0, w = width, h = height; i < levels; ++i, w = std::max(1u, w / 2), h = std::max(1u, h / 2))
        bytes += uint64_t(qvD3DFormatPitch(format, w)) * qvD3DFormatRows(format, h);
    if (bytes > MAX_TEXTURE_BYTES) return QVD3DERR_OUTOFVIDEOMEMORY;
    QvD3DSurfaceDesc desc;
    desc.Format = format;
    desc.Type = QVD3DRTYPE_TEXTURE;
    desc.Usage = usage;
    desc.Pool = pool;
    desc.Width = width;
    desc.Height = height;
    desc.Size = uint32_t(bytes);
    auto* texture = new QvD3DTexture(*this, desc, levels);
    // Listed before any GL work, so a failure further down can simply release the texture and let
    // its destructor delete the GL name and take it off the list.
    m_textures.push_back(texture);
    if (m_gl) {
        QvD3DGl& gl = *m_gl;
        const GlForm form = FormOf(format, gl.s3tc);
        texture->m_bCompressed = form.upload == Upload::Compressed;
        QVGL(gl, GenTextures)(1, &texture->m_dwGlName);
        BindForUpload(gl, texture->m_dwGlName);
        QVGL(gl, TexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        // GL expects every level up to this one to exist. Left at its initial value, a texture
        // with a shortened chain would be incomplete and could not be sampled with mip filters.
        QVGL(gl, TexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(levels - 1));
        // Storage for every level (left to the caller when it sends the levels itself).
        for (uint32_t i = 0; i < levels && !m_bDeferUpload; ++i) {
            const auto& l = texture->m_levels[i];
            // Compressed storage is made together with its data, here the zero-filled bytes of the
            // level. The other forms reserve storage with a null pointer and are filled by Upload
            // below.
            if (form.upload == Upload::Compressed)
                QVGL(gl, CompressedTexImage2D)(GL_TEXTURE_2D, GLint(i), form.internal, GLsizei(l.width),
                                               GLsizei(l.height), 0, GLsizei(l.bytes.size()), l.bytes.data());
            else
                QVGL(gl, TexImage2D)(GL_TEXTURE_2D, GLint(i), GLint(form.internal), GLsizei(l.width),
                                     GLsizei(l.height), 0, form.upload == Upload::Signed16 ? GL_RGBA : form.format,
                                     form.upload == Upload::Signed16 ? GL_SHORT : form.type, nullptr);
        }
        bool ok = true;
        if (target) {
            // A new render target starts cleared (transparent black), not with whatever memory held.
            if (!gl.copyFbo) QVGL(gl, GenFramebuffers)(1, &gl.copyFbo);
            QVGL(gl, BindFramebuffer)(GL_DRAW_FRAMEBUFFER, gl.copyFbo);
            QVGL(gl, FramebufferTexture2D)(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                           texture->m_dwGlName, 0);
            // Scissor and colour mask also limit a clear, so both are opened first. The shadow
            // values follow GL, and statesDirty is raised because they may no longer match the
            // states the caller has set.
            if (gl.shadow.scissor) QVGL(gl, Disable)(GL_SCISSOR_TEST), gl.shadow.scissor = false;
            if (gl.shadow.colorMask != 15) QVGL(gl, ColorMask)(1, 1, 1, 1), gl.shadow.colorMask = 15;
            gl.statesDirty = true;
            QVGL(gl, ClearColor)(0, 0, 0, 0);
            QVGL(gl, Clear)(GL_COLOR_BUFFER_BIT);
            // Detached again so that the shared framebuffer does not keep referring to this
            // texture after it is deleted.
            QVGL(gl, FramebufferTexture2D)(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
            // The clear moved the draw framebuffer, so the current target is bound again.
            ok = QvD3DSucceeded(BindTarget());
        } else if (!m_bDeferUpload) {
            // New levels hold zeros, and sending them gives GL the same contents as the bytes in
            // memory.
            for (uint32_t i = 0; i < levels && ok; ++i) ok = texture->Upload(i);
        }
        const GLenum error = QVGL(gl, GetError)();
        if (!ok || error != GL_NO_ERROR) {
            qvD3DLog("d3d8: cannot make a %ux%u texture of format %u (GL error 0x%x)", width, height,
                     unsigned(format), error);
            texture->Release();
            return QVD3DERR_OUTOFVIDEOMEMORY;
        }
    }
    *out = texture;
    return QVD3D_OK;
}

QvD3DResult QvD3DDevice::CreateTextureFromFileInMemory(const void* bytes, size_t size, uint32_t mipLevels,
                                                       QvD3DTexture** out, uint32_t* sourceWidth,
                                                       uint32_t* sourceHeight) {
    // Decodes an image file held in memory and builds a managed texture from it. The decoder
    // chooses the format and the number of levels.
    if (!out) return QVD3DERR_INVALIDCALL;
    *out = nullptr;
    QvD3DDecodeOptions options;
    options.mipLevels = mipLevels;
    // The decoder's own limit is lowered to the largest texture area of the device, so an
    // oversized image is turned down before it is decoded in full. The single sides are checked
    // later in CreateTexture.
    options.maxPixels = std::min<int64_t>(options.maxPixels, int64_t(m_caps.MaxTextureWidth) * m_caps.MaxTextureHeight);
    QvD3DDecodedTexture decoded;
    if (!qvD3DDecodeTexture(bytes, size, options, &decoded)) return QVD3DERR_INVALIDCALL;
    QvD3DTexture* texture = nullptr;
    // The levels are sent once, from the decoded bytes (which the texture keeps).
    m_bDeferUpload = true;
    const QvD3DResult r = CreateTexture(decoded.width, decoded.height, uint32_t(decoded.levels.size()), 0,
                                        decoded.format, QVD3DPOOL_MANAGED, &texture);
    // Cleared before the result is looked at, so a failed creation cannot leave later textures
    // without storage.
    m_bDeferUpload = false;
    if (!QvD3DSucceeded(r)) return r;
    for (uint32_t i = 0; i < decoded.levels.size(); ++i) {
        QvD3DTexture::Level& l = texture->m_levels[i];
        QvD3DDecodedLevel& d = decoded.levels[i];
        const size_t expected = size_t(l.pitch) * qvD3DFormatRows(decoded.format, l.height);
        // Upload derives the size GL will read from the level, not from the buffer. A buffer
        // shorter than that would be read past its end.
        if (d.bytes.size() != expected) {
            qvD3DLog("d3d8: decoded level %u has %zu bytes, not %zu", i, d.bytes.size(), expected);
            texture->Release();
            return QVD3DERR_INVALIDCALL;
        }
        // The bytes are moved, not copied. The texture owns them from here on and can be locked
        // like any other.
        l.bytes = std::move(d.bytes);
        // This level has no storage yet, so the upload has to specify it.
        if (!texture->Upload(i, true)) {
            texture->Release();
            return QVD3DERR_OUTOFVIDEOMEMORY;
        }
    }
    if (sourceWidth) *sourceWidth = decoded.sourceWidth;
    if (sourceHeight) *sourceHeight = decoded.sourceHeight;
    *out = texture;
    return QVD3D_OK;
}

// Each stage holds a reference on its texture, so the caller may release its own after the call.
// GL is not touched here: BindStageTextures does the binding before the next draw.
QvD3DResult QvD3DDevice::SetTexture(uint32_t stage, QvD3DTexture* texture) {
    if (m_bRecording) Record("SetTexture %u %s", stage, texture ? "texture" : "null");
    if (stage >= QVD3D_MAX_STAGES) {
        qvD3DLog("d3d8: texture stage %u out of range", stage);
        return QVD3DERR_INVALIDCALL;
    }
    // GL names belong to one context, so a texture of another device, or one whose device has
    // gone, cannot be used here.
    if (texture && texture->m_pDevice != this) {
        qvD3DLog("d3d8: texture of another device set on stage %u", stage);
        return QVD3DERR_INVALIDCALL;
    }
    if (texture == m_stageTextures[stage]) return QVD3D_OK;
    // The new reference is taken before the old texture is released, because that release may
    // destroy it.
    if (texture) texture->AddRef();
    if (m_stageTextures[stage]) m_stageTextures[stage]->Release();
    m_stageTextures[stage] = texture;
    uint8_t kind = 0;
    if (texture) {
        const uint32_t format = static_cast<uint32_t>(texture->m_desc.Format);
        // 0 is no texture, 1 a colour texture and 2 one of the signed formats.
        kind = format == QVD3DFMT_V8U8 || format == QVD3DFMT_L6V5U5 || format == QVD3DFMT_X8L8V8U8 ? 2 : 1;
    }
    if (m_gl) {
        m_gl->texturesDirty = true;
        // Changing the kind raises keyDirty; swapping one colour texture for another leaves the
        // key alone and costs only a bind.
        if (kind != m_state.textureKind[stage]) m_gl->keyDirty = true;
    }
    m_state.textureKind[stage] = kind;
    return QVD3D_OK;
}

QvD3DResult QvD3DDevice::GetTexture(uint32_t stage, QvD3DTexture** texture) const {
    if (!texture || stage >= QVD3D_MAX_STAGES) return QVD3DERR_INVALIDCALL;
    *texture = m_stageTextures[stage];
    // The caller gets a reference of its own and has to release it. An empty stage gives null and
    // still succeeds.
    if (*texture) (*texture)->AddRef();
    return QVD3D_OK;
}

QvD3DResult QvD3DDevice::CreateImageSurface(uint32_t width, uint32_t height, QvD3DFormat format, QvD3DSurface** out) {
    if (!out) return QVD3DERR_INVALIDCALL;
    *out = nullptr;
    if (m_bRecording) Record("CreateImageSurface %u %u %u", width, height, unsigned(format));
    const uint32_t pitch = qvD3DFormatPitch(format, width);
    // The limit of 8192 keeps the size in 32 bits: at 4 bytes per pixel the largest surface takes
    // 268435456 bytes.
    if (width == 0 || height == 0 || width > 8192 || height > 8192 || pitch == 0) {
        qvD3DLog("d3d8: image surface %ux%u of format %u refused", width, height, unsigned(format));
        return QVD3DERR_INVALIDCALL;
    }
    QvD3DSurfaceDesc desc;
    desc.Format = format;
    desc.Pool = QVD3DPOOL_SYSTEMMEM;
    desc.Width = width;
    desc.Height = height;
    desc.Size = pitch * qvD3DFormatRows(format, height);
    auto* s = new QvD3DSurface(*this, QvD3DSurface::Kind::Image, desc);
    s->m_dwPitch = pitch;
    // Image surfaces live in memory only and start as zeros; CopyRects moves pixels between them
    // and GL.
    s->m_bytes.assign(desc.Size, 0);
    *out = s;
    return QVD3D_OK;
}

QvD3DResult QvD3DDevice::CreateDepthStencilSurface(uint32_t width, uint32_t height, QvD3DFormat format,
                                                   uint32_t multiSample, QvD3DSurface** out) {
    if (!out) return QVD3DERR_INVALIDCALL;
    *out = nullptr;
    if (m_bRecording) Record("CreateDepthStencilSurface %u %u %u", width, height, unsigned(format));
    // A multisample value other than 0 is refused, as the storage made below has a single sample.
    if (width == 0 || height == 0 || width > 8192 || height > 8192 || !IsDepth(format) || multiSample != 0) {
        qvD3DLog("d3d8: depth surface %ux%u of format %u refused", width, height, unsigned(format));
        return QVD3DERR_INVALIDCALL;
    }
    QvD3DSurfaceDesc desc;
    desc.Format = format;
    desc.Usage = QVD3DUSAGE_DEPTHSTENCIL;
    desc.Pool = QVD3DPOOL_DEFAULT;
    desc.Width = width;
    desc.Height = height;
    auto* s = new QvD3DSurface(*this, QvD3DSurface::Kind::DepthStencil, desc);
    if (m_gl) {
        QvD3DGl& gl = *m_gl;
        QVGL(gl, GenRenderbuffers)(1, &s->m_dwGlName);
        QVGL(gl, BindRenderbuffer)(GL_RENDERBUFFER, s->m_dwGlName);
        // Every depth format gets the same storage, D16 included, while the description keeps the
        // format asked for. BindTarget depends on this when it attaches the buffer as depth and
        // stencil together.
        QVGL(gl, RenderbufferStorage)(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GLsizei(width), GLsizei(height));
        if (QVGL(gl, GetError)() != GL_NO_ERROR) {
            s->Release();
            return QVD3DERR_OUTOFVIDEOMEMORY;
        }
    }
    *out = s;
    return QVD3D_OK;
}

// ---- Render targets ----

uint32_t QvD3DDevice::TargetWidth() const { return m_pColorTarget ? m_pColorTarget->m_desc.Width : m_dwWidth; }
// A null m_pColorTarget stands for the back buffer, whose size is the device's own.
uint32_t QvD3DDevice::TargetHeight() const { return m_pColorTarget ? m_pColorTarget->m_desc.Height : m_dwHeight; }

QvD3DResult QvD3DDevice::GetBackBuffer(uint32_t index, QvD3DSurface** out) {
    if (!out) return QVD3DERR_INVALIDCALL;
    *out = nullptr;
    if (index != 0) return QVD3DERR_INVALIDCALL;
    // The surface made here is a token without pixels. Its kind tells SetRenderTarget and
    // CopyRects to use the device's back buffer. Each call makes a new object that belongs to the
    // caller, with the size the device has at that moment.
    QvD3DSurfaceDesc desc;
    desc.Format = GetBackBufferFormat();
    desc.Usage = QVD3DUSAGE_RENDERTARGET;
    desc.Pool = QVD3DPOOL_DEFAULT;
    desc.Width = m_dwWidth;
    desc.Height = m_dwHeight;
    desc.Size = m_dwWidth * m_dwHeight * 4;
    *out = new QvD3DSurface(*this, QvD3DSurface::Kind::BackBuffer, desc);
    return QVD3D_OK;
}

QvD3DResult QvD3DDevice::GetRenderTarget(QvD3DSurface** out) {
    if (!out) return QVD3DERR_INVALIDCALL;
    // The back buffer is not stored as a target, so a fresh surface for it is made on request.
    if (!m_pColorTarget) return GetBackBuffer(0, out);
    m_pColorTarget->AddRef();
    *out = m_pColorTarget;
    return QVD3D_OK;
}

QvD3DResult QvD3DDevice::GetDepthStencilSurface(QvD3DSurface** out) {
    if (!out) return QVD3DERR_INVALIDCALL;
    *out = nullptr;
    if (m_pDepthTarget) {
        m_pDepthTarget->AddRef();
        *out = m_pDepthTarget;
        return QVD3D_OK;
    }
    // Not found covers two cases: depth was switched off through SetRenderTarget, or the device
    // was made without a depth buffer.
    if (!m_bDepthAuto || !m_bHasDepth) return QVD3DERR_NOTFOUND;
    QvD3DSurfaceDesc desc;
    desc.Format = QVD3DFMT_D24S8;
    desc.Usage = QVD3DUSAGE_DEPTHSTENCIL;
    desc.Pool = QVD3DPOOL_DEFAULT;
    desc.Width = m_dwWidth;
    desc.Height = m_dwHeight;
    *out = new QvD3DSurface(*this, QvD3DSurface::Kind::AutoDepth, desc);
    return QVD3D_OK;
}

// Returns to the back buffer and its automatic depth. The members are cleared before BindTarget
// because it reads them to choose the framebuffer.
void QvD3DDevice::ReleaseTargets() {
    if (m_pColorTarget) m_pColorTarget->Release();
    if (m_pDepthTarget) m_pDepthTarget->Release();
    m_pColorTarget = nullptr;
    m_pDepthTarget = nullptr;
    m_bDepthAuto = true;
    if (m_gl) (void)BindTarget();
}

// A null colour keeps the current colour target, while a null depth switches depth off. All checks
// come before the first change, so a refused call leaves the targets as they were.
QvD3DResult QvD3DDevice::SetRenderTarget(QvD3DSurface* color, QvD3DSurface* depth) {
    if (m_bRecording) Record("SetRenderTarget %s %s", color ? "surface" : "null", depth ? "surface" : "null");
    if (color) {
        const bool backBuffer = color->m_kind == QvD3DSurface::Kind::BackBuffer;
        // A texture level qualifies only if its texture was created with render-target usage;
        // CreateTexture then guarantees one level and a format from IsTargetFormat.
        const bool targetLevel = color->m_kind == QvD3DSurface::Kind::TextureLevel && color->m_pTexture &&
                                 (color->m_pTexture->m_desc.Usage & QVD3DUSAGE_RENDERTARGET);
        if ((!backBuffer && !targetLevel) || color->m_pDevice != this) {
            qvD3DLog("d3d8: SetRenderTarget with a surface that is no render target");
            return QVD3DERR_INVALIDCALL;
        }
    }
    // The depth surface is compared with the colour target that will be in force after the call,
    // which is the current one when color is null.
    const uint32_t width = color ? color->m_desc.Width : TargetWidth();
    const uint32_t height = color ? color->m_desc.Height : TargetHeight();
    if (depth) {
        const bool isDepth = depth->m_kind == QvD3DSurface::Kind::AutoDepth ||
                             depth->m_kind == QvD3DSurface::Kind::DepthStencil;
        // A larger depth surface is fine: 512x512 depth serves a 256x256 target, but not the other
        // way round.
        if (!isDepth || depth->m_pDevice != this || depth->m_desc.Width < width || depth->m_desc.Height < height) {
            qvD3DLog("d3d8: SetRenderTarget with a depth surface that is none or smaller than the target");
            return QVD3DERR_INVALIDCALL;
        }
    }
    if (color) {
        // The back buffer is stored as null, which is how TargetWidth and BindTarget recognise it.
        QvD3DSurface* next = color->m_kind == QvD3DSurface::Kind::BackBuffer ? nullptr : color;
        // Taking the new reference first matters when the same surface is set again, since
        // releasing its last reference would destroy it.
        if (next) next->AddRef();
        if (m_pColorTarget) m_pColorTarget->Release();
        m_pColorTarget = next;
    }
    QvD3DSurface* nextDepth = depth && depth->m_kind == QvD3DSurface::Kind::DepthStencil ? depth : nullptr;
    if (nextDepth) nextDepth->AddRef();
    if (m_pDepthTarget) m_pDepthTarget->Release();
    m_pDepthTarget = nextDepth;
    // Together with m_pDepthTarget this gives three states: automatic depth, a surface of the
    // caller's, or none when both are unset.
    m_bDepthAuto = depth && depth->m_kind == QvD3DSurface::Kind::AutoDepth;
    // A new target resets the viewport to its full size, so callers set their own viewport after
    // this call, not before.
    m_state.viewport = {0, 0, TargetWidth(), TargetHeight(), 0.0f, 1.0f};
    if (!m_gl) return QVD3D_OK;
    m_gl->statesDirty = true;
    m_gl->Bump(QVU_SCREEN);
    return BindTarget();
}

// Tells whether depth is attached at all, in any of the three states SetRenderTarget can leave.
bool QvD3DDevice::DepthBound() const { return m_bDepthAuto ? m_bHasDepth : m_pDepthTarget != nullptr; }

// Makes GL's framebuffer match the targets stored in the device. Code that moves the framebuffer
// bindings, such as CopyRects, calls it afterwards to put them back. It needs a GL context, which
// its callers check.
QvD3DResult QvD3DDevice::BindTarget() {
    QvD3DGl& gl = *m_gl;
    // The device's own framebuffer serves only the back buffer with automatic depth. Any other
    // pairing, such as the back buffer with no depth, is put together in targetFbo.
    if (!m_pColorTarget && m_bDepthAuto) {
        QVGL(gl, BindFramebuffer)(GL_FRAMEBUFFER, gl.drawFbo = gl.fbo);
        gl.statesDirty = true;   // the next draw picks the back buffer's framebuffer by its depth test
        return QVD3D_OK;
    }
    if (!gl.targetFbo) QVGL(gl, GenFramebuffers)(1, &gl.targetFbo);
    QVGL(gl, BindFramebuffer)(GL_FRAMEBUFFER, gl.drawFbo = gl.targetFbo);
    if (m_pColorTarget)
        QVGL(gl, FramebufferTexture2D)(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                       m_pColorTarget->m_pTexture->m_dwGlName, 0);
    else
        QVGL(gl, FramebufferTexture2D)(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gl.colorTex, 0);
    // Picks the caller's depth surface, else the automatic buffer, else 0. Attaching 0 removes
    // what an earlier target left there, so it has to be done even without depth.
    const GLuint depth = m_pDepthTarget ? m_pDepthTarget->m_dwGlName : (m_bDepthAuto && m_bHasDepth ? gl.depthRb : 0);
    QVGL(gl, FramebufferRenderbuffer)(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    // Attachments change with each target, so completeness is tested each time; drawing to an
    // incomplete framebuffer would only raise GL errors.
    const GLenum status = QVGL(gl, CheckFramebufferStatus)(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        qvD3DLog("d3d8: the render target is incomplete (0x%x)", status);
        return QVD3DERR_INVALIDCALL;
    }
    return QVD3D_OK;
}

// ---- Stage textures and samplers (before a draw) ----

bool QvD3DDevice::BindStageTextures() {
    // Brings texture units, samplers and base levels in line with the stage states. Each is
    // compared with what was last sent, so an unchanged stage costs no GL call.
    QvD3DGl& gl = *m_gl;
    // With caching off, or while the shadow is not valid, the remembered values say nothing about
    // GL, so everything is sent.
    const bool force = !m_bStateCaching || !gl.shadow.valid;
    for (uint32_t i = 0; i < QVD3D_MAX_STAGES; ++i) {
        const GLuint name = m_stageTextures[i] ? m_stageTextures[i]->m_dwGlName : 0;
        // An unused stage whose unit is already empty needs no bind and no sampler.
        if (!name && !force && gl.unitTexture[i] == 0) continue;
        if (force || gl.unitTexture[i] != name) {
            QVGL(gl, ActiveTexture)(GL_TEXTURE0 + i);
            QVGL(gl, BindTexture)(GL_TEXTURE_2D, name);
            gl.unitTexture[i] = name;
        }
        if (!gl.samplers[i]) {
            QVGL(gl, GenSamplers)(1, &gl.samplers[i]);
            QVGL(gl, BindSampler)(i, gl.samplers[i]);
            // A new sampler has GL's initial settings, so it is marked to receive the stage's
            // states just below.
            gl.samplerDirty[i] = true;
        }
        if (!gl.samplerDirty[i] && !force) continue;
        gl.samplerDirty[i] = false;
        const auto& t = m_state.tss[i];
        const GLuint s = gl.samplers[i];
        const uint32_t mag = t[QVD3DTSS_MAGFILTER], min = t[QVD3DTSS_MINFILTER], mip = t[QVD3DTSS_MIPFILTER];
        // Filters from linear upward, anisotropic included, use GL's linear filter; the anisotropy
        // itself is a separate setting below.
        QVGL(gl, SamplerParameteri)(s, GL_TEXTURE_MAG_FILTER, mag >= QVD3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
        const bool minLinear = min >= QVD3DTEXF_LINEAR;
        // Mip filter none samples the base level only.
        GLenum minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
        // GL has one value for both the filter within a level and the choice between levels.
        // Linear minification with point mips gives GL_LINEAR_MIPMAP_NEAREST.
        if (mip == QVD3DTEXF_POINT) minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        if (mip >= QVD3DTEXF_LINEAR) minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        QVGL(gl, SamplerParameteri)(s, GL_TEXTURE_MIN_FILTER, GLint(minFilter));
        const bool aniso = mag == QVD3DTEXF_ANISOTROPIC || min == QVD3DTEXF_ANISOTROPIC;
        // Clamped to 1..16, so a stage state of 0 becomes 1. Without an anisotropic filter it is
        // set back to 1, or the sampler would keep an earlier value.
        QVGL(gl, SamplerParameterf)(s, GL_TEXTURE_MAX_ANISOTROPY_,
                                    aniso ? float(std::clamp<uint32_t>(t[QVD3DTSS_MAXANISOTROPY], 1, 16)) : 1.0f);
        QVGL(gl, SamplerParameteri)(s, GL_TEXTURE_WRAP_S, GLint(GlAddress(t[QVD3DTSS_ADDRESSU])));
        QVGL(gl, SamplerParameteri)(s, GL_TEXTURE_WRAP_T, GLint(GlAddress(t[QVD3DTSS_ADDRESSV])));
        QVGL(gl, SamplerParameteri)(s, GL_TEXTURE_WRAP_R, GLint(GlAddress(t[QVD3DTSS_ADDRESSW])));
        const QvD3DColor c = t[QVD3DTSS_BORDERCOLOR];
        // The colour is packed as alpha, red, green, blue from the top, while GL wants red first.
        // 0x80FF0000 becomes 1, 0, 0 and about 0.5.
        const float border[4] = {((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f,
                                 (c >> 24) / 255.0f};
        QVGL(gl, SamplerParameterfv)(s, GL_TEXTURE_BORDER_COLOR, border);
        const float bias = TextureStateFloat(t[QVD3DTSS_MIPMAPLODBIAS]);
        // The bias comes from raw bits and may be infinite or not a number; such values count as
        // 0, others are limited to 16 levels either way.
        QVGL(gl, SamplerParameterf)(s, GL_TEXTURE_LOD_BIAS, std::isfinite(bias) ? std::clamp(bias, -16.0f, 16.0f) : 0.0f);
    }
    // MAXMIPLEVEL (the most detailed level a stage may use) is the texture's
    // base level; a sampler's minimum LOD would also turn magnification into
    // minification.
    for (uint32_t i = 0; i < QVD3D_MAX_STAGES; ++i) {
        QvD3DTexture* texture = m_stageTextures[i];
        if (!texture || !texture->m_dwGlName) continue;
        // Held within the chain: a request for level 9 of a 4-level texture gives 3. A base past
        // the last level would leave nothing to sample.
        const uint32_t base = std::min<uint32_t>(m_state.tss[i][QVD3DTSS_MAXMIPLEVEL], texture->GetLevelCount() - 1);
        if (base == texture->m_dwBaseLevel && !force) continue;
        // The parameter goes to the texture bound on the active unit. The loop above has bound
        // stage i's texture there, so this loop has to come second.
        QVGL(gl, ActiveTexture)(GL_TEXTURE0 + i);
        QVGL(gl, TexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, GLint(base));
        texture->m_dwBaseLevel = base;
    }
    gl.texturesDirty = false;
    return true;
}

// ---- Copies ----

QvD3DResult QvD3DDevice::CopyRects(QvD3DSurface* source, const QvD3DRect* rects, uint32_t count,
                                   QvD3DSurface* destination, const QvD3DPoint* points) {
    // Copies rectangles without scaling. Memory to memory is a row copy, memory to a render target
    // an upload, a target to an image a readback with conversion, and target to target a blit.
    // With a count of 0 the whole source is copied.
    if (m_bRecording) Record("CopyRects %u", count);
    if (!source || !destination || source == destination || (count && !rects) || count > 4096 ||
        source->m_pDevice != this || destination->m_pDevice != this) {
        qvD3DLog("d3d8: CopyRects with bad surfaces or rectangles");
        return QVD3DERR_INVALIDCALL;
    }
    using Kind = QvD3DSurface::Kind;
    const QvD3DSurfaceDesc& sd = source->m_desc;
    const QvD3DSurfaceDesc& dd = destination->m_desc;
    // Empty level bytes mark a render-target texture, whose pixels exist only in GL.
    const bool fromTarget = source->m_kind == Kind::BackBuffer ||
                            (source->m_kind == Kind::TextureLevel && source->m_pTexture &&
                             source->m_pTexture->m_levels[source->m_dwLevel].bytes.empty());
    const bool toImage = destination->m_kind == Kind::Image;
    const bool toTexture = destination->m_kind == Kind::TextureLevel && destination->m_pTexture;
    const bool toTarget = destination->m_kind == Kind::BackBuffer ||
                          (toTexture && destination->m_pTexture->m_levels[destination->m_dwLevel].bytes.empty());
    const bool fromMemory = source->m_kind == Kind::Image || (source->m_kind == Kind::TextureLevel && !fromTarget);
    // Only a readback into an image converts between formats; every other route needs equal
    // formats on both sides.
    const bool convert = fromTarget && toImage;
    const bool toBackBuffer = destination->m_kind == Kind::BackBuffer;
    if (!(fromTarget && (toImage || toTarget)) && !(fromMemory && (toImage || toTexture)) ) {
        qvD3DLog("d3d8: CopyRects between these surfaces is not offered");
        return QVD3DERR_INVALIDCALL;
    }
    if (fromMemory && toBackBuffer) {
        qvD3DLog("d3d8: CopyRects into the back buffer is not offered (draw a textured quad instead)");
        return QVD3DERR_INVALIDCALL;
    }
    if (convert ? !IsTargetFormat(dd.Format) : sd.Format != dd.Format) {
        qvD3DLog("d3d8: CopyRects from format %u to format %u", unsigned(sd.Format), unsigned(dd.Format));
        return QVD3DERR_INVALIDCALL;
    }
    // The offsets below count single pixels, which blocks do not have.
    if (qvD3DIsBlockFormat(sd.Format)) {
        qvD3DLog("d3d8: CopyRects of block-compressed surfaces is not offered");
        return QVD3DERR_INVALIDCALL;
    }
    const QvD3DRect whole{0, 0, int32_t(sd.Width), int32_t(sd.Height)};
    const uint32_t n = count ? count : 1;
    // Validate every rectangle first: nothing is copied when one is bad.
    for (uint32_t i = 0; i < n; ++i) {
        const QvD3DRect& r = count ? rects[i] : whole;
        // Without points a rectangle keeps its position. With a count of 0 and points given, the
        // first point places the whole source.
        const QvD3DPoint p = points ? points[i] : QvD3DPoint{r.x1, r.y1};
        // The destination has the size of the source rectangle: 10,10-30,20 sent to 5,5 covers
        // 5,5-25,15.
        const QvD3DRect to{p.x, p.y, p.x + (r.x2 - r.x1), p.y + (r.y2 - r.y1)};
        if (!RectInside(r, sd.Width, sd.Height) || p.x < 0 || p.y < 0 || !RectInside(to, dd.Width, dd.Height)) {
            qvD3DLog("d3d8: CopyRects rectangle %u (%d,%d-%d,%d to %d,%d) does not fit", i, r.x1, r.y1, r.x2, r.y2,
                     p.x, p.y);
            return QVD3DERR_INVALIDCALL;
        }
    }
    // Finds the bytes and pitch of an image surface or a texture level. It is called only for
    // sides that have bytes in memory.
    auto bytesOf = [](QvD3DSurface* s, uint32_t& pitch) -> uint8_t* {
        if (s->m_kind == QvD3DSurface::Kind::Image) {
            pitch = s->m_dwPitch;
            return s->m_bytes.data();
        }
        auto& l = s->m_pTexture->m_levels[s->m_dwLevel];
        pitch = l.pitch;
        return l.bytes.data();
    };
    const uint32_t bpp = qvD3DFormatPitch(dd.Format, 1);
    for (uint32_t i = 0; i < n; ++i) {
        const QvD3DRect& r = count ? rects[i] : whole;
        const QvD3DPoint p = points ? points[i] : QvD3DPoint{r.x1, r.y1};
        const uint32_t w = uint32_t(r.x2 - r.x1), h = uint32_t(r.y2 - r.y1);
        if (fromMemory && toTarget) {
            // Without GL a render target has no pixels, so there is nothing to copy and the call
            // still succeeds.
            if (!m_gl) continue;
            QvD3DGl& gl = *m_gl;
            uint32_t sp = 0;
            const uint8_t* src = bytesOf(source, sp);
            const GlForm form = FormOf(sd.Format, gl.s3tc);
            BindForUpload(gl, destination->m_pTexture->m_dwGlName);
            QVGL(gl, PixelStorei)(GL_UNPACK_ALIGNMENT, 1);
            // The source rows are longer than the rectangle, so GL is told their full length in
            // pixels and steps from one to the next.
            QVGL(gl, PixelStorei)(GL_UNPACK_ROW_LENGTH, GLint(sp / bpp));
            QVGL(gl, TexSubImage2D)(GL_TEXTURE_2D, 0, p.x, p.y, GLsizei(w), GLsizei(h), form.format, form.type,
                                    src + size_t(r.y1) * sp + size_t(r.x1) * bpp);
            QVGL(gl, PixelStorei)(GL_UNPACK_ROW_LENGTH, 0);
            QVGL(gl, PixelStorei)(GL_UNPACK_ALIGNMENT, 4);
            continue;
        }
        if (fromMemory) {
            uint32_t sp = 0, dp = 0;
            const uint8_t* src = bytesOf(source, sp);
            uint8_t* dst = bytesOf(destination, dp);
            // Equal to bpp here, because this route has already required equal formats.
            const uint32_t sbpp = qvD3DFormatPitch(sd.Format, 1);
            for (uint32_t y = 0; y < h; ++y)
                std::memcpy(dst + size_t(p.y + y) * dp + size_t(p.x) * bpp, src + size_t(r.y1 + y) * sp + size_t(r.x1) * sbpp,
                            size_t(w) * bpp);
            continue;
        }
        if (!m_gl) continue;
        QvD3DGl& gl = *m_gl;
        // Read side: the back buffer's framebuffer, or the copy framebuffer with the texture.
        if (!gl.copyFbo) QVGL(gl, GenFramebuffers)(1, &gl.copyFbo);
        // The back buffer is read through the device's framebuffer; a texture needs one to be
        // attached to, and copyFbo is kept for that.
        if (source->m_kind == Kind::BackBuffer) {
            QVGL(gl, BindFramebuffer)(GL_READ_FRAMEBUFFER, gl.fbo);
        } else {
            QVGL(gl, BindFramebuffer)(GL_READ_FRAMEBUFFER, gl.copyFbo);
            QVGL(gl, FramebufferTexture2D)(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                           source->m_pTexture->m_dwGlName, 0);
        }
        if (toImage) {
            std::vector<uint32_t> pixels(size_t(w) * h);
            QVGL(gl, PixelStorei)(GL_PACK_ALIGNMENT, 4);
            // GL converts to 0xAARRGGBB words whatever the target's format, which is the form
            // StorePixel takes.
            QVGL(gl, ReadPixels)(r.x1, r.y1, GLsizei(w), GLsizei(h), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                                 pixels.data());
            uint8_t* dst = destination->m_bytes.data();
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                    StorePixel(dd.Format, pixels[size_t(y) * w + x],
                               dst + size_t(p.y + y) * destination->m_dwPitch + size_t(p.x + x) * bpp);
        } else {
            // Target to target: a blit into the destination's framebuffer.
            GLuint drawFbo = gl.fbo;
            if (destination->m_kind != Kind::BackBuffer) {
                // The destination borrows targetFbo, since copyFbo may be holding the source. This
                // replaces the attachment of the current target, which BindTarget puts back below.
                if (!gl.targetFbo) QVGL(gl, GenFramebuffers)(1, &gl.targetFbo);
                drawFbo = gl.targetFbo;
                QVGL(gl, BindFramebuffer)(GL_DRAW_FRAMEBUFFER, drawFbo);
                QVGL(gl, FramebufferTexture2D)(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                               destination->m_pTexture->m_dwGlName, 0);
            }
            QVGL(gl, BindFramebuffer)(GL_DRAW_FRAMEBUFFER, drawFbo);
            if (gl.shadow.scissor) QVGL(gl, Disable)(GL_SCISSOR_TEST), gl.shadow.scissor = false;
            // Both rectangles have the same size and row order, so the blit neither scales nor
            // flips.
            QVGL(gl, BlitFramebuffer)(r.x1, r.y1, r.x2, r.y2, p.x, p.y, p.x + GLint(w), p.y + GLint(h),
                                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
        if (source->m_kind != Kind::BackBuffer)
            QVGL(gl, FramebufferTexture2D)(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        // Restores both the read and the draw framebuffer after each rectangle, so an early return
        // also leaves the current target bound.
        const QvD3DResult bound = BindTarget();
        if (!QvD3DSucceeded(bound)) return bound;
    }
    // Memory copies into a texture only changed its bytes. One upload after the loop sends the
    // level once, however many rectangles there were.
    if (toTexture && fromMemory && !toTarget) {
        if (!destination->m_pTexture->Upload(destination->m_dwLevel)) return QVD3DERR_INVALIDCALL;
    }
    if (m_gl && QVGL(*m_gl, GetError)() != GL_NO_ERROR) {
        qvD3DLog("d3d8: CopyRects failed in GL");
        return QVD3DERR_INVALIDCALL;
    }
    return QVD3D_OK;
}

// ---- Pixel shaders ----

QvD3DResult QvD3DDevice::CreatePixelShader(const char* text, uint32_t& handle) {
    // Shaders are not compiled from their text: qvD3DPixelProgramId looks it up among known
    // programs, and the id is stored in a free slot.
    handle = 0;
    if (m_bRecording) Record("CreatePixelShader");
    const uint8_t id = text ? qvD3DPixelProgramId(text) : 0;
    if (id == 0) {
        qvD3DLog("d3d8: pixel shader refused: its text is not one of the known ps.1.0 programs");
        return QVD3DERR_INVALIDCALL;
    }
    for (uint32_t i = 0; i < m_pixelShaders.size(); ++i) {
        // An id of 0 marks a free slot. Handles are the index plus 1, so slot 0 has handle 1 and
        // handle 0 can mean no shader.
        if (m_pixelShaders[i] == 0) {
            m_pixelShaders[i] = id;
            handle = i + 1;
            return QVD3D_OK;
        }
    }
    qvD3DLog("d3d8: no pixel shader slot is free");
    return QVE_OUTOFMEMORY;
}

QvD3DResult QvD3DDevice::SetPixelShader(uint32_t handle) {
    if (m_bRecording) Record("SetPixelShader %u", handle);
    // Handle 0 is valid and switches the shader off; any other has to name a slot in use.
    if (handle > m_pixelShaders.size() || (handle && m_pixelShaders[handle - 1] == 0)) {
        qvD3DLog("d3d8: SetPixelShader with unknown handle %u", handle);
        return QVD3DERR_INVALIDCALL;
    }
    m_dwPixelShader = handle;
    const uint8_t id = handle ? m_pixelShaders[handle - 1] : 0;
    // Two handles may hold the same program. Switching between them changes no id, so the key
    // stays as it is.
    if (id != m_state.pixelProgram && m_gl) m_gl->keyDirty = true;
    m_state.pixelProgram = id;
    return QVD3D_OK;
}

QvD3DResult QvD3DDevice::DeletePixelShader(uint32_t handle) {
    if (m_bRecording) Record("DeletePixelShader %u", handle);
    if (handle == 0 || handle > m_pixelShaders.size() || m_pixelShaders[handle - 1] == 0) {
        qvD3DLog("d3d8: DeletePixelShader with unknown handle %u", handle);
        return QVD3DERR_INVALIDCALL;
    }
    m_pixelShaders[handle - 1] = 0;
    // The shader in use is switched off as well. Otherwise the device would go on naming a slot
    // that CreatePixelShader may give to another program.
    if (m_dwPixelShader == handle) (void)SetPixelShader(0);
    return QVD3D_OK;
}

QvD3DResult QvD3DDevice::SetPixelShaderConstant(uint32_t reg, const float* values, uint32_t count) {
    if (m_bRecording) Record("SetPixelShaderConstant %u %u", reg, count);
    // Testing reg first keeps 8 - reg from wrapping, and the subtraction avoids a sum that could
    // overflow. From register 6 a count of 2 fits and 3 is refused.
    if (!values || reg >= 8 || count > 8 - reg) {
        qvD3DLog("d3d8: pixel shader constants %u..%u out of c0..c7", reg, reg + count);
        return QVD3DERR_INVALIDCALL;
    }
    // Each register is four floats, so 16 bytes.
    for (uint32_t i = 0; i < count; ++i) std::memcpy(m_state.psConstants[reg + i].data(), values + 4 * i, 16);
    if (m_gl) m_gl->Bump(QVU_PSCONST);
    return QVD3D_OK;
}
