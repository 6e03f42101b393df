#pragma once
// The engine's own events, declared before the program entry: the tick, the
// typed variables and the timers of the engine base, and the window, device,
// render, frame and music events that the graphics and sound engines raise.
// All are local events (flags 0). "remove" and "<immediateremove>" belong to
// the object module (qv_object.h).
#include "qv_event_def.h"

namespace qv_base {

// No arguments.
extern QvEventDef g_evEngineTickBegin;
extern QvEventDef g_evEngineTickEnd;
extern QvEventDef g_evwnd_close;
extern QvEventDef g_evDeviceInit;
extern QvEventDef g_evDeviceShutdown;
extern QvEventDef g_evRenderBegin;
extern QvEventDef g_evRenderEnd;
extern QvEventDef g_evRenderScene;
extern QvEventDef g_evRenderClearZ;
extern QvEventDef g_evmusic_stop;
extern QvEventDef g_evmusic_finished;

// Format "p".
extern QvEventDef g_evVarModified;
extern QvEventDef g_evDeviceCreate;
extern QvEventDef g_evDeviceReset;
extern QvEventDef g_evDeviceLost;
extern QvEventDef g_evDeviceDestroy;
extern QvEventDef g_evWindowCreate;
extern QvEventDef g_evWindowDestroy;
extern QvEventDef g_evWindowMouseEnter;
extern QvEventDef g_evWindowMouseLeave;
extern QvEventDef g_evWindowMouseHover;
extern QvEventDef g_evWindowReleaseCapture;
extern QvEventDef g_evWindowSetCursor;
extern QvEventDef g_evWindowPaint;
extern QvEventDef g_evWindowTick;
extern QvEventDef g_evWindowTimer;
extern QvEventDef g_evWindowEnterIdle;

// Format "pb".
extern QvEventDef g_evWindowShowWindow;
extern QvEventDef g_evWindowActivate;

// Format "pp".
extern QvEventDef g_evWindowSetFocus;
extern QvEventDef g_evWindowKillFocus;

// Format "pc".
extern QvEventDef g_evWindowChar;
extern QvEventDef g_evWindowKeyDown;
extern QvEventDef g_evWindowKeyUp;

// Format "ps".
extern QvEventDef g_evWindowPaste;

// Format "pii".
extern QvEventDef g_evWindowSize;
extern QvEventDef g_evWindowLeftButtonDown;
extern QvEventDef g_evWindowLeftButtonUp;
extern QvEventDef g_evWindowMiddleButtonDown;
extern QvEventDef g_evWindowMiddleButtonUp;
extern QvEventDef g_evWindowRightButtonDown;
extern QvEventDef g_evWindowRightButtonUp;

// Format "ppi".
extern QvEventDef g_evWindowCopyData;

// Format "piii".
extern QvEventDef g_evWindowMouseWheel;

// Format "piiii".
extern QvEventDef g_evWindowMouseMove;
extern QvEventDef g_evQvWindowMouseLDrag;
extern QvEventDef g_evQvWindowMouseMDrag;
extern QvEventDef g_evQvWindowMouseRDrag;

// Format "f".
extern QvEventDef g_evFrameMove;
extern QvEventDef g_evFrameRender;
extern QvEventDef g_evmusic_setvolume;

// Format "dd".
extern QvEventDef g_evProcTimerStart;
extern QvEventDef g_evProcTimerEnd;

// Format "ddd".
extern QvEventDef g_evProcTimerTick;

// Format "sb".
extern QvEventDef g_evmusic_play;

// Format "b".
extern QvEventDef g_evmusic_pause_resume;

// The number of events declared here (besides the object module's two).
int qvBaseEventDeclarations();

}  // namespace qv_base
