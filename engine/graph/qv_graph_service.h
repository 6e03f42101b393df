#pragma once
// The "Graph" engine: creates the graphics device named by "graph.device"
// ("ClassName", a registered QvgDevice class) and the application framework
// ("Framework"), binds the framework to the first window of the window list
// and to the device, starts the device and publishes it as the current device
// (QvgDevice::GetDevice). Every engine tick it steps the device's frame. Device
// libraries named by the configuration are never loaded. The in-game console
// may be opened only when "InGameConsole" is set. Main thread only.
#include "qv_engine.h"
#include "qv_log.h"
#include "qv_smart_ptr.h"

#include <cstdint>

namespace qv_base {
class QvIni;
}

namespace qv_graph {

class QvFramework;
class QvgDevice;
class QvWindow;

class QvGraph : public qv_base::QvEngine {
    QV_OBJECT_DECLARE(QvGraph)
public:
    QvGraph();
    // Tears down whatever a failed Init left (an engine whose Init failed is
    // deleted without Shutdown).
    ~QvGraph() override;

    const char* GetName() const override { return "Graph"; }
    [[nodiscard]] bool Init(qv_base::QvIni* config) override;
    void Shutdown() override;
    // Steps the device's frame (which raises "FrameMove").
    void Update(int32_t elapsedMs) override;
    bool NeedUpdate() override { return true; }

    QvgDevice* GetGraphDevice() const { return m_pGraphDevice; }
    QvFramework* GetFramework() const { return m_pDefFramework; }
    // Binds the framework to the window and creates the device on it; true
    // when that succeeded and the framework (if any) accepted the device.
    [[nodiscard]] bool CreateDevice(QvWindow* window);

    bool m_bIsDynamic = false;

private:
    // Shuts down and deletes the framework and device (deviceStarted: the
    // device's Init succeeded, so its Shutdown runs), clears the current device.
    void TearDown(bool deviceStarted);

    QvgDevice* m_pGraphDevice = nullptr;     // owned
    QvFramework* m_pDefFramework = nullptr;  // owned
    bool m_bDeviceStarted = false;
    qv_base::SmartPtr<qv_base::QvLog> m_pGraphLog;
};

}  // namespace qv_graph
