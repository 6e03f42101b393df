#pragma once
// The game logic's "LOG_PROCESS_ERROR" line: the failed condition, the line
// and the operation, at priority ERRO on the root logger. Private to game/object.
#include "qv_log.h"

inline void GameProcessError(const char* condition, int line, const char* operation) {
    if (qv_base::QvLog* log = qv_base::GetLogger())
        log->Error("LOG_PROCESS_ERROR(%s) at line %d in %s.\n", condition, line, operation);
}

// Logs and answers false when the condition does not hold.
#define QV_PROCESS_CHECK(cond, text, operation) \
    ((cond) ? true : (GameProcessError(text, __LINE__, operation), false))
