#pragma once
// What the edit box needs beyond the widget services: the clipboard, the state
// of the modifier keys while a key or character is handled, the millisecond
// clock of the caret blink, and where rich-text loads find language tokens,
// search paths and pictures. The user interface owns them and hands one
// SUiEditServices to every edit box; each member may be null (copy and paste
// then do nothing, no modifier is held, the caret counts its own time).
#include "qvui_services.h"

#include <cstdint>

namespace qv_base {
class QvClock;
}

namespace ui {

class IUiClipboard;
struct SUiRichTextSource;

// Virtual-key codes the edit box reads.
inline constexpr int32_t UI_VK_BACK = 8;
inline constexpr int32_t UI_VK_TAB = 9;
inline constexpr int32_t UI_VK_RETURN = 13;
inline constexpr int32_t UI_VK_ESCAPE = 27;
inline constexpr int32_t UI_VK_PRIOR = 33;   // Page Up
inline constexpr int32_t UI_VK_NEXT = 34;    // Page Down
inline constexpr int32_t UI_VK_END = 35;
inline constexpr int32_t UI_VK_HOME = 36;
inline constexpr int32_t UI_VK_LEFT = 37;
inline constexpr int32_t UI_VK_UP = 38;
inline constexpr int32_t UI_VK_RIGHT = 39;
inline constexpr int32_t UI_VK_DOWN = 40;
inline constexpr int32_t UI_VK_INSERT = 45;
inline constexpr int32_t UI_VK_DELETE = 46;

struct SUiEditServices {
    IUiClipboard* m_pClipboard = nullptr;
    const IUiKeyState* m_pKeys = nullptr;
    const qv_base::QvClock* m_pClock = nullptr;
    const SUiRichTextSource* m_pRichTextSource = nullptr;
};

// Where an edit box finds its services when none were handed to it: its
// desktop, asked for this interface when the box is created.
class IUiEditServicesSource {
public:
    virtual ~IUiEditServicesSource() = default;
    // Borrowed; they outlive every widget of the desktop.
    virtual const SUiEditServices* GetEditServices() const = 0;
};

}  // namespace ui
