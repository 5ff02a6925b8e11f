#pragma once

#include "derive/ast.h"
#include "parse/cursor.h"
#include "parse/syntax.h"
#include "token/diagnostic.h"

// Rejects every combination of helper attributes the generated code cannot
// serve. The first broken rule is the one the user sees.
namespace mistrel::valid {

// Nothing, or the first broken rule: the item's own attributes, then the
// item-level rules, then each variant and field in declaration order.
//   #[error(transparent)] struct E(A, B);
//   ^~~~~~~~~~~~~~~~~~~~~ "#[error(transparent)] requires exactly one field"
Result<void> validate(const ast::Input& input);

// A lifetime other than `'static` in the last path segment's type arguments
// or on a reference: `Cow<'a, str>`, `Option<&'a E>`, `&'a E`. Trait objects
// and other type forms are not looked into: `Box<dyn Error + 'a>` passes.
bool contains_non_static_lifetime(const parse::Type& ty, parse::Depth depth = {});

}  // namespace mistrel::valid
