#pragma once
// The texts of the client's windows: language keys of the game's message
// store (engine code page bytes), and a bounded formatter for the few texts
// built from numbers. Never null.
#include <cstdint>
#include <string>

const char* UiText(const char* key);
// The decimal text of a number.
std::string UiNumber(int64_t value);
// A language text used as a format with one or two integers: only "%d" (and
// "%%") are honoured, so a mistranslated key never reads what is not there.
std::string UiFormatInts(const char* format, int64_t first, int64_t second = 0);
