#include "derive/expand_helpers.h"

#include "derive/expand.h"
#include "derive/prop.h"
#include "parse/parse.h"
#include "quote/quote.h"
#include "token/words.h"

namespace mistrel {

// Writes `::mistrel::__private18::Name`. The middle segment stays at the call site whatever `span`
// is; the rest takes the given span, so an error about the item points there.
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

using quote::Piece;
using quote::Quote;

// The name a field goes by inside generated bodies: its own identifier, or `_0` for index 0.
// Format arguments rewrite `.0` to the same `_0`, so the two must stay in step.
Token local_binding(const ast::Field& field) {
  if (field.member.is_named()) return field.member.ident().to_local();
  return attr::tuple_binding(field.member.index(), field.member.span());
}

void fields_pat(const ast::Fields& fields, TokenStream& out) {
  bool named = fields.empty() || fields.front().member.is_named();
  Span cs = call_site();
  size_t g = out.open_group(named ? Delimiter::Brace : Delimiter::Parenthesis, cs);
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out.push_punct(',', Spacing::Alone, cs);
    if (named) {
      fields[i].member.to_tokens(out);
    } else {
      out.push(local_binding(fields[i]));
    }
  }
  out.close_group(g, cs, cs);
}

void from_initializer(const ast::Field& from_field, const ast::Field* backtrace_field,
                      const Token& source_var, Quote& q) {
  size_t g = q.open(Delimiter::Brace);
  q.fill(
      type_is_option(*from_field.field_type) ? "$0: ::core::option::Option::Some($1)," : "$0: $1,",
      {from_field.member, source_var});
  if (backtrace_field) {
    q.fill(type_is_option(*backtrace_field->field_type)
               ? "$0: ::core::option::Option::Some($1::capture()),"
               : "$0: ::core::convert::From::from($1::capture()),",
           {backtrace_field->member, private_path("Backtrace")});
  }
  q.close(g);
}

void impl_header(const ImplContext& cx, Piece trait, Quote& q, ImplHead head) {
  q.fill("#[allow($0)]", {Piece::fixed(head.lints)});
  q.code_at(head.at, "#[automatically_derived] impl");
  parse::impl_generics(*cx.generics, q.stream());
  q.fill_at(head.at, "$0 for", {trait}).tokens(cx.ty);
  parse::ty_generics(*cx.generics, q.stream());
}

void some_source(const ast::Field& f, bool self_member, Quote& q) {
  Span at = at_user(prop::source_span(f));
  size_t some = q.code("::core::option::Option::Some").open(Delimiter::Parenthesis);
  self_member ? q.fill_at(at, "self.$0", {f.member}) : q.code("source");
  if (type_is_option(*f.field_type)) q.code_at(at_user(f.member.span()), ".as_ref()?");
  q.code_at(at, ".as_dyn_error()").close(some);
}

void display_message(const attr::Display& d, Quote& q) {
  if (d.recursive_self_display) {
    // `{self}` makes the display call itself without end; this twin, spanned
    // at the format string, makes the compiler say so there.
    q.code_at(d.format_string.span, "#[warn(unconditional_recursion)] fn _fmt() { _fmt() }");
  }
  // `match (a, b,) { (x, y,) => ... }`: the trailing commas keep a single
  // binding a one-element tuple.
  bool bound = !d.bindings.empty();
  size_t arms = 0;
  if (bound) {
    q.code("match");
    size_t values = q.open(Delimiter::Parenthesis);
    for (const auto& [local, value] : d.bindings) q.tokens(value).code(",");
    q.close(values);
    arms = q.open(Delimiter::Brace);
    size_t locals = q.open(Delimiter::Parenthesis);
    for (const auto& [local, value] : d.bindings) q.tokens(local).code(",");
    q.close(locals).code("=>");
  }
  // `::core::write!(__formatter, "...", args)`, or
  // `__formatter.write_str("...")` when the literal is the message itself.
  q.fill(d.needs_write_macro ? "::core::write!(__formatter, $0 $1)" : "__formatter.write_str($0)",
         {d.format_string, d.args});
  if (bound) q.close(arms);
}

void message_arm(const attr::Display& d, Quote& q) {
  if (d.recursive_self_display) {
    size_t block = q.open(Delimiter::Brace);
    display_message(d, q);
    q.close(block);
  } else {
    display_message(d, q);
  }
}

