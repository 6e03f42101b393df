// The loggers of the graphics resources.
#include "qvg_resources_impl.h"

#include "qvg_device.h"

namespace qv_graph {

qv_base::QvLog* qvgResourceLog() { return qvgGetGraphLog(); }

qv_base::QvLog* qvgD3D8Log() {
    qv_base::QvLog* root = qv_base::GetLogger();
    return root ? root->GetChild("d3d8").Get() : nullptr;
}

}  // namespace qv_graph
