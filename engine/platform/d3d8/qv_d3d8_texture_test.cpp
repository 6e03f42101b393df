// Textures, surfaces, render targets, copies, screenshots and pixel programs
// of the device, on the shared headless device.
#include "qv_d3d8_device.h"

#include "qv_d3d8_test_device.h"
#include "qvm_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// One pre-transformed vertex, 28 bytes with no padding. The field order has to match what TEX_FVF
// declares (position with rhw, then diffuse, then one texture coordinate pair), because draws
// receive this struct as raw memory with sizeof(TexVertex) as the stride.
struct TexVertex { float x, y, z, rhw; QvD3DColor color; float u, v; };
// XYZRHW marks positions as finished screen coordinates in pixels, so world, view and projection
// transforms play no part in draws with this layout.
constexpr uint32_t TEX_FVF = QVD3DFVF_XYZRHW | QVD3DFVF_DIFFUSE | QVD3DFVF_TEX1;

// Global because the log sink is a plain function pointer and cannot carry a capture object. It is
// cleared when a capture starts, not when one ends.
std::vector<std::string> g_textureLogged;
void TextureCaptureLog(const char* text) { g_textureLogged.emplace_back(text); }
// Collects the device's log lines for the length of a scope. Captures must follow one another and
// not nest: the end of an inner one sets the sink to null, and the outer one would then collect
// nothing more.
class TextureLogCapture {
public:
    TextureLogCapture() {
        g_textureLogged.clear();
        qvD3DSetLogSink(TextureCaptureLog);
    }
    ~TextureLogCapture() { qvD3DSetLogSink(nullptr); }
    // Matches a substring of a single line, so a test can name the telling words of a message
    // without its prefix or numbers.
    bool Contains(const std::string& text) const {
        return std::any_of(g_textureLogged.begin(), g_textureLogged.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }
};

// Expands to a declaration and an if, so it belongs at the top level of a test body and not under
// an unbraced condition. GTEST_SKIP returns from the enclosing function, which is why this is a
// macro: from a helper function it would leave the helper and not the test.
#define QV_NEED_DEVICE(name)                                   \
    QvD3DDevice* name = qv_test_d3d::Device();                 \
    if (!name) GTEST_SKIP() << "no GL context can be made here"

// Releases a device object at the end of a scope.
template <class T>
struct Ref {
    // Holds one reference, or null when nothing was created. The struct does not define copying,
    // so a copy would release the same reference a second time; hand out the raw pointer instead.
    T* p = nullptr;
    ~Ref() {
        if (p) p->Release();
    }
    // Lets `&ref` serve directly as the out-parameter of a Create or Get call. It does not release
    // a pointer already held, so use it on an empty Ref; a second use would leak the first object.
    T** operator&() { return &p; }
    T* operator->() const { return p; }
    // Gives a borrowed pointer with no reference added. A callee that wants to keep the object has
    // to take its own reference.
    operator T*() const { return p; }
};

// A texture level's texels as the rules of its format give them (R, G, B, A floats).
std::vector<float> Expected(QvD3DFormat f, const std::vector<uint8_t>& bytes, uint32_t w, uint32_t h) {
    std::vector<float> out;
    if (qvD3DIsBlockFormat(f)) {
        // Sized for the level's real texels, although the source holds whole 4x4 blocks: a 2x1
        // level is still one full block, but its output is 8 bytes.
        std::vector<uint8_t> rgba(size_t(w) * h * 4);
        std::vector<uint8_t> bgra;
        if (f == QVD3DFMT_DXT1) qv_base::qvmDecodeDxt1(bytes.data(), int(w), int(h), rgba.data());
        else if (f == QVD3DFMT_DXT3) qv_base::qvmDecodeDxt3(bytes.data(), int(w), int(h), rgba.data());
        else if (f == QVD3DFMT_DXT5) qv_base::qvmDecodeDxt5(bytes.data(), int(w), int(h), rgba.data());
        else {
            // Premultiplied: the engine's readers decode as DXT3/5, then divide by alpha.
            if (f == QVD3DFMT_DXT2) qv_base::qvmDecodeDxt3(bytes.data(), int(w), int(h), rgba.data());
            else qv_base::qvmDecodeDxt5(bytes.data(), int(w), int(h), rgba.data());
            qv_base::qvmUnpremultiply(rgba.data(), int64_t(w) * h);
        }
        for (uint8_t c : rgba) out.push_back(c / 255.0f);
        return out;
    }
    // Reads a little-endian 16-bit texel. The argument is a texel index and not a byte offset, so
    // texel 3 comes from bytes 6 and 7.
    auto u16 = [&](size_t i) { return unsigned(bytes[2 * i]) | unsigned(bytes[2 * i + 1]) << 8; };
    // Signed bytes reach one step further down than up: -128 / 127 is about -1.008, so the clamp
    // makes both -128 and -127 read as -1.0.
    auto snorm = [](int v, int max) { return std::max(-1.0f, float(v) / float(max)); };
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        // These defaults stand for channels a format lacks: colour reads as 0 and alpha as 1.
        // X8R8G8B8 therefore expects opaque texels whatever its fourth byte holds, and V8U8
        // expects blue 0.
        float r = 0, g = 0, b = 0, a = 1;
        // The pitch of a one-texel row is the size of a texel. Stepping by it straight through the
        // level works because the test's rows are packed without padding; padded rows would shift
        // each texel after the first row.
        const uint8_t* p = bytes.data() + i * qvD3DFormatPitch(f, 1);
        switch (uint32_t(f)) {
        // A 0xAARRGGBB value stored little-endian has blue in its first byte and alpha in its
        // last.
        case QVD3DFMT_A8R8G8B8: b = p[0] / 255.f, g = p[1] / 255.f, r = p[2] / 255.f, a = p[3] / 255.f; break;
        case QVD3DFMT_X8R8G8B8: case QVD3DFMT_R8G8B8: b = p[0] / 255.f, g = p[1] / 255.f, r = p[2] / 255.f; break;
        case QVD3DFMT_R5G6B5: {
            const unsigned v = u16(i);
            // Each field is divided by its own maximum, 31 for five bits and 63 for six, so a full
            // field gives exactly 1.0.
            r = (v >> 11) / 31.f, g = ((v >> 5) & 63) / 63.f, b = (v & 31) / 31.f;
            break;
        }
        case QVD3DFMT_A1R5G5B5: case QVD3DFMT_X1R5G5B5: {
            const unsigned v = u16(i);
            r = ((v >> 10) & 31) / 31.f, g = ((v >> 5) & 31) / 31.f, b = (v & 31) / 31.f;
            if (f == QVD3DFMT_A1R5G5B5) a = float(v >> 15);
            break;
        }
        case QVD3DFMT_A4R4G4B4: case QVD3DFMT_X4R4G4B4: {
            const unsigned v = u16(i);
            r = ((v >> 8) & 15) / 15.f, g = ((v >> 4) & 15) / 15.f, b = (v & 15) / 15.f;
            if (f == QVD3DFMT_A4R4G4B4) a = (v >> 12) / 15.f;
            break;
        }
        // The first byte, U, is expected in red and the second, V, in green.
        case QVD3DFMT_V8U8: r = snorm(int8_t(p[0]), 127), g = snorm(int8_t(p[1]), 127); break;
        case QVD3DFMT_L6V5U5: {
            const unsigned v = u16(i);
            // Sign-extends the two five-bit fields: when bit 4 is set, 32 is subtracted. 31
            // becomes -1 and 16 becomes -16, which the snorm clamp then brings from -16/15 to
            // -1.0.
            const int u5 = int(v & 31) - (v & 16 ? 32 : 0), v5 = int((v >> 5) & 31) - ((v >> 5) & 16 ? 32 : 0);
            // The top six bits are luminance. They are unsigned, so they scale by 63 with no clamp
            // and are expected in blue.
            r = snorm(u5, 15), g = snorm(v5, 15), b = (v >> 10) / 63.f;
            break;
        }
        case QVD3DFMT_X8L8V8U8: r = snorm(int8_t(p[0]), 127), g = snorm(int8_t(p[1]), 127), b = p[2] / 255.f; break;
        default: break;
        }
        out.insert(out.end(), {r, g, b, a});
    }
    return out;
}

// Draws the pixel rectangle from x0,y0 up to but not including x1,y1, with the texture stretched
// once across it. A failed ASSERT here returns from this helper alone; the calling test is marked
// failed but runs on.
void DrawTexturedQuad(QvD3DDevice& d, float x0, float y0, float x1, float y1) {
    // White diffuse, so a stage that multiplies the texture by the vertex colour leaves the
    // texture unchanged.
    const QvD3DColor c = 0xFFFFFFFFu;
    // Direct3D 8 puts pixel centres at whole coordinates, so the edges move back by half a pixel
    // to fall between pixels. A quad from 0 to 4 spans -0.5 to 3.5 and covers pixels 0 to 3. The
    // corners go top left, top right, bottom left, bottom right, as a two-triangle strip needs.
    const TexVertex v[4] = {{x0 - 0.5f, y0 - 0.5f, 0.5f, 1, c, 0, 0}, {x1 - 0.5f, y0 - 0.5f, 0.5f, 1, c, 1, 0},
                            {x0 - 0.5f, y1 - 0.5f, 0.5f, 1, c, 0, 1}, {x1 - 0.5f, y1 - 0.5f, 0.5f, 1, c, 1, 1}};
    ASSERT_EQ(d.SetVertexShader(TEX_FVF), QVD3D_OK);
    ASSERT_EQ(d.DrawPrimitiveUP(QVD3DPT_TRIANGLESTRIP, 2, v, sizeof(TexVertex)), QVD3D_OK);
}

