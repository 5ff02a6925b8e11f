/*
 * Hands out span handles that are indexes into `spans_`, where each entry pairs a location with a
 * resolution, and turns them back into `line:column` text for tests. A lex stores its own copy of
 * the source and points `lexing_` at it, so the `span_of` calls made meanwhile record byte ranges
 * in that copy. The other span operations look entries up and append a new one instead of changing
 * an old one, so a handle keeps its meaning as long as the host lives.
 */
#include "lex/test_host.h"

#include <algorithm>
#include <stdexcept>

#include "token/printer.h"

namespace mistrel {
namespace {

constexpr uint32_t kNoSpanHandle = 0;
constexpr uint32_t kCallSiteHandle = 1;

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

TestHost::TestHost() {
  spans_.push_back({});  // handle 0: made by no one
  Place call{kCallSite, 0, 0};
  // Has to be the second push: `call_site()` returns handle 1 without looking.
  spans_.push_back({call, call});
}

TokenStream TestHost::lex(std::string_view source) {
  Result<TokenStream> r = try_lex(source);
  if (!r) throw std::runtime_error("test input does not lex: " + describe(r.error()));
  return *std::move(r);
}

Result<TokenStream> TestHost::try_lex(std::string_view source) {
  // Stored before lexing, since the tokens view this copy. A deque leaves its elements in place
  // when it grows at the end; a vector would move short strings along with their characters.
  sources_.emplace_back(source);
  lexing_ = static_cast<int32_t>(sources_.size() - 1);
  return lex::lex(sources_.back(), *this);
}

Span TestHost::span_of(size_t offset, size_t length) {
  Place p;
  // Before the first lex there is no source, and the handle made here describes as "no span".
  if (lexing_ >= 0) {
    p = {lexing_, static_cast<uint32_t>(offset), static_cast<uint32_t>(offset + length)};
  }
  return add({p, p});
}

Span TestHost::call_site() { return Span{kCallSiteHandle}; }

Span TestHost::resolved_at(Span self, Span other) {
  const Entry* a = entry(self);
  const Entry* b = entry(other);
  // The new entry is complete before `add` grows `spans_`, which may move the entries that `a` and
  // `b` point to.
  return add({a ? a->where : Place{}, b ? b->resolution : Place{}});
}

Span TestHost::located_at(Span self, Span other) {
  const Entry* a = entry(self);
  const Entry* b = entry(other);
  return add({b ? b->where : Place{}, a ? a->resolution : Place{}});
}

// Spans of one source join; anything else cannot, as a compiler cannot join
// spans of two files.
Maybe<Span> TestHost::join(Span a, Span b) {
  if (!can_join_) return {};
  const Entry* x = entry(a);
  const Entry* y = entry(b);
  if (!x || !y) return {};
  // Comes before the source check, so the call site joins with itself although its source is
  // negative.
  if (x->where == y->where) return a;
  if (x->where.source < 0 || x->where.source != y->where.source) return {};
  Place p{x->where.source, std::min(x->where.begin, y->where.begin),
          std::max(x->where.end, y->where.end)};
  // Plain text has to stay plain: its resolution widens with its location, or `describe` would add
  // an ` @` part. Otherwise the first span's resolution is kept and that of `b` plays no part.
  bool own = x->resolution == x->where;
  return add({p, own ? p : x->resolution});
}

const TestHost::Entry* TestHost::entry(Span s) const {
  // The pointer holds only until the next `add`.
  return s.handle < spans_.size() && s.handle != kNoSpanHandle ? &spans_[s.handle] : nullptr;
}

Span TestHost::add(const Entry& e) {
  spans_.push_back(e);
  return Span{static_cast<uint32_t>(spans_.size() - 1)};
}

TestHost::Loc TestHost::loc_of(const Place& p) const {
  Loc l;
  if (p.source < 0 || static_cast<size_t>(p.source) >= sources_.size()) return l;
  std::string_view s = sources_[static_cast<size_t>(p.source)];
  size_t begin = std::min<size_t>(p.begin, s.size());
  // `end` is exclusive, so the last byte is one before it; the loop below then backs up to the
  // first byte of a multi-byte character.
  size_t last = p.end > p.begin ? std::min<size_t>(p.end, s.size()) - 1 : begin;
  while (last > begin && last < s.size() && is_continuation(s[last])) --last;
  int line = 1, col = 1;
  for (size_t i = 0; i <= last && i < s.size(); ++i) {
    // Both tests run before the counters advance, so a position gets the line and column of its
    // own character, a newline included. In "struct Error {\n  a", the `a` at byte 17 follows the
    // newline at 14 and two spaces: 2:3.
    if (i == begin) l.line0 = line, l.col0 = col;
    if (i == last) {
      l.line1 = line, l.col1 = col;
      break;
    }
    if (s[i] == '\n') {
      ++line;
      col = 1;
    } else if (!is_continuation(s[i])) {
      ++col;
    }
  }
  // Zero means the loop never got to that position, as real lines start at 1.
  if (l.line0 == 0) l.line0 = line, l.col0 = col;  // an empty span at the end
  if (l.line1 == 0) l.line1 = l.line0, l.col1 = l.col0;
  return l;
}

std::string TestHost::describe(const Place& p) const {
  if (p.source == kNoSpan) return "no span";
  if (p.source == kCallSite) return "call site";
  Loc l = loc_of(p);
  return std::to_string(l.line0) + ":" + std::to_string(l.col0) + "-" + std::to_string(l.line1) +
         ":" + std::to_string(l.col1);
}

std::string TestHost::describe(Span s) const {
  const Entry* e = entry(s);
  if (!e) return "no span";
  std::string out = describe(e->where);
  if (!(e->resolution == e->where)) out += " @" + describe(e->resolution);
  return out;
}

std::string TestHost::describe(const Diagnostic& d) const {
  std::string where = "call site";
  if (d.first) {
    Span first = *d.first;
    Span last = d.last ? *d.last : first;
    const Entry* a = entry(first);
    const Entry* b = entry(last);
    // The ranges are merged here rather than by `join`, so this works with joining disabled and
    // adds no entry.
    if (first == last) {
      where = describe(first);
    } else if (a && b && a->where.source >= 0 && a->where.source == b->where.source &&
               a->resolution == a->where && b->resolution == b->where) {
      where = describe(Place{a->where.source, std::min(a->where.begin, b->where.begin),
                             std::max(a->where.end, b->where.end)});
    } else {
      where = describe(first) + ".." + describe(last);
    }
  }
  where += ' ';
  where += d.message;
  return where;
}

std::string to_string(TokenRange r) {
  // The rendering's own scope frees it once copied out.
  ArenaScope arena;
  Text out;
  render(r, out);
  return std::string(out.view());
}

std::string pretty(TokenRange r) {
  ArenaScope arena;
  Text out;
  printer::Printer<true>{out}.print(r);
  return std::string(out.view());
}

}  // namespace mistrel
