#include "derive/expand.h"

#include "derive/expand_helpers.h"
#include "derive/fallback.h"
#include "derive/generics.h"
#include "derive/private.h"
#include "derive/prop.h"
#include "derive/valid.h"
#include "parse/parse.h"
#include "quote/quote.h"
#include "token/slice.h"

namespace mistrel::expand {

using quote::Piece;
using quote::Quote;

namespace {

// One method of the impls below, for a struct (`e` null) or an enum (`s`
// null); `as_display` brings the trait that displays a field by reference
// into scope first. Signatures in the order of `Method`:
//   Source   fn source(&self) -> Option<&(dyn Error + 'static)> { use AsDynError as _;
//   Fmt      fn fmt(&self, __formatter: &mut Formatter) -> fmt::Result {
//   Provide  fn provide<'_request>(&'_request self, request: &mut Request<'_request>) {
void method(const ImplContext& cx, const ast::Struct* s, const ast::Enum* e, Method m,
            bool as_display, Quote& q) {
  static constexpr std::string_view kSignatures[] = {
      "fn source(&self) -> ::core::option::Option<&(dyn $0 + 'static)>",
      "fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result",
      "fn provide<'_request>(&'_request self, request: &mut "
      "::core::error::Request<'_request>)",
  };
  q.fill(kSignatures[static_cast<size_t>(m)], {private_path("Error")});
  size_t g = q.open(Delimiter::Brace);
  if (m == Method::Source) use_private("AsDynError", q);
  if (as_display) use_private("AsDisplay", q);
  s ? struct_body(*s, m, q) : match_body(cx, *e, m, q);
  q.close(g);
}

// The impls of a struct (`e` null) or an enum (`s` null), written in place,
// in order: the bounds of both where clauses are gathered first, in one pass
// over the struct or the variants, so that a wide item's output is never
// copied. The skeleton is the same for both; what differs is the bodies:
// a struct's reach `self`, an enum's match on the variants.
TokenStream impl_item(const ast::Struct* s, const ast::Enum* e, const Options& options) {
  const parse::Generics* g = s ? s->generics : e->generics;
  if (!g) {
    return Diagnostic::internal(s ? "a struct lost its generics" : "an enum lost its generics")
        .to_compile_error();
  }
  ImplContext cx(s ? s->ident : e->ident, *g);
  generics::InferredBounds error_bounds, display_bounds;
  bool source = false, backtrace = false, as_display = false;
  // Room for the usual expansion, reserved up front so that a wide item's
  // output grows without being copied over and over: a few hundred tokens,
  // and for a struct some two per token of the fields and a handful per
  // formatted field, for an enum some five per token of its variants.
  size_t estimate = 256;
  size_t count = s ? 1 : e->variants.size();
  for (size_t i = 0; i < count; ++i) {
    const ast::Variant* v = s ? nullptr : &e->variants[i];
    const attr::Attrs& attrs = v ? v->attrs : s->attrs;
    const ast::Fields& fields = v ? v->fields : s->fields;
    if (v) {
      estimate += 5 * (v->syntax ? v->syntax->tokens.size() : 0);
    } else {
      for (const ast::Field& f : fields) estimate += 2 * (f.syntax ? f.syntax->tokens.size() : 0);
      if (attrs.display) estimate += 8 * attrs.display->bindings.size();
    }
    // `source` forwards to a transparent field's own source or hands out
    // the source field. The error a transparent field wraps must be an
    // error, and so must a source.
    const ast::Field* src = prop::source_field(fields);
    source = source || (attrs.transparent ? v || !fields.empty() : src != nullptr);
    backtrace = backtrace || prop::backtrace_field(fields) != nullptr;
    const ast::Field* bounded =
        attrs.transparent ? (fields.empty() ? nullptr : &fields.front()) : src;
    if (bounded && bounded->uses_type_param) {
      error_bounds.insert(
          attrs.transparent ? bounded->field_type->tokens : unoptional_type(*bounded->field_type),
          attrs.transparent ? generics::Bound::Error : generics::Bound::ErrorStatic);
    }
    // What the body of `fmt` needs of generic fields: the bounds the format
    // string implies, or `Display` of the one field it forwards to. A user
    // function gets none: its signature says what it needs.
    Slice<const std::pair<size_t, attr::Trait>> implied;
    if (attrs.display) {
      implied = attrs.display->implied_bounds;
      as_display = as_display || attrs.display->needs_as_display;
    } else if (!attrs.fmt && !fields.empty()) {
      implied = kFirstFieldDisplayed;
    }
    for (const auto& [index, tr] : implied) {
      if (index < fields.size() && fields[index].uses_type_param) {
        display_bounds.insert(fields[index].field_type->tokens, tr);
      }
    }
  }
  // `Self: Debug + Display` for a type with type parameters: the error trait
  // requires both, and nothing else makes the impl say so.
  // (`self` outlives the where clause, which copies it.)
  Token self = Token::ident("Self", call_site());
  if (g->has_type_params()) {
    for (attr::Trait t : {attr::Trait::Debug, attr::Trait::Display}) {
      error_bounds.insert(TokenRange{&self, &self + 1}, t);
    }
  }
  Quote q;
  q.stream().reserve(estimate);

  impl_header(cx, private_path("Error"), q);
  error_bounds.augment_where_clause(*g, q.stream());
  size_t items = q.open(Delimiter::Brace);
  if (source) method(cx, s, e, Method::Source, false, q);
  if (options.provide && backtrace) method(cx, s, e, Method::Provide, false, q);
  q.close(items);

  // `Display`, when the item carries display information.
  if (s ? (s->attrs.transparent ? !s->fields.empty() : static_cast<bool>(s->attrs.display))
        : prop::has_display(*e)) {
    impl_header(cx, Piece::fixed("::core::fmt::Display"), q);
    display_bounds.augment_where_clause(*g, q.stream());
    items = q.open(Delimiter::Brace);
    if (s) q.code("#[allow(clippy::used_underscore_binding)]");
    method(cx, s, e, Method::Fmt, as_display, q);
    q.close(items);
  }

  for (size_t i = 0; i < count; ++i) {
    const ast::Variant* v = s ? nullptr : &e->variants[i];
    from_impl(cx, v ? &v->ident : nullptr, v ? v->fields : s->fields, q);
  }
  return q.take();
}

}  // namespace

TokenStream derive_error(TokenRange input, const Options& options) {
  // A failure left over from an earlier call is not this call's.
  (void)quote::take_fixed_text_failure();
  // The declaration, its model, checked, then the generated items; or the
  // compile error, plus placeholder impls once there is a name to give them.
  Result<parse::DeriveInput> parsed = parse::derive_input(input, call_site());
  ast::Input model;
  Result<void> r = parsed ? ast::from_syntax(*parsed, model) : Result<void>(parsed.error());
  if (parsed && r) r = valid::validate(model);
  TokenStream out = !parsed ? r.error().to_compile_error()
                    : r     ? impl_item(model.as_struct(), model.as_enum(), options)
                            : fallback::expand(*parsed, r.error());
  // Fixed text of ours that did not lex left holes in the output: a bug,
  // reported rather than handed to the compiler half-built.
  if (quote::take_fixed_text_failure()) {
    out = Diagnostic::internal("generated code did not lex").to_compile_error();
  }
  return out;
}

}  // namespace mistrel::expand
