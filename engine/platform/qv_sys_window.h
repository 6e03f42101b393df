#pragma once
// The least window the graphics device needs: an SDL window of a given client
// size, optionally able to take an OpenGL context. The handle is opaque; only
// engine/platform looks inside. Main thread only.
#include <cstdint>

struct QvSysWindow;

constexpr uint32_t QV_SYS_WINDOW_OPENGL = 1;       // the window can take a GL context
constexpr uint32_t QV_SYS_WINDOW_HIDDEN = 2;       // created hidden

// Title is UTF-8. Returns null (and writes the reason to stderr) when the
// video system or the window cannot be made.
QvSysWindow* qvSysWindowCreate(const char* title, int clientWidth, int clientHeight, uint32_t flags);
void qvSysWindowDestroy(QvSysWindow* window);
// Current client size in pixels; false for a null window.
bool qvSysWindowClientSize(const QvSysWindow* window, int& width, int& height);
void qvSysWindowSetFullscreen(QvSysWindow* window, bool fullscreen);
// The underlying SDL_Window*, for engine/platform sources only.
void* qvSysWindowNative(QvSysWindow* window);
