#include "lex/lex.h"

// The lexer that ships: our templates' fixed text only. It knows what they
// are written in and refuses the rest, so that whatever it accepts it lexes
// exactly as `lex` (lex/source.cpp) does.
namespace mistrel::lex {
namespace {

// Each byte's entry: in the low bits, the token it starts (a group's
// delimiter is the `Delimiter` added to kOpen or kClose); in the high bits,
// the tokens that may not run into it, where `lex` would read on.
enum : uint8_t {
  kFail,   // anything our templates do not hold
  kSpace,  // whitespace between tokens
  kWord,   // a-z A-Z `_`: an identifier, which digits continue
  kDigit,  // 0-9: a decimal integer
  kSlash,  // `/`, a `Punct` token unless a comment starts
  kQuote,  // the `'` of a lifetime
  kPunct,  // any other character that is a `Punct` token
  kOpen,
  kClose = kOpen + 3,
  kClass = 0x0F,

  kNotAfterWord = 0x10,   // `r#x`, `b'x'`, `'a'`
  kNotAfterDigit = 0x20,  // `1u8`, `0x1`, `1_000`, `1.5`, `1..2`
  kNotAfterSlash = 0x40,  // `//`, `/*`
  kNotAfterQuote = 0x80,  // every byte but a name's: `'1`, `'\n'`
};

// What each class may not run into (classes from kOpen on are tokens of
// one byte, which anything may follow).
constexpr uint8_t kNotAfter[kOpen] = {
    0, 0, kNotAfterWord, kNotAfterDigit, kNotAfterSlash, kNotAfterQuote, 0};

// The entries of the ASCII bytes; every other byte's is that of NUL. Only a
// name may follow the quote of a lifetime, so every entry but a name's
// refuses it.
constexpr uint8_t XX = kFail | kNotAfterQuote;
constexpr uint8_t SP = kSpace | kNotAfterQuote;
constexpr uint8_t WD = kWord | kNotAfterDigit;
constexpr uint8_t DG = kDigit | kNotAfterQuote;
constexpr uint8_t PU = kPunct | kNotAfterQuote;
constexpr uint8_t HS = PU | kNotAfterWord | kNotAfterDigit;  // #
constexpr uint8_t ST = PU | kNotAfterSlash;                  // *
constexpr uint8_t DT = PU | kNotAfterDigit;                  // .
constexpr uint8_t SL = kSlash | kNotAfterSlash | kNotAfterQuote;
constexpr uint8_t QT = kQuote | kNotAfterWord | kNotAfterDigit | kNotAfterQuote;
constexpr uint8_t O1 = (kOpen + static_cast<uint8_t>(Delimiter::Parenthesis)) | kNotAfterQuote;
constexpr uint8_t O2 = (kOpen + static_cast<uint8_t>(Delimiter::Brace)) | kNotAfterQuote;
constexpr uint8_t O3 = (kOpen + static_cast<uint8_t>(Delimiter::Bracket)) | kNotAfterQuote;
constexpr uint8_t C1 = (kClose + static_cast<uint8_t>(Delimiter::Parenthesis)) | kNotAfterQuote;
constexpr uint8_t C2 = (kClose + static_cast<uint8_t>(Delimiter::Brace)) | kNotAfterQuote;
constexpr uint8_t C3 = (kClose + static_cast<uint8_t>(Delimiter::Bracket)) | kNotAfterQuote;
constexpr uint8_t kTable[128] = {
    XX, XX, XX, XX, XX, XX, XX, XX, XX, SP, SP, SP, SP, SP, XX, XX,  // \t \n \v \f \r
    XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX,  //
    SP, PU, XX, HS, PU, PU, PU, QT, O1, C1, ST, PU, PU, PU, DT, SL,  // space to /
    DG, DG, DG, DG, DG, DG, DG, DG, DG, DG, PU, PU, PU, PU, PU, PU,  // 0-9 : ; < = > ?
    PU, WD, WD, WD, WD, WD, WD, WD, WD, WD, WD, WD, WD, WD, WD, WD,  // @ A-O
    WD, WD, WD, WD, WD, WD, WD, WD, WD, WD, WD, O3, XX, C3, PU, WD,  // P-Z [ \ ] ^ _
    XX, WD, WD, WD, WD, WD, WD, WD, WD, WD, WD, WD, WD, WD, WD, WD,  // ` a-o
    WD, WD, WD, WD, WD, WD, WD, WD, WD, WD, WD, O2, PU, C2, PU, XX,  // p-z { | } ~ DEL
};

}  // namespace

// Tokens are identifiers, lifetimes (a joint `'` and an identifier),
// decimal integers, punctuation (joint when punctuation follows without a
// gap) and groups. Whatever `lex` would read otherwise fails (see the
// table), and so do comments, other literals and bytes outside ASCII.
bool lex_fixed(std::string_view source, Span span, TokenStream& out) {
  const auto* s = reinterpret_cast<const unsigned char*>(source.data());
  size_t n = source.size();
  // The entry of the innermost open group, plus one (0: none). While a group
  // is open, its `size` holds the same for the group around it.
  size_t open = 0;
  bool ok = true;
  for (size_t i = 0; i < n && ok;) {
    size_t begin = i;
    uint8_t k = kTable[s[i] < 0x80 ? s[i] : 0] & kClass;
    ++i;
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
    // The entry of the byte after the token (a name or a number runs on to
    // the end of its run); past the end, NUL's, which ends every token but
    // a lifetime's quote.
    uint8_t after = 0;
    for (;; ++i) {
      after = kTable[i < n && s[i] < 0x80 ? s[i] : 0];
      uint8_t a = after & kClass;
      if (!(a == kDigit && (k == kWord || k == kDigit)) && !(a == kWord && k == kWord)) break;
    }
    Token t;
    t.span = span;
    if (k == kWord || k == kDigit) {
      t.kind = k == kWord ? TokenKind::Ident : TokenKind::Literal;
      t.text = std::string_view(source.data() + begin, i - begin);
    } else {
      t.ch = static_cast<char>(s[begin]);
      // The quote of a lifetime is joint to its name, and is no punctuation
      // that the mark before it would join: `&'a` has `&` alone.
      bool joint = k == kQuote || (after & kClass) == kPunct || (after & kClass) == kSlash;
      t.flag = static_cast<uint8_t>(joint ? Spacing::Joint : Spacing::Alone);
    }
    ok = k != kFail && (after & kNotAfter[k]) == 0;
    out.push(t);
  }
  return ok && open == 0;
}

}  // namespace mistrel::lex
