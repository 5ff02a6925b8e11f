#pragma once

#include "parse/cursor.h"
#include "token/diagnostic.h"

namespace mistrel::scan_expr {

// Advances `c` over one expression, to the comma that ends it or the end of
// the tokens, without building a tree. Fails with "unsupported expression"
// (or a path or type diagnostic) on shapes it does not know.
Result<void> scan_expr(parse::Cursor& c);

}  // namespace mistrel::scan_expr