// One frame cleared to black with a textured quad over the whole 16x16 target.
std::vector<uint32_t> TexturedFrame(QvD3DDevice& d) {
    std::vector<uint32_t> pixels;
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot be
    // used in a function that returns one. Callers therefore check the size of the result before
    // they index it.
    EXPECT_EQ(d.BeginScene(), QVD3D_OK);
    EXPECT_EQ(d.Clear(0, nullptr, QVD3DCLEAR_TARGET, 0, 1.0f, 0), QVD3D_OK);
    DrawTexturedQuad(d, 0, 0, 16, 16);
    EXPECT_EQ(d.EndScene(), QVD3D_OK);
    // Read after EndScene, when the frame's draws have been submitted. Pixels are indexed as row *
    // 16 + column with row 0 at the top.
    EXPECT_TRUE(d.ReadBackBuffer(pixels));
    return pixels;
}

// Turns off what could hide or tint a flat quad. With the depth test off, a frame can clear the
// colour target alone and ignore whatever an earlier draw left in the depth buffer.
void Flat2D(QvD3DDevice& d) {
    ASSERT_EQ(d.SetRenderState(QVD3DRS_LIGHTING, 0), QVD3D_OK);
    ASSERT_EQ(d.SetRenderState(QVD3DRS_CULLMODE, QVD3DCULL_NONE), QVD3D_OK);
    ASSERT_EQ(d.SetRenderState(QVD3DRS_ZENABLE, 0), QVD3D_OK);
}

}  // namespace

TEST(QvD3DTexture, EveryFormatUploadsAndReadsBackLevelByLevel) {
    QV_NEED_DEVICE(d);
    const QvD3DFormat formats[] = {QVD3DFMT_A8R8G8B8, QVD3DFMT_X8R8G8B8, QVD3DFMT_R8G8B8, QVD3DFMT_R5G6B5,
                                   QVD3DFMT_A1R5G5B5, QVD3DFMT_X1R5G5B5, QVD3DFMT_A4R4G4B4, QVD3DFMT_X4R4G4B4,
                                   QVD3DFMT_V8U8, QVD3DFMT_L6V5U5, QVD3DFMT_X8L8V8U8, QVD3DFMT_DXT1,
                                   QVD3DFMT_DXT2, QVD3DFMT_DXT3, QVD3DFMT_DXT4, QVD3DFMT_DXT5};
    // A fixed seed gives the same bytes on each run, so a failing texel can be reproduced.
    std::mt19937 random(33);
    for (QvD3DFormat f : formats) {
        SCOPED_TRACE("format " + std::to_string(uint32_t(f)));
        Ref<QvD3DTexture> t;
        // A level count of 0 asks for the full chain down to 1x1.
        ASSERT_EQ(d->CreateTexture(16, 8, 0, 0, f, QVD3DPOOL_MANAGED, &t), QVD3D_OK);
        ASSERT_EQ(t->GetLevelCount(), 5u);   // 16x8, 8x4, 4x2, 2x1, 1x1
        // These formats can go to GL as they are. DXT2 and DXT4 carry premultiplied colour that
        // has to be divided by alpha, which needs decoded texels, so the next check expects them
        // not to be kept compressed.
        if (f == QVD3DFMT_DXT1 || f == QVD3DFMT_DXT3 || f == QVD3DFMT_DXT5) {
            EXPECT_TRUE(t->IsKeptCompressed());
        }
        if (f == QVD3DFMT_DXT2 || f == QVD3DFMT_DXT4) {
            EXPECT_FALSE(t->IsKeptCompressed());
        }
        for (uint32_t level = 0; level < t->GetLevelCount(); ++level) {
            SCOPED_TRACE("level " + std::to_string(level));
            QvD3DSurfaceDesc desc;
            ASSERT_EQ(t->GetLevelDesc(level, desc), QVD3D_OK);
            // The height runs out before the width: at level 4, 16 >> 4 is 1 but 8 >> 4 is 0, so
            // the maximum with 1 is needed.
            EXPECT_EQ(desc.Width, std::max(1u, 16u >> level));
            EXPECT_EQ(desc.Height, std::max(1u, 8u >> level));
            EXPECT_EQ(desc.Format, f);
            QvD3DLockedRect locked;
            ASSERT_EQ(t->LockRect(level, locked, nullptr, 0), QVD3D_OK);
            EXPECT_EQ(uint32_t(locked.Pitch), qvD3DFormatPitch(f, desc.Width));
            // The level is built in this separate copy because the locked pointer must not be used
            // after the unlock, while the expected texels are worked out later from the same
            // bytes.
            std::vector<uint8_t> bytes(desc.Size);
            for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(random());
            // Random end colours could select DXT1's other mode, with three colours and a
            // transparent one, which applies when the first colour is not greater than the second.
            // Setting the top bit of the first and clearing that of the second forces the order:
            // 0x1234 and 0x9234 become 0x9234 and 0x1234.
            if (f == QVD3DFMT_DXT1) {
                // Four-colour blocks: GL and the engine agree on their texels.
                for (size_t b = 0; b + 8 <= bytes.size(); b += 8)
                    if ((bytes[b] | bytes[b + 1] << 8) <= (bytes[b + 2] | bytes[b + 3] << 8)) bytes[b + 1] |= 0x80, bytes[b + 3] &= 0x7F;
            }
            // Rows of storage and not of texels: a block format has one row for four texel rows,
            // so a DXT level 8 high copies two.
            const uint32_t rows = qvD3DFormatRows(f, desc.Height);
            for (uint32_t y = 0; y < rows; ++y)
                std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch,
                            bytes.data() + size_t(y) * qvD3DFormatPitch(f, desc.Width), qvD3DFormatPitch(f, desc.Width));
            // The unlock hands the written texels over, so it has to come before the level is read
            // back.
            ASSERT_EQ(t->UnlockRect(level), QVD3D_OK);
            std::vector<float> got;
            ASSERT_TRUE(t->ReadLevel(level, got));
            const std::vector<float> want = Expected(f, bytes, desc.Width, desc.Height);
            // Must stop the test on a mismatch, since the loop below indexes both vectors by the
            // size of one.
            ASSERT_EQ(got.size(), want.size());
            // GL widens 5- and 6-bit block colours by bit replication, the
            // engine by a shift: up to 7/255 apart.
            const float tolerance = qvD3DIsBlockFormat(f) && t->IsKeptCompressed() ? 8.5f / 255 : 1.0f / 255;
            // Counts bad channels so that at most four are reported per level. One wrong format
            // would otherwise print hundreds of lines: level 0 alone has 16 * 8 * 4 = 512
            // channels.
            int bad = 0;
            for (size_t i = 0; i < got.size(); ++i)
                if (std::fabs(got[i] - want[i]) > tolerance && ++bad <= 4)
                    ADD_FAILURE() << "texel " << i / 4 << " channel " << i % 4 << ": " << got[i] << " vs " << want[i];
        }
    }
}

TEST(QvD3DTexture, SubRectangleLocksWriteWhereTheyPoint) {
    QV_NEED_DEVICE(d);
    Ref<QvD3DTexture> t;
    ASSERT_EQ(d->CreateTexture(8, 8, 1, 0, QVD3DFMT_A8R8G8B8, QVD3DPOOL_MANAGED, &t), QVD3D_OK);
    // Left, top, right, bottom, with right and bottom exclusive: this covers columns 2 and 3 of
    // rows 3 and 4.
    const QvD3DRect rect{2, 3, 4, 5};
    QvD3DLockedRect locked;
    ASSERT_EQ(t->LockRect(0, locked, &rect, 0), QVD3D_OK);
    // The pitch stays that of the whole level, 8 texels * 4 bytes, and not the 8 bytes of the
    // locked part. Stepping by the rectangle's own width would write the second row into the wrong
    // place.
    EXPECT_EQ(locked.Pitch, 32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            const uint32_t red = 0xFFFF0000u;
            // pBits already points at the rectangle's top-left texel, so the offsets here start
            // from 0 and not from 2,3.
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, &red, 4);
        }
    ASSERT_EQ(t->UnlockRect(0), QVD3D_OK);
    std::vector<float> got;
    ASSERT_TRUE(t->ReadLevel(0, got));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x < 4 && y >= 3 && y < 5;
            // Checks the red channel. Texels outside the rectangle were never written and are
            // expected to read 0, so a stray write shows up as well as a missing one.
            EXPECT_EQ(got[(y * 8 + x) * 4 + 0], inside ? 1.0f : 0.0f) << x << "," << y;
        }
    // DXT locks must keep to whole blocks.
    Ref<QvD3DTexture> dxt;
    ASSERT_EQ(d->CreateTexture(8, 8, 1, 0, QVD3DFMT_DXT5, QVD3DPOOL_MANAGED, &dxt), QVD3D_OK);
    // The first rectangle starts and ends on multiples of four. The second spans 2 to 6 and would
    // cut through two blocks, which cannot be written in part.
    const QvD3DRect block{4, 4, 8, 8}, broken{2, 0, 6, 4};
    ASSERT_EQ(dxt->LockRect(0, locked, &block, 0), QVD3D_OK);
    ASSERT_EQ(dxt->UnlockRect(0), QVD3D_OK);
    TextureLogCapture log;
    EXPECT_EQ(dxt->LockRect(0, locked, &broken, 0), QVD3DERR_INVALIDCALL);
    // `locked` still holds the pointer of the earlier successful lock, so this proves that a
    // refused lock clears it and leaves no stale address to write through.
    EXPECT_EQ(locked.pBits, nullptr);
}

