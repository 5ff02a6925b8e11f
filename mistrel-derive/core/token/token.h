#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "token/span.h"
#include "token/vec.h"

namespace mistrel {

enum class TokenKind : uint8_t { Ident, Punct, Literal, Group };
enum class Delimiter : uint8_t { Parenthesis, Brace, Bracket, None };
enum class Spacing : uint8_t { Alone, Joint };

// One entry of a flat token stream. A group is one entry followed by its
// contents; `size` counts the entries of the contents, so the group's next
// sibling is `size + 1` entries further on. Copying, freeing and rendering
// a deep stream are therefore loops, never recursion.
//
//   Ident    text (without `r#`), raw, span
//   Punct    ch, spacing, span
//   Literal  text exactly as written (`"a\n"`, `0x1Fu8`, `-1`), span
//   Group    delimiter, open, close, span (the whole group), size
//
// Text lives in static storage (our fixed fragments), in the input buffer of
// the call, or in the call's arena (`intern`): a token never owns it.
struct Token {
  TokenKind kind = TokenKind::Punct;
  uint8_t flag = 0;   // Ident: raw; Punct: Spacing; Group: Delimiter
  char ch = 0;        // Punct
  Span span;          // Group: from the opening to the closing delimiter
  Span open, close;   // Group
  uint32_t size = 0;  // Group: entries of the contents
  std::string_view text;

  bool is_ident() const { return kind == TokenKind::Ident; }
  bool is_punct() const { return kind == TokenKind::Punct; }
  bool is_literal() const { return kind == TokenKind::Literal; }
  bool is_group() const { return kind == TokenKind::Group; }

  bool raw() const { return kind == TokenKind::Ident && flag != 0; }
  Spacing spacing() const { return static_cast<Spacing>(flag); }
  Delimiter delimiter() const { return static_cast<Delimiter>(flag); }

  // An identifier spelled exactly `word`, not raw (`r#fmt` is not `fmt`).
  bool is_word(std::string_view word) const { return is_ident() && !raw() && text == word; }
  // The same for a string literal, passed as a pointer: no view to build at
  // each call site.
  bool is_word(const char* word) const;
  bool is_punct(char c) const { return is_punct() && ch == c; }
  bool is_group(Delimiter d) const { return is_group() && delimiter() == d; }

  static Token ident(std::string_view text, Span span, bool raw = false) {
    Token t;
    t.kind = TokenKind::Ident;
    t.flag = raw ? 1 : 0;
    t.span = span;
    t.text = text;
    return t;
  }
  static Token punct(char ch, Spacing spacing, Span span) {
    Token t;
    t.kind = TokenKind::Punct;
    t.flag = static_cast<uint8_t>(spacing);
    t.ch = ch;
    t.span = span;
    return t;
  }
  static Token literal(std::string_view text, Span span) {
    Token t;
    t.kind = TokenKind::Literal;
    t.span = span;
    t.text = text;
    return t;
  }
};
static_assert(sizeof(Token) <= 40, "tokens are copied by the thousand; keep them small");

// A run of whole token trees inside some stream: [begin, end). Group
// entries whose contents run past `end` can only be invisible groups that a
// cursor saw through; copying a range drops such headers and keeps their
// contents, which is what seeing through means.
struct TokenRange {
  const Token* begin = nullptr;
  const Token* end = nullptr;

  bool empty() const { return begin == end; }
  size_t size() const { return static_cast<size_t>(end - begin); }
};

// The entry after the tree that starts at `t`.
inline const Token* next_tree(const Token* t) { return t + (t->is_group() ? t->size + 1 : 1); }

// The contents of the group at `g`.
inline TokenRange contents(const Token* g) { return {g + 1, g + 1 + g->size}; }

class TokenStream {
 public:
  TokenStream() = default;
  explicit TokenStream(TokenRange r) { append(r); }

  bool empty() const { return tokens_.empty(); }
  size_t size() const { return tokens_.size(); }
  const Token* begin() const { return tokens_.data(); }
  const Token* end() const { return tokens_.data() + tokens_.size(); }
  TokenRange range() const { return {begin(), end()}; }
  operator TokenRange() const { return range(); }
  void reserve(size_t n) { tokens_.reserve(n); }

  // A non-group token; a group header comes with no contents.
  void push(const Token& t) {
    Token& pushed = emplace(t);
    if (pushed.is_group()) pushed.size = 0;
  }
  void push_ident(std::string_view text, Span span, bool raw = false) {
    emplace(Token::ident(text, span, raw));
  }
  void push_punct(char ch, Spacing spacing, Span span) { emplace(Token::punct(ch, spacing, span)); }
  // Pushes each character of `op` (`::`, `=>`, `+=`) joint to the next,
  // the last one alone.
  void push_op(std::string_view op, Span span);
  void push_literal(std::string_view text, Span span) { emplace(Token::literal(text, span)); }

  // Groups are built in place: open, push the contents, close.
  //   size_t g = s.open_group(Delimiter::Brace, span);
  //   ...
  //   s.close_group(g);
  // The whole-group span defaults to the opening span; the closing span too.
  size_t open_group(Delimiter d, Span open);
  void close_group(size_t index);
  void close_group(size_t index, Span close, Span whole);

  // Copies whole trees, keeping every span (see TokenRange on groups that
  // run past the end).
  void append(TokenRange r);
  void append(const TokenStream& s) { append(s.range()); }

  // Direct access for builders that patch what they wrote.
  Token& at(size_t i) { return tokens_[i]; }
  const Token& at(size_t i) const { return tokens_[i]; }

