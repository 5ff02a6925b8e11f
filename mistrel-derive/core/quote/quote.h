#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "token/span.h"
#include "token/token.h"

// The builder that emits tokens. Call sites read like the Rust they emit:
//
//   Quote q;
//   q.code("#[automatically_derived] impl").tokens(impl_generics)
//    .code("::core::fmt::Display for").tokens(ty)
//    .braced([&](Quote& body) { body.code("fn fmt(&self) {}"); });
//
// `code` appends our own fixed text, every token at the call site; `code_at`
// gives every token one span instead. Fixed text is lexed once per distinct
// string and reused. Text that does not lex is a bug of ours: the golden
// tests catch it, and the builder records an internal error (see `failed`)
// instead of aborting.
namespace mistrel::quote {

// A free `to_tokens(x, out)`, found beside `x`'s type. Inside `Quote` the
// member of that name would hide it.
template <class T>
auto free_to_tokens(const T& x, TokenStream& out) -> decltype(to_tokens(x, out)) {
  return to_tokens(x, out);
}

class Quote;

// What a group's contents are written by: any `void(Quote&)` callable,
// borrowed for the call. Not a template of the builder's methods, so that
// each lambda costs one small trampoline rather than a copy of the group
// logic.
class Body {
 public:
  template <class F>
  Body(const F& f) : f_(&f), call_(&trampoline<F>) {}
  void operator()(Quote& q) const { call_(f_, q); }

 private:
  template <class F>
  static void trampoline(const void* f, Quote& q) {
    (*static_cast<const F*>(f))(q);
  }
  const void* f_;
  void (*call_)(const void*, Quote&);
};

class Quote {
 public:
  Quote() = default;

  // Fixed text. Pass string literals (or other text of static lifetime): the
  // cache keys on the text's address.
  Quote& code(std::string_view fixed);
  Quote& code_at(Span span, std::string_view fixed);

  // Anything with `to_tokens(TokenStream&)` as a member or a free function,
  // a TokenStream, a TokenRange, or a single Token. A group token brings its
  // whole tree, so it must be an entry of a stream (what cursors hand out).
  Quote& tokens(const TokenStream& s);
  Quote& tokens(TokenRange r);
  Quote& tokens(const Token& t);
  template <class T>
  auto tokens(const T& x) -> decltype(x.to_tokens(std::declval<TokenStream&>()), *this) {
    x.to_tokens(out_);
    return *this;
  }
  template <class T>
  auto tokens(const T& x) -> decltype(free_to_tokens(x, std::declval<TokenStream&>()), *this) {
    free_to_tokens(x, out_);
    return *this;
  }

  // One identifier (made now: text is interned) or literal.
  Quote& ident(std::string_view text, Span span, bool raw = false);
  Quote& ident(std::string_view text);  // at the call site
  Quote& punct(char ch, Spacing spacing = Spacing::Alone);
  Quote& punct_at(Span span, char ch, Spacing spacing = Spacing::Alone);
  Quote& literal(std::string_view text, Span span);
  // An unsuffixed integer literal.
  Quote& integer(size_t value, Span span);

  // A delimited group whose contents `body` writes; the spans of the
  // delimiters are the call site, or `span` for the `_at` forms.
  Quote& group(Delimiter d, Body body);
  Quote& group_at(Delimiter d, Span span, Body body);
  Quote& braced(Body body);
  Quote& parenthesized(Body body);
  Quote& bracketed(Body body);

  // Items with `sep` (fixed text) between them: `q.separated(arms, ",")`.
  // `terminated` puts `sep` after each, the last one too.
  template <class C>
  Quote& separated(const C& items, std::string_view sep) {
    bool first = true;
    for (const auto& x : items) {
      if (!first) code(sep);
      first = false;
      tokens(x);
    }
    return *this;
  }
  template <class C>
  Quote& terminated(const C& items, std::string_view sep) {
    for (const auto& x : items) tokens(x).code(sep);
    return *this;
  }

  // The first internal error met while lexing fixed text, if any.
  bool failed() const { return failed_; }

  TokenStream& stream() { return out_; }
  TokenStream take() { return std::move(out_); }
  void to_tokens(TokenStream& out) const { out.append(out_); }

 private:
  TokenStream out_;
  bool failed_ = false;
};

// `n` in decimal: the text of an unsuffixed integer literal, or the digits
// of a generated name such as `_12`.
std::string decimal(uint64_t n);

// Fixed text that failed to lex anywhere since the last call: the entry
// checks this once per derive and reports an internal error.
bool take_fixed_text_failure();

}  // namespace mistrel::quote
