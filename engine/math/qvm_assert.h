#pragma once
// Assertions of the math units: the condition text is part of the raised
// engine assertion, so each check names it explicitly instead of relying on
// the spelling of the C++ expression.
#include "qv_log.h"

#define QVM_ASSERT_TEXT(cond, text)                                          \
    do {                                                                     \
        if (!(cond)) ::qv_base::qvAssertFailed(text, __FILE__, __LINE__);    \
    } while (0)
