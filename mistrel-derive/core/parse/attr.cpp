#include "parse/attr.h"

#include <utility>

#include "parse/grammar.h"
#include "parse/parse.h"

namespace mistrel::parse {
namespace {

// The path inside the brackets: `a`, `a::b`, `::a`. Keywords are fine
// here (`#[crate::x]`, `#[type_length_limit]` are all just names).
bool attribute_path(Grammar& g, Cursor& c, Attribute& a) {
  c.see_through();
  Cursor start = c;
  bool leading_colon = c.punct("::");
  size_t segments = 0;
  const Token* first = nullptr;
  do {
    const Token* id = c.ident();
    if (!id) return g.expected(c, "identifier");
    if (!first) first = id;
    ++segments;
  } while (c.punct("::"));
  a.path = c.since(start);
  if (!leading_colon && segments == 1 && !first->raw()) a.name = first;
  return true;
}

// After the path: nothing, one delimited group, or `=` and a value.
bool attribute_input(Grammar& g, Cursor& c, Attribute& a) {
  if (c.eof()) {
    a.style = Attribute::Style::Bare;
    return true;
  }
  const Token* t = c.peek();
  if (t->is_group()) {
    a.style = Attribute::Style::List;
    a.args = c.next();
    return g.expect_end(c);
  }
  if (t->is_punct('=')) {
    a.style = Attribute::Style::NameValue;
    a.eq = t;
    c.punct("=");
    c.see_through();
    if (c.eof()) return g.expected(c, "expression");
    a.value = {c.pos(), c.end()};
    return true;
  }
  return g.fail(c.error("unexpected token in attribute"));
}

}  // namespace

bool Grammar::outer_attributes(Cursor& c, List<Attribute>& out) {
  while (c.peek_punct("#")) {
    const Token* bracket = c.peek_nth(1);
    if (!bracket || !bracket->is_group(Delimiter::Bracket)) break;  // `#!` is an inner attribute
    c.see_through();
    Cursor start = c;
    Attribute& a = out.emplace_back();
    a.pound = c.next();
    a.bracket = c.group(Delimiter::Bracket);
    a.tokens = c.since(start);
    Cursor inner = Cursor::inside(a.bracket);
    if (!attribute_path(*this, inner, a) || !attribute_input(*this, inner, a)) return false;
  }
  return true;
}

Result<void> require_path_only(const Attribute& a) {
  if (a.style == Attribute::Style::Bare) return {};
  Span at = a.style == Attribute::Style::List ? a.args->open : a.eq->span;
  return Diagnostic::at(at, "unexpected token in attribute");
}

Result<Cursor> list_arguments(const Attribute& a) {
  if (a.style == Attribute::Style::List) return Cursor::inside(a.args);
  bool bare = a.style == Attribute::Style::Bare;
  Text m = bare ? "expected attribute arguments in parentheses: #[" : "expected parentheses: #[";
  render(a.path, m);
  m += "(...)]";
  if (bare) return Diagnostic::spanning(a.path, std::move(m));
  return Diagnostic::at(a.eq->span, std::move(m));
}

}  // namespace mistrel::parse
