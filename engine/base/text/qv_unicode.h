#pragma once
// Code pages: the engine's default 8-bit code page (GBK in this game), its
// lead-byte test, stepping through double-byte texts by character, and the
// conversions to and from UCS-2 little-endian. Process-wide state, used from
// the main thread. Also a few byte-string helpers of the file code.
#include <cstddef>
#include <cstdint>
#include <string>

namespace qv_base {

// Selects the code page by its exact (case-sensitive) name: "CP850", "CP866",
// "CP874", "GBK", "CP949", "BIG5", "SHIFT_JIS", "CP1258", "VISCII", "UCS-2LE",
// "UCS-2BE". On success reopens both UCS-2 converters and answers true; an
// unknown name sets the code page number to 0 and keeps the converters.
// Names of 64 bytes or more are refused without any change.
[[nodiscard]] bool qvSetDefaultCodePage(const char* name);
const char* qvGetDefaultCodePageName();
// The numeric code page (936 for GBK); 0 means the system code page, which
// here is the game's own, GBK.
int qvGetDefaultCodePage();
void qvCloseConverters();
bool qvHasUcs2Converter();

// Whether the byte starts a double-byte character in the default code page.
bool qvIsLeadByte(uint8_t byte);
inline bool qvIsLeadByte(char byte) { return qvIsLeadByte(static_cast<uint8_t>(byte)); }

// Convert with the open converters. The output receives a terminator (two zero
// bytes to UCS-2, one to the code page) where the conversion stopped, so
// outBytes must leave room for it; at most outBytes bytes are written in all.
// Answers the count of irreversible conversions, or -1 on an invalid or
// incomplete sequence, a full output or a missing converter.
long qvAnsiToUcs2(const char* in, size_t inBytes, void* out, size_t outBytes);
long qvUcs2ToAnsi(const void* in, size_t inBytes, char* out, size_t outBytes);

// The next character after `pos`, or null when the text ends there (NUL at
// pos, a lead byte followed by NUL, the next character at or past `limit`, or
// the next character being the NUL). `limit` may be null.
const char* qvNextChar(const char* pos, const char* limit);
bool qvNextCharEx(const char* pos, const char* limit, const char** out);
// The start of the character before `pos`; null when pos is not after start.
// Never lands on a trail byte: the boundary is found from a byte that cannot
// be a lead byte, or from the start of the text.
const char* qvPrevChar(const char* start, const char* pos);
bool qvPrevCharEx(const char* start, const char* pos, const char** out);

// printf into the next of four rotating 16384-byte buffers; valid until four
// more calls. A longer result is cut (still terminated).
[[gnu::format(printf, 1, 2)]] const char* qvFormatTemp(const char* format, ...);

// Byte-string helpers. Null texts answer null / -1.
const char* qvStrRChr(const char* text, char ch);
const char* qvStrRFindAny(const char* text, const char* set);
int qvStrIndexOf(const char* text, char ch);
// Removes blanks, tabs, line feeds and BEL bytes in place.
void qvRemoveBlanks(char* text);
bool qvIsAllZero(const void* bytes, size_t count);
// Exchanges count bytes between a and b; answers a + count.
void* qvSwapBytes(void* a, void* b, size_t count);
// dir + "\\" + name; no separator when dir is one byte or ends in one.
std::string qvJoinPath(const char* dir, const char* name);

}  // namespace qv_base
