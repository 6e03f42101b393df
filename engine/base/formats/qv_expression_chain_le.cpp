// Expression manager: the comparison chain functions of "<=" (and ">=" with its sides swapped)
// (qv_expression_chains.h), in a file of their own to spread their compile.
#include "qv_expression_chains.h"

namespace qv_base::qv_expr::typed_chains {

void PickCompareLe(TermKind a, TermKind b, int32_t go, Compare& c) { PickCompare<OpLe>(a, b, go, c); }

}  // namespace qv_base::qv_expr::typed_chains
