#include "qvm_tables.h"

#include <cmath>

namespace qv_base {

bool qvmDirectionReady = false;
float qvmDirectionThresholds[4];
float qvmDirectionCos[16];
float qvmDirectionSin[16];

void qvmInitDirectionTables() {
    const float step = QVM_PI * 0.125f;
    float a = step * 0.5f;
    for (float& threshold : qvmDirectionThresholds) {
        threshold = static_cast<float>(std::cos(double(a)));
        a += step;
    }
    float b = 0.0f;
    for (int i = 0; i < 16; ++i) {
        qvmDirectionSin[i] = static_cast<float>(std::sin(double(b)));
        qvmDirectionCos[i] = static_cast<float>(std::cos(double(b)));
        b += step;
    }
    // Set last, so a reader that sees the flag also sees the values.
    qvmDirectionReady = true;
}

void qvMathInit() { qvmInitRsqrtTable(); }

}  // namespace qv_base
