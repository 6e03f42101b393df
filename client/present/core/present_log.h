#pragma once
// The presentation's failed-check line: the condition, the source line and the
// operation, at the error priority. Private to client/present.
#include "qv_log.h"

inline void PresentProcessError(const char* condition, int line, const char* operation) {
    if (qv_base::QvLog* log = qv_base::GetLogger())
        log->Error("LOG_PROCESS_ERROR(%s) at line %d in %s\n", condition, line, operation);
}

// Logs and answers false when the condition does not hold.
#define PRESENT_CHECK(cond, text, operation) \
    ((cond) ? true : (PresentProcessError(text, __LINE__, operation), false))
