// vireo: the game client program (client_entry.h).
#include "client_entry.h"

// The system's font matcher keeps its configuration until the process ends;
// that is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

int main(int argc, char** argv) { return WinMain(argc, argv); }
