#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "quote/quote.h"
#include "token/token.h"

// Identifiers and field members compared without their raw prefix: the
// compiler treats `r#type` and `type` as one identifier.
namespace mistrel::unraw {

// Rust's reserved words, which `to_local` and the `.field` shorthand refuse
// as ordinary identifiers.
bool is_reserved_word(std::string_view word);

class IdentUnraw {
 public:
  // Wraps an identifier token unchanged.
  explicit constexpr IdentUnraw(const Token& ident) : ident_(ident) {}

  Span span() const { return ident_.span; }
  // The name without `r#`.
  std::string_view bare() const { return ident_.text; }

  // A local variable spelling the bare name: `r#message` gives `message`
  // (own span); `r#type` gives `r#type` at the call site; `self` stays.
  // `gen` always gives `r#gen` at the call site: a keyword from edition 2024
  // on, and the same identifier in every edition.
  Token to_local() const;

  // Raw-insensitive: `r#source` == `source`.
  friend bool operator==(const IdentUnraw& a, const IdentUnraw& b) { return a.bare() == b.bare(); }
  friend bool operator!=(const IdentUnraw& a, const IdentUnraw& b) { return !(a == b); }
  friend bool operator<(const IdentUnraw& a, const IdentUnraw& b) { return a.bare() < b.bare(); }
  // Compares the written text: `r#source` is not "source".
  bool equals_written(std::string_view s) const;

 private:
  Token ident_;
};

class MemberUnraw {
 public:
  static MemberUnraw named(IdentUnraw ident) { return MemberUnraw(ident); }
  static constexpr MemberUnraw unnamed(uint32_t index, Span span) {
    return MemberUnraw(index, span);
  }

  bool is_named() const { return named_; }
  const IdentUnraw& ident() const { return ident_; }  // named only
  uint32_t index() const { return index_; }           // unnamed only
  Span span() const { return named_ ? ident_.span() : span_; }

  friend bool operator==(const MemberUnraw& a, const MemberUnraw& b);
  friend bool operator!=(const MemberUnraw& a, const MemberUnraw& b) { return !(a == b); }
  // Unnamed is never equal to a string; named compares its written text.
  bool equals_written(std::string_view s) const { return named_ && ident_.equals_written(s); }
  size_t hash() const;

  // The bare name, or the index in decimal.
  std::string_view text() const { return named_ ? ident_.bare() : quote::decimal(index_); }
  // Named: the `to_local()` identifier; unnamed: an unsuffixed integer
  // literal with the member's span.
  void to_tokens(TokenStream& out) const;

 private:
  explicit MemberUnraw(IdentUnraw ident) : named_(true), ident_(ident) {}
  // Constant, so that a default field is a constant to copy.
  constexpr MemberUnraw(uint32_t index, Span span)
      : named_(false), ident_(empty_ident(span)), index_(index), span_(span) {}
  static constexpr Token empty_ident(Span span) {
    Token t{};
    t.kind = TokenKind::Ident;
    t.span = span;
    return t;
  }
  bool named_;
  IdentUnraw ident_;
  uint32_t index_ = 0;
  Span span_{};
};

}  // namespace mistrel::unraw
