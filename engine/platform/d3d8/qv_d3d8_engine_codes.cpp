// The graphics code's own codes for transform modes, texture-coordinate
// indices and blend factors, mapped to the device's values. Two parts of that
// code define them: one with transform modes 0-2 (3 is no mode), coordinate
// codes 0-7 and blend codes 0-11; the other adds transform modes 4-11 (the
// texture transforms of stages 0-7), coordinate codes 8-11 (set 7 and the
// camera-space generators) and blend code 12. No code means two things, so
// both sets are accepted; a code neither defines is refused and logged once
// per kind.
#include "qv_d3d8_device.h"
#include "qv_d3d8_impl.h"

namespace {

bool Refuse(bool& logged, const char* what, uint32_t code) {
    if (!logged) qvD3DLog("d3d8: %s code %u is not defined (logged once)", what, code);
    logged = true;
    return false;
}

}  // namespace

bool qvD3DEngineTransform(uint32_t mode, uint32_t& state) {
    static bool logged = false;
    switch (mode) {
    case 0: state = QVD3DTS_WORLD; return true;
    case 1: state = QVD3DTS_VIEW; return true;
    case 2: state = QVD3DTS_PROJECTION; return true;
    default:
        if (mode >= 4 && mode <= 11) {
            state = QVD3DTS_TEXTURE0 + (mode - 4);
            return true;
        }
        return Refuse(logged, "transform mode", mode);
    }
}

bool qvD3DEngineTexCoordIndex(uint32_t code, uint32_t stage, uint32_t& index) {
    static bool logged = false;
    if (stage >= QVD3D_MAX_STAGES) return Refuse(logged, "texture stage", stage);
    if (code == 0) index = stage;
    else if (code <= 8) index = code - 1;
    else if (code == 9) index = QVD3DTSS_TCI_CAMERASPACENORMAL | stage;
    else if (code == 10) index = QVD3DTSS_TCI_CAMERASPACEPOSITION | stage;
    else if (code == 11) index = QVD3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR | stage;
    else return Refuse(logged, "texture-coordinate", code);
    return true;
}

bool qvD3DEngineBlend(uint32_t code, uint32_t& blend) {
    static bool logged = false;
    if (code > 12) return Refuse(logged, "blend", code);
    blend = code + 1;   // 11 BOTHSRCALPHA, 12 BOTHINVSRCALPHA
    return true;
}
