/*
 * Keeps one borrowed pointer to the drag slot; null means none.
 */
#include "client_drag.h"

namespace {
IUiDragSlot* g_pDragSlot = nullptr;
}

void SetUiDragSlot(IUiDragSlot* slot) { g_pDragSlot = slot; }
IUiDragSlot* GetUiDragSlot() { return g_pDragSlot; }
