#include "lex/lex.h"

#include <cstring>

#include "token/words.h"

// Rust source text as a compiler would lex it, for the tests, the tools and
// the fuzzers; built with them only. What ships is lex.cpp's `lex_fixed`.

namespace mistrel::lex {

Result<TokenStream> lex_fixed(std::string_view source, Span span) {
  TokenStream out;
  if (lex_fixed(source, span, out)) return out;
  return Diagnostic::internal("fixed text does not lex");
}

namespace {

constexpr size_t kNone = static_cast<size_t>(-1);

// rustc limits raw string delimiters to this many `#`.
constexpr size_t kMaxRawHashes = 255;

// What each byte may be, as bits of one table: a lookup rather than a
// function per class.
enum : uint8_t {
  kDigit = 1 << 0,          // 0-9
  kDecimalRun = 1 << 1,     // 0-9 and `_`, the body of a number
  kHexRun = 1 << 2,         // hexadecimal digits and `_`
  kIdentStart = 1 << 3,     // a-z A-Z `_`, and every byte of a multi-byte
                            // character, so that an identifier never ends
                            // inside one
  kIdentContinue = 1 << 4,  // an identifier start or a digit
  kPunct = 1 << 5,          // a character that is a `Punct` token
  kSpace = 1 << 6,          // whitespace between tokens
};

struct Classes {
  uint8_t of[256];
};

constexpr Classes make_classes() {
  Classes t{};
  for (int c = 0; c < 256; ++c) {
    uint8_t k = 0;
    if (c >= '0' && c <= '9') k |= kDigit | kDecimalRun | kHexRun | kIdentContinue;
    if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '_') k |= kHexRun;
    if (c == '_') k |= kDecimalRun;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80) {
      k |= kIdentStart | kIdentContinue;
    }
    t.of[c] = k;
  }
  for (const char* p = "=<>!~+-*/%^&|@.,;:#$?'"; *p; ++p)
    t.of[static_cast<unsigned char>(*p)] |= kPunct;
  for (const char* p = " \t\n\r\v\f"; *p; ++p) t.of[static_cast<unsigned char>(*p)] |= kSpace;
  return t;
}

constexpr Classes kClasses = make_classes();

// The length of the well-formed UTF-8 sequence at `s[i]`, or 0.
size_t utf8_length(std::string_view s, size_t i) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(s.data()) + i;
  unsigned char c = b[0];
  if (c < 0x80) return 1;
  size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  if (b[1] < lo || b[1] > hi) return 0;
  for (size_t k = 2; k < len; ++k) {
    if (b[k] < 0x80 || b[k] > 0xBF) return 0;
  }
  return len;
}

class Lexer {
 public:
  Lexer(std::string_view src, SpanMaker& spans) : src_(src), spans_(spans) {}

  Result<TokenStream> run() {
    for (size_t i = 0; i < src_.size();) {
      if (static_cast<unsigned char>(src_[i]) < 0x80) {
        ++i;
        continue;
      }
      size_t len = utf8_length(src_, i);
      if (len == 0) return Diagnostic::at(span(i, 1), "source is not valid UTF-8");
      i += len;
    }
    out_.reserve(src_.size() / 4 + 1);  // about one token in four bytes
    // A byte order mark is not part of the text.
    if (at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) pos_ = 3;
    while (pos_ < src_.size() && !failed_) step();
    if (!failed_ && !open_.empty()) {
      size_t at = open_.back();
      fail(at, 1, "unclosed delimiter ", src_[at]);
    }
    if (failed_) return error_;
    return std::move(out_);
  }

 private:
  unsigned char at(size_t i) const {
    return i < src_.size() ? static_cast<unsigned char>(src_[i]) : 0;
  }
  bool has(size_t i) const { return i < src_.size(); }
  // The bytes [begin, end) of the source, which holds them.
  std::string_view text(size_t begin, size_t end) const {
    return std::string_view(src_.data() + begin, end - begin);
  }
  // Whether the byte at `i` is of a class in `k`; never past the end.
  bool is(size_t i, uint8_t k) const { return (kClasses.of[at(i)] & k) != 0; }
  // The first offset from `i` on whose byte is not of a class in `k`.
  size_t skip(size_t i, uint8_t k) const {
    while (is(i, k)) ++i;
    return i;
  }
  Span span(size_t offset, size_t length) { return spans_.span_of(offset, length); }

