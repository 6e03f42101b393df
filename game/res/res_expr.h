#pragma once
// The expression manager the tables compile their cells with. The game
// expression engine installs its singleton here at start-up; until then the
// tables use a plain manager of their own in which unknown names compile as
// variables, so a table can be read and checked on its own. Main thread only.
#include "qv_expression.h"

#include <string>
#include <vector>

// The manager in use; never null.
qv_base::QvExprManager& GetResExprManager();
// Installs the game's manager (borrowed; null goes back to the module's own).
void SetResExprManager(qv_base::QvExprManager* manager);

// Whether compile errors of formulas and entry conditions are logged (the
// expression engine's m_bLogCompileErrors switch; on by default).
bool GetResLogCompileErrors();
void SetResLogCompileErrors(bool on);

// Compiles one text; null (after the optional log) when it does not compile.
qv_base::QvExpr* ResCompile(const std::string& text);
void ResReleaseExprs(std::vector<qv_base::QvExpr*>& exprs);
