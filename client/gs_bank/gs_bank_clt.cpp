#include "gs_bank_clt.h"

QV_EVENT_MAP_NONE(CGsBankClt);
QV_OBJECT_IMPLEMENT(CGsBankClt, CGsBank, 0);
