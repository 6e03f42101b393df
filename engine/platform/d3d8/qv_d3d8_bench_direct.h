#pragma once
// The yardstick for the device's benchmarks: the same small quads with the
// same state changes drawn by a minimal program calling OpenGL directly, in
// its own headless context with an FBO. Bench builds only; no GL type here.
#include <cstdint>
#include <memory>

class QvD3DDirectGlBench {
public:
    // Null when no GL context can be made.
    static std::unique_ptr<QvD3DDirectGlBench> Create(uint32_t width, uint32_t height);
    ~QvD3DDirectGlBench();
    QvD3DDirectGlBench(const QvD3DDirectGlBench&) = delete;
    QvD3DDirectGlBench& operator=(const QvD3DDirectGlBench&) = delete;

    // Draws `count` quads of `size` pixels (two triangles each, XYZRHW-style
    // vertices with a colour, streamed per draw). With churn, blending flips
    // every draw and the alpha-tested program every eighth, as the device
    // benchmark does. Then reads one pixel back so the work is finished.
    uint32_t DrawQuads(int count, float size, bool churn);

private:
    QvD3DDirectGlBench() = default;
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
