/*
 * Deletes old log files of one program from a folder. It first gathers the matching files with
 * their times, then sorts them oldest first and removes from the front, so nothing is deleted
 * while the folder is being read. Errors are taken as codes and never end the run.
 */
#include "qvrun_logs.h"

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

namespace {

// The character after the name must be '_' or '[', so "baseline_1.log" is no log of "base". The
// size test comes first: it keeps the subtraction of 4 from wrapping and leaves at least one
// character between name and ending.
bool IsLogOf(const std::string& file, const std::string& baseName) {
    if (file.size() <= baseName.size() + 4 || file.compare(0, baseName.size(), baseName) != 0) return false;
    if (file.compare(file.size() - 4, 4, ".log") != 0) return false;
    const char next = file[baseName.size()];
    return next == '_' || next == '[';
}

}  // namespace

size_t qvRunPruneLogs(const std::filesystem::path& folder, const std::string& baseName, size_t keep) {
    std::error_code ec;
    std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> logs;
    // A folder that cannot be opened gives an empty list and the answer 0.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fileError;
        if (!it->is_regular_file(fileError) || !IsLogOf(it->path().filename().string(), baseName)) continue;
        const auto time = it->last_write_time(fileError);
        // A file whose time cannot be read is left out, so it is neither counted nor removed.
        if (!fileError) logs.emplace_back(time, it->path());
    }
    if (logs.size() <= keep) return 0;
    std::sort(logs.begin(), logs.end());
    size_t removed = 0;
    // Adding keep to i avoids an unsigned subtraction. With 24 logs and keep 20, i runs from 0 to
    // 3.
    for (size_t i = 0; i + keep < logs.size(); ++i) {
        std::error_code removeError;
        // A failed removal is not made up for by deleting a newer log, so more than keep may
        // remain.
        if (std::filesystem::remove(logs[i].second, removeError)) ++removed;
    }
    return removed;
}
