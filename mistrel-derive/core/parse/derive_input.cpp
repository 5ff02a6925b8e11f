#include <utility>

#include "parse/grammar.h"
#include "parse/parse.h"

namespace mistrel::parse {

TokenRange visibility(Cursor& c) {
  // Without a visibility the cursor stays put: what follows may be a `$ty`
  // fragment, which is not to be seen through.
  const Token* start = c.pos();
  if (c.peek_keyword("pub") || c.peek_keyword("crate")) start = c.mark();
  if (c.keyword("pub")) {
    // `(crate)`, `(self)`, `(super)` or `(in path)` after `pub`; anything
    // else in parentheses is not part of the visibility:
    // `struct S(pub (u8, u16));`.
    const Token* g = c.peek();
    if (!g || !g->is_group(Delimiter::Parenthesis)) return c.since(start);
    Cursor inner = Cursor::inside(g);
    bool restriction = false;
    if (inner.keyword("in")) {
      Grammar path;
      restriction = path.skip_path(inner, Depth{}) && inner.eof();
    } else if (inner.keyword("crate") || inner.keyword("self") || inner.keyword("super")) {
      restriction = inner.eof();
    }
    if (restriction) c.next();
  } else if (c.peek_keyword("crate")) {
    Cursor after = c;
    after.next();
    if (!after.peek_punct("::")) c = after;
  }
  return c.since(start);
}

namespace {

// `= expression` after a field or a variant, the expression's tokens in
// `value`; nothing when the next token is no `=`. The compiler has parsed
// the expression; what matters here is where it ends, at the `,` that
// follows it at its own level or at the end, so the commas of generic
// arguments (`<T as Tr<A, B>>::X`, `f::<A, B>()`, `x as S<A, B>`) and of
// closure parameters (`|a, b| a + b`) must not end it.
bool assigned_expression(Grammar& g, Cursor& c, TokenRange& value) {
  if (!c.peek_alone('=')) return true;
  c.punct("=");
  const Token* start = c.pos();  // an `$expr` fragment stays whole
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
    } else if (peek_turbofish(c)) {
      c.punct("::");
      if (!g.skip_angle_arguments(c, depth)) return false;
      operand = true;
    } else if (c.peek_keyword("as")) {
      c.next();
      if (!g.skip_type(c, depth, false)) return false;
      operand = true;
    } else if (c.peek_keyword("for") && c.peek_nth(1) && c.peek_nth(1)->is_punct('<')) {
      c.next();  // `for<'a> |x: &'a u8| ...`
      if (!g.binder_params(c, depth)) return false;
    } else if (t->is_punct('|') && !operand) {
      // A closure's head, `|a, (b, c): (u8, u8)| ...` or `|| ...`, up to
      // its body.
      if (!c.punct("||")) {
        c.punct("|");
        while (!c.eof() && !c.peek_punct("|")) {
          const Token* param = c.peek_tree();
          if (param && param->is_group(Delimiter::None)) {
            c.tree();  // a `$pat` fragment, `a | b` included
          } else if (c.peek_alone(':')) {
            c.punct(":");
            if (!g.skip_type(c, depth, true)) return false;
          } else if (peek_turbofish(c)) {
            c.punct("::");
            if (!g.skip_angle_arguments(c, depth)) return false;
          } else {
            c.next();
          }
        }
        if (!g.expect_punct(c, "|")) return false;
      }
      if (c.punct("->") && !g.skip_type(c, depth, false)) return false;
    } else if (c.peek_lifetime()) {
      c.lifetime();  // a label
      operand = true;
    } else if (t->is_punct('<') || t->is_punct('|')) {  // `a < b`, `1 << 2`, `a || b`
      if (!c.punct("<<") && !c.punct("||")) c.next();
      operand = false;
    } else {
      c.next();
      // Whether `t` ends an operand: not an operator, nor a keyword such as
      // `return` or `move`, after which `<` opens a qualified path
      // (`return <T>::X`) and `|` a closure (`move |a, b| a`).
      if (t->is_literal() || (t->is_group() && !t->is_group(Delimiter::None))) {
        operand = true;
      } else if (t->is_punct()) {
        operand = t->ch == '?';
      } else {
        operand = t->raw() || t->is_word("true") || t->is_word("false") ||
                  (!is_keyword(t->text) && !t->is_word("async"));
      }
    }
  }
  value = c.since(start);
  return !value.empty() || g.expected(c, "expression");
}

