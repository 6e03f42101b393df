#pragma once
// The table of fuzz targets a test program's driver (fuzz_driver.cpp) picks
// from by name: written for each program by cmake/qv.cmake (qv_fuzz_program).
#include <cstddef>
#include <cstdint>

struct QvFuzzTarget {
    const char* name;
    int (*entry)(const uint8_t* data, size_t size);
};

extern const QvFuzzTarget g_aQvFuzzTargets[];
extern const size_t g_nQvFuzzTargets;