TEST(QvD3DTexture, RefusesBadCreationsAndLocks) {
    QV_NEED_DEVICE(d);
    TextureLogCapture log;
    // Each case breaks one creation rule, and `what` names it in a failure. An 8x8 texture has
    // four levels (8, 4, 2, 1), so asking for five is the smallest excess.
    struct Case { const char* what; uint32_t w, h, levels, usage; QvD3DFormat format; QvD3DPool pool; };
    const Case cases[] = {
        {"empty", 0, 8, 1, 0, QVD3DFMT_A8R8G8B8, QVD3DPOOL_MANAGED},
        {"too large", 8192, 8, 1, 0, QVD3DFMT_A8R8G8B8, QVD3DPOOL_MANAGED},
        {"too many levels", 8, 8, 5, 0, QVD3DFMT_A8R8G8B8, QVD3DPOOL_MANAGED},
        {"depth format", 8, 8, 1, 0, QVD3DFMT_D16, QVD3DPOOL_MANAGED},
        {"depth usage", 8, 8, 1, QVD3DUSAGE_DEPTHSTENCIL, QVD3DFMT_A8R8G8B8, QVD3DPOOL_DEFAULT},
        {"managed target", 8, 8, 1, QVD3DUSAGE_RENDERTARGET, QVD3DFMT_A8R8G8B8, QVD3DPOOL_MANAGED},
        {"managed dynamic", 8, 8, 1, QVD3DUSAGE_DYNAMIC, QVD3DFMT_A8R8G8B8, QVD3DPOOL_MANAGED},
        {"target with levels", 8, 8, 2, QVD3DUSAGE_RENDERTARGET, QVD3DFMT_A8R8G8B8, QVD3DPOOL_DEFAULT},
        {"signed target", 8, 8, 1, QVD3DUSAGE_RENDERTARGET, QVD3DFMT_V8U8, QVD3DPOOL_DEFAULT},
    };
    for (const Case& c : cases) {
        // A non-null junk value, never dereferenced, so the null check after the call shows that
        // the refusal itself wrote null.
        QvD3DTexture* t = reinterpret_cast<QvD3DTexture*>(1);
        EXPECT_NE(d->CreateTexture(c.w, c.h, c.levels, c.usage, c.format, c.pool, &t), QVD3D_OK) << c.what;
        EXPECT_EQ(t, nullptr) << c.what;
    }
    Ref<QvD3DTexture> target, plain;
    ASSERT_EQ(d->CreateTexture(8, 8, 1, QVD3DUSAGE_RENDERTARGET, QVD3DFMT_A8R8G8B8, QVD3DPOOL_DEFAULT, &target), QVD3D_OK);
    // Two levels make 0 and 1 valid, so the lock of level 2 below is the first one out of range.
    ASSERT_EQ(d->CreateTexture(8, 8, 2, QVD3DUSAGE_DYNAMIC, QVD3DFMT_A8R8G8B8, QVD3DPOOL_DEFAULT, &plain), QVD3D_OK);
    QvD3DLockedRect locked;
    EXPECT_EQ(target->LockRect(0, locked, nullptr, 0), QVD3DERR_INVALIDCALL);
    EXPECT_EQ(plain->LockRect(2, locked, nullptr, 0), QVD3DERR_INVALIDCALL);
    // The first rectangle's right edge is 9 in a level 8 wide; the second has its right edge 2
    // left of its left edge 4.
    const QvD3DRect outside{4, 4, 9, 8}, inverted{4, 4, 2, 8};
    EXPECT_EQ(plain->LockRect(0, locked, &outside, 0), QVD3DERR_INVALIDCALL);
    EXPECT_EQ(plain->LockRect(0, locked, &inverted, 0), QVD3DERR_INVALIDCALL);
    // The level stays locked from here until the first unlock, which is what makes the next lock a
    // refusal. A refused second lock must not disturb the first: the unlock after it still
    // succeeds.
    ASSERT_EQ(plain->LockRect(0, locked, nullptr, QVD3DLOCK_DISCARD), QVD3D_OK);
    EXPECT_EQ(plain->LockRect(0, locked, nullptr, 0), QVD3DERR_INVALIDCALL);   // twice
    EXPECT_EQ(plain->UnlockRect(0), QVD3D_OK);
    EXPECT_EQ(plain->UnlockRect(0), QVD3DERR_INVALIDCALL);                     // not locked
    EXPECT_EQ(plain->UnlockRect(1), QVD3DERR_INVALIDCALL);
    // A default-pool texture alive blocks a reset, as the interface does.
    QvD3DPresentParameters pp;
    pp.BackBufferWidth = pp.BackBufferHeight = 16;
    // Both textures are still alive here, since their Refs release them at the end of the test.
    // Checking the log as well as the code shows that the reset was refused for this reason and
    // not for its parameters.
    EXPECT_EQ(d->Reset(pp), QVD3DERR_INVALIDCALL);
    EXPECT_TRUE(log.Contains("default-pool textures"));
}

TEST(QvD3DTexture, StagesSampleTheirTextureAndHoldAReference) {
    QV_NEED_DEVICE(d);
    Flat2D(*d);
    // A raw pointer and not a Ref, because the test gives up its own reference by hand and follows
    // the counts.
    QvD3DTexture* t = nullptr;
    ASSERT_EQ(d->CreateTexture(2, 2, 1, 0, QVD3DFMT_A8R8G8B8, QVD3DPOOL_MANAGED, &t), QVD3D_OK);
    QvD3DLockedRect locked;
    ASSERT_EQ(t->LockRect(0, locked, nullptr, 0), QVD3D_OK);
    const uint32_t texels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};   // red green / blue white
    // One row at a time, 2 texels * 4 bytes, because the pitch of the locked level need not equal
    // the packed row of the source array.
    for (int y = 0; y < 2; ++y) std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, texels + 2 * y, 8);
    ASSERT_EQ(t->UnlockRect(0), QVD3D_OK);
    ASSERT_EQ(d->SetTexture(0, t), QVD3D_OK);
    // Release returns the references left. Creation gave one and the stage took another, so 1
    // remains and the pointer stays usable while the texture is bound.
    EXPECT_EQ(t->Release(), 1u);   // the stage keeps it alive
    // Stretched over 16x16, each texel fills an 8x8 block. The pixels checked, at 2 and 13, lie
    // well away from the borders between blocks.
    const std::vector<uint32_t> pixels = TexturedFrame(*d);
    ASSERT_EQ(pixels.size(), 256u);
    // Texel row 0 is the top of the screen.
    EXPECT_EQ(pixels[2 * 16 + 2], 0xFFFF0000u);
    EXPECT_EQ(pixels[2 * 16 + 13], 0xFF00FF00u);
    EXPECT_EQ(pixels[13 * 16 + 2], 0xFF0000FFu);
    EXPECT_EQ(pixels[13 * 16 + 13], 0xFFFFFFFFu);
    QvD3DTexture* back = nullptr;
    ASSERT_EQ(d->GetTexture(0, &back), QVD3D_OK);
    EXPECT_EQ(back, t);
    // GetTexture adds a reference for the caller, which has to be released again; the count is
    // then back to the stage's own.
    EXPECT_EQ(back->Release(), 1u);
    // Stages run from 0 to 7, so 8 is the first invalid one, even for a null texture.
    EXPECT_EQ(d->SetTexture(8, nullptr), QVD3DERR_INVALIDCALL);
    ASSERT_EQ(d->SetTexture(0, nullptr), QVD3D_OK);   // the last reference goes
}

