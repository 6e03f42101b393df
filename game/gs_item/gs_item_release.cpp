#include "gs_item_release.h"

#include <unordered_map>

namespace {
std::unordered_map<int32_t, const SReleaseParam*>& Params() {
    static std::unordered_map<int32_t, const SReleaseParam*> params;
    return params;
}
}  // namespace

const SReleaseParam* FindItemReleaseParam(int32_t itemClassId) {
    auto found = Params().find(itemClassId);
    return found == Params().end() ? nullptr : found->second;
}

void SetItemReleaseParam(int32_t itemClassId, const SReleaseParam* param) {
    if (param) Params()[itemClassId] = param;
    else Params().erase(itemClassId);
}

namespace {
IItemOperator* g_pItemOperator = nullptr;
}

void SetItemOperator(IItemOperator* op) { g_pItemOperator = op; }
IItemOperator* GetItemOperator() { return g_pItemOperator; }
