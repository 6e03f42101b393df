#pragma once
// QvIniLexer: the ini reader. Scans a NUL-terminated text once and hands each
// section and item to its document; the first error is reported through the
// document's OnError with line (from 0), column and excerpt, and ends the
// parse. Lives on the stack of a load.
#include <cstdint>

namespace qv_base {

class QvIni;

class QvIniLexer {
public:
    [[nodiscard]] bool Parse(QvIni& ini, const char* text);
};

}  // namespace qv_base
