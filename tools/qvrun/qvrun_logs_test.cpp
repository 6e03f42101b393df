/*
 * Runs the log pruning on real files in a temporary folder. The files get invented ages, so the
 * order of removal is known beforehand, and the names left over are compared afterwards.
 */
#include "qvrun_logs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>

namespace {

namespace fs = std::filesystem;

// The folder name joins the running test's name and a random number, so parallel runs do not share
// it. It asks for the current test, so it can only be created inside one.
struct TempFolder {
    fs::path path = fs::temp_directory_path() /
                    (std::string("qvrun_logs_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                     std::to_string(std::random_device{}()));
    TempFolder() { fs::create_directories(path); }
    ~TempFolder() { fs::remove_all(path); }
    void Write(const std::string& name, int age) const {
        std::ofstream(path / name) << name;
        // The time is set after the temporary stream of the line above has closed; a later write
        // would replace it with the present.
        fs::last_write_time(path / name, fs::file_time_type::clock::now() - std::chrono::minutes(age));
    }
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(path)) names.insert(entry.path().filename().string());
        return names;
    }
};

TEST(QvRunLogs, KeepsTheNewestLogsOfTheProgramAndNothingElseIsTouched) {
    TempFolder folder;
    // Ages run from 100 minutes for day 1 down to 78 for day 23.
    for (int i = 0; i < 23; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "base_2612%02d_120000.log", i + 1);
        folder.Write(name, 100 - i);   // day 1 is the oldest
    }
    folder.Write("base[1]_261224_120000.log", 1);   // a second run in the same second: newest
    // These three are older than every log, so pruning by age without checking the name would take
    // them first.
    folder.Write("baseline_261201_120000.log", 500);  // another program's log
    folder.Write("base_261201_120000.txt", 500);
    folder.Write("viewer_0050.bmp", 500);
    // 23 dated logs and the "[1]" one make 24; keeping 20 removes days 1 to 4. The 20 logs left
    // and the 3 other files give the 23 names below.
    EXPECT_EQ(qvRunPruneLogs(folder.path, "base", 20), 4u);
    const std::set<std::string> names = folder.Names();
    EXPECT_EQ(names.size(), 23u);
    EXPECT_FALSE(names.contains("base_261201_120000.log"));
    EXPECT_FALSE(names.contains("base_261204_120000.log"));
    EXPECT_TRUE(names.contains("base_261205_120000.log"));
    EXPECT_TRUE(names.contains("base[1]_261224_120000.log"));
    EXPECT_TRUE(names.contains("baseline_261201_120000.log"));
    EXPECT_TRUE(names.contains("base_261201_120000.txt"));
    EXPECT_TRUE(names.contains("viewer_0050.bmp"));
    // Within the limit nothing goes; a missing folder is no fault.
    EXPECT_EQ(qvRunPruneLogs(folder.path, "base", 20), 0u);
    EXPECT_EQ(qvRunPruneLogs(folder.path / "missing", "base", 0), 0u);
}

}  // namespace
