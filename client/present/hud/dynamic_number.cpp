/*
 * Shows floating numbers and texts in the world. AddNumber puts them in a ring of MAX_NODE slots,
 * Tick ages and moves them, and Render draws the glyph ones in one batch and positions the others
 * as text widgets. Glyphs come from a character table and an atlas: SetAtlas trims them to their
 * ink and builds a page with a copy of the atlas and strips for whole numbers. Live numbers keep
 * copies of their quads, so a change of table, atlas or page must be followed by
 * ResolveLiveGlyphs. Option flags decide which kinds are accepted.
 */
#include "dynamic_number.h"

#include "present_log.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qv_ini.h"
#include "qv_table.h"
#include "qv_d3d8_types.h"
#include "qv_unicode.h"
#include "qvg_texture.h"
#include "qvm_camera.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <span>
#include <strings.h>

// Written by LoadOptions and consulted when a number is added; numbers already on screen are not
// affected by a change.
uint32_t g_dwFloatInfoFlags = 0;
CDynamicNumber g_DynamicNumber;

QV_EVENT_MAP_BEGIN(CDynamicNumber)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT(CDynamicNumber, qv_base::QvObject, 0);

namespace {

// Serves both as the section to read and as the name OnConfigChange compares with.
constexpr const char* kSection = "interface.advanced.floatinfo";

struct SOptionKey {
    const char* key;
    uint32_t bit;
};
// LoadOptions walks this table, so a new switch needs only a row here. The OpenUserFloatFightInfo
// switch is applied separately.
constexpr SOptionKey kOptionKeys[] = {
    {"HpMpLow", FLOAT_INFO_HPMP_LOW},
    {"Effect", FLOAT_INFO_EFFECT},
    {"EffectRemove", FLOAT_INFO_EFFECT_REMOVE},
    {"Combat", FLOAT_INFO_COMBAT},
    {"DodgeParryMiss", FLOAT_INFO_DODGE_PARRY_MISS},
    {"DamageDerate", FLOAT_INFO_DAMAGE_DERATE},
    {"HealUserName", FLOAT_INFO_HEAL_USER_NAME},
    {"HitPoint", FLOAT_INFO_HIT_POINT},
    {"TargetDamage", FLOAT_INFO_TARGET_DAMAGE},
    {"TargetPeriodDamage", FLOAT_INFO_TARGET_PERIOD_DAMAGE},
    {"TargetPetDamage", FLOAT_INFO_TARGET_PET_DAMAGE},
};

// The settings reader's integer read of a switch: "true" is 1 in any case,
// numbers read as numbers. A key that is missing reads as off.
bool ReadSwitch(qv_base::QvIni* ini, const char* key) {
    if (ini == nullptr) return false;
    const char* text = ini->GetString(kSection, key);
    if (text == nullptr) return false;
    while (*text == ' ' || *text == '\t') ++text;
    // Only the first four characters are compared, so "TRUE" and "true " both read as on.
    if (strncasecmp(text, "true", 4) == 0) return true;
    // Base 0 accepts decimal, 0x and octal forms: "0x10" is on, while "0" and a word such as
    // "false" give 0 and are off.
    return strtol(text, nullptr, 0) != 0;
}

// Half of 90 degrees of sine: how far through its life a number is, 1 at
// birth and 0 at the end.
float LifeSine(const SFloatNumber& node) {
    // Guards the division. With half the life left the result is sin(45 degrees), about 0.707.
    if (node.fLife <= 0.0f) return 0.0f;
    return std::sin(0.5f * std::numbers::pi_v<float> * node.fRemaining / node.fLife);
}

// Whether a text can split into this character: a byte that is not a lead
// byte, or a lead byte and the byte after it.
bool IsTextCharacter(const char* character) {
    const size_t length = strlen(character);
    return (length == 1 && !qv_base::qvIsLeadByte(character[0])) || (length == 2 && qv_base::qvIsLeadByte(character[0]));
}

}  // namespace

CDynamicNumber::CDynamicNumber() {
    // Every slot starts with a strip of its own. The number travels with the node when Tick swaps
    // slots, so no two nodes come to share a strip.
    for (int32_t i = 0; i < MAX_NODE; ++i) m_aNode[size_t(i)].nStrip = i;
}

CDynamicNumber::~CDynamicNumber() = default;

// The table is loaded before the atlas is set, because SetAtlas trims and classifies the glyphs
// the table created. Any failure drops table and textures again, and nothing is subscribed by that
// call.
bool CDynamicNumber::Init(const SDynamicNumberEnv& env) {
    static const char* const op = "CDynamicNumber::Init";
    qv_graph::QvgDevice* device = env.pDevice != nullptr ? env.pDevice : qv_graph::QvgDevice::GetDevice();
    // What an earlier Init left goes first, so that a second one leaks nothing.
    ReleaseGlyphs();
    // Replaced only after ReleaseGlyphs, which still needs the old device to give back the old
    // textures.
    m_Env = env;
    m_pCamera = env.pCamera;
    bool ok = PRESENT_CHECK(m_pCamera != nullptr, "m_pCamera", op);
    ok = ok && PRESENT_CHECK(_LoadCharacter(), "nRetCode", op);
    if (ok) {
        // Glyph alpha is the atlas's alpha times the fade in the vertex colour.
        m_RenderState = qv_graph::QvgRenderState{};
        m_RenderState.bTwoSided = true;
        m_RenderState.bAlphaBlend = true;
        // The usual alpha blend: colour x alpha + background x (1 - alpha), so a blank texel
        // leaves the background as it was.
        m_RenderState.iSrcBlend = qv_graph::QVGBLEND_SRCALPHA;
        m_RenderState.iDestBlend = qv_graph::QVGBLEND_INVSRCALPHA;
        m_RenderState.iStageCount = 1;
        m_RenderState.aStages[0].iAlphaOp = qv_graph::QVGTOP_MODULATE;
        int32_t resId = 0;
        qv_base::QvIni special;
        const std::string specialPath = env.strLocaleDir + "game_special.ini";
        // A missing settings file, a missing name or a missing device all leave resId at 0, which
        // the check below turns into a failure.
        if (device != nullptr && special.LoadFromFile(specialPath.c_str())) {
            const char* name = special.GetString("float_message", "texture");
            if (name != nullptr && name[0] != '\0') resId = device->CreateTexture(name, 0, true, 1, 0, false);
        }
        ok = PRESENT_CHECK(resId != 0, "dwResID && \"Can not find the float message texture.\\r\\n\"", op);
        if (ok) SetAtlas(*device, resId);
    }
    if (!ok) {
        ReleaseGlyphs();
        return false;
    }
    // The flag keeps a repeated Init from adding a second listener, which would reload the options
    // twice for one change.
    if (env.pBroadcast != nullptr && !m_bSubscribed) {
        env.pBroadcast->AddListener(&g_evConfigChange, this, &CDynamicNumber::OnConfigChange);
        m_bSubscribed = true;
    }
    return true;
}

