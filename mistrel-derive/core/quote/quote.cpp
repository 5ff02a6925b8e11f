#include "quote/quote.h"

#include <cstdint>
#include <cstring>

#include "lex/lex.h"

namespace mistrel::quote {
namespace {

// One fixed fragment, lexed once. The entry owns a copy of the text, which
// every token's text views (the fixed-text lexer makes none up), and of the
// tokens, so that they stay valid for the life of the thread whatever the
// caller passed. Both are blocks of their own, which stay put when the cache
// grows and moves entries; the cache frees them.
struct Fragment {
  char* text = nullptr;
  Token* tokens = nullptr;  // every span is the zero handle; append sets them
  uint32_t size = 0;        // of the text
  uint32_t count = 0;       // of the tokens
  bool ok = false;

  std::string_view view() const { return {text, size}; }
  const Token* begin() const { return tokens; }
  const Token* end() const { return tokens + count; }
};

// Fragments are found by address first (our fixed text is string literals,
// a few hundred of them), in a small table indexed by the address, and
// checked against their text, so that text that is not static, or an
// address reused for other text, still gets the right tokens.
struct Slot {
  const char* data = nullptr;  // nullptr: an empty slot
  size_t size = 0;
  uint32_t fragment = 0;
};

constexpr size_t kSlots = 1024;

struct Cache {
  Cache() = default;
  Cache(const Cache&) = delete;
  Cache& operator=(const Cache&) = delete;
  ~Cache() {
    for (const Fragment& f : fragments) {
      delete[] f.text;
      ::operator delete(f.tokens);
    }
  }

