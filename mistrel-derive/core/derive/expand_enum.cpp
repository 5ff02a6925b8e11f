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

// An enum's expansion is a few hundred tokens and some five per token of its
// variants.
constexpr size_t kOutputBase = 256;
constexpr size_t kOutputPerInputToken = 5;

// `K::V`, the path of one variant.
void variant_path(const ImplContext& cx, const ast::Variant& v, Quote& q) {
  q.tokens(cx.ty).code("::").tokens(v.ident);
}

// What the arm of `source` for `v` needs of a generic field: the wrapped
// error of a transparent variant must be an error, and so must a source.
void source_bounds(const ast::Variant& v, generics::InferredBounds& bounds) {
  if (v.attrs.transparent && !v.fields.empty()) {
    const ast::Field& only = v.fields.front();
    if (only.uses_type_param) {
      Quote b;
      b.code("::mistrel::").tokens(kPrivate).code("::Error");
      bounds.insert(only.field_type->tokens, b.take().range());
    }
    return;
  }
  const ast::Field* source = prop::source_field(v);
  if (source && source->uses_type_param) {
    Quote b;
    b.code("::mistrel::").tokens(kPrivate).code("::Error + 'static");
    bounds.insert(unoptional_type(*source->field_type), b.take().range());
  }
}

// One arm of `source`: a transparent variant forwards to the wrapped error's
// own source; a variant with a source field hands that field out.
void source_arm(const ImplContext& cx, const ast::Variant& v, Quote& q) {
  variant_path(cx, v, q);
  if (v.attrs.transparent && !v.fields.empty()) {
    const ast::Field& only = v.fields.front();
    Span t = at_user(v.attrs.transparent->span);
    q.braced([&](Quote& pat) { pat.tokens(only.member).code(": transparent"); })
        .code("=>")
        .code_at(t, "::mistrel::")
        .tokens(kPrivate)
        .code_at(t, "::Error::source")
        .group_at(Delimiter::Parenthesis, t,
                  [&](Quote& arg) { arg.code_at(t, "transparent.as_dyn_error()"); })
        .code(",");
    return;
  }
  const ast::Field* source = prop::source_field(v);
  if (!source) {
    q.code("{..} => ::core::option::Option::None,");
    return;
  }
  q.braced([&](Quote& pat) { pat.tokens(source->member).code(": source, .."); })
      .code("=> ::core::option::Option::Some")
      .parenthesized([&](Quote& some) {
        some.code("source");
        if (type_is_option(*source->field_type))
          some.code_at(at_user(source->member.span()), ".as_ref()?");
        some.code_at(at_user(prop::source_span(*source)), ".as_dyn_error()");
      })
      .code(",");
}

void source_method(const ImplContext& cx, const ast::Enum& e, Quote& q) {
  q.code("fn source(&self) -> ::core::option::Option<&")
      .parenthesized([](Quote& dyn) {
        dyn.code("dyn ::mistrel::").tokens(kPrivate).code("::Error + 'static");
      })
      .code(">")
      .braced([&](Quote& fn) {
        fn.code("use ::mistrel::")
            .tokens(kPrivate)
            .code("::AsDynError as _; #[allow(deprecated)] match self")
            .braced([&](Quote& arms) {
              for (const ast::Variant& v : e.variants) source_arm(cx, v, arms);
            });
      });
}

// `source.mistrel_provide(request);`, or its `if let Some(source)` form for an
// optional source; spanned to `at` but for the binding and `request`.
void source_provide(const ast::Field& src, Span at, const Token& request, Quote& q) {
  if (type_is_option(*src.field_type)) {
    q.code_at(at, "if let ::core::option::Option::Some(source) =")
        .code("source")
        .group_at(Delimiter::Brace, at, [&](Quote& then) {
          then.code_at(at, "source.mistrel_provide")
              .group_at(Delimiter::Parenthesis, at, [&](Quote& arg) { arg.tokens(request); })
              .code_at(at, ";");
        });
  } else {
    q.code("source")
        .code_at(at, ".mistrel_provide")
        .group_at(Delimiter::Parenthesis, at, [&](Quote& arg) { arg.tokens(request); })
        .code_at(at, ";");
  }
}

// `request.provide_ref::<Backtrace>(backtrace);`, or its `if let` form.
void self_provide(const ast::Field& bt, const Token& request, Quote& q) {
  auto provide = [&](Quote& s) {
    s.tokens(request)
        .code(".provide_ref::<::mistrel::")
        .tokens(kPrivate)
        .code("::Backtrace>(backtrace);");
  };
  if (type_is_option(*bt.field_type)) {
    q.code("if let ::core::option::Option::Some(backtrace) = backtrace").braced(provide);
  } else {
    provide(q);
  }
}

void provide_arm(const ImplContext& cx, const ast::Variant& v, const Token& request, Quote& q) {
  variant_path(cx, v, q);
  const ast::Field* bt = prop::backtrace_field(v);
  const ast::Field* src = prop::source_field(v);
  if (!bt) {
    q.code("{..} => {}");
    return;
  }
  auto use_provide = [](Quote& body) {
    body.code("use ::mistrel::").tokens(kPrivate).code("::MistrelProvide as _;");
  };
  if (src && !bt->attrs.backtrace) {
    // A backtrace recognised by its type: ask the source first, then hand
    // out our own.
    q.braced([&](Quote& pat) {
       pat.tokens(bt->member).code(": backtrace,").tokens(src->member).code(": source, ..");
     })
        .code("=>")
        .braced([&](Quote& body) {
          use_provide(body);
          source_provide(*src, at_user(src->member.span()), request, body);
          self_provide(*bt, request, body);
        });
  } else if (src && bt->member == src->member) {
    // One field is both: the source provides its own backtrace.
    q.braced([&](Quote& pat) { pat.tokens(bt->member).code(": source, .."); })
        .code("=>")
        .braced([&](Quote& body) {
          use_provide(body);
          source_provide(*src, at_user(bt->member.span()), request, body);
        });
  } else {
    q.braced([&](Quote& pat) { pat.tokens(bt->member).code(": backtrace, .."); })
        .code("=>")
        .braced([&](Quote& body) { self_provide(*bt, request, body); });
  }
}

