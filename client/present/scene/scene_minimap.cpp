/*
 * Turns a scene's minimap XML into a grid of tile records and keeps the data that drawing needs.
 * Both loaders parse into a temporary document and hand its root to ReadInfo, which checks the
 * header values, drops the old grid and then fills the new one with bitmap names. No texture is
 * created here: Draw does that when a tile or the mask is first needed and remembers the device,
 * through which SetMask, ReleaseTiles and the destructor later give textures back. The constructor
 * prepares the two render-state blocks, one for masked tiles and one for marks.
 */
#include "scene_minimap.h"

#include "qv_ini.h"
#include "qv_log.h"
#include "qv_xml.h"

#include <cmath>
#include <cstdio>
#include <cstring>

const uint32_t CSceneMinimap::DEFAULT_COLORS[MINIMAP_COLOR_COUNT] = {
    0x80FFFFFF, 0xFF00CFFF, 0xFFFFFFFF, 0x80FFFFFF, 0xFF00FFFF, 0xFF008F8F, 0xFFFFFFFF,
    0xFFFF0000, 0xFF00FF00, 0xFFFFFF00, 0xFFFFFF00, 0xFF61D8DE, 0xFFF0AB4F,
};
// Shared by every minimap object. It starts with the defaults so that colours are usable before
// Init has run.
uint32_t CSceneMinimap::s_adwColors[MINIMAP_COLOR_COUNT] = {
    0x80FFFFFF, 0xFF00CFFF, 0xFFFFFFFF, 0x80FFFFFF, 0xFF00FFFF, 0xFF008F8F, 0xFFFFFFFF,
    0xFFFF0000, 0xFF00FF00, 0xFFFFFF00, 0xFFFFFF00, 0xFF61D8DE, 0xFFF0AB4F,
};

namespace {

// "\xD4\xD8\xC8\xEB..." : loading the minimap information failed: %s
constexpr const char* LOAD_ERROR =
    "\xD4\xD8\xC8\xEB\xD0\xA1\xB5\xD8\xCD\xBC\xD0\xC5\xCF\xA2\xB4\xED\xCE\xF3: %s\n";

// The format must take exactly one string. Without a logger the message is dropped.
void MinimapError(const char* format, const char* text) {
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error(format, text);
}

// A name from the data that becomes part of a path: no separator, drive
// colon or "..", at least one byte.
bool IsPlainName(const char* name) {
    if (name == nullptr || *name == 0 || strstr(name, "..") != nullptr) return false;
    for (const char* p = name; *p != 0; ++p) {
        // Where char is signed, bytes from 0x80 up would be negative and fail the
        // control-character test below; the cast lets multi-byte names through.
        const auto c = static_cast<unsigned char>(*p);
        if (c == '/' || c == '\\' || c == ':' || c < 0x20) return false;
    }
    return true;
}

}  // namespace

// Sets every field, because mark elements are reused from tick to tick and would otherwise keep an
// old icon, heading or hit box.
void SMinimapMark::Init(float px, float py, const std::string& name, uint32_t color, float size) {
    x = px;
    y = py;
    strName = name;
    strHint = name;
    dwColor = color;
    dwTextColor = color;
    nIcon = ICON_POINT;
    fWidth = fHeight = size;
    afHeading[0] = 1.0f;
    afHeading[1] = 0.0f;
    bShown = true;
    bKeepAtEdge = true;
    std::memset(anHit, 0, sizeof(anHit));
}

CSceneMinimap::CSceneMinimap(IMinimapHost& host, CCamera* camera) : m_Host(host), m_pCamera(camera) {
    using namespace qv_graph;
    // Tiles: the tile's colour with the vertex alpha, then times the mask's
    // colour with the mask's alpha.
    m_TileState.bAlphaBlend = true;
    m_TileState.iSrcBlend = QVGBLEND_SRCALPHA;
    m_TileState.iDestBlend = QVGBLEND_INVSRCALPHA;
    m_TileState.iStageCount = 2;
    QvgTextureStage& tile = m_TileState.aStages[0];
    tile.iColorOp = QVGTOP_SELECTARG1;
    tile.iColorArg1 = QVGTA_TEXTURE;
    tile.iAlphaOp = QVGTOP_SELECTARG1;
    tile.iAlphaArg1 = QVGTA_DIFFUSE;
    QvgTextureStage& mask = m_TileState.aStages[1];
    mask.iColorOp = QVGTOP_MODULATE;
    mask.iColorArg1 = QVGTA_TEXTURE;
    mask.iColorArg2 = QVGTA_CURRENT;
    // Replaces the alpha of the first stage, so the mask alone decides how much of a tile shows:
    // where its alpha is 0 the scene behind stays visible.
    mask.iAlphaOp = QVGTOP_SELECTARG1;
    mask.iAlphaArg1 = QVGTA_TEXTURE;
    // Marks: icon times vertex colour, alpha likewise.
    m_MarkState.bAlphaBlend = true;
    m_MarkState.iSrcBlend = QVGBLEND_SRCALPHA;
    m_MarkState.iDestBlend = QVGBLEND_INVSRCALPHA;
    m_MarkState.iStageCount = 1;
    QvgTextureStage& icon = m_MarkState.aStages[0];
    icon.iColorOp = QVGTOP_MODULATE;
    icon.iColorArg1 = QVGTA_TEXTURE;
    icon.iColorArg2 = QVGTA_DIFFUSE;
    // Both alphas count: an opaque icon texel under a vertex alpha of 0x80 is drawn at about half
    // strength.
    icon.iAlphaOp = QVGTOP_MODULATE;
    icon.iAlphaArg1 = QVGTA_TEXTURE;
    icon.iAlphaArg2 = QVGTA_DIFFUSE;
}