TEST(QvD3DTarget, RenderTargetRoundTripAndCopiesBothWays) {
    QV_NEED_DEVICE(d);
    Flat2D(*d);
    Ref<QvD3DTexture> target;
    ASSERT_EQ(d->CreateTexture(8, 8, 1, QVD3DUSAGE_RENDERTARGET, QVD3DFMT_A8R8G8B8, QVD3DPOOL_DEFAULT, &target), QVD3D_OK);
    Ref<QvD3DSurface> level, saved, savedDepth;
    ASSERT_EQ(target->GetSurfaceLevel(0, &level), QVD3D_OK);
    // The device's own target and depth surface are kept so that they can be put back before the
    // quad is drawn to the back buffer, and so that later tests do not inherit the small target.
    ASSERT_EQ(d->GetRenderTarget(&saved), QVD3D_OK);
    ASSERT_EQ(d->GetDepthStencilSurface(&savedDepth), QVD3D_OK);
    EXPECT_EQ(saved->GetKind(), QvD3DSurface::Kind::BackBuffer);
    ASSERT_EQ(d->SetRenderTarget(level, savedDepth), QVD3D_OK);
    QvD3DViewport v;
    ASSERT_EQ(d->GetViewport(v), QVD3D_OK);
    // The back buffer is 16 wide, so a width of 8 shows that SetRenderTarget reset the viewport to
    // the new surface.
    EXPECT_EQ(v.Width, 8u);   // the viewport follows the target
    ASSERT_EQ(d->BeginScene(), QVD3D_OK);
    ASSERT_EQ(d->Clear(0, nullptr, QVD3DCLEAR_TARGET | QVD3DCLEAR_ZBUFFER, 0xFFFF0000u, 1.0f, 0), QVD3D_OK);
    // Green over the top half of the target.
    ASSERT_EQ(d->SetTextureStageState(0, QVD3DTSS_COLOROP, QVD3DTOP_SELECTARG1), QVD3D_OK);
    // The colour comes from the constant factor, so this draw needs no texture bound and the
    // quad's white diffuse has no effect.
    ASSERT_EQ(d->SetTextureStageState(0, QVD3DTSS_COLORARG1, QVD3DTA_TFACTOR), QVD3D_OK);
    ASSERT_EQ(d->SetRenderState(QVD3DRS_TEXTUREFACTOR, 0xFF00FF00u), QVD3D_OK);
    DrawTexturedQuad(*d, 0, 0, 8, 4);
    ASSERT_EQ(d->EndScene(), QVD3D_OK);

    // Target to image: the top row comes first.
    Ref<QvD3DSurface> image;
    ASSERT_EQ(d->CreateImageSurface(8, 8, QVD3DFMT_A8R8G8B8, &image), QVD3D_OK);
    // No rectangles and a count of 0 copy the whole surface to the same place.
    ASSERT_EQ(d->CopyRects(level, nullptr, 0, image, nullptr), QVD3D_OK);
    QvD3DLockedRect locked;
    ASSERT_EQ(image->LockRect(locked, nullptr, QVD3DLOCK_READONLY), QVD3D_OK);
    // Copies the four bytes out, since the locked memory is addressed as bytes. It refers to
    // `locked` and is valid only until the unlock.
    auto at = [&](int x, int y) {
        uint32_t p;
        std::memcpy(&p, static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, 4);
        return p;
    };
    EXPECT_EQ(at(3, 0), 0xFF00FF00u);
    EXPECT_EQ(at(3, 7), 0xFFFF0000u);
    // Image to target: a blue block at 5,5 written back.
    for (int y = 5; y < 8; ++y)
        for (int x = 5; x < 8; ++x) {
            const uint32_t blue = 0xFF0000FFu;
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, &blue, 4);
        }
    ASSERT_EQ(image->UnlockRect(), QVD3D_OK);
    const QvD3DRect block{5, 5, 8, 8};
    // The 3x3 source block lands with its top-left corner at 0,5, so it fills columns 0 to 2 of
    // rows 5 to 7. Source and destination differ in x, so a copy that ignored the destination
    // point would be noticed.
    const QvD3DPoint to{0, 5};
    ASSERT_EQ(d->CopyRects(image, &block, 1, level, &to), QVD3D_OK);

    // Back to the back buffer and draw the target as a texture over it.
    ASSERT_EQ(d->SetRenderTarget(saved, savedDepth), QVD3D_OK);
    // Switches the argument from the factor to the texture. The operation is still SELECTARG1, so
    // the target's texels reach the screen unmodified. The target was taken off the device first,
    // as a surface must not be sampled while it is being drawn to.
    ASSERT_EQ(d->SetTextureStageState(0, QVD3DTSS_COLORARG1, QVD3DTA_TEXTURE), QVD3D_OK);
    ASSERT_EQ(d->SetTexture(0, target), QVD3D_OK);
    ASSERT_EQ(d->BeginScene(), QVD3D_OK);
    DrawTexturedQuad(*d, 0, 0, 16, 16);
    ASSERT_EQ(d->EndScene(), QVD3D_OK);
    // Drops the stage's reference. A default-pool texture left bound would stay alive after its
    // Ref and make later resets fail.
    ASSERT_EQ(d->SetTexture(0, nullptr), QVD3D_OK);
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(d->ReadBackBuffer(pixels));
    EXPECT_EQ(pixels[1 * 16 + 8], 0xFF00FF00u);    // top half green
    EXPECT_EQ(pixels[12 * 16 + 8], 0xFFFF0000u);   // bottom half red
    // The 8x8 target is drawn at twice its size, so screen pixel 1,14 shows target texel 0,7,
    // inside the copied block. The red check above it at 8,12 shows texel 4,6, just beside the
    // block.
    EXPECT_EQ(pixels[14 * 16 + 1], 0xFF0000FFu);   // the copied block, bottom left

    // Refusals: a non-target colour surface, mismatched formats, rectangles outside.
    TextureLogCapture log;
    EXPECT_EQ(d->SetRenderTarget(image, nullptr), QVD3DERR_INVALIDCALL);
    Ref<QvD3DSurface> small;
    ASSERT_EQ(d->CreateImageSurface(4, 4, QVD3DFMT_R5G6B5, &small), QVD3D_OK);
    // The 4x4 source would fit, so the formats alone cause the refusal. Image to image copies do
    // not convert, unlike copies from the back buffer in the screenshot test.
    EXPECT_EQ(d->CopyRects(small, nullptr, 0, image, nullptr), QVD3DERR_INVALIDCALL);
    const QvD3DRect outside{6, 6, 10, 10};
    EXPECT_EQ(d->CopyRects(level, &outside, 1, image, nullptr), QVD3DERR_INVALIDCALL);
    // A 3x3 block placed at 6,6 would end at 9, past the image's edge at 8. The source rectangle
    // is valid, so this tests the destination on its own.
    const QvD3DPoint far{6, 6};
    EXPECT_EQ(d->CopyRects(level, &block, 1, image, &far), QVD3DERR_INVALIDCALL);
}

TEST(QvD3DTarget, DepthSurfacesAndTargetsComeBackEmptyAfterAReset) {
    QV_NEED_DEVICE(d);
    Flat2D(*d);
    {
        Ref<QvD3DTexture> target;
        ASSERT_EQ(d->CreateTexture(8, 8, 1, QVD3DUSAGE_RENDERTARGET, QVD3DFMT_X8R8G8B8, QVD3DPOOL_DEFAULT, &target), QVD3D_OK);
        Ref<QvD3DSurface> level, depth;
        ASSERT_EQ(target->GetSurfaceLevel(0, &level), QVD3D_OK);
        // The same size as the target. A depth surface may be larger, as the back buffer's was in
        // the test above, but not smaller.
        ASSERT_EQ(d->CreateDepthStencilSurface(8, 8, QVD3DFMT_D24S8, 0, &depth), QVD3D_OK);
        Ref<QvD3DSurface> smallDepth;
        ASSERT_EQ(d->CreateDepthStencilSurface(4, 4, QVD3DFMT_D16, 0, &smallDepth), QVD3D_OK);
        {
            TextureLogCapture log;
            EXPECT_EQ(d->SetRenderTarget(level, smallDepth), QVD3DERR_INVALIDCALL);   // smaller than the target
        }
        ASSERT_EQ(d->SetRenderTarget(level, depth), QVD3D_OK);
        ASSERT_EQ(d->BeginScene(), QVD3D_OK);
        ASSERT_EQ(d->Clear(0, nullptr, QVD3DCLEAR_TARGET | QVD3DCLEAR_ZBUFFER, 0xFF123456u, 1.0f, 0), QVD3D_OK);
        ASSERT_EQ(d->EndScene(), QVD3D_OK);
        // A null depth surface detaches depth altogether, so the clear that follows has nothing to
        // act on and must be refused.
        ASSERT_EQ(d->SetRenderTarget(level, nullptr), QVD3D_OK);
        {
            TextureLogCapture log;
            EXPECT_EQ(d->Clear(0, nullptr, QVD3DCLEAR_ZBUFFER, 0, 1.0f, 0), QVD3DERR_INVALIDCALL);   // no depth now
        }
        QvD3DPresentParameters pp;
        pp.BackBufferWidth = pp.BackBufferHeight = 16;
        TextureLogCapture log;
        EXPECT_EQ(d->Reset(pp), QVD3DERR_INVALIDCALL);   // the client releases default-pool objects first
        Ref<QvD3DSurface> back;
        ASSERT_EQ(d->GetBackBuffer(0, &back), QVD3D_OK);
        // The device holds a reference to its current target. Without this switch the Refs would
        // release theirs at the end of the block, yet the target would live on and the next Reset
        // would fail.
        ASSERT_EQ(d->SetRenderTarget(back, nullptr), QVD3D_OK);   // drops the device's hold on the target
    }
    QvD3DPresentParameters pp;
    pp.BackBufferWidth = pp.BackBufferHeight = 16;
    // The same parameters as the refused call. It succeeds now because the block above has
    // released its default-pool objects.
    ASSERT_EQ(d->Reset(pp), QVD3D_OK);
    Ref<QvD3DSurface> current;
    ASSERT_EQ(d->GetRenderTarget(&current), QVD3D_OK);
    EXPECT_EQ(current->GetKind(), QvD3DSurface::Kind::BackBuffer);
    Ref<QvD3DTexture> again;
    // Has an alpha channel, so the check below covers alpha as well. The earlier target of this
    // size was cleared to 0xFF123456, and none of that may show up in the new one.
    ASSERT_EQ(d->CreateTexture(8, 8, 1, QVD3DUSAGE_RENDERTARGET, QVD3DFMT_A8R8G8B8, QVD3DPOOL_DEFAULT, &again), QVD3D_OK);
    std::vector<float> texels;
    ASSERT_TRUE(again->ReadLevel(0, texels));
    EXPECT_TRUE(std::all_of(texels.begin(), texels.end(), [](float v) { return v == 0.0f; }));
}