void provide_method(const ImplContext& cx, const ast::Enum& e, Quote& q) {
  Token request = Token::ident("request", call_site());
  q.code("fn provide<'_request>")
      .parenthesized([&](Quote& params) {
        params.code("&'_request self,")
            .tokens(request)
            .code(": &mut ::core::error::Request<'_request>");
      })
      .braced([&](Quote& fn) {
        fn.code("#[allow(deprecated)] match self").braced([&](Quote& arms) {
          for (const ast::Variant& v : e.variants) provide_arm(cx, v, request, arms);
        });
      });
}

// The bounds the arm of `fmt` for `v` needs of its generic fields: those
// its format string implies, or `Display` of the one field it forwards to.
void display_bounds(const ast::Variant& v, generics::InferredBounds& bounds) {
  std::span<const std::pair<size_t, attr::Trait>> implied;
  if (v.attrs.display) {
    implied = v.attrs.display->implied_bounds;
  } else if (v.attrs.fmt) {
    // No bound is inferred for a user function: its signature says what it
    // needs.
  } else if (!v.fields.empty()) {
    implied = kFirstFieldDisplayed;
  }
  insert_display_bounds(implied, v.fields, bounds);
}

// One arm of `fmt`.
void display_arm(const ImplContext& cx, const ast::Variant& v, Quote& q) {
  variant_path(cx, v, q);
  q.tokens(fields_pat(v.fields)).code("=>");
  if (v.attrs.display) {
    q.tokens(*v.attrs.display);
  } else if (v.attrs.fmt) {
    q.tokens(v.attrs.fmt->path).parenthesized([&](Quote& args) {
      for (const ast::Field& f : v.fields) args.tokens(local_binding(f)).code(",");
      args.code("__formatter");
    });
  } else if (!v.fields.empty()) {
    q.code("::core::fmt::Display::fmt").parenthesized([&](Quote& args) {
      args.tokens(local_binding(v.fields.front())).code(", __formatter");
    });
  } else {
    // Rejected by validation; the arm still type-checks.
    q.code("::core::result::Result::Ok(())");
  }
  q.code(",");
}

void display_impl(const ImplContext& cx, const ast::Enum& e, Quote& q) {
  bool as_display = false;
  for (const ast::Variant& v : e.variants) {
    if (v.attrs.display && v.attrs.display->needs_as_display) as_display = true;
  }
  // The where clause comes first, so the bounds are gathered before the arms
  // are written in place.
  generics::InferredBounds bounds;
  for (const ast::Variant& v : e.variants) display_bounds(v, bounds);
  TokenStream where;
  bounds.augment_where_clause(*cx.generics, where);
  q.code("#[allow(unused_qualifications)] #[automatically_derived] impl")
      .tokens(cx.impl_generics)
      .code("::core::fmt::Display for")
      .tokens(cx.ty)
      .tokens(cx.ty_generics)
      .tokens(where)
      .braced([&](Quote& body) {
        body.code("fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result")
            .braced([&](Quote& fn) {
              use_as_display(as_display, fn.stream());
              fn.code("#[allow(unused_variables, deprecated, clippy::used_underscore_binding)]")
                  .code("match");
              // An empty enum has no value to match on by reference.
              if (e.variants.empty()) fn.code("*");
              fn.code("self").braced([&](Quote& arms) {
                for (const ast::Variant& v : e.variants) display_arm(cx, v, arms);
              });
            });
      });
}

}  // namespace

// Everything is written in place, in order: the bounds of each where clause
// are gathered first, so that a wide enum's arms are never copied.
TokenStream impl_enum(const ast::Enum& e) {
  if (!e.generics) return Diagnostic::internal("an enum lost its generics").to_compile_error();
  ImplContext cx(e.ident, *e.generics);
  bool has_source = prop::has_source(e);
  generics::InferredBounds error_bounds;
  if (has_source) {
    for (const ast::Variant& v : e.variants) source_bounds(v, error_bounds);
  }
  insert_self_bounds(*e.generics, error_bounds);
  TokenStream error_where;
  error_bounds.augment_where_clause(*e.generics, error_where);

  Quote q;
  // Room for the usual expansion up front: a wide enum's output then grows
  // without being copied over and over.
  size_t input = 0;
  for (const ast::Variant& v : e.variants) input += v.syntax ? v.syntax->tokens.size() : 0;
  q.stream().reserve(kOutputBase + kOutputPerInputToken * input);
  q.code("#[allow(unused_qualifications)] #[automatically_derived] impl")
      .tokens(cx.impl_generics)
      .code("::mistrel::")
      .tokens(kPrivate)
      .code("::Error for")
      .tokens(cx.ty)
      .tokens(cx.ty_generics)
      .tokens(error_where)
      .braced([&](Quote& body) {
        if (has_source) source_method(cx, e, body);
        if (prop::has_backtrace(e)) provide_method(cx, e, body);
      });
  if (prop::has_display(e)) display_impl(cx, e, q);
  for (const ast::Variant& v : e.variants) from_impl(cx, &v.ident, v.fields, q.stream());
  return q.take();
}

}  // namespace mistrel::expand
