#pragma once
// How a fuzz target reports code under test that broke its promise (a record
// that does not read back, a refusal that changed state): the target's name
// and the fault on stderr, then abort, which the sanitizers and libFuzzer
// report with the input that did it.
#include <cstdio>
#include <cstdlib>

namespace qv_fuzz {

[[noreturn]] inline void Fail(const char* target, const char* what) {
    std::fprintf(stderr, "%s: %s\n", target, what);
    std::abort();
}

}  // namespace qv_fuzz
