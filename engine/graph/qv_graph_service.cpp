/*
 * Creates the device and the optional framework by class name from the configuration, runs them
 * and takes them down in a fixed order. Init sets up the framework before it starts the device, so
 * the framework is in place when the device begins its own work. A failure once the device object
 * exists goes through TearDown, which leaves both pointers null, and m_bDeviceStarted records
 * whether shutdown calls are due.
 */
#include "qv_graph_service.h"

#include "qv_base.h"
#include "qv_framework.h"
#include "qv_ini.h"
#include "qv_window_mgr.h"
#include "qvg_device.h"

namespace qv_graph {

using namespace qv_base;

QV_EVENT_MAP_NONE(QvGraph)
QV_OBJECT_IMPLEMENT(QvGraph, QvEngine, 0);

namespace {
constexpr char SECTION[] = "graph.device";
}  // namespace

QvGraph::QvGraph() { SetName("Graph"); }

// After Shutdown or a failed Init both pointers are null and nothing happens here.
QvGraph::~QvGraph() {
    if (m_pGraphDevice || m_pDefFramework) TearDown(m_bDeviceStarted);
}

bool QvGraph::Init(QvIni* config) {
    if (QvLog* root = GetLogger()) m_pGraphLog = root->GetChild("Graph");
    QvLog* log = m_pGraphLog.Get();

    m_bIsDynamic = false;
    if (config) config->GetBool(SECTION, "IsDynamic", &m_bIsDynamic);
    // The flag can be true only when it was read from config, so config is not null inside this
    // branch.
    if (m_bIsDynamic) {
        // A library named by the configuration would run unchecked code at start-up.
        const char* library = config->GetString(SECTION, "DynamicLib");
        if (log) {
            log->Error("graph.device: IsDynamic is not supported; device library '%s' not loaded\n",
                       library ? library : "device_dx8.dll");
        }
        return false;
    }

    const char* className = config ? config->GetString(SECTION, "ClassName") : nullptr;
    if (!className) className = "QvDeviceInst";
    // The kind check below is what makes the static_cast valid, since the name may denote a
    // registered class of another kind.
    QvObject* object = QvClassType::CreateObjectByName(className);
    if (!object || !object->IsKindOf(&QvgDevice::s_classType)) {
        // Not registered, abstract, or no device: never used as one.
        delete object;
        if (log) log->Error("Create class '%s' failed\n", className);
        return false;
    }
    m_pGraphDevice = static_cast<QvgDevice*>(object);

    if (const char* frameworkName = config ? config->GetString(SECTION, "Framework") : nullptr) {
        QvObject* made = QvClassType::CreateObjectByName(frameworkName);
        if (!made || !made->IsKindOf(&QvFramework::s_classType)) {
            delete made;
            if (log) log->Error("Create framework '%s' failed, class not found\n", frameworkName);
            TearDown(false);
            return false;
        }
        m_pDefFramework = static_cast<QvFramework*>(made);
        m_pDefFramework->m_pDevice = m_pGraphDevice;
        m_pDefFramework->m_pWindow = QvWindowMgr::GetFirstWindow();
        bool console = false;
        config->GetBool(SECTION, "InGameConsole", &console);   // never enabled by a stray file
        m_pDefFramework->m_bConsoleEnabled = console;
        m_pDefFramework->Setup();
    }

    if (!m_pGraphDevice->Init(config)) {
        TearDown(false);
        return false;
    }
    // Set before OnDeviceReady, so that the framework finds a started and published device there.
    m_bDeviceStarted = true;
    QvgDevice::SetDevice(m_pGraphDevice);
    // m_bCreated is true here only if the device's Init already created it, as with AutoCreate=1;
    // otherwise CreateDevice tells the framework later.
    if (m_pGraphDevice->m_bCreated && m_pDefFramework && !m_pDefFramework->OnDeviceReady()) {
        TearDown(true);
        return false;
    }
    return true;
}

// With a started device, the framework hears OnShutdown while the device still works, and gets its
// own Shutdown after the device is deleted.
void QvGraph::TearDown(bool deviceStarted) {
    if (m_pDefFramework && deviceStarted) m_pDefFramework->OnShutdown();
    if (m_pGraphDevice) {
        if (deviceStarted) m_pGraphDevice->Shutdown();
        // The engine base drops its command manager before it unloads the
        // engines: the device must not unregister its commands from it then.
        if (QvBase* base = QvBase::GetPublished(); base && !base->GetCommandMgr()) {
            m_pGraphDevice->SetCommandMgr(nullptr);
        }
        // Another device published in the meantime stays current.
        if (QvgDevice::GetDevice() == m_pGraphDevice) QvgDevice::SetDevice(nullptr);
        delete m_pGraphDevice;
        m_pGraphDevice = nullptr;
    }
    m_bDeviceStarted = false;
    if (m_pDefFramework) {
        if (deviceStarted) m_pDefFramework->Shutdown();
        delete m_pDefFramework;
        m_pDefFramework = nullptr;
    }
}

void QvGraph::Shutdown() {
    QV_ASSERT(m_pGraphDevice!=NULL);
    TearDown(m_bDeviceStarted);
    m_pGraphLog.Reset();
}

void QvGraph::Update(int32_t /*elapsedMs*/) {
    if (m_pGraphDevice) m_pGraphDevice->FrameMove();
}

// A false result tears nothing down here, unlike a refusal during Init.
bool QvGraph::CreateDevice(QvWindow* window) {
    QV_ASSERT(m_pGraphDevice!=NULL);
    if (m_pDefFramework) m_pDefFramework->m_pWindow = window;
    if (!m_pGraphDevice->CreateOnWindow(window)) return false;
    return !m_pDefFramework || m_pDefFramework->OnDeviceReady();
}

}  // namespace qv_graph
