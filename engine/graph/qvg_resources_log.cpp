// The loggers of the graphics resources.
#include "qvg_resources_impl.h"

namespace qv_graph {

qv_base::QvLog* qvgResourceLog() {
    qv_base::QvLog* root = qv_base::GetLogger();
    return root ? root->GetChild("Graph").Get() : nullptr;
}

qv_base::QvLog* qvgD3D8Log() {
    qv_base::QvLog* graph = qvgResourceLog();
    return graph ? graph->GetChild("d3d8").Get() : nullptr;
}

}  // namespace qv_graph
