#include "gs_battle_clt.h"

QV_EVENT_MAP_NONE(CGsBattleClt);
QV_OBJECT_IMPLEMENT(CGsBattleClt, CGsBattle, 0);