TEST(QvD3DTarget, ScreenshotsInTheFiveBackBufferFormats) {
    QV_NEED_DEVICE(d);
    Flat2D(*d);
    ASSERT_EQ(d->BeginScene(), QVD3D_OK);
    // Alpha is 0x80 and the channels differ, so swapped channels and lost alpha can be told apart
    // in the copies.
    ASSERT_EQ(d->Clear(0, nullptr, QVD3DCLEAR_TARGET, 0x80FF8040u, 1.0f, 0), QVD3D_OK);
    const QvD3DRect corner{0, 0, 1, 1};
    // The rectangle's right and bottom are exclusive, so this recolours the single pixel at 0,0.
    // It marks the corner, which shows up a picture that is flipped or mirrored.
    ASSERT_EQ(d->Clear(1, &corner, QVD3DCLEAR_TARGET, 0x00102030u, 1.0f, 0), QVD3D_OK);
    ASSERT_EQ(d->EndScene(), QVD3D_OK);
    Ref<QvD3DSurface> back;
    ASSERT_EQ(d->GetBackBuffer(0, &back), QVD3D_OK);
    // The expected pixel values at 0,0 and elsewhere, as stored in each format. Channels are cut
    // down by a shift and not rounded: 0x10, 0x20, 0x30 become 2, 4, 6 in five bits. Unused X bits
    // are expected set. One-bit alpha is 0 for the corner's 0x00 and 1 for 0x80.
    struct Case { QvD3DFormat format; uint32_t corner, rest; };
    const Case cases[] = {
        {QVD3DFMT_A8R8G8B8, 0x00102030u, 0x80FF8040u},
        {QVD3DFMT_X8R8G8B8, 0xFF102030u, 0xFFFF8040u},
        {QVD3DFMT_R5G6B5, (0x10 >> 3) << 11 | (0x20 >> 2) << 5 | (0x30 >> 3), 31u << 11 | (0x80 >> 2) << 5 | (0x40 >> 3)},
        {QVD3DFMT_X1R5G5B5, 0x8000u | 2u << 10 | 4u << 5 | 6u, 0x8000u | 31u << 10 | 16u << 5 | 8u},
        {QVD3DFMT_A1R5G5B5, 2u << 10 | 4u << 5 | 6u, 0x8000u | 31u << 10 | 16u << 5 | 8u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("format " + std::to_string(uint32_t(c.format)));
        Ref<QvD3DSurface> shot;
        ASSERT_EQ(d->CreateImageSurface(16, 16, c.format, &shot), QVD3D_OK);
        ASSERT_EQ(d->CopyRects(back, nullptr, 0, shot, nullptr), QVD3D_OK);
        QvD3DLockedRect locked;
        ASSERT_EQ(shot->LockRect(locked, nullptr, QVD3DLOCK_READONLY | QVD3DLOCK_NOSYSLOCK | QVD3DLOCK_NO_DIRTY_UPDATE),
                  QVD3D_OK);
        // Bytes per pixel: 4 for the first two formats and 2 for the others.
        const uint32_t size = qvD3DFormatPitch(c.format, 1);
        auto at = [&](int x, int y) {
            // Starts at 0 because a 16-bit format fills just the two low bytes, and the comparison
            // looks at all four.
            uint32_t p = 0;
            std::memcpy(&p, static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * size, size);
            return p;
        };
        EXPECT_EQ(at(0, 0), c.corner);   // the top-left pixel is the first one
        EXPECT_EQ(at(1, 0), c.rest);
        EXPECT_EQ(at(15, 15), c.rest);
        ASSERT_EQ(shot->UnlockRect(), QVD3D_OK);
    }
}

TEST(QvD3DPixelShader, OnlyTheKnownProgramsAreAccepted) {
    QV_NEED_DEVICE(d);
    const char* known[] = {
        "ps.1.0\ndef c0, 0.27f, 0.67f, 0.06f, 0.0f\ntex t0\ndp3 r0, c0, t0\nmul r0, r0, c1\n",
        "ps.1.0\ntex t0\ntex t1\nmul r0, v0, t0\nmul r1, v1, t1\nadd r0, r0, r1\n",
        "ps.1.0\ntex t0\ntex t1\nmul r0, v0, t0\nmul r1, v1, t1\nadd r0, r0, r1\nmov r0.a, v0\n",
    };
    std::vector<uint32_t> handles;
    for (const char* text : known) {
        uint32_t h = 0;
        ASSERT_EQ(d->CreatePixelShader(text, h), QVD3D_OK);
        EXPECT_NE(h, 0u);
        handles.push_back(h);
    }
    TextureLogCapture log;
    // Programs are matched by their exact text. The second entry is the longest shared beginning
    // of two known programs but lacks the final newline, and that is enough to refuse it.
    const char* unknown[] = {"ps.1.0\ntex t0\nmov r0, t0\n",
                             // one character off the material program
                             "ps.1.0\ntex t0\ntex t1\nmul r0, v0, t0\nmul r1, v1, t1\nadd r0, r0, r1",
                             ""};
    for (const char* text : unknown) {
        // Starts non-zero so that the check for 0 proves the refusal wrote the handle.
        uint32_t h = 7;
        EXPECT_EQ(d->CreatePixelShader(text, h), QVD3DERR_INVALIDCALL) << text;
        EXPECT_EQ(h, 0u);
    }
    EXPECT_TRUE(log.Contains("not one of the known ps.1.0 programs"));
    EXPECT_EQ(d->SetPixelShader(99), QVD3DERR_INVALIDCALL);
    const float c[8] = {};
    // Writing two registers from 7 would need registers 7 and 8, and the last pixel constant is
    // c7.
    EXPECT_EQ(d->SetPixelShaderConstant(7, c, 2), QVD3DERR_INVALIDCALL);
    // Makes the first program current, so the deletions below include the one in use.
    ASSERT_EQ(d->SetPixelShader(handles[0]), QVD3D_OK);
    for (uint32_t h : handles) EXPECT_EQ(d->DeletePixelShader(h), QVD3D_OK);
    EXPECT_EQ(d->GetPixelShader(), 0u);   // deleting the current one selects the fixed stages
    // The handle was deleted in the loop, so a second delete has to be refused and not accepted
    // quietly.
    EXPECT_EQ(d->DeletePixelShader(handles[0]), QVD3DERR_INVALIDCALL);
}

TEST(QvD3DTexture, FileInMemoryKeepsTheSourceSize) {
    QV_NEED_DEVICE(d);
    // A 3x2 uncompressed 24-bit TGA, bottom-up rows.
    std::vector<uint8_t> tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, 24, 0};
    // Six pixels of three bytes, each with its own values. With the 18-byte header the file is 36
    // bytes long.
    for (int i = 0; i < 6; ++i) tga.insert(tga.end(), {uint8_t(10 * i), uint8_t(20 * i), uint8_t(30 * i)});
    Ref<QvD3DTexture> t;
    uint32_t w = 0, h = 0;
    // The out-parameters report the size in the file, 3x2, while the texture's width is rounded up
    // to a power of two. A caller needs both to place coordinates that were meant for the source
    // picture.
    ASSERT_EQ(d->CreateTextureFromFileInMemory(tga.data(), tga.size(), 0, &t, &w, &h), QVD3D_OK);
    EXPECT_EQ(w, 3u);
    EXPECT_EQ(h, 2u);
    QvD3DSurfaceDesc desc;
    ASSERT_EQ(t->GetLevelDesc(0, desc), QVD3D_OK);
    EXPECT_EQ(desc.Width, 4u);
    // The chain is 4x2, 2x1, 1x1, counted from the rounded size.
    EXPECT_EQ(t->GetLevelCount(), 3u);
    TextureLogCapture log;
    Ref<QvD3DTexture> broken;
    // Leaves the full header and two bytes of the first pixel, so the header still reads well and
    // the failure has to come from the missing pixel data.
    tga.resize(20);
    EXPECT_NE(d->CreateTextureFromFileInMemory(tga.data(), tga.size(), 0, &broken), QVD3D_OK);
    EXPECT_EQ(broken.p, nullptr);
}

