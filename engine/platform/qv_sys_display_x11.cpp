// The X display going away under a running window. Xlib's own answer to a
// broken connection is exit(1) from inside whatever call found it, mid-frame:
// the static destructors then run under the live frame and the other threads.
// The handlers here note the loss and return instead; from then on Xlib's calls
// on that display do nothing, and the next event poll reports the loss, so the
// program ends by its usual road.
#include "qv_sys_window_impl.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

std::atomic<bool> g_displayLost{false};

void NoteDisplayLost() {
    if (!g_displayLost.exchange(true)) std::fprintf(stderr, "window: the display went away (its X connection broke)\n");
}

int OnIoError(Display*) {
    NoteDisplayLost();
    return 0;
}

// Returning from here (rather than exiting) is what lets the program go on.
void OnIoErrorExit(Display*, void*) { NoteDisplayLost(); }

}  // namespace

void WatchDisplayLoss(SDL_Window* sdl) {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!sdl || !driver || std::strcmp(driver, "x11") != 0) return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display) return;
    XSetIOErrorHandler(OnIoError);
    XSetIOErrorExitHandler(info.info.x11.display, OnIoErrorExit, nullptr);
    // Xlib writes to its socket without MSG_NOSIGNAL: a write that finds the
    // server gone would raise SIGPIPE and kill the program before the I/O
    // error handler above is ever asked. Ignored, the write fails with EPIPE
    // and the loss takes the handler's road. (The program's own sockets send
    // with MSG_NOSIGNAL already, so nothing else counted on the signal.)
    std::signal(SIGPIPE, SIG_IGN);
}

bool DisplayLost() { return g_displayLost.load(); }

namespace qv_sys_test {
void SetDisplayLost(bool lost) { g_displayLost.store(lost); }
}  // namespace qv_sys_test
