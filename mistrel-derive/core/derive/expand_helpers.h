#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "derive/ast.h"
#include "derive/generics.h"
#include "parse/syntax.h"
#include "token/token.h"

// Pieces shared by the struct and enum expansions.
namespace mistrel::expand {

// The pattern binding every field by reference after `Self` or a variant
// path: `{code, source}`, `(_0, _1)`, or `{}` for no fields.
TokenStream fields_pat(const std::vector<ast::Field>& fields);

// The name a field is bound to by `fields_pat`: the member's local spelling,
// or `_0`, `_1`, ... with the member's span for a tuple field.
Token local_binding(const ast::Field& field);

// The braced initializer of a generated `From` conversion:
//   { source: source, backtrace: ::core::convert::From::from(...capture()), }
// The from field is wrapped in `Some(...)` when it is optional; a distinct
// backtrace field, if given, gets a freshly captured backtrace.
TokenStream from_initializer(const ast::Field& from_field, const ast::Field* backtrace_field,
                             const Token& source_var);

// `use ::mistrel::__private18::AsDisplay as _;` when `needed`, else nothing.
void use_as_display(bool needed, TokenStream& out);

// `T` of `Option<T>` (only the last path segment counts: `my::Option<T>`
// too), or nullptr: `Option`, `&Option<T>`, `r#Option<T>`, `Result<T, E>`.
const parse::Type* type_parameter_of_option(const parse::Type& ty);
bool type_is_option(const parse::Type& ty);
// The tokens of `T` for `Option<T>`, of the type itself otherwise.
TokenRange unoptional_type(const parse::Type& ty);

// Generated code around one derive: the type's name as the call site sees
// it and the declaration's generics split for an impl header.
struct ImplContext {
  Token ty;
  TokenStream impl_generics;
  TokenStream ty_generics;
  TokenStream where_clause;
  const parse::Generics* generics = nullptr;

  explicit ImplContext(const Token& ident, const parse::Generics& g);
};

// `#[allow(deprecated, unused_qualifications, <lints>)] #[automatically_derived]
// impl From<F> for Ty { fn from(source: F) -> Self { <path> <initializer> } }`
// for the from field of a struct (no variant) or of a variant.
void from_impl(const ImplContext& cx, const Token* variant, const std::vector<ast::Field>& fields,
               TokenStream& out);

// `Self: Debug + Display` for a type with type parameters: the error trait
// requires both, and nothing else makes the impl say so.
void insert_self_bounds(const parse::Generics& g, generics::InferredBounds& bounds);

// Where code of ours that stands for a user's token goes: the user's
// location, so that the compiler points there, with the call site's
// resolution, so that the code reads as ours. A 2015 crate's own tokens
// cannot name `::core`.
Span at_user(Span user);

// The rendering of a formatting trait, `::core::fmt::Debug`.
TokenStream trait_tokens(attr::Trait t);

// The (field index, trait) pairs a body formats with, when it forwards to
// the first field's `Display`.
inline constexpr std::pair<size_t, attr::Trait> kFirstFieldDisplayed[] = {
    {0, attr::Trait::Display}};

// Bounds the fields of `fields` that use a type parameter by the traits
// `implied` formats them with.
void insert_display_bounds(std::span<const std::pair<size_t, attr::Trait>> implied,
                           const std::vector<ast::Field>& fields, generics::InferredBounds& bounds);

}  // namespace mistrel::expand
