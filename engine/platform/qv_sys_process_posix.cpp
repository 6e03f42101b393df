#include "qv_sys_process.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

bool qvSysSpawn(const char* path, const char* const* argv) {
    if (!path || !*path || !argv || !argv[0]) return false;
    // The program runs as a grandchild, so nothing has to wait for it and no
    // zombie is left; a pipe closed on exec tells whether the exec worked.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    const pid_t child = fork();
    if (child == 0) {
        const pid_t grandchild = fork();
        if (grandchild == 0) {
            execv(path, const_cast<char* const*>(argv));
            const int error = errno;
            (void)!write(fds[1], &error, sizeof(error));
            _exit(127);
        }
        _exit(grandchild < 0 ? 1 : 0);
    }
    close(fds[1]);
    if (child < 0) {
        close(fds[0]);
        return false;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got;
    while ((got = read(fds[0], &error, sizeof(error))) < 0 && errno == EINTR) {
    }
    close(fds[0]);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && got == 0;
}
