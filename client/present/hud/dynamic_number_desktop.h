#pragma once
// The floating numbers' text widgets over the running desktop: each number
// that is not drawn from glyphs gets a rich-text edit box of its own, added
// to the desktop, and loses it when it expires. Without a running desktop
// nothing is made (the number still moves and fades, showing nothing).
// Main thread only.
#include "dynamic_number.h"

class CFloatTextDesktopWidgets final : public IFloatTextWidgets {
public:
    static constexpr int32_t TEXT_SIZE = 17;

    // The font of the texts is the message text of "font_title" (null hook:
    // the toolkit's default font).
    explicit CFloatTextDesktopWidgets(const char* (*messageText)(const char* key) = nullptr)
        : m_pMessageText(messageText) {}
    ui::QvUiWidget* Create(const std::string& text, uint32_t color) override;
    void GetSize(ui::QvUiWidget* widget, int32_t* width, int32_t* height) override;
    void MoveTo(ui::QvUiWidget* widget, int32_t x, int32_t y) override;
    void SetTransparency(ui::QvUiWidget* widget, float alpha) override;
    void Release(ui::QvUiWidget* widget) override;

private:
    const char* (*m_pMessageText)(const char* key);
};
