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
    Result<Path> p = path(inner, Depth{});
    return p && inner.eof();
  }
  if (!inner.keyword("crate") && !inner.keyword("self") && !inner.keyword("super")) return false;
  return inner.eof();
}

}  // namespace

Result<TokenRange> visibility(Cursor& c) {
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
        Type ty;
        if (!g.type(c, depth, true, ty)) return false;
      } else if (c.peek_punct("::") && c.peek_nth(2) && c.peek_nth(2)->is_punct('<')) {
        c.punct("::");
        PathArguments args;
        if (!g.angle_arguments(c, depth, args)) return false;
      } else {
        c.next();
      }
    }
    if (!g.expect_punct(c, "|")) return false;
  }
  if (!c.punct("->")) return true;
  Type ret;
  return g.type(c, depth, false, ret);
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
      PathArguments args;
      if (!g.angle_arguments(c, depth, args)) return false;
      operand = true;
    } else if (t->is_word("as")) {
      c.next();
      Type ty;
      if (!g.type(c, depth, false, ty)) return false;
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

Result<Field> field(Cursor& c, bool named) {
  Cursor start = c;
  Field f;
  Result<Vec<Attribute>> attrs = outer_attributes(c);
  if (!attrs) return std::move(attrs).error();
  f.attrs = *std::move(attrs);
  Result<TokenRange> vis = visibility(c);
  if (!vis) return std::move(vis).error();
  f.vis = *vis;
  if (named) {
    // `unsafe a: u8`, an unsafe field.
    if (c.peek_keyword("unsafe") && is_plain_ident(c.peek_nth(1))) c.next();
    if (!is_plain_ident(c.peek())) return c.expected("identifier");
    f.ident = c.ident();
    if (Result<void> colon = c.expect_punct(":"); !colon) return std::move(colon).error();
  }
  Result<Type> ty = type(c, Depth{});
  if (!ty) return std::move(ty).error();
  f.ty = *std::move(ty);
  f.tokens = c.since(start);
  // `a: u8 = 3`, a default value.
  if (named && c.peek_punct("=") && !c.peek_punct("==") && !c.peek_punct("=>")) {
    c.punct("=");
    Cursor value = c;
    Grammar g;
    if (!expression(g, c)) return std::move(g.error);
    if (c.since(value).empty()) return c.expected("expression");
  }
  return f;
}

// `{ a: A, b: B }` or `(A, B)`, a trailing comma allowed.
Result<Fields> fields(const Token* group, Fields::Kind kind) {
  Fields fs;
  fs.kind = kind;
  fs.group = group;
  Cursor c = Cursor::inside(group);
  while (!c.eof()) {
    Result<Field> f = field(c, kind == Fields::Kind::Named);
    if (!f) return std::move(f).error();
    fs.fields.push_back(*std::move(f));
    if (c.eof()) break;
    if (Result<void> comma = c.expect_punct(","); !comma) return std::move(comma).error();
  }
  return fs;
}

Result<Variant> variant(Cursor& c) {
  c.see_through();
  Cursor start = c;
  Variant v;
  Result<Vec<Attribute>> attrs = outer_attributes(c);
  if (!attrs) return std::move(attrs).error();
  v.attrs = *std::move(attrs);
  // The compiler rejects `pub` on a variant itself; it is no reason to stop.
  if (Result<TokenRange> vis = visibility(c); !vis) return std::move(vis).error();
  if (!is_plain_ident(c.peek())) return c.expected("identifier");
  v.ident = c.ident();
  const Token* g = c.peek();
  if (g && g->is_group(Delimiter::Brace)) {
    Result<Fields> fs = fields(c.next(), Fields::Kind::Named);
    if (!fs) return std::move(fs).error();
    v.fields = *std::move(fs);
  } else if (g && g->is_group(Delimiter::Parenthesis)) {
    Result<Fields> fs = fields(c.next(), Fields::Kind::Unnamed);
    if (!fs) return std::move(fs).error();
    v.fields = *std::move(fs);
  }
  if (c.peek_punct("=") && !c.peek_punct("==") && !c.peek_punct("=>")) {
    c.punct("=");
    Cursor start_expr = c;  // an `$expr` fragment stays whole
    Grammar g;
    if (!expression(g, c)) return std::move(g.error);
    v.discriminant = c.since(start_expr);
    if (v.discriminant.empty()) return c.expected("expression");
  }
  v.tokens = c.since(start);
  return v;
}

Result<Vec<Variant>> variants(const Token* body) {
  Vec<Variant> vs;
  Cursor c = Cursor::inside(body);
  while (!c.eof()) {
    Result<Variant> v = variant(c);
    if (!v) return std::move(v).error();
    vs.push_back(*std::move(v));
    if (c.eof()) break;
    if (Result<void> comma = c.expect_punct(","); !comma) return std::move(comma).error();
  }
  return vs;
}

Result<void> where_into(Cursor& c, Generics& g) {
  Result<Maybe<WhereClause>> w = where_clause(c);
  if (!w) return std::move(w).error();
  if (*w) g.where_clause = std::move(**w);
  return {};
}

// `{ ... }`, `( ... ) where ...;`, or `;`, a where clause before the first
// or the last.
Result<void> struct_body(Cursor& c, DeriveInput& d) {
  if (Result<void> w = where_into(c, d.generics); !w) return w;
  bool has_where = d.generics.where_clause.has_value();
  Lookahead la(c);
  if (la.peek_if(c.peek() && c.peek()->is_group(Delimiter::Brace), "`{`")) {
    Result<Fields> fs = fields(c.next(), Fields::Kind::Named);
    if (!fs) return std::move(fs).error();
    d.fields = *std::move(fs);
    return {};
  }
  if (!has_where && la.peek_if(c.peek() && c.peek()->is_group(Delimiter::Parenthesis), "`(`")) {
    Result<Fields> fs = fields(c.next(), Fields::Kind::Unnamed);
    if (!fs) return std::move(fs).error();
    d.fields = *std::move(fs);
    if (Result<void> w = where_into(c, d.generics); !w) return w;
    return c.expect_punct(";");
  }
  if (la.peek_punct(";", "`;`")) {
    c.punct(";");
    d.fields.kind = Fields::Kind::Unit;
    return {};
  }
  return la.error();
}

Result<void> braced_body(Cursor& c, DeriveInput& d) {
  if (Result<void> w = where_into(c, d.generics); !w) return w;
  const Token* body = c.group(Delimiter::Brace);
  if (!body) return c.expected("`{`");
  if (d.kind == DeriveInput::Kind::Enum) {
    Result<Vec<Variant>> vs = variants(body);
    if (!vs) return std::move(vs).error();
    d.variants = *std::move(vs);
    return {};
  }
  Result<Fields> fs = fields(body, Fields::Kind::Named);
  if (!fs) return std::move(fs).error();
  d.fields = *std::move(fs);
  return {};
}

Result<void> declaration(Cursor& c, DeriveInput& d) {
  Result<Vec<Attribute>> attrs = outer_attributes(c);
  if (!attrs) return std::move(attrs).error();
  d.attrs = *std::move(attrs);
  Result<TokenRange> vis = visibility(c);
  if (!vis) return std::move(vis).error();
  d.vis = *vis;
  Lookahead la(c);
  if (la.peek_keyword("struct", "`struct`")) {
    d.kind = DeriveInput::Kind::Struct;
  } else if (la.peek_keyword("enum", "`enum`")) {
    d.kind = DeriveInput::Kind::Enum;
  } else if (la.peek_keyword("union", "`union`")) {
    d.kind = DeriveInput::Kind::Union;
  } else {
    return la.error();
  }
  c.next();
  if (!is_plain_ident(c.peek())) return c.expected("identifier");
  d.ident = c.ident();
  Result<Generics> g = generics(c);
  if (!g) return std::move(g).error();
  d.generics = *std::move(g);
  Result<void> body = d.kind == DeriveInput::Kind::Struct ? struct_body(c, d) : braced_body(c, d);
  if (!body) return body;
  if (!c.eof()) return c.error("unexpected token");
  return {};
}

}  // namespace

Result<DeriveInput> derive_input(TokenRange tokens, Span end_span) {
  Cursor c(tokens, end_span);
  DeriveInput d;
  if (Result<void> r = declaration(c, d); !r) return std::move(r).error();
  d.tokens = tokens;
  return d;
}

}  // namespace mistrel::parse
