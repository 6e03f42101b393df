#include "gs_dungeon.h"