  // The first failure is the one reported. With `quoted`, the message ends
  // with it in backticks: "unclosed delimiter `(`".
  void fail(size_t offset, size_t length, std::string_view message, char quoted = 0) {
    if (failed_) return;
    char m[40];
    if (quoted != 0) {
      size_t n = message.size() < sizeof(m) - 3 ? message.size() : sizeof(m) - 3;
      std::memcpy(m, message.data(), n);
      m[n] = '`';
      m[n + 1] = quoted;
      m[n + 2] = '`';
      message = std::string_view(m, n + 3);
    }
    error_ = Diagnostic::at(span(offset, length), message);
    failed_ = true;
  }

  // A literal from `begin` to `end` and the suffix right after it, an
  // identifier (`1u8`, `"a"suffix`); lexing goes on after it.
  void literal(size_t begin, size_t end) {
    if (is(end, kIdentStart)) end = skip(end, kIdentContinue);
    out_.push_literal(text(begin, end), span(begin, end - begin));
    pos_ = end;
  }

  void step() {
    unsigned char c = at(pos_);
    if (is(pos_, kSpace)) {
      ++pos_;
    } else if (c == '/' && at(pos_ + 1) == '/') {
      size_t begin = pos_;
      size_t end = src_.find('\n', pos_);
      if (end == std::string_view::npos) end = src_.size();
      pos_ = end;
      // `///` and `//!` are doc comments; `////` is an ordinary one.
      bool outer = at(begin + 2) == '/' && at(begin + 3) != '/';
      bool inner = at(begin + 2) == '!';
      if (!outer && !inner) return;
      size_t text_end = end > begin + 3 && at(end - 1) == '\r' ? end - 1 : end;
      doc(begin, end, text(begin + 3, text_end), inner);
    } else if (c == '/' && at(pos_ + 1) == '*') {
      size_t begin = pos_;
      size_t depth = 0;
      size_t i = pos_;
      while (has(i)) {
        if (at(i) == '/' && at(i + 1) == '*') {
          ++depth;
          i += 2;
        } else if (at(i) == '*' && at(i + 1) == '/') {
          i += 2;
          if (--depth == 0) break;
        } else {
          ++i;
        }
      }
      if (depth != 0) {
        fail(begin, 2, "unterminated block comment");
        return;
      }
      pos_ = i;
      // `/** */` and `/*! */` are doc comments; `/***/`, `/**/` and `/*** */`
      // are not.
      size_t len = i - begin;
      bool outer = at(begin + 2) == '*' && len > 4 && at(begin + 3) != '*';
      bool inner = at(begin + 2) == '!' && len >= 5;
      if (!outer && !inner) return;
      doc(begin, i, text(begin + 3, i - 2), inner);
    } else if (c == '(' || c == '[' || c == '{') {
      Delimiter d = c == '('   ? Delimiter::Parenthesis
                    : c == '[' ? Delimiter::Bracket
                               : Delimiter::Brace;
      open_.push_back(out_.open_group(d, span(pos_, 1)));
      open_.push_back(pos_);
      ++pos_;
    } else if (c == ')' || c == ']' || c == '}') {
      if (open_.empty()) {
        fail(pos_, 1, "unexpected closing delimiter ", static_cast<char>(c));
        return;
      }
      size_t offset = open_.back();
      size_t index = open_[open_.size() - 2];
      unsigned char opener = at(offset);
      unsigned char expected = opener == '(' ? ')' : opener == '[' ? ']' : '}';
      if (c != expected) {
        fail(pos_, 1, "mismatched closing delimiter ", static_cast<char>(c));
        return;
      }
      open_.truncate(open_.size() - 2);
      out_.close_group(index, span(pos_, 1), span(offset, pos_ + 1 - offset));
      ++pos_;
    } else if (c == '\'') {
      quote();
    } else if (c == '"') {
      string(pos_, pos_);
    } else if (c >= '0' && c <= '9') {
      number();
    } else if (c == 0xEF && at(pos_ + 1) == 0xBB && at(pos_ + 2) == 0xBF) {
      // A byte order mark past the start is no identifier.
      fail(pos_, 3, "unknown start of token: \\u{feff}");
    } else if (is(pos_, kIdentStart)) {
      word();
    } else if (is(pos_, kPunct)) {
      // Punctuation is joint when the next token is punctuation too and
      // follows without a gap. The quote of a lifetime does not count: rustc
      // reports `&'a` with `&` alone.
      if (last_punct_ != kNone && last_punct_end_ == pos_) {
        out_.at(last_punct_).flag = static_cast<uint8_t>(Spacing::Joint);
      }
      out_.push_punct(static_cast<char>(c), Spacing::Alone, span(pos_, 1));
      last_punct_ = out_.size() - 1;
      last_punct_end_ = ++pos_;
    } else {
      // The byte, escaped as in a string literal if it is a control
      // character (whitespace never gets here).
      static constexpr char kHex[] = "0123456789abcdef";
      char m[32] = "unknown start of token: ";
      size_t n = sizeof("unknown start of token: ") - 1;
      if (c >= 0x20 && c < 0x7F) {
        m[n++] = static_cast<char>(c);
      } else {
        m[n++] = '"';
        m[n++] = '\\';
        if (c == 0) {
          m[n++] = '0';
        } else {
          m[n++] = 'x';
          m[n++] = kHex[c >> 4];
          m[n++] = kHex[c & 0xF];
        }
        m[n++] = '"';
      }
      fail(pos_, 1, std::string_view(m, n));
    }
  }

