#include "gs_business_clt.h"

QV_EVENT_MAP_NONE(CGameSystemBusinessClt);
QV_OBJECT_IMPLEMENT(CGameSystemBusinessClt, CGameSystemBusiness, 0);
