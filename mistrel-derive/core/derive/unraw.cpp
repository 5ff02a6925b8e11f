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
  uint8_t kinds = words::kinds(name);
  // A word with no raw form stays as it is. `gen` is reserved from edition
  // 2024 on; `r#gen` is the same identifier and valid in every edition, so a
  // field `r#gen` still binds a local.
  bool plain = (kinds & words::kEdition2024) == 0 &&
               ((kinds & (words::kStrict | words::kReserved | words::kEdition2018)) == 0 ||
                (kinds & words::kNeverRaw) != 0);
  if (plain) return Token::ident(name, ident_.span);
  return Token::ident(name, call_site(), true);
}

bool IdentUnraw::equals_written(std::string_view s) const {
  if (!ident_.raw()) return s == ident_.text;
  return s.size() == ident_.text.size() + 2 && s[0] == 'r' && s[1] == '#' &&
         std::string_view(s.data() + 2, ident_.text.size()) == ident_.text;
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
