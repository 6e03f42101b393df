/*
 * Looks up release parameters inside the item system's class rows, without copying them, and keeps
 * the one installed item operator.
 */
#include "gs_item_release.h"

#include "gs_item_system.h"

const SReleaseParam* FindItemReleaseParam(int32_t itemClassId) {
    const CItemClass* row = GetItemSystem()->FindItemClass(itemClassId);
    return row ? &row->m_ReleaseParam : nullptr;
}

namespace {
IItemOperator* g_pItemOperator = nullptr;
}

void SetItemOperator(IItemOperator* op) { g_pItemOperator = op; }
IItemOperator* GetItemOperator() { return g_pItemOperator; }
