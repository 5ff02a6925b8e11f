#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "parse/number.h"
#include "parse/parse.h"

namespace mistrel::parse {
namespace {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// A digit of a hexadecimal, octal or binary literal, or `_`.
bool is_base_digit(char c, int base) {
  return c == '_' || (base == 16 ? digit_value(c) < 16 : is_digit(c));
}

// The length of the quoted part of `"..."` or `'...'` starting at `text[0]`,
// both quotes included, skipping escapes; npos when unterminated.
size_t quoted_length(std::string_view text) {
  char quote = text[0];
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == quote) {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// The length of `#*"..."#*` starting at `text[0]` (after the `r`).
size_t raw_length(std::string_view text) {
  size_t hashes = 0;
  while (hashes < text.size() && text[hashes] == '#') ++hashes;
  if (hashes >= text.size() || text[hashes] != '"') return std::string_view::npos;
  for (size_t i = hashes + 1; i < text.size(); ++i) {
    if (text[i] != '"') continue;
    size_t n = 0;
    while (n < hashes && i + 1 + n < text.size() && text[i + 1 + n] == '#') ++n;
    if (n == hashes) return i + 1 + hashes;
  }
  return std::string_view::npos;
}

struct Split {
  bool ok = false;          // false when the quotes do not close
  std::string_view body;    // the literal without its suffix
  std::string_view suffix;  // empty, or an identifier
};

// Splits a quoted literal (`"a"`, `r#"a"#`, `b'x'`) at the end of its quotes.
// `prefix` is the length of the letters before the quote or the `#`s.
Split split_quoted(std::string_view text, size_t prefix, bool raw) {
  std::string_view rest = text.substr(prefix);
  if (rest.empty()) return {};
  size_t n = raw ? raw_length(rest) : quoted_length(rest);
  if (n == std::string_view::npos) return {};
  return Split{true, text.substr(0, prefix + n), text.substr(prefix + n)};
}

}  // namespace

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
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
  if (n.base != 10) {
    // Hex digits include `e` and `f`: `0x1f32` has no suffix. Octal and
    // binary digits out of range are the compiler's to reject.
    while (i < text.size() && is_base_digit(text[i], n.base)) ++i;
    n.digits = text.substr(start, i - start);
  } else {
    while (i < text.size() && (is_digit(text[i]) || text[i] == '_')) ++i;
    if (i < text.size() && text[i] == '.' && (i + 1 >= text.size() || is_digit(text[i + 1]))) {
      n.is_float = true;
      ++i;
      while (i < text.size() && (is_digit(text[i]) || text[i] == '_')) ++i;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
      size_t j = i + 1;
      if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
      while (j < text.size() && text[j] == '_') ++j;
      if (j < text.size() && is_digit(text[j])) {
        n.is_float = true;
        i = j;
        while (i < text.size() && (is_digit(text[i]) || text[i] == '_')) ++i;
      }
    }
    n.digits = text.substr(start, i - start);
  }
  n.suffix = text.substr(i);
  if (!n.suffix.empty() && !is_ident_start(n.suffix[0])) return {};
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

void append_utf8(uint32_t cp, char*& out) {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// `\u{...}`: one to six hex digits (with `_` between) naming a scalar value.
bool unicode_escape(std::string_view s, size_t& i, char*& out) {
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
  append_utf8(cp, out);
  return true;
}

// After a `\` followed by a newline, the next line's leading whitespace is
// not part of the string.
void skip_continuation(std::string_view s, size_t& i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
}

// What a one-character escape `\e` stands for; 1 when it is none of them.
char simple_escape(char e) {
  switch (e) {
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    case '\\':
    case '\'':
    case '"':
      return e;
    case '0':
      return '\0';
    default:
      return 1;
  }
}

// The escapes of `s` resolved into `out`; false when one is malformed.
bool unescape(std::string_view s, char*& out) {
  for (size_t i = 0; i < s.size();) {
    char c = s[i++];
    if (c == '\r' && i < s.size() && s[i] == '\n') continue;  // CRLF reads as LF
    if (c != '\\') {
      *out++ = c;
      continue;
    }
    if (i >= s.size()) return false;
    char e = s[i++];
    char simple = simple_escape(e);
    if (simple != 1) {
      *out++ = simple;
    } else if (e == 'x') {
      if (i + 2 > s.size()) return false;
      int hi = digit_value(s[i]), lo = digit_value(s[i + 1]);
      if (hi > 7 || lo > 15) return false;  // a `str` holds ASCII escapes only
      *out++ = static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (e == 'u') {
      if (!unicode_escape(s, i, out)) return false;
    } else if (e == '\n' || (e == '\r' && i < s.size() && s[i] == '\n')) {
      skip_continuation(s, i);
    } else {
      return false;
    }
  }
  return true;
}

// A raw string's text: CRLF reads as LF, nothing else changes.
void raw_value(std::string_view s, char*& out) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    *out++ = s[i];
  }
}

// Whether a lexed literal holds the quoted text `split_quoted` finds.
inline bool quoted(std::string_view text, size_t prefix, bool raw) {
  return split_quoted(text, prefix, raw).ok;
}

}  // namespace

Maybe<LitKind> lit_kind(std::string_view text) {
  if (text.empty()) return {};
  char second = text.size() > 1 ? text[1] : 0;
  size_t prefix = 0;
  bool raw = false;
  LitKind kind = LitKind::Str;
  switch (text[0]) {
    case '"':
      break;
    case '\'':
      kind = LitKind::Char;
      break;
    case 'r':
      prefix = 1;
      raw = true;
      kind = LitKind::RawStr;
      break;
    case 'b':
    case 'c':
      prefix = second == 'r' ? 2 : 1;
      raw = second == 'r';
      if (text[0] == 'b') {
        kind = second == '"'    ? LitKind::ByteStr
               : second == '\'' ? LitKind::Byte
                                : LitKind::RawByteStr;
      } else {
        kind = second == '"' ? LitKind::CStr : LitKind::RawCStr;
      }
      if (second != '"' && second != 'r' && (text[0] == 'c' || second != '\'')) return {};
      break;
    default: {
      Number n = read_number(text);
      if (!n.ok) return {};
      return n.is_float ? LitKind::Float : LitKind::Int;
    }
  }
  if (!quoted(text, prefix, raw)) return {};
  return kind;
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
  if (s[0] == '"') {
    Split sp = split_quoted(s, 0, false);
    if (!sp.ok || !sp.suffix.empty()) return {};
    return StrBody{true, sp.body.substr(1, sp.body.size() - 2), false};
  }
  if (s[0] == 'r') {
    Split sp = split_quoted(s, 1, true);
    if (!sp.ok || !sp.suffix.empty()) return {};
    size_t hashes = 0;
    while (s[1 + hashes] == '#') ++hashes;
    size_t open = 1 + hashes + 1;
    return StrBody{true, sp.body.substr(open, sp.body.size() - open - 1 - hashes), true};
  }
  return {};
}

}  // namespace

