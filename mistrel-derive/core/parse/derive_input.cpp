#include <utility>

#include "parse/grammar.h"
#include "parse/parse.h"

namespace mistrel::parse {
namespace {

// `(crate)`, `(self)`, `(super)` or `(in path)` after `pub`; anything else
// in parentheses is not part of the visibility: `struct S(pub (u8, u16));`.
bool is_restriction(const Token* g) {
  Cursor inner = Cursor::inside(g);
  if (inner.keyword("in")) {
    Grammar g;
    return g.skip_path(inner, Depth{}) && inner.eof();
  }
  if (!inner.keyword("crate") && !inner.keyword("self") && !inner.keyword("super")) return false;
  return inner.eof();
}

}  // namespace

TokenRange visibility(Cursor& c) {
  // Without a visibility the cursor stays put: what follows may be a `$ty`
  // fragment, which is not to be seen through.
  Cursor start = c;
  if (c.peek_keyword("pub") || c.peek_keyword("crate")) {
    c.see_through();
    start = c;
  }
  if (c.keyword("pub")) {
    const Token* g = c.peek();
    if (g && g->is_group(Delimiter::Parenthesis) && is_restriction(g)) c.next();
  } else if (c.peek_keyword("crate")) {
    Cursor after = c;
    after.next();
    if (!after.peek_punct("::")) c = after;
  }
  return c.since(start);
}

namespace {

// Whether `t` ends an operand: not an operator, nor a keyword such as
// `return` or `move`, after which `<` opens a qualified path
// (`return <T>::X`) and `|` a closure (`move |a, b| a`).
bool ends_operand(const Token* t) {
  if (t->is_literal() || (t->is_group() && !t->is_group(Delimiter::None))) return true;
  if (t->is_punct()) return t->ch == '?';
  if (t->raw() || t->is_word("true") || t->is_word("false")) return true;
  return !is_keyword(t->text) && !t->is_word("async");
}

// `|a, (b, c): (u8, u8)| ...` or `|| ...`: up to the body.
bool closure_head(Grammar& g, Cursor& c, Depth depth) {
  if (!c.punct("||")) {
    c.punct("|");
    while (!c.eof() && !c.peek_punct("|")) {
      const Token* tree = c.peek_tree();
      if (tree && tree->is_group(Delimiter::None)) {
        c.tree();  // a `$pat` fragment, `a | b` included
      } else if (c.peek_punct(":") && !c.peek_punct("::")) {
        c.punct(":");
        if (!g.skip_type(c, depth, true)) return false;
      } else if (c.peek_punct("::") && c.peek_nth(2) && c.peek_nth(2)->is_punct('<')) {
        c.punct("::");
        if (!g.skip_angle_arguments(c, depth)) return false;
      } else {
        c.next();
      }
    }
    if (!g.expect_punct(c, "|")) return false;
  }
  if (!c.punct("->")) return true;
  return g.skip_type(c, depth, false);
}

// An expression, up to the `,` that follows it at its own level or the end:
// a discriminant or a field's default value. The compiler has parsed it;
// what matters here is where it ends, so the commas of generic arguments
// (`<T as Tr<A, B>>::X`, `f::<A, B>()`, `x as S<A, B>`) and of closure
// parameters (`|a, b| a + b`) must not end it.
bool expression(Grammar& g, Cursor& c) {
  Depth depth{};
  bool operand = false;  // the tokens so far end with an operand
  while (!c.eof() && !c.peek_punct(",")) {
    const Token* t = c.peek();
    const Token* tree = c.peek_tree();
    if (tree && tree->is_group(Delimiter::None)) {
      c.tree();  // an `$expr` or `$block` fragment: an operand, whatever it holds
      operand = true;
    } else if (t->is_punct('<') && !operand) {  // `<T as Tr>::X`
      Box<Type> qself;
      Path trait;
      size_t position = 0;
      if (!g.qualified_self(c, depth, qself, trait, position)) return false;
    } else if (c.peek_punct("::") && c.peek_nth(2) && c.peek_nth(2)->is_punct('<')) {
      c.punct("::");
      if (!g.skip_angle_arguments(c, depth)) return false;
      operand = true;
    } else if (t->is_word("as")) {
      c.next();
      if (!g.skip_type(c, depth, false)) return false;
      operand = true;
    } else if (t->is_word("for") && c.peek_nth(1) && c.peek_nth(1)->is_punct('<')) {
      c.next();  // `for<'a> |x: &'a u8| ...`
      if (!g.binder_params(c, depth)) return false;
    } else if (t->is_punct('|') && !operand) {
      if (!closure_head(g, c, depth)) return false;
    } else if (c.peek_lifetime()) {
      c.lifetime();  // a label
      operand = true;
    } else if (t->is_punct('<') || t->is_punct('|')) {  // `a < b`, `1 << 2`, `a || b`
      if (!c.punct("<<") && !c.punct("||")) c.next();
      operand = false;
    } else {
      c.next();
      operand = ends_operand(t);
    }
  }
  return true;
}

bool field(Grammar& g, Cursor& c, bool named, Field& f) {
  Cursor start = c;
  if (!g.outer_attributes(c, f.attrs)) return false;
  f.vis = visibility(c);
  if (named) {
    // `unsafe a: u8`, an unsafe field.
    if (c.peek_keyword("unsafe") && is_plain_ident(c.peek_nth(1))) c.next();
    if (!is_plain_ident(c.peek())) return g.expected(c, "identifier");
    f.ident = c.ident();
    if (!g.expect_punct(c, ":")) return false;
  }
  if (!g.type(c, Depth{}, true, f.ty)) return false;
  f.tokens = c.since(start);
  // `a: u8 = 3`, a default value.
  if (named && c.peek_punct("=") && !c.peek_punct("==") && !c.peek_punct("=>")) {
    c.punct("=");
    Cursor value = c;
    if (!expression(g, c)) return false;
    if (c.since(value).empty()) return g.expected(c, "expression");
  }
  return true;
}

// `{ a: A, b: B }` or `(A, B)`, a trailing comma allowed.
bool fields(Grammar& g, const Token* group, Fields::Kind kind, Fields& fs) {
  fs.kind = kind;
  fs.group = group;
  Cursor c = Cursor::inside(group);
  while (!c.eof()) {
    if (!field(g, c, kind == Fields::Kind::Named, fs.fields.emplace_back())) return false;
    if (c.eof()) break;
    if (!g.expect_punct(c, ",")) return false;
  }
  return true;
}

bool variant(Grammar& g, Cursor& c, Variant& v) {
  c.see_through();
  Cursor start = c;
  if (!g.outer_attributes(c, v.attrs)) return false;
  // The compiler rejects `pub` on a variant itself; it is no reason to stop.
  visibility(c);
  if (!is_plain_ident(c.peek())) return g.expected(c, "identifier");
  v.ident = c.ident();
  const Token* body = c.peek();
  if (body && body->is_group(Delimiter::Brace)) {
    if (!fields(g, c.next(), Fields::Kind::Named, v.fields)) return false;
  } else if (body && body->is_group(Delimiter::Parenthesis)) {
    if (!fields(g, c.next(), Fields::Kind::Unnamed, v.fields)) return false;
  }
  if (c.peek_punct("=") && !c.peek_punct("==") && !c.peek_punct("=>")) {
    c.punct("=");
    Cursor start_expr = c;  // an `$expr` fragment stays whole
    if (!expression(g, c)) return false;
    v.discriminant = c.since(start_expr);
    if (v.discriminant.empty()) return g.expected(c, "expression");
  }
  v.tokens = c.since(start);
  return true;
}

bool variants(Grammar& g, const Token* body, List<Variant>& vs) {
  Cursor c = Cursor::inside(body);
  while (!c.eof()) {
    if (!variant(g, c, vs.emplace_back())) return false;
    if (c.eof()) break;
    if (!g.expect_punct(c, ",")) return false;
  }
  return true;
}

// `{ ... }`, `( ... ) where ...;`, or `;`, a where clause before the first
// or the last.
bool struct_body(Grammar& g, Cursor& c, DeriveInput& d) {
  if (!g.where_clause(c, d.generics.where_clause)) return false;
  bool has_where = d.generics.where_clause.has_value();
  Lookahead la(c);
  if (la.peek_if(c.peek() && c.peek()->is_group(Delimiter::Brace), "`{`")) {
    return fields(g, c.next(), Fields::Kind::Named, d.fields);
  }
  if (!has_where && la.peek_if(c.peek() && c.peek()->is_group(Delimiter::Parenthesis), "`(`")) {
    return fields(g, c.next(), Fields::Kind::Unnamed, d.fields) &&
           g.where_clause(c, d.generics.where_clause) && g.expect_punct(c, ";");
  }
  if (la.peek_punct(";", "`;`")) {
    c.punct(";");
    d.fields.kind = Fields::Kind::Unit;
    return true;
  }
  return g.fail(la.error());
}

bool braced_body(Grammar& g, Cursor& c, DeriveInput& d) {
  if (!g.where_clause(c, d.generics.where_clause)) return false;
  const Token* body = c.group(Delimiter::Brace);
  if (!body) return g.expected(c, "`{`");
  if (d.kind == DeriveInput::Kind::Enum) return variants(g, body, d.variants);
  return fields(g, body, Fields::Kind::Named, d.fields);
}

bool declaration(Grammar& g, Cursor& c, DeriveInput& d) {
  if (!g.outer_attributes(c, d.attrs)) return false;
  d.vis = visibility(c);
  Lookahead la(c);
  if (la.peek_keyword("struct", "`struct`")) {
    d.kind = DeriveInput::Kind::Struct;
  } else if (la.peek_keyword("enum", "`enum`")) {
    d.kind = DeriveInput::Kind::Enum;
  } else if (la.peek_keyword("union", "`union`")) {
    d.kind = DeriveInput::Kind::Union;
  } else {
    return g.fail(la.error());
  }
  c.next();
  if (!is_plain_ident(c.peek())) return g.expected(c, "identifier");
  d.ident = c.ident();
  if (!g.generics(c, d.generics)) return false;
  bool body = d.kind == DeriveInput::Kind::Struct ? struct_body(g, c, d) : braced_body(g, c, d);
  return body && g.expect_end(c);
}

}  // namespace

Result<DeriveInput> derive_input(TokenRange tokens, Span end_span) {
  Cursor c(tokens, end_span);
  Grammar g;
  DeriveInput d;
  if (!declaration(g, c, d)) return std::move(g.error);
  d.tokens = tokens;
  return d;
}

}  // namespace mistrel::parse
