#pragma once

#include "parse/cursor.h"
#include "token/diagnostic.h"

namespace mistrel::scan_expr {

// Advances `c` over one expression, to the comma that ends it or the end of
// the tokens, without building a tree; commas of closure parameters and
// generic arguments are the expression's own:
//   |a, b| a + b, y = 2
//   ^~~~~~~~~~~~
// Fails with "unsupported expression" (or a path or type diagnostic) on
// shapes it does not know; the cursor then stands anywhere.
Result<void> scan_expr(parse::Cursor& c);

}  // namespace mistrel::scan_expr
