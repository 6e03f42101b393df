#pragma once
// CBusinessRuleClt: the shared money and price rules (CBusinessRule) on the
// client's item system. The loot, shop, trade and stall windows make one as
// a local object and call its rules; it holds nothing of its own, so making
// and dropping one costs nothing. Main thread only.
#include "gs_business.h"

class CBusinessRuleClt final : public CBusinessRule {
public:
    // The world's client item system ("item"), or null while there is none.
    CGsItem* GetItemSystem() override;
};
