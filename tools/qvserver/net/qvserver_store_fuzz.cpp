// Reads arbitrary text as an accounts file and as a roles file. A text that
// loads must write a text that loads to the same store, and a loaded role
// store takes a new role with a fresh id.
#include "qv_fuzz_fail.h"
#include "qvserver_store.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

template <class Store>
void RoundTrip(const Store& loaded) {
    const std::string written = loaded.ToText();
    Store again;
    std::string error;
    if (!again.LoadText(written, "written", error)) qv_fuzz::Fail("store fuzz", "a written store does not load");
    if (again.ToText() != written) qv_fuzz::Fail("store fuzz", "a written store loads differently");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    CQvAccounts accounts;
    if (accounts.LoadText(text, "fuzz", error)) RoundTrip(accounts);
    CQvRoles roles;
    if (roles.LoadText(text, "fuzz", error)) {
        RoundTrip(roles);
        int64_t id = 0;
        if (roles.Create("fuzzer", "Fuzzer", 0, 0, 0, 0, &id) == QVS_CREATE_OK && id <= 0)
            qv_fuzz::Fail("store fuzz", "a new role has no id");
    }
    return 0;
}
