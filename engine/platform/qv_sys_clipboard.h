#pragma once
// The system clipboard's text, in the engine code page (GBK). The system
// holds UTF-8; the conversion happens here, at the edge. The clipboard needs
// the video system: qvSysClipboardStart starts it (counted, so the window may
// have started it already) and qvSysClipboardStop gives that start back.
// Main thread only.
#include <cstddef>
#include <string>

// False, with the reason in `error` when given, when no video driver can run.
bool qvSysClipboardStart(std::string* error = nullptr);
void qvSysClipboardStop();
// Puts GBK text on the clipboard; false for an empty text, a text that is not
// valid GBK (the clipboard is then left as it was), or when the system refuses.
bool qvSysClipboardSetText(const char* gbk, size_t length);
// The clipboard's text as GBK; characters GBK cannot hold are dropped. False,
// with gbk emptied, when the clipboard holds no text or the video system is not running.
bool qvSysClipboardGetText(std::string& gbk);