void use_private(std::string_view name, Quote& q) { q.fill("use $0 as _;", {private_path(name)}); }

// Judges by spelling alone, as a derive has no type information: `Option<T>` and
// `std::option::Option<T>` match, an alias for them does not. The result points into `ty` and must
// not outlive it; null means not an option.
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

ImplContext::ImplContext(const Token& ident, const parse::Generics& g) : ty(ident), generics(&g) {
  ty.span = host().resolved_at(ident.span, call_site());
  // Resolved at the call site, a name takes the derive's edition: a 2015
  // crate's type `try` would read as the keyword. Raw, it is the same name
  // in every edition.
  if (ident.is_ident() && !ident.raw() &&
      words::is(ident.text, words::kEdition2018 | words::kEdition2024)) {
    ty.flag = 1;
  }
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

// A struct's method reaches a field as `self.inner` (`&self.inner` by
// reference); a variant's arm has bound it as `source` or `backtrace`, a
// reference already. Texts by role (source, backtrace), then by whether the
// field is optional, then by holder (struct, variant): `$0` the member, `$1`
// the `request`, `$2` the binding, `$3` the backtrace type.
constexpr std::string_view kProvideText[2][2][2] = {
    {{"self.$0 .mistrel_provide($1);", "$2 .mistrel_provide($1);"},
     {"if let ::core::option::Option::Some(source) = &self.$0 { source.mistrel_provide($1); }",
      "if let ::core::option::Option::Some(source) = $2 { source.mistrel_provide($1); }"}},
    {{"request.provide_ref::<$3>(&self.$0);", "request.provide_ref::<$3>($2);"},
     {"if let ::core::option::Option::Some(backtrace) = &self.$0 "
      "{ request.provide_ref::<$3>(backtrace); }",
      "if let ::core::option::Option::Some(backtrace) = $2 "
      "{ request.provide_ref::<$3>(backtrace); }"}},
};

void provide_body(const ProvidePlan& plan, Holder holder, Quote& q) {
  bool variant = holder == Holder::Variant;
  for (size_t role = 0; role < 2; ++role) {
    const ast::Field* f = role ? plan.backtrace : plan.source;
    if (!f) continue;
    // A struct's source statement points at the member throughout; an arm's
    // `request`, like its binding, stays at the call site. The backtrace's
    // statement is ours alone.
    Span at = call_site();
    if (role == 0) {
      use_private("MistrelProvide", q);
      at = at_user(f->member.span());
    }
    Token request = Token::ident("request", variant ? call_site() : at);
    Token binding = Token::ident(role ? "backtrace" : "source", call_site());
    q.fill_at(at, kProvideText[role][type_is_option(*f->field_type)][variant],
              {f->member, request, binding, private_path("Backtrace")});
  }
}

void from_impl(const ImplContext& cx, const Token* variant, const ast::Fields& fields, Quote& q) {
  const ast::Field* from = prop::from_field(fields);
  if (!from || !from->attrs.from) return;
  Span from_span = at_user(from->attrs.from->span);
  TokenRange from_ty = unoptional_type(*from->field_type);
  Token source_var = Token::ident("source", from->attrs.from->span);

  // Lifetimes that only the impl header names trip the two clippy lints.
  std::string_view lints =
      cx.generics->has_lifetime_params()
          ? "deprecated, unused_qualifications, clippy::elidable_lifetime_names, "
            "clippy::needless_lifetimes,"
          : "deprecated, unused_qualifications,";
  // The header points at `#[from]`: a type that does not convert is the
  // attribute's fault.
  impl_header(cx, Piece::fill("::core::convert::From<$0>", {from_ty}), q, {lints, from_span});
  parse::where_clause_tokens(*cx.generics, q.stream());
  size_t g = q.open_at(Delimiter::Brace, from_span);
  q.fill("fn from($0: $1) -> Self", {source_var, from_ty});
  size_t body = q.open(Delimiter::Brace);
  q.tokens(cx.ty);
  if (variant) q.code("::").tokens(*variant);
  from_initializer(*from, prop::distinct_backtrace_field(fields), source_var, q);
  q.close(body).close_at(g, from_span);
}

// Keeps the user's location but resolves names as the derive's own code does, so errors point at
// the user's text without the user's scope affecting generated names.
Span at_user(Span user) { return host().resolved_at(user, call_site()); }

}  // namespace mistrel::expand
