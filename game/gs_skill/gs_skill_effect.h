#pragma once
// The skill system's records as the rest of the shared game logic sees them:
// the class rows and tables, instances, releases and the system itself.
#include "gs_skill_class.h"
#include "gs_skill_instance.h"
#include "gs_skill_release_action.h"
#include "gs_skill_system.h"
