/*
 * Gives the shared price rules the client's item system, looked up afresh.
 */
#include "business_rule_clt.h"

#include "gs_item_clt.h"

CGsItem* CBusinessRuleClt::GetItemSystem() { return GetItemClt(); }
