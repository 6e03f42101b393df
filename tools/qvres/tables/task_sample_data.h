#pragma once
// Completes the sample task data and writes the inherence tables under a data
// folder, after the common tables are written: two more task rows that use
// every column the task rules and texts read (a time limit, daily limits and
// rate, kill, get, use and related entries, drops, party, selectable and
// cancel rewards; one a once-only task) and the first merchant's errand (two
// kills of NPC row 8, the wild wolf) appended to local/common/table/task.csv
// with their texts in task_desc.csv, the msg_task_* texts in message.csv, and
// local/common/table/inherence_series.csv, inherence.csv and
// inherence_level.csv for two schools. Fixed values: every run writes the
// same bytes.
#include <string>

bool WriteSampleTaskTables(const std::string& dataDir, const std::string& region, std::string* error);
