#pragma once

#include <string_view>

#include "derive/ast.h"
#include "derive/attr.h"
#include "derive/unraw.h"
#include "parse/box.h"
#include "parse/cursor.h"
#include "token/diagnostic.h"
#include "token/maybe.h"

// Rewriting of format strings and their arguments.
namespace mistrel::fmt {

// Expands `display`, as read, against the fields of its struct or variant:
// `{path:?}` becomes `{__field_path:?}` bound to the field, with the implied
// bounds and flags. A string that does not decode or is malformed stays as
// written, for the compiler to report. Fails only with "ambiguous reference
// to positional arguments by number in a tuple struct; change this to a
// named argument" (the container's text form varies), at the first
// positional argument.
Result<void> expand_shorthand(attr::Display& display, const ast::Fields& fields,
                              ast::ContainerKind container);

struct FmtArguments {
  parse::List<unraw::IdentUnraw> named;  // ascending and distinct; in the call's arena
  TokenRange first_unnamed;              // in the call's arena, when there is one
  bool has_first_unnamed = false;
};

// The explicit named arguments and the first positional argument of a
// display attribute's arguments: `, a.len(), x = 1` names {x} and has the
// first positional `a.len()`. Consumes every token and never fails: the exact
// split, expression by expression, is tried first; when the arguments do not
// scan, every `, name =` at the top level counts, wherever it stands, and
// there is no first positional argument.
FmtArguments explicit_named_args(parse::Cursor& c);

// The trees from `begin` up to `end`, two positions of one buffer, copied
// into the call's arena. A tree that contains `end` is entered when
// invisible, else taken whole if it is the first, else left out.
TokenRange between(const Token* begin, const Token* end);

// The longest prefix of ASCII digits, removed from `rest`.
std::string_view take_int(std::string_view& rest);
// The longest prefix of ASCII letters, digits and `_`, removed from `rest`.
std::string_view take_ident(std::string_view& rest);

}  // namespace mistrel::fmt
