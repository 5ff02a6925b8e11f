#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

#include "derive/ast.h"
#include "derive/generics.h"
#include "derive/private.h"
#include "parse/syntax.h"
#include "quote/quote.h"
#include "token/slice.h"
#include "token/token.h"

// Pieces shared by the struct and enum expansions.
namespace mistrel::expand {

// Appends the pattern binding every field by reference after `Self` or a
// variant path: `{code, source}`, `(_0, _1)`, or `{}` for no fields.
void fields_pat(const ast::Fields& fields, TokenStream& out);

// The name a field is bound to by `fields_pat`: the member's local spelling,
// or `_0`, `_1`, ... with the member's span for a tuple field.
Token local_binding(const ast::Field& field);

// The braced initializer of a generated `From` conversion:
//   { source: source, backtrace: ::core::convert::From::from(...capture()), }
// The from field is wrapped in `Some(...)` when it is optional; a distinct
// backtrace field, if given, gets a freshly captured backtrace.
void from_initializer(const ast::Field& from_field, const ast::Field* backtrace_field,
                      const Token& source_var, quote::Quote& q);

// `use ::mistrel::__private18::NAME as _;`, `name` as for `private_path`.
void use_private(std::string_view name, quote::Quote& q);

// `T` of `Option<T>` (only the last path segment counts: `my::Option<T>`
// too), or nullptr: `Option`, `&Option<T>`, `r#Option<T>`, `Result<T, E>`.
const parse::Type* type_parameter_of_option(const parse::Type& ty);
inline bool type_is_option(const parse::Type& ty) {
  return type_parameter_of_option(ty) != nullptr;
}
// The tokens of `T` for `Option<T>`, of the type itself otherwise.
inline TokenRange unoptional_type(const parse::Type& ty) {
  const parse::Type* inner = type_parameter_of_option(ty);
  return inner ? inner->tokens : ty.tokens;
}

// Generated code around one derive: the type's name as the call site sees
// it (same text and location, resolved at the call site) and the
// declaration's generics, which `parse::impl_generics` and its kin split for
// each impl header where it is written. Owns nothing: no cleanup to emit.
struct ImplContext {
  Token ty;
  const parse::Generics* generics = nullptr;

  explicit ImplContext(const Token& ident, const parse::Generics& g);
};

// The header of one impl of ours for the type of `cx`, up to its where
// clause:
//   #[allow(LINTS)] #[automatically_derived]
//   impl<'a, T> TRAIT for Type<'a, T>
// `trait` is a private path or tokens. The header's fixed tokens are at
// `head.at`; the lint attribute is at the call site. The caller writes the
// where clause, then the items in braces at `head.at`:
//   impl_header(cx, trait, q, head);
//   parse::where_clause_tokens(*cx.generics, q.stream());
//   size_t g = q.open_at(Delimiter::Brace, head.at);
//   ...
//   q.close_at(g, head.at);
struct ImplHead {
  std::string_view lints = "unused_qualifications";  // fixed text
  Span at = call_site();
};
void impl_header(const ImplContext& cx, quote::Piece trait, quote::Quote& q, ImplHead head = {});

// The methods of ours: `source`, `fmt`, `provide` (expand.cpp writes their
// signatures).
enum class Method { Source, Fmt, Provide };

// The body of one method of ours: a struct's reaches its fields through
// `self` (expand_struct.cpp); an enum's is a `match self` with one arm for
// each variant (expand_enum.cpp).
void struct_body(const ast::Struct& s, Method m, quote::Quote& q);
void match_body(const ImplContext& cx, const ast::Enum& e, Method m, quote::Quote& q);

// `Some(VALUE.as_dyn_error())` for the source field `f`, VALUE being
// `self.member` at the source's span (`self_member`) or a match arm's
// binding `source`, with `.as_ref()?` after it when the field is optional.
void some_source(const ast::Field& f, bool self_member, quote::Quote& q);

// The statements that write one display attribute's message into
// `__formatter`: `__formatter.write_str("...")`, or `::core::write!(...)`
// inside a `match` that binds the fields it formats, preceded by an item
// that makes the compiler warn of the endless recursion when the message
// displays `{self}`. For a block or, through `message_arm`, a match arm.
void display_message(const attr::Display& d, quote::Quote& q);
// The body of a match arm for `display_message`: a block when it holds the
// item, which an arm's bare expression cannot.
void message_arm(const attr::Display& d, quote::Quote& q);

// What one `provide` body does: ask `source` for what it provides, then hand
// out `backtrace`; either may be absent.
struct ProvidePlan {
  const ast::Field* source = nullptr;
  const ast::Field* backtrace = nullptr;
};
// Whose fields a provide body reaches: a struct's method reads `self.inner`,
// a variant's match arm the bindings `source` and `backtrace`.
enum class Holder { Struct, Variant };

// The plan for a struct's or a variant's fields. A struct asks its source
// first and then provides its own backtrace, also one marked `#[backtrace]`:
// the first value provided for a type is the one a caller gets, so the
// deepest backtrace wins. A variant whose `#[backtrace]` field is not its
// source chose that field over whatever the source holds, and provides it
// alone; a variant whose backtrace is known by its type alone asks the
// source first, as a struct does. Both shapes are intended: do not make one
// follow the other. A source that is also the backtrace field
// (`#[source] #[backtrace] inner`) is asked, and nothing else is provided.
//   struct S { #[source] a: A, #[backtrace] b: Backtrace }     source a, then b
//   enum E { V { #[source] a: A, #[backtrace] b: Backtrace } } b alone
ProvidePlan provide_plan(const ast::Fields& fields, Holder holder);

// The statements of a provide body for `plan`:
//   use ::mistrel::__private18::MistrelProvide as _;
//   self.inner.mistrel_provide(request);
//   request.provide_ref::<::mistrel::__private18::Backtrace>(&self.trace);
void provide_body(const ProvidePlan& plan, Holder holder, quote::Quote& q);

// `#[allow(deprecated, unused_qualifications, <lints>)] #[automatically_derived]
// impl From<F> for Ty { fn from(source: F) -> Self { <path> <initializer> } }`
// for the from field of a struct (no variant) or of a variant.
void from_impl(const ImplContext& cx, const Token* variant, const ast::Fields& fields,
               quote::Quote& q);

// Where code of ours that stands for a user's token goes: the user's
// location, so that the compiler points there, with the call site's
// resolution, so that the code reads as ours. A 2015 crate's own tokens
// cannot name `::core`.
Span at_user(Span user);

// The (field index, trait) pairs a body formats with, when it forwards to
// the first field's `Display`.
inline constexpr std::pair<size_t, attr::Trait> kFirstFieldDisplayed[] = {
    {0, attr::Trait::Display}};

}  // namespace mistrel::expand
