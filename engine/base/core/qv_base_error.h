#pragma once
// The engine base's last start-up error text (at most 255 characters), read by
// the program entry after a failed start. Lives below the engine base so that
// the engine loader and the engines can write it. Main thread only.

namespace qv_base {

constexpr int QV_LAST_ERROR_SIZE = 256;

const char* qvGetLastError();
// Copies the text, cut at 255 characters.
void qvSetLastErrorText(const char* text);
// Formats at most `limit` characters (and never more than 255).
[[gnu::format(printf, 2, 3)]] void qvSetLastErrorF(int limit, const char* format, ...);

}  // namespace qv_base
