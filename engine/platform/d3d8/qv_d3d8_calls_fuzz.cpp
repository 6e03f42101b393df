// Drives a recording device (the validation paths without GL) with calls and
// arguments taken from the input: state indices, viewports, lights, locks with
// any offset and size, state-block handles, draws from buffers and user memory,
// textures in any format with rectangle locks (every locked byte is written),
// image surfaces, rectangle copies, render targets and pixel-program texts.
#include "qv_d3d8_device.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Reads the fuzz input as a stream of little-endian values. Past the end it supplies zeros, so a
// step that starts on the last byte still gets all its arguments.
class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool More() const { return m_pos < m_size; }
    // The first byte is the lowest: 0x34, 0x12 gives 0x1234 for Take(2). More than 4 bytes would
    // shift beyond the 32-bit result.
    uint32_t Take(int bytes) {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= uint32_t(m_pos < m_size ? m_data[m_pos++] : 0) << (8 * i);
        return v;
    }
    // Copies raw bits, so NaN, infinities and denormals reach the device as well as ordinary
    // numbers.
    float Float() {
        const uint32_t bits = Take(4);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }

private:
    const uint8_t* m_data;
    size_t m_size, m_pos = 0;
};

}  // namespace

// libFuzzer calls this many times in one process. The QvD3D object and the vertex memory are
// shared between calls, while the device and the objects made from it belong to a single input and
// are released at the end.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvD3DSetLogSink([](const char*) {});
    static QvD3D* const d3d = QvD3D::Create(QVD3D_SDK_VERSION);   // enumeration asks SDL once
    // Vertex memory of any draw the input can ask for (the recording device never reads it).
    static std::vector<uint8_t> vertices((0x10000 + 512) * 256);
    QvD3DPresentParameters pp;
    pp.BackBufferWidth = 64;
    pp.BackBufferHeight = 64;
    QvD3DDevice* d = nullptr;
    if (!d3d || d3d->CreateRecordingDevice(pp, &d) != QVD3D_OK) return 0;
    std::vector<QvD3DVertexBuffer*> vbs;
    std::vector<QvD3DIndexBuffer*> ibs;
    // State blocks are plain handles with nothing to release. A deleted handle stays in the list,
    // so a later step can use it again.
    std::vector<uint32_t> blocks;
    std::vector<QvD3DTexture*> textures;
    std::vector<QvD3DSurface*> surfaces;
    static const QvD3DFormat formats[] = {QVD3DFMT_A8R8G8B8, QVD3DFMT_X8R8G8B8, QVD3DFMT_R8G8B8, QVD3DFMT_R5G6B5,
                                          QVD3DFMT_A1R5G5B5, QVD3DFMT_X1R5G5B5, QVD3DFMT_A4R4G4B4,
                                          QVD3DFMT_X4R4G4B4, QVD3DFMT_V8U8, QVD3DFMT_L6V5U5, QVD3DFMT_X8L8V8U8,
                                          QVD3DFMT_DXT1, QVD3DFMT_DXT2, QVD3DFMT_DXT3, QVD3DFMT_DXT4,
                                          QVD3DFMT_DXT5, QVD3DFMT_D16, QvD3DFormat(0)};
    Input in(data, size);
    // Callers pass 0 to 19: the first 18 pick from the table, while 18 and 19 go through as raw
    // format numbers.
    auto format = [&](uint32_t v) { return v < 18 ? formats[v] : QvD3DFormat(v); };
    // The corner runs from -8 to 247 and each side from 0 to 71, so a rectangle may be empty or
    // stick out of the surface but is never inverted. Bytes 10, 8, 20, 0 give x 2 to 22 and y 0 to
    // 0.
    auto rect = [&](QvD3DRect& r) {
        r.x1 = int32_t(in.Take(1)) - 8, r.y1 = int32_t(in.Take(1)) - 8;
        r.x2 = r.x1 + int32_t(in.Take(1) % 72), r.y2 = r.y1 + int32_t(in.Take(1) % 72);
    };
    int steps = 0;
    // At most 255 steps run, which bounds the time and memory one input can use.
    while (in.More() && ++steps < 256) {
        switch (in.Take(1) % 22) {
        case 0: (void)d->SetRenderState(in.Take(1), in.Take(4)); break;
        case 1: (void)d->SetTextureStageState(in.Take(1) % 10, in.Take(1) % 32, in.Take(4)); break;
        case 2: {
            // Braced initialisers are evaluated left to right, so the input bytes fill the fields
            // in order.
            QvD3DViewport v{in.Take(4), in.Take(4), in.Take(4), in.Take(4), in.Float(), in.Float()};
            (void)d->SetViewport(v);
            break;
        }
        case 3: {
            QvD3DLight l;
            l.Type = in.Take(1);
            l.Range = in.Float();
            l.Attenuation0 = in.Float();
            (void)d->SetLight(in.Take(1) % 10, l);
            break;
        }
        case 4: (void)d->LightEnable(in.Take(1) % 10, in.Take(1) & 1); break;
        case 5: {
            uint32_t handle = 0;
            // Begin and end are chosen independently, so the device sees an end without a begin
            // and a begin inside an open block.
            if (in.Take(1) & 1)
                (void)d->BeginStateBlock();
            else if (d->EndStateBlock(handle) == QVD3D_OK)
                blocks.push_back(handle);
            break;
        }
        case 6: {
            const uint32_t pick = in.Take(1), op = in.Take(1) % 3;
            // Picks below 200 choose a handle the device gave out, and the rest are passed on as
            // they are. With three blocks, 7 means blocks[1] while 210 is handle 210 itself.
            const uint32_t handle = blocks.empty() || pick >= 200 ? pick : blocks[pick % blocks.size()];
            if (op == 0) (void)d->ApplyStateBlock(handle);
            if (op == 1) (void)d->CaptureStateBlock(handle);
            if (op == 2) (void)d->DeleteStateBlock(handle);
            break;
        }
        case 7: {
            const uint32_t length = in.Take(2), usage = in.Take(2), pool = in.Take(1) % 4;
            if (in.Take(1) & 1) {
                QvD3DVertexBuffer* vb = nullptr;
                // At four buffers of a kind the create call is skipped, which caps the memory
                // held, as a length can reach 65535 bytes.
                if (vbs.size() < 4 &&
                    d->CreateVertexBuffer(length, usage, 0, static_cast<QvD3DPool>(pool), &vb) == QVD3D_OK)
                    vbs.push_back(vb);
            } else {
                QvD3DIndexBuffer* ib = nullptr;
                if (ibs.size() < 4 &&
                    d->CreateIndexBuffer(length, usage, QVD3DFMT_INDEX16, static_cast<QvD3DPool>(pool), &ib) == QVD3D_OK)
                    ibs.push_back(ib);
            }
            break;
        }
        case 8: {
            const uint32_t pick = in.Take(1), offset = in.Take(4), lockSize = in.Take(4), flags = in.Take(4);
            QvD3DBuffer* b = nullptr;
            // The low bit chooses the kind and the remaining bits the buffer: pick 7 with two
            // vertex buffers gives 3 % 2, the second one.
            if (pick & 1) {
                if (!vbs.empty()) b = vbs[pick / 2 % vbs.size()];
            } else if (!ibs.empty()) {
                b = ibs[pick / 2 % ibs.size()];
            }
            if (!b) break;
            uint8_t* p = nullptr;
            if (b->Lock(offset, lockSize, &p, flags) == QVD3D_OK) {
                const uint32_t total = b->GetDesc().Size;
                // A lock size of 0 means up to the end: offset 40 in a 100-byte buffer leaves 60.
                // Any other size is used unchecked, so Lock itself must refuse ranges that leave
                // the buffer.
                const uint32_t span = lockSize ? lockSize : total - offset;
                std::memset(p, 0x5A, span);   // the whole locked range must be writable
                (void)b->Unlock();
            }
            break;
        }
        case 9: {
            const auto type = static_cast<QvD3DPrimitiveType>(in.Take(1) % 8);
            const uint32_t minIndex = in.Take(2), vertexCount = in.Take(2) % 512, primitives = in.Take(1);
            // Three indices per primitive cover lists and the 2 extra cover strips and fans, which
            // need primitives + 2, so the array is long enough for every topology, even with no
            // primitives.
            std::vector<uint16_t> indices(primitives * 3 + 2);
            // The sum wraps at 16 bits, so 65500 + 100 becomes 64. An index can also lie outside
            // the range that minIndex and vertexCount declare.
            for (uint16_t& i : indices) i = uint16_t(minIndex + in.Take(1));
            (void)d->DrawIndexedPrimitiveUP(type, minIndex, vertexCount, primitives, indices.data(), QVD3DFMT_INDEX16,
                                            vertices.data(), in.Take(1));
            break;
        }
        case 10: (void)d->SetVertexShader(in.Take(2)); break;
        case 11: {
            QvD3DPresentParameters reset;
            reset.BackBufferWidth = in.Take(2) % 2048;
            reset.BackBufferHeight = in.Take(2) % 2048;
            // After a successful Reset the old handles are forgotten, so case 6 passes raw numbers
            // until new blocks are made. Buffers, textures and surfaces stay in their lists.
            if (d->Reset(reset) == QVD3D_OK) blocks.clear();
            break;
        }
        case 12: {
            // Odd picks set the stream and even ones the indices. A pick above 200, or an empty
            // list, unbinds by passing null.
            const uint32_t pick = in.Take(1), stride = in.Take(1);
            if (pick & 1)
                (void)d->SetStreamSource(0, vbs.empty() || pick > 200 ? nullptr : vbs[pick % vbs.size()], stride);
            else
                (void)d->SetIndices(ibs.empty() || pick > 200 ? nullptr : ibs[pick % ibs.size()], in.Take(4));
            break;
        }
        case 13: {
            const auto type = static_cast<QvD3DPrimitiveType>(in.Take(1) % 8);
            // The start can be any 32-bit value, so start plus count may overflow in the device's
            // range checks. The draw uses whatever case 12 last bound.
            const uint32_t start = in.Take(4), primitives = in.Take(2);
            if (in.Take(1) & 1)
                (void)d->DrawPrimitive(type, start, primitives);
            else
                (void)d->DrawIndexedPrimitive(type, 0, 0, start, primitives);
            break;
        }
        case 14: (void)(in.Take(1) & 1 ? d->BeginScene() : d->EndScene()); break;
        case 16: {
            QvD3DTexture* t = nullptr;
            // Sizes run from 0 to 69, on both sides of 64. A chain from 69 down to 1 has 7 levels,
            // so 8 asks for more than any of these sizes has.
            const uint32_t w = in.Take(1) % 70, h = in.Take(1) % 70, levels = in.Take(1) % 9;
            // The second byte is taken only when the first is even, so this line uses up one or
            // two bytes of input.
            const uint32_t usage = in.Take(1) & 1 ? QVD3DUSAGE_RENDERTARGET : (in.Take(1) & 1 ? QVD3DUSAGE_DYNAMIC : 0);
            if (d->CreateTexture(w, h, levels, usage, format(in.Take(1) % 20), QvD3DPool(in.Take(1) % 4), &t) == QVD3D_OK)
                textures.push_back(t);
            break;
        }
        case 17: {
            if (textures.empty()) break;
            QvD3DTexture* t = textures[in.Take(1) % textures.size()];
            const uint32_t level = in.Take(1) % 10;
            QvD3DRect r;
            rect(r);
            // The rectangle's bytes are taken even when the whole level is locked and the
            // rectangle goes unused.
            const bool whole = in.Take(1) & 1;
            QvD3DLockedRect locked;
            if (t->LockRect(level, locked, whole ? nullptr : &r, in.Take(2)) != QVD3D_OK) break;
            QvD3DSurfaceDesc desc;
            (void)t->GetLevelDesc(level, desc);
            const QvD3DRect all{0, 0, int32_t(desc.Width), int32_t(desc.Height)};
            const QvD3DRect& used = whole ? all : r;
            const bool block = qvD3DIsBlockFormat(desc.Format);
            // Block formats store rows of 4 by 4 blocks, so partly covered blocks count in full: y
            // 4 to 10 gives 13 / 4 - 4 / 4 = 2 rows.
            const uint32_t rows = block ? (uint32_t(used.y2) + 3) / 4 - uint32_t(used.y1) / 4 : uint32_t(used.y2 - used.y1);
            // The left edge is rounded down to its block, as the locked pointer starts there: x 5
            // to 12 is measured from 4 and gives 8 pixels.
            const uint32_t bytes = block ? qvD3DFormatPitch(desc.Format, uint32_t(used.x2) - uint32_t(used.x1) / 4 * 4)
                                         : qvD3DFormatPitch(desc.Format, uint32_t(used.x2 - used.x1));
            // Rows are Pitch bytes apart but just the locked width is filled, so nothing between
            // the end of one row and the start of the next is touched.
            for (uint32_t y = 0; y < rows; ++y)
                std::memset(static_cast<uint8_t*>(locked.pBits) + size_t(y) * uint32_t(locked.Pitch), int(y), bytes);
            (void)t->UnlockRect(level);
            break;
        }
        case 18: {
            if (textures.empty()) break;
            (void)d->SetTexture(in.Take(1) % 9, in.Take(1) & 1 ? textures[in.Take(1) % textures.size()] : nullptr);
            // A surface obtained here is kept in the list and released at the end, apart from its
            // texture.
            QvD3DSurface* s = nullptr;
            if (textures[in.Take(1) % textures.size()]->GetSurfaceLevel(in.Take(1) % 9, &s) == QVD3D_OK)
                surfaces.push_back(s);
            break;
        }
        case 19: {
            QvD3DSurface* s = nullptr;
            const uint32_t kind = in.Take(1) % 4;
            const uint32_t w = in.Take(1) % 70, h = in.Take(1) % 70;
            // The four kinds cover every value of kind, so one of the calls below replaces this
            // result.
            QvD3DResult r = QVD3DERR_INVALIDCALL;
            if (kind == 0) r = d->CreateImageSurface(w, h, format(in.Take(1) % 20), &s);
            if (kind == 1) r = d->CreateDepthStencilSurface(w, h, format(in.Take(1) % 20), in.Take(1) % 2, &s);
            if (kind == 2) r = d->GetBackBuffer(in.Take(1) % 2, &s);
            if (kind == 3) r = d->GetRenderTarget(&s);
            if (r == QVD3D_OK) surfaces.push_back(s);
            break;
        }
        case 20: {
            if (surfaces.empty()) break;
            // Both picks can name the same surface, so copies from a surface to itself are tried
            // too.
            QvD3DSurface* from = surfaces[in.Take(1) % surfaces.size()];
            QvD3DSurface* to = surfaces[in.Take(1) % surfaces.size()];
            const uint32_t mode = in.Take(1) % 4;
            // Mode 3 sets the render target instead of copying. Of the others, 0 passes no
            // rectangles, 1 passes rectangles alone and 2 adds destination points.
            if (mode == 3) {
                (void)d->SetRenderTarget(in.Take(1) & 1 ? from : nullptr, in.Take(1) & 1 ? to : nullptr);
                break;
            }
            QvD3DRect rects[3];
            QvD3DPoint points[3];
            for (int i = 0; i < 3; ++i) {
                rect(rects[i]);
                points[i] = {int32_t(in.Take(1)) - 8, int32_t(in.Take(1)) - 8};
            }
            (void)d->CopyRects(from, mode ? rects : nullptr, mode ? 3 : 0, to, mode == 2 ? points : nullptr);
            QvD3DLockedRect locked;
            if (to->LockRect(locked, nullptr, 0) == QVD3D_OK) (void)to->UnlockRect();
            break;
        }
        case 21: {
            char text[64] = {};
            // The length is at most 62 and the array starts zeroed, so the text always ends in a
            // zero byte. A zero in the input ends it sooner.
            const uint32_t length = in.Take(1) % 63;
            for (uint32_t i = 0; i < length; ++i) text[i] = char(in.Take(1));
            // The calls below use numbers from 0 to 19 rather than this handle, so they need not
            // hit the shader just created.
            uint32_t handle = 0;
            (void)d->CreatePixelShader(text, handle);
            (void)d->SetPixelShader(in.Take(1) % 20);
            (void)d->DeletePixelShader(in.Take(1) % 20);
            // 32 floats hold 8 constants of four. The count can reach 9, which would need 36, so
            // the device has to check it before it reads the array.
            const float constants[32] = {};
            (void)d->SetPixelShaderConstant(in.Take(1) % 10, constants, in.Take(1) % 10);
            break;
        }
        // Only 15 arrives here, since every other value below 22 has its own case.
        default: {
            uint32_t handle = 0;
            if (d->CreateStateBlock(static_cast<QvD3DStateBlockType>(in.Take(1) % 5), handle) == QVD3D_OK)
                blocks.push_back(handle);
            break;
        }
        }
    }
    (void)d->SetStreamSource(0, nullptr, 0);
    (void)d->SetIndices(nullptr, 0);
    // The stream and index bindings were cleared first. The references collected in the lists go
    // next, and the device itself last.
    for (auto* b : vbs) b->Release();
    for (auto* b : ibs) b->Release();
    for (auto* x : surfaces) x->Release();
    for (auto* x : textures) x->Release();
    d->Release();
    qvD3DSetLogSink(nullptr);
    return 0;
}
