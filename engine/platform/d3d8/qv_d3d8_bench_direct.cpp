/*
 * Sets up a private OpenGL context once and then streams small coloured quads through it. Create
 * builds the framebuffer, vertex array, vertex buffer and two programs and leaves them bound, and
 * DrawQuads relies on those bindings, changing just the program and the blend switch. Vertices go
 * into one buffer used as a ring, whose write position carries over from one DrawQuads call to the
 * next. The destructor deletes the GL objects before the context that holds them.
 */
#include "qv_d3d8_bench_direct.h"

#include "qv_d3d8_impl.h"

#include <cstring>

struct QvD3DDirectGlBench::Impl {
    QvD3DGl gl;
    uint64_t calls = 0;
    GLuint fbo = 0, color = 0, vao = 0, vbo = 0, programs[2] = {0, 0};
    GLint screen[2] = {-1, -1};
    // ringOffset is the byte position of the next write. A quad takes 6 * 20 = 120 bytes, so 34952
    // quads fit in the 4 MiB before the ring starts over.
    size_t ringSize = 4u << 20, ringOffset = 0;
    uint32_t width = 0, height = 0;
};

namespace {

// u_screen holds an offset and a scale. With -0.5 and 2/64, x = 0 becomes 0.5 * 2/64 - 1 =
// -0.984375, the centre of the first pixel, so whole coordinates name pixel centres. The rhw in
// a_pos.w is not used.
constexpr const char* VERTEX = R"(#version 330 core
in vec4 a_pos; in vec4 a_color; uniform vec4 u_screen; out vec4 v_color;
void main() { gl_Position = vec4((a_pos.xy - u_screen.xy) * u_screen.zw - 1.0, a_pos.z, 1.0); v_color = a_color; }
)";
constexpr const char* FRAGMENT_PLAIN = R"(#version 330 core
in vec4 v_color; out vec4 o_color; void main() { o_color = v_color; }
)";
constexpr const char* FRAGMENT_TESTED = R"(#version 330 core
in vec4 v_color; out vec4 o_color; uniform float u_ref;
void main() { if (floor(v_color.a * 255.0 + 0.5) < u_ref) discard; o_color = v_color; }
)";

GLuint Build(QvD3DGl& gl, const char* fragment) {
    auto compile = [&](GLenum type, const char* text) {
        const GLuint s = gl.fn.CreateShader(type);
        gl.fn.ShaderSource(s, 1, &text, nullptr);
        gl.fn.CompileShader(s);
        return s;
    };
    const GLuint vs = compile(GL_VERTEX_SHADER, VERTEX), fs = compile(GL_FRAGMENT_SHADER, fragment);
    const GLuint p = gl.fn.CreateProgram();
    gl.fn.AttachShader(p, vs);
    gl.fn.AttachShader(p, fs);
    // Attribute locations take effect at link time, so they must be bound before LinkProgram. They
    // match the indices 0 and 1 that Create sets up.
    gl.fn.BindAttribLocation(p, 0, "a_pos");
    gl.fn.BindAttribLocation(p, 1, "a_color");
    gl.fn.LinkProgram(p);
    // A shader attached to a program is only marked here; GL frees it together with the program.
    gl.fn.DeleteShader(vs);
    gl.fn.DeleteShader(fs);
    return p;
}

// 20 bytes without padding. The colour sits at offset 16, which Create passes to
// VertexAttribPointer, so a change here must be made there too.
struct Vertex { float x, y, z, rhw; uint32_t color; };

}  // namespace

