#pragma once
// Starting another program: an argument vector, never a shell; the program is
// found by its path (no search of PATH for a name without a slash beyond the
// system's own rules). The child is not waited for.
// argv: the program's arguments, argv[0] first, ending with null.
bool qvSysSpawn(const char* path, const char* const* argv);