// The devices are not owned, but one that was used for drawing must still exist here. The icons
// remember their device separately from the mask and tiles.
CSceneMinimap::~CSceneMinimap() {
    if (m_pDevice != nullptr && m_nMaskTexture != 0) (void)m_pDevice->ReleaseTexture(m_nMaskTexture);
    if (m_pIconDevice != nullptr)
        for (int32_t icon : m_anIcons)
            if (icon != 0) (void)m_pIconDevice->ReleaseTexture(icon);
    ReleaseTiles();
}

bool CSceneMinimap::Init(void*, qv_base::QvIni* settings) {
    for (int32_t i = 0; i < MINIMAP_COLOR_COUNT; ++i) {
        // Restoring the default first means a second Init does not keep a colour whose key is no
        // longer in the settings.
        s_adwColors[i] = DEFAULT_COLORS[i];
        if (settings == nullptr) continue;
        char key[32];
        // The keys run from Color00 to Color12.
        snprintf(key, sizeof(key), "Color%02d", i);
        uint32_t value = 0;
        if (settings->GetDWord("MiniMapColors", key, &value)) s_adwColors[i] = value;
    }
    return true;
}

// Stores the name and texture rectangle; the next Draw creates the texture. An empty or null name
// leaves the mask texture at 0.
void CSceneMinimap::SetMask(const char* fileName, float uMin, float vMin, float uMax, float vMax) {
    if (m_nMaskTexture != 0 && m_pDevice != nullptr) {
        (void)m_pDevice->ReleaseTexture(m_nMaskTexture);
        m_TileState.aStages[1].iTexture = 0;
    }
    m_nMaskTexture = 0;
    m_strMask = fileName != nullptr ? fileName : "";
    m_fMaskUMin = uMin;
    m_fMaskVMin = vMin;
    m_fMaskUMax = uMax;
    m_fMaskVMax = vMax;
}

bool CSceneMinimap::LoadInfo(const char* fileName) {
    qv_base::QvXmlDoc doc;
    if (fileName == nullptr || !doc.LoadFromFile(fileName)) {
        // Prefers the parser's message and falls back to the file name when that message is empty.
        MinimapError(LOAD_ERROR, fileName == nullptr ? "" : (*doc.GetErrorText() ? doc.GetErrorText() : fileName));
        return false;
    }
    return doc.GetRoot() != nullptr && ReadInfo(*doc.GetRoot());
}

bool CSceneMinimap::LoadInfoFromText(const char* text) {
    qv_base::QvXmlDoc doc;
    if (text == nullptr || !doc.LoadFromString(text)) {
        MinimapError(LOAD_ERROR, doc.GetErrorText());
        return false;
    }
    return doc.GetRoot() != nullptr && ReadInfo(*doc.GetRoot());
}

