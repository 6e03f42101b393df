#pragma once
// Appends the task client's texts (msg_task_* of its chat lines, boxes,
// dialog buttons, list entries and difficulty marks) to the region's
// message.csv, after the task tables are written. Fixed values.
#include <string>

bool WriteSampleTaskClientTexts(const std::string& dataDir, const std::string& region, std::string* error);
