#pragma once

#include <optional>
#include <set>
#include <vector>

#include "derive/ast.h"
#include "derive/attr.h"
#include "derive/unraw.h"
#include "parse/cursor.h"
#include "token/diagnostic.h"

// Rewriting of format strings and their arguments.
namespace mistrel::fmt {

// Rewrites `display` against the fields of its struct or variant: `{path:?}`
// becomes `{__field_path:?}` bound to the field, with the implied bounds and
// flags. Fails only with "ambiguous reference to positional arguments by
// number in a tuple struct; change this to a named argument" (the container's
// text form varies), at the first positional argument.
Result<void> expand_shorthand(attr::Display& display, const std::vector<ast::Field>& fields,
                              ast::ContainerKind container);

struct FmtArguments {
  std::set<unraw::IdentUnraw> named;
  std::optional<TokenStream> first_unnamed;
};

// The explicit named arguments and the first positional argument of a
// display attribute's arguments (`, a.len(), x = 1`). Never fails.
FmtArguments explicit_named_args(parse::Cursor& c);

}  // namespace mistrel::fmt
