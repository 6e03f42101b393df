// The GL side of the device: back-buffer FBO, buffers and their locks, the
// streaming rings for user-memory draws, the state flush before each draw
// (only differences reach GL), clears, present and read-back.
#include "qv_d3d8_impl.h"

#include "qv_sys_thread_time.h"
#include "qv_sys_window.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

// Starting size of the ring that DrawUser copies caller vertices into; RingReserve doubles it when
// a request does not fit a segment or GL still reads the next one.
constexpr size_t VERTEX_RING_BYTES = 8u << 20;
// Starting size of the index ring. A 16-bit index takes 2 bytes, so 2 MiB holds 1,048,576 of them.
constexpr size_t INDEX_RING_BYTES = 2u << 20;
// A ring whose next segment is still in use doubles up to this size, then waits.
constexpr size_t MAX_RING_BYTES = 64u << 20;
// One second, in the nanoseconds glClientWaitSync takes. RingWait repeats it RING_WAIT_TRIES
// times, so a wait ends after about five seconds at the latest.
constexpr GLuint64 RING_WAIT_NS = 1000000000u;
constexpr int RING_WAIT_TRIES = 5;
// CheckBufferArgs accepts a length of exactly this many bytes and refuses anything above it as out
// of video memory.
constexpr uint32_t MAX_BUFFER_BYTES = 256u << 20;
// Storages a buffer keeps for DISCARD locks beyond its current one; past
// this the oldest is deleted (GL frees it once its draws are done).
constexpr size_t MAX_RETIRED_STORAGES = 8;
// Frame fences kept unsignalled before the oldest is waited for.
constexpr size_t MAX_FRAME_FENCES = 16;

// Turns a primitive count into the vertices or indices the draw consumes: 10 primitives need 30 in
// a triangle list, 12 in a strip or fan, 20 in a line list and 11 in a line strip. An unknown type
// gives 0. The draw methods compare primitiveCount with the caps limit, which bounds the 32-bit
// products here.
uint32_t VertexCount(QvD3DPrimitiveType type, uint32_t primitives) {
    switch (type) {
    case QVD3DPT_POINTLIST: return primitives;
    case QVD3DPT_LINELIST: return primitives * 2;
    case QVD3DPT_LINESTRIP: return primitives + 1;
    case QVD3DPT_TRIANGLELIST: return primitives * 3;
    case QVD3DPT_TRIANGLESTRIP: case QVD3DPT_TRIANGLEFAN: return primitives + 2;
    default: return 0;
    }
}

// The default stands for the triangle fan. The public draw methods refuse types outside the point
// list to triangle fan range before this is reached, so no other value should arrive there.
GLenum GlMode(QvD3DPrimitiveType type) {
    switch (type) {
    case QVD3DPT_POINTLIST: return GL_POINTS;
    case QVD3DPT_LINELIST: return GL_LINES;
    case QVD3DPT_LINESTRIP: return GL_LINE_STRIP;
    case QVD3DPT_TRIANGLELIST: return GL_TRIANGLES;
    case QVD3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    default: return GL_TRIANGLE_FAN;
    }
}

// Anything not listed, the "always" code included, becomes GL_ALWAYS, so an unknown value lets
// pixels pass the test instead of hiding them.
GLenum GlCompare(uint32_t func) {
    switch (func) {
    case QVD3DCMP_NEVER: return GL_NEVER;
    case QVD3DCMP_LESS: return GL_LESS;
    case QVD3DCMP_EQUAL: return GL_EQUAL;
    case QVD3DCMP_LESSEQUAL: return GL_LEQUAL;
    case QVD3DCMP_GREATER: return GL_GREATER;
    case QVD3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case QVD3DCMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
    }
}

// The two "both" source codes are not listed and come out as GL_ONE; FlushState overrides source
// and destination factor for them right after calling this.
GLenum GlBlend(uint32_t blend) {
    switch (blend) {
    case QVD3DBLEND_ZERO: return GL_ZERO;
    case QVD3DBLEND_ONE: return GL_ONE;
    case QVD3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case QVD3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case QVD3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case QVD3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case QVD3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case QVD3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case QVD3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case QVD3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case QVD3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    default: return GL_ONE;
    }
}

