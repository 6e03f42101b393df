#pragma once
// The platform window's record, shared by its facets (creation, events).
// Private to engine/platform.
#include "qv_sys_iconv.h"
#include "qv_sys_window.h"

#include <SDL.h>

#include <deque>

struct QvSysWindow {
    SDL_Window* sdl = nullptr;
    std::deque<QvSysEvent> pending;   // records made from one SDL event, handed out one per poll
    uint32_t buttons = 0;             // buttons held, from the button events
    bool sizePending = false;         // a size change waits for the end of its burst
    int pendingWidth = 0, pendingHeight = 0;
    QvSysIconv toGbk = QV_SYS_ICONV_NONE;   // UTF-8 text input -> engine code page
    SDL_Surface* icon = nullptr;            // the icon's pixels, kept while the window lives
    bool relativeMouse = false;             // relative mouse mode is on for this window
    QvSysTextInput textInput = QvSysTextInput::Off;   // what typed keys give (set at creation from SDL)
    bool displayLostReported = false;                 // DisplayLost was handed out (once a window)
};

// Watches the window's X display (no-op on other video drivers): a broken
// connection is noted instead of ending the process (qv_sys_display_x11.cpp).
void WatchDisplayLoss(SDL_Window* sdl);
// Whether the display went away.
bool DisplayLost();
