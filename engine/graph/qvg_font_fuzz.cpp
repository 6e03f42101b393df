// Fuzz target of the debug font's text walk: the bytes are a text (any byte,
// controls and bytes from 127 up included) drawn and measured on a recording
// device. A glyph read outside the table or a vertex written past the buffer
// is a crash; every batched draw stays within 50 characters.
#include "qvg_font.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct FontOnDevice {
    QvD3D* factory = QvD3D::Create(QVD3D_SDK_VERSION);
    QvD3DDevice* device = nullptr;
    qv_graph_dx8::CD3DFont font{"Courier New", 10, qv_graph_dx8::CD3DFont::BOLD};
    FontOnDevice() {
        QvD3DPresentParameters pp;
        pp.BackBufferWidth = pp.BackBufferHeight = 64;
        if (!factory || factory->CreateRecordingDevice(pp, &device) != QVD3D_OK) abort();
        if (font.BuildTexture(device) != QVD3D_OK || font.CreateBuffers() != QVD3D_OK) abort();
        if (device->BeginScene() != QVD3D_OK) abort();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FontOnDevice* fixture = new FontOnDevice;   // kept to the end: one device for every input
    const std::string text(reinterpret_cast<const char*>(data), size);   // stops at the first zero
    fixture->device->ClearRecordedCalls();
    if (fixture->font.DrawText(1.0f, 1.0f, 0xFFFFFFFF, text.c_str()) != QVD3D_OK) abort();
    for (const QvD3DRecordedCall& call : fixture->device->RecordedCalls()) {
        unsigned type = 0, start = 0, count = 0;
        if (std::sscanf(call.text.c_str(), "DrawPrimitive %u %u %u", &type, &start, &count) == 3 &&
            (count == 0 || count > 100)) {
            abort();
        }
    }
    int32_t measured[2] = {};
    if (fixture->font.MeasureText(text.c_str(), measured) != QVD3D_OK || measured[0] < 0 || measured[1] <= 0) abort();
    return 0;
}
