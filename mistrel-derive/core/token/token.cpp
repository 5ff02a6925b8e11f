#include "token/token.h"

#include <cstdint>
#include <cstring>
#include <new>
#if defined(__SANITIZE_ADDRESS__)
#define MISTREL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MISTREL_ASAN 1
#endif
#endif
#ifdef MISTREL_ASAN
#include <sanitizer/asan_interface.h>
#endif

#include "token/words.h"

namespace mistrel {

void* vec_grow(void* data, size_t& capacity, size_t size, size_t extra, size_t elem) {
  size_t need = size + extra;
  if (need <= capacity) return data;
  size_t cap = 2 * capacity;
  if (cap < 4) cap = 4;
  if (cap < need) cap = need;
  // Out of memory is thrown as the standard containers throw it, so that the
  // C entry answers with an internal error instead of ending the compiler.
  if (need < size || cap > SIZE_MAX / elem) throw std::bad_alloc();
  // From `operator new`, which throws by itself, rather than `realloc`:
  // <cstdlib> would be one more standard header for the build to parse.
  size_t bytes = cap * elem;
  void* fresh = ::operator new(bytes);
  if (size != 0) std::memcpy(fresh, data, size * elem);
  ::operator delete(data);
  capacity = cap;
  return fresh;
}

void vec_free(void* data) { ::operator delete(data); }

void* vec_room(void* data, size_t& capacity, size_t size, size_t elem) {
  return size < capacity ? data : vec_grow(data, capacity, size, 1, elem);
}

bool Token::is_word(const char* word) const {
  if (!is_ident() || raw()) return false;
  for (char c : text) {
    if (*word++ != c) return false;
  }
  return *word == 0;
}

void TokenStream::push_op(std::string_view op, Span span) {
  for (size_t i = 0; i < op.size(); ++i) {
    push_punct(op[i], i + 1 < op.size() ? Spacing::Joint : Spacing::Alone, span);
  }
}

void TokenStream::grow(size_t extra) {
  // 24 tokens take under a kilobyte, which malloc serves from its fastest
  // cache.
  constexpr size_t kFirst = 24;
  size_t need = tokens_.size() + extra;
  if (need <= tokens_.capacity()) return;
  size_t doubled = 2 * tokens_.capacity();
  if (doubled < kFirst) doubled = kFirst;
  tokens_.reserve(need > doubled ? need : doubled);
}

size_t TokenStream::open_group(Delimiter d, Span open) {
  Token t;
  t.kind = TokenKind::Group;
  t.flag = static_cast<uint8_t>(d);
  t.span = open;
  t.open = open;
  t.close = open;
  emplace(t);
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
  if (r.empty()) return;
  // A range of this very stream would not survive the growth.
  auto at = reinterpret_cast<uintptr_t>(r.begin);
  auto data = reinterpret_cast<uintptr_t>(tokens_.data());
  if (at >= data && at < data + tokens_.size() * sizeof(Token)) {
    TokenStream copy(r);
    append(copy.range());
    return;
  }
  grow(r.size());
  // Copied in runs, which never reallocate: `grow` made room.
  const Token* run = r.begin;
  for (const Token* t = r.begin; t < r.end; ++t) {
    // A group whose contents run past the end was seen through by a cursor:
    // keep its contents, drop its header.
    if (t->is_group() && t->size >= static_cast<size_t>(r.end - t)) {
      tokens_.append(run, t);
      run = t + 1;
    }
  }
  tokens_.append(run, r.end);
}

// ---------------------------------------------------------------------------
// Arena: interned text lives in chunks that only grow within a call.

namespace {

struct Arena {
  static constexpr size_t kChunk = size_t{16} * 1024;
  // Chunks of the standard size that closed scopes gave back, kept for the
  // next call on this thread: one call after another would otherwise take
  // the same memory from malloc and give it back each time, and the system
  // would map and unmap its pages as often. At most 8 MiB is kept, and only
  // what a call had already taken.
  static constexpr size_t kSpares = 512;
  struct Chunk {
    char* data;  // owned
    size_t capacity;
  };
  Vec<Chunk> chunks;
  size_t used = 0;        // bytes used in the last chunk
  char* spares[kSpares];  // owned, the first `spare_count`
  size_t spare_count = 0;

  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    free_from(0);
    while (spare_count != 0) {
      char* chunk = spares[--spare_count];
#ifdef MISTREL_ASAN
      ASAN_UNPOISON_MEMORY_REGION(chunk, kChunk);
#endif
      delete[] chunk;
    }
  }

  // Gives back the chunks from `mark` on: to the spares while there is room
  // for them, to malloc otherwise.
  void free_from(size_t mark) {
    for (size_t i = mark; i < chunks.size(); ++i) {
      char* chunk = chunks[i].data;
      if (chunks[i].capacity == kChunk && spare_count < kSpares) {
        // What the scope handed out must not be read any more.
#ifdef MISTREL_ASAN
        ASAN_POISON_MEMORY_REGION(chunk, kChunk);
#endif
        spares[spare_count++] = chunk;
      } else {
        delete[] chunk;
      }
    }
    chunks.truncate(mark);
  }

