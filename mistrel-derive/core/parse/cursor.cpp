/*
 * Walks a range of the flat token stream for the parser, looking through invisible groups as if
 * their contents stood in the open. Peeking never moves the position. The calls that ask for a
 * particular token move past it on a match and otherwise leave the position alone, so a caller can
 * try alternatives in turn. Errors fall on the next visible token, or on `end_span_` when the
 * input is used up.
 */
#include "parse/cursor.h"

#include "parse/parse.h"

namespace mistrel::parse {
namespace {

// An invisible group's contents follow its header in the flat stream, so
// seeing through a group is stepping over its header.
const Token* first_visible(const Token* p, const Token* end) {
  while (p < end && p->is_group(Delimiter::None)) ++p;
  return p < end ? p : nullptr;
}

}  // namespace

void Cursor::see_through() {
  while (pos_ < end_ && pos_->is_group(Delimiter::None)) ++pos_;
}

const Token* Cursor::peek() const { return first_visible(pos_, end_); }

const Token* Cursor::peek_nth(size_t n) const {
  const Token* p = first_visible(pos_, end_);
  // Steps by whole trees, so a visible group counts once: in `#[a] x`, 0 is `#`, 1 the bracket and
  // 2 `x`.
  for (; p && n > 0; --n) p = first_visible(next_tree(p), end_);
  return p;
}

Span Cursor::span() const {
  const Token* t = peek();
  return t ? t->span : end_span_;
}

const Token* Cursor::tree() {
  // Takes what is next as it stands, an invisible group whole; `next` opens such groups first.
  if (pos_ >= end_) return nullptr;
  const Token* t = pos_;
  pos_ = next_tree(t);
  return t;
}

const Token* Cursor::next() {
  see_through();
  return tree();
}

const Token* Cursor::ident() {
  const Token* t = peek();
  if (!t || !t->is_ident()) return nullptr;
  // Counted from `t`, not `pos_`, as headers may have been skipped on the way.
  pos_ = t + 1;
  return t;
}

const Token* Cursor::keyword(std::string_view word) {
  const Token* t = peek();
  if (!t || !t->is_word(word)) return nullptr;
  pos_ = t + 1;
  return t;
}

bool Cursor::peek_keyword(std::string_view word) const {
  const Token* t = peek();
  return t && t->is_word(word);
}

const Token* Cursor::keyword(const char* word) { return keyword(std::string_view(word)); }

bool Cursor::peek_keyword(const char* word) const { return peek_keyword(std::string_view(word)); }

// Where `op` ends when it starts at the next token; nullptr if it does not.
static const Token* match_punct(const Token* p, const Token* end, std::string_view op) {
  for (size_t i = 0; i < op.size(); ++i) {
    p = first_visible(p, end);
    if (!p || !p->is_punct(op[i])) return nullptr;
    // All but the last character must be Joint, so `: :` is not `::`. The last one's spacing is
    // not looked at, so `=` also matches the start of `==`; `peek_alone` tells those apart.
    if (i + 1 < op.size() && p->spacing() != Spacing::Joint) return nullptr;
    ++p;
  }
  return p;
}

bool Cursor::peek_punct(std::string_view op) const {
  // An empty `op` would match anywhere and take nothing.
  return !op.empty() && match_punct(pos_, end_, op) != nullptr;
}

bool Cursor::punct(std::string_view op) {
  const Token* after = op.empty() ? nullptr : match_punct(pos_, end_, op);
  if (!after) return false;
  pos_ = after;
  return true;
}

bool Cursor::peek_punct(const char* op) const { return peek_punct(std::string_view(op)); }

bool Cursor::punct(const char* op) { return punct(std::string_view(op)); }

bool Cursor::peek_alone(char ch) const {
  static constexpr char kLonger[][2] = {{'=', '='}, {'=', '>'}, {':', ':'},
                                        {'+', '='}, {'<', '='}, {'!', '='}};
  const Token* t = peek();
  if (!t || !t->is_punct(ch)) return false;
  const Token* next = first_visible(t + 1, end_);
  // Only a pair in the table counts as a longer operator: `=` joined to `=` is not alone, while
  // `=` joined to `&` is.
  if (t->spacing() != Spacing::Joint || !next || !next->is_punct()) return true;
  for (const char* op : kLonger) {
    if (op[0] == ch && op[1] == next->ch) return false;
  }
  return true;
}

bool Cursor::peek_lifetime() const {
  const Token* t = peek();
  if (!t || !t->is_punct('\'') || t->spacing() != Spacing::Joint) return false;
  const Token* name = first_visible(t + 1, end_);
  return name && name->is_ident();
}

const Token* Cursor::lifetime() {
  if (!peek_lifetime()) return nullptr;
  const Token* t = peek();
  // `peek_lifetime` has found the name, so this cannot be null. The quote is returned, and the
  // position ends up behind the name.
  pos_ = first_visible(t + 1, end_) + 1;
  return t;
}

const Token* Cursor::group(Delimiter d) {
  const Token* t = peek();
  // `peek` looks through invisible groups, so one could never be found here.
  if (d == Delimiter::None || !t || !t->is_group(d)) return nullptr;
  pos_ = next_tree(t);
  return t;
}

Diagnostic Cursor::error(std::string_view message) const {
  // The message continues the sentence: with `expected`, this reads "unexpected end of input,
  // expected identifier".
  if (eof()) {
    Text m = "unexpected end of input, ";
    m += message;
    return Diagnostic::at(end_span_, std::move(m));
  }
  return Diagnostic::at(span(), message);
}

Diagnostic Cursor::expected(std::string_view what) const {
  Text m = "expected ";
  m += what;
  return error(m);
}

Result<void> Cursor::expect_punct(std::string_view op) {
  if (punct(op)) return {};
  Text m = "expected `";
  m += op;
  m += '`';
  return error(m);
}

}  // namespace mistrel::parse
