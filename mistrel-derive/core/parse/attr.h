#pragma once

#include "parse/cursor.h"
#include "parse/syntax.h"
#include "token/diagnostic.h"

// Checks on the argument form of one attribute, for readers of attributes
// whose form is fixed.
namespace mistrel::parse {

// The attribute must be a bare path, `#[source]`. Otherwise "unexpected token
// in attribute" at the opening delimiter of `#[source(...)]` or at the `=`
// of `#[source = x]`.
Result<void> require_path_only(const Attribute& a);

// The arguments of `#[name(...)]` (any delimiter) as a cursor that ends at
// the closing delimiter. `#[name]` fails with "expected attribute arguments
// in parentheses: #[name(...)]" over the path, `#[name = x]` with "expected
// parentheses: #[name(...)]" at the `=`.
Result<Cursor> list_arguments(const Attribute& a);

}  // namespace mistrel::parse
