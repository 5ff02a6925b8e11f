#include "derive/expand_helpers.h"

#include <string>

#include "derive/expand.h"
#include "derive/prop.h"
#include "parse/parse.h"
#include "quote/quote.h"

namespace mistrel {

void PrivatePath::to_tokens(TokenStream& out) const {
  out.push_op("::", span);
  out.push_ident("mistrel", span);
  out.push_op("::", span);
  out.push_ident("__private18", call_site());
  out.push_op("::", span);
  out.push_ident(name, span);
}

}  // namespace mistrel

namespace mistrel::expand {

using quote::Quote;

Token local_binding(const ast::Field& field) {
  if (field.member.is_named()) return field.member.ident().to_local();
  return attr::tuple_binding(field.member.index(), field.member.span());
}

TokenStream fields_pat(const ast::Fields& fields) {
  Quote q;
  if (fields.empty() || fields.front().member.is_named()) {
    q.braced([&](Quote& body) {
      for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) body.code(",");
        body.tokens(fields[i].member);
      }
    });
  } else {
    q.parenthesized([&](Quote& body) {
      for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) body.code(",");
        body.tokens(local_binding(fields[i]));
      }
    });
  }
  return q.take();
}

TokenStream from_initializer(const ast::Field& from_field, const ast::Field* backtrace_field,
                             const Token& source_var) {
  Quote q;
  q.braced([&](Quote& body) {
    body.tokens(from_field.member).code(":");
    if (type_is_option(*from_field.field_type)) {
      body.code("::core::option::Option::Some").parenthesized([&](Quote& some) {
        some.tokens(source_var);
      });
    } else {
      body.tokens(source_var);
    }
    body.code(",");
    if (backtrace_field) {
      body.tokens(backtrace_field->member).code(":");
      bool optional = type_is_option(*backtrace_field->field_type);
      body.code(optional ? "::core::option::Option::Some" : "::core::convert::From::from")
          .parenthesized(
              [&](Quote& wrap) { wrap.tokens(private_path("Backtrace")).code("::capture()"); });
      body.code(",");
    }
  });
  return q.take();
}

namespace {

template <class Trait>
void impl_block_of(const ImplContext& cx, const Trait& trait, const TokenStream& where,
                   quote::Body items, Quote& q, ImplHead head) {
  q.code("#").bracketed([&](Quote& attr) {
    attr.code("allow").parenthesized([&](Quote& lints) { lints.code(head.lints); });
  });
  q.code_at(head.at, "#[automatically_derived] impl").tokens(cx.impl_generics).tokens(trait);
  q.code_at(head.at, "for").tokens(cx.ty).tokens(cx.ty_generics).tokens(where);
  q.group_at(Delimiter::Brace, head.at, items);
}

}  // namespace

void impl_block(const ImplContext& cx, const PrivatePath& trait, const TokenStream& where,
                quote::Body items, Quote& q, ImplHead head) {
  impl_block_of(cx, trait, where, items, q, head);
}

void impl_block(const ImplContext& cx, const TokenStream& trait, const TokenStream& where,
                quote::Body items, Quote& q, ImplHead head) {
  impl_block_of(cx, trait, where, items, q, head);
}

void source_method(Quote& q, quote::Body body) {
  q.code("fn source(&self) -> ::core::option::Option<&")
      .parenthesized(
          [](Quote& dyn) { dyn.code("dyn").tokens(private_path("Error")).code("+ 'static"); })
      .code(">")
      .braced([&](Quote& fn) {
        fn.code("use").tokens(private_path("AsDynError")).code("as _;");
        body(fn);
      });
}

void fmt_method(Quote& q, quote::Body body) {
  q.code("fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result")
      .braced(body);
}

void provide_method(Quote& q, quote::Body body) {
  q.code("fn provide<'_request>(&'_request self, request: &mut ::core::error::Request<'_request>)")
      .braced(body);
}

namespace {

// `::core::write!(__formatter, "...", args)`, or `__formatter.write_str("...")`
// when the literal is the message itself.
void write_expression(const attr::Display& d, Quote& q) {
  if (d.needs_write_macro) {
    q.code("::core::write!").parenthesized([&](Quote& call) {
      call.code("__formatter,").tokens(d.format_string).tokens(d.args);
    });
  } else {
    q.code("__formatter.write_str").parenthesized([&](Quote& call) {
      call.tokens(d.format_string);
    });
  }
}

}  // namespace

