#pragma once
// Float lists as text for dumps: values[0] with "%.*f", each further value
// after one space; with a positive precision trailing '0's and then a
// trailing '.' are removed. The text lives in one of four rotating 16 KB
// static buffers (valid until four further calls); main thread only.
namespace qv_base {

const char* qvFloatsToText(const float* values, int count, int precision);

}  // namespace qv_base
