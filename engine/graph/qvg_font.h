#pragma once
// The debug font: plain ASCII text for diagnostics drawn straight on the
// Direct3D 8-style layer, apart from the user-interface fonts. The printable
// characters 32..126 are rendered once with FreeType (antialiased, from the
// monospace face installed with the system) into one A4R4G4B4 atlas; each
// character is then a textured pre-transformed quad, at most 50 a draw call.
// Characters from 127 up have no glyph and are drawn as the replacement glyph
// '?'. Main thread only.
#include "qv_d3d8_device.h"

#include <array>
#include <cstdint>

namespace qv_graph_dx8 {

class CD3DFont {
public:
    static constexpr uint32_t BOLD = 1, ITALIC = 2, ZENABLE = 4;   // construction flags
    static constexpr uint32_t FILTERED = 4;                        // DrawText flag: linear filtering
    static constexpr uint32_t FVF = 0x144;                         // XYZRHW | DIFFUSE | TEX1
    static constexpr uint32_t VERTEX_SIZE = 28;
    static constexpr uint32_t MAX_CHARS = 50;                      // a vertex buffer's worth
    static constexpr uint32_t FIRST_CHAR = 32, LAST_CHAR = 126;
    static constexpr char REPLACEMENT = '?';
    // The alpha test's reference: fragments less opaque are not drawn.
    static constexpr uint32_t ALPHA_REF = 0x08;

    CD3DFont(const char* faceName, int32_t height, uint32_t flags = 0);
    ~CD3DFont();
    CD3DFont(const CD3DFont&) = delete;
    CD3DFont& operator=(const CD3DFont&) = delete;

    // The texture and the glyph table on a device (its device objects' creation).
    QvD3DResult BuildTexture(QvD3DDevice* device);
    // The vertex buffer and the state blocks (after creation and each reset).
    QvD3DResult CreateBuffers();
    void ReleaseBuffers();
    // Releases the texture and forgets the device.
    void ReleaseTexture();

    // Width and height in pixels of a text (the widest line, the rows).
    QvD3DResult MeasureText(const char* text, int32_t size[2]) const;
    // Draws at screen pixel (x, y) in ARGB colour; the device's state is as before afterwards.
    QvD3DResult DrawText(float x, float y, uint32_t color, const char* text, uint32_t flags = 0);

    const char* GetFaceName() const { return m_strFontName; }
    uint32_t GetTextureSize() const { return m_dwTexWidth; }
    float GetTextScale() const { return m_fTextScale; }
    // The glyph rectangle {left, top, right, bottom} (0..1) of a character 32..126.
    const std::array<float, 4>& GetGlyph(char c) const;
    bool HasBuffers() const { return m_pVB != nullptr; }
    // The atlas (borrowed; null without device objects).
    QvD3DTexture* GetTexture() const { return m_pTexture; }

    // The atlas size a height asks for: above 40 points 1024, above 20 512, else 256.
    static uint32_t WantedTextureSize(int32_t height);

private:
    static constexpr uint32_t GLYPHS = LAST_CHAR - FIRST_CHAR + 1;
    uint32_t GlyphIndex(unsigned char c) const;

    char m_strFontName[80] = {};
    int32_t m_dwFontHeight = 0;
    uint32_t m_dwFontFlags = 0;
    QvD3DDevice* m_pd3dDevice = nullptr;
    QvD3DTexture* m_pTexture = nullptr;
    QvD3DVertexBuffer* m_pVB = nullptr;
    uint32_t m_dwTexWidth = 0, m_dwTexHeight = 0;
    float m_fTextScale = 1.0f;
    std::array<std::array<float, 4>, GLYPHS> m_fTexCoords{};
    uint32_t m_dwSavedStateBlock = 0;
    uint32_t m_dwDrawTextStateBlock = 0;
};

}  // namespace qv_graph_dx8
