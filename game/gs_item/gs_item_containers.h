#pragma once
// The item holders a creature owns: its bags (CItemContainer) and its
// thirteen equipment slots (CCreatureEquipments).
#include "gs_item_container.h"
#include "gs_item_equipment.h"
#include "gs_item_system.h"
