#include <utility>

#include "derive/expand.h"
#include "derive/expand_helpers.h"
#include "derive/generics.h"
#include "derive/private.h"
#include "derive/prop.h"
#include "quote/quote.h"
#include "token/slice.h"

namespace mistrel::expand {

using quote::Piece;
using quote::Quote;

namespace {

// An enum's expansion is a few hundred tokens and some five per token of its
// variants.
constexpr size_t kOutputBase = 256;
constexpr size_t kOutputPerInputToken = 5;

// One arm of `source`: a transparent variant forwards to the wrapped error's
// own source; a variant with a source field hands that field out.
void source_arm(const ImplContext& cx, const ast::Variant& v, Quote& q) {
  if (v.attrs.transparent && !v.fields.empty()) {
    Span t = at_user(v.attrs.transparent->span);
    q.fill("$0::$1 { $2: transparent } => $3 $4,",
           {cx.ty, v.ident, v.fields.front().member, private_path_at(t, "Error"),
            Piece::fill_at(t, "::source(transparent.as_dyn_error())", {})});
    return;
  }
  const ast::Field* source = prop::source_field(v);
  if (!source) {
    q.fill("$0::$1 {..} => ::core::option::Option::None,", {cx.ty, v.ident});
    return;
  }
  q.fill("$0::$1 { $2: source, .. } => ::core::option::Option::Some(source $3 $4),",
         {cx.ty, v.ident, source->member,
          type_is_option(*source->field_type)
              ? Piece::fill_at(at_user(source->member.span()), ".as_ref()?", {})
              : Piece(),
          Piece::fill_at(at_user(prop::source_span(*source)), ".as_dyn_error()", {})});
}

// One arm of `provide`: binds what the variant's plan reaches, as `backtrace`
// and `source`.
void provide_arm(const ImplContext& cx, const ast::Variant& v, Quote& q) {
  ProvidePlan plan = provide_plan(v.fields, Holder::Variant);
  q.fill("$0::$1 { $2 $3 .. } =>",
         {cx.ty, v.ident,
          plan.backtrace ? Piece::fill("$0: backtrace,", {plan.backtrace->member}) : Piece(),
          plan.source ? Piece::fill("$0: source,", {plan.source->member}) : Piece()});
  size_t body = q.open(Delimiter::Brace);
  provide_body(plan, Holder::Variant, q);
  q.close(body);
}

// `{ ARMS }` of a `match` on the variants, each arm written by `arm`.
void match_arms(const ImplContext& cx, const ast::Enum& e,
                void (*arm)(const ImplContext&, const ast::Variant&, Quote&), Quote& q) {
  size_t arms = q.open(Delimiter::Brace);
  for (const ast::Variant& v : e.variants) arm(cx, v, q);
  q.close(arms);
}

// One arm of `fmt`.
void display_arm(const ImplContext& cx, const ast::Variant& v, Quote& q) {
  q.fill("$0::$1 $2 =>", {cx.ty, v.ident, fields_pat(v.fields)});
  if (v.attrs.display) {
    message_arm(*v.attrs.display, q);
  } else if (v.attrs.fmt) {
    size_t args = q.tokens(v.attrs.fmt->path).open(Delimiter::Parenthesis);
    for (const ast::Field& f : v.fields) q.tokens(local_binding(f)).code(",");
    q.code("__formatter").close(args);
  } else if (!v.fields.empty()) {
    q.fill("::core::fmt::Display::fmt($0, __formatter)", {local_binding(v.fields.front())});
  } else {
    // Rejected by validation; the arm still type-checks.
    q.code("::core::result::Result::Ok(())");
  }
  q.code(",");
}

}  // namespace

// Everything is written in place, in order: the bounds of each where clause
// are gathered before its impl is written, so that a wide enum's arms are
// never copied.
TokenStream impl_enum(const ast::Enum& e, const Options& options) {
  if (!e.generics) return Diagnostic::internal("an enum lost its generics").to_compile_error();
  ImplContext cx(e.ident, *e.generics);
  Quote q;
  // Room for the usual expansion up front: a wide enum's output then grows
  // without being copied over and over.
  size_t input = 0;
  for (const ast::Variant& v : e.variants) input += v.syntax ? v.syntax->tokens.size() : 0;
  q.stream().reserve(kOutputBase + kOutputPerInputToken * input);

  bool has_source = prop::has_source(e);
  {
    generics::InferredBounds bounds;
    if (has_source) {
      for (const ast::Variant& v : e.variants) insert_source_bounds(v.attrs, v.fields, bounds);
    }
    insert_self_bounds(*e.generics, bounds);
    TokenStream where;
    bounds.augment_where_clause(*e.generics, where);
    size_t items = open_impl(cx, private_path("Error"), where, q);
    if (has_source) {
      size_t m = open_method(q, Method::Source);
      q.code("#[allow(deprecated)] match self");
      match_arms(cx, e, source_arm, q);
      q.close(m);
    }
    if (options.provide && prop::has_backtrace(e)) {
      size_t m = open_method(q, Method::Provide);
      q.code("#[allow(deprecated)] match self");
      match_arms(cx, e, provide_arm, q);
      q.close(m);
    }
    q.close(items);
  }

  if (prop::has_display(e)) {
    bool as_display = false;
    generics::InferredBounds bounds;
    for (const ast::Variant& v : e.variants) {
      if (v.attrs.display && v.attrs.display->needs_as_display) as_display = true;
      // What the variant's arm needs of its generic fields: the bounds its
      // format string implies, or `Display` of the one field it forwards to.
      // A user function gets none: its signature says what it needs.
      Slice<const std::pair<size_t, attr::Trait>> implied;
      if (v.attrs.display) {
        implied = v.attrs.display->implied_bounds;
      } else if (!v.attrs.fmt && !v.fields.empty()) {
        implied = kFirstFieldDisplayed;
      }
      insert_display_bounds(implied, v.fields, bounds);
    }
    TokenStream where;
    bounds.augment_where_clause(*cx.generics, where);
    size_t items = open_impl(cx, Piece::fixed("::core::fmt::Display"), where, q);
    size_t m = open_method(q, Method::Fmt);
    if (as_display) q.fill("use $0 as _;", {private_path("AsDisplay")});
    // An empty enum has no value to match on by reference.
    q.fill("#[allow(unused_variables, deprecated, clippy::used_underscore_binding)] match $0 self",
           {e.variants.empty() ? Piece::fixed("*") : Piece()});
    match_arms(cx, e, display_arm, q);
    q.close(m).close(items);
  }

  for (const ast::Variant& v : e.variants) from_impl(cx, &v.ident, v.fields, q);
  return q.take();
}

}  // namespace mistrel::expand
