#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "parse/box.h"
#include "parse/cursor.h"
#include "parse/syntax.h"
#include "token/diagnostic.h"
#include "token/maybe.h"
#include "token/slice.h"
#include "token/token.h"

// Our helper attributes: `#[error(...)]`, `#[source]`, `#[backtrace]` and
// `#[from]` on the item, its variants and its fields.
namespace mistrel::attr {

// The formatting traits, in the order their bounds are listed.
enum class Trait { Debug, Display, Octal, LowerHex, UpperHex, Pointer, Binary, LowerExp, UpperExp };

// `::core::fmt::Debug` and so on, every token at the call site.
void to_tokens(Trait t, TokenStream& out);

// The local a tuple field is bound to, `_0`, `_1`, ..., at `span`: the
// patterns of the generated code bind these, and `.0` in a display
// attribute's arguments names them.
Token tuple_binding(uint32_t index, Span span);

// The records below are plain: what they hold beyond the user's tokens lives
// in the call's arena (`keep`), so that the model copies them byte for byte
// and frees nothing.

// A copy of `tokens` in the call's arena.
TokenRange keep(const TokenStream& tokens);

// A local the generated display binds before it writes: `match (value,) { (local,) => ... }`.
struct Binding {
  Token local;
  TokenRange value;
};

// `#[error("...", args...)]`.
struct Display {
  const parse::Attribute* attribute = nullptr;
  Token format_string;  // a string literal; rewritten by shorthand expansion
  TokenRange args;      // empty, or starting with the comma after the literal
  bool needs_write_macro = false;
  bool needs_as_display = false;
  bool recursive_self_display = false;
  // (field index, trait), ascending and distinct.
  Slice<const std::pair<size_t, Trait>> implied_bounds;
  parse::List<Binding> bindings;
};

// `#[error(fmt = path)]`.
struct Fmt {
  const parse::Attribute* attribute = nullptr;
  TokenRange path;  // the path expression as written, with its spans
};

// An attribute and where the code it brings about is anchored. One shape
// for every such attribute, so that the records share their code.
struct SourceAttr {
  const parse::Attribute* attribute = nullptr;
  // `#[source]`, `#[from]`: from `#` to `]` where the host can join spans,
  // else the name; `#[error(transparent)]`: the keyword `transparent`.
  Span span;
};
using FromAttr = SourceAttr;
using TransparentAttr = SourceAttr;

struct Attrs {
  Maybe<Display> display;
  Maybe<SourceAttr> source;
  const parse::Attribute* backtrace = nullptr;
  Maybe<FromAttr> from;
  Maybe<TransparentAttr> transparent;
  Maybe<Fmt> fmt;
};
static_assert(std::is_trivially_copyable_v<Attrs> && std::is_trivially_destructible_v<Attrs>,
              "the model moves attributes byte for byte");

// Reads one node's attribute list into `attrs`; other attributes are skipped
// unread. Fails with "duplicate #[source] attribute" (likewise backtrace,
// from) at the whole second attribute; with "unexpected token in attribute"
// at the `(` of `#[source(x)]` or the `=` of `#[backtrace = x]`;
// `#[from(x)]` is ignored.
Result<void> get(const parse::List<parse::Attribute>& attributes, Attrs& attrs);

// Parses the arguments of one `error` attribute into `attrs`.
Result<void> parse_error_attribute(Attrs& attrs, const parse::Attribute& attribute);

// Copies every remaining token of `c` to `out`, rewriting `.field` and `.0`
// shorthands at the start of an expression to the field bindings `field` and
// `_0`.
Result<void> parse_token_expr(parse::Cursor& c, bool begin_expr, TokenStream& out);

}  // namespace mistrel::attr
