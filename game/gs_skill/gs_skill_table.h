#pragma once
// The skill and effect tables' reading: the release library's one table
// template (gs_release_res_table.h) and its line reader.
#include "gs_release_expr.h"
#include "gs_release_res_line.h"
#include "gs_release_res_table.h"
#include "qv_table.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

// One line of the csv being read (shared with the item tables).
using CSkillResLine = CReleaseResLine;
