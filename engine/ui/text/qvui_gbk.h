#pragma once
// Character boundaries of GBK text for the cursor and for word wrapping. A
// byte is a lead byte when the engine's code page says so; a lead byte and
// the byte after it are one character. Indexes are byte offsets.
#include <cstdint>
#include <string_view>

namespace ui {

// Walks from the start one character at a time. Index on the first byte of a
// two-byte character: both true; on its second byte: isDouble true, isLead
// false; on a one-byte character: isDouble false (isLead untouched). An index
// past the text (or negative) changes neither flag.
void GetByteKind(std::string_view text, int32_t index, bool& isDouble, bool& isLead);
// True exactly when `index` is the first byte of a two-byte character.
bool IsDoubleByteStart(std::string_view text, int32_t index);
// Where to break a line of which only the first `count` bytes fit (count is a
// character boundary): count when it reaches the end or stops before a space
// or a lead byte; otherwise after the last space or double-byte character
// before count; 0 when there is none (the word does not fit at all).
int32_t FindLineBreak(std::string_view text, int32_t count);
// The byte length of the character at `index` (2 for a lead byte followed by
// another byte, else 1; 0 past the end).
int32_t CharLengthAt(std::string_view text, int32_t index);
// The byte length of the character that ends at `index` (0 at the start).
int32_t CharLengthBefore(std::string_view text, int32_t index);

}  // namespace ui
