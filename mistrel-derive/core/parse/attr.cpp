/*
 * Reads a run of `#[...]` attributes, sorting each by what follows its path, and checks that form
 * for readers that accept only one. The outer cursor steps over the whole bracket group while a
 * second cursor walks its contents. An attribute joins the list before it is parsed, so after a
 * failure the last element may be half filled.
 */
#include "parse/attr.h"

#include <utility>

#include "parse/grammar.h"
#include "parse/parse.h"

namespace mistrel::parse {
bool Grammar::outer_attributes(Cursor& c, List<Attribute>& out) {
  while (c.peek_punct("#")) {
    // Looks past the `#` without taking it, so stopping here leaves it for the caller.
    const Token* bracket = c.peek_nth(1);
    if (!bracket || !bracket->is_group(Delimiter::Bracket)) break;  // `#!` is an inner attribute
    const Token* start = c.mark();
    Attribute& a = out.emplace_back();
    a.pound = c.next();
    a.bracket = c.group(Delimiter::Bracket);
    a.tokens = c.since(start);
    Cursor inner = Cursor::inside(a.bracket);
    // The path inside the brackets: `a`, `a::b`, `::a`. Keywords are fine
    // here (`#[crate::x]`, `#[type_length_limit]` are all just names).
    const Token* path_start = inner.mark();
    bool leading_colon = inner.punct("::");
    size_t segments = 0;
    const Token* first = nullptr;
    do {
      const Token* id = inner.ident();
      if (!id) return expected(inner, "identifier");
      if (!first) first = id;
      ++segments;
    } while (inner.punct("::"));
    a.path = inner.since(path_start);
    // Only a lone, plain segment gets a name. `a::source`, `::source` and `r#source` leave it
    // null, so they cannot pass for `source`.
    if (!leading_colon && segments == 1 && !first->raw()) a.name = first;
    // After the path: nothing, one delimited group, or `=` and a value.
    const Token* t = inner.peek();
    if (!t) {
      a.style = Attribute::Style::Bare;
    } else if (t->is_group()) {
      a.style = Attribute::Style::List;
      a.args = inner.next();
      if (!expect_end(inner)) return false;
    } else if (t->is_punct('=')) {
      a.style = Attribute::Style::NameValue;
      a.eq = t;
      inner.punct("=");
      // Moves past invisible group headers, so the value's range starts at a visible token.
      inner.see_through();
      if (inner.eof()) return expected(inner, "expression");
      a.value = {inner.pos(), inner.end()};
    } else {
      return fail(inner.error("unexpected token in attribute"));
    }
  }
  return true;
}

Result<void> require_path_only(const Attribute& a) {
  if (a.style == Attribute::Style::Bare) return {};
  // Bare has returned above, so either `args` or `eq` is set.
  Span at = a.style == Attribute::Style::List ? a.args->open : a.eq->span;
  return Diagnostic::at(at, "unexpected token in attribute");
}

Result<Cursor> list_arguments(const Attribute& a) {
  if (a.style == Attribute::Style::List) return Cursor::inside(a.args);
  bool bare = a.style == Attribute::Style::Bare;
  Text m = bare ? "expected attribute arguments in parentheses: #[" : "expected parentheses: #[";
  // Written from the path, as `name` is null for `a::b`.
  render(a.path, m);
  m += "(...)]";
  if (bare) return Diagnostic::spanning(a.path, std::move(m));
  return Diagnostic::at(a.eq->span, std::move(m));
}

}  // namespace mistrel::parse
