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

// `Some(self.source.as_dyn_error())`, or the transparent field's own source;
// nothing for a struct without a source.
TokenStream source_body(const ast::Struct& s) {
  Quote q;
  if (s.attrs.transparent) {
    if (s.fields.empty()) return {};  // rejected by validation
    // Spanned to `transparent`: an inner type that is no error is reported
    // there.
    Span t = at_user(s.attrs.transparent->span);
    q.fill_at(t, "$0::source(self.$1 .as_dyn_error())",
              {private_path_at(t, "Error"), s.fields.front().member});
    return q.take();
  }
  const ast::Field* source = prop::source_field(s);
  if (!source) return {};
  Span at = at_user(prop::source_span(*source));
  q.fill("::core::option::Option::Some($0)",
         {Piece::fill_at(
             at, "self.$0 $1 .as_dyn_error()",
             {source->member, type_is_option(*source->field_type)
                                  ? Piece::fill_at(at_user(source->member.span()), ".as_ref()?", {})
                                  : Piece()})});
  return q.take();
}

void error_impl(const ast::Struct& s, const ImplContext& cx, const Options& options, Quote& q) {
  TokenStream source = source_body(s);
  generics::InferredBounds bounds;
  insert_source_bounds(s.attrs, s.fields, bounds);
  insert_self_bounds(*s.generics, bounds);
  TokenStream where;
  bounds.augment_where_clause(*s.generics, where);
  size_t items = open_impl(cx, private_path("Error"), where, q);
  if (!source.empty()) {
    size_t m = open_method(q, Method::Source);
    q.tokens(source).close(m);
  }
  if (options.provide && prop::backtrace_field(s)) {
    size_t m = open_method(q, Method::Provide);
    provide_body(provide_plan(s.fields, Holder::Struct), Holder::Struct, q);
    q.close(m);
  }
  q.close(items);
}

// Whether the struct carries display information.
bool displays(const ast::Struct& s) {
  return s.attrs.transparent ? !s.fields.empty() : static_cast<bool>(s.attrs.display);
}

// The (field index, trait) pairs the body of `fmt` formats with.
Slice<const std::pair<size_t, attr::Trait>> implied_bounds(const ast::Struct& s) {
  if (s.attrs.transparent) return kFirstFieldDisplayed;
  return s.attrs.display->implied_bounds;
}

// The body of `fmt`, for a struct that `displays`.
void display_body(const ast::Struct& s, Quote& q) {
  if (s.attrs.transparent) {
    q.fill("::core::fmt::Display::fmt(&self.$0, __formatter)", {s.fields.front().member});
    return;
  }
  const attr::Display& d = *s.attrs.display;
  use_as_display(d.needs_as_display, q.stream());
  q.fill("#[allow(unused_variables, deprecated)] let Self $0 = self;", {fields_pat(s.fields)});
  display_message(d, q);
}

void display_impl(const ast::Struct& s, const ImplContext& cx, Quote& q) {
  if (!displays(s)) return;
  generics::InferredBounds bounds;
  insert_display_bounds(implied_bounds(s), s.fields, bounds);
  TokenStream where;
  bounds.augment_where_clause(*cx.generics, where);
  size_t items = open_impl(cx, attr::Trait::Display, where, q);
  q.code("#[allow(clippy::used_underscore_binding)]");
  size_t m = open_method(q, Method::Fmt);
  display_body(s, q);
  q.close(m).close(items);
}

// Room for the usual expansion, reserved up front so that a wide struct's
// output grows without being copied over and over: a few hundred tokens,
// some two per token of the fields, and a handful per formatted field.
size_t output_estimate(const ast::Struct& s) {
  size_t n = 256;
  for (const ast::Field& f : s.fields) n += 2 * (f.syntax ? f.syntax->tokens.size() : 0);
  if (s.attrs.display) n += 8 * s.attrs.display->bindings.size();
  return n;
}

}  // namespace

// Every impl is written in place: a wide struct's format arguments are never
// copied.
TokenStream impl_struct(const ast::Struct& s, const Options& options) {
  if (!s.generics) return Diagnostic::internal("a struct lost its generics").to_compile_error();
  ImplContext cx(s.ident, *s.generics);
  Quote q;
  q.stream().reserve(output_estimate(s));
  error_impl(s, cx, options, q);
  display_impl(s, cx, q);
  from_impl(cx, nullptr, s.fields, q);
  return q.take();
}

}  // namespace mistrel::expand
