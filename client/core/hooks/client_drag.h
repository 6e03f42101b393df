#pragma once
// The drag slot as the game-system clients see it: the 14-byte record a
// picked-up widget publishes (what the shortcut bar, the chat input and the
// other windows read when it is dropped on them) and the slot that keeps it.
// client/ui keeps the slot and installs it at start-up; without one, records
// go nowhere and nothing reads back. Main thread only.
#include <cstdint>

namespace ui {
class QvUiWidget;
}

// One shortcut: in a shortcut-bar slot, in the drag slot and in the saved form.
struct SShortcut {
    uint16_t wSlot = 0;
    uint16_t wType = 0;        // 0 empty, 1 skill, 2 item, 4 action, 11 a trade window's item
    uint32_t dwId = 0;         // skill id, the item's runtime id or the action number
    uint32_t dwClassId = 0;    // items only
    uint16_t wSource = 0;      // 1 the skill window, 2 the bag, 4 a shortcut-bar slot
};

class IUiDragSlot {
public:
    virtual ~IUiDragSlot() = default;
    // The record and the widget it was picked up from (the slot holds a
    // reference until the next record).
    virtual void SetDragData(const SShortcut& record, ui::QvUiWidget* source) = 0;
    // The record when widget is the one it came from, else null.
    virtual const SShortcut* GetDragData(const ui::QvUiWidget* widget) = 0;
};

// The installed slot (borrowed; null for none).
void SetUiDragSlot(IUiDragSlot* slot);
IUiDragSlot* GetUiDragSlot();
