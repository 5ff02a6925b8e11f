/*
 * Parses generic parameter lists, bounds, `for<...>` binders and where clauses, and writes parsed
 * generics back out as tokens. Parsing moves the caller's cursor past what is accepted; an
 * optional construct that is absent counts as success and leaves the cursor where it was. Bounds
 * are walked over to find their end, while parameters and predicates keep ranges into the input,
 * which the two writers at the end copy from. Parameters, bounds and binders call each other in a
 * circle, and a `Depth` passed along limits that recursion.
 */
#include <utility>

#include "parse/grammar.h"
#include "parse/parse.h"

namespace mistrel::parse {

// ---------------------------------------------------------------------------
// Bounds.

namespace {
// Declared ahead of its definition because `binder_params` calls it, and it can reach
// `binder_params` again through its bounds, as in `T: for<'a> Fn(&'a T)`.
bool generic_param(Grammar& g, Cursor& c, Depth depth, GenericParam& p);
}  // namespace

// The compiler's parser takes any generic parameter here (`for<T>`,
// `for<'a: 'b>`, `for<const N: usize>`) and turns down all but bare
// lifetimes later, or behind a feature.
bool Grammar::for_binder(Cursor& c, Depth depth) {
  if (!c.keyword("for")) return true;
  return binder_params(c, depth);
}

bool Grammar::binder_params(Cursor& c, Depth depth) {
  if (depth.exceeded()) return too_deep(c);
  if (!expect_punct(c, "<")) return false;
  while (!c.punct(">")) {
    GenericParam p;
    if (!generic_param(*this, c, depth, p) || !comma_or_gt(c)) return false;
  }
  return true;
}

// Accepts an empty list and a trailing `+`, and reports no error: in `'b + T` it stops before `T`,
// which is left for the caller to deal with.
void lifetime_bounds(Cursor& c) {
  while (c.lifetime()) {
    if (!c.punct("+")) return;
  }
}

namespace {

// `[const]`, the bound modifier.
bool is_const_brackets(const Token* t) {
  if (!t || !t->is_group(Delimiter::Bracket)) return false;
  Cursor inner = Cursor::inside(t);
  return inner.keyword("const") && inner.eof();
}

}  // namespace

bool can_begin_bound(const Cursor& c) {
  const Token* t = c.peek();
  if (!t) return false;
  if (t->is_group(Delimiter::Parenthesis) || c.peek_lifetime() || is_const_brackets(t)) return true;
  if (t->is_punct('?') || t->is_punct('~')) return true;
  if (c.peek_alone('!')) return true;
  if (c.peek_punct("::")) return true;
  if (!t->is_ident()) return false;
  // `text` has no `r#`, so this must come before the keyword test: `r#fn` is an ordinary name, but
  // would be taken for `fn` and end the list.
  if (t->raw()) return true;
  // The keywords a bound may begin with.
  static constexpr std::string_view kWords[] = {"for", "const", "async", "use"};
  for (std::string_view w : kWords) {
    if (t->text == w) return true;
  }
  return !is_keyword(t->text);
}

bool Grammar::bound(Cursor& c, Depth depth) {
  if (depth.exceeded()) return too_deep(c);
  if (c.lifetime()) return true;
  // The contents get a cursor of their own and must be exactly one bound: `(?Sized)` passes, `(A +
  // B)` fails at the `+`.
  if (const Token* group = c.group(Delimiter::Parenthesis)) {
    Cursor inner = Cursor::inside(group);
    return bound(inner, depth.next()) && expect_end(inner);
  }
  if (c.keyword("use")) {
    // `use<'a, T, Self>`: the generic parameters an `impl Trait` captures.
    if (!expect_punct(c, "<")) return false;
    while (!c.punct(">")) {
      if (!c.lifetime() && !c.ident()) return expected(c, "lifetime or identifier");
      if (!comma_or_gt(c)) return false;
    }
    return true;
  }
  // `?Sized`, `!Send`, `~const Clone`, `[const] Clone`, `const Tr`,
  // `async Fn()`, `for<'a> Fn(&'a T)`, in whatever order they are written,
  // then the trait's path.
  while (true) {
    // Looks before calling `for_binder`, which also answers true when there is no `for`; without
    // this check the loop would never reach its `break`.
    if (c.peek_keyword("for")) {
      if (!for_binder(c, depth.next())) return false;
    } else if (c.punct("~")) {
      if (!c.keyword("const")) return expected(c, "`const`");
    } else if (is_const_brackets(c.peek())) {
      c.next();
    } else if (!c.punct("?") && !c.punct("!") && !c.keyword("const") && !c.keyword("async")) {
      break;
    }
  }
  return skip_path(c, depth);
}

// An empty list and a trailing `+` pass, since each turn first asks whether a bound can begin.
// With `allow_plus` false, `A + B` consumes `A` and leaves the `+` to the caller.
bool Grammar::bounds(Cursor& c, Depth depth, bool allow_plus) {
  if (depth.exceeded()) return too_deep(c);
  while (can_begin_bound(c)) {
    if (!bound(c, depth)) return false;
    if (!allow_plus || !c.punct("+")) break;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Generic parameters.

namespace {

// Records three nested ranges of one parameter. For `#[x] const N: usize = 3`, `name` is `N`,
// `without_default` is `#[x] const N: usize` and `tokens` is all of it.
bool generic_param(Grammar& g, Cursor& c, Depth depth, GenericParam& p) {
  const Token* start = c.mark();
  if (!g.outer_attributes(c, p.attrs)) return false;
  const Token* name_start = c.mark();
  if (c.peek_lifetime()) {
    p.kind = GenericParam::Kind::Lifetime;
    if (!g.lifetime(c, p.lifetime)) return false;
    p.ident = p.lifetime.ident;
    p.name = c.since(name_start);
    if (c.punct(":")) lifetime_bounds(c);
    p.tokens = c.since(start);
    p.without_default = p.tokens;
    return true;
  }
  bool is_const = c.keyword("const");
  if (is_const) {
    name_start = c.mark();
  }
  if (!is_plain_ident(c.peek())) {
    if (is_const) return g.expected(c, "identifier");
    return g.expected(c, "one of: lifetime, identifier, `const`");
  }
  p.kind = is_const ? GenericParam::Kind::Const : GenericParam::Kind::Type;
  p.ident = c.ident();
  p.name = c.since(name_start);
  if (is_const) {
    if (!g.expect_punct(c, ":") || !g.skip_type(c, depth, true)) return false;
  } else if (c.peek_alone(':')) {
    c.punct(":");
    if (!g.bounds(c, depth, true)) return false;
  }
  p.without_default = c.since(start);
  if (c.peek_punct("=") && !c.peek_punct("==")) {
    c.punct("=");
    // A const default that `const_argument` turns down gets a second try as a path, so false here
    // is not yet an error. For a type parameter `ok` stays false and the default is skipped as a
    // type.
    bool ok = is_const && const_argument(c);
    if (!ok) ok = is_const ? g.skip_path(c, depth) : g.skip_type(c, depth, true);
    if (!ok) return false;
  }
  p.tokens = c.since(start);
  return true;
}

}  // namespace

bool Grammar::generics(Cursor& c, Generics& out) {
  if (!c.peek_punct("<")) return true;
  out.lt = c.peek();
  c.punct("<");
  while (!c.peek_punct(">")) {
    if (!generic_param(*this, c, Depth{}, out.params.emplace_back()) || !comma_or_gt(c)) {
      return false;
    }
  }
  out.gt = c.peek();
  c.punct(">");
  return true;
}

bool Generics::has_param(GenericParam::Kind kind) const {
  for (const GenericParam& p : params) {
    if (p.kind == kind) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Where clauses.

// Each predicate is `T: Clone + 'a`, `for<'a> &'a T: Debug`, `'a: 'b + 'c`,
// `#[cfg(x)] T: Copy`; or `T = U`, which the compiler parses and turns down
// later. The clause ends at the body or the `;`.
bool Grammar::where_clause(Cursor& c, Maybe<WhereClause>& out) {
  if (!c.peek_keyword("where")) return true;
  const Token* start = c.mark();
  WhereClause& w = out.emplace();
  w.where_token = c.keyword("where");
  while (true) {
    const Token* t = c.peek();
    // Checked before each predicate, so a bare `where` and a trailing comma both pass.
    if (!t || t->is_group(Delimiter::Brace) || t->is_punct(';')) break;
    const Token* pred_start = c.pos();  // `$ty: Bound` keeps its fragment whole
    if (!attributes(c)) return false;
    if (c.lifetime()) {
      if (!expect_punct(c, ":")) return false;
      lifetime_bounds(c);
    } else {
      if (!for_binder(c, Depth{}) || !skip_type(c, Depth{}, true)) return false;
      if (c.peek_alone('=')) {
        c.punct("=");
        if (!skip_type(c, Depth{}, true)) return false;
      } else if (!expect_punct(c, ":") || !bounds(c, Depth{}, true)) {
        return false;
      }
    }
    // The range is taken before the comma is consumed. `where T: A, U: B, {` records `T: A` and
    // `U: B` and leaves `trailing_comma` true.
    w.predicates.push_back(WherePredicate{c.since(pred_start)});
    w.trailing_comma = c.punct(",");
    if (!w.trailing_comma) break;
  }
  w.tokens = c.since(start);
  return true;
}

// ---------------------------------------------------------------------------
// The split for an impl header.

void bracketed_generics(const Generics& g, TokenStream& out, TokenRange GenericParam::*part) {
  // `part` chooses which recorded range of each parameter is copied. From `<T: X = u8, 'a>`,
  // `name` yields `<'a, T>` and `without_default` yields `<'a, T: X>`.
  if (g.params.empty()) return;
  out.push_punct('<', Spacing::Alone, g.lt ? g.lt->span : call_site());
  bool first = true;
  // Lifetimes go first: rustc rejects `impl<T, 'a>`.
  for (int lifetimes = 1; lifetimes >= 0; --lifetimes) {
    for (const GenericParam& p : g.params) {
      if ((p.kind == GenericParam::Kind::Lifetime) != (lifetimes == 1)) continue;
      if (!first) out.push_punct(',', Spacing::Alone, call_site());
      first = false;
      out.append(p.*part);
    }
  }
  out.push_punct('>', Spacing::Alone, g.gt ? g.gt->span : call_site());
}

void where_clause_tokens(const Generics& g, TokenStream& out) {
  // A bare `where` is dropped here; otherwise the copied range includes the keyword and a trailing
  // comma, if one was written.
  if (!g.where_clause || g.where_clause->predicates.empty()) return;
  out.append(g.where_clause->tokens);
}

}  // namespace mistrel::parse
