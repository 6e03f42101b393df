#pragma once
// The client windows' failed-check line ("LOG_PROCESS_ERROR": the condition,
// the source line and the operation) and the language lookup they share.
// Private to client/ui.
#include "qv_log.h"

inline void UiProcessError(const char* condition, int line, const char* operation) {
    if (qv_base::QvLog* log = qv_base::GetLogger())
        log->Error("LOG_PROCESS_ERROR(%s) at line %d in %s\n", condition, line, operation);
}

// Logs and answers false when the condition does not hold.
#define UI_CHECK(cond, operation) ((cond) ? true : (UiProcessError(#cond, __LINE__, operation), false))
