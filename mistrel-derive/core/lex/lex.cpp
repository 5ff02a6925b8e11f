#include "lex/lex.h"

#include <cstring>
#include <string>

#include "token/words.h"

namespace mistrel::lex {
namespace {

constexpr size_t kNone = static_cast<size_t>(-1);

// rustc limits raw string delimiters to this many `#`.
constexpr size_t kMaxRawHashes = 255;

bool is_punct_char(unsigned char c) {
  switch (c) {
    case '=':
    case '<':
    case '>':
    case '!':
    case '~':
    case '+':
    case '-':
    case '*':
    case '/':
    case '%':
    case '^':
    case '&':
    case '|':
    case '@':
    case '.':
    case ',':
    case ';':
    case ':':
    case '#':
    case '$':
    case '?':
    case '\'':
      return true;
    default:
      return false;
  }
}

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(unsigned char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Every byte of a multi-byte character counts as an identifier character, so
// an identifier never ends inside one.
bool is_ident_start(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}
bool is_ident_continue(unsigned char c) { return is_ident_start(c) || is_digit(c); }

bool is_whitespace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The length of the well-formed UTF-8 sequence at `s[i]`, or 0.
size_t utf8_length(std::string_view s, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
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
  if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (size_t k = 2; k < len; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return len;
}

// The offset of the first byte that is not well-formed UTF-8, or kNone.
size_t first_invalid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t len = utf8_length(s, i);
    if (len == 0) return i;
    i += len;
  }
  return kNone;
}

class Lexer {
 public:
  Lexer(std::string_view src, SpanMaker& spans) : src_(src), spans_(spans) {}

