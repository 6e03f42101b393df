#pragma once
// Writes the sample resource tables (the csv tables, the language files and
// the NPC talk texts) under a data folder, at the paths the resource load reads
// them from: local/<region>/language/, local/<region>/ and local/common/. The
// content comes from a fixed seed, so every run writes the same bytes; texts
// are GBK.
#include <string>
#include <vector>

constexpr const char* SAMPLE_RES_REGION = "cn";

// False with the reason in error when a file cannot be written.
bool WriteSampleResTables(const std::string& dataDir, std::string* error);

// The GBK name of a sample beast (NPC rows 5 to 24, each named for its figure,
// a wolf or a tiger, and its level), null for another row.
const char* SampleBeastName(int npcId);
// The seven texts of a task that sends the player to fell those beasts (name,
// description, the giver's lines before, on accepting, while doing, on
// finishing and on failing), GBK.
std::vector<std::string> SampleKillTaskTexts(const char* beast);
