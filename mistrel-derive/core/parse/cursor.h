#pragma once

#include <string_view>

#include "token/diagnostic.h"
#include "token/token.h"

namespace mistrel::parse {

// How deep a recursive parse may nest. Real code nests a handful of levels;
// past kMaxNesting we answer with one error rather than overflow the
// compiler's stack.
inline constexpr int kMaxNesting = 256;

struct Depth {
  int level = 0;
  bool exceeded() const { return level >= kMaxNesting; }
  Depth next() const { return Depth{level + 1}; }
};

// A position in a run of token trees. A cursor is a value: forking is a copy,
// adopting the fork is an assignment.
//
//   Cursor fork = c;
//   if (Result<Type> t = parse::type(fork, depth)) { c = fork; ... }
//
// The token accessors (`peek`, `ident`, `punct`, `literal`, ...) see through
// invisible groups, as the compiler's own parser does for macro fragments;
// `peek_tree` and `tree` do not, so a caller can take `$ty` as one group.
class Cursor {
 public:
  Cursor() = default;
  // `end_span` anchors "unexpected end of input": the closing delimiter of the
  // enclosing group, or the call site for a whole input.
  Cursor(TokenRange r, Span end_span) : pos_(r.begin), end_(r.end), end_span_(end_span) {}
  // The contents of the group at `g`, ending at its closing delimiter.
  static Cursor inside(const Token* g) { return Cursor(contents(g), g->close); }

  // The raw position (may be an invisible group's header).
  const Token* pos() const { return pos_; }
  const Token* end() const { return end_; }
  // Steps over invisible group headers, so that `pos()` and `since` start at
  // the first token seen through them.
  void see_through();
  Span end_span() const { return end_span_; }

  // No token left, invisible group headers seen through.
  bool eof() const { return peek() == nullptr; }
  // The next token with invisible group headers seen through; nullptr at the end.
  const Token* peek() const;
  // The token `n` tokens ahead (0 is `peek()`), seeing through invisible
  // groups and taking delimited groups whole; nullptr past the end.
  const Token* peek_nth(size_t n) const;
  // The next tree as it stands, an invisible group included; nullptr at the end.
  const Token* peek_tree() const { return pos_ < end_ ? pos_ : nullptr; }

  // The span of the next token, or `end_span()` at the end.
  Span span() const;

  // Consumes and returns the next tree as it stands (an invisible group is
  // taken whole); nullptr at the end.
  const Token* tree();
  // Consumes the next token seeing through invisible groups (a delimited
  // group is taken whole); nullptr at the end.
  const Token* next();

  // Any identifier, reserved words and raw identifiers included.
  const Token* ident();
  // The identifier spelled exactly `word`, not raw.
  const Token* keyword(std::string_view word);
  bool peek_keyword(std::string_view word) const;
  // `op` as consecutive punctuation, each but the last joint to the next:
  // `peek_punct("::")`, `punct("=>")`. The last one's spacing does not count.
  bool peek_punct(std::string_view op) const;
  bool punct(std::string_view op);
  // The same for a literal, which a call then passes as one pointer: the
  // parser has a hundred such calls.
  const Token* keyword(const char* word);
  bool peek_keyword(const char* word) const;
  bool peek_punct(const char* op) const;
  bool punct(const char* op);
  // `ch` as an operator of its own, not the first of `==`, `=>`, `::`, `+=`,
  // `<=` or `!=`: `peek_alone('=')` is `peek_punct("=")` but neither
  // `peek_punct("==")` nor `peek_punct("=>")`. (`<<` counts as a lone `<`.)
  bool peek_alone(char ch) const;
  // A `'` joint to an identifier; consumes both and returns the `'`.
  const Token* lifetime();
  bool peek_lifetime() const;
  const Token* literal();  // for the tests and the tools: parse/tools.cpp
  // A group with the given delimiter (not invisible); returns its header.
  const Token* group(Delimiter d);

  // The tokens from `from` up to this cursor's position, for recording the
  // extent of a node parsed between them.
  TokenRange since(const Cursor& from) const { return {from.pos_, pos_}; }
  TokenRange since(const Token* from) const { return {from, pos_}; }
  // Sees through invisible group headers and answers the position: where a
  // node parsed from here starts, for `since`.
  const Token* mark() {
    see_through();
    return pos_;
  }

  // "expected `op`" and friends, at the next token or at the end.
  Diagnostic error(std::string_view message) const;
  Diagnostic expected(std::string_view what) const;  // "expected WHAT"
  Result<void> expect_punct(std::string_view op);    // "expected `op`"

 private:
  const Token* pos_ = nullptr;
  const Token* end_ = nullptr;
  Span end_span_{};
};

// One-token lookahead that remembers what it tested, so that a failure can
// say "expected one of: string literal, `transparent`, `fmt`", or, at the
// end, "unexpected end of input, expected one of: ...". For the tests and the
// tools: defined in parse/tools.cpp, not shipped.
class Lookahead {
 public:
  explicit Lookahead(const Cursor& c) : c_(c) {}
  // Each test records `display` ("string literal", "`fmt`") as an alternative.
  bool peek_keyword(std::string_view word, std::string_view display);
  bool peek_punct(std::string_view op, std::string_view display);
  bool peek_string_literal();  // plain or raw string literal
  bool peek_if(bool holds, std::string_view display);
  Diagnostic error() const;

 private:
  const Cursor& c_;
  Vec<std::string_view> expected_;
};

}  // namespace mistrel::parse
