#include "gs_rank_clt.h"

QV_EVENT_MAP_NONE(CGSRankClt);
QV_OBJECT_IMPLEMENT(CGSRankClt, CGSRank, 0);
