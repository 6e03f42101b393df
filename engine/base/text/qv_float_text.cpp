#include "qv_float_text.h"

#include <cstdio>

namespace qv_base {

namespace {

constexpr int BUFFER_SIZE = 16 * 1024;
char g_buffers[4][BUFFER_SIZE];
int g_iNext = 0;

}  // namespace

const char* qvFloatsToText(const float* values, int count, int precision) {
    char* out = g_buffers[g_iNext];
    g_iNext = (g_iNext + 1) & 3;
    int used = 0;
    out[0] = 0;
    for (int i = 0; i < count && used < BUFFER_SIZE - 1; ++i) {
        const int n = std::snprintf(out + used, BUFFER_SIZE - used, i == 0 ? "%.*f" : " %.*f", precision,
                                    static_cast<double>(values[i]));
        if (n < 0) break;
        int end = used + n < BUFFER_SIZE - 1 ? used + n : BUFFER_SIZE - 1;
        if (precision > 0 && end == used + n) {
            while (end > used && out[end - 1] == '0') --end;
            if (end > used && out[end - 1] == '.') --end;
            out[end] = 0;
        }
        used = end;
    }
    return out;
}

}  // namespace qv_base