TEST(QvD3DSampler, MipFilterNoneSamplesTheBaseLevelAndFiltersArePerStage) {
    QV_NEED_DEVICE(d);
    Flat2D(*d);
    // Level 0 red, level 1 green: a quad drawn at half size picks a level.
    Ref<QvD3DTexture> t;
    ASSERT_EQ(d->CreateTexture(8, 8, 2, 0, QVD3DFMT_X8R8G8B8, QVD3DPOOL_MANAGED, &t), QVD3D_OK);
    for (uint32_t level = 0; level < 2; ++level) {
        QvD3DLockedRect locked;
        ASSERT_EQ(t->LockRect(level, locked, nullptr, 0), QVD3D_OK);
        const uint32_t color = level == 0 ? 0xFFFF0000u : 0xFF00FF00u;
        // Level 1 is 4x4, so the shift keeps the writes inside each level.
        for (uint32_t y = 0; y < (8u >> level); ++y)
            for (uint32_t x = 0; x < (8u >> level); ++x)
                std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, &color, 4);
        ASSERT_EQ(t->UnlockRect(level), QVD3D_OK);
    }
    ASSERT_EQ(d->SetTexture(0, t), QVD3D_OK);
    struct Case { uint32_t mip, maxLevel; uint32_t expected; };
    // The quad shows 8 texels across 4 pixels. Two texels per pixel gives level log2(2) = 1, so
    // point and linear both land exactly on the green level. With NONE the base level is used in
    // spite of the shrinking. In the last case MAXMIPLEVEL 1 makes level 1 the largest one
    // allowed, which is still green.
    const Case cases[] = {{QVD3DTEXF_NONE, 0, 0xFFFF0000u}, {QVD3DTEXF_POINT, 0, 0xFF00FF00u},
                          {QVD3DTEXF_LINEAR, 0, 0xFF00FF00u}, {QVD3DTEXF_POINT, 1, 0xFF00FF00u}};
    for (const Case& c : cases) {
        SCOPED_TRACE("mip filter " + std::to_string(c.mip));
        ASSERT_EQ(d->SetTextureStageState(0, QVD3DTSS_MIPFILTER, c.mip), QVD3D_OK);
        ASSERT_EQ(d->SetTextureStageState(0, QVD3DTSS_MAXMIPLEVEL, c.maxLevel), QVD3D_OK);
        ASSERT_EQ(d->BeginScene(), QVD3D_OK);
        ASSERT_EQ(d->Clear(0, nullptr, QVD3DCLEAR_TARGET, 0, 1.0f, 0), QVD3D_OK);
        DrawTexturedQuad(*d, 0, 0, 4, 4);
        ASSERT_EQ(d->EndScene(), QVD3D_OK);
        std::vector<uint32_t> pixels;
        ASSERT_TRUE(d->ReadBackBuffer(pixels));
        EXPECT_EQ(pixels[1 * 16 + 1], c.expected);
    }
    // Linear magnification on stage 0 blends neighbours; point keeps texels.
    Ref<QvD3DTexture> pair;
    ASSERT_EQ(d->CreateTexture(2, 1, 1, 0, QVD3DFMT_A8R8G8B8, QVD3DPOOL_MANAGED, &pair), QVD3D_OK);
    QvD3DLockedRect locked;
    ASSERT_EQ(pair->LockRect(0, locked, nullptr, 0), QVD3D_OK);
    const uint32_t texels[2] = {0xFF000000u, 0xFFFFFFFFu};
    std::memcpy(locked.pBits, texels, 8);
    ASSERT_EQ(pair->UnlockRect(0), QVD3D_OK);
    ASSERT_EQ(d->SetTexture(0, pair), QVD3D_OK);
    ASSERT_EQ(d->SetTextureStageState(0, QVD3DTSS_MIPFILTER, QVD3DTEXF_NONE), QVD3D_OK);
    // With wrapping, linear filtering would blend the left edge with the right-hand texel.
    // Clamping keeps the ramp running from black to white.
    ASSERT_EQ(d->SetTextureStageState(0, QVD3DTSS_ADDRESSU, QVD3DTADDRESS_CLAMP), QVD3D_OK);
    for (uint32_t filter : {QVD3DTEXF_POINT, QVD3DTEXF_LINEAR}) {
        ASSERT_EQ(d->SetTextureStageState(0, QVD3DTSS_MAGFILTER, filter), QVD3D_OK);
        ASSERT_EQ(d->BeginScene(), QVD3D_OK);
        DrawTexturedQuad(*d, 0, 0, 16, 16);
        ASSERT_EQ(d->EndScene(), QVD3D_OK);
        std::vector<uint32_t> pixels;
        ASSERT_TRUE(d->ReadBackBuffer(pixels));
        // Column 7 samples at u = 7.5 / 16, which is 0.4375 of the way from the first texel's
        // centre to the second's. Linear filtering gives about 0.44 * 255 = 112, or 0x70, inside
        // the bounds below; point filtering still picks the black texel. One channel is enough
        // because the texels are grey.
        const uint32_t middle = pixels[8 * 16 + 7] & 0xFF;   // just left of the middle
        if (filter == QVD3DTEXF_POINT) {
            EXPECT_EQ(middle, 0u);
        } else {
            EXPECT_GT(middle, 0x60u);
            EXPECT_LT(middle, 0xA0u);
        }
    }
    ASSERT_EQ(d->SetTexture(0, nullptr), QVD3D_OK);
}

// Needs no device: the functions tested turn the engine's numbers into interface constants.
TEST(QvD3DEngineCodes, BothSetsAreAcceptedAndUnknownCodesLoggedOnce) {
    // Modes 0 to 2 are world, view and projection, and 4 to 11 are the eight texture matrices.
    // Mode 3 is a gap and 12 is one past the end, so both are refused.
    struct Transform { uint32_t mode; bool ok; uint32_t state; };
    const Transform transforms[] = {{0, true, QVD3DTS_WORLD}, {1, true, QVD3DTS_VIEW}, {2, true, QVD3DTS_PROJECTION},
                                    {3, false, 0}, {4, true, QVD3DTS_TEXTURE0}, {11, true, QVD3DTS_TEXTURE0 + 7},
                                    {12, false, 0}};
    // Has to exist before the loop, since the refusals are counted from its lines afterwards.
    TextureLogCapture log;
    for (const Transform& t : transforms) {
        uint32_t state = 0;
        EXPECT_EQ(qvD3DEngineTransform(t.mode, state), t.ok) << t.mode;
        if (t.ok) {
            EXPECT_EQ(state, t.state) << t.mode;
        }
    }
    EXPECT_EQ(std::count_if(g_textureLogged.begin(), g_textureLogged.end(),
                            [](const std::string& l) { return l.find("transform mode") != std::string::npos; }),
              1);   // two refusals, one line
    struct Coord { uint32_t code, stage; bool ok; uint32_t index; };
    // Code 0 uses the stage's own coordinate set, so stage 3 gives 3. Codes 1 to 8 name sets 0 to
    // 7 whatever the stage. Codes 9 to 11 combine a generator flag with the stage number in the
    // low bits. The last case has a good code but stage 8, which is out of range.
    const Coord coords[] = {{0, 3, true, 3}, {1, 3, true, 0}, {7, 0, true, 6}, {8, 0, true, 7},
                            {9, 2, true, QVD3DTSS_TCI_CAMERASPACENORMAL | 2},
                            {10, 2, true, QVD3DTSS_TCI_CAMERASPACEPOSITION | 2},
                            {11, 2, true, QVD3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR | 2}, {12, 0, false, 0},
                            {1, 8, false, 0}};
    for (const Coord& c : coords) {
        uint32_t index = 0;
        EXPECT_EQ(qvD3DEngineTexCoordIndex(c.code, c.stage, index), c.ok) << c.code;
        if (c.ok) {
            EXPECT_EQ(index, c.index) << c.code;
        }
    }
    uint32_t blend = 0;
    EXPECT_TRUE(qvD3DEngineBlend(11, blend));
    EXPECT_EQ(blend, uint32_t(QVD3DBLEND_BOTHSRCALPHA));
    EXPECT_TRUE(qvD3DEngineBlend(12, blend));
    EXPECT_EQ(blend, uint32_t(QVD3DBLEND_BOTHINVSRCALPHA));
    // 13 is the first code past the two combined source-alpha modes.
    EXPECT_FALSE(qvD3DEngineBlend(13, blend));
}

