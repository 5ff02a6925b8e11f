#include "derive/unraw.h"

#include "quote/quote.h"
#include "token/words.h"

namespace mistrel::unraw {

// Every keyword and reserved word of any edition up to 2021, and the words
// with no raw form: a field spelling one of these cannot bind a local of the
// same name.
bool is_reserved_word(std::string_view word) {
  return words::is(word,
                   words::kStrict | words::kReserved | words::kEdition2018 | words::kNeverRaw);
}

Token IdentUnraw::to_local() const {
  std::string_view name = ident_.text;
  // `gen` is reserved from edition 2024 on; `r#gen` is the same identifier
  // and valid in every edition, so a field `r#gen` still binds a local.
  if (words::is(name, words::kEdition2024)) return Token::ident(name, call_site(), true);
  if (!is_reserved_word(name) || words::is(name, words::kNeverRaw)) {
    return Token::ident(name, ident_.span);
  }
  return Token::ident(name, call_site(), true);
}

bool IdentUnraw::equals_written(std::string_view s) const {
  if (!ident_.raw()) return s == ident_.text;
  return s.size() == ident_.text.size() + 2 && s.substr(0, 2) == "r#" && s.substr(2) == ident_.text;
}

bool operator==(const MemberUnraw& a, const MemberUnraw& b) {
  if (a.named_ != b.named_) return false;
  return a.named_ ? a.ident_ == b.ident_ : a.index_ == b.index_;
}

size_t MemberUnraw::hash() const {
  return named_ ? std::hash<std::string_view>{}(ident_.bare()) : std::hash<uint32_t>{}(index_);
}

void MemberUnraw::to_tokens(TokenStream& out) const {
  if (named_) {
    out.push(ident_.to_local());
  } else {
    out.push_literal(quote::decimal(index_), span_);
  }
}

}  // namespace mistrel::unraw
