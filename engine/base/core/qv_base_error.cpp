/*
 * Keeps the text in one static buffer that both setters fill and the getter returns by address, so
 * a pointer obtained earlier shows later texts. The formatting setter ends in the plain one.
 */
#include "qv_base_error.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace qv_base {

namespace {
char g_szLastError[QV_LAST_ERROR_SIZE];
}

const char* qvGetLastError() { return g_szLastError; }

void qvSetLastErrorText(const char* text) {
    if (!text) text = "";
    const size_t n = strnlen(text, QV_LAST_ERROR_SIZE - 1);
    memmove(g_szLastError, text, n);   // the text may be the buffer itself
    g_szLastError[n] = 0;
}

void qvSetLastErrorF(int limit, const char* format, ...) {
    if (limit < 0) limit = 0;
    if (limit > QV_LAST_ERROR_SIZE - 1) limit = QV_LAST_ERROR_SIZE - 1;
    // Formatting into a local buffer lets the arguments point into the last error text itself.
    char buf[QV_LAST_ERROR_SIZE];
    va_list args;
    va_start(args, format);
    vsnprintf(buf, size_t(limit) + 1, format, args);
    va_end(args);
    qvSetLastErrorText(buf);
}

}  // namespace qv_base
