#pragma once
// IUiClipboard: the system clipboard as the text widgets see it. Texts are in
// the engine code page (GBK); the platform side converts at its edge. A
// password never reaches it: the edit box refuses to copy or cut one.
#include <string>
#include <string_view>

namespace ui {

class IUiClipboard {
public:
    virtual ~IUiClipboard() = default;
    // False for an empty text or when the clipboard cannot take it.
    virtual bool SetText(std::string_view text) = 0;
    // False, with `out` emptied, when the clipboard holds no text.
    virtual bool GetText(std::string& out) = 0;
};

}  // namespace ui
