#pragma once
// The "d3d8" logger of the device and its framework (a child of the engine's
// root logger); null while the engine has no logger.
namespace qv_base {
class QvLog;
}

namespace qv_graph_dx8 {
qv_base::QvLog* qvgD3D8Log();
}