TEST(QvD3DPrograms, EveryGeneratorTransformAndBumpCombinationCompiles) {
    QV_NEED_DEVICE(d);
    Flat2D(*d);
    Ref<QvD3DTexture> t;
    ASSERT_EQ(d->CreateTexture(4, 4, 1, 0, QVD3DFMT_V8U8, QVD3DPOOL_MANAGED, &t), QVD3D_OK);
    // The texture goes on several stages because a bump operation on stage 0 shifts the lookup of
    // stage 1, and PREMODULATE on stage 0 also uses stage 1's texture.
    for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(d->SetTexture(i, t), QVD3D_OK);
    // Position, normal and one coordinate pair, in the order of the vertex format set below. The
    // normal is needed by the normal and reflection generators.
    struct Vertex { float x, y, z, nx, ny, nz, u, v; };
    const Vertex quad[4] = {{-1, 1, 0.5f, 0, 0, -1, 0, 0}, {1, 1, 0.5f, 0, 0, -1, 1, 0},
                            {-1, -1, 0.5f, 0, 0, -1, 0, 1}, {1, -1, 0.5f, 0, 0, -1, 1, 1}};
    // Each value leaves the low bits at 0, so the pass-through case reads coordinate set 0, the
    // one set these vertices have.
    const uint32_t generators[] = {QVD3DTSS_TCI_PASSTHRU, QVD3DTSS_TCI_CAMERASPACENORMAL,
                                   QVD3DTSS_TCI_CAMERASPACEPOSITION, QVD3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR};
    const uint32_t flags[] = {QVD3DTTFF_DISABLE, QVD3DTTFF_COUNT2, QVD3DTTFF_COUNT3 | QVD3DTTFF_PROJECTED,
                              QVD3DTTFF_COUNT4 | QVD3DTTFF_PROJECTED};
    const uint32_t ops[] = {QVD3DTOP_BUMPENVMAP, QVD3DTOP_BUMPENVMAPLUMINANCE, QVD3DTOP_PREMODULATE};
    ASSERT_EQ(d->SetVertexShader(QVD3DFVF_XYZ | QVD3DFVF_NORMAL | QVD3DFVF_TEX1), QVD3D_OK);
    ASSERT_EQ(d->BeginScene(), QVD3D_OK);
    for (uint32_t gen : generators)
        for (uint32_t flag : flags)
            for (uint32_t op : ops) {
                SCOPED_TRACE(std::to_string(gen) + " " + std::to_string(flag) + " " + std::to_string(op));
                // The loops make 4 * 4 * 3 = 48 combinations. The operation varies on stage 0,
                // while the generator and transform flags vary on stage 1, the stage whose
                // coordinates a bump operation displaces.
                ASSERT_EQ(d->SetTextureStageState(0, QVD3DTSS_COLOROP, op), QVD3D_OK);
                ASSERT_EQ(d->SetTextureStageState(1, QVD3DTSS_COLOROP, QVD3DTOP_MODULATE), QVD3D_OK);
                ASSERT_EQ(d->SetTextureStageState(1, QVD3DTSS_TEXCOORDINDEX, gen), QVD3D_OK);
                ASSERT_EQ(d->SetTextureStageState(1, QVD3DTSS_TEXTURETRANSFORMFLAGS, flag), QVD3D_OK);
                // The result of the draw is the whole check. No pixels are read back, so this test
                // says nothing about the picture.
                EXPECT_EQ(d->DrawPrimitiveUP(QVD3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), QVD3D_OK);
            }
    ASSERT_EQ(d->EndScene(), QVD3D_OK);
    for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(d->SetTexture(i, nullptr), QVD3D_OK);
}

TEST(QvD3DPrograms, StageResultsAreClampedBeforeTheNextStageForSignedTextures) {
    QV_NEED_DEVICE(d);
    Flat2D(*d);
    // Stage 0 passes the texture on; stage 1 adds a factor of 0.5. A signed
    // texel of -0.5 is clamped to 0 by stage 0, so the sum is 0.5, not 0.
    struct Case { QvD3DFormat format; uint8_t texel[4]; uint32_t red; };
    const Case cases[] = {
        {QVD3DFMT_V8U8, {uint8_t(int8_t(-64)), 0, 0, 0}, 0x80},
        {QVD3DFMT_A8R8G8B8, {0x10, 0x20, 0x40, 0xFF}, 0xC0},   // B, G, R, A: 0x40 + 0x80
    };
    // The factor is 0x80 in each channel, about 0.502.
    ASSERT_EQ(d->SetRenderState(QVD3DRS_TEXTUREFACTOR, 0x80808080u), QVD3D_OK);
    ASSERT_EQ(d->SetTextureStageState(0, QVD3DTSS_COLOROP, QVD3DTOP_SELECTARG1), QVD3D_OK);
    ASSERT_EQ(d->SetTextureStageState(0, QVD3DTSS_COLORARG1, QVD3DTA_TEXTURE), QVD3D_OK);
    ASSERT_EQ(d->SetTextureStageState(1, QVD3DTSS_COLOROP, QVD3DTOP_ADD), QVD3D_OK);
    ASSERT_EQ(d->SetTextureStageState(1, QVD3DTSS_COLORARG1, QVD3DTA_CURRENT), QVD3D_OK);
    ASSERT_EQ(d->SetTextureStageState(1, QVD3DTSS_COLORARG2, QVD3DTA_TFACTOR), QVD3D_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(uint32_t(c.format));
        Ref<QvD3DTexture> t;
        ASSERT_EQ(d->CreateTexture(1, 1, 1, 0, c.format, QVD3DPOOL_MANAGED, &t), QVD3D_OK);
        QvD3DLockedRect locked;
        ASSERT_EQ(t->LockRect(0, locked, nullptr, 0), QVD3D_OK);
        // Copies just the bytes the format has, two for V8U8 and four for A8R8G8B8; the rest of
        // the four-byte array is filler.
        std::memcpy(locked.pBits, c.texel, qvD3DFormatPitch(c.format, 1));
        ASSERT_EQ(t->UnlockRect(0), QVD3D_OK);
        ASSERT_EQ(d->SetTexture(0, t), QVD3D_OK);
        const std::vector<uint32_t> pixels = TexturedFrame(*d);
        ASSERT_EQ(pixels.size(), 256u);
        // Takes red from bits 16 to 23. For the signed texel, -64 / 127 is about -0.504: clamped
        // to 0 it gives 0x80, unclamped the sum would be close to 0. One step of tolerance allows
        // for rounding.
        EXPECT_NEAR(double((pixels[8 * 16 + 8] >> 16) & 0xFF), double(c.red), 1.0);
        ASSERT_EQ(d->SetTexture(0, nullptr), QVD3D_OK);
    }
}

namespace {

// The largest difference in a channel between a screen-space quad drawn
// without the depth test and with it (always passing): `way` 0 a list, 1 an
// indexed list, 2 a strip; `place` its left, top, right and bottom.
int DepthTestDifference(QvD3DDevice& d, int way, const float (&place)[4], QvD3DColor diffuse) {
    const float x0 = place[0] - 0.5f, y0 = place[1] - 0.5f, x1 = place[2] - 0.5f, y1 = place[3] - 0.5f;
    const TexVertex q[4] = {{x0, y0, 0.5f, 1, diffuse, 0, 0}, {x1, y0, 0.5f, 1, diffuse, 1, 0},
                            {x0, y1, 0.5f, 1, diffuse, 0, 1}, {x1, y1, 0.5f, 1, diffuse, 1, 1}};
    // Splits the quad along the same diagonal as the strip, from top right to bottom left, so the
    // three ways of drawing cover the same two triangles.
    const TexVertex list[6] = {q[0], q[1], q[2], q[2], q[1], q[3]};
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    std::vector<uint32_t> frames[2];
    for (int depth = 0; depth < 2; ++depth) {
        EXPECT_EQ(d.SetRenderState(QVD3DRS_ZENABLE, uint32_t(depth)), QVD3D_OK);
        // With ALWAYS the depth values do not matter, so the depth buffer is never cleared here.
        // The test has to pass for each pixel or the frames would differ for the wrong reason.
        EXPECT_EQ(d.SetRenderState(QVD3DRS_ZFUNC, QVD3DCMP_ALWAYS), QVD3D_OK);
        EXPECT_EQ(d.BeginScene(), QVD3D_OK);
        // A background with three different colour channels, so wrong blending or a missed edge
        // pixel shows up as a difference.
        EXPECT_EQ(d.Clear(0, nullptr, QVD3DCLEAR_TARGET, 0xFF405060u, 1.0f, 0), QVD3D_OK);
        EXPECT_EQ(d.SetVertexShader(TEX_FVF), QVD3D_OK);
        const QvD3DResult drawn =
            way == 0 ? d.DrawPrimitiveUP(QVD3DPT_TRIANGLELIST, 2, list, sizeof(TexVertex))
            : way == 1 ? d.DrawIndexedPrimitiveUP(QVD3DPT_TRIANGLELIST, 0, 4, 2, indices, QVD3DFMT_INDEX16, q,
                                                  sizeof(TexVertex))
                       : d.DrawPrimitiveUP(QVD3DPT_TRIANGLESTRIP, 2, q, sizeof(TexVertex));
        EXPECT_EQ(drawn, QVD3D_OK);
        EXPECT_EQ(d.EndScene(), QVD3D_OK);
        EXPECT_TRUE(d.ReadBackBuffer(frames[depth]));
    }
    EXPECT_EQ(frames[0].size(), frames[1].size());
    int worst = 0;
    // Stops at the shorter frame, because the size check above records a failure but does not end
    // the function. The inner loop compares the four bytes of a pixel, alpha included.
    for (size_t i = 0; i < frames[0].size() && i < frames[1].size(); ++i)
        for (int shift = 0; shift < 32; shift += 8)
            worst = std::max(worst, std::abs(int((frames[0][i] >> shift) & 0xFF) - int((frames[1][i] >> shift) & 0xFF)));
    // Puts back the state Flat2D set, since the loop ends with the depth test on.
    EXPECT_EQ(d.SetRenderState(QVD3DRS_ZENABLE, 0), QVD3D_OK);
    return worst;
}

}  // namespace

