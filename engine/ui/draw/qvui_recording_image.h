#pragma once
// Images and models for tests and benchmarks: an image whose name, colour,
// source rectangle, offset and mirroring are set directly, which counts its
// updates and can stand for an animated image that shows another image as its
// current frame; and a model that counts its updates.
#include "qvui_image.h"
#include "qvui_model.h"

#include <cstdint>
#include <string>

namespace ui {

class QvUiRecordingImage final : public IUiImage {
public:
    explicit QvUiRecordingImage(std::string name = "image", const SUiRect& source = {0, 0, 63, 63});

    bool Load(const char* fileName) override;
    bool LoadFromMemory(const void* data, size_t byteCount) override;
    void SetAlpha(double alpha) override;
    void SetSourceRect(const SUiRect& source) override { m_rcSource = source; }
    void Update(int32_t elapsedMs) override { m_nUpdatedMs += elapsedMs; }
    IUiImage* GetCurrentImage() override { return m_pFrame ? m_pFrame : this; }

    // Stands for an animated image whose current frame is `frame` (borrowed;
    // null: no frame, the image answers itself as a sequence does).
    void SetFrame(IUiImage* frame) { m_pFrame = frame; }
    int32_t GetUpdatedMs() const { return m_nUpdatedMs; }

private:
    ~QvUiRecordingImage() override = default;

    int32_t m_nUpdatedMs = 0;
    IUiImage* m_pFrame = nullptr;
};

class QvUiRecordingModel final : public IUiModel {
public:
    void Update(int32_t elapsedMs) override { m_nUpdatedMs += elapsedMs; }
    int32_t GetUpdatedMs() const { return m_nUpdatedMs; }

private:
    ~QvUiRecordingModel() override = default;

    int32_t m_nUpdatedMs = 0;
};

}  // namespace ui
