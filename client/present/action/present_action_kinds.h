#pragma once
// Every presentation action kind, for the dispatch that makes them by the
// game action's type.
#include "present_action_lead.h"
#include "present_action_melee.h"
#include "present_action_move.h"
#include "present_action_play_pose.h"
#include "present_action_practice.h"
#include "present_action_pre_pose.h"
#include "present_action_range.h"
#include "present_action_sit.h"