TEST(QvD3DPrograms, ScreenQuadsLookTheSameWithAndWithoutTheDepthTest) {
    QV_NEED_DEVICE(d);
    Flat2D(*d);
    // Without the depth test a screen-space draw goes to the back buffer's
    // colour-only framebuffer, where llvmpipe may take its fast path for
    // rectangles; with it (always passing) the draw goes where that path is
    // never taken. Both must give the same picture, up to that path's rounding
    // of colours to 8 bits (a few steps).
    constexpr int ROUNDING = 6;
    // One setting of stage 0: the operation and two arguments for colour, then the same for alpha.
    // SELECTARG1 and SELECTARG2 ignore the other argument, but the table still fills it in.
    struct Stage { const char* name; uint32_t colorOp, c1, c2, alphaOp, a1, a2; };
    const Stage stages[] = {
        {"texture x diffuse", QVD3DTOP_MODULATE, QVD3DTA_TEXTURE, QVD3DTA_DIFFUSE, QVD3DTOP_MODULATE, QVD3DTA_TEXTURE,
         QVD3DTA_DIFFUSE},
        {"texture x current, alpha x diffuse", QVD3DTOP_MODULATE, QVD3DTA_TEXTURE, QVD3DTA_CURRENT, QVD3DTOP_MODULATE,
         QVD3DTA_TEXTURE, QVD3DTA_DIFFUSE},
        {"texture x current, alpha of the texture", QVD3DTOP_MODULATE, QVD3DTA_TEXTURE, QVD3DTA_CURRENT,
         QVD3DTOP_SELECTARG1, QVD3DTA_TEXTURE, QVD3DTA_DIFFUSE},
        {"texture", QVD3DTOP_SELECTARG1, QVD3DTA_TEXTURE, QVD3DTA_DIFFUSE, QVD3DTOP_SELECTARG1, QVD3DTA_TEXTURE,
         QVD3DTA_DIFFUSE},
        {"diffuse", QVD3DTOP_SELECTARG2, QVD3DTA_TEXTURE, QVD3DTA_DIFFUSE, QVD3DTOP_SELECTARG2, QVD3DTA_TEXTURE,
         QVD3DTA_DIFFUSE},
        {"texture x alpha-replicated diffuse", QVD3DTOP_MODULATE, QVD3DTA_TEXTURE,
         QVD3DTA_DIFFUSE | QVD3DTA_ALPHAREPLICATE, QVD3DTOP_MODULATE, QVD3DTA_TEXTURE,
         QVD3DTA_DIFFUSE | QVD3DTA_ALPHAREPLICATE},
    };
    // One texture of random texels in each format, with and without alpha.
    const QvD3DFormat formats[] = {QVD3DFMT_A8R8G8B8, QVD3DFMT_X8R8G8B8};
    // Indexed together with `formats`, so textures[0] has alpha and textures[1] does not.
    Ref<QvD3DTexture> textures[2];
    std::mt19937 random(7);
    for (int f = 0; f < 2; ++f) {
        ASSERT_EQ(d->CreateTexture(16, 16, 1, 0, formats[f], QVD3DPOOL_MANAGED, &textures[f]), QVD3D_OK);
        QvD3DLockedRect locked;
        ASSERT_EQ(textures[f]->LockRect(0, locked, nullptr, 0), QVD3D_OK);
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x) {
                // The top byte is random in both formats, so in X8R8G8B8 it also shows whether the
                // unused byte leaks into the alpha.
                const uint32_t v = uint32_t(random());
                std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, &v, 4);
            }
        ASSERT_EQ(textures[f]->UnlockRect(0), QVD3D_OK);
    }
    // A quad over the whole target and one that starts and ends inside pixels.
    const float places[2][4] = {{0, 0, 16, 16}, {1.3f, 2.7f, 14.6f, 13.2f}};
    // Ordinary alpha blending. It has an effect only in the passes below that enable it, and there
    // errors in the stage's alpha show up in the colour.
    ASSERT_EQ(d->SetRenderState(QVD3DRS_SRCBLEND, QVD3DBLEND_SRCALPHA), QVD3D_OK);
    ASSERT_EQ(d->SetRenderState(QVD3DRS_DESTBLEND, QVD3DBLEND_INVSRCALPHA), QVD3D_OK);
    for (const Stage& stage : stages) {
        ASSERT_EQ(d->SetTextureStageState(0, QVD3DTSS_COLOROP, stage.colorOp), QVD3D_OK);
        ASSERT_EQ(d->SetTextureStageState(0, QVD3DTSS_COLORARG1, stage.c1), QVD3D_OK);
        ASSERT_EQ(d->SetTextureStageState(0, QVD3DTSS_COLORARG2, stage.c2), QVD3D_OK);
        ASSERT_EQ(d->SetTextureStageState(0, QVD3DTSS_ALPHAOP, stage.alphaOp), QVD3D_OK);
        ASSERT_EQ(d->SetTextureStageState(0, QVD3DTSS_ALPHAARG1, stage.a1), QVD3D_OK);
        ASSERT_EQ(d->SetTextureStageState(0, QVD3DTSS_ALPHAARG2, stage.a2), QVD3D_OK);
        for (int f = 0; f < 2; ++f) {
            ASSERT_EQ(d->SetTexture(0, textures[f]), QVD3D_OK);
            // Magnification and minification are set alike because the smaller quad squeezes 16
            // texels into fewer than 14 pixels, while the full one maps them one to one.
            for (uint32_t filter : {uint32_t(QVD3DTEXF_POINT), uint32_t(QVD3DTEXF_LINEAR)}) {
                ASSERT_EQ(d->SetTextureStageState(0, QVD3DTSS_MAGFILTER, filter), QVD3D_OK);
                ASSERT_EQ(d->SetTextureStageState(0, QVD3DTSS_MINFILTER, filter), QVD3D_OK);
                for (int blend = 0; blend < 2; ++blend) {
                    ASSERT_EQ(d->SetRenderState(QVD3DRS_ALPHABLENDENABLE, uint32_t(blend)), QVD3D_OK);
                    for (int way = 0; way < 3; ++way)
                        for (const auto& place : places) {
                            SCOPED_TRACE(testing::Message() << stage.name << ", format " << uint32_t(formats[f])
                                                            << ", filter " << filter << ", blend " << blend
                                                            << ", way " << way << ", at " << place[0]);
                            // The loops make 6 * 2 * 2 * 2 * 3 * 2 = 288 comparisons of two frames
                            // each. The diffuse colour has four different channels, none of them
                            // full, so swapped channels or a dropped multiplication change the
                            // picture.
                            EXPECT_LE(DepthTestDifference(*d, way, place, 0xC0A08060u), ROUNDING);
                        }
                }
            }
        }
    }
    ASSERT_EQ(d->SetTexture(0, nullptr), QVD3D_OK);
}

TEST(QvD3DPrograms, APremodulatedResultIsClampedByTheStagesAfterIt) {
    QV_NEED_DEVICE(d);
    Flat2D(*d);
    // Stage 0 premodulates white by stage 1's signed texel (-0.5 red), which
    // leaves the current red at -0.5; stage 1 passes it on, stage 2 adds 0.5.
    // Every stage result is read clamped to 0..1, so the red is 0.5.
    ASSERT_EQ(d->SetRenderState(QVD3DRS_TEXTUREFACTOR, 0x80808080u), QVD3D_OK);
    ASSERT_EQ(d->SetTextureStageState(0, QVD3DTSS_COLOROP, QVD3DTOP_PREMODULATE), QVD3D_OK);
    // The diffuse colour is the white that DrawTexturedQuad puts in its vertices, so the product
    // is the signed texel itself.
    ASSERT_EQ(d->SetTextureStageState(0, QVD3DTSS_COLORARG1, QVD3DTA_DIFFUSE), QVD3D_OK);
    ASSERT_EQ(d->SetTextureStageState(1, QVD3DTSS_COLOROP, QVD3DTOP_SELECTARG1), QVD3D_OK);
    ASSERT_EQ(d->SetTextureStageState(1, QVD3DTSS_COLORARG1, QVD3DTA_CURRENT), QVD3D_OK);
    ASSERT_EQ(d->SetTextureStageState(2, QVD3DTSS_COLOROP, QVD3DTOP_ADD), QVD3D_OK);
    ASSERT_EQ(d->SetTextureStageState(2, QVD3DTSS_COLORARG1, QVD3DTA_CURRENT), QVD3D_OK);
    ASSERT_EQ(d->SetTextureStageState(2, QVD3DTSS_COLORARG2, QVD3DTA_TFACTOR), QVD3D_OK);
    Ref<QvD3DTexture> t;
    ASSERT_EQ(d->CreateTexture(1, 1, 1, 0, QVD3DFMT_V8U8, QVD3DPOOL_MANAGED, &t), QVD3D_OK);
    QvD3DLockedRect locked;
    ASSERT_EQ(t->LockRect(0, locked, nullptr, 0), QVD3D_OK);
    const uint8_t texel[2] = {uint8_t(int8_t(-64)), 0};
    std::memcpy(locked.pBits, texel, sizeof texel);
    ASSERT_EQ(t->UnlockRect(0), QVD3D_OK);
    // Bound to stage 1 and not 0, because PREMODULATE multiplies by the texture of the next stage.
    // At 1x1 it returns the same texel whatever coordinates stage 1 gets.
    ASSERT_EQ(d->SetTexture(1, t), QVD3D_OK);
    const std::vector<uint32_t> pixels = TexturedFrame(*d);
    ASSERT_EQ(pixels.size(), 256u);
    // 0 from the clamped stage plus the factor's 0x80 is 128. Had the -0.504 been carried through,
    // the sum would be close to 0.
    EXPECT_NEAR(double((pixels[8 * 16 + 8] >> 16) & 0xFF), 128.0, 1.0);
    ASSERT_EQ(d->SetTexture(1, nullptr), QVD3D_OK);
}

#undef QV_NEED_DEVICE