// The order is needed: the texels are read first, trimming removes blank glyphs before their rings
// are scanned, and the page uses the ring results to choose its cell size. Trimming and ring scan
// draw on one scan budget, so trimming is served first.
void CDynamicNumber::SetAtlas(qv_graph::QvgDevice& device, int32_t texture) {
    m_Env.pDevice = &device;   // which releases it
    m_RenderState.aStages[0].iTexture = texture;
    ReadAtlas(device, texture);
    CutGlyphsToInk();
    ScanBlankRings();
    BuildPage(device);
}

void CDynamicNumber::ReleaseGlyphs() {
    // Whatever holds a texture was set by SetAtlas, which names the device
    // that releases it; once nothing is held the device may be gone (a later
    // Init brings its own) and is not touched.
    qv_graph::QvgDevice* device = m_Env.pDevice;
    if (device != nullptr && m_RenderState.aStages[0].iTexture != 0) device->ReleaseShader(&m_RenderState);
    m_RenderState.aStages[0].iTexture = 0;
    // With no page texture held, the manager passed is null, so a device that may be gone is not
    // asked for one.
    m_Page.Release(device != nullptr && m_Page.GetTexture() != 0 ? device->GetTextureManager() : nullptr);
    m_Env.pDevice = nullptr;
    m_PageState.aStages[0].iTexture = 0;
    m_vecAtlas.clear();
    m_nAtlasWidth = m_nAtlasHeight = 0;
    m_mapCharacter.clear();
    m_mapGlyph.clear();
    // The maps are empty now, so live numbers lose their quads but keep their characters. The
    // character total stays right, and a later Init gives them glyphs again.
    ResolveLiveGlyphs();
}

bool CDynamicNumber::Shutdown() {
    // Visits every slot and not just the live range; slots without a widget are passed over.
    for (SFloatNumber& node : m_aNode) {
        if (node.pWidget != nullptr && m_Env.pTextWidgets != nullptr) m_Env.pTextWidgets->Release(node.pWidget);
        node.pWidget = nullptr;
    }
    ReleaseGlyphs();
    m_pCamera = nullptr;
    // The subscription goes so that a later Init subscribes afresh.
    while (GetRegistrations().IsLinked()) {
        auto* record = static_cast<qv_base::QvEventListener*>(GetRegistrations().m_pNext->m_pOwner);
        record->m_pBroadcast->ReleaseRecord(record);
    }
    m_bSubscribed = false;
    return true;
}

bool CDynamicNumber::_LoadCharacter() {
    qv_base::QvCsv table;
    const std::string path = m_Env.strLocaleDir + "number.csv";
    if (!PRESENT_CHECK(table.Load(path.c_str()), "nRetCode", "CDynamicNumber::_LoadCharacter")) return false;
    return ParseCharacters(table);
}

// Takes the table from memory and shares the parser with the file path, so both follow the same
// rules.
bool CDynamicNumber::LoadCharacterText(const char* text, size_t length) {
    qv_base::QvCsv table;
    if (!PRESENT_CHECK(text != nullptr && table.LoadFromText(text, length), "nRetCode",
                       "CDynamicNumber::_LoadCharacter"))
        return false;
    return ParseCharacters(table);
}

// Clears the old table before checking the new one, so a table without a title line leaves no
// glyphs at all.
bool CDynamicNumber::ParseCharacters(qv_base::QvTable& table) {
    static const char* const op = "CDynamicNumber::_LoadCharacter";
    m_mapCharacter.clear();
    m_mapGlyph.clear();
    // Numbers already live take the new table's glyphs (none when it fails).
    ResolveLiveGlyphs();
    // The title line is the first one with a cell reading exactly "character"; lines above it are
    // ignored.
    int32_t titleLine = -1;
    for (int32_t line = 0; line < table.GetLineCount() && titleLine < 0; ++line)
        for (int32_t column = 0; column < table.GetColumnCount(); ++column) {
            const char* cell = table.GetCell(line, column);
            if (cell != nullptr && strcmp(cell, "character") == 0) {
                titleLine = line;
                break;
            }
        }
    if (!PRESENT_CHECK(titleLine >= 0, "nTitleLine >= 0", op)) return false;
    // Must come before the FindColumn calls, which look the names up in the title line.
    table.m_iTitleLine = titleLine;
    const int32_t columns[4] = {table.FindColumn("left"), table.FindColumn("top"), table.FindColumn("right"),
                                table.FindColumn("bottom")};
    for (int32_t line = titleLine + 1; line < table.GetLineCount(); ++line) {
        const char* character = table.GetCellByName(line, "character");
        if (character == nullptr || character[0] == '\0') continue;
        float edge[4] = {};
        bool complete = true;
        // A column absent from the title line makes every line incomplete, so each is reported and
        // skipped.
        for (int k = 0; k < 4; ++k) complete = complete && columns[k] >= 0 && table.GetFloat(line, columns[k], &edge[k]);
        if (!complete || !std::all_of(std::begin(edge), std::end(edge), [](float e) { return std::isfinite(e); })) {
            // A line without its four numbers has no glyph; the rest still load.
            PresentProcessError("nRetCode", __LINE__, op);
            continue;
        }
        // Edges are given in 256ths of the atlas, whatever its real size: 64 becomes 0.25, which
        // is texel 128 in an atlas 512 wide.
        const float left = edge[0] / 256.0f, top = edge[1] / 256.0f, right = edge[2] / 256.0f,
                    bottom = edge[3] / 256.0f;
        // Six (u, v) pairs for two triangles, in the corner order WriteGlyphs uses. A character
        // listed twice keeps its last line.
        m_mapCharacter[character] = Glyph{left, bottom, left, top, right, top, right, top, right, bottom, left, bottom};
        if (!IsTextCharacter(character)) continue;   // no text splits into it: never drawn
        SGlyphEntry whole;
        // Both start as the full cell, but only quad is trimmed later; afCell stays whole, because
        // strips and the page checks work with full cells.
        whole.quad.u0 = left, whole.quad.v0 = top, whole.quad.u1 = right, whole.quad.v1 = bottom;
        whole.afCell[0] = left, whole.afCell[1] = top, whole.afCell[2] = right, whole.afCell[3] = bottom;
        m_mapGlyph[character] = whole;
    }
    // In Init there is no atlas yet, so the budget is 0 and these steps settle nothing; SetAtlas
    // does the work afterwards. For a table loaded later they run against the atlas and page
    // already there.
    RefillScanBudget();
    ScanBlankRings();
    ClassifyGlyphs();
    ResolveLiveGlyphs();
    return true;
}

