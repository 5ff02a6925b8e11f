#include "derive/unraw.h"

#include <array>
#include <charconv>

#include "token/flat_set.h"

namespace mistrel::unraw {
namespace {

// Sorted, so that a lookup is a binary search.
constexpr std::array<std::string_view, 52> kReservedWords = {
    "Self",   "_",        "abstract", "as",      "async",    "await", "become", "box",    "break",
    "const",  "continue", "crate",    "do",      "dyn",      "else",  "enum",   "extern", "false",
    "final",  "fn",       "for",      "if",      "impl",     "in",    "let",    "loop",   "macro",
    "match",  "mod",      "move",     "mut",     "override", "priv",  "pub",    "ref",    "return",
    "self",   "static",   "struct",   "super",   "trait",    "true",  "try",    "type",   "typeof",
    "unsafe", "unsized",  "use",      "virtual", "where",    "while", "yield",
};
constexpr bool sorted() {
  for (size_t i = 1; i < kReservedWords.size(); ++i) {
    if (!(kReservedWords[i - 1] < kReservedWords[i])) return false;
  }
  return true;
}
static_assert(sorted());

// Words the compiler refuses in raw form (`r#self` does not lex), so a local
// spelling them stays as it is.
bool cannot_be_raw(std::string_view word) {
  return word == "_" || word == "super" || word == "self" || word == "Self" || word == "crate";
}

}  // namespace

bool is_reserved_word(std::string_view word) {
  size_t at =
      partition_point(kReservedWords.size(), [&](size_t i) { return kReservedWords[i] < word; });
  return at < kReservedWords.size() && kReservedWords[at] == word;
}

Result<IdentUnraw> IdentUnraw::parse(parse::Cursor& c) {
  const Token* t = c.peek();
  if (t == nullptr || !t->is_ident()) return c.expected("ident");
  c.next();
  return IdentUnraw(*t);
}

Token IdentUnraw::to_local() const {
  std::string_view name = ident_.text;
  // `gen` is reserved from edition 2024 on; `r#gen` is the same identifier
  // and valid in every edition, so a field `r#gen` still binds a local.
  if (name == "gen") return Token::ident(name, call_site(), true);
  if (!is_reserved_word(name) || cannot_be_raw(name)) return Token::ident(name, ident_.span);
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

namespace {
std::string decimal(uint32_t n) {
  char buf[16];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  (void)ec;  // ten digits always fit
  return std::string(buf, end);
}
}  // namespace

std::string MemberUnraw::text() const {
  return named_ ? std::string(ident_.bare()) : decimal(index_);
}

void MemberUnraw::to_tokens(TokenStream& out) const {
  if (named_) {
    out.push(ident_.to_local());
  } else {
    out.push_literal(intern(decimal(index_)), span_);
  }
}

}  // namespace mistrel::unraw
