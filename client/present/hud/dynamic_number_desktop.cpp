/*
 * Builds a text line as an edit box on the running desktop and later takes it down; no list of
 * widgets is kept here, so the caller holds the pointer from Create, passes it to the other calls
 * and ends with Release.
 */
#include "dynamic_number_desktop.h"

#include "qvui_desktop.h"
#include "qvui_richtext.h"
#include "qvui_widget.h"
#include "qvui_widgetfactory.h"

ui::QvUiWidget* CFloatTextDesktopWidgets::Create(const std::string& text, uint32_t color) {
    ui::QvUiDesktop* desktop = ui::QvUiDesktop::GetRunning();
    // Checked before anything is made, so this null return leaves nothing to undo.
    if (desktop == nullptr || desktop->GetFactory() == nullptr) return nullptr;
    ui::QvUiWidget* widget = desktop->GetFactory()->CreateWidget(ui::UI_TYPE_EDIT_BOX, "");
    if (widget == nullptr) return nullptr;
    desktop->AddWidget(widget, false);
    widget->SetRect(ui::SUiRect{0, 0, 400, 20}, false, false, false);
    widget->Disable();
    widget->SetAlign(ui::UiAlign(1, 1));
    // A number never takes a click meant for the world under it.
    widget->ModifyFlag(0, ui::Flag::MouseEvent);
    // One line of one item: the text is shown as it is, never read as markup.
    ui::SRichTextItem item;
    item.type = ui::SRichTextItem::TEXT;
    item.text = text;
    const char* font = m_pMessageText != nullptr ? m_pMessageText("font_title") : nullptr;
    // Without a hook, or when it returns null, the item keeps the font it was constructed with.
    if (font != nullptr) item.font = font;
    item.fontsize = TEXT_SIZE;
    item.color = color;
    ui::QvUiRichText rich;
    rich.Lines().emplace_back();
    rich.Lines().back().items.push_back(std::move(item));
    widget->SetRichText(&rich);
    widget->Show();
    return widget;
}

void CFloatTextDesktopWidgets::GetSize(ui::QvUiWidget* widget, int32_t* width, int32_t* height) {
    // Both edges count as inside: a rectangle from 0 to 400 measures 401.
    const ui::SUiRect& r = widget->GetRect();
    *width = r.right - r.left + 1;
    *height = r.bottom - r.top + 1;
}

void CFloatTextDesktopWidgets::MoveTo(ui::QvUiWidget* widget, int32_t x, int32_t y) {
    widget->MoveTo(ui::SUiPoint{x, y}, true, true);
}

void CFloatTextDesktopWidgets::SetTransparency(ui::QvUiWidget* widget, float alpha) { widget->SetTransparency(alpha); }

void CFloatTextDesktopWidgets::Release(ui::QvUiWidget* widget) {
    if (widget == nullptr) return;
    // The desktop may already be gone; the widget is still released below, whatever the removal
    // returns.
    if (ui::QvUiDesktop* desktop = ui::QvUiDesktop::GetRunning()) (void)desktop->RemoveWidget(widget->GetId());
    widget->Release();
}
