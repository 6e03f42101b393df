#pragma once
// Where the viewer's lines go: the engine's log (and so the console's), or
// the base logger when no engine base runs (tests, benchmarks).
#include "qv_log.h"

qv_base::QvLog* qvRunViewerLog();

#define QVRUN_LOG(level, ...)                                                      \
    do {                                                                           \
        if (qv_base::QvLog* log_ = qvRunViewerLog()) log_->level(__VA_ARGS__);     \
    } while (0)
