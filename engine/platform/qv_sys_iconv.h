#pragma once
// Character-set conversion handles for the engine's text code. A handle is an
// opaque integer; -1 means "no converter". Not thread-safe per handle.
#include <cstddef>
#include <cstdint>

using QvSysIconv = intptr_t;
constexpr QvSysIconv QV_SYS_ICONV_NONE = -1;

// A converter from `from` to `to` (iconv names), or QV_SYS_ICONV_NONE.
QvSysIconv qvSysIconvOpen(const char* to, const char* from);
void qvSysIconvClose(QvSysIconv handle);
// Converts as much of the input as fits. inUsed/outUsed receive the bytes
// consumed and produced. Answers the count of irreversible conversions, or -1
// when the input holds an invalid or incomplete sequence, the output filled up,
// or the handle is not open.
long qvSysIconvConvert(QvSysIconv handle, const void* in, size_t inBytes, void* out,
                       size_t outBytes, size_t* inUsed, size_t* outUsed);