  std::string_view store(std::string_view text) {
    if (text.empty()) return {};
    char* p = take(text.size(), 1);
    std::memcpy(p, text.data(), text.size());
    return {p, text.size()};
  }

  // Takes `n` more bytes right after `end` when `end` is where the last
  // taking ended and the chunk has room.
  bool extend(const char* end, size_t n) {
    if (chunks.empty() || end != chunks.back().data + used || n > chunks.back().capacity - used) {
      return false;
    }
    used += n;
    return true;
  }

  // `n` bytes at a multiple of `align` (a power of two no larger than what
  // `new char[]` aligns to).
  char* take(size_t n, size_t align) {
    size_t at = (used + align - 1) & ~(align - 1);
    if (chunks.empty() || at > chunks.back().capacity || n > chunks.back().capacity - at) {
      size_t cap = n > kChunk ? n : kChunk;
      // Listed first, empty, so that nothing can fail once the chunk is
      // allocated; should the allocation fail, an empty chunk is left, which
      // the next taking passes over.
      Chunk& c = chunks.emplace_back(Chunk{nullptr, 0});
      used = 0;
      if (cap == kChunk && spare_count != 0) {
        c.data = spares[--spare_count];
#ifdef MISTREL_ASAN
        ASAN_UNPOISON_MEMORY_REGION(c.data, kChunk);
#endif
      } else {
        c.data = new char[cap];
      }
      c.capacity = cap;
      at = 0;
    }
    used = at + n;
    return chunks.back().data + at;
  }
};

thread_local Arena arena;

// The thread's arena, found out of line: a function that names `arena` more
// than once would find it each time.
Arena& the_arena() { return arena; }

}  // namespace

void append_string_literal(std::string_view text, Text& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    char escape[4] = {'\\', 0, 0, 0};
    size_t len = 2;
    switch (c) {
      case '"':
      case '\\':
        escape[1] = ch;
        break;
      case '\n':
        escape[1] = 'n';
        break;
      case '\r':
        escape[1] = 'r';
        break;
      case '\t':
        escape[1] = 't';
        break;
      case '\0':
        escape[1] = '0';
        break;
      default:
        if (c >= 0x20 && c != 0x7F) {
          out += ch;
          continue;
        }
        escape[1] = 'x';
        escape[2] = kHex[c >> 4];
        escape[3] = kHex[c & 0xF];
        len = 4;
    }
    out.append({escape, len});
  }
  out += '"';
}

std::string_view intern(std::string_view text) { return arena.store(text); }

char* Text::grow(char* data, size_t size, size_t& capacity, size_t extra) {
  size_t need = size + extra;
  if (need < size) throw std::bad_alloc();
  if (need <= capacity) return data;
  // A first block that most messages and names fit in, then doubling.
  size_t cap = capacity < 32 ? 64 : 2 * capacity;
  if (cap < need) cap = need;
  // The text written last grows where it is.
  Arena& a = the_arena();
  if (data != nullptr && a.extend(data + capacity, cap - capacity)) {
    capacity = cap;
    return data;
  }
  char* fresh = a.take(cap, 1);
  if (data != nullptr && size != 0) std::memcpy(fresh, data, size);
  capacity = cap;
  return fresh;
}

void* arena_alloc(size_t bytes) {
  return arena.take(bytes == 0 ? 1 : bytes, alignof(std::max_align_t));
}

void* arena_push(void*& data, size_t& size, size_t& capacity, const void* init, size_t elem) {
  if (size == capacity) {
    size_t cap = capacity == 0 ? 4 : 2 * capacity;
    if (cap > SIZE_MAX / elem) throw std::bad_alloc();
    void* fresh = arena_alloc(cap * elem);
    if (size != 0) std::memcpy(fresh, data, size * elem);
    data = fresh;
    capacity = cap;
  }
  return std::memcpy(static_cast<char*>(data) + size++ * elem, init, elem);
}

ArenaScope::ArenaScope() {
  Arena& a = the_arena();
  mark_ = a.chunks.size();
  used_ = a.used;
  // Later text goes into fresh chunks, so everything since the mark can be
  // freed whole when the scope closes.
  a.used = a.chunks.empty() ? 0 : a.chunks.back().capacity;
}

ArenaScope::~ArenaScope() {
  Arena& a = the_arena();
  a.free_from(mark_);
  // Nothing inside the scope wrote to the chunk that was last before it, so
  // its free tail serves again.
  a.used = used_;
}

// ---------------------------------------------------------------------------
// Rust's words (`words.h`), out of line: every layer asks.

uint8_t words::kinds(std::string_view word) {
  size_t lo = 0;
  size_t hi = kWordCount;
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (kWords[mid].text < word) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo < kWordCount && kWords[lo].text == word ? kWords[lo].kinds : 0;
}

bool words::one_of(std::string_view text, std::initializer_list<std::string_view> list) {
  for (std::string_view entry : list) {
    if (entry == text) return true;
  }
  return false;
}

bool words::is_compound_operator(std::string_view text) {
  if (text.size() < 2) return false;
  for (const Operator& op : kOperators) {
    if (op.text == text) return true;
  }
  return false;
}

}  // namespace mistrel