// `{ a: A, b: B }` or `(A, B)`, a trailing comma allowed.
bool fields(Grammar& g, const Token* group, Fields& fs) {
  bool named = group->is_group(Delimiter::Brace);
  fs.kind = named ? Fields::Kind::Named : Fields::Kind::Unnamed;
  fs.group = group;
  Cursor c = Cursor::inside(group);
  while (!c.eof()) {
    Field& f = fs.fields.emplace_back();
    const Token* start = c.pos();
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
    TokenRange value;
    if ((named && !assigned_expression(g, c, value)) || !g.comma_or_end(c)) return false;
  }
  return true;
}

// The words of the declaration kinds, in the order of `DeriveInput::Kind`.
constexpr std::string_view kDeclarationWords[] = {"struct", "enum", "union"};

bool declaration(Grammar& g, Cursor& c, DeriveInput& d) {
  if (!g.outer_attributes(c, d.attrs)) return false;
  d.vis = visibility(c);
  size_t kind = 0;
  while (kind < std::size(kDeclarationWords) && !c.peek_keyword(kDeclarationWords[kind])) ++kind;
  if (kind == std::size(kDeclarationWords)) {
    return g.expected(c, "one of: `struct`, `enum`, `union`");
  }
  d.kind = static_cast<DeriveInput::Kind>(kind);
  c.next();
  if (!is_plain_ident(c.peek())) return g.expected(c, "identifier");
  d.ident = c.ident();
  // A where clause may stand before the body of each kind (a tuple struct
  // has one after its fields instead).
  if (!g.generics(c, d.generics) || !g.where_clause(c, d.generics.where_clause)) return false;
  const Token* brace = c.group(Delimiter::Brace);
  bool body = true;
  if (d.kind == DeriveInput::Kind::Struct && !brace) {
    // `( ... ) where ...;` or `;`, when not `{ ... }`.
    bool has_where = d.generics.where_clause.has_value();
    const Token* paren = has_where ? nullptr : c.group(Delimiter::Parenthesis);
    if (paren) {
      body = fields(g, paren, d.fields) && g.where_clause(c, d.generics.where_clause) &&
             g.expect_punct(c, ";");
    } else if (c.punct(";")) {
      d.fields.kind = Fields::Kind::Unit;
    } else {
      return g.expected(c, has_where ? "one of: `{`, `;`" : "one of: `{`, `(`, `;`");
    }
  } else if (!brace) {
    return g.expected(c, "`{`");
  } else if (d.kind != DeriveInput::Kind::Enum) {
    body = fields(g, brace, d.fields);
  } else {
    Cursor inner = Cursor::inside(brace);
    while (!inner.eof()) {
      Variant& v = d.variants.emplace_back();
      const Token* start = inner.mark();
      if (!g.outer_attributes(inner, v.attrs)) return false;
      // The compiler rejects `pub` on a variant itself; it is no reason to stop.
      visibility(inner);
      if (!is_plain_ident(inner.peek())) return g.expected(inner, "identifier");
      v.ident = inner.ident();
      const Token* fs = inner.peek();
      if (fs && (fs->is_group(Delimiter::Brace) || fs->is_group(Delimiter::Parenthesis)) &&
          !fields(g, inner.next(), v.fields)) {
        return false;
      }
      if (!assigned_expression(g, inner, v.discriminant)) return false;
      v.tokens = inner.since(start);
      if (!g.comma_or_end(inner)) return false;
    }
  }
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
