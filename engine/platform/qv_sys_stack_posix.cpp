/*
 * Runs one function to completion on a temporary thread whose stack has the requested size, while
 * the caller blocks.
 */
#include "qv_sys.h"

#include <pthread.h>

namespace {

struct SStackRun {
    void (*fn)(void*);
    void* arg;
};

void* RunOnStackEntry(void* data) {
    const SStackRun* run = static_cast<const SStackRun*>(data);
    run->fn(run->arg);
    return nullptr;
}

}  // namespace

bool qvSysRunOnStack(size_t stackBytes, void (*fn)(void*), void* arg) {
    pthread_attr_t attr;
    if (!fn || pthread_attr_init(&attr) != 0) return false;
    SStackRun run{fn, arg};
    pthread_t thread;
    const bool made = pthread_attr_setstacksize(&attr, stackBytes) == 0 &&
                      pthread_create(&thread, &attr, &RunOnStackEntry, &run) == 0;
    pthread_attr_destroy(&attr);
    // The join keeps run, which lives in this frame, valid until the thread has finished with it.
    if (made) pthread_join(thread, nullptr);
    return made;
}
