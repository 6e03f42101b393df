/*
 * Defines the engine's shared event objects as globals, each built from a name and a second
 * string. They are initialised from top to bottom here, but C++ fixes no order against globals in
 * other source files, so initialisers elsewhere should not rely on them. The function at the end
 * returns the number of definitions, 56, and must be updated when one is added or removed.
 */
#include "qv_base_events.h"

namespace qv_base {

// Apart from the three drag events and music_pause/resume, the name string equals the variable
// name without its g_ev prefix.
QvEventDef g_evEngineTickBegin("EngineTickBegin", "");
QvEventDef g_evEngineTickEnd("EngineTickEnd", "");
QvEventDef g_evwnd_close("wnd_close", "");
QvEventDef g_evDeviceInit("DeviceInit", "");
QvEventDef g_evDeviceShutdown("DeviceShutdown", "");
QvEventDef g_evRenderBegin("RenderBegin", "");
QvEventDef g_evRenderEnd("RenderEnd", "");
QvEventDef g_evRenderScene("RenderScene", "");
QvEventDef g_evRenderClearZ("RenderClearZ", "");
QvEventDef g_evmusic_stop("music_stop", "");
QvEventDef g_evmusic_finished("music_finished", "");
QvEventDef g_evVarModified("VarModified", "p");
QvEventDef g_evDeviceCreate("DeviceCreate", "p");
QvEventDef g_evDeviceReset("DeviceReset", "p");
QvEventDef g_evDeviceLost("DeviceLost", "p");
QvEventDef g_evDeviceDestroy("DeviceDestroy", "p");
// From here to the drag events, every window event has a second string that starts with p.
QvEventDef g_evWindowCreate("WindowCreate", "p");
QvEventDef g_evWindowDestroy("WindowDestroy", "p");
QvEventDef g_evWindowMouseEnter("WindowMouseEnter", "p");
QvEventDef g_evWindowMouseLeave("WindowMouseLeave", "p");
QvEventDef g_evWindowMouseHover("WindowMouseHover", "p");
QvEventDef g_evWindowReleaseCapture("WindowReleaseCapture", "p");
QvEventDef g_evWindowSetCursor("WindowSetCursor", "p");
QvEventDef g_evWindowPaint("WindowPaint", "p");
QvEventDef g_evWindowTick("WindowTick", "p");
QvEventDef g_evWindowTimer("WindowTimer", "p");
QvEventDef g_evWindowEnterIdle("WindowEnterIdle", "p");
QvEventDef g_evWindowShowWindow("WindowShowWindow", "pb");
QvEventDef g_evWindowActivate("WindowActivate", "pb");
QvEventDef g_evWindowSetFocus("WindowSetFocus", "pp");
QvEventDef g_evWindowKillFocus("WindowKillFocus", "pp");
QvEventDef g_evWindowChar("WindowChar", "pc");
QvEventDef g_evWindowKeyDown("WindowKeyDown", "pc");
QvEventDef g_evWindowKeyUp("WindowKeyUp", "pc");
QvEventDef g_evWindowPaste("WindowPaste", "ps");
// Size and the six button events share the same string, while the wheel adds one more i and the
// move and drag events add two.
QvEventDef g_evWindowSize("WindowSize", "pii");
QvEventDef g_evWindowLeftButtonDown("WindowLeftButtonDown", "pii");
QvEventDef g_evWindowLeftButtonUp("WindowLeftButtonUp", "pii");
QvEventDef g_evWindowMiddleButtonDown("WindowMiddleButtonDown", "pii");
QvEventDef g_evWindowMiddleButtonUp("WindowMiddleButtonUp", "pii");
QvEventDef g_evWindowRightButtonDown("WindowRightButtonDown", "pii");
QvEventDef g_evWindowRightButtonUp("WindowRightButtonUp", "pii");
QvEventDef g_evWindowCopyData("WindowCopyData", "ppi");
QvEventDef g_evWindowMouseWheel("WindowMouseWheel", "piii");
QvEventDef g_evWindowMouseMove("WindowMouseMove", "piiii");
// The name string has a QV_ prefix that the variable spells differently, so text matching must use
// the string.
QvEventDef g_evQvWindowMouseLDrag("QV_WindowMouseLDrag", "piiii");
QvEventDef g_evQvWindowMouseMDrag("QV_WindowMouseMDrag", "piiii");
QvEventDef g_evQvWindowMouseRDrag("QV_WindowMouseRDrag", "piiii");
QvEventDef g_evFrameMove("FrameMove", "f");
QvEventDef g_evFrameRender("FrameRender", "f");
QvEventDef g_evmusic_setvolume("music_setvolume", "f");
QvEventDef g_evProcTimerStart("ProcTimerStart", "dd");
QvEventDef g_evProcTimerEnd("ProcTimerEnd", "dd");
// Takes one more d than the start and end events.
QvEventDef g_evProcTimerTick("ProcTimerTick", "ddd");
QvEventDef g_evmusic_play("music_play", "sb");
// The slash cannot appear in a C++ identifier, so the variable has an underscore there.
QvEventDef g_evmusic_pause_resume("music_pause/resume", "b");

// Referenced by the event system's start so that a static link keeps this file.
int qvBaseEventDeclarations() { return 56; }

}  // namespace qv_base
