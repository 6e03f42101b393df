#pragma once
// IUiImage: a reference-counted picture that widgets draw (a texture, the part
// of it shown, colour, opacity, fill mode, mirroring and an offset of the drawn
// rectangle), QvUiImageSequence, an image made of timed frames, and
// IUiImageFactory, which makes images, loads them by file name through the
// desktop's search paths and keeps the set of live images. The engine
// implementation (qvui_image_qvimpl.h) binds an image to a texture of the
// graphics device. Main thread only.
#include "qvui_base.h"
#include "qvui_image_register.h"
#include "qvui_rect.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ui {

class IUiImage : public IUiObject {
    QV_OBJECT_DECLARE(IUiImage)
public:
    static constexpr int32_t FILL_STRETCH = 0;
    static constexpr int32_t FILL_REPEAT = 1;

    [[nodiscard]] virtual bool Load(const char* fileName) = 0;
    // The bytes are a whole image file.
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

    // The owners' setters (the layout loader, widgets).
    void SetColor(uint32_t color) { m_dwColor = color; }
    void SetFillMode(int32_t mode) { m_nFillMode = mode; }
    void SetOffset(const SUiRect& offset) { m_rcOffset = offset; }
    void SetMirror(bool x, bool y) {
        m_bMirrorX = x;
        m_bMirrorY = y;
    }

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
    SUiRect m_rcSource{0, 0, 0, 0};    // right and bottom inclusive
};

// The alpha byte of `alpha` limited to 0..1: 0 and 1 both give 255 (an image
// element without a transparency passes 0), anything between alpha x 255
// truncated.
uint8_t UiImageAlphaByte(double alpha);

// Timed frames shown in a loop. Each frame holds one reference to its image.
// Durations are positive: a frame added with 0 takes the default duration and
// a negative duration is refused, so Update always moves on.
class QvUiImageSequence : public IUiImage {
    QV_OBJECT_DECLARE(QvUiImageSequence)
public:
    static constexpr int32_t DEFAULT_DURATION = 50;

    QvUiImageSequence() = default;

    void Destroy() override;
    bool Load(const char* fileName) override;
    bool LoadFromMemory(const void* data, size_t byteCount) override;
    void SetAlpha(double alpha) override;
    void SetSourceRect(const SUiRect& source) override;
    // Plays the frames on by elapsedMs, wrapping past the last one; a long step
    // skips frames and carries the remainder into the frame it lands in.
    void Update(int32_t elapsedMs) override;
    // The current frame's image, or the sequence itself without one.
    IUiImage* GetCurrentImage() override;
    // Copies the state and the frames (each copied frame takes its own reference).
    virtual bool CopyFrom(const QvUiImageSequence& other);

    // False for a null image or a negative duration; 0 takes the default.
    [[nodiscard]] bool AddFrame(IUiImage* image, int32_t durationMs);
    // Only values above 0 are taken.
    void SetDefaultDuration(int32_t durationMs);
    void Play() { m_bPlaying = true; }
    void Pause() { m_bPlaying = false; }
    // Paused at frame 0.
    void Stop();
    // Playing, default duration 50, frame 0, every frame removed and released.
    void Reset();

    IUiImage* GetFrameImage(int32_t index) const;
    int32_t GetFrameDuration(int32_t index) const;
    IUiImage* GetCurrentFrameImage() const { return GetFrameImage(m_nCurrentFrame); }
    int32_t GetTotalDuration() const;
    int32_t GetFrameCount() const { return int32_t(m_Frames.size()); }
    int32_t GetCurrentFrame() const { return m_nCurrentFrame; }
    int32_t GetElapsed() const { return m_nElapsed; }
    int32_t GetDefaultDuration() const { return m_nDefaultDuration; }
    bool IsPlaying() const { return m_bPlaying; }

protected:
    ~QvUiImageSequence() override;

private:
    struct SFrame {
        int32_t nDuration = 0;
        IUiImage* pImage = nullptr;   // one reference
    };

    bool m_bPlaying = true;
    int32_t m_nDefaultDuration = DEFAULT_DURATION;
    int32_t m_nCurrentFrame = 0;
    int32_t m_nElapsed = 0;
    std::vector<SFrame> m_Frames;
};

// Makes images and keeps the live ones. The search paths are the desktop's
// texture paths (borrowed; each is joined to a name by plain concatenation).
class IUiImageFactory : public IUiLiveSet {
public:
    ~IUiImageFactory() override;

    // A fresh image of the implementation: count 0, not registered.
    [[nodiscard]] virtual IUiImage* CreateImage() = 0;
    // CreateImage with one reference for the caller, registered.
    [[nodiscard]] IUiImage* NewImage();
    // A new sequence with one reference for the caller, registered.
    [[nodiscard]] IUiImage* CreateImageSequence();
    // The name as given, then each search path followed by the name, in order;
    // the image with one reference for the caller, or null when nothing loads
    // (or the name is empty).
    [[nodiscard]] virtual IUiImage* LoadImage(const char* fileName);
    void UnregisterImage(IUiImage* image);
    void UnregisterObject(IUiObject& object) override;

    void SetSearchPaths(const std::vector<std::string>* paths) { m_pSearchPaths = paths; }
    QvUiImageRegister& GetRegister() { return m_Register; }
    size_t GetLiveCount() const { return m_Register.GetLiveCount(); }

protected:
    // Enters the image in the live set, leaving it through its last Release.
    void Register(IUiImage* image);

    QvUiImageRegister m_Register;
    const std::vector<std::string>* m_pSearchPaths = nullptr;
};

}  // namespace ui
