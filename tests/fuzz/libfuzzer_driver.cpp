// The entry of a libFuzzer program of several fuzz targets (cmake/qv.cmake,
// qv_fuzz_program): libFuzzer's main calls LLVMFuzzerInitialize once, which
// picks the target by the name the program was started under. The build
// makes a link targets/fuzz_<name> (at the top of the build tree) to the
// folder's program for each of its targets, so `fuzz_<name> [libFuzzer
// flags] [corpus]` runs that target, and
// libFuzzer's own restarts (fork, merge, minimise) start the same link. A
// program per target had linked its libraries again for each of them: 105
// programs of about 100 MB filled the disk of a CI machine.
// QV_FUZZ_TARGET=<name> picks a target under any other program name.
#include "qv_fuzz_driver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
const QvFuzzTarget* g_pTarget = nullptr;

const char* BaseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

const QvFuzzTarget* FindTarget(const char* name) {
    for (size_t i = 0; i < g_nQvFuzzTargets; ++i)
        if (std::strcmp(g_aQvFuzzTargets[i].name, name) == 0) return &g_aQvFuzzTargets[i];
    return nullptr;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    const char* program = (*argc > 0 && (*argv)[0]) ? BaseName((*argv)[0]) : "";
    const char* wanted = std::getenv("QV_FUZZ_TARGET");
    if (!wanted || !*wanted) wanted = std::strncmp(program, "fuzz_", 5) == 0 ? program + 5 : program;
    g_pTarget = FindTarget(wanted);
    if (!g_pTarget) {
        std::fprintf(stderr,
                     "%s: no fuzz target named '%s'. Start the program as fuzz_<target> (the links beside it)\n"
                     "or set QV_FUZZ_TARGET=<target>. Targets:\n",
                     program, wanted);
        for (size_t i = 0; i < g_nQvFuzzTargets; ++i) std::fprintf(stderr, "  %s\n", g_aQvFuzzTargets[i].name);
        std::exit(2);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return g_pTarget->entry(data, size);
}
