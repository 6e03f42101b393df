#pragma once
// QvUiConsoleText: the in-game console's lines drawn with the interface's
// default font, the font the chat and the other windows write GBK text with,
// on the desktop's render device. The program installs it into its framework
// once the desktop runs; while the desktop has no render device or no
// default font it declines and the console keeps the debug font. Borrows the
// desktop. Main thread only.
#include "qv_console_text.h"

namespace ui {

class QvUiDesktop;

class QvUiConsoleText final : public qv_graph::IQvConsoleText {
public:
    explicit QvUiConsoleText(QvUiDesktop& desktop) : m_desktop(desktop) {}

    [[nodiscard]] bool DrawLines(std::span<const qv_graph::SQvConsoleTextLine> lines, uint32_t color) override;

private:
    QvUiDesktop& m_desktop;
};

}  // namespace ui
