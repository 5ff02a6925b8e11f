#include <optional>
#include <utility>

#include "parse/grammar.h"
#include "parse/parse.h"

namespace mistrel::parse {

// ---------------------------------------------------------------------------
// Bounds.

Result<void> for_binder(Cursor& c) {
  if (!c.keyword("for")) return {};
  if (Result<void> open = c.expect_punct("<"); !open) return open;
  while (!c.punct(">")) {
    Result<std::vector<Attribute>> attrs = outer_attributes(c);
    if (!attrs) return std::move(attrs).error();
    Result<Lifetime> l = lifetime(c);
    if (!l) return std::move(l).error();
    if (c.punct(",")) continue;
    Lookahead la(c);
    if (la.peek_punct(",", "`,`") || la.peek_punct(">", "`>`")) continue;
    return la.error();
  }
  return {};
}

void lifetime_bounds(Cursor& c) {
  while (c.lifetime()) {
    if (!c.punct("+")) return;
  }
}

bool can_begin_bound(const Cursor& c) {
  const Token* t = c.peek();
  if (!t) return false;
  if (t->is_group(Delimiter::Parenthesis) || c.peek_lifetime()) return true;
  if (t->is_punct('?') || t->is_punct('~')) return true;
  if (c.peek_punct("::")) return true;
  if (!t->is_ident()) return false;
  if (t->raw()) return true;
  std::string_view w = t->text;
  return w == "for" || w == "const" || w == "async" || w == "use" || !is_keyword(w);
}

namespace {

// `use<'a, T, Self>`: the generic parameters an `impl Trait` captures.
Result<void> precise_capture(Cursor& c) {
  c.keyword("use");
  if (Result<void> open = c.expect_punct("<"); !open) return open;
  while (!c.punct(">")) {
    if (c.peek_lifetime()) {
      c.lifetime();
    } else if (!c.ident()) {
      return c.expected("lifetime or identifier");
    }
    if (c.punct(",")) continue;
    Lookahead la(c);
    if (la.peek_punct(",", "`,`") || la.peek_punct(">", "`>`")) continue;
    return la.error();
  }
  return {};
}

// `?Sized`, `~const Clone`, `const Tr`, `async Fn()`, `for<'a> Fn(&'a T)`,
// in whatever order they are written, then the trait's path.
Result<void> trait_bound(Cursor& c, Depth depth) {
  while (true) {
    if (c.peek_keyword("for")) {
      if (Result<void> b = for_binder(c); !b) return b;
    } else if (c.punct("?") || c.keyword("const") || c.keyword("async")) {
    } else if (c.punct("~")) {
      if (!c.keyword("const")) return c.expected("`const`");
    } else {
      break;
    }
  }
  Result<Path> p = path(c, depth);
  if (!p) return std::move(p).error();
  return {};
}

Result<void> bound(Cursor& c, Depth depth) {
  if (depth.exceeded()) return Diagnostic::at(c.span(), std::string(kTooDeep));
  if (c.peek_lifetime()) {
    c.lifetime();
    return {};
  }
  if (const Token* g = c.group(Delimiter::Parenthesis)) {
    Cursor inner = Cursor::inside(g);
    if (Result<void> b = bound(inner, depth.next()); !b) return b;
    return expect_end(inner);
  }
  if (c.peek_keyword("use")) return precise_capture(c);
  return trait_bound(c, depth);
}

}  // namespace

Result<void> bounds(Cursor& c, Depth depth, bool allow_plus) {
  if (depth.exceeded()) return Diagnostic::at(c.span(), std::string(kTooDeep));
  while (can_begin_bound(c)) {
    if (Result<void> b = bound(c, depth); !b) return b;
    if (!allow_plus || !c.punct("+")) break;
  }
  return {};
}

// ---------------------------------------------------------------------------
// Generic parameters.

namespace {

// After a parameter: `,` or the closing `>`.
Result<void> after_param(Cursor& c, Lookahead& la) {
  if (c.punct(",")) return {};
  if (la.peek_punct(",", "`,`") || la.peek_punct(">", "`>`")) return {};
  return la.error();
}

Result<void> lifetime_param(Cursor& c, GenericParam& p) {
  Cursor name_start = c;
  Result<Lifetime> l = lifetime(c);
  if (!l) return std::move(l).error();
  p.kind = GenericParam::Kind::Lifetime;
  p.lifetime = *l;
  p.ident = l->ident;
  p.name = c.since(name_start);
  if (c.punct(":")) lifetime_bounds(c);
  return {};
}

Result<void> const_param(Cursor& c, const Cursor& start, GenericParam& p) {
  c.keyword("const");
  c.see_through();
  Cursor name_start = c;
  if (!is_plain_ident(c.peek())) return c.expected("identifier");
  p.kind = GenericParam::Kind::Const;
  p.ident = c.ident();
  p.name = c.since(name_start);
  if (Result<void> colon = c.expect_punct(":"); !colon) return colon;
  Result<Type> ty = type(c, Depth{});
  if (!ty) return std::move(ty).error();
  p.without_default = c.since(start);
  if (c.peek_punct("=") && !c.peek_punct("==")) {
    c.punct("=");
    if (const_argument(c)) return {};
    Result<Path> value = path(c, Depth{});
    if (!value) return std::move(value).error();
  }
  return {};
}

Result<void> type_param(Cursor& c, const Cursor& start, GenericParam& p) {
  Cursor name_start = c;
  if (!is_plain_ident(c.peek())) {
    Lookahead la(c);
    la.peek_if(false, "lifetime");
    la.peek_if(false, "identifier");
    la.peek_keyword("const", "`const`");
    return la.error();
  }
  p.kind = GenericParam::Kind::Type;
  p.ident = c.ident();
  p.name = c.since(name_start);
  if (c.peek_punct(":") && !c.peek_punct("::")) {
    c.punct(":");
    if (Result<void> b = bounds(c, Depth{}, true); !b) return b;
  }
  p.without_default = c.since(start);
  if (c.peek_punct("=") && !c.peek_punct("==")) {
    c.punct("=");
    Result<Type> def = type(c, Depth{});
    if (!def) return std::move(def).error();
  }
  return {};
}

Result<GenericParam> generic_param(Cursor& c) {
  c.see_through();
  Cursor start = c;
  GenericParam p;
  Result<std::vector<Attribute>> attrs = outer_attributes(c);
  if (!attrs) return std::move(attrs).error();
  p.attrs = *std::move(attrs);
  c.see_through();
  Result<void> r = c.peek_lifetime()         ? lifetime_param(c, p)
                   : c.peek_keyword("const") ? const_param(c, start, p)
                                             : type_param(c, start, p);
  if (!r) return std::move(r).error();
  p.tokens = c.since(start);
  if (p.kind == GenericParam::Kind::Lifetime) p.without_default = p.tokens;
  return p;
}

}  // namespace

Result<Generics> generics(Cursor& c) {
  Generics g;
  if (!c.peek_punct("<")) return g;
  g.lt = c.peek();
  c.punct("<");
  while (!c.peek_punct(">")) {
    Result<GenericParam> p = generic_param(c);
    if (!p) return std::move(p).error();
    g.params.push_back(*std::move(p));
    Lookahead la(c);
    if (Result<void> next = after_param(c, la); !next) return std::move(next).error();
  }
  g.gt = c.peek();
  c.punct(">");
  return g;
}

bool Generics::has_type_params() const {
  for (const GenericParam& p : params) {
    if (p.kind == GenericParam::Kind::Type) return true;
  }
  return false;
}

bool Generics::has_lifetime_params() const {
  for (const GenericParam& p : params) {
    if (p.kind == GenericParam::Kind::Lifetime) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Where clauses.

namespace {

// `T: Clone + 'a`, `for<'a> &'a T: Debug`, `'a: 'b + 'c`
Result<void> where_predicate(Cursor& c) {
  if (c.peek_lifetime()) {
    c.lifetime();
    if (Result<void> colon = c.expect_punct(":"); !colon) return colon;
    lifetime_bounds(c);
    return {};
  }
  if (Result<void> b = for_binder(c); !b) return b;
  Result<Type> bounded = type(c, Depth{});
  if (!bounded) return std::move(bounded).error();
  if (Result<void> colon = c.expect_punct(":"); !colon) return colon;
  return bounds(c, Depth{}, true);
}

// The body or the `;` that ends a where clause.
bool at_where_end(const Cursor& c) {
  const Token* t = c.peek();
  return !t || t->is_group(Delimiter::Brace) || t->is_punct(';');
}

}  // namespace

Result<std::optional<WhereClause>> where_clause(Cursor& c) {
  if (!c.peek_keyword("where")) return std::optional<WhereClause>();
  c.see_through();
  Cursor start = c;
  WhereClause w;
  w.where_token = c.keyword("where");
  while (!at_where_end(c)) {
    c.see_through();
    Cursor pred_start = c;
    if (Result<void> p = where_predicate(c); !p) return std::move(p).error();
    w.predicates.push_back(WherePredicate{c.since(pred_start)});
    w.trailing_comma = c.punct(",");
    if (!w.trailing_comma) break;
  }
  w.tokens = c.since(start);
  return std::optional<WhereClause>(std::move(w));
}

// ---------------------------------------------------------------------------
// The split for an impl header.

namespace {

void push_alone(const Token* t, char ch, TokenStream& out) {
  out.push_punct(ch, Spacing::Alone, t ? t->span : call_site());
}

template <class Part>
void bracketed(const Generics& g, TokenStream& out, Part part) {
  if (g.params.empty()) return;
  push_alone(g.lt, '<', out);
  bool first = true;
  auto emit = [&](const GenericParam& p) {
    if (!first) out.push_punct(',', Spacing::Alone, call_site());
    first = false;
    out.append(part(p));
  };
  // Lifetimes go first: rustc rejects `impl<T, 'a>`.
  for (const GenericParam& p : g.params) {
    if (p.kind == GenericParam::Kind::Lifetime) emit(p);
  }
  for (const GenericParam& p : g.params) {
    if (p.kind != GenericParam::Kind::Lifetime) emit(p);
  }
  push_alone(g.gt, '>', out);
}

}  // namespace

void impl_generics(const Generics& g, TokenStream& out) {
  bracketed(g, out, [](const GenericParam& p) { return p.without_default; });
}

void ty_generics(const Generics& g, TokenStream& out) {
  bracketed(g, out, [](const GenericParam& p) { return p.name; });
}

void where_clause_tokens(const Generics& g, TokenStream& out) {
  if (!g.where_clause || g.where_clause->predicates.empty()) return;
  out.append(g.where_clause->tokens);
}

}  // namespace mistrel::parse