  Vec<Fragment> fragments;
  Vec<uint32_t> by_text;  // indices of `fragments`, ordered by text
  Slot by_address[kSlots];
};

thread_local Cache cache;
thread_local bool fixed_text_failed = false;

// Records fixed text that failed, for the builder and for the entry: out of
// line, as each mention of the thread's flag is a call of its own.
void fail(bool& failed) {
  failed = true;
  fixed_text_failed = true;
}

// Marks the holes of a template once, for `fill`: the `$` of each hole
// carries the piece index plus one in `size` (unused by marks), the mark
// before a hole is alone, as at the end of `code`'s text, and a group that
// holds a hole has a nonzero `ch` (unused by groups). Text without a `$`
// has nothing to mark.
void mark_holes(TokenStream& tokens) {
  const Token* begin = tokens.begin();
  bool any = false;
  for (size_t i = 0; i + 1 < tokens.size(); ++i) {
    // `$N`, whose digit lexes as a literal.
    const Token& digit = begin[i + 1];
    if (!begin[i].is_punct('$') || !digit.is_literal() || digit.text.size() != 1 ||
        digit.text[0] < '0' || digit.text[0] > '9') {
      continue;
    }
    any = true;
    tokens.at(i).size = static_cast<uint32_t>(digit.text[0] - '0') + 1;
    if (i > 0 && tokens.at(i - 1).is_punct()) {
      tokens.at(i - 1).flag = static_cast<uint8_t>(Spacing::Alone);
    }
  }
  if (!any) return;
  for (size_t i = 0; i < tokens.size(); ++i) {
    Token& g = tokens.at(i);
    if (!g.is_group()) continue;
    for (const Token* c = begin + i + 1; c < begin + i + 1 + g.size; ++c) {
      if (c->is_punct('$') && c->size != 0) g.ch = 1;
    }
  }
}

// Lexes `text` into a new entry, listed at `rank` of `by_text`.
uint32_t make_fragment(Cache& c, std::string_view text, size_t rank) {
  auto index = static_cast<uint32_t>(c.fragments.size());
  // Listed first, so that the cache frees whatever it comes to own.
  Fragment& f = c.fragments.emplace_back();
  f.text = new char[text.size() + 1];  // never empty, so never null
  std::memcpy(f.text, text.data(), text.size());
  f.size = static_cast<uint32_t>(text.size());  // our text is short
  TokenStream r;
  if (lex::lex_fixed(f.view(), Span{}, r)) {
    mark_holes(r);
    // Raw memory, the tokens copied in whole: no constructor to run first.
    size_t bytes = r.size() * sizeof(Token);
    f.tokens = static_cast<Token*>(::operator new(bytes));
    std::memcpy(static_cast<void*>(f.tokens), r.begin(), bytes);
    f.count = static_cast<uint32_t>(r.size());
    f.ok = true;
  }
  // Should this fail, the entry is only unlisted, and lexed again next time.
  Vec<uint32_t>& by_text = c.by_text;
  by_text.push_back(index);
  std::memmove(by_text.data() + rank + 1, by_text.data() + rank,
               (by_text.size() - 1 - rank) * sizeof(uint32_t));
  by_text[rank] = index;
  return index;
}

// The cache is a parameter so that the thread's copy is found once, by the
// caller.
const Fragment& fragment(Cache& c, std::string_view text) {
  auto a = reinterpret_cast<uintptr_t>(text.data());
  Slot& slot = c.by_address[((a >> 3) ^ (a >> 13) ^ text.size()) & (kSlots - 1)];
  if (slot.data == text.data() && slot.size == text.size() &&
      c.fragments[slot.fragment].view() == text) {
    return c.fragments[slot.fragment];
  }
  // The first entry whose text is not less than `text`.
  size_t lo = 0;
  size_t hi = c.by_text.size();
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (c.fragments[c.by_text[mid]].view() < text) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  bool known = lo < c.by_text.size() && c.fragments[c.by_text[lo]].view() == text;
  uint32_t index = known ? c.by_text[lo] : make_fragment(c, text, lo);
  slot = Slot{text.data(), text.size(), index};
  return c.fragments[index];
}

}  // namespace

Quote& Quote::code(std::string_view fixed) { return code_at(call_site(), fixed); }

Quote& Quote::code(const char* fixed) { return code_at(call_site(), std::string_view(fixed)); }

Quote& Quote::code_at(Span span, std::string_view fixed) {
  if (fixed.empty()) return *this;
  const Fragment& f = fragment(cache, fixed);
  if (!f.ok) {
    fail(failed_);
    return *this;
  }
  size_t base = out_.size();
  out_.append(TokenRange{f.begin(), f.end()});
  for (size_t i = base; i < out_.size(); ++i) {
    Token& t = out_.at(i);
    t.span = span;
    if (t.is_group()) t.open = t.close = span;
  }
  return *this;
}

namespace {

// Templates nest groups a few deep, and pieces templates a few more.
constexpr int kMaxDepth = 16;

// The piece index when a hole, as `mark_holes` left it, starts at `t`,
// else -1.
int hole_at(const Token* t) {
  return t->is_punct('$') && t->size != 0 ? static_cast<int>(t->size) - 1 : -1;
}

}  // namespace

Quote& Quote::fill(std::string_view text, std::initializer_list<Piece> pieces) {
  fill_pieces(call_site(), text, pieces.begin(), pieces.size(), 0);
  return *this;
}

Quote& Quote::fill(const char* text, std::initializer_list<Piece> pieces) {
  fill_pieces(call_site(), std::string_view(text), pieces.begin(), pieces.size(), 0);
  return *this;
}

Quote& Quote::fill_at(Span span, std::string_view text, std::initializer_list<Piece> pieces) {
  fill_pieces(span, text, pieces.begin(), pieces.size(), 0);
  return *this;
}

void Quote::fill_pieces(Span span, std::string_view text, const Piece* pieces, size_t count,
                        int depth) {
  const Fragment& f = fragment(cache, text);
  if (!f.ok || depth > kMaxDepth) {
    fail(failed_);
    return;
  }
  // The groups open in the output: where each ends in the template, and its
  // entry in the output.
  struct Open {
    const Token* end;
    size_t at;
  };
  Open open[kMaxDepth];
  int opened = 0;
  const Token* end = f.end();
  for (const Token* t = f.begin();;) {
    while (opened > 0 && t == open[opened - 1].end) out_.close_group(open[--opened].at, span, span);
    if (t == end) break;
    if (int hole = hole_at(t); hole >= 0) {
      if (static_cast<size_t>(hole) < count) {
        const Piece& p = pieces[hole];
        if (p.write_) p.write_(p.x_, *this, span, depth);
      } else {
        fail(failed_);
      }
      t += 2;
      continue;
    }
    // A run of tokens and whole groups without holes, copied at once: up to
    // a hole, a group with one, or the end of the innermost open group.
    const Token* stop = opened > 0 ? open[opened - 1].end : end;
    const Token* r = t;
    while (r != stop && hole_at(r) < 0 && !(r->is_group() && r->ch != 0)) r = next_tree(r);
    if (r == t) {  // a group with a hole: opened here, closed above
      if (opened == kMaxDepth) {
        fail(failed_);
        return;
      }
      open[opened++] = Open{next_tree(t), out_.open_group(t->delimiter(), span)};
      ++t;
      continue;
    }
    size_t base = out_.size();
    out_.append(TokenRange{t, r});
    for (size_t i = base; i < out_.size(); ++i) {
      Token& copied = out_.at(i);
      copied.span = span;
      if (copied.is_group()) copied.open = copied.close = span;
    }
    t = r;
  }
}

void Piece::write_range(const void* x, Quote& q, Span, int) {
  q.tokens(*static_cast<const TokenRange*>(x));
}

void Piece::write_stream(const void* x, Quote& q, Span, int) {
  q.tokens(*static_cast<const TokenStream*>(x));
}

void Piece::write_tree(const void* x, Quote& q, Span, int) {
  q.tokens(*static_cast<const Token*>(x));
}

void Piece::write_fixed(const void* x, Quote& q, Span span, int) {
  q.code_at(span, static_cast<const Fixed*>(x)->text);
}

void Piece::write_nested(const void* x, Quote& q, Span span, int depth) {
  const auto& n = *static_cast<const Nested*>(x);
  q.fill_pieces(n.spanned ? n.span : span, n.text, n.pieces.begin(), n.pieces.size(), depth + 1);
}

Quote& Quote::tokens(const TokenStream& s) {
  out_.append(s);
  return *this;
}

Quote& Quote::tokens(TokenRange r) {
  out_.append(r);
  return *this;
}

Quote& Quote::tokens(const Token& t) {
  if (t.is_group()) {
    out_.append(TokenRange{&t, next_tree(&t)});
  } else {
    out_.push(t);
  }
  return *this;
}

std::string_view decimal(uint64_t n) {
  char buf[20];  // the digits of any 64-bit value, written from the end
  char* first = buf + sizeof buf;
  do {
    *--first = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  return intern({first, static_cast<size_t>(buf + sizeof buf - first)});
}

bool take_fixed_text_failure() {
  bool failed = fixed_text_failed;
  fixed_text_failed = false;
  return failed;
}

}  // namespace mistrel::quote
