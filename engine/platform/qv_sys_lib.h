#pragma once
// Dynamic libraries: load, look up a function, free. A name ending in ".dll"
// (any case) is taken as the library "lib<name>.so" beside it, so data that
// names Windows-style libraries keeps working. Thread-safe.
#include <cstddef>
#include <string>

using QvSysProc = void (*)();

// Handle of the loaded library, or null (the reason then in qvSysLibError()).
void* qvSysLoadLib(const char* path);
// The exported function, or null.
QvSysProc qvSysGetProc(void* lib, const char* name);
void qvSysFreeLib(void* lib);
// The last loader error text of this thread ("" when none).
std::string qvSysLibError();
// The name the loader is given for a path (".dll" mapped as above).
std::string qvSysLibFileName(const char* path);
// True when [address, address + length) lies in a read-only segment of the
// program itself (its literals and constant tables): those bytes stay mapped
// and unchanged for the whole run, unlike a library's, which may be unloaded.
// Walks the program headers: for set-up paths, not per call.
bool qvSysIsProgramConstant(const void* address, size_t length);
