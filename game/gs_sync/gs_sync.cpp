/*
 * Gives CGameSystemSync its macro-made class definitions, with no event handlers.
 */
#include "gs_sync.h"

QV_EVENT_MAP_NONE(CGameSystemSync);
QV_OBJECT_IMPLEMENT_ABSTRACT(CGameSystemSync, CGameSystemImp, 0);
