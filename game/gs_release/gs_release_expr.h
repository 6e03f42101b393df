#pragma once
// The expression manager that the cells of the item and skill tables compile
// with, and the error log of those tables. The game expression engine installs
// its manager at start-up; until then a plain manager of this module is used,
// in which unknown names compile as variables, so a table can be read and
// checked on its own. Compiled expressions are plain owned objects: freeing
// them needs no manager. Main thread only.
#include "qv_expression.h"

#include <memory>
#include <string>

using QvExprPtr = std::unique_ptr<qv_base::QvExpr>;
using QvExprListPtr = std::unique_ptr<qv_base::QvExprList>;

// Never null.
qv_base::QvExprManager& GetReleaseExprManager();
// Borrowed; null goes back to the module's own manager.
void SetReleaseExprManager(qv_base::QvExprManager* manager);
// Whether compile errors are logged (on by default).
bool GetReleaseLogCompileErrors();
void SetReleaseLogCompileErrors(bool on);

// Null for an empty text; null after logging the manager's error text as
// "%s\n" when it does not compile.
QvExprPtr ReleaseCompile(const std::string& text);
QvExprListPtr ReleaseCompileList(const std::string& text);

// Error priority on the engine's root log (nothing without a log).
[[gnu::format(printf, 1, 2)]] void ReleaseLogError(const char* format, ...);