  // `#[doc = "text"]`, or `#![doc = "text"]` for an inner comment, every
  // token spanned to the whole comment.
  void doc(size_t begin, size_t end, std::string_view text, bool inner) {
    Span s = span(begin, end - begin);
    out_.push_punct('#', inner ? Spacing::Joint : Spacing::Alone, s);
    if (inner) out_.push_punct('!', Spacing::Alone, s);
    size_t g = out_.open_group(Delimiter::Bracket, s);
    out_.push_ident("doc", s);
    out_.push_punct('=', Spacing::Alone, s);
    Text lit;
    lit.reserve(text.size() + 2);
    append_string_literal(text, lit);
    out_.push_literal(intern(lit), s);
    out_.close_group(g, s, s);
    last_punct_ = kNone;
  }

  // `'a'`, `'\n'` and `'\u{1F600}'` are characters; `'a` and `'r#a` are
  // lifetimes: a joint `'` and an identifier.
  void quote() {
    size_t begin = pos_;
    size_t i = pos_ + 1;
    if (!has(i)) {
      fail(begin, 1, "unterminated character literal");
      return;
    }
    if (at(i) == '\\') {
      while (has(i) && at(i) != '\'' && at(i) != '\n') i += at(i) == '\\' ? 2 : 1;
      if (has(i) && at(i) == '\'') {
        literal(begin, i + 1);
      } else {
        fail(begin, 1, "unterminated character literal");
      }
      return;
    }
    if (at(i) == '\'') {
      fail(begin, 2, "empty character literal");
      return;
    }
    size_t len = utf8_length(src_, i);
    if (len != 0 && at(i + len) == '\'' && at(i) != '\n') {
      literal(begin, i + len + 1);
      return;
    }
    if (is(i, kIdentStart)) {
      bool raw = at(i) == 'r' && at(i + 1) == '#' && is(i + 2, kIdentStart);
      size_t name = raw ? i + 2 : i;
      size_t end = skip(name, kIdentContinue);
      if (at(end) == '\'') {
        fail(begin, end + 1 - begin, "character literal may only contain one codepoint");
        return;
      }
      out_.push_punct('\'', Spacing::Joint, span(begin, 1));
      out_.push_ident(text(name, end), span(i, end - i), raw);
      last_punct_ = kNone;
      pos_ = end;
      return;
    }
    if (is(i, kDigit)) {
      fail(begin, 2, "lifetimes cannot start with a number");
      return;
    }
    fail(begin, 1, "unterminated character literal");
  }

  // A quoted literal from `quote` (the opening `"` or `'`) with escapes;
  // `begin` is where its prefix starts.
  void string(size_t begin, size_t quote) {
    unsigned char q = at(quote);
    size_t i = quote + 1;
    while (has(i) && at(i) != q) i += at(i) == '\\' ? 2 : 1;
    if (!has(i)) {
      fail(begin, quote + 1 - begin,
           q == '"' ? "unterminated double quote string" : "unterminated byte constant");
      return;
    }
    literal(begin, i + 1);
  }

