#pragma once

#include <string_view>

#include "parse/cursor.h"
#include "parse/syntax.h"
#include "token/diagnostic.h"

// Pieces of the grammar that the parser's files share. Not for use outside
// parse/: the public entry points are in parse/parse.h.
namespace mistrel::parse {

// The one answer to input nested past kMaxNesting, whatever construct nests.
inline constexpr std::string_view kTooDeep = "type is nested too deeply";

// Words that are never an identifier in any edition (`self`, `Self`,
// `super` and `crate` begin paths and are left out). Raw identifiers are
// never keywords.
bool is_keyword(std::string_view word);
// An identifier that can name a path segment, a field or a parameter.
bool is_plain_ident(const Token* t);

// `'a`; "expected lifetime" otherwise.
Result<Lifetime> lifetime(Cursor& c);

// `for<'a, 'b>`, when the next token is `for`; nothing otherwise.
Result<void> for_binder(Cursor& c);

// `'a + 'b`, after the `:` of a lifetime parameter or predicate; may be empty.
void lifetime_bounds(Cursor& c);

// Bounds after `:`, `impl` or `dyn`, may be empty:
//   T: ?Sized + 'a + for<'b> Fn(&'b T) + ~const Clone + use<'a, T>
//      ^~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~
// Without `allow_plus` it stops after the first bound.
Result<void> bounds(Cursor& c, Depth depth, bool allow_plus);
bool can_begin_bound(const Cursor& c);

// `<...>` after a path segment in a type, or after the `::` of a turbofish.
Result<PathArguments> angle_arguments(Cursor& c, Depth depth);

// The `<` of generic arguments in a type: `Vec<`, also `Vec<<T as A>::B>`;
// not the comparison `<=`.
bool peek_generic_open(const Cursor& c);

// A const generic argument or default written as a literal, `-1`, `true`
// or a block; false (nothing consumed) otherwise.
bool const_argument(Cursor& c);

// One path segment and its arguments. In an expression, arguments need the
// turbofish and `Fn(A) -> B` sugar does not exist.
Result<void> path_segment(Cursor& c, Depth depth, bool expr, Path& path);
// The `::segment`s after the first.
Result<void> path_rest(Cursor& c, Depth depth, bool expr, Path& path);

// `<Q as Trait>::` or `<Q>::`, up to and including the `::`; `path` gets the
// segments of `Trait`, whose count is returned.
Result<size_t> qualified_self(Cursor& c, Depth depth, std::unique_ptr<Type>& qself, Path& path);

// After a type's path, which began at `start`: a macro `m!(...)`, a bare
// trait object `Tr + Send` where `+` is allowed, or the path type itself.
Result<Type> finish_path_type(Cursor& c, const Cursor& start, Depth depth, bool allow_plus,
                              Path path);

// Everything of `c` must be used; "unexpected token" at the first leftover.
Result<void> expect_end(const Cursor& c);

}  // namespace mistrel::parse
