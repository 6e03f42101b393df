#pragma once
// Standard input set aside and put back. The system hands out the lowest free
// descriptor, so while standard input is aside the next socket or file opened
// gets descriptor 0: tests use this to prove that 0 is handled as the valid
// handle it is. Not thread-safe: nothing else may open or close descriptors
// while standard input is aside.

// Moves standard input to another descriptor and frees 0. Answers the
// descriptor to hand to qvSysStdinRestore, or -1 when standard input was not
// open (0 is free then as well) or could not be moved (0 stays taken).
int qvSysStdinSetAside();
// Puts standard input back on 0 (whatever holds 0 now is closed) and frees the
// saved descriptor; with -1, leaves 0 as it is.
void qvSysStdinRestore(int saved);