// Add is the default, so an unknown operation blends as plain addition.
GLenum GlBlendOp(uint32_t op) {
    switch (op) {
    case QVD3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case QVD3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case QVD3DBLENDOP_MIN: return GL_MIN;
    case QVD3DBLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}

// Skips the GL call when the shadow already names this buffer. That holds only as long as the
// shadow matches GL's real binding, so code that binds GL_ARRAY_BUFFER directly has to update the
// shadow too.
void BindArray(QvD3DGl& gl, GLuint name) {
    if (gl.shadow.arrayBuffer == name) return;
    QVGL(gl, BindBuffer)(GL_ARRAY_BUFFER, name);
    gl.shadow.arrayBuffer = name;
}

// GL keeps the element buffer binding inside the vertex array object, unlike the array buffer
// binding. The device works with a single vertex array, so one shadow value is enough; a second
// vertex array would need its own.
void BindElements(QvD3DGl& gl, GLuint name) {
    if (gl.shadow.elementBuffer == name) return;
    QVGL(gl, BindBuffer)(GL_ELEMENT_ARRAY_BUFFER, name);
    gl.shadow.elementBuffer = name;
}

// Points the attributes at `buffer` for vertices of `fvf` laid out `stride` apart.
void SetLayout(QvD3DGl& gl, GLuint buffer, uint32_t fvf, uint32_t stride, bool force) {
    // The buffer's GL name is part of the comparison, so a buffer that got new storage from a
    // DISCARD lock is pointed at again even when format and stride stay the same.
    QvD3DGlShadow& sh = gl.shadow;
    if (!force && sh.layoutBuffer == buffer && sh.layoutFvf == fvf && sh.layoutStride == stride) return;
    BindArray(gl, buffer);
    // The value 0xFFFFFFFF means that no earlier layout is known; the code below then treats the
    // attributes as having been off.
    const uint32_t oldFvf = force ? 0xFFFFFFFFu : sh.layoutFvf;
    auto toggle = [&](GLuint slot, bool on, bool wasOn) {
        if (on == wasOn && !force) return;
        if (on)
            QVGL(gl, EnableVertexAttribArray)(slot);
        else
            QVGL(gl, DisableVertexAttribArray)(slot);
    };
    auto has = [](uint32_t f, uint32_t bit) { return f != 0xFFFFFFFFu && (f & bit) != 0; };
    // Attributes are packed in the fixed order position, normal, diffuse, specular, texture
    // coordinates, and the offset grows past each one present. With screen-space position, diffuse
    // and one texture set, position is at 0, colour at 16, coordinates at 20, and the vertex takes
    // 28 bytes. Changing the order of these blocks would make GL read the wrong fields.
    size_t offset = 0;
    // Screen-space vertices carry a fourth float after x, y and z, so their position takes 16
    // bytes. Every other position type is read as three floats, 12 bytes.
    const bool rhw = (fvf & QVD3DFVF_POSITION_MASK) == QVD3DFVF_XYZRHW;
    QVGL(gl, VertexAttribPointer)(QVA_POSITION, rhw ? 4 : 3, GL_FLOAT, GL_FALSE, GLsizei(stride),
                                  reinterpret_cast<void*>(offset));
    toggle(QVA_POSITION, true, oldFvf != 0xFFFFFFFFu);
    offset += rhw ? 16 : 12;
    const bool normal = fvf & QVD3DFVF_NORMAL;
    if (normal) {
        QVGL(gl, VertexAttribPointer)(QVA_NORMAL, 3, GL_FLOAT, GL_FALSE, GLsizei(stride), reinterpret_cast<void*>(offset));
        offset += 12;
    }
    toggle(QVA_NORMAL, normal, has(oldFvf, QVD3DFVF_NORMAL));
    const bool diffuse = fvf & QVD3DFVF_DIFFUSE;
    if (diffuse) {
        // D3DCOLOR is B, G, R, A in memory: GL_BGRA swizzles it to RGBA.
        QVGL(gl, VertexAttribPointer)(QVA_DIFFUSE, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, GLsizei(stride),
                                      reinterpret_cast<void*>(offset));
        offset += 4;
    }
    toggle(QVA_DIFFUSE, diffuse, has(oldFvf, QVD3DFVF_DIFFUSE));
    const bool specular = fvf & QVD3DFVF_SPECULAR;
    if (specular) {
        QVGL(gl, VertexAttribPointer)(QVA_SPECULAR, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, GLsizei(stride),
                                      reinterpret_cast<void*>(offset));
        offset += 4;
    }
    toggle(QVA_SPECULAR, specular, has(oldFvf, QVD3DFVF_SPECULAR));
    const uint32_t texCount = (fvf & QVD3DFVF_TEXCOUNT_MASK) >> QVD3DFVF_TEXCOUNT_SHIFT;
    const uint32_t oldTex = oldFvf == 0xFFFFFFFFu ? 0 : (oldFvf & QVD3DFVF_TEXCOUNT_MASK) >> QVD3DFVF_TEXCOUNT_SHIFT;
    // Runs over eight slots so that sets left from the previous layout are switched off. Going
    // from two sets to one re-points set 0, disables set 1 and leaves sets 2 to 7 alone. A set is
    // read as two floats, 8 bytes.
    for (uint32_t i = 0; i < 8; ++i) {
        if (i < texCount) {
            QVGL(gl, VertexAttribPointer)(QVA_TEX0 + i, 2, GL_FLOAT, GL_FALSE, GLsizei(stride),
                                          reinterpret_cast<void*>(offset));
            offset += 8;
        }
        if (i < texCount || i < oldTex || force) toggle(QVA_TEX0 + i, i < texCount, i < oldTex);
    }
    // Recorded last, since the toggles above compare against the previous layout.
    sh.layoutBuffer = buffer;
    sh.layoutFvf = fvf;
    sh.layoutStride = stride;
}

// Deletes the fences without waiting for them. That suits a ring that is about to get new storage
// or be destroyed, because the fences guarded the old storage only.
void RingDropFences(QvD3DGl& gl, QvD3DRing& ring) {
    for (GLsync& fence : ring.fences) {
        if (fence) QVGL(gl, DeleteSync)(fence);
        fence = nullptr;
    }
}

// Gives the ring (bound to its target) fresh storage of `size` bytes; what
// earlier draws read stays alive in GL until they are done with it.
void RingAllocate(QvD3DGl& gl, QvD3DRing& ring, size_t size, QvD3DGlStats& stats) {
    // The fences describe draws from the storage being replaced. Kept, they would make RingReserve
    // wait for segments of the new storage that nothing has read yet.
    RingDropFences(gl, ring);
    // The buffer keeps its GL name, so attribute pointers and bindings set for the ring stay valid
    // across the replacement; only the memory behind the name changes.
    QVGL(gl, BufferData)(ring.target, GLsizeiptr(size), nullptr, GL_STREAM_DRAW);
    ring.size = size;
    ring.segment = 0;
    ring.offset = 0;
    ++stats.streamAllocations;
}

// Waits until GL has finished the draws behind `fence`; false when the wait
// fails or GL is still not done after RING_WAIT_TRIES seconds (the caller then
// takes fresh storage rather than hanging the frame on a stuck driver).
bool RingWait(QvD3DGl& gl, GLsync fence) {
    for (int tries = 0; tries < RING_WAIT_TRIES; ++tries) {
        // The flush bit sends queued commands to GL along with the wait. Without it the fence
        // itself might still sit in the queue, and the wait would run out for nothing.
        const GLenum status = QVGL(gl, ClientWaitSync)(fence, GL_SYNC_FLUSH_COMMANDS_BIT, RING_WAIT_NS);
        if (status == GL_ALREADY_SIGNALED || status == GL_CONDITION_SATISFIED) return true;
        // A timeout leads to another try; any other status is a failed wait, which repeating would
        // not mend.
        if (status != GL_TIMEOUT_EXPIRED) return false;
    }
    return false;
}

// Reserves `bytes` in the ring at an offset that is a multiple of `align` and
// returns the offset. Writing there needs no synchronisation: the segment was
// fenced when the writer last left it, and that fence has been waited for.
size_t RingReserve(QvD3DGl& gl, QvD3DRing& ring, size_t bytes, size_t align, QvD3DGlStats& stats) {
    // A block never straddles two segments, since each has a fence of its own. Rounding up to
    // `align` costs at most align - 1 bytes, so asking for bytes + align guarantees a fit anywhere
    // a segment starts. The growth here follows the request and is not held to MAX_RING_BYTES.
    if (bytes + align > ring.size / QVD3D_RING_SEGMENTS) {
        size_t size = ring.size;
        while (bytes + align > size / QVD3D_RING_SEGMENTS) size *= 2;
        RingAllocate(gl, ring, size, stats);
    }
    const size_t segmentBytes = ring.size / QVD3D_RING_SEGMENTS;
    // Rounds up to a multiple that need not be a power of two, as vertex strides are not: offset
    // 100 with align 24 gives 123 / 24 * 24 = 120. A bit mask would not do here.
    size_t offset = (ring.offset + align - 1) / align * align;
    if (offset + bytes > (ring.segment + 1) * segmentBytes) {
        // Close this segment and move to the next one once GL is done with it.
        ring.fences[ring.segment] = QVGL(gl, FenceSync)(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        // The fence just made stands behind all draws issued so far, which includes the last one
        // that read this segment. The block being reserved goes to the next segment and is not
        // covered by it.
        if (ring.fences[ring.segment] == nullptr) {
            // Without a fence the segment could not be known free when the
            // writer comes back to it: take fresh storage instead.
            qvD3DLog("d3d8: cannot fence the streaming buffer; it is replaced");
            RingAllocate(gl, ring, ring.size, stats);
            // After a replacement the block sits at the start of the new storage. Offset 0 is a
            // multiple of any alignment, and the block fits because its size was checked against a
            // segment of this size or smaller.
            ring.offset = bytes;
            return 0;
        }
        const size_t next = (ring.segment + 1) % QVD3D_RING_SEGMENTS;
        // Null when the writer has not yet left that segment since the storage was allocated; it
        // can then be entered without asking GL.
        if (GLsync fence = ring.fences[next]) {
            // A timeout of zero only asks for the state, so the usual case, a segment GL finished
            // long ago, costs no wait.
            const GLenum status = QVGL(gl, ClientWaitSync)(fence, 0, 0);
            if (status != GL_ALREADY_SIGNALED && status != GL_CONDITION_SATISFIED) {
                // Growing is preferred to stalling the frame. A vertex ring of 8 MiB can go to 16,
                // 32 and 64 MiB this way; at 64 the doubled size would pass the limit, and from
                // then on the code waits.
                if (status == GL_TIMEOUT_EXPIRED && ring.size * 2 <= MAX_RING_BYTES) {
                    // Still in use: the ring holds less than the frames in flight.
                    RingAllocate(gl, ring, ring.size * 2, stats);
                    ring.offset = bytes;
                    return 0;
                }
                ++stats.streamWaits;
                // When even the long wait fails, storage of the same size is allocated, because
                // writing unsynchronised into a segment GL may still read could corrupt a pending
                // draw.
                if (!RingWait(gl, fence)) {
                    qvD3DLog("d3d8: waiting for the streaming buffer failed; it is replaced");
                    RingAllocate(gl, ring, ring.size, stats);
                    ring.offset = bytes;
                    return 0;
                }
            }
            // The segment is free now. Clearing the slot keeps RingDropFences from deleting the
            // same fence twice and leaves room for the one made when the writer next leaves.
            QVGL(gl, DeleteSync)(fence);
            ring.fences[next] = nullptr;
        }
        ring.segment = next;
        // A segment's first byte need not be a multiple of the alignment, so the start is rounded
        // up again: a segment beginning at byte 1000 with align 24 is first written at 1008.
        offset = (next * segmentBytes + align - 1) / align * align;
    }
    ring.offset = offset + bytes;
    return offset;
}

// Copies the data into a range that RingReserve has just handed out, with the ring still bound to
// its target. The unsynchronised mapping makes GL check nothing, so a range not obtained that way
// could overwrite vertices of a draw still waiting.
bool RingWrite(QvD3DGl& gl, QvD3DRing& ring, size_t offset, const void* data, size_t bytes) {
    void* target = QVGL(gl, MapBufferRange)(ring.target, GLintptr(offset), GLsizeiptr(bytes),
                                            GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
    // The reserved range is lost to the ring but nothing else changes; the caller gives up its
    // draw.
    if (!target) {
        qvD3DLog("d3d8: cannot map the streaming buffer");
        return false;
    }
    std::memcpy(target, data, bytes);
    QVGL(gl, UnmapBuffer)(ring.target);
    return true;
}

// New GL storage of a buffer's size for its usage (dynamic buffers are
// rewritten often, the rest once).
GLuint NewStorage(QvD3DGl& gl, const QvD3DBufferDesc& desc) {
    GLuint name = 0;
    QVGL(gl, GenBuffers)(1, &name);
    QVGL(gl, BindBuffer)(GL_COPY_WRITE_BUFFER, name);
    QVGL(gl, BufferData)(GL_COPY_WRITE_BUFFER, GLsizeiptr(desc.Size), nullptr,
                         (desc.Usage & QVD3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    return name;
}

// Deletes a buffer's storage; a deleted bound buffer is unbound, so the
// shadow forgets it.
void DeleteStorage(QvD3DGl& gl, GLuint name) {
    QVGL(gl, DeleteBuffers)(1, &name);
    // GL may hand the deleted name out again for a new buffer. A shadow still holding it would
    // then take the new buffer for the one already bound or laid out, and skip a call that is
    // needed.
    if (gl.shadow.arrayBuffer == name) gl.shadow.arrayBuffer = 0;
    if (gl.shadow.elementBuffer == name) gl.shadow.elementBuffer = 0;
    if (gl.shadow.layoutBuffer == name) gl.shadow.layoutBuffer = 0, gl.shadow.layoutFvf = 0xFFFFFFFFu;
}

// llvmpipe cuts a draw into runs of at most 1,024 vertices and takes its fast
// path for screen-aligned rectangles only on a run of whole triangle pairs,
// which a run of 1,023 is not: a longer triangle list to the colour-only
// framebuffer (where that path is taken) goes out in runs of 170 quads. The
// pixels are the same, as a list's triangles are drawn in order either way.
constexpr GLsizei LIST_RUN = 1020;

// Issues one list as one or more GL draws. `first` matters for plain draws only; indexOffset, in
// bytes, and baseVertex matter for indexed ones only.
void DrawList(QvD3DGl& gl, GLenum mode, GLsizei count, bool indexed, size_t indexOffset, GLint first, GLint baseVertex) {
    // The run has to be a multiple of 3 or it would cut a triangle in two; 1020 is 340 triangles.
    // Strips and fans cannot be split like this, as their triangles share vertices, so other modes
    // go out whole.
    const GLsizei run = mode == GL_TRIANGLES && gl.drawFbo == gl.colorFbo ? LIST_RUN : count;
    // A list of 2,500 indices goes out as 1020, 1020 and 460; the second run starts 2,040 bytes
    // further on, at 2 bytes an index. A count of 0 issues nothing.
    for (GLsizei done = 0; done < count; done += run) {
        const GLsizei n = std::min(run, count - done);
        if (indexed)
            QVGL(gl, DrawElementsBaseVertex)(mode, n, GL_UNSIGNED_SHORT,
                                             reinterpret_cast<void*>(indexOffset + size_t(done) * 2), baseVertex);
        else
            QVGL(gl, DrawArrays)(mode, first + done, n);
    }
}

}  // namespace

// ---- GL objects of the device ----

QvD3DResult QvD3DDevice::CreateGlObjects() {
    QvD3DGl& gl = *m_gl;
    GLint major = 0, minor = 0;
    QVGL(gl, GetIntegerv)(GL_MAJOR_VERSION, &major);
    QVGL(gl, GetIntegerv)(GL_MINOR_VERSION, &minor);
    if (major < 3 || (major == 3 && minor < 3)) {
        qvD3DLog("d3d8: OpenGL %d.%d is older than 3.3", major, minor);
        return QVD3DERR_NOTAVAILABLE;
    }
    const auto* renderer = reinterpret_cast<const char*>(QVGL(gl, GetString)(GL_RENDERER));
    const std::string_view name = renderer != nullptr ? renderer : "";
    m_bSoftwareRasterizer = name.find("llvmpipe") != name.npos || name.find("softpipe") != name.npos ||
                            name.find("swrast") != name.npos;
    GLint maxTexture = 0;
    QVGL(gl, GetIntegerv)(GL_MAX_TEXTURE_SIZE, &maxTexture);
    // The caps report at most 4096 even if GL offers more. If GL reports nothing usable, the
    // values already in the caps stand.
    if (maxTexture > 0) m_caps.MaxTextureWidth = m_caps.MaxTextureHeight = std::min<uint32_t>(4096, uint32_t(maxTexture));
    // Clip z to 0..w as the interface does, lower-left origin; the shaders flip y
    // so that the back buffer's row 0 is the top row.
    QVGL(gl, ClipControl)(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    QVGL(gl, Disable)(GL_DITHER);
    QVGL(gl, GenVertexArrays)(1, &gl.vao);
    // Stays bound, since the core profile takes attribute pointers and the element buffer binding
    // only with a vertex array bound.
    QVGL(gl, BindVertexArray)(gl.vao);
    QVGL(gl, GenFramebuffers)(1, &gl.fbo);
    QVGL(gl, GenFramebuffers)(1, &gl.colorFbo);
    QVGL(gl, GenTextures)(1, &gl.colorTex);
    QVGL(gl, GenRenderbuffers)(1, &gl.depthRb);
    GLint extensionCount = 0;
    QVGL(gl, GetIntegerv)(GL_NUM_EXTENSIONS, &extensionCount);
    for (GLint i = 0; i < extensionCount; ++i) {
        const auto* name = reinterpret_cast<const char*>(QVGL(gl, GetStringi)(GL_EXTENSIONS, GLuint(i)));
        if (!name) continue;
        gl.extensions += name;
        // The space after each name ends it, so the search below, which includes a trailing space,
        // cannot match a longer name that merely begins the same way.
        gl.extensions += ' ';
    }
    gl.s3tc = gl.extensions.find("GL_EXT_texture_compression_s3tc ") != std::string::npos;
    const QvD3DResult r = ResizeBackBuffer();
    if (!QvD3DSucceeded(r)) return r;
    gl.vertexRing = QvD3DRing{};
    gl.vertexRing.target = GL_ARRAY_BUFFER;
    gl.indexRing = QvD3DRing{};
    gl.indexRing.target = GL_ELEMENT_ARRAY_BUFFER;
    QVGL(gl, GenBuffers)(1, &gl.vertexRing.name);
    QVGL(gl, GenBuffers)(1, &gl.indexRing.name);
    // RingAllocate gives storage to whatever is bound to the ring's target, so each ring has to be
    // bound before its call.
    BindArray(gl, gl.vertexRing.name);
    RingAllocate(gl, gl.vertexRing, VERTEX_RING_BYTES, m_stats);
    BindElements(gl, gl.indexRing.name);
    RingAllocate(gl, gl.indexRing, INDEX_RING_BYTES, m_stats);
    // GL errors stay pending until asked for, so this one check covers the setup calls above, the
    // texture and ring allocations included.
    const GLenum error = QVGL(gl, GetError)();
    if (error != GL_NO_ERROR) {
        qvD3DLog("d3d8: GL error 0x%x while setting up the device", error);
        return QVD3DERR_NOTAVAILABLE;
    }
    return QVD3D_OK;
}

// Gives the colour texture and depth buffer new storage for the current size and attaches them.
// Both framebuffers share the same colour texture: FlushState can move between them in mid-frame
// and the picture carries on. The old contents are lost, and gl.fbo is left bound on success.
QvD3DResult QvD3DDevice::ResizeBackBuffer() {
    QvD3DGl& gl = *m_gl;
    // An unsized format with B, G, R, A source bytes gives the colour buffer that
    // byte order, as the device's own textures have.
    QVGL(gl, ActiveTexture)(GL_TEXTURE0);
    QVGL(gl, BindTexture)(GL_TEXTURE_2D, gl.colorTex);
    // The colour texture has pushed a stage texture off unit 0. Recording that and marking the
    // textures dirty makes the next draw bind the right one again.
    gl.unitTexture[0] = gl.colorTex;
    gl.texturesDirty = true;
    QVGL(gl, TexImage2D)(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(m_dwWidth), GLsizei(m_dwHeight), 0, GL_BGRA,
                         GL_UNSIGNED_BYTE, nullptr);
    // The texture has level 0 only. GL's default maximum level would make it count as incomplete
    // under a mipmapping filter.
    QVGL(gl, TexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    QVGL(gl, BindFramebuffer)(GL_FRAMEBUFFER, gl.drawFbo = gl.colorFbo);
    QVGL(gl, FramebufferTexture2D)(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gl.colorTex, 0);
    GLenum status = QVGL(gl, CheckFramebufferStatus)(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        qvD3DLog("d3d8: the %ux%u back buffer is incomplete (0x%x)", m_dwWidth, m_dwHeight, status);
        return QVD3DERR_OUTOFVIDEOMEMORY;
    }
    QVGL(gl, BindFramebuffer)(GL_FRAMEBUFFER, gl.fbo);
    gl.drawFbo = gl.fbo;
    QVGL(gl, FramebufferTexture2D)(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gl.colorTex, 0);
    if (m_bHasDepth) {
        QVGL(gl, BindRenderbuffer)(GL_RENDERBUFFER, gl.depthRb);
        QVGL(gl, RenderbufferStorage)(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GLsizei(m_dwWidth), GLsizei(m_dwHeight));
        QVGL(gl, FramebufferRenderbuffer)(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, gl.depthRb);
    } else {
        // Detaches a depth buffer that an earlier size or mode may have left attached; its old
        // dimensions would no longer match the colour texture.
        QVGL(gl, FramebufferRenderbuffer)(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    }
    status = QVGL(gl, CheckFramebufferStatus)(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        qvD3DLog("d3d8: the %ux%u back buffer is incomplete (0x%x)", m_dwWidth, m_dwHeight, status);
        return QVD3DERR_OUTOFVIDEOMEMORY;
    }
    // Makes the next FlushState send every state again, whatever the shadow says.
    gl.shadow.valid = false;
    return QVD3D_OK;
}

void QvD3DDevice::DestroyGlObjects() {
    QvD3DGl& gl = *m_gl;
    // Buffers can outlive the device, as their users hold references. Their storages go now, while
    // the context exists, and the cleared device pointer makes a later destructor, Lock or Unlock
    // return without touching GL.
    for (QvD3DBuffer* b : m_buffers) {
        if (b->m_dwGlName) QVGL(gl, DeleteBuffers)(1, &b->m_dwGlName);
        b->m_dwGlName = 0;
        for (const QvD3DBuffer::Retired& retired : b->m_retired) QVGL(gl, DeleteBuffers)(1, &retired.name);
        b->m_retired.clear();
        b->m_pDevice = nullptr;
    }
    m_buffers.clear();
    for (const auto& [frame, fence] : gl.frameFences) QVGL(gl, DeleteSync)(fence);
    gl.frameFences.clear();
    DetachTextures();
    for (auto& [key, program] : gl.programs) QVGL(gl, DeleteProgram)(program.name);
    gl.programs.clear();
    gl.pipelines.clear();
    RingDropFences(gl, gl.vertexRing);
    RingDropFences(gl, gl.indexRing);
    QVGL(gl, DeleteBuffers)(1, &gl.vertexRing.name);
    QVGL(gl, DeleteBuffers)(1, &gl.indexRing.name);
    QVGL(gl, DeleteFramebuffers)(1, &gl.fbo);
    QVGL(gl, DeleteFramebuffers)(1, &gl.colorFbo);
    QVGL(gl, DeleteTextures)(1, &gl.colorTex);
    QVGL(gl, DeleteRenderbuffers)(1, &gl.depthRb);
    QVGL(gl, DeleteVertexArrays)(1, &gl.vao);
}

// ---- Buffers ----

QvD3DBuffer::QvD3DBuffer(QvD3DDevice& device, const QvD3DBufferDesc& desc) : m_pDevice(&device), m_desc(desc) {}

// The GL part is skipped when the device is gone, since DestroyGlObjects has already deleted the
// storages and emptied the device's list.
QvD3DBuffer::~QvD3DBuffer() {
    if (!m_pDevice) return;
    if (m_pDevice->m_gl && m_dwGlName) {
        QvD3DGl& gl = *m_pDevice->m_gl;
        if (m_bLocked) {
            QVGL(gl, BindBuffer)(GL_COPY_WRITE_BUFFER, m_dwGlName);
            QVGL(gl, UnmapBuffer)(GL_COPY_WRITE_BUFFER);
        }
        // Goes through DeleteStorage and not a plain delete, so that the binding shadow of the
        // living device forgets the names.
        DeleteStorage(gl, m_dwGlName);
        for (const Retired& retired : m_retired) DeleteStorage(gl, retired.name);
    }
    m_pDevice->ForgetBuffer(this);
}

// The device's list holds plain pointers and owns nothing, so a buffer has to be taken out before
// its memory goes. A buffer that is not in the list changes nothing.
void QvD3DDevice::ForgetBuffer(QvD3DBuffer* buffer) {
    m_buffers.erase(std::remove(m_buffers.begin(), m_buffers.end(), buffer), m_buffers.end());
}

// Advances completedFrame over the frames GL has finished, without waiting. The fences are queued
// in the order they were issued and signal in that order, so the first one still pending ends the
// search.
void QvD3DDevice::PollFrames() {
    QvD3DGl& gl = *m_gl;
    while (!gl.frameFences.empty()) {
        const auto [frame, fence] = gl.frameFences.front();
        const GLenum status = QVGL(gl, ClientWaitSync)(fence, 0, 0);
        if (status != GL_ALREADY_SIGNALED && status != GL_CONDITION_SATISFIED) break;
        QVGL(gl, DeleteSync)(fence);
        gl.completedFrame = frame;
        gl.frameFences.pop_front();
    }
}

// Closes the current frame with a fence and starts the next. If GL gives no fence the frame number
// still moves on, and the frame counts as done once a later fence signals, because storages are
// compared by frame number.
void QvD3DDevice::FenceFrame() {
    QvD3DGl& gl = *m_gl;
    if (GLsync fence = QVGL(gl, FenceSync)(GL_SYNC_GPU_COMMANDS_COMPLETE, 0)) gl.frameFences.emplace_back(gl.frame, fence);
    ++gl.frame;
    PollFrames();
    if (gl.frameFences.size() > MAX_FRAME_FENCES) {
        // GL is many frames behind: wait for the oldest (a failed wait
        // leaves its storages retired until a later frame is seen done).
        const auto [frame, fence] = gl.frameFences.front();
        if (RingWait(gl, fence)) gl.completedFrame = frame;
        QVGL(gl, DeleteSync)(fence);
        gl.frameFences.pop_front();
    }
}

// Swaps the buffer's storage for one GL no longer reads, so a DISCARD lock can write without
// waiting. The old contents do not follow: after this the whole buffer is undefined, not just the
// locked range. Layouts set for the old name are noticed by SetLayout, which compares names.
void QvD3DDevice::RenameBuffer(QvD3DBuffer& buffer) {
    QvD3DGl& gl = *m_gl;
    PollFrames();
    GLuint name = 0;
    for (auto it = buffer.m_retired.begin(); it != buffer.m_retired.end(); ++it) {
        // A storage is free once the frame that gave it up is complete. With storages retired in
        // frames 7 and 9 and completedFrame at 8, the first is reused and the second stays.
        if (it->frame > gl.completedFrame) continue;
        name = it->name;
        buffer.m_retired.erase(it);
        break;
    }
    if (name == 0) {
        // One entry is removed before one is added below, so the list never exceeds
        // MAX_RETIRED_STORAGES, and deleting the front drops the storage that was given up longest
        // ago.
        if (buffer.m_retired.size() >= MAX_RETIRED_STORAGES) {
            DeleteStorage(gl, buffer.m_retired.front().name);
            buffer.m_retired.erase(buffer.m_retired.begin());
        }
        name = NewStorage(gl, buffer.m_desc);
        ++m_stats.discardStorages;
    }
    // Draws of this frame may still read the storage given up.
    buffer.m_retired.push_back({buffer.m_dwGlName, gl.frame});
    buffer.m_dwGlName = name;
}

// Maps a range of the buffer and hands out a pointer that is good until Unlock. One lock at a time
// is allowed. `*data` is null after any failure past the first check, so callers can test either
// the result or the pointer.
QvD3DResult QvD3DBuffer::Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags) {
    if (!data) return QVD3DERR_INVALIDCALL;
    *data = nullptr;
    if (!m_pDevice) {
        qvD3DLog("d3d8: lock of a buffer whose device is gone");
        return QVD3DERR_INVALIDCALL;
    }
    if (m_bLocked) {
        qvD3DLog("d3d8: buffer locked twice");
        return QVD3DERR_INVALIDCALL;
    }
    // A size of 0 means everything from the offset to the end. An offset past the end keeps size 0
    // and is refused by the next check.
    if (size == 0) size = offset < m_desc.Size ? m_desc.Size - offset : 0;
    // Comparing with Size - offset instead of adding offset and size avoids 32-bit wrap-around:
    // for a 100-byte buffer, offset 90 and size 20 fail as 20 > 10, and a huge size fails the same
    // way. The offset test comes first so that the subtraction cannot go below zero.
    if (offset >= m_desc.Size || size > m_desc.Size - offset) {
        qvD3DLog("d3d8: lock of bytes %u..%u outside a %u-byte buffer", offset, offset + size, m_desc.Size);
        return QVD3DERR_INVALIDCALL;
    }
    if (m_pDevice->m_bRecording) m_pDevice->Record("Lock %u %u 0x%x", offset, size, flags);
    // Without GL the buffer is backed by plain memory of the same length, so a caller can fill it
    // as usual.
    if (!m_pDevice->m_gl) {
        *data = m_recordShadow.data() + offset;
        m_bLocked = true;
        return QVD3D_OK;
    }
    QvD3DGl& gl = *m_pDevice->m_gl;
    GLbitfield access;
    // Tested first, so a lock that asks for both read-only and DISCARD reads the present contents
    // and keeps the storage.
    if (flags & QVD3DLOCK_READONLY) {
        access = GL_MAP_READ_BIT;
    } else if (flags & QVD3DLOCK_DISCARD) {
        // Storage GL no longer reads (invalidating instead makes the driver
        // allocate, and fault in, fresh memory at every DISCARD).
        if (m_dwGlName) m_pDevice->RenameBuffer(*this);
        access = GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT;
    } else if (flags & QVD3DLOCK_NOOVERWRITE) {
        // GL does not wait here; the caller promises to leave alone whatever earlier draws still
        // read.
        access = GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT;
    } else {
        // A plain lock is synchronised: GL waits until pending draws have finished with the
        // buffer. Read access is left out for write-only buffers, whose callers have no use for
        // the old contents.
        access = GL_MAP_WRITE_BIT | ((m_desc.Usage & QVD3DUSAGE_WRITEONLY) ? 0 : GL_MAP_READ_BIT);
    }
    QVGL(gl, BindBuffer)(GL_COPY_WRITE_BUFFER, m_dwGlName);
    void* mapped = QVGL(gl, MapBufferRange)(GL_COPY_WRITE_BUFFER, GLintptr(offset), GLsizeiptr(size), access);
    if (!mapped) {
        qvD3DLog("d3d8: cannot map a buffer (GL error 0x%x)", QVGL(gl, GetError)());
        return QVD3DERR_INVALIDCALL;
    }
    *data = static_cast<uint8_t*>(mapped);
    m_bLocked = true;
    return QVD3D_OK;
}

QvD3DResult QvD3DBuffer::Unlock() {
    if (!m_bLocked) return QVD3DERR_INVALIDCALL;
    // Cleared before the other checks, so a buffer whose device has gone, or whose unmap fails,
    // does not stay locked for good.
    m_bLocked = false;
    if (!m_pDevice) return QVD3DERR_INVALIDCALL;
    if (m_pDevice->m_bRecording) m_pDevice->Record("Unlock");
    if (!m_pDevice->m_gl) return QVD3D_OK;
    QvD3DGl& gl = *m_pDevice->m_gl;
    QVGL(gl, BindBuffer)(GL_COPY_WRITE_BUFFER, m_dwGlName);
    // GL reports here that the memory was lost while mapped, for instance at a display mode
    // change. The contents are then undefined and the caller has to fill the buffer again.
    if (QVGL(gl, UnmapBuffer)(GL_COPY_WRITE_BUFFER) != GL_TRUE) {
        qvD3DLog("d3d8: buffer contents were lost while locked");
        return QVD3DERR_INVALIDCALL;
    }
    return QVD3D_OK;
}

namespace {

// Shared by both kinds of buffer. A length of 0 is an invalid call, while one above the limit is
// reported as lack of memory, which a caller may answer with a smaller request.
QvD3DResult CheckBufferArgs(uint32_t length, uint32_t usage, QvD3DPool pool, const char* what) {
    if (length == 0 || length > MAX_BUFFER_BYTES) {
        qvD3DLog("d3d8: %s of %u bytes refused", what, length);
        return length ? QVD3DERR_OUTOFVIDEOMEMORY : QVD3DERR_INVALIDCALL;
    }
    // Usage bits above the lowest ten are refused instead of ignored.
    if (usage & ~0x3FFu) return QVD3DERR_INVALIDCALL;
    if (pool != QVD3DPOOL_DEFAULT && pool != QVD3DPOOL_MANAGED && pool != QVD3DPOOL_SYSTEMMEM)
        return QVD3DERR_INVALIDCALL;
    if ((usage & QVD3DUSAGE_DYNAMIC) && pool == QVD3DPOOL_MANAGED) {
        qvD3DLog("d3d8: a dynamic %s cannot be managed", what);
        return QVD3DERR_INVALIDCALL;
    }
    return QVD3D_OK;
}

}  // namespace

// Creates the buffer and its storage at once, on GL or, without GL, in plain memory. The device
// notes it in m_buffers without owning it, so that DestroyGlObjects can release the storage of
// buffers still in use.
QvD3DResult QvD3DDevice::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, QvD3DPool pool,
                                            QvD3DVertexBuffer** out) {
    if (!out) return QVD3DERR_INVALIDCALL;
    *out = nullptr;
    if (m_bRecording) Record("CreateVertexBuffer %u 0x%x 0x%x %u", length, usage, fvf, unsigned(pool));
    const QvD3DResult r = CheckBufferArgs(length, usage, pool, "vertex buffer");
    if (!QvD3DSucceeded(r)) return r;
    QvD3DBufferDesc desc{QVD3DFMT_VERTEXDATA, QVD3DRTYPE_VERTEXBUFFER, usage, pool, length, fvf};
    auto* buffer = new QvD3DVertexBuffer(*this, desc);
    if (m_gl) {
        buffer->m_dwGlName = NewStorage(*m_gl, desc);
    } else {
        buffer->m_recordShadow.resize(length);
    }
    m_buffers.push_back(buffer);
    *out = buffer;
    return QVD3D_OK;
}

QvD3DResult QvD3DDevice::CreateIndexBuffer(uint32_t length, uint32_t usage, QvD3DFormat format, QvD3DPool pool,
                                           QvD3DIndexBuffer** out) {
    if (!out) return QVD3DERR_INVALIDCALL;
    *out = nullptr;
    if (m_bRecording) Record("CreateIndexBuffer %u 0x%x %u %u", length, usage, unsigned(format), unsigned(pool));
    // 16-bit indices are assumed further on: DrawList passes GL_UNSIGNED_SHORT and DrawFromBuffers
    // counts 2 bytes an index.
    if (format != QVD3DFMT_INDEX16) {
        qvD3DLog("d3d8: index format %u is not offered (16-bit indices only)", unsigned(format));
        return QVD3DERR_INVALIDCALL;
    }
    const QvD3DResult r = CheckBufferArgs(length, usage, pool, "index buffer");
    if (!QvD3DSucceeded(r)) return r;
    QvD3DBufferDesc desc{format, QVD3DRTYPE_INDEXBUFFER, usage, pool, length, 0};
    auto* buffer = new QvD3DIndexBuffer(*this, desc);
    if (m_gl) {
        buffer->m_dwGlName = NewStorage(*m_gl, desc);
    } else {
        buffer->m_recordShadow.resize(length);
    }
    m_buffers.push_back(buffer);
    *out = buffer;
    return QVD3D_OK;
}

QvD3DResult QvD3DDevice::SetStreamSource(uint32_t stream, QvD3DVertexBuffer* buffer, uint32_t stride) {
    if (m_bRecording) Record("SetStreamSource %u %u", stream, stride);
    // There is one stream, number 0. A stride of 0 is refused along with a buffer because
    // DrawFromBuffers divides the buffer size by it; clearing the stream with a null buffer
    // accepts any stride.
    if (stream != 0 || (buffer && (stride == 0 || stride > m_caps.MaxStreamStride))) return QVD3DERR_INVALIDCALL;
    // The new buffer is referenced before the old one is released. If both are the same and the
    // device holds the last reference, the other order would destroy it while it is being set.
    if (buffer) buffer->AddRef();
    if (m_pStream) m_pStream->Release();
    m_pStream = buffer;
    m_dwStreamStride = stride;
    return QVD3D_OK;
}

QvD3DResult QvD3DDevice::SetIndices(QvD3DIndexBuffer* buffer, uint32_t baseVertex) {
    if (m_bRecording) Record("SetIndices %u", baseVertex);
    // The limit keeps the value positive when DrawIndexedPrimitive converts it to a signed 32-bit
    // base vertex.
    if (baseVertex > 0x7FFFFFFFu) return QVD3DERR_INVALIDCALL;
    // Same order as for the stream: setting the current buffer again must not drop its last
    // reference.
    if (buffer) buffer->AddRef();
    if (m_pIndices) m_pIndices->Release();
    m_pIndices = buffer;
    m_dwBaseVertex = baseVertex;
    return QVD3D_OK;
}

// ---- Frame ----

QvD3DResult QvD3DDevice::CheckDrawable(const char* what) const {
    if (m_bLost) return QVD3DERR_DEVICELOST;
    if (!m_bInScene) {
        qvD3DLog("d3d8: %s outside BeginScene/EndScene", what);
        return QVD3DERR_INVALIDCALL;
    }
    if (m_state.fvf == 0) {
        qvD3DLog("d3d8: %s with no vertex format set", what);
        return QVD3DERR_INVALIDCALL;
    }
    return QVD3D_OK;
}

// Brings GL in line with the device's state just before a draw: framebuffer, fixed states,
// textures, program, then uniforms. Setters mark what changed through the dirty flags, and each
// block compares its values with the shadow. False means that no program could be built and the
// draw must not go out.
bool QvD3DDevice::FlushState() {
    QvD3DGl& gl = *m_gl;
    QvD3DGlShadow& sh = gl.shadow;
    // With caching off every draw sends everything; with an invalid shadow the next successful
    // flush does so once, then marks the shadow valid.
    const bool force = !m_bStateCaching || !sh.valid;
    const auto& rs = m_state.rs;
    // Taken before the blocks below clear the flags, since NotePipeline is run for a changed state
    // only.
    const bool changed = gl.statesDirty || gl.texturesDirty || gl.keyDirty || force || !gl.current;
    // Without a depth buffer the test counts as off even when the render state asks for it.
    const bool depthTest = DepthBound() && rs[QVD3DRS_ZENABLE] != 0;
    // On the back buffer, a draw of screen-space vertices without depth test
    // (the interface's) goes to the colour-only framebuffer: it leaves the depth
    // buffer alone either way, and llvmpipe fills such rectangles on its fast
    // path only in a framebuffer without depth. Draws of 3-D vertices stay with
    // the depth buffer: their quads are seldom screen-aligned rectangles of one
    // depth, and every change of framebuffer makes llvmpipe flush its queued work.
    if (gl.drawFbo == gl.fbo || gl.drawFbo == gl.colorFbo) {
        const bool screen = (m_state.fvf & QVD3DFVF_POSITION_MASK) == QVD3DFVF_XYZRHW;
        const GLuint fbo = screen && !depthTest ? gl.colorFbo : gl.fbo;
        // Outside the dirty block, because a new vertex format alone can change the choice. When a
        // texture is the render target, drawFbo is neither of the two and is left alone.
        if (fbo != gl.drawFbo) QVGL(gl, BindFramebuffer)(GL_FRAMEBUFFER, gl.drawFbo = fbo);
    }
    if (gl.statesDirty || force) {
        if (force || depthTest != sh.depthTest) {
            depthTest ? QVGL(gl, Enable)(GL_DEPTH_TEST) : QVGL(gl, Disable)(GL_DEPTH_TEST);
            sh.depthTest = depthTest;
        }
        const GLenum depthFunc = GlCompare(rs[QVD3DRS_ZFUNC]);
        if (force || depthFunc != sh.depthFunc) QVGL(gl, DepthFunc)(sh.depthFunc = depthFunc);
        const bool depthMask = rs[QVD3DRS_ZWRITEENABLE] != 0;
        // The assignment inside the call stores the new value in the shadow as it is sent, so the
        // two cannot drift apart.
        if (force || depthMask != sh.depthMask) QVGL(gl, DepthMask)((sh.depthMask = depthMask) ? GL_TRUE : GL_FALSE);
        const bool blend = rs[QVD3DRS_ALPHABLENDENABLE] != 0;
        if (force || blend != sh.blend) {
            blend ? QVGL(gl, Enable)(GL_BLEND) : QVGL(gl, Disable)(GL_BLEND);
            sh.blend = blend;
        }
        GLenum src = GlBlend(rs[QVD3DRS_SRCBLEND]), dst = GlBlend(rs[QVD3DRS_DESTBLEND]);
        // The "both" codes set the destination factor from the source one.
        if (rs[QVD3DRS_SRCBLEND] == QVD3DBLEND_BOTHSRCALPHA) src = GL_SRC_ALPHA, dst = GL_ONE_MINUS_SRC_ALPHA;
        if (rs[QVD3DRS_SRCBLEND] == QVD3DBLEND_BOTHINVSRCALPHA) src = GL_ONE_MINUS_SRC_ALPHA, dst = GL_SRC_ALPHA;
        if (force || src != sh.blendSrcRgb || dst != sh.blendDstRgb) {
            QVGL(gl, BlendFuncSeparate)(src, dst, src, dst);
            sh.blendSrcRgb = src, sh.blendDstRgb = dst;
        }
        const GLenum equation = GlBlendOp(rs[QVD3DRS_BLENDOP]);
        if (force || equation != sh.blendEquation) QVGL(gl, BlendEquation)(sh.blendEquation = equation);
        // Bits 0 to 3 are red, green, blue and alpha; a mask of 7 writes colour and leaves the
        // target's alpha as it is.
        const uint32_t mask = rs[QVD3DRS_COLORWRITEENABLE] & 15;
        if (force || mask != sh.colorMask) {
            QVGL(gl, ColorMask)(mask & 1, (mask >> 1) & 1, (mask >> 2) & 1, (mask >> 3) & 1);
            sh.colorMask = mask;
        }
        // Culling is judged on screen. The back buffer is drawn upside down
        // (row 0 at the top), which turns screen-clockwise into GL counter-clockwise.
        const uint32_t cull = rs[QVD3DRS_CULLMODE];
        const bool cullOn = cull == QVD3DCULL_CW || cull == QVD3DCULL_CCW;
        if (force || cullOn != sh.cull) {
            cullOn ? QVGL(gl, Enable)(GL_CULL_FACE) : QVGL(gl, Disable)(GL_CULL_FACE);
            sh.cull = cullOn;
        }
        const GLenum face = cull == QVD3DCULL_CW ? GL_FRONT : GL_BACK;
        // The face is sent only while culling is on. The shadow keeps the last face really sent,
        // so a change made while culling is off is caught when it comes on again.
        if (cullOn && (force || face != sh.cullFace)) QVGL(gl, CullFace)(sh.cullFace = face);
        const uint32_t fill = rs[QVD3DRS_FILLMODE];
        const GLenum polygon = fill == QVD3DFILL_POINT ? GL_POINT : fill == QVD3DFILL_WIREFRAME ? GL_LINE : GL_FILL;
        if (force || polygon != sh.polygonMode) QVGL(gl, PolygonMode)(GL_FRONT_AND_BACK, sh.polygonMode = polygon);
        const QvD3DViewport& v = m_state.viewport;
        if (force || int(v.X) != sh.vpX || int(v.Y) != sh.vpY || int(v.Width) != sh.vpW || int(v.Height) != sh.vpH) {
            QVGL(gl, Viewport)(GLint(v.X), GLint(v.Y), GLsizei(v.Width), GLsizei(v.Height));
            sh.vpX = int(v.X), sh.vpY = int(v.Y), sh.vpW = int(v.Width), sh.vpH = int(v.Height);
        }
        if (force || v.MinZ != sh.depthNear || v.MaxZ != sh.depthFar) {
            QVGL(gl, DepthRange)(v.MinZ, v.MaxZ);
            sh.depthNear = v.MinZ, sh.depthFar = v.MaxZ;
        }
        // Only Clear uses the scissor (its rectangles): draws are never cut by it.
        if (sh.scissor) QVGL(gl, Disable)(GL_SCISSOR_TEST), sh.scissor = false;
        gl.statesDirty = false;
    }
    if (gl.texturesDirty || force) BindStageTextures();
    if (gl.keyDirty || force || !gl.current) {
        const QvD3DProgramKey key = qvD3DMakeKey(m_state);
        // A dirty key may come out equal to the old one, for example when a state was changed and
        // set back; the program lookup is then skipped.
        if (force || !gl.current || !(key == gl.currentKey)) {
            ++m_stats.programLookups;
            auto found = gl.programs.find(key);
            QvD3DProgram* program = found != gl.programs.end() ? &found->second : nullptr;
            if (!program) {
                program = qvD3DBuildProgram(gl, key);
                // keyDirty stays set, and an invalid shadow stays invalid, so the next draw tries
                // again instead of running with the wrong program.
                if (!program) return false;
                ++m_stats.programsBuilt;
            }
            // For a cached program this points into gl.programs, so the entry has to stay where it
            // is for as long as it is current.
            gl.current = program;
            gl.currentKey = key;
        }
        gl.keyDirty = false;
    }
    if (force || sh.program != gl.current->name) QVGL(gl, UseProgram)(sh.program = gl.current->name);
    // Forgets what the program was last sent, so that the upload below passes on all its values;
    // uniforms belong to the program and outlive a switch to another one.
    if (force) {
        gl.current->versions.fill(0);
        // Emptied, not freed: every value is sent again without allocating.
        for (std::vector<float>& values : gl.current->sent) values.clear();
    }
    qvD3DUploadUniforms(gl, *gl.current, m_state, m_dwWidth, m_dwHeight);
    sh.valid = true;
    if (changed) NotePipeline();
    return true;
}

// Counts the distinct combinations of program, fixed states, vertex format, target format and
// texture properties that draws have used. Each is reduced to a 64-bit hash, and a hash not seen
// before raises the counter. Only statistics depend on it, so two states with the same hash would
// merely be counted as one. It reads the shadow and therefore has to run after the states were
// flushed.
void QvD3DDevice::NotePipeline() {
    QvD3DGl& gl = *m_gl;
    const QvD3DGlShadow& sh = gl.shadow;
    uint64_t h = QvD3DProgramKeyHash{}(gl.currentKey);
    // Multiplication carries changes towards the high bits only; the shift folds them back, so
    // values placed high in the word affect the low bits too.
    auto mix = [&h](uint64_t v) { h = (h ^ v) * 0x100000001B3ull; h ^= h >> 31; };
    // A switch that is off leaves its settings out (GL ignores them then).
    mix(uint64_t(sh.depthTest) | uint64_t(sh.depthTest && sh.depthMask) << 1 | uint64_t(sh.blend) << 2 |
        uint64_t(sh.cull) << 3 | uint64_t(sh.colorMask) << 4 | uint64_t(sh.depthTest ? sh.depthFunc : 0) << 8 |
        uint64_t(sh.cull ? sh.cullFace : 0) << 24 | uint64_t(sh.polygonMode) << 40);
    if (sh.blend) mix(uint64_t(sh.blendSrcRgb) | uint64_t(sh.blendDstRgb) << 16 | uint64_t(sh.blendEquation) << 32);
    mix(uint64_t(m_state.fvf) | uint64_t(m_pColorTarget ? uint32_t(m_pColorTarget->m_desc.Format) : 0u) << 32);
    for (uint32_t i = 0; i < QVD3D_MAX_STAGES; ++i) {
        // A texture left bound on a stage the program does not sample is no part of it.
        const QvD3DTexture* texture = m_stageTextures[i];
        if (!texture || !qvD3DKeySamplesStage(gl.currentKey, i)) continue;
        const auto& t = m_state.tss[i];
        // True for powers of two: 256 & 255 is 0, while 640 & 639 is 512. Zero is excluded by hand
        // because it would pass the bit test.
        auto pot = [](uint32_t v) { return v != 0 && (v & (v - 1)) == 0; };
        mix(uint64_t(i) | uint64_t(texture->m_desc.Format) << 8 | uint64_t(texture->m_bCompressed) << 40 |
            uint64_t(pot(texture->m_desc.Width) && pot(texture->m_desc.Height)) << 41 |
            uint64_t(texture->m_levels.size() > 1) << 42);
        mix(uint64_t(t[QVD3DTSS_MAGFILTER]) | uint64_t(t[QVD3DTSS_MINFILTER]) << 8 |
            uint64_t(t[QVD3DTSS_MIPFILTER]) << 16 | uint64_t(t[QVD3DTSS_ADDRESSU]) << 24 |
            uint64_t(t[QVD3DTSS_ADDRESSV]) << 32);
    }
    // insert reports whether the hash was new.
    if (gl.pipelines.insert(h).second) ++m_stats.pipelinesFirstDrawn;
}

// Draws from caller memory. The vertices are copied into the ring before this returns, so the
// caller may reuse its array at once.
QvD3DResult QvD3DDevice::DrawPrimitiveUP(QvD3DPrimitiveType type, uint32_t primitiveCount, const void* vertices,
                                         uint32_t stride) {
    if (m_bRecording) Record("DrawPrimitiveUP %u %u %u", unsigned(type), primitiveCount, stride);
    const uint32_t vertexCount = VertexCount(type, primitiveCount);
    if (type < QVD3DPT_POINTLIST || type > QVD3DPT_TRIANGLEFAN || !vertices || primitiveCount > m_caps.MaxPrimitiveCount)
        return QVD3DERR_INVALIDCALL;
    return DrawUser(type, primitiveCount, vertices, vertexCount, stride, nullptr, 0, 0);
}

QvD3DResult QvD3DDevice::DrawIndexedPrimitiveUP(QvD3DPrimitiveType type, uint32_t minIndex, uint32_t vertexCount,
                                                uint32_t primitiveCount, const void* indices, QvD3DFormat indexFormat,
                                                const void* vertices, uint32_t stride) {
    if (m_bRecording)
        Record("DrawIndexedPrimitiveUP %u %u %u %u %u", unsigned(type), minIndex, vertexCount, primitiveCount, stride);
    // minIndex is tested before it is subtracted, so 0x10000 - minIndex cannot wrap. Together the
    // two tests keep the highest vertex number within 65,535, the largest a 16-bit index can name.
    if (type < QVD3DPT_POINTLIST || type > QVD3DPT_TRIANGLEFAN || !vertices || !indices ||
        primitiveCount > m_caps.MaxPrimitiveCount || indexFormat != QVD3DFMT_INDEX16 || vertexCount == 0 ||
        minIndex > 0xFFFF || vertexCount > 0x10000 - minIndex)
        return QVD3DERR_INVALIDCALL;
    const uint32_t indexCount = VertexCount(type, primitiveCount);
    const auto* idx = static_cast<const uint16_t*>(indices);
    // Only the given vertex range is copied, so an index outside it would read other data in the
    // ring. With minIndex 100 and vertexCount 4, indices 100 to 103 pass.
    for (uint32_t i = 0; i < indexCount; ++i) {
        if (idx[i] < minIndex || idx[i] >= minIndex + vertexCount) {
            qvD3DLog("d3d8: index %u at %u lies outside vertices %u..%u", idx[i], i, minIndex, minIndex + vertexCount - 1);
            return QVD3DERR_INVALIDCALL;
        }
    }
    // Only the vertices in use are streamed; the base vertex moves them back into place.
    const auto* first = static_cast<const uint8_t*>(vertices) + size_t(minIndex) * stride;
    return DrawUser(type, primitiveCount, first, vertexCount, stride, idx, indexCount, minIndex);
}

// Common end of both user-memory draws: state first, then vertices into the vertex ring, layout,
// indices into the index ring, and the draw. `indices` is null for a plain draw. Without GL the
// arguments are still checked, so the results for bad ones are the same.
QvD3DResult QvD3DDevice::DrawUser(QvD3DPrimitiveType type, uint32_t primitiveCount, const void* vertices,
                                  uint32_t vertexCount, uint32_t stride, const uint16_t* indices, uint32_t indexCount,
                                  uint32_t minIndex) {
    const QvD3DResult check = CheckDrawable("a draw");
    if (!QvD3DSucceeded(check)) return check;
    // A larger stride is fine, as the extra bytes are skipped. The stride must also not be 0,
    // since it serves as the ring's alignment and as a divisor below.
    if (stride < QvD3DFvfStride(m_state.fvf) || stride > 0xFFFF) {
        qvD3DLog("d3d8: stride %u is below the vertex size %u", stride, QvD3DFvfStride(m_state.fvf));
        return QVD3DERR_INVALIDCALL;
    }
    if (primitiveCount == 0) return QVD3D_OK;
    if (!m_gl) return QVD3D_OK;
    QvD3DGl& gl = *m_gl;
    if (!FlushState()) return QVD3DERR_INVALIDCALL;
    const size_t bytes = size_t(vertexCount) * stride;
    // Bound before the two ring calls because they act on the target's current binding.
    BindArray(gl, gl.vertexRing.name);
    // The stride is the alignment, so the block starts on a whole vertex counted from the start of
    // the ring. The attribute pointers can then stay at offset 0, and draws of the same format and
    // stride follow one another without a new layout.
    const size_t offset = RingReserve(gl, gl.vertexRing, bytes, stride, m_stats);
    if (!RingWrite(gl, gl.vertexRing, offset, vertices, bytes)) return QVD3DERR_INVALIDCALL;
    SetLayout(gl, gl.vertexRing.name, m_state.fvf, stride, false);
    const GLint firstVertex = GLint(offset / stride);
    if (!indices) {
        DrawList(gl, GlMode(type), GLsizei(vertexCount), false, 0, firstVertex, 0);
    } else {
        const size_t indexBytes = size_t(indexCount) * 2;
        BindElements(gl, gl.indexRing.name);
        const size_t indexOffset = RingReserve(gl, gl.indexRing, indexBytes, 2, m_stats);
        if (!RingWrite(gl, gl.indexRing, indexOffset, indices, indexBytes)) return QVD3DERR_INVALIDCALL;
        // Moves index minIndex onto the first copied vertex. With vertices at byte 2400, stride 24
        // and minIndex 30, firstVertex is 100 and the base is 70, so index 30 reads vertex 100.
        // The base may be negative, as at firstVertex 0, where it is -30; the sum still is not.
        DrawList(gl, GlMode(type), GLsizei(indexCount), true, indexOffset, 0, firstVertex - GLint(minIndex));
    }
    ++m_stats.draws;
    // Indexed draws count their indices, so a vertex used by several triangles is counted each
    // time.
    m_stats.verticesDrawn += indices ? indexCount : vertexCount;
    m_stats.primitivesDrawn += primitiveCount;
    return QVD3D_OK;
}

QvD3DResult QvD3DDevice::DrawPrimitive(QvD3DPrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) {
    if (m_bRecording) Record("DrawPrimitive %u %u %u", unsigned(type), startVertex, primitiveCount);
    if (type < QVD3DPT_POINTLIST || type > QVD3DPT_TRIANGLEFAN || primitiveCount > m_caps.MaxPrimitiveCount)
        return QVD3DERR_INVALIDCALL;
    return DrawFromBuffers(type, primitiveCount, false, startVertex, 0);
}

// The two unnamed arguments, which describe the vertex range in use, play no part here. The base
// vertex comes from the last SetIndices call.
QvD3DResult QvD3DDevice::DrawIndexedPrimitive(QvD3DPrimitiveType type, uint32_t, uint32_t, uint32_t startIndex,
                                              uint32_t primitiveCount) {
    if (m_bRecording) Record("DrawIndexedPrimitive %u %u %u", unsigned(type), startIndex, primitiveCount);
    if (type < QVD3DPT_POINTLIST || type > QVD3DPT_TRIANGLEFAN || primitiveCount > m_caps.MaxPrimitiveCount)
        return QVD3DERR_INVALIDCALL;
    return DrawFromBuffers(type, primitiveCount, true, startIndex, int32_t(m_dwBaseVertex));
}

// Common end of the draws from device buffers; `start` counts indices for an indexed draw and
// vertices otherwise. The checks run before the test for GL, so a device without it refuses the
// same calls.
QvD3DResult QvD3DDevice::DrawFromBuffers(QvD3DPrimitiveType type, uint32_t primitiveCount, bool indexed,
                                         uint32_t start, int32_t baseVertex) {
    const QvD3DResult check = CheckDrawable("a draw");
    if (!QvD3DSucceeded(check)) return check;
    if (!m_pStream || (indexed && !m_pIndices)) {
        qvD3DLog("d3d8: draw with no %s set", m_pStream ? "index buffer" : "vertex stream");
        return QVD3DERR_INVALIDCALL;
    }
    if (m_dwStreamStride < QvD3DFvfStride(m_state.fvf)) {
        qvD3DLog("d3d8: stream stride %u is below the vertex size %u", m_dwStreamStride, QvD3DFvfStride(m_state.fvf));
        return QVD3DERR_INVALIDCALL;
    }
    // GL does not allow drawing from a buffer that is mapped.
    if (m_pStream->IsLocked() || (indexed && m_pIndices->IsLocked())) {
        qvD3DLog("d3d8: draw from a locked buffer");
        return QVD3DERR_INVALIDCALL;
    }
    // 64-bit, so that a large start plus the count cannot wrap round and pass the check. An index
    // buffer of 600 bytes holds 300 indices: 100 listed triangles fit from index 0, but from index
    // 3 they would need 303.
    const uint64_t count = VertexCount(type, primitiveCount);
    const uint64_t available = indexed ? m_pIndices->m_desc.Size / 2 : m_pStream->m_desc.Size / m_dwStreamStride;
    if (uint64_t(start) + count > available) {
        qvD3DLog("d3d8: draw of %llu %s from %u runs past the buffer's %llu",
                 static_cast<unsigned long long>(count), indexed ? "indices" : "vertices", start,
                 static_cast<unsigned long long>(available));
        return QVD3DERR_INVALIDCALL;
    }
    if (primitiveCount == 0 || !m_gl) return QVD3D_OK;
    QvD3DGl& gl = *m_gl;
    if (!FlushState()) return QVD3DERR_INVALIDCALL;
    // Uses the storage the buffer has now; a DISCARD lock since the last draw will have changed
    // the name, and the layout is then set again.
    SetLayout(gl, m_pStream->m_dwGlName, m_state.fvf, m_dwStreamStride, false);
    if (indexed) {
        // Comes after the state flush and layout, right before the draw, since a user-memory draw
        // may have left the index ring bound.
        BindElements(gl, m_pIndices->m_dwGlName);
        DrawList(gl, GlMode(type), GLsizei(count), true, size_t(start) * 2, 0, baseVertex);
    } else {
        DrawList(gl, GlMode(type), GLsizei(count), false, 0, GLint(start), 0);
    }
    ++m_stats.draws;
    m_stats.verticesDrawn += count;
    m_stats.primitivesDrawn += primitiveCount;
    return QVD3D_OK;
}

// Clears the chosen buffers inside the viewport, or inside each rectangle cut to the viewport.
// GL's own clear ignores the viewport, so the scissor does the cutting; it stays on afterwards,
// and FlushState or Present switches it off.
QvD3DResult QvD3DDevice::Clear(uint32_t rectCount, const QvD3DRect* rects, uint32_t flags, QvD3DColor color, float z,
                               uint32_t stencil) {
    if (m_bRecording) Record("Clear %u 0x%x 0x%08x %g %u", rectCount, flags, color, double(z), stencil);
    if ((rectCount && !rects) || (flags & ~7u) || flags == 0) return QVD3DERR_INVALIDCALL;
    if ((flags & (QVD3DCLEAR_ZBUFFER | QVD3DCLEAR_STENCIL)) && !DepthBound()) {
        qvD3DLog("d3d8: clear of a depth buffer the target does not have");
        return QVD3DERR_INVALIDCALL;
    }
    if (m_bLost) return QVD3DERR_DEVICELOST;
    if (!m_gl) return QVD3D_OK;
    QvD3DGl& gl = *m_gl;
    QvD3DGlShadow& sh = gl.shadow;
    GLbitfield mask = 0;
    if (flags & QVD3DCLEAR_TARGET) {
        // The colour is packed as 0xAARRGGBB: 0xFF804000 gives red 128/255, green 64/255, blue 0
        // and alpha 1.
        QVGL(gl, ClearColor)(((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f, (color & 0xFF) / 255.0f,
                             ((color >> 24) & 0xFF) / 255.0f);
        // GL applies the colour write mask to clears, while this interface does not, so the mask
        // is opened first. The depth mask below is treated the same way.
        if (sh.colorMask != 15 || !sh.valid) QVGL(gl, ColorMask)(1, 1, 1, 1), sh.colorMask = 15;
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & QVD3DCLEAR_ZBUFFER) {
        QVGL(gl, ClearDepth)(std::clamp(z, 0.0f, 1.0f));
        if (!sh.depthMask || !sh.valid) QVGL(gl, DepthMask)(GL_TRUE), sh.depthMask = true;
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (flags & QVD3DCLEAR_STENCIL) {
        QVGL(gl, ClearStencil)(GLint(stencil & 0xFF));
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    gl.statesDirty = true;   // the masks may differ from the render states now
    // The colour-only framebuffer has no depth buffer to clear. The full one shares its colour
    // texture, so a single clear there covers colour and depth together.
    if (gl.drawFbo == gl.colorFbo && (mask & (GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT)))
        QVGL(gl, BindFramebuffer)(GL_FRAMEBUFFER, gl.drawFbo = gl.fbo);
    if (!sh.scissor) QVGL(gl, Enable)(GL_SCISSOR_TEST), sh.scissor = true;
    const QvD3DViewport& v = m_state.viewport;
    // Taken over without flipping y, because row 0 of the back buffer is the top row in GL as
    // well.
    const int vx0 = int(v.X), vy0 = int(v.Y), vx1 = int(v.X + v.Width), vy1 = int(v.Y + v.Height);
    if (rectCount == 0) {
        QVGL(gl, Scissor)(vx0, vy0, vx1 - vx0, vy1 - vy0);
        QVGL(gl, Clear)(mask);
    }
    for (uint32_t i = 0; i < rectCount; ++i) {
        // Keeps the overlap of rectangle and viewport: x from -10 to 700 in a viewport of 0 to 640
        // clears 0 to 640.
        const int x0 = std::max(vx0, rects[i].x1), y0 = std::max(vy0, rects[i].y1);
        const int x1 = std::min(vx1, rects[i].x2), y1 = std::min(vy1, rects[i].y2);
        // A negative width or height would be a GL error and leave the previous scissor in force,
        // so rectangles without overlap are passed over.
        if (x0 >= x1 || y0 >= y1) continue;
        QVGL(gl, Scissor)(x0, y0, x1 - x0, y1 - y0);
        QVGL(gl, Clear)(mask);
    }
    return QVD3D_OK;
}

// Copies the back buffer to the window, scaled if the sizes differ, and swaps. Without a window
// context there is nothing to show, and the queued commands are merely flushed to GL.
QvD3DResult QvD3DDevice::Present() {
    if (m_bRecording) Record("Present");
    if (m_bLost) return QVD3DERR_DEVICELOST;
    if (!m_gl) return QVD3D_OK;
    QvD3DGl& gl = *m_gl;
    if (gl.sdlContext) {
        const double start = qvSysThreadCpuSeconds();
        int w = 0, h = 0;
        // The surface's own pixels (more than the client size on dense screens).
        if (!qvSysWindowDrawableSize(m_pWindow, w, h) && !qvSysWindowClientSize(m_pWindow, w, h))
            w = int(m_dwWidth), h = int(m_dwHeight);
        // The scissor cuts blits as well, and a Clear may have left it on; the window would then
        // get only part of the picture.
        if (gl.shadow.scissor) QVGL(gl, Disable)(GL_SCISSOR_TEST), gl.shadow.scissor = false;
        QVGL(gl, BindFramebuffer)(GL_DRAW_FRAMEBUFFER, 0);
        // Row 0 of the back buffer is the top row; the window's row 0 is the bottom one.
        QVGL(gl, BlitFramebuffer)(0, 0, GLint(m_dwWidth), GLint(m_dwHeight), 0, h, w, 0, GL_COLOR_BUFFER_BIT,
                                  GL_NEAREST);
        qvD3DSwap(gl, m_bVsync);
        (void)BindTarget();
        m_stats.presentCpuSeconds += qvSysThreadCpuSeconds() - start;
    } else {
        QVGL(gl, Flush)();
    }
    return QVD3D_OK;
}

// Fills `pixels` with width times height words, top row first. False means the words are all zero
// and are no picture, either because there is no GL or because the read failed.
bool QvD3DDevice::ReadBackBuffer(std::vector<uint32_t>& pixels) {
    const size_t count = size_t(m_dwWidth) * m_dwHeight;
    if (!m_gl) {
        pixels.assign(count, 0);
        return false;
    }
    // The read writes every word: a buffer kept from the last frame is not
    // cleared first (a frame's worth of stores). A GL error leaves zeros.
    pixels.resize(count);
    QvD3DGl& gl = *m_gl;
    // Only the read binding changes, so draws keep going to the framebuffer recorded in drawFbo.
    QVGL(gl, BindFramebuffer)(GL_READ_FRAMEBUFFER, gl.fbo);
    QVGL(gl, PixelStorei)(GL_PACK_ALIGNMENT, 4);
    // This format and type give words of the form 0xAARRGGBB whatever the byte order of the
    // machine. Rows are 4 bytes a pixel, so the alignment of 4 adds no padding and the rows lie
    // back to back in the vector.
    QVGL(gl, ReadPixels)(0, 0, GLsizei(m_dwWidth), GLsizei(m_dwHeight), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                         pixels.data());
    if (QVGL(gl, GetError)() == GL_NO_ERROR) return true;
    std::fill(pixels.begin(), pixels.end(), 0u);
    return false;
}
