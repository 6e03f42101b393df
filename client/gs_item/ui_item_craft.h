#pragma once
// CUiItemCraft: what the item crafting windows share, written once and held
// by each window (the windows keep their own class shapes). Slots remember
// runtime ids only and look their items up in the local user's bags on every
// draw; the slot pictures come from "ky_007"; a drop is traced back to the bag
// window's cell (or refused with "MSG_UPDATE_ERROR1" when it came from a worn
// slot onto a main slot); refusals go to the chat; hints show the item's
// tooltip or an empty-slot text; windows open at (150, 200); the bag events
// refresh them; results play their sounds. Main thread only; the desktop and
// the item client outlive it.
#include "qvui_event.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace qv_base {
struct QvEventListener;
}
namespace ui {
class IUiImage;
class QvUiDesktop;
class QvUiWidget;
struct SUiEventArgs;
}  // namespace ui
class CGameUser;
class CGsItemClt;
class CItemContainer;
class CItemInstance;

class CUiItemCraft {
public:
    static constexpr int32_t SHOW_LEFT = 150, SHOW_TOP = 200;
    static constexpr uint32_t FLAG_DRAG_OUT = 0x1c00;
    static constexpr uint32_t FLAG_HINT = 0x200;
    static constexpr uint32_t FLAG_DROP = 0x2000;
    // The flags the slot gets while it holds an item.
    static constexpr uint32_t PRESENT_FLAGS = FLAG_DRAG_OUT;

    // name: the window's name in log lines.
    CUiItemCraft(ui::QvUiDesktop* desktop, CGsItemClt* system, const char* name)
        : m_pDesktop(desktop), m_pSystem(system), m_szName(name) {}
    ~CUiItemCraft();
    CUiItemCraft(const CUiItemCraft&) = delete;
    CUiItemCraft& operator=(const CUiItemCraft&) = delete;

    bool IsReady() const { return m_pDesktop != nullptr && m_pSystem != nullptr; }
    CGsItemClt& System() const { return *m_pSystem; }
    ui::QvUiDesktop& Desktop() const { return *m_pDesktop; }
    // Binds the widget at the path (one reference); false, logged, when missing.
    bool Bind(const char* path, ui::QvUiWidget*& slot);
    // The highlight and pushed pictures (and the empty-slot background when asked).
    void LoadImages(bool background);
    // Gives the pictures to a slot button.
    void SetupSlot(ui::QvUiWidget* slot) const;
    // Keeps an engine event listener of the window (removed by Release).
    void Keep(qv_base::QvEventListener* listener);
    // The frame joins the world layer's Escape set (left by Release).
    void JoinEscape(ui::QvUiWidget* frame);
    // Leaves the Escape set and the events, releases the pictures and every
    // bound widget after taking the window's handlers off them (mine: any
    // handler of the window, null for none).
    void Release(const ui::SUiDelegate* mine, std::initializer_list<ui::QvUiWidget**> widgets);

    CGameUser* User() const;
    CItemContainer* Bags() const;
    // The item of a runtime id in the user's bags, or null.
    CItemInstance* Find(uint32_t id) const;
    // Draws a slot: the item's icon 2 pixels inside and the present flags;
    // an id whose item left the bags becomes 0 and the slot empty.
    void DrawSlot(ui::QvUiWidget* slot, uint32_t& id, uint32_t presentFlags = PRESENT_FLAGS) const;
    // The bag item a drop brings and where it lies; null without one. On a
    // main slot or a frame, a worn item dragged from the equipment slots
    // reports "MSG_UPDATE_ERROR1".
    struct SDropped {
        CItemInstance* item = nullptr;
        int32_t bag = -1, row = -1, column = -1;
    };
    SDropped Dropped(ui::SUiEventArgs* args, bool mainSlot) const;
    // A refusal: the message's text; the container's last error (nothing when empty).
    void Report(const char* key) const;
    void ReportLastError() const;
    // The item's tooltip as the slot's hint, or the empty-slot text (none: no hint).
    void SlotHint(ui::QvUiWidget* slot, uint32_t id, const char* emptyKey) const;
    // A one-line hint of the text in the empty-slot style.
    void TextHint(ui::QvUiWidget* slot, const char* text) const;
    // Shows the frame with the focus at (150, 200).
    void ShowFrame(ui::QvUiWidget* frame) const;
    // RefreshHint on the slot under the mouse, when it is one of these.
    void RefreshHovered(std::initializer_list<ui::QvUiWidget*> slots) const;
    // Whether the item at the bag position has one of the ids.
    bool HoldsAt(int32_t bag, int32_t row, int32_t column, std::initializer_list<uint32_t> ids) const;
    void PlaySound(const char* file) const;
    ui::IUiImage* GetBackgroundImage() const { return m_pImgBackground; }

private:
    ui::QvUiDesktop* m_pDesktop;
    CGsItemClt* m_pSystem;
    const char* m_szName;
    ui::IUiImage* m_pImgHighlight = nullptr;
    ui::IUiImage* m_pImgPushed = nullptr;
    ui::IUiImage* m_pImgBackground = nullptr;
    std::vector<qv_base::QvEventListener*> m_listeners;
    ui::QvUiWidget* m_pEscFrame = nullptr;   // borrowed: the window's frame reference
};
