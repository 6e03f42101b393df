#include "gs_auction_clt.h"

QV_EVENT_MAP_NONE(CGameSystemAuction_Clt);
QV_OBJECT_IMPLEMENT(CGameSystemAuction_Clt, CGameSystemAuction, 0);