  Result<TokenStream> run() {
    if (size_t bad = first_invalid_utf8(src_); bad != kNone) {
      return Diagnostic::at(span(bad, 1), "source is not valid UTF-8");
    }
    out_.reserve(src_.size() / 4 + 1);  // about one token in four bytes
    // A byte order mark is not part of the text.
    if (src_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    while (pos_ < src_.size() && !failed_) step();
    if (!failed_ && !open_.empty()) {
      size_t at = open_.back().offset;
      fail_at_delimiter(at, "unclosed delimiter ", src_[at]);
    }
    if (failed_) return error_;
    return std::move(out_);
  }

 private:
  struct Open {
    size_t index;   // of the group entry in `out_`
    size_t offset;  // of the opening delimiter
  };

  unsigned char at(size_t i) const {
    return i < src_.size() ? static_cast<unsigned char>(src_[i]) : 0;
  }
  bool has(size_t i) const { return i < src_.size(); }
  Span span(size_t offset, size_t length) { return spans_.span_of(offset, length); }

  void fail(size_t offset, size_t length, std::string_view message) {
    if (!failed_) {
      error_ = Diagnostic::at(span(offset, length), message);
      failed_ = true;
    }
  }

  // `text` and the delimiter at `offset` quoted: "unclosed delimiter `(`".
  void fail_at_delimiter(size_t offset, std::string_view text, char c) {
    char m[40];
    size_t n = text.size() < sizeof(m) - 3 ? text.size() : sizeof(m) - 3;
    std::memcpy(m, text.data(), n);
    m[n] = '`';
    m[n + 1] = c;
    m[n + 2] = '`';
    fail(offset, 1, std::string_view(m, n + 3));
  }

  // "unknown start of token: " and the byte, escaped if it is a control
  // character.
  void fail_unknown_start(unsigned char c) {
    std::string m = "unknown start of token: ";
    if (c >= 0x20 && c < 0x7F) {
      m += static_cast<char>(c);
    } else {
      append_string_literal(src_.substr(pos_, 1), m);
    }
    fail(pos_, 1, m);
  }

  void step() {
    unsigned char c = at(pos_);
    if (is_whitespace(c)) {
      ++pos_;
    } else if (c == '/' && at(pos_ + 1) == '/') {
      line_comment();
    } else if (c == '/' && at(pos_ + 1) == '*') {
      block_comment();
    } else if (c == '(' || c == '[' || c == '{') {
      open_group(c);
    } else if (c == ')' || c == ']' || c == '}') {
      close_group(c);
    } else if (c == '\'') {
      quote();
    } else if (c == '"') {
      string(pos_, pos_);
    } else if (is_digit(c)) {
      number();
    } else if (c == 0xEF && src_.substr(pos_, 3) == "\xEF\xBB\xBF") {
      // A byte order mark past the start is no identifier.
      fail(pos_, 3, "unknown start of token: \\u{feff}");
    } else if (is_ident_start(c)) {
      word();
    } else if (is_punct_char(c)) {
      punct(pos_, c);
      ++pos_;
    } else {
      fail_unknown_start(c);
    }
  }

  // Punctuation is joint when the next token is punctuation too and follows
  // without a gap. The quote of a lifetime does not count: rustc reports
  // `&'a` with `&` alone.
  void punct(size_t offset, unsigned char c) {
    if (last_punct_ != kNone && last_punct_end_ == offset) {
      out_.at(last_punct_).flag = static_cast<uint8_t>(Spacing::Joint);
    }
    out_.push_punct(static_cast<char>(c), Spacing::Alone, span(offset, 1));
    last_punct_ = out_.size() - 1;
    last_punct_end_ = offset + 1;
  }

  void literal(size_t begin, size_t end) {
    out_.push_literal(src_.substr(begin, end - begin), span(begin, end - begin));
  }

  size_t skip_word(size_t i) const {
    while (has(i) && is_ident_continue(at(i))) ++i;
    return i;
  }

  // A suffix is an identifier right after a literal: `1u8`, `"a"suffix`.
  size_t skip_suffix(size_t i) const { return has(i) && is_ident_start(at(i)) ? skip_word(i) : i; }

  void open_group(unsigned char c) {
    Delimiter d = c == '('   ? Delimiter::Parenthesis
                  : c == '[' ? Delimiter::Bracket
                             : Delimiter::Brace;
    size_t index = out_.open_group(d, span(pos_, 1));
    open_.push_back({index, pos_});
    ++pos_;
  }

  void close_group(unsigned char c) {
    if (open_.empty()) {
      fail_at_delimiter(pos_, "unexpected closing delimiter ", static_cast<char>(c));
      return;
    }
    Open o = open_.back();
    unsigned char opener = at(o.offset);
    char expected = opener == '(' ? ')' : opener == '[' ? ']' : '}';
    if (c != static_cast<unsigned char>(expected)) {
      fail_at_delimiter(pos_, "mismatched closing delimiter ", static_cast<char>(c));
      return;
    }
    open_.pop_back();
    out_.close_group(o.index, span(pos_, 1), span(o.offset, pos_ + 1 - o.offset));
    ++pos_;
  }

  void line_comment() {
    size_t begin = pos_;
    size_t end = src_.find('\n', pos_);
    if (end == std::string_view::npos) end = src_.size();
    pos_ = end;
    // `///` and `//!` are doc comments; `////` is an ordinary one.
    bool outer = at(begin + 2) == '/' && at(begin + 3) != '/';
    bool inner = at(begin + 2) == '!';
    if (!outer && !inner) return;
    size_t text_end = end > begin + 3 && at(end - 1) == '\r' ? end - 1 : end;
    doc(begin, end, src_.substr(begin + 3, text_end - (begin + 3)), inner);
  }

  void block_comment() {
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
    doc(begin, i, src_.substr(begin + 3, len - 5), inner);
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
    std::string lit;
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
      char_escape(begin, i);
      return;
    }
    if (at(i) == '\'') {
      fail(begin, 2, "empty character literal");
      return;
    }
    size_t len = utf8_length(src_, i);
    if (len != 0 && at(i + len) == '\'' && at(i) != '\n') {
      size_t end = skip_suffix(i + len + 1);
      literal(begin, end);
      pos_ = end;
      return;
    }
    if (is_ident_start(at(i))) {
      lifetime(begin, i);
      return;
    }
    if (is_digit(at(i))) {
      fail(begin, 2, "lifetimes cannot start with a number");
      return;
    }
    fail(begin, 1, "unterminated character literal");
  }

  void char_escape(size_t begin, size_t i) {
    while (has(i) && at(i) != '\'' && at(i) != '\n') i += at(i) == '\\' ? 2 : 1;
    if (!has(i) || at(i) != '\'') {
      fail(begin, 1, "unterminated character literal");
      return;
    }
    size_t end = skip_suffix(i + 1);
    literal(begin, end);
    pos_ = end;
  }

  void lifetime(size_t begin, size_t i) {
    bool raw = at(i) == 'r' && at(i + 1) == '#' && is_ident_start(at(i + 2));
    size_t name = raw ? i + 2 : i;
    size_t end = skip_word(name);
    if (at(end) == '\'') {
      fail(begin, end + 1 - begin, "character literal may only contain one codepoint");
      return;
    }
    out_.push_punct('\'', Spacing::Joint, span(begin, 1));
    out_.push_ident(src_.substr(name, end - name), span(i, end - i), raw);
    last_punct_ = kNone;
    pos_ = end;
  }

