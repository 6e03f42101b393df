/*
 * Creates a factory and a 16x16 device on first use and hands that same device to later callers.
 * Device() resets it on each call, so states set by one test do not reach the next. A global test
 * environment releases both after the last test.
 */
#include "qv_d3d8_test_device.h"

#include <gtest/gtest.h>

namespace qv_test_d3d {
namespace {

QvD3D* g_factory = nullptr;
QvD3DDevice* g_device = nullptr;
bool g_tried = false;

class Release final : public testing::Environment {
public:
    void TearDown() override {
        if (g_device) g_device->Release();
        if (g_factory) g_factory->Release();
        g_device = nullptr;
        g_factory = nullptr;
    }
};
[[maybe_unused]] testing::Environment* const g_env = testing::AddGlobalTestEnvironment(new Release);

}  // namespace

QvD3D* Factory() {
    if (!g_factory) g_factory = QvD3D::Create(QVD3D_SDK_VERSION);
    return g_factory;
}

QvD3DDevice* Device() {
    if (!g_tried) {
        // Set before the attempt, so a failed creation is not repeated and later calls just return
        // null.
        g_tried = true;
        QvD3DPresentParameters pp;
        pp.BackBufferWidth = 16;
        pp.BackBufferHeight = 16;
        if (Factory() && Factory()->CreateDevice(0, QVD3DDEVTYPE_HAL, nullptr, 0, pp, &g_device) != QVD3D_OK)
            g_device = nullptr;
    }
    if (g_device) {
        // Each test starts from a fresh frame at 16x16 with default states.
        QvD3DPresentParameters pp;
        pp.BackBufferWidth = 16;
        pp.BackBufferHeight = 16;
        if (g_device->Reset(pp) != QVD3D_OK) return nullptr;
        g_device->SetStateCaching(true);
    }
    return g_device;
}

}  // namespace qv_test_d3d