void CDynamicNumber::ReadAtlas(qv_graph::QvgDevice& device, int32_t texture) {
    m_vecAtlas.clear();
    m_nAtlasWidth = m_nAtlasHeight = 0;
    qv_graph::QvgTexture* textures = device.GetTextureManager();
    // Only texels with an alpha tell ink from blank.
    if (textures == nullptr || textures->GetTextureFormat(texture) != QVD3DFMT_A8R8G8B8) return;
    qv_graph::QvgTextureLock lock;
    if (!device.LockTexture(texture, &lock)) return;
    const int32_t w = lock.iWidth, h = lock.iHeight;
    // The copy lives as long as the numbers: at most the texels of the
    // largest page, whatever the atlas's shape.
    constexpr int64_t MOST_TEXELS = int64_t(CFloatNumberPage::MAX_SIZE) * CFloatNumberPage::MAX_SIZE;
    // The pitch may be larger than a row of pixels, so it is checked against the width and the
    // rows are copied one at a time. The products are taken in 64 bits, so that large sizes cannot
    // overflow before they are compared.
    if (lock.pBits != nullptr && w > 0 && h > 0 && int64_t(lock.iPitch) >= int64_t(w) * 4 &&
        int64_t(w) * h <= MOST_TEXELS) {
        m_vecAtlas.resize(size_t(w) * size_t(h));
        const auto* rows = static_cast<const uint8_t*>(lock.pBits);
        for (int32_t y = 0; y < h; ++y)   // B, G, R, A bytes: 0xAARRGGBB
            std::memcpy(&m_vecAtlas[size_t(y) * size_t(w)], rows + size_t(y) * size_t(lock.iPitch), size_t(w) * 4);
        m_nAtlasWidth = w, m_nAtlasHeight = h;
    }
    // Runs whether or not the copy was made, so that every successful lock is undone.
    device.UnlockTexture(&lock);
    RefillScanBudget();
}

void CDynamicNumber::RefillScanBudget() {
    // The allowance grows with the atlas up to a fixed ceiling, which bounds the scan time even
    // for a table with many large or overlapping cells. Without an atlas it is 0.
    m_nScanBudget = std::min(int64_t(SCAN_ATLASES) * m_nAtlasWidth * m_nAtlasHeight, SCAN_TEXELS_MOST);
    m_nScannedTexels = 0;
}

bool CDynamicNumber::TakeScan(int64_t texels) {
    // All or nothing: a refused request takes nothing from the budget, so a smaller one may still
    // be granted later.
    if (texels > m_nScanBudget) return false;
    m_nScanBudget -= texels;
    return true;
}

bool CDynamicNumber::IsBlankTexel(int32_t x, int32_t y) const {
    ++m_nScannedTexels;
    const int32_t w = m_nAtlasWidth, h = m_nAtlasHeight;
    // The double remainder wraps positions outside the atlas to the opposite side, also for
    // negative ones: at width 256, x = -1 reads 255 and x = 256 reads 0. The atlas must not be
    // empty, or the remainder would divide by zero.
    return (m_vecAtlas[size_t((y % h + h) % h) * size_t(w) + size_t((x % w + w) % w)] >> 24) == 0;
}

// Shrinks each quad to its visible texels so that fewer blank pixels are blended. The trimmed
// edges are kept as fractions of the cell, so the ink stays where the full quad would have put it.
void CDynamicNumber::CutGlyphsToInk() {
    if (m_vecAtlas.empty()) return;
    const int32_t w = m_nAtlasWidth, h = m_nAtlasHeight;
    auto inked = [&](int32_t x, int32_t y) { return !IsBlankTexel(x, y); };
    for (auto it = m_mapGlyph.begin(); it != m_mapGlyph.end();) {
        SFloatGlyph& glyph = it->second.quad;
        // The cell in texels; one outside the texture or turned over is left whole.
        const float x0 = glyph.u0 * float(w), x1 = glyph.u1 * float(w);
        const float y0 = glyph.v0 * float(h), y1 = glyph.v1 * float(h);
        if (!(x0 >= 0.0f && x0 < x1 && x1 <= float(w) && y0 >= 0.0f && y0 < y1 && y1 <= float(h))) {
            ++it;
            continue;
        }
        // The texels the cell's samples may read: its own and one beyond
        // each edge (linear filtering at an edge reads its neighbour).
        const int32_t left = int32_t(std::floor(x0)) - 1, right = int32_t(std::ceil(x1));
        const int32_t top = int32_t(std::floor(y0)) - 1, bottom = int32_t(std::ceil(y1));
        // Past the budget the remaining glyphs stay whole: they draw the
        // same pixels, only with larger quads.
        if (!TakeScan(int64_t(right - left + 1) * int64_t(bottom - top + 1))) break;
        int32_t inkLeft = INT32_MAX, inkRight = INT32_MIN, inkTop = INT32_MAX, inkBottom = INT32_MIN;
        for (int32_t y = top; y <= bottom; ++y)
            for (int32_t x = left; x <= right; ++x)
                if (inked(x, y)) {
                    inkLeft = std::min(inkLeft, x), inkRight = std::max(inkRight, x);
                    inkTop = std::min(inkTop, y), inkBottom = std::max(inkBottom, y);
                }
        // Still at its starting value, so no texel in reach of the cell has any alpha.
        if (inkLeft == INT32_MAX) {
            it = m_mapGlyph.erase(it);   // blank: no quad
            continue;
        }
        // A sample at texel position p reads texels floor(p - 1/2) and the
        // next (linear) or floor(p) (point): beyond one texel from the ink it
        // reads blank texels only, which blend to nothing.
        const float cutLeft = std::max(x0, float(inkLeft - 1)), cutRight = std::min(x1, float(inkRight + 2));
        const float cutTop = std::max(y0, float(inkTop - 1)), cutBottom = std::min(y1, float(inkBottom + 2));
        // For a cell 16 to 32 with ink in texels 20 to 25, the cut runs from 19 to 27. That gives
        // fLeft = 3/16 = 0.1875 and fRight = 11/16 = 0.6875, with u0 and u1 moved to match.
        if (cutLeft > x0) glyph.fLeft = (cutLeft - x0) / (x1 - x0), glyph.u0 = cutLeft / float(w);
        if (cutRight < x1) glyph.fRight = (cutRight - x0) / (x1 - x0), glyph.u1 = cutRight / float(w);
        if (cutTop > y0) glyph.fTop = (cutTop - y0) / (y1 - y0), glyph.v0 = cutTop / float(h);
        if (cutBottom < y1) glyph.fBottom = (cutBottom - y0) / (y1 - y0), glyph.v1 = cutBottom / float(h);
        ++it;
    }
    ResolveLiveGlyphs();
}

