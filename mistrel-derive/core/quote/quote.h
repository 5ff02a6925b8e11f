#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <type_traits>
#include <utility>

#include "token/span.h"
#include "token/token.h"

// The builder that emits tokens. Call sites read like the Rust they emit:
//
//   Quote q;
//   q.fill("#[automatically_derived] impl $0 ::core::fmt::Display for $1 { $2 }",
//          {impl_generics, ty, body});
//
// `code` appends our own fixed text, every token at the call site; `code_at`
// gives every token one span instead. `fill` is fixed text with holes, `$0`
// to `$9`, each filled by one piece. Fixed text is lexed once per distinct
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

// What fills one hole of `Quote::fill`: tokens (a stream, a range, one
// tree), anything `Quote::tokens` takes, a `void(Quote&)` callable that
// writes the contents, fixed text, a nested template, or nothing. A piece
// borrows what it is made from, for the call it is passed to: two words,
// what it points at and the function that writes it, so that building one
// at a call site is two stores.
class Piece {
 public:
  // Fixed text and nested templates, as `fixed` and `fill` make them: a
  // piece points at one of these, which lives to the end of the expression
  // that made it.
  struct Fixed {
    std::string_view text;
  };
  struct Nested {
    std::string_view text;
    std::initializer_list<Piece> pieces;
    Span span;
    bool spanned;  // at `span` rather than the span of the one it fills
  };

  Piece() = default;
  Piece(const TokenRange& r) : x_(&r), write_(&write_range) {}
  Piece(const TokenStream& s) : x_(&s), write_(&write_stream) {}
  Piece(const Token& t) : x_(&t), write_(&write_tree) {}
  Piece(const Fixed& f) : x_(&f), write_(&write_fixed) {}
  Piece(const Nested& n) : x_(&n), write_(&write_nested) {}
  template <class T>
  Piece(const T& x) : x_(&x), write_(&write<T>) {}

  // Our fixed text, at the span of the template it fills.
  static Fixed fixed(std::string_view text) { return {text}; }
  // A template of its own, at the span of the one it fills. `pieces` must
  // outlive the piece: pass it in the same expression.
  static Nested fill(std::string_view text, std::initializer_list<Piece> pieces) {
    return {text, pieces, Span{}, false};
  }
  // The same at `span`, and so are the templates it holds.
  static Nested fill_at(Span span, std::string_view text, std::initializer_list<Piece> pieces) {
    return {text, pieces, span, true};
  }

 private:
  friend class Quote;
  // Writes `x` into `q` for a hole of a template at `span`, `depth` deep.
  using Writer = void (*)(const void* x, Quote& q, Span span, int depth);
  template <class T>
  static void write(const void* x, Quote& q, Span span, int depth);
  static void write_range(const void* x, Quote& q, Span span, int depth);
  static void write_stream(const void* x, Quote& q, Span span, int depth);
  static void write_tree(const void* x, Quote& q, Span span, int depth);
  static void write_fixed(const void* x, Quote& q, Span span, int depth);
  static void write_nested(const void* x, Quote& q, Span span, int depth);

  const void* x_ = nullptr;
  Writer write_ = nullptr;  // none: the hole stays empty
};

class Quote {
 public:
  Quote() = default;

  // Fixed text. Pass string literals (or other text of static lifetime): the
  // cache keys on the text's address.
  Quote& code(std::string_view fixed);
  Quote& code_at(Span span, std::string_view fixed);
  // A string literal comes as a pointer: one argument for the caller to
  // pass rather than a view to build at each of many call sites; the
  // length is counted here.
  Quote& code(const char* fixed);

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
  // (The small forms are inline: a unit pays only for those it uses.)
  Quote& ident(std::string_view text, Span span, bool raw = false) {
    out_.push_ident(intern(text), span, raw);
    return *this;
  }
  Quote& ident(std::string_view text) { return ident(text, call_site()); }  // at the call site
  Quote& punct(char ch, Spacing spacing = Spacing::Alone) {
    return punct_at(call_site(), ch, spacing);
  }
  Quote& punct_at(Span span, char ch, Spacing spacing = Spacing::Alone) {
    out_.push_punct(ch, spacing, span);
    return *this;
  }
  Quote& literal(std::string_view text, Span span) {
    out_.push_literal(intern(text), span);
    return *this;
  }
  // An unsuffixed integer literal.
  Quote& integer(size_t value, Span span);  // below

  // A delimited group whose contents `body` writes; the spans of the
  // delimiters are the call site, or `span` for the `_at` forms.
  Quote& group(Delimiter d, Body body) { return group_at(d, call_site(), body); }
  Quote& group_at(Delimiter d, Span span, Body body) {
    size_t g = open_at(d, span);
    body(*this);
    return close_at(g, span);
  }
  Quote& braced(Body body) { return group(Delimiter::Brace, body); }
  Quote& parenthesized(Body body) { return group(Delimiter::Parenthesis, body); }
  Quote& bracketed(Body body) { return group(Delimiter::Bracket, body); }
  // The same written in between, with no callable: what `open` returns is
  // passed to `close` once the contents are written.
  //   size_t g = q.open(Delimiter::Brace);
  //   ...
  //   q.close(g);
  size_t open(Delimiter d) { return open_at(d, call_site()); }
  size_t open_at(Delimiter d, Span span) { return out_.open_group(d, span); }
  Quote& close(size_t group) { return close_at(group, call_site()); }
  Quote& close_at(size_t group, Span span) {
    out_.close_group(group, span, span);
    return *this;
  }

  // Fixed text with holes: `$N` stands for `pieces[N]`, which may be used
  // any number of times, or not at all. The template's own tokens (and the
  // delimiters of its groups) are at the call site, or at `span` for
  // `fill_at`. A punctuation mark before a hole is alone, as at the end of
  // `code`'s text:
  //   q.fill("impl $0 for $1 { $2 }", {trait_path, ty, items});
  Quote& fill(std::string_view text, std::initializer_list<Piece> pieces);
  Quote& fill(const char* text, std::initializer_list<Piece> pieces);  // as `code`'s
  Quote& fill_at(Span span, std::string_view text, std::initializer_list<Piece> pieces);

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
  friend class Piece;
  void fill_pieces(Span span, std::string_view text, const Piece* pieces, size_t count, int depth);

  TokenStream out_;
  bool failed_ = false;
};

template <class T>
void Piece::write(const void* x, Quote& q, Span, int) {
  const T& t = *static_cast<const T*>(x);
  if constexpr (std::is_invocable_v<const T&, Quote&>) {
    t(q);
  } else {
    q.tokens(t);
  }
}

// `n` in decimal, in the call's arena (`intern`): the text of an unsuffixed
// integer literal, or the digits of a generated name such as `_12`.
std::string_view decimal(uint64_t n);

// Fixed text that failed to lex anywhere since the last call: the entry
// checks this once per derive and reports an internal error.
bool take_fixed_text_failure();

inline Quote& Quote::integer(size_t value, Span span) {
  out_.push_literal(decimal(value), span);
  return *this;
}

}  // namespace mistrel::quote
