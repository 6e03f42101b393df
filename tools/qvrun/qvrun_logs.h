#pragma once
// The log folder of qvrun's runs: every run of the engine base writes a new
// log ("<name>_YYMMDD_HHMMSS.log", "<name>[n]_..." when that is taken), and
// the folder keeps only the newest ones.
#include <cstddef>
#include <filesystem>
#include <string>

constexpr size_t QVRUN_LOGS_KEPT = 20;

// Removes the oldest logs of the program named baseName from folder until
// `keep` remain (by modification time, then by name); other files stay.
// Answers how many were removed; a file that cannot be removed is skipped.
size_t qvRunPruneLogs(const std::filesystem::path& folder, const std::string& baseName, size_t keep);
