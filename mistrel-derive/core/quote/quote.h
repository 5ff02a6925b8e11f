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
// borrows what it is made from, for the call it is passed to.
class Piece {
 public:
  Piece() = default;
  Piece(TokenRange r) : a_(r.begin), b_(r.end), kind_(Kind::Range) {}
  Piece(const TokenStream& s) : Piece(s.range()) {}
  Piece(const Token& t) : a_(&t), kind_(Kind::Tree) {}
  template <class T>
  Piece(const T& x) : a_(&x), call_(&write<T>), kind_(Kind::Call) {}

  // Our fixed text, at the span of the template it fills.
  static Piece fixed(std::string_view text) {
    Piece p;
    p.kind_ = Kind::Fixed;
    p.a_ = text.data();
    p.n_ = static_cast<uint32_t>(text.size());  // our text is short
    return p;
  }
  // A template of its own, at the span of the one it fills. `pieces` must
  // outlive the piece: pass it in the same expression.
  static Piece fill(std::string_view text, std::initializer_list<Piece> pieces) {
    Piece p = fixed(text);
    p.kind_ = Kind::Template;
    p.b_ = pieces.begin();
    p.m_ = static_cast<uint32_t>(pieces.size());
    return p;
  }
  // The same at `span`, and so are the templates it holds.
  static Piece fill_at(Span span, std::string_view text, std::initializer_list<Piece> pieces) {
    Piece p = fill(text, pieces);
    p.spanned_ = true;
    p.span_ = span;
    return p;
  }

 private:
  friend class Quote;
  enum class Kind : uint8_t { None, Range, Tree, Call, Fixed, Template };
  template <class T>
  static void write(const void* x, Quote& q);

  // Small, as every template builds its pieces: the range's first token,
  // the tree, the callable or the text in `a_`; the range's end or a
  // template's pieces in `b_`, or the callable's writer.
  const void* a_ = nullptr;
  union {
    const void* b_ = nullptr;
    void (*call_)(const void*, Quote&);
  };
  uint32_t n_ = 0;  // the text's size
  uint32_t m_ = 0;  // the number of pieces
  Span span_;
  Kind kind_ = Kind::None;
  bool spanned_ = false;  // a template at `span_`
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
  void fill_pieces(Span span, std::string_view text, const Piece* pieces, size_t count, int depth);
  void write_piece(Span span, const Piece& p, int depth);

  TokenStream out_;
  bool failed_ = false;
};

template <class T>
void Piece::write(const void* x, Quote& q) {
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
