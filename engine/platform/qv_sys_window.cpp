#include "qv_sys_window.h"

#include "qv_sys_window_impl.h"

#include <cstdio>
#include <cstring>

QvSysWindow* qvSysWindowCreate(const char* title, int clientWidth, int clientHeight, uint32_t flags) {
    return qvSysWindowCreateAt(title, -1, -1, clientWidth, clientHeight, flags);
}

QvSysWindow* qvSysWindowCreateAt(const char* title, int x, int y, int clientWidth, int clientHeight,
                                 uint32_t flags) {
    if (clientWidth <= 0 || clientHeight <= 0) {
        std::fprintf(stderr, "window: bad client size %dx%d\n", clientWidth, clientHeight);
        return nullptr;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "window: no video system: %s\n", SDL_GetError());
        return nullptr;
    }
    Uint32 sdlFlags = 0;
    if (flags & QV_SYS_WINDOW_OPENGL) sdlFlags |= SDL_WINDOW_OPENGL;
    sdlFlags |= (flags & QV_SYS_WINDOW_HIDDEN) ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    if (flags & QV_SYS_WINDOW_OPENGL) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    }
    sdlFlags |= SDL_WINDOW_RESIZABLE;
    SDL_Window* sdl = SDL_CreateWindow(title ? title : "", x < 0 ? 0 : x, x < 0 ? 0 : y, clientWidth,
                                       clientHeight, sdlFlags);
    if (!sdl && (sdlFlags & SDL_WINDOW_OPENGL)) {
        // A video driver without GL (SDL's dummy driver, no display): the
        // window is made without it and the device draws headless.
        sdlFlags &= ~Uint32(SDL_WINDOW_OPENGL);
        sdl = SDL_CreateWindow(title ? title : "", x < 0 ? 0 : x, x < 0 ? 0 : y, clientWidth, clientHeight,
                               sdlFlags);
    }
    if (!sdl) {
        std::fprintf(stderr, "window: cannot create: %s\n", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    if (x < 0) {
        // Centre by the outer size; when the display mode cannot be read the
        // position stays as given.
        SDL_DisplayMode mode;
        if (SDL_GetCurrentDisplayMode(0, &mode) == 0) {
            int top = 0, left = 0, bottom = 0, right = 0;
            if (SDL_GetWindowBordersSize(sdl, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
            const int outerW = clientWidth + left + right, outerH = clientHeight + top + bottom;
            SDL_SetWindowPosition(sdl, (mode.w - outerW) / 2 + left, (mode.h - outerH) / 2 + top);
        }
    }
    WatchDisplayLoss(sdl);
    auto* window = new QvSysWindow;
    window->sdl = sdl;
    window->toGbk = qvSysIconvOpen("GBK", "UTF-8");
    // SDL starts with text input on (for every window: it is one switch).
    window->textInput = SDL_IsTextInputActive() ? QvSysTextInput::Composed : QvSysTextInput::Off;
    return window;
}

const char* qvSysWindowTitle(const QvSysWindow* window) {
    return window ? SDL_GetWindowTitle(window->sdl) : "";
}

bool qvSysWindowOuterRect(const QvSysWindow* window, int& left, int& top, int& right, int& bottom) {
    if (!window) return false;
    int x = 0, y = 0, w = 0, h = 0, bt = 0, bl = 0, bb = 0, br = 0;
    SDL_GetWindowPosition(window->sdl, &x, &y);
    SDL_GetWindowSize(window->sdl, &w, &h);
    if (SDL_GetWindowBordersSize(window->sdl, &bt, &bl, &bb, &br) != 0) bt = bl = bb = br = 0;
    left = x - bl;
    top = y - bt;
    right = x + w + br;
    bottom = y + h + bb;
    return true;
}

void qvSysWindowDestroy(QvSysWindow* window) {
    if (!window) return;
    // With the display gone the window is gone with it: destroying it waits
    // for the server's unmap notice, which never comes, so the process hung
    // at exit. Its client-side record is left to the process's end.
    if (!DisplayLost()) {
        if (window->relativeMouse) SDL_SetRelativeMouseMode(SDL_FALSE);
        SDL_DestroyWindow(window->sdl);
    }
    if (window->icon) SDL_FreeSurface(window->icon);
    if (window->toGbk != QV_SYS_ICONV_NONE) qvSysIconvClose(window->toGbk);
    delete window;
    // With the display gone the video system stays up: closing its other X
    // connection (which has not met the break yet) would make Xlib exit.
    if (!DisplayLost()) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool qvSysWindowClientSize(const QvSysWindow* window, int& width, int& height) {
    if (!window) return false;
    SDL_GetWindowSize(window->sdl, &width, &height);
    return true;
}

bool qvSysWindowDrawableSize(const QvSysWindow* window, int& width, int& height) {
    if (!window) return false;
    int w = 0, h = 0;
    // A window without a GL surface answers its window size here.
    SDL_GL_GetDrawableSize(window->sdl, &w, &h);
    if (w <= 0 || h <= 0) return false;
    width = w, height = h;
    return true;
}

void qvSysWindowSetFullscreen(QvSysWindow* window, bool fullscreen) {
    if (window) SDL_SetWindowFullscreen(window->sdl, fullscreen ? SDL_WINDOW_FULLSCREEN : 0);
}

void* qvSysWindowNative(QvSysWindow* window) {
    return window ? window->sdl : nullptr;
}

bool qvSysWindowSetIcon(QvSysWindow* window, const uint8_t* rgba, int width, int height) {
    if (!window || !rgba || width <= 0 || height <= 0 || width > 1024 || height > 1024) return false;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
    if (!surface) {
        std::fprintf(stderr, "window: no icon surface: %s\n", SDL_GetError());
        return false;
    }
    for (int y = 0; y < height; ++y) {
        std::memcpy(static_cast<uint8_t*>(surface->pixels) + size_t(y) * size_t(surface->pitch),
                    rgba + size_t(y) * size_t(width) * 4, size_t(width) * 4);
    }
    SDL_SetWindowIcon(window->sdl, surface);
    if (window->icon) SDL_FreeSurface(window->icon);
    window->icon = surface;
    return true;
}

bool qvSysWindowHasIcon(const QvSysWindow* window) { return window && window->icon; }
