#include "parse/attr.h"

#include <utility>

#include "parse/grammar.h"
#include "parse/parse.h"
#include "token/words.h"

namespace mistrel::parse {
bool Grammar::outer_attributes(Cursor& c, List<Attribute>& out) {
  while (c.peek_punct("#")) {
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
  Span at = a.style == Attribute::Style::List ? a.args->open : a.eq->span;
  return Diagnostic::at(at, "unexpected token in attribute");
}

namespace {

// An attribute's path as a message shows it, as `render` writes it: `a::b`,
// `::a`, `r#a`, `crate::a`, and `type ::a`, a keyword set apart from the
// `::` after it. Invisible groups are read through, but a `::` that one
// parts (`:` ends a fragment, `:` follows it) is two lone `:`, which set
// apart what follows them, as a keyword does: `a:: b`.
void write_path(TokenRange path, Text& out) {
  enum { kStart, kName, kApart, kPathSep } prev = kStart;
  for (const Token* t = path.begin; t < path.end; ++t) {
    if (t->is_group()) continue;
    if (t->is_punct()) {
      bool pair = t->spacing() == Spacing::Joint && t + 1 < path.end && t[1].is_punct(':');
      for (const Token* g = path.begin; pair && g < t; ++g)
        pair = g + g->size != t || !g->is_group();
      if (pair && prev == kApart) out += ' ';
      out += pair ? "::" : ":";
      prev = pair ? kPathSep : kApart;
      t += pair;
      continue;
    }
    if (prev == kName || prev == kApart) out += ' ';
    bool keyword = false;
    if (t->raw()) {
      out += "r#";
    } else if (prev != kPathSep) {
      // Strict keywords but `true` and `false`, and `async`, `dyn` and
      // `yield`; never `self`, `crate` and the like.
      uint8_t kinds = words::kinds(t->text);
      bool odd = words::one_of(t->text, {"true", "false", "async", "dyn", "yield"});
      keyword = !(kinds & words::kNeverRaw) && ((kinds & words::kStrict) != 0) != odd;
    }
    out += t->text;
    prev = keyword ? kApart : kName;
  }
}

}  // namespace

Result<Cursor> list_arguments(const Attribute& a) {
  if (a.style == Attribute::Style::List) return Cursor::inside(a.args);
  bool bare = a.style == Attribute::Style::Bare;
  Text m = bare ? "expected attribute arguments in parentheses: #[" : "expected parentheses: #[";
  write_path(a.path, m);
  m += "(...)]";
  if (bare) return Diagnostic::spanning(a.path, std::move(m));
  return Diagnostic::at(a.eq->span, std::move(m));
}

}  // namespace mistrel::parse
