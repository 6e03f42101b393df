// GL context creation: EGL surfaceless on Mesa for headless use (the back
// buffer is always an FBO), or a GL 3.3 core context in an SDL window.
#include "qv_d3d8_impl.h"

#include "qv_sys_window.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <SDL.h>
#include <malloc.h>

namespace {

using LoaderFn = void* (*)(const char*);
void* EglLoader(const char* name) { return reinterpret_cast<void*>(eglGetProcAddress(name)); }
void* SdlLoader(const char* name) { return SDL_GL_GetProcAddress(name); }
LoaderFn g_loader = EglLoader;

bool CreateEglContext(QvD3DGl& gl) {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) {
        qvD3DLog("d3d8: EGL has no eglGetPlatformDisplayEXT");
        return false;
    }
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
        qvD3DLog("d3d8: no surfaceless EGL display (error 0x%x)", static_cast<unsigned>(eglGetError()));
        return false;
    }
    if (!eglBindAPI(EGL_OPENGL_API)) {
        qvD3DLog("d3d8: EGL cannot bind OpenGL");
        eglTerminate(display);
        return false;
    }
    const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                              EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attribs);
    if (context == EGL_NO_CONTEXT) {
        qvD3DLog("d3d8: cannot create a GL 3.3 core context (EGL error 0x%x)", static_cast<unsigned>(eglGetError()));
        eglTerminate(display);
        return false;
    }
    gl.eglDisplay = display;
    gl.eglContext = context;
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        qvD3DLog("d3d8: cannot make the surfaceless context current");
        qvD3DDestroyContext(gl);
        return false;
    }
    g_loader = EglLoader;
    return true;
}

bool CreateSdlContext(QvD3DGl& gl, QvSysWindow* window) {
    auto* sdlWindow = static_cast<SDL_Window*>(qvSysWindowNative(window));
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GLContext context = SDL_GL_CreateContext(sdlWindow);
    if (!context) {
        // Not a fault by itself: the caller draws headless instead.
        qvD3DNote("d3d8: no GL context in the window: %s", SDL_GetError());
        return false;
    }
    gl.sdlContext = context;
    gl.sdlWindow = sdlWindow;
    g_loader = SdlLoader;
    return true;
}

}  // namespace

bool QvD3DGl::Load() {
#define QV_D3D_GL_LOAD(upper, name)                                                   \
    fn.name = reinterpret_cast<PFNGL##upper##PROC>(g_loader("gl" #name));              \
    if (!fn.name) {                                                                    \
        qvD3DLog("d3d8: the GL context lacks gl%s", #name);                            \
        return false;                                                                  \
    }
    QV_D3D_GL_FUNCTIONS(QV_D3D_GL_LOAD)
#undef QV_D3D_GL_LOAD
    return true;
}

void qvD3DKeepFreedMemory() {
    // A software rasteriser allocates its per-frame memory (triangle bins,
    // vertex output) afresh and frees it when the frame is drawn. By
    // default the C library hands large freed blocks and the heap's free
    // top back to the system, and the next frame faults every page in again
    // (thousands of faults, tens of milliseconds, in a frame that draws
    // much). Freed memory stays in the process instead; only blocks of
    // 64 MB and more are mapped on their own.
    static const bool once = [] {
        (void)mallopt(M_MMAP_THRESHOLD, 64 << 20);
        (void)mallopt(M_TRIM_THRESHOLD, 512 << 20);
        return true;
    }();
    (void)once;
}

bool qvD3DCreateContext(QvD3DGl& gl, QvSysWindow* window) {
    qvD3DKeepFreedMemory();
    if (!window) return CreateEglContext(gl);
    if (CreateSdlContext(gl, window)) return true;
    // A window on a driver without GL (SDL's dummy or offscreen driver, no
    // display): the frames are still drawn, into the headless back buffer.
    qvD3DNote("d3d8: the window cannot show GL frames; drawing headless");
    return CreateEglContext(gl);
}

bool qvD3DMakeCurrent(QvD3DGl& gl) {
    if (gl.sdlContext) return SDL_GL_MakeCurrent(static_cast<SDL_Window*>(gl.sdlWindow), gl.sdlContext) == 0;
    if (gl.eglContext)
        return eglMakeCurrent(gl.eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, gl.eglContext) == EGL_TRUE;
    return false;
}

void qvD3DDestroyContext(QvD3DGl& gl) {
    if (gl.sdlContext) {
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(gl.sdlContext));
        gl.sdlContext = nullptr;
    }
    if (gl.eglContext) {
        eglMakeCurrent(gl.eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(gl.eglDisplay, gl.eglContext);
        // The display stays initialised: Mesa shares it between contexts of
        // the process, and terminating it under another live device breaks that one.
        gl.eglContext = nullptr;
    }
}

void qvD3DSwap(QvD3DGl& gl, bool vsync) {
    if (!gl.sdlContext) return;
    SDL_GL_SetSwapInterval(vsync ? 1 : 0);
    SDL_GL_SwapWindow(static_cast<SDL_Window*>(gl.sdlWindow));
}
