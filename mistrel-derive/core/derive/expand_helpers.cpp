#include "derive/expand_helpers.h"

#include <string>

#include "derive/expand.h"
#include "derive/private.h"
#include "derive/prop.h"
#include "parse/parse.h"
#include "quote/quote.h"

namespace mistrel::expand {

using quote::Quote;

namespace {

// `_0`, `_1`, ...: the names tuple fields are bound to.
std::string_view tuple_binding_name(uint32_t index) {
  static constexpr std::string_view kSmall[] = {"_0", "_1", "_2", "_3", "_4", "_5", "_6", "_7"};
  if (index < std::size(kSmall)) return kSmall[index];
  std::string name = "_";
  name += std::to_string(index);
  return intern(name);
}

}  // namespace

Token local_binding(const ast::Field& field) {
  if (field.member.is_named()) return field.member.ident().to_local();
  return Token::ident(tuple_binding_name(field.member.index()), field.member.span());
}

TokenStream fields_pat(const std::vector<ast::Field>& fields) {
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
          .parenthesized([&](Quote& wrap) {
            wrap.code("::mistrel::").tokens(kPrivate).code("::Backtrace::capture()");
          });
      body.code(",");
    }
  });
  return q.take();
}

void use_as_display(bool needed, TokenStream& out) {
  if (!needed) return;
  Quote q;
  q.code("use ::mistrel::").tokens(kPrivate).code("::AsDisplay as _;");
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

void from_impl(const ImplContext& cx, const Token* variant, const std::vector<ast::Field>& fields,
               TokenStream& out) {
  const ast::Field* from = prop::from_field(fields);
  if (!from || !from->attrs.from) return;
  Span from_span = at_user(from->attrs.from->span);
  TokenRange from_ty = unoptional_type(*from->field_type);
  Token source_var = Token::ident("source", from->attrs.from->span);

  Quote q;
  q.code("#").bracketed([&](Quote& attr) {
    attr.code("allow").parenthesized([&](Quote& lints) {
      lints.code("deprecated, unused_qualifications,");
      // Lifetimes that only the impl header names trip these two lints.
      if (cx.generics->has_lifetime_params()) {
        lints.code("clippy::elidable_lifetime_names, clippy::needless_lifetimes,");
      }
    });
  });
  // The header points at `#[from]`: a type that does not convert is the
  // attribute's fault.
  q.code_at(from_span, "#[automatically_derived] impl")
      .tokens(cx.impl_generics)
      .code_at(from_span, "::core::convert::From<")
      .tokens(from_ty)
      .code_at(from_span, "> for")
      .tokens(cx.ty)
      .tokens(cx.ty_generics)
      .tokens(cx.where_clause)
      .group_at(Delimiter::Brace, from_span, [&](Quote& body) {
        body.code("fn from")
            .parenthesized(
                [&](Quote& params) { params.tokens(source_var).code(":").tokens(from_ty); })
            .code("-> Self")
            .braced([&](Quote& fn) {
              fn.tokens(cx.ty);
              if (variant) fn.code("::").tokens(*variant);
              fn.tokens(
                  from_initializer(*from, prop::distinct_backtrace_field(fields), source_var));
            });
      });
  out.append(q.take());
}

Span at_user(Span user) { return host().resolved_at(user, call_site()); }

void insert_self_bounds(const parse::Generics& g, generics::InferredBounds& bounds) {
  if (!g.has_type_params()) return;
  TokenStream self;
  self.push_ident("Self", call_site());
  bounds.insert(self.range(), trait_tokens(attr::Trait::Debug).range());
  bounds.insert(self.range(), trait_tokens(attr::Trait::Display).range());
}

TokenStream trait_tokens(attr::Trait t) {
  TokenStream s;
  attr::to_tokens(t, s);
  return s;
}

void insert_display_bounds(std::span<const std::pair<size_t, attr::Trait>> implied,
                           const std::vector<ast::Field>& fields,
                           generics::InferredBounds& bounds) {
  for (const auto& [index, tr] : implied) {
    if (index >= fields.size() || !fields[index].uses_type_param) continue;
    bounds.insert(fields[index].field_type->tokens, trait_tokens(tr).range());
  }
}

}  // namespace mistrel::expand