  // A quoted literal from `quote` (the opening `"` or `'`) with escapes;
  // `begin` is where its prefix starts.
  void string(size_t begin, size_t quote) {
    char q = static_cast<char>(at(quote));
    size_t i = quote + 1;
    while (has(i) && at(i) != static_cast<unsigned char>(q)) i += at(i) == '\\' ? 2 : 1;
    if (!has(i)) {
      fail(begin, quote + 1 - begin,
           q == '"' ? "unterminated double quote string" : "unterminated byte constant");
      return;
    }
    size_t end = skip_suffix(i + 1);
    literal(begin, end);
    pos_ = end;
  }

  // `r"..."`, `r#"..."#`, `br##"..."##`, `cr"..."`: `hashes` is the offset of
  // the first `#` or of the `"`.
  void raw_string(size_t begin, size_t hashes) {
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
        size_t end = skip_suffix(j + 1 + n);
        literal(begin, end);
        pos_ = end;
        return;
      }
    }
    fail(begin, i + 1 - begin, "unterminated raw string");
  }

  void word() {
    size_t begin = pos_;
    size_t end = skip_word(begin);
    std::string_view w = src_.substr(begin, end - begin);
    unsigned char next = at(end);
    if (w == "r" && next == '#' && is_ident_start(at(end + 1))) {
      raw_ident(begin, end + 1);
    } else if (words::one_of(w, {"r", "br", "cr"}) && (next == '"' || next == '#')) {
      raw_string(begin, end);
    } else if ((words::one_of(w, {"b", "c"}) && next == '"') || (w == "b" && next == '\'')) {
      string(begin, end);
    } else {
      out_.push_ident(w, span(begin, end - begin));
      pos_ = end;
    }
  }

  void raw_ident(size_t begin, size_t name) {
    size_t end = skip_word(name);
    std::string_view w = src_.substr(name, end - name);
    if (words::is(w, words::kNeverRaw)) {
      std::string m(1, '`');
      m.append(w).append("` cannot be a raw identifier");
      fail(begin, end - begin, m);
      return;
    }
    out_.push_ident(w, span(begin, end - begin), true);
    pos_ = end;
  }

  // Integers and floats with their suffixes. `1.` before `.` or an
  // identifier is the integer `1` (`1..2`, `1.foo()`); `x.0.1` reads `0.1`
  // as one float, as rustc does.
  void number() {
    size_t begin = pos_;
    size_t i = pos_;
    unsigned char base = at(i + 1);
    if (at(i) == '0' && (base == 'x' || base == 'o' || base == 'b')) {
      i += 2;
      // Binary and octal take any decimal digit, as rustc does before it
      // reports the ones out of range.
      auto digit = [&](unsigned char d) {
        return d == '_' || (base == 'x' ? is_hex_digit(d) : is_digit(d));
      };
      while (has(i) && digit(at(i))) ++i;
      i = skip_suffix(i);
      literal(begin, i);
      pos_ = i;
      return;
    }
    i = digits(i);
    if (at(i) == '.' && at(i + 1) != '.' && !is_ident_start(at(i + 1))) {
      ++i;
      if (is_digit(at(i))) i = exponent(digits(i));
    } else {
      i = exponent(i);
    }
    i = skip_suffix(i);
    literal(begin, i);
    pos_ = i;
  }

  size_t digits(size_t i) const {
    while (has(i) && (is_digit(at(i)) || at(i) == '_')) ++i;
    return i;
  }

  // `e3`, `E-3`, `e+_3`; an `e` without digits after it starts a suffix.
  size_t exponent(size_t i) const {
    if (at(i) != 'e' && at(i) != 'E') return i;
    size_t j = i + 1;
    if (at(j) == '+' || at(j) == '-') ++j;
    while (at(j) == '_') ++j;
    if (!is_digit(at(j))) return i;
    return digits(j);
  }

  std::string_view src_;
  SpanMaker& spans_;
  size_t pos_ = 0;
  TokenStream out_;
  Vec<Open> open_;
  size_t last_punct_ = kNone;  // the last token if it is punctuation
  size_t last_punct_end_ = 0;
  Diagnostic error_;
  bool failed_ = false;
};

class FixedSpans final : public SpanMaker {
 public:
  explicit FixedSpans(Span s) : span_(s) {}
  Span span_of(size_t, size_t) override { return span_; }

 private:
  Span span_;
};

}  // namespace

Result<TokenStream> lex(std::string_view source, SpanMaker& spans) {
  return Lexer(source, spans).run();
}

Result<TokenStream> lex_fixed(std::string_view source, Span span) {
  FixedSpans spans(span);
  return lex(source, spans);
}

}  // namespace mistrel::lex
