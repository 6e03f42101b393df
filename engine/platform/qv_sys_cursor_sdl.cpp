/*
 * Wraps SDL cursors in an opaque handle and tells whether the pointer is over a window. A handle
 * from qvSysCursorCreate owns its SDL cursor until qvSysCursorDestroy frees both, and making or
 * showing one needs a running video system.
 */
#include "qv_sys_cursor.h"

#include "qv_sys_window.h"

#include <SDL.h>

struct QvSysCursor {
    SDL_Cursor* cursor = nullptr;
};

QvSysCursor* qvSysCursorCreate(const uint8_t* rgba, int width, int height, int hotX, int hotY) {
    if (!rgba || width <= 0 || height <= 0 || width > 256 || height > 256) return nullptr;
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return nullptr;
    // The surface borrows the caller's pixels without copying them; it is needed only until SDL
    // has built the cursor from it.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(rgba), width, height, 32,
                                                              width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!surface) return nullptr;
    SDL_Cursor* made = SDL_CreateColorCursor(surface, hotX, hotY);
    SDL_FreeSurface(surface);
    if (!made) return nullptr;
    return new QvSysCursor{made};
}

bool qvSysCursorsAvailable() {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && SDL_strcmp(driver, "dummy") != 0 && SDL_strcmp(driver, "offscreen") != 0;
}

void qvSysCursorDestroy(QvSysCursor* cursor) {
    if (!cursor) return;
    // A cursor still on show is replaced by the default before it is freed.
    if (SDL_GetCursor() == cursor->cursor) SDL_SetCursor(SDL_GetDefaultCursor());
    SDL_FreeCursor(cursor->cursor);
    delete cursor;
}

void qvSysCursorShow(QvSysCursor* cursor) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    SDL_SetCursor(cursor ? cursor->cursor : SDL_GetDefaultCursor());
}

bool qvSysPointerInWindow(QvSysWindow* window) {
    auto* sdl = static_cast<SDL_Window*>(qvSysWindowNative(window));
    if (!sdl) return false;
    int globalX = 0, globalY = 0;
    SDL_GetGlobalMouseState(&globalX, &globalY);
    int left = 0, top = 0, width = 0, height = 0;
    SDL_GetWindowPosition(sdl, &left, &top);
    SDL_GetWindowSize(sdl, &width, &height);
    // The far edges count as inside: a window at 100 that is 800 wide accepts 900.
    return globalX >= left && globalY >= top && globalX <= left + width && globalY <= top + height;
}