void display_message(const attr::Display& d, Quote& q) {
  if (d.recursive_self_display) {
    // `{self}` makes the display call itself without end; this twin, spanned
    // at the format string, makes the compiler say so there.
    q.code_at(d.format_string.span, "#[warn(unconditional_recursion)] fn _fmt() { _fmt() }");
  }
  if (d.bindings.empty()) {
    write_expression(d, q);
    return;
  }
  // `match (a, b,) { (x, y,) => ... }`: the trailing commas keep a single
  // binding a one-element tuple.
  q.code("match").parenthesized([&](Quote& values) {
    for (const auto& [local, value] : d.bindings) values.tokens(value).code(",");
  });
  q.braced([&](Quote& arm) {
    arm.parenthesized([&](Quote& locals) {
      for (const auto& [local, value] : d.bindings) locals.tokens(local).code(",");
    });
    arm.code("=>");
    write_expression(d, arm);
  });
}

void message_arm(const attr::Display& d, Quote& q) {
  if (d.recursive_self_display) {
    q.braced([&](Quote& block) { display_message(d, block); });
  } else {
    display_message(d, q);
  }
}

void use_as_display(bool needed, TokenStream& out) {
  if (!needed) return;
  Quote q;
  q.code("use").tokens(private_path("AsDisplay")).code("as _;");
  out.append(q.take());
}

const parse::Type* type_parameter_of_option(const parse::Type& ty) {
  if (ty.kind != parse::Type::Kind::Path || ty.path.segments.empty()) return nullptr;
  const parse::PathSegment& last = ty.path.segments.back();
  if (!last.ident || !last.ident->is_word("Option")) return nullptr;
  const parse::PathArguments& args = last.arguments;
  if (args.kind != parse::PathArguments::Kind::AngleBracketed || args.args.size() != 1) {
    return nullptr;
  }
  const parse::GenericArgument& arg = args.args.front();
  if (arg.kind != parse::GenericArgument::Kind::Type) return nullptr;
  return arg.type.get();
}

bool type_is_option(const parse::Type& ty) { return type_parameter_of_option(ty) != nullptr; }

TokenRange unoptional_type(const parse::Type& ty) {
  const parse::Type* inner = type_parameter_of_option(ty);
  return inner ? inner->tokens : ty.tokens;
}

ImplContext::ImplContext(const Token& ident, const parse::Generics& g)
    : ty(call_site_ident(ident)), generics(&g) {
  parse::impl_generics(g, impl_generics);
  parse::ty_generics(g, ty_generics);
  parse::where_clause_tokens(g, where_clause);
}

ImplContext::~ImplContext() = default;

void insert_source_bounds(const attr::Attrs& attrs, const ast::Fields& fields,
                          generics::InferredBounds& bounds) {
  if (attrs.transparent) {
    if (fields.empty() || !fields.front().uses_type_param) return;
    Quote b;
    b.tokens(private_path("Error"));
    bounds.insert(fields.front().field_type->tokens, b.take().range());
    return;
  }
  const ast::Field* source = prop::source_field(fields);
  if (!source || !source->uses_type_param) return;
  Quote b;
  b.tokens(private_path("Error")).code("+ 'static");
  bounds.insert(unoptional_type(*source->field_type), b.take().range());
}

ProvidePlan provide_plan(const ast::Fields& fields, Holder holder) {
  const ast::Field* bt = prop::backtrace_field(fields);
  const ast::Field* src = prop::source_field(fields);
  if (!bt) return {};
  if (!src) return {nullptr, bt};
  // One field is both: the source provides its own backtrace.
  if (src->member == bt->member && (holder == Holder::Struct || bt->attrs.backtrace)) {
    return {src, nullptr};
  }
  if (holder == Holder::Variant && bt->attrs.backtrace) return {nullptr, bt};
  return {src, bt};
}

namespace {

// How a provide body reaches a field: `self.inner` (`&self.inner` when
// `by_ref`) in a struct's method, at `at`; the binding in a variant's arm,
// which is a reference already.
void provided_field(Holder holder, const ast::Field& f, bool is_source, bool by_ref, Span at,
                    Quote& q) {
  if (holder == Holder::Variant) {
    q.code(is_source ? "source" : "backtrace");
    return;
  }
  q.code_at(at, by_ref ? "&self." : "self.").tokens(f.member);
}

}  // namespace

