#include <cstdint>
#include <string_view>

#include "parse/number.h"
#include "parse/parse.h"

namespace mistrel::parse {
namespace {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

struct Split {
  bool ok = false;          // false when the quotes do not close
  std::string_view inner;   // between the quotes (and a raw literal's `#`s)
  std::string_view suffix;  // empty, or an identifier
};

// Splits a quoted literal (`"a"`, `r#"a"#`, `b'x'`) at the end of its quotes.
// `prefix` is the length of the letters before the quote or the `#`s.
Split split_quoted(std::string_view text, size_t prefix, bool raw) {
  std::string_view rest = text.substr(prefix);
  if (rest.empty()) return {};
  // The quoted text is `rest[open, close)`: `"..."` or `'...'` skipping
  // escapes, or (raw) `#*"..."#*`, whose closing quote and `#`s are as long
  // as its opening ones; `close` is npos when unterminated.
  size_t open = 1, close = std::string_view::npos;
  if (!raw) {
    for (size_t i = 1; i < rest.size(); ++i) {
      if (rest[i] == '\\') {
        ++i;
      } else if (rest[i] == rest[0]) {
        close = i;
        break;
      }
    }
  } else {
    size_t hashes = 0;
    while (hashes < rest.size() && rest[hashes] == '#') ++hashes;
    if (hashes >= rest.size() || rest[hashes] != '"') return {};
    open = hashes + 1;
    for (size_t i = open; i < rest.size() && close == std::string_view::npos; ++i) {
      if (rest[i] != '"') continue;
      size_t m = 0;
      while (m < hashes && i + 1 + m < rest.size() && rest[i + 1 + m] == '#') ++m;
      if (m == hashes) close = i;
    }
  }
  if (close == std::string_view::npos) return {};
  return Split{true, rest.substr(open, close - open), rest.substr(close + open)};
}

// Where the digits of `base` and `_` that start at `text[i]` end. Hex digits
// include `e` and `f`: `0x1f32` has no suffix. Octal and binary digits out
// of range are the compiler's to reject.
size_t digits_end(std::string_view text, size_t i, int base) {
  while (i < text.size() &&
         (text[i] == '_' || (base == 16 ? digit_value(text[i]) < 16 : is_digit(text[i])))) {
    ++i;
  }
  return i;
}

}  // namespace

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Larger than any base or digit limit used here, so callers need one range comparison and no
  // separate test for a non-digit.
  return 99;
}

// Reads `-`? then an integer or float literal's text.
Number read_number(std::string_view text) {
  Number n;
  size_t i = 0;
  if (i < text.size() && text[i] == '-') {
    n.negative = true;
    ++i;
  }
  if (i >= text.size() || !is_digit(text[i])) return {};
  if (text[i] == '0' && i + 1 < text.size()) {
    char p = text[i + 1];
    if (p == 'x') n.base = 16;
    if (p == 'o') n.base = 8;
    if (p == 'b') n.base = 2;
    if (n.base != 10) i += 2;
  }
  size_t start = i;
  i = digits_end(text, i, n.base);
  if (n.base == 10) {
    if (i < text.size() && text[i] == '.' && (i + 1 >= text.size() || is_digit(text[i + 1]))) {
      n.is_float = true;
      i = digits_end(text, i + 1, 10);
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
      size_t j = i + 1;
      if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
      while (j < text.size() && text[j] == '_') ++j;
      if (j < text.size() && is_digit(text[j])) {
        n.is_float = true;
        i = digits_end(text, j, 10);
      }
    }
  }
  n.digits = text.substr(start, i - start);
  n.suffix = text.substr(i);
  // A suffix begins as an identifier does.
  if (!n.suffix.empty()) {
    char c = n.suffix[0];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
          static_cast<unsigned char>(c) >= 0x80)) {
      return {};
    }
  }
  if (n.base == 10 && (n.suffix == "f32" || n.suffix == "f64")) n.is_float = true;
  n.ok = true;
  return n;
}