// Picks the strips' cell size, builds the page and creates its texture. If any of this fails the
// page is released, and Render goes on with the atlas.
void CDynamicNumber::BuildPage(qv_graph::QvgDevice& device) {
    qv_graph::QvgTexture* textures = device.GetTextureManager();
    m_Page.Release(textures);
    m_PageState.aStages[0].iTexture = 0;
    if (m_vecAtlas.empty() || textures == nullptr) return;
    // The strips take the cell size most glyphs that can be in one share.
    std::map<std::pair<int32_t, int32_t>, int32_t> sizes;
    for (auto& [character, entry] : m_mapGlyph) {
        (void)character;
        // Zero sizes accept any cell, so this finds the glyphs that could go into a strip before a
        // size has been chosen.
        ClassifyGlyph(entry, 0, 0);
        int32_t edges[4];
        if (entry.bStrip && CellTexels(entry, edges)) ++sizes[{edges[2] - edges[0], edges[3] - edges[1]}];
    }
    // Among sizes used equally often the first in map order wins, which is the narrowest and then
    // the lowest.
    const auto most = std::max_element(sizes.begin(), sizes.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    if (most == sizes.end() ||
        !m_Page.Build(m_vecAtlas.data(), m_nAtlasWidth, m_nAtlasHeight, most->first.first, most->first.second,
                      MAX_NODE) ||
        !m_Page.CreateTexture(*textures)) {
        m_Page.Release(textures);
    } else {
        // Copied from the atlas's state so that both blend alike; only the texture differs.
        m_PageState = m_RenderState;
        m_PageState.aStages[0].iTexture = m_Page.GetTexture();
    }
    // The flags set while counting allowed any size, so they are worked out again for the size the
    // page really has.
    ClassifyGlyphs();
    ResolveLiveGlyphs();
}

bool CDynamicNumber::CellTexels(const SGlyphEntry& entry, int32_t* edges) const {
    const float x0 = entry.afCell[0] * float(m_nAtlasWidth), x1 = entry.afCell[2] * float(m_nAtlasWidth);
    const float y0 = entry.afCell[1] * float(m_nAtlasHeight), y1 = entry.afCell[3] * float(m_nAtlasHeight);
    // Strips are copied texel by texel, so a cell must lie on whole texels. In an atlas 128 wide,
    // a table edge of 10 is texel 5 and passes, while 11 is 5.5 and does not.
    if (!(x0 >= 0.0f && x0 < x1 && x1 <= float(m_nAtlasWidth) && y0 >= 0.0f && y0 < y1 &&
          y1 <= float(m_nAtlasHeight)) ||
        x0 != std::floor(x0) || x1 != std::floor(x1) || y0 != std::floor(y0) || y1 != std::floor(y1))
        return false;
    edges[0] = int32_t(x0), edges[1] = int32_t(y0), edges[2] = int32_t(x1), edges[3] = int32_t(y1);
    return true;
}

// A strip sets cells side by side, so a filtered sample at a cell's edge would read the
// neighbouring glyph. Only where the texels on both sides of the edge are blank does the strip
// give the same pixels as the atlas.
void CDynamicNumber::ScanBlankRings() {
    for (auto& [character, entry] : m_mapGlyph) {
        (void)character;
        entry.bBlankRing = false;
        int32_t edges[4];
        if (m_vecAtlas.empty() || !CellTexels(entry, edges)) continue;
        const auto [left, top, right, bottom] = edges;
        // The two rows and columns on each edge, one inside and one outside.
        const int64_t rows = int64_t(bottom - top) + 2, columns = int64_t(right - left) + 2;
        // Four full rows plus four texels in each row between: a 16 x 16 cell has 18 rows and 18
        // columns, so 4 x 18 + 4 x 14 = 128. With four rows or columns or fewer, the ring is the
        // whole block.
        const int64_t ring = rows <= 4 || columns <= 4 ? rows * columns : 4 * columns + 4 * (rows - 4);
        if (!TakeScan(ring)) continue;   // left out of strips: drawn from the atlas's copy
        bool blank = true;
        for (int32_t y = top - 1; y <= bottom && blank; ++y) {
            const bool edgeRow = y <= top || y >= bottom - 1;
            // Rows in the middle jump from the left pair to the right pair: for a cell 16 to 32
            // they read 15, 16, 31 and 32. Both loops stop at the first inked texel.
            for (int32_t x = left - 1; x <= right && blank; x = edgeRow || x >= right - 1 || x < left ? x + 1 : right - 1)
                blank = IsBlankTexel(x, y);
        }
        entry.bBlankRing = blank;
    }
}

// Sorts a glyph into two independent uses: bOnPage when its cell lies inside the atlas copy, and
// bStrip when it also fits the strips' cells. A size of 0 stands for any size.
void CDynamicNumber::ClassifyGlyph(SGlyphEntry& entry, int32_t cellWidth, int32_t cellHeight) const {
    entry.bOnPage = entry.bStrip = false;
    if (m_vecAtlas.empty()) return;
    const float x0 = entry.afCell[0] * float(m_nAtlasWidth), x1 = entry.afCell[2] * float(m_nAtlasWidth);
    const float y0 = entry.afCell[1] * float(m_nAtlasHeight), y1 = entry.afCell[3] * float(m_nAtlasHeight);
    // The copy on the page holds the atlas and one texel around it.
    entry.bOnPage = x0 >= 0.0f && x0 < x1 && x1 <= float(m_nAtlasWidth) && y0 >= 0.0f && y0 < y1 &&
                    y1 <= float(m_nAtlasHeight);
    int32_t edges[4];
    if (!entry.bBlankRing || !CellTexels(entry, edges)) return;
    entry.bStrip = (cellWidth == 0 || edges[2] - edges[0] == cellWidth) &&
                   (cellHeight == 0 || edges[3] - edges[1] == cellHeight);
}

void CDynamicNumber::ClassifyGlyphs() {
    const int32_t width = m_Page.GetTexture() != 0 ? m_Page.GetCellWidth() : 0;
    const int32_t height = m_Page.GetTexture() != 0 ? m_Page.GetCellHeight() : 0;
    for (auto& [character, entry] : m_mapGlyph) {
        (void)character;
        ClassifyGlyph(entry, width, height);
        // Without a page the width is 0, which ClassifyGlyph takes as any size, so the flag has to
        // be cleared here.
        entry.bStrip = entry.bStrip && width != 0;
    }
}

// Looked at only by Render, so a change applies from the next frame and nothing is rebuilt.
void CDynamicNumber::SetPageEnabled(bool enabled) { m_bPageEnabled = enabled; }

bool CDynamicNumber::LoadOptions() {
    qv_base::QvIni* ini = m_Env.pUserSettings;
    // Works on a copy and stores it once at the end; bits that no switch below covers keep their
    // value. Without settings every switch reads as off.
    uint32_t flags = g_dwFloatInfoFlags;
    auto apply = [&](const char* key, uint32_t bit) {
        if (ReadSwitch(ini, key)) flags |= bit;
        else flags &= ~bit;
    };
    apply("OpenUserFloatFightInfo", FLOAT_INFO_OPEN_USER);
    const char* type = ini != nullptr ? ini->GetString(kSection, "FightInfoFloatType") : nullptr;
    // The type picks how numbers of the user's own kinds move: 1 rises, 2 sinks, and anything
    // else, including a missing entry, gives the sideways arc 5.
    if (type != nullptr && strcmp(type, "msg_float_info1") == 0) m_nUserMovement = 1;
    else if (type != nullptr && strcmp(type, "msg_float_info2") == 0) m_nUserMovement = 2;
    else m_nUserMovement = 5;
    for (const SOptionKey& option : kOptionKeys) apply(option.key, option.bit);
    flags &= ~FLOAT_INFO_NO_KEY;
    g_dwFloatInfoFlags = flags;
    return true;
}

bool CDynamicNumber::OnConfigChange(const char* section) {
    if (section == nullptr) return true;
    // An empty section name counts as a change of everything and reloads too.
    if (section[0] == '\0' || strcmp(section, kSection) == 0) LoadOptions();
    return true;
}

// Decides whether a number is shown and, for kinds below FLOAT_INFO_TARGET_DAMAGE, overwrites the
// caller's movement with the one from the settings.
bool CDynamicNumber::_CheckShowFlag(SFloatNumber& number) {
    const uint32_t kind = number.dwKind;
    if (kind == 0 || kind == 0xFFFFFFFFu) {
        PresentProcessError("false", __LINE__, "CDynamicNumber::_CheckShowFlag");
        return false;
    }
    // The numeric order of the flags matters: lower kinds answer to the OPEN_USER switch, the rest
    // to TARGET_DAMAGE. In both groups the kind's own bit must be on as well.
    if (kind < FLOAT_INFO_TARGET_DAMAGE) {
        if ((g_dwFloatInfoFlags & FLOAT_INFO_OPEN_USER) == 0) return false;
        number.nMovement = m_nUserMovement;
        return (g_dwFloatInfoFlags & kind) != 0;
    }
    if ((g_dwFloatInfoFlags & FLOAT_INFO_TARGET_DAMAGE) == 0) return false;
    return (g_dwFloatInfoFlags & kind) != 0;
}

void CDynamicNumber::SplitText(SFloatNumber& node) const {
    node.vecCharacters.clear();
    const std::string& text = node.strText;
    for (size_t i = 0; i < text.size();) {
        // A lead byte takes the next byte with it, so one plain letter and one two-byte character
        // give two entries from three bytes. Columns and the character total count entries, not
        // bytes.
        if (!qv_base::qvIsLeadByte(text[i])) {
            node.vecCharacters.emplace_back(1, text[i]);
            ++i;
        } else if (i + 1 < text.size()) {
            node.vecCharacters.emplace_back(text, i, 2);
            i += 2;
        } else {
            break;   // a lead byte in the last place has no character
        }
    }
}

void CDynamicNumber::ResolveGlyphs(SFloatNumber& node) {
    node.vecGlyphs.clear();
    for (size_t j = 0; j < node.vecCharacters.size(); ++j) {
        const auto it = m_mapGlyph.find(node.vecCharacters[j]);
        // A character the table does not list, or a blank one, leaves its place empty.
        if (it == m_mapGlyph.end()) continue;
        node.vecGlyphs.push_back(it->second.quad);
        // The column is the place in the text, not in this list: if the middle of three characters
        // has no glyph, the quads get columns 0 and 2 and the gap stays open.
        node.vecGlyphs.back().nColumn = int32_t(j);
    }
    ResolvePageGlyphs(node);
}

// Prepares the quads for drawing from the page, in one of two ways: a strip holding the whole
// number, or one quad per glyph on the page's atlas copy. A glyph outside that copy leaves the
// list empty and sets bAtlasOnly, which sends the whole frame to the atlas.
void CDynamicNumber::ResolvePageGlyphs(SFloatNumber& node) {
    node.vecPageGlyphs.clear();
    node.nPageRuns = 0;
    node.fBlankTexels = 0;
    node.bAtlasOnly = false;
    if (m_Page.GetTexture() == 0 || node.vecGlyphs.empty()) return;
    const int32_t count = int32_t(node.vecCharacters.size());
    // The cells array is written only while strip holds, so a text longer than the capacity never
    // indexes it.
    bool strip = count <= m_Page.GetStripCapacity();
    CFloatNumberPage::SCell cells[CFloatNumberPage::MAX_STRIP_GLYPHS];
    for (int32_t j = 0; j < count; ++j) {
        const auto it = m_mapGlyph.find(node.vecCharacters[size_t(j)]);
        if (it == m_mapGlyph.end()) continue;   // a blank place
        const SGlyphEntry& entry = it->second;
        node.bAtlasOnly = node.bAtlasOnly || !entry.bOnPage;
        strip = strip && entry.bStrip;
        if (strip)
            cells[j] = {int32_t(entry.afCell[0] * float(m_nAtlasWidth)), int32_t(entry.afCell[1] * float(m_nAtlasHeight))};
    }
    if (node.bAtlasOnly) return;
    const float size = float(m_Page.GetSize());
    // If the strip cannot be written, control falls through to the quads on the atlas copy below.
    if (strip && m_Page.WriteStrip(node.nStrip, cells, count)) {
        const int32_t cellWidth = m_Page.GetCellWidth();
        // A glyph's edges in strip texels: its place plus its cut into its cell.
        auto stripX = [&](const SFloatGlyph& glyph, float u) {
            // Rounding recovers the whole texel that the division by the atlas width had turned
            // into a fraction. In column 2 of 16-texel cells, an edge at atlas texel 67 of a cell
            // starting at 64 lands at 32 + 3 = 35.
            return glyph.nColumn * cellWidth + int32_t(std::lround(u * float(m_nAtlasWidth))) - cells[glyph.nColumn].nLeft;
        };
        auto stripY = [&](const SFloatGlyph& glyph, float v) {
            return int32_t(std::lround(v * float(m_nAtlasHeight))) - cells[glyph.nColumn].nTop;
        };
        // A quad over each run of neighbouring glyphs cut to the same rows (a
        // sign lower than the digits is a run of its own), so that the blank
        // texels a quad spans are only those between the run's ink. A popping
        // number is drawn large, where those texels would cost more than the
        // triangles they save: its runs join only glyphs whose cuts touch.
        const std::vector<SFloatGlyph>& glyphs = node.vecGlyphs;
        // The strip texels the runs span, and the rectangle spanning them all.
        int64_t runTexels = 0;
        int32_t spanTop = INT32_MAX, spanBottom = INT32_MIN;
        for (size_t begin = 0, end = 0; begin < glyphs.size(); begin = end) {
            const SFloatGlyph& first = glyphs[begin];
            const int32_t top = stripY(first, first.v0), bottom = stripY(first, first.v1);
            for (end = begin + 1; end < glyphs.size(); ++end) {
                const SFloatGlyph& next = glyphs[end];
                const SFloatGlyph& previous = glyphs[end - 1];
                if (next.nColumn != previous.nColumn + 1 || stripY(next, next.v0) != top ||
                    stripY(next, next.v1) != bottom || (node.bPop && (previous.fRight < 1.0f || next.fLeft > 0.0f)))
                    break;
            }
            const SFloatGlyph& last = glyphs[end - 1];
            SFloatGlyph quad = first;
            // Measured in cell widths from the run's first column, so it may exceed 1: columns 0
            // to 2 with a last cut of 0.75 give 2.75.
            quad.fRight = float(last.nColumn - first.nColumn) + last.fRight;
            quad.u0 = float(m_Page.StripX(node.nStrip, stripX(first, first.u0))) / size;
            quad.u1 = float(m_Page.StripX(node.nStrip, stripX(last, last.u1))) / size;
            quad.v0 = float(m_Page.StripY(node.nStrip, top)) / size;
            quad.v1 = float(m_Page.StripY(node.nStrip, bottom)) / size;
            node.vecPageGlyphs.push_back(quad);
            runTexels += int64_t(stripX(last, last.u1) - stripX(first, first.u0)) * int64_t(bottom - top);
            spanTop = std::min(spanTop, top), spanBottom = std::max(spanBottom, bottom);
        }
        node.nPageRuns = int32_t(node.vecPageGlyphs.size());
        // With several runs, one more quad over all of them is appended after the runs, and
        // DrawsStripWhole chooses between the two forms at draw time. nPageRuns was taken before,
        // so it does not count the extra quad.
        if (node.nPageRuns > 1) {
            // The span's top edge is that of the run reaching highest, its
            // bottom that of the one reaching lowest.
            const auto byTop = std::min_element(node.vecPageGlyphs.begin(), node.vecPageGlyphs.end(),
                                                [](const SFloatGlyph& a, const SFloatGlyph& b) { return a.v0 < b.v0; });
            const auto byBottom = std::max_element(node.vecPageGlyphs.begin(), node.vecPageGlyphs.end(),
                                                   [](const SFloatGlyph& a, const SFloatGlyph& b) { return a.v1 < b.v1; });
            SFloatGlyph span = node.vecPageGlyphs.front();
            const SFloatGlyph& last = node.vecPageGlyphs.back();
            span.fRight = float(last.nColumn - span.nColumn) + last.fRight, span.u1 = last.u1;
            span.fTop = byTop->fTop, span.v0 = byTop->v0;
            span.fBottom = byBottom->fBottom, span.v1 = byBottom->v1;
            const int64_t spanTexels = int64_t(std::lround((span.u1 - span.u0) * size)) * int64_t(spanBottom - spanTop);
            // The price of the single quad in blank texels. Runs of 80 and 480 texels under a span
            // of 40 x 16 = 640 leave 80.
            node.fBlankTexels = float(spanTexels - runTexels);
            node.vecPageGlyphs.push_back(span);
        }
        return;
    }
    // These quads get no spanning quad behind them, so DrawsStripWhole turns this form down.
    for (SFloatGlyph glyph : node.vecGlyphs) {
        glyph.u0 = m_Page.AtlasU(glyph.u0), glyph.u1 = m_Page.AtlasU(glyph.u1);
        glyph.v0 = m_Page.AtlasV(glyph.v0), glyph.v1 = m_Page.AtlasV(glyph.v1);
        node.vecPageGlyphs.push_back(glyph);
    }
    node.nPageRuns = int32_t(node.vecPageGlyphs.size());
}

void CDynamicNumber::ResolveLiveGlyphs() {
    for (int32_t i = 0; i < m_nNodeCnt; ++i) {
        SFloatNumber& node = m_aNode[(m_nHead + i) % MAX_NODE];
        // Only glyph numbers hold quads; texts shown as widgets have nothing to resolve.
        if (node.nDisplay == 1) ResolveGlyphs(node);
    }
}

void CDynamicNumber::ReleaseNode(SFloatNumber& node) {
    if (node.nDisplay == 1) {
        // Takes off exactly what AddNumber added for this number. Render sizes its vertex buffer
        // from this total, so the two must stay in step.
        m_nCharCnt -= int32_t(node.vecCharacters.size());
        node.vecCharacters.clear();
        node.vecGlyphs.clear();
        node.vecPageGlyphs.clear();
        node.nPageRuns = 0;
    } else if (node.pWidget != nullptr) {
        if (m_Env.pTextWidgets != nullptr) m_Env.pTextWidgets->Release(node.pWidget);
        node.pWidget = nullptr;
    }
}

// A number refused by the options also returns true, so the result does not tell whether it is
// shown.
bool CDynamicNumber::AddNumber(SFloatNumber& number) {
    if (!_CheckShowFlag(number)) return true;
    // When the ring is full the oldest number gives way. Head and tail are then the same slot, so
    // the one freed here is the one filled below.
    if (m_nNodeCnt >= MAX_NODE) {
        ReleaseNode(m_aNode[m_nHead]);
        --m_nNodeCnt;
        m_nHead = (m_nHead + 1) % MAX_NODE;
    }
    SFloatNumber& node = m_aNode[m_nTail];
    // Copied field by field because nStrip belongs to the slot and must not be overwritten by the
    // caller's value.
    node.dwKind = number.dwKind;
    node.nDisplay = number.nDisplay;
    node.nMovement = number.nMovement;
    node.fLife = number.fLife;
    node.fSpeed = number.fSpeed;
    node.dwColor = number.dwColor;
    std::copy(std::begin(number.afPos), std::end(number.afPos), std::begin(node.afPos));
    // Has to be set before ResolveGlyphs, which joins runs more strictly for a popping number.
    node.bPop = number.bPop;
    node.fGlyphWidth = number.fGlyphWidth;
    node.fGlyphHeight = number.fGlyphHeight;
    node.strText = number.strText;
    node.fRemaining = node.fLife;
    node.nDirection = 1;
    node.pWidget = nullptr;
    if (node.nDisplay == 1) {
        SplitText(node);
        ResolveGlyphs(node);
    } else {
        node.vecCharacters.clear();
        node.vecGlyphs.clear();
        node.vecPageGlyphs.clear();
        node.nPageRuns = 0;
        node.bAtlasOnly = false;
        if (m_Env.pTextWidgets != nullptr) node.pWidget = m_Env.pTextWidgets->Create(node.strText, node.dwColor);
    }
    if (node.bPop) node.afPos[2] += 10.0f;
    if (node.nDisplay == 1) m_nCharCnt += int32_t(node.vecCharacters.size());
    if (m_nNodeCnt > 0) {
        SFloatNumber& previous = m_aNode[(m_nTail + MAX_NODE - 1) % MAX_NODE];
        const float z = node.afPos[2];
        const float pz = previous.afPos[2];
        // Makes room when two successive numbers start close together in height. A rising number
        // added at 100 while the previous one is at 103 pushes that one to 123; for sinking
        // numbers the previous one goes 20 down instead.
        if ((node.nMovement == 1 || node.nMovement == 5) && z <= pz && pz - z < 5.0f) previous.afPos[2] += 20.0f;
        else if (node.nMovement == 2 && z >= pz && z - pz < 5.0f) previous.afPos[2] -= 20.0f;
    }
    if (node.nMovement == 5) {
        // Successive arc numbers leave to opposite sides, so they spread instead of covering each
        // other.
        node.nDirection = m_nArcDirection;
        m_nArcDirection = -m_nArcDirection;
    }
    ++m_nNodeCnt;
    m_nTail = (m_nTail + 1) % MAX_NODE;
    return true;
}

bool CDynamicNumber::Tick(uint32_t elapsedMs) {
    const float dt = float(elapsedMs) / 1000.0f;
    if (m_nNodeCnt == 0) return true;
    float rx = 1.0f, ry = 0.0f;
    if (m_pCamera != nullptr) {
        // Sideways movement follows the camera's right vector in the ground plane, so it looks
        // sideways from the current view; without a camera the x axis is used.
        rx = m_pCamera->GetRight().x;
        ry = m_pCamera->GetRight().y;
    }
    // Every number leaves when its own life ends; the survivors close up in
    // their order (slots are swapped, never copied, so nothing is allocated).
    int32_t kept = 0;
    for (int32_t i = 0; i < m_nNodeCnt; ++i) {
        SFloatNumber& node = m_aNode[(m_nHead + i) % MAX_NODE];
        node.fRemaining -= dt;
        if (node.fRemaining <= 0.0f) {
            ReleaseNode(node);
            continue;
        }
        const float step = node.fSpeed * dt;
        switch (node.nMovement) {
            case 1: node.afPos[2] += step; break;
            case 2: node.afPos[2] -= step; break;
            case 3: node.afPos[0] += step * rx, node.afPos[1] += step * ry; break;
            case 4: node.afPos[0] -= step * rx, node.afPos[1] -= step * ry; break;
            case 5:
                node.afPos[0] += float(node.nDirection) * step * rx;
                node.afPos[1] += float(node.nDirection) * step * ry;
                // At birth the climb is about 0.64 of the sideways speed, and it falls to 0 at the
                // end of life, so the path flattens out.
                node.afPos[2] += LifeSine(node) * step / (std::numbers::pi_v<float> / 2.0f);
                break;
            default: break;
        }
        // For slots A, B, C with A expired, the first swap gives B, A, C and the second B, C, A.
        // The survivors keep their order and the freed slot ends up behind them with its strip and
        // buffers.
        if (kept != i) std::swap(m_aNode[(m_nHead + kept) % MAX_NODE], node);
        ++kept;
    }
    m_nNodeCnt = kept;
    assert(m_nNodeCnt >= 0 && "m_nNodeCnt >= 0");
    // The head stays where it is, so only the tail follows the new count.
    m_nTail = (m_nHead + m_nNodeCnt) % MAX_NODE;
    if (m_nNodeCnt == 0) m_nHead = m_nTail = 0;
    return true;
}

// Weighs one quad over the whole strip against a quad for each run: the single one has fewer
// triangles but covers blank pixels between the runs. It applies only if ResolvePageGlyphs stored
// a spanning quad.
bool CDynamicNumber::DrawsStripWhole(const SFloatNumber& node, float scale, const qv_graph::QvgDevice& device) const {
    if (node.nPageRuns < 1 || node.vecPageGlyphs.size() <= size_t(node.nPageRuns)) return false;
    // Pixels a world unit at the number's depth (the clip w).
    const qv_base::QvMatrix16& vp = device.GetViewProjectionMatrix();
    const float depth = node.afPos[0] * vp.Get(0, 3) + node.afPos[1] * vp.Get(1, 3) + node.afPos[2] * vp.Get(2, 3) +
                        vp.Get(3, 3);
    if (!(depth > 0.0f)) return true;   // behind the eye: clipped away, the fewer triangles the better
    // At a height of 600, a projection scale of 2 and a depth of 300, one world unit covers 0.5 x
    // 600 x 2 / 300 = 2 pixels.
    const float unitPixels = 0.5f * float(device.GetHeight()) * std::fabs(device.GetProjectionMatrix().Get(1, 1)) / depth;
    const float texelWidth = node.fGlyphWidth * scale * unitPixels / float(m_Page.GetCellWidth());
    const float texelHeight = node.fGlyphHeight * scale * unitPixels / float(m_Page.GetCellHeight());
    // Blank texels become pixels here and are set against the quads saved; three runs drawn as one
    // save two.
    return node.fBlankTexels * std::fabs(texelWidth * texelHeight) <= QUAD_PIXELS * float(node.nPageRuns - 1);
}

float CDynamicNumber::PopScale(SFloatNumber& node) {
    if (!node.bPop) return 1.0f;
    const float a = LifeSine(node);
    // Kinds below the target ones shrink from 3 times their size at birth to normal size at the
    // end.
    if (node.dwKind < FLOAT_INFO_TARGET_DAMAGE) return 1.0f + 2.0f * a;
    // The others also have their speed rewritten for the next Tick: 140 at birth, falling with the
    // sine, and a plain 20 once it is 0.3 or less. Their size falls from 7 times to 2 and stays
    // there.
    node.fSpeed = a > 0.3f ? 20.0f * (1.0f + 6.0f * a) : 20.0f;
    return std::max(1.0f + 6.0f * a, 2.0f);
}

// Writes six vertices per quad in world space and returns the number of quads. The buffer must
// have room for one quad per character, which is the largest number a text can need.
int32_t CDynamicNumber::WriteGlyphs(SFloatNumber& node, float scale, bool fromPage, qv_graph::QvgDevice& device,
                                    SNumberVertex* out) {
    const int32_t n = int32_t(node.vecCharacters.size());
    if (n == 0) return 0;
    qv_base::QvMatrix16 m = device.GetBillboardMatrix();
    if (node.bPop)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) m.Set(r, c, m.Get(r, c) * scale);
    // The translation is set after the scaling, so a pop grows the number about its own position
    // and does not move it.
    m.Set(3, 0, node.afPos[0]);
    m.Set(3, 1, node.afPos[1]);
    m.Set(3, 2, node.afPos[2]);
    const SFloatGlyph* glyphs = node.vecGlyphs.data();
    size_t count = node.vecGlyphs.size();
    if (fromPage) {
        glyphs = node.vecPageGlyphs.data(), count = std::min(size_t(node.nPageRuns), node.vecPageGlyphs.size());
        // The spanning quad sits directly behind the runs, so moving on by their count leads to
        // it.
        if (DrawsStripWhole(node, scale, device)) glyphs += count, count = 1;
    }
    const float w = node.fGlyphWidth, h = node.fGlyphHeight;
    int32_t written = 0;
    for (const SFloatGlyph& glyph : std::span(glyphs, count)) {
        // The middle of the cell in the number's own plane. Three characters 10 wide have their
        // cells at -15, -5 and 5; gaps count too, because n is the number of characters and not of
        // quads.
        const float cx = -float(n) * w / 2.0f + float(glyph.nColumn) * w;
        // The corners (left, bottom), (left, top), (right, top), (right, top),
        // (right, bottom), (left, bottom); local y points up, the cell's rows down.
        const float left = cx + (glyph.fLeft - 0.5f) * w, right = cx + (glyph.fRight - 0.5f) * w;
        const float top = (0.5f - glyph.fTop) * h, bottom = (0.5f - glyph.fBottom) * h;
        const float corner[6][4] = {{left, bottom, glyph.u0, glyph.v1}, {left, top, glyph.u0, glyph.v0},
                                    {right, top, glyph.u1, glyph.v0},   {right, top, glyph.u1, glyph.v0},
                                    {right, bottom, glyph.u1, glyph.v1}, {left, bottom, glyph.u0, glyph.v1}};
        for (int k = 0; k < 6; ++k) {
            const float lx = corner[k][0], ly = corner[k][1];
            SNumberVertex& v = out[written * 6 + k];
            // A row vector times the matrix; the local z is 0, so the third row drops out.
            v.x = lx * m.Get(0, 0) + ly * m.Get(1, 0) + m.Get(3, 0);
            v.y = lx * m.Get(0, 1) + ly * m.Get(1, 1) + m.Get(3, 1);
            v.z = lx * m.Get(0, 2) + ly * m.Get(1, 2) + m.Get(3, 2);
            v.color = node.dwColor;
            v.u = corner[k][2];
            v.v = corner[k][3];
        }
        ++written;
    }
    return written;
}

