#pragma once
// SFloatNumber: one floating number (a damage or heal figure, or a short
// combat message) over a creature, as a producer hands it to the floating
// numbers, and the seam the producers write to. The damage show and the
// presentation events fill the first eleven fields and call AddNumber on the
// sink the presentation root holds; the floating numbers own the rest.
// Main thread only.
#include <cstdint>
#include <string>
#include <vector>

namespace ui {
class QvUiWidget;
}

// One glyph of a number as it is drawn: its place among the number's
// characters, the part of its atlas cell its quad spans (fractions of the
// cell from the cell's left and top edges) and that part's texture
// coordinates.
struct SFloatGlyph {
    int32_t nColumn = 0;
    float fLeft = 0, fTop = 0, fRight = 1, fBottom = 1;
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
};

struct SFloatNumber {
    // -- Filled by the producer ---------------------------------------------
    // Exactly one float-info kind bit: below 0x400 the player's own numbers,
    // from 0x400 up the target's.
    uint32_t dwKind = 0;
    // 1: glyphs from the number atlas; any other value: a line of text.
    int32_t nDisplay = 1;
    // 1 rise, 2 fall, 3 drift right, 4 drift left, 5 arc.
    int32_t nMovement = 1;
    float fLife = 2.0f;    // seconds from birth to removal
    float fSpeed = 20.0f;  // world units per second
    uint32_t dwColor = 0xFFFFFFFF;  // ARGB; alpha is replaced by the fade
    float afPos[3] = {0, 0, 0};     // world anchor, z up
    bool bPop = false;              // enlarged at birth, started 10 higher
    float fGlyphWidth = 6.0f;
    float fGlyphHeight = 8.0f;
    std::string strText;  // engine code page bytes

    // -- Kept by the floating numbers ---------------------------------------
    float fRemaining = 0;
    std::vector<std::string> vecCharacters;
    // The characters the glyph table lists, looked up when the number is
    // added (and again when the table changes), not every frame.
    std::vector<SFloatGlyph> vecGlyphs;
    // The same number's quads on the number page: a quad for each run of
    // its glyphs over its strip, or a quad a glyph from the page's copy of
    // the atlas; bAtlasOnly when a glyph's cell reaches past the atlas, which
    // only the atlas can draw. When a strip has several runs, one more quad
    // after them spans them all (its texels beyond the runs' are blank, and
    // fBlankTexels counts them): a frame draws it instead of the runs when
    // the number is small enough on the screen.
    std::vector<SFloatGlyph> vecPageGlyphs;
    int32_t nPageRuns = 0;
    float fBlankTexels = 0;
    bool bAtlasOnly = false;
    int32_t nStrip = 0;   // the page strip of the ring slot that holds it
    int32_t nDirection = 1;
    ui::QvUiWidget* pWidget = nullptr;

    void Reset() { *this = SFloatNumber{}; }
};

// Where producers hand their numbers. AddNumber answers true always (also
// when the number is not shown) and may overwrite the record's movement; the
// producer may reuse its record afterwards.
class IFloatNumberSink {
public:
    virtual ~IFloatNumberSink() = default;
    virtual bool AddNumber(SFloatNumber& number) = 0;
};