namespace {

// ---------------------------------------------------------------------------
// String values.

// Decoded text is never longer than its source: each escape is at least as
// long as what it stands for. So the decoders write into a buffer of the
// source's size, through `out`, which they advance.

// The escapes of `s` resolved into `out`; false when one is malformed.
bool unescape(std::string_view s, char*& out) {
  // The one-character escapes, each before what it stands for.
  static constexpr char kSimple[] = {'n',  '\n', 'r',  '\r', 't', '\t', '\\',
                                     '\\', '\'', '\'', '"',  '"', '0',  '\0'};
  for (size_t i = 0; i < s.size();) {
    char c = s[i++];
    if (c == '\r' && i < s.size() && s[i] == '\n') continue;  // CRLF reads as LF
    if (c != '\\') {
      *out++ = c;
      continue;
    }
    if (i >= s.size()) return false;
    char e = s[i++];
    size_t k = 0;
    while (k < sizeof kSimple && kSimple[k] != e) k += 2;
    if (k < sizeof kSimple) {
      *out++ = kSimple[k + 1];
    } else if (e == 'x') {
      if (i + 2 > s.size()) return false;
      int hi = digit_value(s[i]), lo = digit_value(s[i + 1]);
      if (hi > 7 || lo > 15) return false;  // a `str` holds ASCII escapes only
      *out++ = static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (e == 'u') {
      // `\u{...}`: one to six hex digits (with `_` between) naming a scalar
      // value, written out as UTF-8.
      if (i >= s.size() || s[i] != '{') return false;
      ++i;
      uint32_t cp = 0;
      int digits = 0;
      while (i < s.size() && s[i] != '}') {
        if (s[i] == '_' && digits > 0) {
          ++i;
          continue;
        }
        int d = digit_value(s[i]);
        if (d >= 16 || ++digits > 6) return false;
        cp = cp * 16 + static_cast<uint32_t>(d);
        ++i;
      }
      if (i >= s.size() || digits == 0) return false;
      ++i;  // `}`
      if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
      if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
        continue;
      }
      int more = cp < 0x800 ? 1 : cp < 0x10000 ? 2 : 3;  // continuation bytes
      *out++ = static_cast<char>(((0xFF00 >> (more + 1)) & 0xFF) | (cp >> (6 * more)));
      while (more-- > 0) *out++ = static_cast<char>(0x80 | ((cp >> (6 * more)) & 0x3F));
    } else if (e == '\n' || (e == '\r' && i < s.size() && s[i] == '\n')) {
      // After a `\` followed by a newline, the next line's leading
      // whitespace is not part of the string.
      while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    } else {
      return false;
    }
  }
  return true;
}

// The letters and quote a quoted literal begins with; `second` 0 for any.
struct Prefix {
  char first, second;
  uint8_t length;  // of the letters
  bool raw;
  LitKind kind;
};
constexpr Prefix kPrefixes[] = {
    {'"', 0, 0, false, LitKind::Str},     {'\'', 0, 0, false, LitKind::Char},
    {'r', 0, 1, true, LitKind::RawStr},   {'b', '"', 1, false, LitKind::ByteStr},
    {'b', '\'', 1, false, LitKind::Byte}, {'b', 'r', 2, true, LitKind::RawByteStr},
    {'c', '"', 1, false, LitKind::CStr},  {'c', 'r', 2, true, LitKind::RawCStr},
};

}  // namespace

Maybe<LitKind> lit_kind(std::string_view text) {
  if (text.empty()) return {};
  char second = text.size() > 1 ? text[1] : 0;
  for (const Prefix& p : kPrefixes) {
    if (p.first != text[0] || (p.second != 0 && p.second != second)) continue;
    if (!split_quoted(text, p.length, p.raw).ok) return {};
    return p.kind;
  }
  // Any other `b` or `c` is no number either.
  Number n = read_number(text);
  if (!n.ok) return {};
  return n.is_float ? LitKind::Float : LitKind::Int;
}

namespace {

// The body of a plain or raw string literal without a suffix: the text
// between its quotes, and whether escapes apply.
struct StrBody {
  bool ok = false;  // false when not such a literal
  std::string_view text;
  bool raw = false;
};

StrBody string_body(const Token& t) {
  if (!t.is_literal() || t.text.empty()) return {};
  std::string_view s = t.text;
  bool raw = s[0] == 'r';
  if (!raw && s[0] != '"') return {};
  Split sp = split_quoted(s, raw ? 1 : 0, raw);
  if (!sp.ok || !sp.suffix.empty()) return {};
  return StrBody{true, sp.inner, raw};
}

}  // namespace

// Does not resolve escapes, so it can be true where `string_value` gives nullopt.
bool is_string_literal(const Token& t) { return string_body(t).ok; }

Maybe<std::string_view> string_value(const Token& t) {
  StrBody b = string_body(t);
  if (!b.ok) return {};
  // Most strings are their text: no escape, no CRLF.
  if (b.text.find(b.raw ? '\r' : '\\') == std::string_view::npos &&
      (b.raw || b.text.find('\r') == std::string_view::npos)) {
    return b.text;
  }
  Text buffer(b.text.size(), '\0');
  char* out = buffer.data();
  if (!b.raw) {
    if (!unescape(b.text, out)) return {};
  } else {
    // A raw string's text: CRLF reads as LF, nothing else changes.
    for (size_t i = 0; i < b.text.size(); ++i) {
      if (b.text[i] == '\r' && i + 1 < b.text.size() && b.text[i + 1] == '\n') continue;
      *out++ = b.text[i];
    }
  }
  return std::string_view(buffer.data(), static_cast<size_t>(out - buffer.data()));
}

Result<uint32_t> tuple_index(const Token& lit) {
  // An unsuffixed decimal integer is digits and `_`, the first a digit.
  std::string_view text = lit.is_literal() ? lit.text : std::string_view{};
  bool decimal = !text.empty() && is_digit(text[0]);
  uint64_t value = 0;  // stops growing once too large
  for (char c : text) {
    decimal = decimal && (is_digit(c) || c == '_');
    if (decimal && c != '_' && value <= UINT32_MAX)
      value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  const char* problem = !decimal             ? "expected unsuffixed integer"
                        : value > UINT32_MAX ? "number too large to fit in target type"
                                             : nullptr;
  if (problem) return Diagnostic::at(lit.span, problem);
  return static_cast<uint32_t>(value);
}

}  // namespace mistrel::parse
