#pragma once
// Private to the graphics resources (textures, streams, render buffers,
// shapes): the loggers they write to.
#include "qv_log.h"

namespace qv_graph {

// The "Graph" logger (a child of the root); null before the engine made its root.
qv_base::QvLog* qvgResourceLog();
// The Direct3D 8 device's logger "d3d8" (a child of the root); null likewise.
qv_base::QvLog* qvgD3D8Log();

}  // namespace qv_graph

// Log through a logger that may be missing (tests without an engine, start-up).
#define QVG_RESOURCE_LOG(logger, level, ...)                                    \
    do {                                                                        \
        if (::qv_base::QvLog* qvgLog_ = (logger)) qvgLog_->level(__VA_ARGS__); \
    } while (0)
