/*
 * Checks that the presentation code links, by making one static call into it.
 */
#include "present.h"

#include "game_creature.h"
#include "game_scene.h"
#include "qv_decl_shared_events.h"
#include "qv_declarations.h"
#include "qv_event_test_util.h"
#include "qv_ini.h"
#include "recording_actors.h"

#include <gtest/gtest.h>

TEST(PresentBuild, Links) { EXPECT_EQ(CPresent::Command("x"), true); }
