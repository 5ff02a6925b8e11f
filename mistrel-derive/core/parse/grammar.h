#pragma once

#include <string_view>

#include "parse/cursor.h"
#include "parse/syntax.h"
#include "token/diagnostic.h"

// The recursive core of the grammar, shared by the parser's files. Not for
// use outside parse/: the public entry points are in parse/parse.h.
namespace mistrel::parse {

// Words that are never an identifier in any edition (`self`, `Self`,
// `super` and `crate` begin paths and are left out). Raw identifiers are
// never keywords.
bool is_keyword(std::string_view word);
// An identifier that can name a path segment, a field or a parameter.
bool is_plain_ident(const Token* t);

// The `<` of generic arguments in a type: `Vec<`, also `Vec<<T as A>::B>`;
// not the comparison `<=`.
bool peek_generic_open(const Cursor& c);
// `::<`, a turbofish.
bool peek_turbofish(const Cursor& c);

// A default node in `slot`, in the arena; the one copy of the default type
// that the parser's rules call.
Type& new_type(Box<Type>& slot);

// A const generic argument or default written as a literal, `-1`, `true`
// or a block; false (nothing consumed) otherwise.
bool const_argument(Cursor& c);

bool can_begin_bound(const Cursor& c);

// `pub`, `pub(crate)`, `pub(super)`, `pub(self)`, `pub(in path)`, `crate`,
// or nothing (an empty range, the cursor left where it was).
TokenRange visibility(Cursor& c);

// `'a + 'b`, after the `:` of a lifetime parameter or predicate; may be empty.
void lifetime_bounds(Cursor& c);

// Each rule fills its node in place and answers whether it parsed; the
// first failure is kept in `error`. Frames hold no results and no node
// temporaries, so that a nesting level costs little stack: 256 of them
// must fit a small thread stack, unoptimised builds included.
class Grammar {
 public:
  // Meaningful once a rule answered false.
  Diagnostic error;

  // Outer attributes: `#[...]`, as many as there are, appended to `out`.
  bool outer_attributes(Cursor& c, List<Attribute>& out);

  // The generics after a type's name, up to the closing `>`:
  //   struct Wrapper<'a, T: Display = String> where T: Clone { ... }
  //                 ^~~~~~~~~~~~~~~~~~~~~~~~~
  // The where clause is read separately: a tuple struct puts it after the fields.
  bool generics(Cursor& c, Generics& out);

  // `where` and its predicates, up to (not including) the body or `;`:
  //   where T: Clone, for<'a> &'a T: Debug,
  //   ^~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~
  // `out` is left as it is when the next token is not `where`.
  bool where_clause(Cursor& c, Maybe<WhereClause>& out);

  bool type(Cursor& c, Depth depth, bool allow_plus, Type& out);
  // The same rules for what nothing keeps: the node is read and dropped.
  bool skip_type(Cursor& c, Depth depth, bool allow_plus);
  bool skip_path(Cursor& c, Depth depth);  // in type position
  bool skip_angle_arguments(Cursor& c, Depth depth);

  // A path in a type (`expr` false: arguments with or without `::`, and
  // `Fn(A) -> B`) or in an expression (arguments only after `::`).
  bool path(Cursor& c, Depth depth, bool expr, Path& out);
  bool path_segment(Cursor& c, Depth depth, bool expr, Path& path);
  // The `::segment`s after the first.
  bool path_rest(Cursor& c, Depth depth, bool expr, Path& path);
  // `<...>` after a path segment in a type, or after the `::` of a turbofish.
  bool angle_arguments(Cursor& c, Depth depth, PathArguments& out);
  // `::<...>` after an expression path's segment, as `check` documents it.
  bool turbofish(Cursor& c, Depth depth, Maybe<PathArguments>& out);
  // `<Q as Trait>::` or `<Q>::`, up to and including the `::`; `path` gets
  // the segments of `Trait`, `position` their count.
  bool qualified_self(Cursor& c, Depth depth, Box<Type>& qself, Path& path, size_t& position);
  // After a type's path, which began at `start` and sits in `out.path`: a
  // macro `m!(...)`, a bare trait object `Tr + Send` where `+` is allowed,
  // or the path type itself.
  bool finish_path_type(Cursor& c, const Token* start, Depth depth, bool allow_plus, Type& out);

  // Bounds after `:`, `impl` or `dyn`, may be empty:
  //   T: ?Sized + 'a + for<'b> Fn(&'b T) + ~const Clone + use<'a, T>
  //      ^~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~
  // Without `allow_plus` it stops after the first bound.
  bool bounds(Cursor& c, Depth depth, bool allow_plus);
  bool bound(Cursor& c, Depth depth);
  // `for<'a, 'b>`, when the next token is `for`; nothing otherwise.
  bool for_binder(Cursor& c, Depth depth);
  // The `<...>` of a binder: `for<'a>`, `unsafe<'a>`. Its parameters are
  // read at `depth`: the caller counts the nesting level.
  bool binder_params(Cursor& c, Depth depth);
  bool lifetime(Cursor& c, Lifetime& out);
  bool attributes(Cursor& c);  // outer attributes that nothing keeps

  // Failures: each keeps its diagnostic and answers false.
  bool fail(const Diagnostic& d);
  // "expected WHAT"; alternatives as Lookahead writes them, "one of: A, B".
  // The texts are literals, each passed as one pointer.
  bool expected(const Cursor& c, const char* what);
  bool too_deep(const Cursor& c);
  // Takes `op` or fails with "expected `op`".
  bool expect_punct(Cursor& c, const char* op);
  // Between the items of a list: at the end, or takes a `,` ("expected `,`").
  bool comma_or_end(Cursor& c);
  // Between the items of a `<...>` list: takes a `,`, or stands before the
  // `>`; "expected one of: `,`, `>`" otherwise.
  bool comma_or_gt(Cursor& c);
  // The cursor must be at its end; "unexpected token" otherwise.
  bool expect_end(const Cursor& c);
};

}  // namespace mistrel::parse
