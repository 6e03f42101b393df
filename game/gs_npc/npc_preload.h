#pragma once
// The preload cache of the AI scripts' small text files: a file path (as
// passed, compared bytewise) to the whole file and a terminating zero. Files
// of at most 5120 bytes are taken. The AI manager fills it from its ini
// section "preload file" and empties it when it shuts down; texts handed out
// stay valid until then. The paths are the callers' (a name from data is
// checked by whoever joins it to a folder). Main thread only.
#include <cstddef>
#include <string>

constexpr size_t PRELOAD_FILE_MAX = 5120;

// Reads the file into the cache; false (logged) when it is cached already,
// cannot be read or is too long.
bool GlobalPreLoadFile(const char* path);
// The cached text of the path, or null.
const char* FindPreloadFile(const char* path);
// The cached text, or the file read and cached now; null (a too-long one
// logged) when it cannot be had.
const char* ReadPreloadedFile(const char* path);
// Frees every text and empties the cache.
void ClearPreloadFiles();
size_t GetPreloadFileCount();
