#include "token/token.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace mistrel {

Token Token::ident(std::string_view text, Span span, bool raw) {
  Token t;
  t.kind = TokenKind::Ident;
  t.flag = raw ? 1 : 0;
  t.span = span;
  t.text = text;
  return t;
}

Token Token::punct(char ch, Spacing spacing, Span span) {
  Token t;
  t.kind = TokenKind::Punct;
  t.flag = static_cast<uint8_t>(spacing);
  t.ch = ch;
  t.span = span;
  return t;
}

Token Token::literal(std::string_view text, Span span) {
  Token t;
  t.kind = TokenKind::Literal;
  t.span = span;
  t.text = text;
  return t;
}

void TokenStream::push(const Token& t) {
  tokens_.push_back(t);
  // A group header alone has no contents: keep the stream well formed.
  if (t.is_group()) tokens_.back().size = 0;
}

void TokenStream::push_ident(std::string_view text, Span span, bool raw) {
  tokens_.push_back(Token::ident(text, span, raw));
}

void TokenStream::push_punct(char ch, Spacing spacing, Span span) {
  tokens_.push_back(Token::punct(ch, spacing, span));
}

void TokenStream::push_op(std::string_view op, Span span) {
  for (size_t i = 0; i < op.size(); ++i) {
    push_punct(op[i], i + 1 < op.size() ? Spacing::Joint : Spacing::Alone, span);
  }
}

void TokenStream::push_literal(std::string_view text, Span span) {
  tokens_.push_back(Token::literal(text, span));
}

size_t TokenStream::open_group(Delimiter d, Span open) {
  Token t;
  t.kind = TokenKind::Group;
  t.flag = static_cast<uint8_t>(d);
  t.span = open;
  t.open = open;
  t.close = open;
  tokens_.push_back(t);
  return tokens_.size() - 1;
}

void TokenStream::close_group(size_t index) {
  tokens_[index].size = static_cast<uint32_t>(tokens_.size() - index - 1);
}

void TokenStream::close_group(size_t index, Span close, Span whole) {
  close_group(index);
  tokens_[index].close = close;
  tokens_[index].span = whole;
}

void TokenStream::append(TokenRange r) {
  // Reserving exactly would reallocate on every small append; keep growth
  // geometric.
  size_t need = tokens_.size() + r.size();
  if (need > tokens_.capacity()) tokens_.reserve(std::max(need, 2 * tokens_.capacity()));
  for (const Token* t = r.begin; t < r.end; ++t) {
    // A group whose contents run past the end was seen through by a cursor:
    // keep its contents, drop its header.
    if (t->is_group() && t + t->size >= r.end) continue;
    tokens_.push_back(*t);
  }
}

// ---------------------------------------------------------------------------
// Arena: interned text lives in chunks that only grow within a call.

namespace {

struct Arena {
  static constexpr size_t kChunk = 16 * 1024;
  std::vector<std::unique_ptr<char[]>> chunks;
  std::vector<size_t> capacities;
  size_t used = 0;  // bytes used in the last chunk
  size_t depth = 0;

  std::string_view store(std::string_view text) {
    if (text.empty()) return {};
    if (chunks.empty() || used + text.size() > capacities.back()) {
      size_t cap = text.size() > kChunk ? text.size() : kChunk;
      chunks.push_back(std::unique_ptr<char[]>(new char[cap]));
      capacities.push_back(cap);
      used = 0;
    }
    char* p = chunks.back().get() + used;
    std::memcpy(p, text.data(), text.size());
    used += text.size();
    return {p, text.size()};
  }
};

thread_local Arena arena;

}  // namespace

void append_string_literal(std::string_view text, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

std::string_view intern(std::string_view text) { return arena.store(text); }

ArenaScope::ArenaScope() : mark_(arena.chunks.size()), used_(arena.used) {
  ++arena.depth;
  // Later text goes into fresh chunks, so everything since the mark can be
  // freed whole when the scope closes.
  arena.used = arena.chunks.empty() ? 0 : arena.capacities.back();
}

ArenaScope::~ArenaScope() {
  --arena.depth;
  arena.chunks.resize(mark_);
  arena.capacities.resize(mark_);
  // Nothing inside the scope wrote to the chunk that was last before it, so
  // its free tail serves again.
  arena.used = used_;
}

}  // namespace mistrel