bool CDynamicNumber::Render(qv_graph::QvgDevice* device) {
    assert(device != nullptr);
    m_nVertexCnt = 0;
    m_bDrewFromPage = false;
    if (device == nullptr || m_nNodeCnt == 0) return true;
    // Room for every character as a quad of its own. Trimming, gaps and joined runs only lower the
    // number written.
    if (m_nCharCnt > 0 && size_t(m_nCharCnt) * 6 > m_vecVertex.size()) {
        // Grows only when the running total passes its largest value so far.
        m_vecVertex.resize(size_t(m_nCharCnt) * 6);
    }
    // Fetched after the resize, which may have moved the buffer.
    SNumberVertex* vertices = m_vecVertex.data();
    // The page draws every number or none, so the frame stays one draw: a
    // glyph only the atlas can draw, or a page that cannot be refreshed,
    // sends the frame to the atlas.
    bool fromPage = m_bPageEnabled && m_Page.GetTexture() != 0;
    for (int32_t i = 0; i < m_nNodeCnt && fromPage; ++i) {
        const SFloatNumber& node = m_aNode[(m_nHead + i) % MAX_NODE];
        fromPage = !(node.nDisplay == 1 && node.bAtlasOnly);
    }
    qv_graph::QvgTexture* textures = device->GetTextureManager();
    // The upload is tried only while the page is still wanted, so a frame bound for the atlas
    // skips it.
    fromPage = fromPage && textures != nullptr && m_Page.Upload(*textures);
    m_bDrewFromPage = fromPage;
    int32_t drawn = 0;
    for (int32_t i = 0; i < m_nNodeCnt; ++i) {
        SFloatNumber& node = m_aNode[(m_nHead + i) % MAX_NODE];
        // Fully opaque until the last second and then fading evenly: 0.5 seconds left give 127.
        const int32_t alpha = std::clamp(int32_t(node.fRemaining * 255.0f), 0, 255);
        node.dwColor = (node.dwColor & 0x00FFFFFFu) | (uint32_t(alpha) << 24);
        if (node.nDisplay == 1) {
            // The pop moves a number with glyphs whether or not it is seen;
            // faded to alpha 0 its glyphs blend to nothing (src * 0 + dst * 1),
            // so it sends no quads.
            if (node.vecCharacters.empty()) continue;
            const float scale = PopScale(node);
            // Quads are packed one after another, so numbers that write fewer than their
            // characters leave no holes in the batch.
            if (alpha > 0) drawn += WriteGlyphs(node, scale, fromPage, *device, vertices + size_t(drawn) * 6);
        } else if (node.pWidget != nullptr && m_Env.pTextWidgets != nullptr) {
            int32_t sx = 0, sy = 0, width = 0, height = 0;
            device->WorldToScreen(qv_base::QvVector3(node.afPos[0], node.afPos[1], node.afPos[2]), &sx, &sy);
            m_Env.pTextWidgets->GetSize(node.pWidget, &width, &height);
            // Puts the widget's bottom centre on the projected point: a 40 x 12 text at (100, 50)
            // goes to (80, 38).
            m_Env.pTextWidgets->MoveTo(node.pWidget, sx - width / 2, sy - height);
            m_Env.pTextWidgets->SetTransparency(node.pWidget, float(alpha) / 255.0f);
        }
    }
    m_nVertexCnt = drawn * 6;
    // Returns before any device state has been changed, so there is nothing to restore.
    if (drawn == 0) return true;
    qv_base::QvMatrix16 identity;
    identity.SetIdentity();
    // The vertices are already in world space, so the world transform must add nothing.
    device->SetTransform(qv_graph::QVGTS_WORLD, &identity);
    // These settings are read first and put back after the draw, so that whatever draws next finds
    // them unchanged.
    const bool fog = device->m_bFogEnable;
    const uint32_t lighting = device->GetRenderState(qv_graph::QVGRS_LIGHTING);
    const uint32_t zEnable = device->GetRenderState(qv_graph::QVGRS_ZENABLE);
    const uint32_t zWrite = device->GetRenderState(qv_graph::QVGRS_ZWRITEENABLE);
    const int32_t mipFilter = device->m_iMipFilter;
    device->EnableFog(false);
    // The atlas and the page have one level, whose samples a mip filter
    // leaves as they are; without one the sampler need not weigh levels.
    device->SetMipFilter(qv_graph::QVGTEXF_NONE);
    device->SetRenderState(qv_graph::QVGRS_LIGHTING, 0);
    // Without the depth test the numbers show over anything drawn before them, and without depth
    // writes they hide nothing drawn later.
    device->SetRenderState(qv_graph::QVGRS_ZENABLE, 0);
    device->SetRenderState(qv_graph::QVGRS_ZWRITEENABLE, 0);
    qv_graph::QvgRenderState& state = fromPage ? m_PageState : m_RenderState;
    device->SetShader(&state);
    device->SetVertexFormat(qv_graph::QVG_VERTEX_DEBUG_TEX);
    const bool ok = device->DrawPrimitive(qv_graph::QVGPT_TRIANGLELIST, vertices, drawn * 6, drawn * 2);
    device->EndShader(&state);
    device->EnableFog(fog);
    device->SetMipFilter(mipFilter);
    device->SetRenderState(qv_graph::QVGRS_LIGHTING, lighting);
    device->SetRenderState(qv_graph::QVGRS_ZENABLE, zEnable);
    device->SetRenderState(qv_graph::QVGRS_ZWRITEENABLE, zWrite);
    // The result is checked only after the states are back, so a failed draw does not leave them
    // altered.
    return PRESENT_CHECK(ok, "pVB", "CDynamicNumber::Render");
}
