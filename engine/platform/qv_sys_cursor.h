#pragma once
// Mouse cursors made from our own images, and where the pointer is. The
// handles are opaque; only engine/platform looks inside. Main thread only.
#include <cstdint>

struct QvSysCursor;
struct QvSysWindow;

// A colour cursor from 32-bit R, G, B, A pixels, top row first, with its hot
// spot; null when the video system is not running or refuses the image.
QvSysCursor* qvSysCursorCreate(const uint8_t* rgba, int width, int height, int hotX, int hotY);
// Whether the display shows a mouse cursor at all (not on the headless drivers).
bool qvSysCursorsAvailable();
void qvSysCursorDestroy(QvSysCursor* cursor);
// Makes the cursor the one shown while the pointer is over the program's
// windows (null: the system's default arrow).
void qvSysCursorShow(QvSysCursor* cursor);
// Whether the pointer lies inside the window's client area (edges included).
bool qvSysPointerInWindow(QvSysWindow* window);
