#include "lex/lex.h"

// The lexer that ships: our templates' fixed text only. It knows what they
// are written in and refuses the rest, so that whatever it accepts it lexes
// exactly as `lex` (lex/source.cpp) does.
namespace mistrel::lex {
namespace {

// What a byte starts. A group's delimiter is the `Delimiter` added to
// kOpen or kClose.
enum : uint8_t {
  kFail,   // anything our templates do not hold
  kSpace,  // whitespace between tokens
  kWord,   // a-z A-Z `_`: an identifier, which digits continue
  kDigit,  // 0-9: a decimal integer
  kPunct,  // a character that is a `Punct` token
  kQuote,  // the `'` of a lifetime
  kOpen,
  kClose = kOpen + 3,
};

struct Classes {
  uint8_t of[256];
};

constexpr Classes make_classes() {
  Classes t{};
  for (int c = 0; c < 128; ++c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') t.of[c] = kWord;
    if (c >= '0' && c <= '9') t.of[c] = kDigit;
  }
  for (const char* p = "=<>!~+-*/%^&|@.,;:#$?"; *p; ++p) t.of[static_cast<int>(*p)] = kPunct;
  for (const char* p = " \t\n\r\v\f"; *p; ++p) t.of[static_cast<int>(*p)] = kSpace;
  t.of[static_cast<int>('\'')] = kQuote;
  t.of[static_cast<int>('(')] = kOpen + static_cast<uint8_t>(Delimiter::Parenthesis);
  t.of[static_cast<int>('{')] = kOpen + static_cast<uint8_t>(Delimiter::Brace);
  t.of[static_cast<int>('[')] = kOpen + static_cast<uint8_t>(Delimiter::Bracket);
  t.of[static_cast<int>(')')] = kClose + static_cast<uint8_t>(Delimiter::Parenthesis);
  t.of[static_cast<int>('}')] = kClose + static_cast<uint8_t>(Delimiter::Brace);
  t.of[static_cast<int>(']')] = kClose + static_cast<uint8_t>(Delimiter::Bracket);
  return t;
}

constexpr Classes kClasses = make_classes();

}  // namespace

// Tokens are identifiers, lifetimes (a joint `'` and an identifier),
// decimal integers, punctuation (joint when punctuation follows without a
// gap) and groups. It refuses what `lex` would read otherwise: a name or a
// number that runs into `#` or `'` (`r#x`, `b'x'`, `'a'`), a number that
// runs into a letter or a `.` (`1u8`, `0x1`, `1.5`, `1..2`), a comment,
// any other literal and any byte outside ASCII.
Result<TokenStream> lex_fixed(std::string_view source, Span span) {
  const auto* s = reinterpret_cast<const unsigned char*>(source.data());
  size_t n = source.size();
  auto class_at = [&](size_t i) { return i < n ? kClasses.of[s[i]] : uint8_t{kSpace}; };
  TokenStream out;
  // The entry of the innermost open group, plus one (0: none). While a group
  // is open, its `size` holds the same for the group around it.
  size_t open = 0;
  bool ok = true;
  for (size_t i = 0; i < n && ok;) {
    size_t begin = i;
    uint8_t k = class_at(i++);
    if (k == kSpace) continue;
    if (k >= kClose) {
      ok = open != 0 && out.at(open - 1).flag == k - kClose;
      if (!ok) break;
      size_t up = out.at(open - 1).size;
      out.close_group(open - 1);
      open = up;
      continue;
    }
    if (k >= kOpen) {
      size_t g = out.open_group(static_cast<Delimiter>(k - kOpen), span);
      out.at(g).size = static_cast<uint32_t>(open);
      open = g + 1;
      continue;
    }
    Token t;
    t.span = span;
    if (k == kWord || k == kDigit) {
      while (class_at(i) == kDigit || (k == kWord && class_at(i) == kWord)) ++i;
      t.kind = k == kWord ? TokenKind::Ident : TokenKind::Literal;
      t.text = std::string_view(source.data() + begin, i - begin);
    } else {
      t.ch = static_cast<char>(s[begin]);
      // The quote of a lifetime is joint to its name, and is no punctuation
      // that the mark before it would join: `&'a` has `&` alone.
      bool joint = k == kQuote || class_at(i) == kPunct;
      t.flag = static_cast<uint8_t>(joint ? Spacing::Joint : Spacing::Alone);
    }
    unsigned char next = i < n ? s[i] : 0;
    switch (k) {
      case kWord:
        ok = next != '#' && next != '\'';
        break;
      case kDigit:
        ok = next != '#' && next != '\'' && next != '.' && class_at(i) != kWord;
        break;
      case kPunct:
        ok = t.ch != '/' || (next != '/' && next != '*');
        break;
      case kQuote:
        ok = class_at(i) == kWord;
        break;
      default:
        ok = false;
    }
    out.push(t);
  }
  if (ok && open == 0) return out;
  return Diagnostic::internal("fixed text does not lex");
}

}  // namespace mistrel::lex
