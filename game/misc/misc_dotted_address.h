#pragma once
// IPv4 addresses of the shared game code held as one 32-bit number whose
// highest byte is the first part ("10.1.2.3" is 0x0A010203), the reverse of
// the network byte order the sockets use. Stateless; any thread.
#include <cstdint>
#include <string>
#include <string_view>

// Splits the text at "." into integers: exactly four parts give the number,
// each part taken modulo 256 (a part that is not a number counts as 0); any
// other count of parts gives 0.
uint32_t ParseDottedAddress(std::string_view text);
// "a.b.c.d" of the four bytes, highest first.
std::string FormatDottedAddress(uint32_t address);
