#pragma once
// Reading a secret (a password, a PIN) typed by the user: on a terminal the
// echo is switched off while the line is typed and restored afterwards, also
// when the read fails; from a pipe or file the line is read as it is. The
// caller owns the text and wipes it (qvSysWipe) once it has used it.
#include <cstddef>
#include <string>

// Writes prompt to standard error, reads one line from standard input
// without its line end (and a carriage return before it). False at the end
// of input or on a read error, with out left empty.
bool qvSysReadSecretLine(const char* prompt, std::string& out);

// Overwrites the bytes with zeros in a way the compiler may not drop.
void qvSysWipe(void* data, size_t length);
void qvSysWipe(std::string& text);