 private:
  Token& emplace(const Token& t) {
    if (tokens_.size() == tokens_.capacity()) grow(1);
    tokens_.append(&t, &t + 1);  // the copy `append` makes of whole runs
    return tokens_.back();
  }
  // Room for `extra` more tokens: streams are built by many small pushes and
  // appends, so capacity grows geometrically from a first few dozen.
  void grow(size_t extra);

  Vec<Token> tokens_;
};

// Copies `text` into the arena of the current call and returns a view that
// lives until the call returns (until the innermost `ArenaScope` closes).
// Outside any scope (a test that builds a diagnostic on its own), the text
// lives until the thread ends.
std::string_view intern(std::string_view text);

// `bytes` of uninitialised memory in the same arena, with the same lifetime,
// aligned for any object; for records that own nothing (the syntax tree).
void* arena_alloc(size_t bytes);
// Appends a copy of the `elem` bytes at `init` to an arena array of `size`
// elements and returns it: when full, the elements move to a new block of
// twice the capacity (four elements at first); the old block stays readable
// until the arena frees it.
void* arena_push(void*& data, size_t& size, size_t& capacity, const void* init, size_t elem);

// Frees everything interned since it opened (the thread keeps up to 8 MiB of
// it for the next call to use again). The C ABI opens one per call, so
// nothing outlives a derive call; tests and tools may open their own.
class ArenaScope {
 public:
  ArenaScope();
  ~ArenaScope();
  ArenaScope(const ArenaScope&) = delete;
  ArenaScope& operator=(const ArenaScope&) = delete;

 private:
  size_t mark_;
  size_t used_;
};

// Text being put together (a message, a rendering, a literal's source):
// characters in the arena of the current call, as interned text is, so that
// it needs no destructor and a view of it lives as long as `intern`'s would.
// Growing moves the characters to a larger block and leaves the old one to
// the arena; a view taken earlier still reads what it read. Appends must
// happen inside the `ArenaScope` the text was started in. Move-only: two
// copies would write over each other's tail.
class Text {
 public:
  Text() = default;
  Text(const char* s) { *this += std::string_view(s); }
  explicit Text(std::string_view s) { *this += s; }
  // `n` copies of `c`, in a block of their own even when `n` is 0.
  Text(size_t n, char c) {
    data_ = grow(data_, 0, capacity_, n == 0 ? 1 : n);
    std::memset(data_, c, n);
    size_ = n;
  }
  Text(Text&& other) noexcept : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
  }
  Text& operator=(Text&& other) noexcept {
    if (this == &other) return *this;
    data_ = other.data_;
    size_ = other.size_;
    capacity_ = other.capacity_;
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
    return *this;
  }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;

  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }
  char* data() { return data_; }
  const char* data() const { return data_; }
  char& operator[](size_t i) { return data_[i]; }
  char operator[](size_t i) const { return data_[i]; }
  char back() const { return data_[size_ - 1]; }
  std::string_view view() const { return {data_, size_}; }
  operator std::string_view() const { return view(); }

  void reserve(size_t n) {
    if (n > capacity_) data_ = grow(data_, size_, capacity_, n - size_);
  }
  Text& operator+=(std::string_view s) {
    append(s);
    return *this;
  }
  Text& operator+=(char c) {
    if (size_ == capacity_) data_ = grow(data_, size_, capacity_, 1);
    data_[size_++] = c;
    return *this;
  }
  void append(std::string_view s) {
    size_t n = s.size();
    if (n == 0) return;
    if (n > capacity_ - size_) data_ = grow(data_, size_, capacity_, n);
    std::memcpy(data_ + size_, s.data(), n);
    size_ += n;
  }
  void append(size_t n, char c) {
    if (n == 0) return;
    if (n > capacity_ - size_) data_ = grow(data_, size_, capacity_, n);
    std::memset(data_ + size_, c, n);
    size_ += n;
  }
  // `n` copies of `c` before the character at `at`.
  void insert(size_t at, size_t n, char c) {
    append(n, c);
    std::memmove(data_ + at + n, data_ + at, size_ - n - at);
    std::memset(data_ + at, c, n);
  }
  // Keeps the first `n` characters, or pads with `c` up to `n`.
  void resize(size_t n, char c = '\0') {
    if (n > size_) {
      append(n - size_, c);
    } else {
      size_ = n;
    }
  }
  void clear() { size_ = 0; }

 private:
  // The block of `size` characters at `data` with room for `extra` more;
  // as `vec_grow`, one function whatever the caller.
  static char* grow(char* data, size_t size, size_t& capacity, size_t extra);

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};
static_assert(std::is_trivially_destructible_v<Text>, "a Text local costs no cleanup");

// Appends the source text of a plain string literal whose value is `value`:
// quotes, backslashes and control characters escaped, UTF-8 kept as written.
void append_string_literal(std::string_view value, Text& out);

// Appends the textual rendering of a run of tokens to `out`, on one line. It
// ignores spans, so equal token sequences render equally (bound inference
// keys on this), and it reads as ordinary Rust: `::core::fmt::Display`,
// `Vec<u8>`, `a: B,`, `impl<T> ::x::Error for E<T> where T: 'static {}`.
// Lexing the text gives back the same tokens, up to the spacing of
// punctuation that the text puts apart (`a: &T` for a joint `:`). Tests and
// tools have it as a string, and a rendering on many lines for people:
// `to_string` and `pretty` in lex/test_host.h.
void render(TokenRange r, Text& out);

}  // namespace mistrel