bool CSceneMinimap::ReadInfo(const qv_base::QvXmlNode& root) {
    // Everything is checked before anything of the loaded minimap changes.
    const int32_t width = root.GetAttributeInt("w");
    const int32_t height = root.GetAttributeInt("h");
    const int32_t blTile = root.GetAttributeInt("bltile");
    const float blWidth = root.GetAttributeFloat("blwidth");
    const char* set = root.GetAttribute("set");
    // With both sides at the limit of 256 blocks the grid holds 512 x 512 = 262144 tiles, which
    // bounds the allocation below.
    if (width < 1 || height < 1 || width > MINIMAP_MAX_BLOCKS || height > MINIMAP_MAX_BLOCKS) {
        char text[96];
        snprintf(text, sizeof(text), "block grid %d x %d outside 1..%d", width, height, MINIMAP_MAX_BLOCKS);
        MinimapError(LOAD_ERROR, text);
        return false;
    }
    const float block = float(blTile) * blWidth;
    // The tile count is tested by itself because two negative factors, such as -2 x -8, give a
    // positive product. The negated comparison also rejects NaN.
    if (blTile < 1 || !std::isfinite(block) || !(block > 0.0f) || block > 1.0e6f) {
        MinimapError(LOAD_ERROR, "block size (bltile x blwidth) is not a positive size");
        return false;
    }
    char path[MINIMAP_FOLDER_PATH];
    const int length = snprintf(path, sizeof(path), "minimap/%s/", set);
    // snprintf returns the full length even when it had to cut, so this also catches truncation.
    // The folder may take at most 256 - 30 = 226 bytes, which leaves Draw room to append any tile
    // name.
    if (!IsPlainName(set) || length <= 0 || size_t(length) + MINIMAP_TILE_NAME > sizeof(path)) {
        MinimapError(LOAD_ERROR, "the tile set is not a plain folder name");
        return false;
    }

    // From here on the load cannot fail. The old textures must go before the tile list is
    // replaced, or their ids would be lost.
    ReleaseTiles();
    m_nWidth = width;
    m_nHeight = height;
    m_nCenterX = root.GetAttributeInt("centerx");
    m_nCenterY = root.GetAttributeInt("centery");
    m_nBlTile = blTile;
    m_nBlRate = root.GetAttributeInt("blrate");
    m_fBlWidth = blWidth;
    std::memcpy(m_szPath, path, size_t(length) + 1);
    m_uFolderLength = size_t(length);
    // A block is two tiles wide and two high, so a block of 64 units gives tiles of 32.
    m_fTileSize = block / 2.0f;
    // Added to a world position, the offsets give map coordinates that start at 0 in the grid's
    // corner. With blocks of 64 and centerx 3, world x 0 lies at map x 192.
    m_fOffsetX = block * float(m_nCenterX);
    m_fOffsetY = block * float(m_nCenterY);
    m_fMapWidth = block * float(width);
    m_fMapHeight = block * float(height);
    m_nTileColumns = 2 * width;
    m_nTileRows = 2 * height;
    m_vecTiles.assign(size_t(m_nTileColumns) * size_t(m_nTileRows), SMinimapTile{});

    const int32_t count = root.GetAttributeInt("cnt");
    int32_t read = 0;
    for (const qv_base::QvXmlNode* node = root.GetFirstChild(); node != nullptr && read < count;
         node = node->GetNextSibling()) {
        if (!node->IsElement() || std::strcmp(node->GetName(), "block") != 0) continue;
        // Counted before the checks below, so a skipped block still uses up one of the announced
        // count.
        ++read;
        const int32_t bx = node->GetAttributeInt("x");
        const int32_t by = node->GetAttributeInt("y");
        const char* file = node->GetAttribute("file");
        // A bad block is passed over and its tiles stay empty; the rest of the map still loads.
        if (bx < 0 || by < 0 || bx >= width || by >= height || !IsPlainName(file)) continue;
        static const char* const suffixes[4] = {"%s_0.bmp", "%s_1.bmp", "%s_2.bmp", "%s_3.bmp"};
        for (int32_t quarter = 0; quarter < 4; ++quarter) {
            // Bit 0 of the quarter picks the column and bit 1 the row: quarter 2 of block (3,1) is
            // tile (6,3). Rows count northward, so quarters 0 and 1 are the southern half.
            const int32_t tx = 2 * bx + (quarter & 1);
            const int32_t ty = 2 * by + (quarter >> 1);
            SMinimapTile& tile = m_vecTiles[size_t(ty) * size_t(m_nTileColumns) + size_t(tx)];
            const int n = snprintf(tile.szFile, sizeof(tile.szFile), suffixes[quarter], file);
            // The suffix takes 6 bytes and the terminator one, so block names of up to 23 bytes
            // fit. A cut name could point to a different file.
            if (n < 0 || size_t(n) >= sizeof(tile.szFile)) tile.szFile[0] = 0;   // did not fit: no tile
        }
    }
    return true;
}

// Afterwards IsLoaded is false and Draw returns at once, so the offsets, map size and folder may
// keep their old values.
void CSceneMinimap::ReleaseTiles() {
    for (SMinimapTile& tile : m_vecTiles)
        if (tile.nTexture != 0 && m_pDevice != nullptr) (void)m_pDevice->ReleaseTexture(tile.nTexture);
    m_vecTiles.clear();
    m_vecTiles.shrink_to_fit();
    m_nWidth = m_nHeight = m_nCenterX = m_nCenterY = 0;
    m_nTileColumns = m_nTileRows = 0;
}

// Tiles are stored row by row. The pointer holds until the next load or release.
const SMinimapTile* CSceneMinimap::GetTile(int32_t tx, int32_t ty) const {
    if (tx < 0 || ty < 0 || tx >= m_nTileColumns || ty >= m_nTileRows) return nullptr;
    return &m_vecTiles[size_t(ty) * size_t(m_nTileColumns) + size_t(tx)];
}

void CSceneMinimap::AddNote(int32_t cellX, int32_t cellY, const char* text) {
    const std::string note = text != nullptr ? text : "";
    // A repeated note is ignored and keeps its place in the order; it does not become the newest.
    for (const SMinimapNote& n : m_vecNotes)
        if (n.nCellX == cellX && n.nCellY == cellY && n.strText == note) return;
    m_vecNotes.push_back({cellX, cellY, note});
    // The oldest note is at the front: adding A, B and C leaves B and C.
    if (m_vecNotes.size() > MINIMAP_MAX_NOTES) m_vecNotes.erase(m_vecNotes.begin());
}

void CSceneMinimap::ClearNotes() { m_vecNotes.clear(); }
