/*
 * Keeps the list of fonts and passes requests on to one of them. The forwarding calls go through
 * Resolve, which turns a name into a font or the default, while AddFont and SetDefaultFont use the
 * exact search of FindFont. The default is a plain pointer into the owned list, so the two must
 * change together.
 */
#include "qvui_font.h"

#include <algorithm>
#include <cstring>

namespace ui {

SUiTextRect SUiTextRect::Intersect(const SUiTextRect& other) const {
    // Rectangles that don't meet give an inverted result, not an empty one at zero: columns 0 to 9
    // and 20 to 29 give left 20, right 9. Callers have to test for right < left.
    return {std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
            std::min(bottom, other.bottom)};
}

void IUiFont::AddText3D(const char*, const qv_base::QvVector3&, const qv_base::QvVector3&, const qv_base::QvVector3&,
                        uint32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}

// The base looks at neither text nor count, and size 0 means the base size here, not the default
// draw size.
int32_t IUiFont::GetTextHeight(const char*, int32_t, int32_t size) { return size != 0 ? size : m_iBaseSize; }

// A derived manager is already destroyed at this point, so a font's Shutdown must not depend on
// it.
IUiFontManager::~IUiFontManager() { RemoveAllFonts(); }

void IUiFontManager::FlushAll() {
    for (const auto& font : m_fonts) font->Flush();
}

void IUiFontManager::ClearAllCaches() {
    for (const auto& font : m_fonts) font->ClearCache();
}

IUiFont* IUiFontManager::FindFont(const char* name) const {
    // Comparing a std::string with a null pointer is undefined, so null has to leave here.
    if (!name) return nullptr;
    for (const auto& font : m_fonts)
        if (font->GetFontName() == name) return font.get();
    return nullptr;
}

IUiFont* IUiFontManager::AddFont(const char* fontName, const char* faceName, int32_t baseSize, int32_t drawSize,
                                 const char* fileName) {
    // For a known name the face, sizes and file passed in are ignored.
    if (IUiFont* existing = FindFont(fontName)) return existing;
    std::unique_ptr<IUiFont> font = CreateFont(fontName, faceName, baseSize, fileName);
    if (!font) return nullptr;
    font->SetDefaultDrawSize(drawSize != 0 ? drawSize : font->GetBaseSize());
    // The first font into an empty list becomes the default, also after RemoveAllFonts. The
    // pointer stays good because moving the unique_ptr doesn't move the font.
    if (m_fonts.empty()) m_pDefaultFont = font.get();
    m_fonts.push_back(std::move(font));
    return m_fonts.back().get();
}

bool IUiFontManager::SetDefaultFont(const char* name) {
    IUiFont* font = FindFont(name);
    // An unknown name leaves the old default in place.
    if (!font) return false;
    m_pDefaultFont = font;
    return true;
}

IUiFont* IUiFontManager::Resolve(const char* name) const {
    if (name && *name)
        if (IUiFont* font = FindFont(name)) return font;
    return m_pDefaultFont;
}

int32_t IUiFontManager::GetFontSize(const char* name) const {
    IUiFont* font = Resolve(name);
    return font ? font->GetBaseSize() : 0;
}

int32_t IUiFontManager::GetFontRenderSize(const char* name) const {
    IUiFont* font = Resolve(name);
    return font ? font->GetDefaultDrawSize() : 0;
}

void IUiFontManager::DrawText(const char* text, const SUiTextRect& rect, uint32_t color, bool wrap, uint32_t align,
                              bool underline, const SUiTextRect* clip, int32_t size, const char* name, bool keep,
                              SUiKeptTextMark* mark) {
    IUiFont* font = Resolve(name);
    if (!font) return;
    // The mark matters only on this path; without keep it is ignored.
    if (keep)
        font->DrawKeptText(text, rect, color, wrap, align, underline, clip, size, mark);
    else
        font->DrawText(text, rect, color, wrap, align, underline, clip, size);
}

int32_t IUiFontManager::GetTextWidth(const char* text, int32_t count, int32_t size, const char* name) {
    IUiFont* font = Resolve(name);
    return font ? font->GetTextWidth(text, count, size) : 0;
}

int32_t IUiFontManager::GetTextHeight(const char* text, int32_t count, int32_t size, const char* name) {
    IUiFont* font = Resolve(name);
    return font ? font->GetTextHeight(text, count, size) : 0;
}

bool IUiFontManager::HitTest(SUiTextPoint point, SUiTextHit& hit, const char* text, const SUiTextRect& rect,
                             int32_t size, int32_t spacing, const char* name) {
    IUiFont* font = Resolve(name);
    // Without a font the hit is left as the caller passed it.
    return font && font->HitTest(point, hit, text, rect, size, spacing);
}

bool IUiFontManager::FindCharAtOffset(int32_t offset, SUiTextHit& hit, const char* text, int32_t size,
                                      int32_t spacing, const char* name) {
    IUiFont* font = Resolve(name);
    return font && font->FindCharAtOffset(offset, hit, text, size, spacing);
}

void IUiFontManager::RemoveAllFonts() {
    // Shutdown runs for every font before the first one is deleted.
    for (const auto& font : m_fonts) font->Shutdown();
    m_pDefaultFont = nullptr;
    m_fonts.clear();
}

}  // namespace ui
