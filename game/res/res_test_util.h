#pragma once
// Helpers of the resource table tests: csv files written into a scratch
// folder, and the path of each.
#include "qv_test_files.h"

#include <string>

class ResFiles {
public:
    // Writes text under name and answers the full path.
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = m_dir / name;
        qv_test::WriteFile(path, text);
        return path;
    }
    std::string Path(const std::string& name) const { return m_dir / name; }
    std::string Dir() const { return m_dir.Path().string() + "/"; }

private:
    qv_test::ScratchDir m_dir{"qv_game_res"};
};