void provide_body(const ProvidePlan& plan, Holder holder, Quote& q) {
  if (const ast::Field* src = plan.source) {
    q.code("use").tokens(private_path("MistrelProvide")).code("as _;");
    Span at = at_user(src->member.span());
    // A struct's statement points at the member throughout; an arm's
    // `request`, like its binding, stays at the call site.
    Span request_at = holder == Holder::Struct ? at : call_site();
    auto call = [&](Quote& s) {
      s.code_at(at, ".mistrel_provide")
          .group_at(Delimiter::Parenthesis, at,
                    [&](Quote& arg) { arg.code_at(request_at, "request"); })
          .code_at(at, ";");
    };
    if (type_is_option(*src->field_type)) {
      q.code_at(at, "if let ::core::option::Option::Some(source) =");
      provided_field(holder, *src, true, true, at, q);
      q.group_at(Delimiter::Brace, at, [&](Quote& then) {
        then.code_at(at, "source");
        call(then);
      });
    } else {
      provided_field(holder, *src, true, false, at, q);
      call(q);
    }
  }
  if (const ast::Field* bt = plan.backtrace) {
    Span cs = call_site();
    auto provide = [&](Quote& s, bool unwrapped) {
      s.code("request.provide_ref::<").tokens(private_path("Backtrace")).code(">");
      s.parenthesized([&](Quote& arg) {
        if (unwrapped) {
          arg.code("backtrace");
        } else {
          provided_field(holder, *bt, false, true, cs, arg);
        }
      });
      s.code(";");
    };
    if (type_is_option(*bt->field_type)) {
      q.code("if let ::core::option::Option::Some(backtrace) =");
      provided_field(holder, *bt, false, true, cs, q);
      q.braced([&](Quote& then) { provide(then, true); });
    } else {
      provide(q, false);
    }
  }
}

void from_impl(const ImplContext& cx, const Token* variant, const ast::Fields& fields, Quote& q) {
  const ast::Field* from = prop::from_field(fields);
  if (!from || !from->attrs.from) return;
  Span from_span = at_user(from->attrs.from->span);
  TokenRange from_ty = unoptional_type(*from->field_type);
  Token source_var = Token::ident("source", from->attrs.from->span);

  Quote from_trait;
  from_trait.code_at(from_span, "::core::convert::From<").tokens(from_ty).code_at(from_span, ">");
  // Lifetimes that only the impl header names trip the two clippy lints.
  std::string_view lints =
      cx.generics->has_lifetime_params()
          ? "deprecated, unused_qualifications, clippy::elidable_lifetime_names, "
            "clippy::needless_lifetimes,"
          : "deprecated, unused_qualifications,";
  // The header points at `#[from]`: a type that does not convert is the
  // attribute's fault.
  impl_block(cx, from_trait.stream(), cx.where_clause,
             [&](Quote& body) {
               body.code("fn from")
                   .parenthesized(
                       [&](Quote& params) { params.tokens(source_var).code(":").tokens(from_ty); })
                   .code("-> Self")
                   .braced([&](Quote& fn) {
                     fn.tokens(cx.ty);
                     if (variant) fn.code("::").tokens(*variant);
                     fn.tokens(from_initializer(*from, prop::distinct_backtrace_field(fields),
                                                source_var));
                   });
             },
             q, {lints, from_span});
}

Span at_user(Span user) { return host().resolved_at(user, call_site()); }

void insert_self_bounds(const parse::Generics& g, generics::InferredBounds& bounds) {
  if (!g.has_type_params()) return;
  TokenStream self;
  self.push_ident("Self", call_site());
  bounds.insert(self.range(), attr::Trait::Debug);
  bounds.insert(self.range(), attr::Trait::Display);
}

TokenStream trait_tokens(attr::Trait t) {
  TokenStream s;
  attr::to_tokens(t, s);
  return s;
}

void insert_display_bounds(Slice<const std::pair<size_t, attr::Trait>> implied,
                           const ast::Fields& fields, generics::InferredBounds& bounds) {
  for (const auto& [index, tr] : implied) {
    if (index >= fields.size() || !fields[index].uses_type_param) continue;
    bounds.insert(fields[index].field_type->tokens, tr);
  }
}

}  // namespace mistrel::expand
