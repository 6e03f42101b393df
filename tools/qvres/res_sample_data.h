#pragma once
// Writes the sample resource tables (the csv tables, the language files and
// the NPC talk texts) under a data folder, at the paths the resource load reads
// them from: local/<region>/language/, local/<region>/ and local/common/. The
// content comes from a fixed seed, so every run writes the same bytes; texts
// are GBK.
#include <string>

constexpr const char* SAMPLE_RES_REGION = "cn";

// False with the reason in error when a file cannot be written.
bool WriteSampleResTables(const std::string& dataDir, std::string* error);