std::unique_ptr<QvD3DDirectGlBench> QvD3DDirectGlBench::Create(uint32_t width, uint32_t height) {
    std::unique_ptr<QvD3DDirectGlBench> bench(new QvD3DDirectGlBench());
    bench->m_impl = std::make_unique<Impl>();
    Impl& m = *bench->m_impl;
    m.gl.calls = &m.calls;
    m.width = width;
    m.height = height;
    // The context comes first because creating it also chooses the loader through which Load finds
    // the entry points.
    if (!qvD3DCreateContext(m.gl, nullptr) || !m.gl.Load()) return nullptr;
    auto& f = m.gl.fn;
    f.GenFramebuffers(1, &m.fbo);
    f.BindFramebuffer(GL_FRAMEBUFFER, m.fbo);
    // The device's back buffer as its screen-space draws without depth see it:
    // a texture of B, G, R, A bytes and no depth buffer.
    f.GenTextures(1, &m.color);
    f.BindTexture(GL_TEXTURE_2D, m.color);
    f.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(width), GLsizei(height), 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    f.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m.color, 0);
    f.Viewport(0, 0, GLsizei(width), GLsizei(height));
    f.GenVertexArrays(1, &m.vao);
    f.BindVertexArray(m.vao);
    f.GenBuffers(1, &m.vbo);
    f.BindBuffer(GL_ARRAY_BUFFER, m.vbo);
    f.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(m.ringSize), nullptr, GL_STREAM_DRAW);
    f.VertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
    // GL_BGRA as the size makes GL read the bytes as B, G, R, A, so a little-endian 0xAARRGGBB
    // word needs no swizzle in the shader.
    f.VertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(16));
    f.EnableVertexAttribArray(0);
    f.EnableVertexAttribArray(1);
    m.programs[0] = Build(m.gl, FRAGMENT_PLAIN);
    m.programs[1] = Build(m.gl, FRAGMENT_TESTED);
    for (int i = 0; i < 2; ++i) {
        f.UseProgram(m.programs[i]);
        m.screen[i] = f.GetUniformLocation(m.programs[i], "u_screen");
        // Uniform calls write to the program in use, hence UseProgram first.
        f.Uniform4f(m.screen[i], -0.5f, -0.5f, 2.0f / float(width), 2.0f / float(height));
        if (i == 1) f.Uniform1f(f.GetUniformLocation(m.programs[i], "u_ref"), 1.0f);
    }
    f.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    return bench;
}

QvD3DDirectGlBench::~QvD3DDirectGlBench() {
    if (!m_impl) return;
    auto& f = m_impl->gl.fn;
    if (f.DeleteProgram) {
        f.DeleteProgram(m_impl->programs[0]);
        f.DeleteProgram(m_impl->programs[1]);
        f.DeleteBuffers(1, &m_impl->vbo);
        f.DeleteVertexArrays(1, &m_impl->vao);
        f.DeleteTextures(1, &m_impl->color);
        f.DeleteFramebuffers(1, &m_impl->fbo);
    }
    qvD3DDestroyContext(m_impl->gl);
}

// The size must be at least one pixel below both width and height, because the position is taken
// modulo the difference.
uint32_t QvD3DDirectGlBench::DrawQuads(int count, float size, bool churn) {
    Impl& m = *m_impl;
    auto& f = m.gl.fn;
    qvD3DMakeCurrent(m.gl);
    f.UseProgram(m.programs[0]);
    int current = 0;
    for (int i = 0; i < count; ++i) {
        if (churn) {
            if (i % 2) f.Enable(GL_BLEND);
            else f.Disable(GL_BLEND);
            // Draws 0 to 7 use the plain program, 8 to 15 the tested one, 16 to 23 the plain one
            // again.
            const int program = (i / 8) % 2;
            if (program != current) f.UseProgram(m.programs[current = program]);
        }
        // In a 640 by 480 target with size 8, quad 100 lands at x = 700 % 632 = 68 and y = 300 %
        // 472 = 300.
        const float x = float((i * 7) % int(m.width - size)), y = float((i * 3) % int(m.height - size));
        // The product wraps at 32 bits and the shift leaves 24, so alpha is 0x80 for every quad
        // and passes the alpha test against 1. Quad 1 gets 0x809E3779.
        const uint32_t c = 0x80000000u | uint32_t(i * 2654435761u >> 8);
        const Vertex v[6] = {{x, y, 0.5f, 1, c}, {x + size, y, 0.5f, 1, c}, {x, y + size, 0.5f, 1, c},
                             {x, y + size, 0.5f, 1, c}, {x + size, y, 0.5f, 1, c}, {x + size, y + size, 0.5f, 1, c}};
        // Respecifying the buffer gives it fresh storage while pending draws keep the old one. The
        // unsynchronised map below depends on this: without it, a wrapped write could overwrite
        // vertices the GPU has yet to read.
        if (m.ringOffset + sizeof v > m.ringSize) {
            f.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(m.ringSize), nullptr, GL_STREAM_DRAW);
            m.ringOffset = 0;
        }
        void* p = f.MapBufferRange(GL_ARRAY_BUFFER, GLintptr(m.ringOffset), sizeof v,
                                   GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
        std::memcpy(p, v, sizeof v);
        f.UnmapBuffer(GL_ARRAY_BUFFER);
        // The offset is a multiple of 120, so the division is exact: the second quad starts at
        // vertex 120 / 20 = 6.
        f.DrawArrays(GL_TRIANGLES, GLint(m.ringOffset / sizeof(Vertex)), 6);
        m.ringOffset += sizeof v;
    }
    uint32_t pixel = 0;
    f.ReadPixels(0, 0, 1, 1, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, &pixel);
    return pixel;
}
