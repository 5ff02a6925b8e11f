#pragma once

#include <cstdint>
#include <string_view>

#include "parse/cursor.h"
#include "parse/syntax.h"
#include "token/diagnostic.h"
#include "token/token.h"

// Parsers over token trees. Each consumes what it shows with a caret and
// returns the node or one diagnostic at the offending token; on failure the
// cursor may stand anywhere, so callers that want to try again use a fork.
namespace mistrel::parse {

// A whole derive input: outer attributes, visibility, `struct`, `enum` or
// `union`, the name, generics, the body and, for a tuple or unit struct, the
// where clause and `;` after the fields. Every token must be consumed.
//   #[derive(Error)] pub struct E<T> where T: X { a: T }
//   ^~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~
Result<DeriveInput> derive_input(TokenRange tokens, Span end_span);

// Every type form. `allow_plus` false stops before a top-level `+`, as after
// `as` or `&`: `&dyn A + B` is an error in Rust, `x as u8 + 1` an addition.
// For the tests and the tools (defined in parse/tools.cpp, not shipped): the
// derive reads types through `Grammar`.
Result<Type> type(Cursor& c, Depth depth, bool allow_plus = true);

// A path in expression position:
//   #[a] <T as Tr>::f::<u8>
//   ^~~~~~~~~~~~~~~~~~~~~~~
Result<ExprPath> path_expr(Cursor& c, Depth depth);

// What `check` reads.
enum class Form {
  Type,       // a type, a top-level `+` left out: `type(c, depth, false)`
  ExprPath,   // `path_expr`
  Turbofish,  // `::<...>` generic arguments; nothing when the next tokens are not `::`
};
// Reads a form and keeps no node: succeeds, the form consumed, or answers
// the diagnostic of the parser of that form. For callers that only ask
// whether it parses.
Result<void> check(Cursor& c, Form form);

// ---------------------------------------------------------------------------
// Generics split for an impl header. Each appends to `out`.

// Each parameter's `part`, lifetimes first, comma-separated in angle
// brackets; nothing when there are no parameters.
void bracketed_generics(const Generics& g, TokenStream& out, TokenRange GenericParam::*part);
// `<'a, T: Bound, const N: usize>`: defaults dropped.
inline void impl_generics(const Generics& g, TokenStream& out) {
  bracketed_generics(g, out, &GenericParam::without_default);
}
// `<'a, T, N>`.
inline void ty_generics(const Generics& g, TokenStream& out) {
  bracketed_generics(g, out, &GenericParam::name);
}
// The where clause as written; nothing when absent or without predicates.
void where_clause_tokens(const Generics& g, TokenStream& out);

// ---------------------------------------------------------------------------
// Literals. A literal token keeps its source text; these decode it.

enum class LitKind { Str, RawStr, ByteStr, RawByteStr, CStr, RawCStr, Char, Byte, Int, Float };

// nullopt when the text is not a literal (a lexer or host bug).
Maybe<LitKind> lit_kind(std::string_view text);
bool is_string_literal(const Token& t);  // plain or raw `"..."`, no suffix

// The value of a string literal, escapes resolved; absent if not a string
// literal or malformed. The text is the literal's own when it has no escape,
// else in the call's arena (see `intern`).
Maybe<std::string_view> string_value(const Token& t);

// A tuple index, as in `.0`: an unsuffixed decimal integer that fits in 32
// bits. Fails with "expected unsuffixed integer" or "number too large to fit
// in target type" at the literal.
Result<uint32_t> tuple_index(const Token& lit);

}  // namespace mistrel::parse