  // Identifiers, raw identifiers and the prefixed literals: `r#type`,
  // `r"..."`, `r#"..."#`, `br##"..."##`, `cr"..."`, `b"..."`, `c"..."`, `b'x'`.
  void word() {
    size_t begin = pos_;
    size_t end = skip(begin, kIdentContinue);
    std::string_view w = text(begin, end);
    unsigned char next = at(end);
    if (w == "r" && next == '#' && is(end + 1, kIdentStart)) {
      size_t name = end + 1;
      end = skip(name, kIdentContinue);
      w = text(name, end);
      if (words::is(w, words::kNeverRaw)) {
        // "`self` cannot be a raw identifier": such words are short.
        constexpr std::string_view kTail = "` cannot be a raw identifier";
        char m[64] = "`";
        size_t n =
            w.size() < sizeof(m) - 1 - kTail.size() ? w.size() : sizeof(m) - 1 - kTail.size();
        std::memcpy(m + 1, w.data(), n);
        std::memcpy(m + 1 + n, kTail.data(), kTail.size());
        fail(begin, end - begin, std::string_view(m, 1 + n + kTail.size()));
        return;
      }
      out_.push_ident(w, span(begin, end - begin), true);
      pos_ = end;
    } else if (words::one_of(w, {"r", "br", "cr"}) && (next == '"' || next == '#')) {
      // `hashes` is the offset of the first `#` or of the `"`.
      size_t hashes = end;
      size_t i = hashes;
      while (at(i) == '#') ++i;
      size_t n = i - hashes;
      if (at(i) != '"') {
        fail(begin, i - begin + (has(i) ? 1 : 0),
             "found invalid character; only `#` is allowed in raw string delimitation");
        return;
      }
      if (n > kMaxRawHashes) {
        fail(begin, i - begin,
             "too many `#` symbols: raw strings may be delimited by up to 255 `#` symbols");
        return;
      }
      for (size_t j = i + 1; j < src_.size(); ++j) {
        if (at(j) != '"') continue;
        size_t k = 0;
        while (k < n && at(j + 1 + k) == '#') ++k;
        if (k == n) {
          literal(begin, j + 1 + n);
          return;
        }
      }
      fail(begin, i + 1 - begin, "unterminated raw string");
    } else if ((words::one_of(w, {"b", "c"}) && next == '"') || (w == "b" && next == '\'')) {
      string(begin, end);
    } else {
      out_.push_ident(w, span(begin, end - begin));
      pos_ = end;
    }
  }

  // Integers and floats with their suffixes. `1.` before `.` or an
  // identifier is the integer `1` (`1..2`, `1.foo()`); `x.0.1` reads `0.1`
  // as one float, as rustc does.
  void number() {
    size_t begin = pos_;
    size_t i = pos_;
    unsigned char base = at(i + 1);
    if (at(i) == '0' && (base == 'x' || base == 'o' || base == 'b')) {
      // Binary and octal take any decimal digit, as rustc does before it
      // reports the ones out of range.
      literal(begin, skip(i + 2, base == 'x' ? kHexRun : kDecimalRun));
      return;
    }
    i = skip(i, kDecimalRun);
    bool exponent = true;
    if (at(i) == '.' && at(i + 1) != '.' && !is(i + 1, kIdentStart)) {
      ++i;
      exponent = is(i, kDigit);
      if (exponent) i = skip(i, kDecimalRun);
    }
    // `e3`, `E-3`, `e+_3`; an `e` without digits after it starts a suffix.
    if (exponent && (at(i) == 'e' || at(i) == 'E')) {
      size_t j = i + 1;
      if (at(j) == '+' || at(j) == '-') ++j;
      while (at(j) == '_') ++j;
      if (is(j, kDigit)) i = skip(j, kDecimalRun);
    }
    literal(begin, i);
  }

  std::string_view src_;
  SpanMaker& spans_;
  size_t pos_ = 0;
  TokenStream out_;
  // The groups open: for each, its entry in `out_` and the offset of its
  // opening delimiter, in pairs.
  Vec<size_t> open_;
  size_t last_punct_ = kNone;  // the last token if it is punctuation
  size_t last_punct_end_ = 0;
  Diagnostic error_;
  bool failed_ = false;
};

}  // namespace

Result<TokenStream> lex(std::string_view source, SpanMaker& spans) {
  return Lexer(source, spans).run();
}

}  // namespace mistrel::lex
