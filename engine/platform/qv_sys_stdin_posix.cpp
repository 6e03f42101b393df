// Standard input set aside with fcntl/dup2: the saved copy is close-on-exec,
// so a program spawned meanwhile does not inherit it.
#include "qv_sys_stdin.h"

#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr int STDIN_REDIRECT_DESCRIPTOR = 0;
constexpr int FIRST_SAVE_DESCRIPTOR = 3;   // above the three standard streams
}  // namespace

int qvSysStdinSetAside() {
    const int saved = fcntl(STDIN_REDIRECT_DESCRIPTOR, F_DUPFD_CLOEXEC, FIRST_SAVE_DESCRIPTOR);
    if (saved < 0) return -1;
    close(STDIN_REDIRECT_DESCRIPTOR);
    return saved;
}

void qvSysStdinRestore(int saved) {
    if (saved < 0) return;
    dup2(saved, STDIN_REDIRECT_DESCRIPTOR);
    close(saved);
}
