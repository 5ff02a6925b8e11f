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

// Every impl is written in place, in order: a wide struct's format arguments
// are never copied.
TokenStream impl_struct(const ast::Struct& s, const Options& options) {
  if (!s.generics) return Diagnostic::internal("a struct lost its generics").to_compile_error();
  ImplContext cx(s.ident, *s.generics);
  Quote q;
  // Room for the usual expansion, reserved up front so that a wide struct's
  // output grows without being copied over and over: a few hundred tokens,
  // some two per token of the fields, and a handful per formatted field.
  size_t estimate = 256;
  for (const ast::Field& f : s.fields) estimate += 2 * (f.syntax ? f.syntax->tokens.size() : 0);
  if (s.attrs.display) estimate += 8 * s.attrs.display->bindings.size();
  q.stream().reserve(estimate);

  // The body of `source`: `Some(self.source.as_dyn_error())`, or the
  // transparent field's own source; nothing for a struct without a source.
  Quote source;
  if (s.attrs.transparent) {
    if (!s.fields.empty()) {  // else rejected by validation
      // Spanned to `transparent`: an inner type that is no error is reported
      // there.
      Span t = at_user(s.attrs.transparent->span);
      source.fill_at(t, "$0::source(self.$1 .as_dyn_error())",
                     {private_path_at(t, "Error"), s.fields.front().member});
    }
  } else if (const ast::Field* f = prop::source_field(s)) {
    Span at = at_user(prop::source_span(*f));
    source.fill("::core::option::Option::Some($0)",
                {Piece::fill_at(
                    at, "self.$0 $1 .as_dyn_error()",
                    {f->member, type_is_option(*f->field_type)
                                    ? Piece::fill_at(at_user(f->member.span()), ".as_ref()?", {})
                                    : Piece()})});
  }
  {
    generics::InferredBounds bounds;
    insert_source_bounds(s.attrs, s.fields, bounds);
    insert_self_bounds(*s.generics, bounds);
    TokenStream where;
    bounds.augment_where_clause(*s.generics, where);
    size_t items = open_impl(cx, private_path("Error"), where, q);
    if (!source.stream().empty()) {
      size_t m = open_method(q, Method::Source);
      q.tokens(source.stream()).close(m);
    }
    if (options.provide && prop::backtrace_field(s)) {
      size_t m = open_method(q, Method::Provide);
      provide_body(provide_plan(s.fields, Holder::Struct), Holder::Struct, q);
      q.close(m);
    }
    q.close(items);
  }

  // `Display`, when the struct carries display information.
  if (s.attrs.transparent ? !s.fields.empty() : static_cast<bool>(s.attrs.display)) {
    // The (field index, trait) pairs the body of `fmt` formats with.
    Slice<const std::pair<size_t, attr::Trait>> implied = kFirstFieldDisplayed;
    if (!s.attrs.transparent) implied = s.attrs.display->implied_bounds;
    generics::InferredBounds bounds;
    insert_display_bounds(implied, s.fields, bounds);
    TokenStream where;
    bounds.augment_where_clause(*cx.generics, where);
    size_t items = open_impl(cx, Piece::fixed("::core::fmt::Display"), where, q);
    q.code("#[allow(clippy::used_underscore_binding)]");
    size_t m = open_method(q, Method::Fmt);
    if (s.attrs.transparent) {
      q.fill("::core::fmt::Display::fmt(&self.$0, __formatter)", {s.fields.front().member});
    } else {
      const attr::Display& d = *s.attrs.display;
      use_as_display(d.needs_as_display, q.stream());
      q.fill("#[allow(unused_variables, deprecated)] let Self $0 = self;", {fields_pat(s.fields)});
      display_message(d, q);
    }
    q.close(m).close(items);
  }

  from_impl(cx, nullptr, s.fields, q);
  return q.take();
}

}  // namespace mistrel::expand
