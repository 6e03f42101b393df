#pragma once
// The client-system harness for the benchmarks of client game systems: one
// test world (the scene, the capturing connection, the fake clock and, when
// asked, the sample interface) made once by a benchmark program and kept to
// the process's end. A step that fails ends the process with the harness's
// log: a benchmark without its world measures nothing. Main thread only.
#include "gs_harness.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench_gs {

class CBenchHarness final : public gs_harness::GsHarnessTest {
public:
    // Set up at once; `name` starts the line of a failure ("trade bench").
    explicit CBenchHarness(const char* name) : m_szName(name) { SetUp(); }
    void TestBody() override {}

    // The sample interface of dataDir on the harness's desktop.
    void StartDesktopOrAbort(const char* dataDir) {
        if (!StartDesktop(dataDir)) Abort("the sample interface does not load");
    }
    // The world's systems from the fragment of the "game system" section.
    void StartOrAbort(const std::string& systems) {
        if (!Start(systems)) Abort("the harness's world does not start");
    }

private:
    [[noreturn]] void Abort(const char* what) const {
        std::fprintf(stderr, "%s: %s\n%s", m_szName, what, logText.c_str());
        std::abort();
    }

    const char* m_szName;
};

}  // namespace bench_gs
