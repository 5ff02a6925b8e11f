#include <optional>
#include <span>
#include <utility>

#include "derive/expand.h"
#include "derive/expand_helpers.h"
#include "derive/generics.h"
#include "derive/private.h"
#include "derive/prop.h"
#include "quote/quote.h"

namespace mistrel::expand {

using quote::Quote;

namespace {

// `Some(self.source.as_dyn_error())`, or the transparent field's own source.
// Records the bound a generic source needs in `bounds`.
std::optional<TokenStream> source_body(const ast::Struct& s, generics::InferredBounds& bounds) {
  Quote q;
  if (s.attrs.transparent) {
    if (s.fields.empty()) return std::nullopt;  // rejected by validation
    const ast::Field& only = s.fields.front();
    if (only.uses_type_param) {
      Quote b;
      b.code("::mistrel::").tokens(kPrivate).code("::Error");
      bounds.insert(only.field_type->tokens, b.take().range());
    }
    // Spanned to `transparent`: an inner type that is no error is reported
    // there.
    Span t = at_user(s.attrs.transparent->span);
    q.code_at(t, "::mistrel::")
        .tokens(kPrivate)
        .code_at(t, "::Error::source")
        .group_at(Delimiter::Parenthesis, t, [&](Quote& arg) {
          arg.code_at(t, "self.").tokens(only.member).code_at(t, ".as_dyn_error()");
        });
    return q.take();
  }
  const ast::Field* source = prop::source_field(s);
  if (!source) return std::nullopt;
  if (source->uses_type_param) {
    Quote b;
    b.code("::mistrel::").tokens(kPrivate).code("::Error + 'static");
    bounds.insert(unoptional_type(*source->field_type), b.take().range());
  }
  Span at = at_user(prop::source_span(*source));
  q.code("::core::option::Option::Some").parenthesized([&](Quote& some) {
    some.code_at(at, "self.").tokens(source->member);
    if (type_is_option(*source->field_type))
      some.code_at(at_user(source->member.span()), ".as_ref()?");
    some.code_at(at, ".as_dyn_error()");
  });
  return q.take();
}

void source_method(const TokenStream& body, Quote& q) {
  q.code("fn source(&self) -> ::core::option::Option<&")
      .parenthesized([](Quote& dyn) {
        dyn.code("dyn ::mistrel::").tokens(kPrivate).code("::Error + 'static");
      })
      .code(">")
      .braced([&](Quote& fn) {
        fn.code("use ::mistrel::").tokens(kPrivate).code("::AsDynError as _;").tokens(body);
      });
}

// Hands out the backtrace field, after asking the source for its own.
void provide_method(const ast::Struct& s, const ast::Field& backtrace, Quote& q) {
  q.code("fn provide<'_request>(&'_request self, request: &mut ::core::error::Request<'_request>)")
      .braced([&](Quote& fn) {
        const ast::Field* source = prop::source_field(s);
        if (source) {
          fn.code("use ::mistrel::").tokens(kPrivate).code("::MistrelProvide as _;");
          Span m = at_user(source->member.span());
          if (type_is_option(*source->field_type)) {
            fn.code_at(m, "if let ::core::option::Option::Some(source) = &self.")
                .tokens(source->member)
                .code_at(m, "{ source.mistrel_provide(request); }");
          } else {
            fn.code_at(m, "self.").tokens(source->member).code_at(m, ".mistrel_provide(request);");
          }
          if (source->member == backtrace.member) return;
        }
        if (type_is_option(*backtrace.field_type)) {
          fn.code("if let ::core::option::Option::Some(backtrace) = &self.")
              .tokens(backtrace.member)
              .braced([](Quote& then) {
                then.code("request.provide_ref::<::mistrel::")
                    .tokens(kPrivate)
                    .code("::Backtrace>(backtrace);");
              });
        } else {
          fn.code("request.provide_ref::<::mistrel::")
              .tokens(kPrivate)
              .code("::Backtrace>")
              .parenthesized([&](Quote& arg) { arg.code("&self.").tokens(backtrace.member); })
              .code(";");
        }
      });
}

// Whether the struct carries display information.
bool displays(const ast::Struct& s) {
  return s.attrs.transparent ? !s.fields.empty() : s.attrs.display.has_value();
}

// The (field index, trait) pairs the body of `fmt` formats with.
std::span<const std::pair<size_t, attr::Trait>> implied_bounds(const ast::Struct& s) {
  if (s.attrs.transparent) return kFirstFieldDisplayed;
  return s.attrs.display->implied_bounds;
}

// The body of `fmt`, for a struct that `displays`.
void display_body(const ast::Struct& s, Quote& q) {
  if (s.attrs.transparent) {
    q.code("::core::fmt::Display::fmt").parenthesized([&](Quote& args) {
      args.code("&self.").tokens(s.fields.front().member).code(", __formatter");
    });
    return;
  }
  const attr::Display& d = *s.attrs.display;
  use_as_display(d.needs_as_display, q.stream());
  q.code("#[allow(unused_variables, deprecated)] let Self")
      .tokens(fields_pat(s.fields))
      .code("= self;")
      .tokens(d);
}

void display_impl(const ast::Struct& s, const ImplContext& cx, Quote& q) {
  generics::InferredBounds bounds;
  insert_display_bounds(implied_bounds(s), s.fields, bounds);
  TokenStream where;
  bounds.augment_where_clause(*cx.generics, where);
  q.code("#[allow(unused_qualifications)] #[automatically_derived] impl")
      .tokens(cx.impl_generics)
      .code("::core::fmt::Display for")
      .tokens(cx.ty)
      .tokens(cx.ty_generics)
      .tokens(where)
      .braced([&](Quote& body) {
        body.code("#[allow(clippy::used_underscore_binding)]")
            .code("fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result")
            .braced([&](Quote& fn) { display_body(s, fn); });
      });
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

TokenStream impl_struct(const ast::Struct& s) {
  if (!s.generics) return Diagnostic::internal("a struct lost its generics").to_compile_error();
  ImplContext cx(s.ident, *s.generics);
  generics::InferredBounds error_bounds;
  std::optional<TokenStream> source = source_body(s, error_bounds);
  const ast::Field* backtrace = prop::backtrace_field(s);

  Quote methods;
  if (source) source_method(*source, methods);
  if (backtrace) provide_method(s, *backtrace, methods);

  insert_self_bounds(*s.generics, error_bounds);
  TokenStream error_where;
  error_bounds.augment_where_clause(*s.generics, error_where);

  Quote q;
  q.stream().reserve(output_estimate(s));
  q.code("#[allow(unused_qualifications)] #[automatically_derived] impl")
      .tokens(cx.impl_generics)
      .code("::mistrel::")
      .tokens(kPrivate)
      .code("::Error for")
      .tokens(cx.ty)
      .tokens(cx.ty_generics)
      .tokens(error_where)
      .braced([&](Quote& body) { body.tokens(methods.stream()); });
  // The display impl and the conversion are written in place: a wide
  // struct's format arguments are never copied.
  if (displays(s)) display_impl(s, cx, q);
  from_impl(cx, nullptr, s.fields, q.stream());
  return q.take();
}

}  // namespace mistrel::expand
