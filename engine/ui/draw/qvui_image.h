#pragma once
// IUiImage: a reference-counted picture that widgets draw, and IUiImageFactory,
// which loads images by file name. The engine implementation binds an image to
// a texture of the graphics device; widgets only hand images to the render
// device, set their source rectangle and advance them each frame. Main thread only.
#include "qvui_base.h"
#include "qvui_rect.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace ui {

class IUiImage : public IUiObject {
    QV_OBJECT_DECLARE(IUiImage)
public:
    static constexpr int32_t FILL_STRETCH = 0;
    static constexpr int32_t FILL_REPEAT = 1;

    [[nodiscard]] virtual bool Load(const char* fileName) = 0;
    [[nodiscard]] virtual bool LoadFromMemory(const void* data, size_t byteCount) = 0;
    virtual void SetAlpha(double alpha) = 0;
    virtual void SetSourceRect(const SUiRect& source) = 0;
    // Advances animated images; the base does nothing.
    virtual void Update(int32_t elapsedMs);
    // The image to draw now (a sequence answers its current frame); the base answers itself.
    virtual IUiImage* GetCurrentImage();

    const SUiRect& GetSourceRect() const { return m_rcSource; }
    const std::string& GetName() const { return m_strName; }
    uint32_t GetColor() const { return m_dwColor; }
    double GetAlpha() const { return m_dAlpha; }
    int32_t GetFillMode() const { return m_nFillMode; }
    const SUiRect& GetOffset() const { return m_rcOffset; }
    bool IsMirrorX() const { return m_bMirrorX; }
    bool IsMirrorY() const { return m_bMirrorY; }

protected:
    IUiImage() = default;
    ~IUiImage() override = default;

    std::string m_strName;
    uint32_t m_dwColor = 0xffe0e0e0;   // its alpha byte is the opacity as drawn
    double m_dAlpha = 1.0;
    int32_t m_nFillMode = FILL_STRETCH;
    SUiRect m_rcOffset{0, 0, 0, 0};    // added to the edges of the drawn rectangle
    bool m_bMirrorX = false;
    bool m_bMirrorY = false;
    SUiRect m_rcSource{0, 0, 0, 0};
};

class IUiImageFactory {
public:
    virtual ~IUiImageFactory() = default;
    // The image with one reference for the caller, or null when nothing loads.
    [[nodiscard]] virtual IUiImage* LoadImage(const char* fileName) = 0;
};

}  // namespace ui