bool is_string_literal(const Token& t) { return string_body(t).ok; }

Maybe<std::string_view> string_value(const Token& t) {
  StrBody b = string_body(t);
  if (!b.ok) return {};
  // Most strings are their text: no escape, no CRLF.
  if (b.text.find(b.raw ? '\r' : '\\') == std::string_view::npos &&
      (b.raw || b.text.find('\r') == std::string_view::npos)) {
    return b.text;
  }
  std::string buffer(b.text.size(), '\0');
  char* out = buffer.data();
  if (b.raw) {
    raw_value(b.text, out);
  } else if (!unescape(b.text, out)) {
    return {};
  }
  return intern({buffer.data(), static_cast<size_t>(out - buffer.data())});
}

Result<uint32_t> tuple_index(const Token& lit) {
  Number n = lit.is_literal() ? read_number(lit.text) : Number{};
  const char* problem = nullptr;
  uint64_t value = 0;
  if (!n.ok || n.is_float || n.negative || n.base != 10 || !n.suffix.empty()) {
    problem = "expected unsuffixed integer";
  } else {
    // Decimal digits and `_`, the first a digit.
    for (char c : n.digits) {
      if (c == '_') continue;
      value = value * 10 + static_cast<uint64_t>(c - '0');
      if (value > std::numeric_limits<uint32_t>::max()) {
        problem = "number too large to fit in target type";
        break;
      }
    }
  }
  if (problem) return Diagnostic::at(lit.span, problem);
  return static_cast<uint32_t>(value);
}

}  // namespace mistrel::parse
