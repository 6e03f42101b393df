#include "qv_sys_window.h"

#include <SDL.h>

#include <cstdio>

struct QvSysWindow {
    SDL_Window* sdl = nullptr;
};

QvSysWindow* qvSysWindowCreate(const char* title, int clientWidth, int clientHeight, uint32_t flags) {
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
    SDL_Window* sdl = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                       clientWidth, clientHeight, sdlFlags);
    if (!sdl) {
        std::fprintf(stderr, "window: cannot create: %s\n", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    return new QvSysWindow{sdl};
}

void qvSysWindowDestroy(QvSysWindow* window) {
    if (!window) return;
    SDL_DestroyWindow(window->sdl);
    delete window;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool qvSysWindowClientSize(const QvSysWindow* window, int& width, int& height) {
    if (!window) return false;
    SDL_GetWindowSize(window->sdl, &width, &height);
    return true;
}

void qvSysWindowSetFullscreen(QvSysWindow* window, bool fullscreen) {
    if (window) SDL_SetWindowFullscreen(window->sdl, fullscreen ? SDL_WINDOW_FULLSCREEN : 0);
}

void* qvSysWindowNative(QvSysWindow* window) {
    return window ? window->sdl : nullptr;
}
