/*
 * Sets a window's title from UTF-8; null window or text changes nothing.
 */
#include "qv_sys_window.h"

#include <SDL.h>

void qvSysWindowSetTitle(QvSysWindow* window, const char* utf8) {
    auto* sdl = static_cast<SDL_Window*>(qvSysWindowNative(window));
    if (!sdl || !utf8) return;
    SDL_SetWindowTitle(sdl, utf8);
}
