#pragma once
// CUiGameHint: the desktop's hint widget of the client. It is itself
// invisible and forwards what the desktop asks of a hint (text, rich text,
// position, size, showing) to the layout's frame "wgtHint" and its text box
// "wgtHint.edtText", so the hint looks as the layouts say. Made by the root
// once the world exists and kept by the desktop. Main thread only.
#include "qvui_widget.h"

class CUiGameHint final : public ui::QvUiWidget {
    QV_OBJECT_DECLARE(CUiGameHint)
public:
    static constexpr int32_t HINT_WIDTH = 240;
    static constexpr uint32_t HINT_FLAGS = 0x4081;

    CUiGameHint() = default;
    // A new hint widget with the services and id, one reference for the
    // caller; null when it cannot be created.
    static CUiGameHint* Make(ui::SUiServices& services, int32_t id);

    // Finds the frame and its text box; false when either is missing.
    [[nodiscard]] bool Init();

    void Destroy() override;
    void Reset() override;
    [[nodiscard]] bool Create(int32_t id) override;
    [[nodiscard]] bool CopyFrom(ui::QvUiWidget* other) override;
    void SetText(const char* text) override;
    void SetRichText(const ui::QvUiRichText* richText) override;
    void SetTextColor(uint32_t color) override;
    void SetHintPosition(ui::QvUiWidget* owner) override;
    void FitToText(ui::QvUiWidget* owner) override;
    std::string GetText() const override;
    void UpdateLayout() override;

    ui::QvUiWidget* GetFrame() const { return m_pFrame; }
    ui::QvUiWidget* GetTextBox() const { return m_pText; }

protected:
    ~CUiGameHint() override;

private:
    void OnShowSelf(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnHideSelf(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnIgnore(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void ResetFrameWidth();

    ui::QvUiWidget* m_pFrame = nullptr;   // one reference
    ui::QvUiWidget* m_pText = nullptr;    // one reference
};
