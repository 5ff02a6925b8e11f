#include "quote/quote.h"

#include <charconv>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

#include "lex/lex.h"

namespace mistrel::quote {
namespace {

// One fixed fragment, lexed once. The entry owns a copy of the text and of
// anything the lexer made up (a doc comment's literal), so its tokens stay
// valid for the life of the thread whatever the caller passed.
struct Fragment {
  std::string text;
  std::deque<std::string> extra;
  TokenStream tokens;  // every span is the zero handle; append sets them
  bool ok = false;
};

// Fragments are found by address first (our fixed text is string literals,
// a few hundred of them), in a small table indexed by the address, and
// checked against their text, so that text that is not static, or an
// address reused for other text, still gets the right tokens.
struct Slot {
  const char* data = nullptr;
  size_t size = 0;
  const Fragment* fragment = nullptr;
};

constexpr size_t kSlots = 1024;

struct Cache {
  std::unordered_map<std::string_view, std::unique_ptr<Fragment>> by_text;
  Slot by_address[kSlots];
};

size_t slot_of(const char* data, size_t size) {
  auto a = reinterpret_cast<uintptr_t>(data);
  return ((a >> 3) ^ (a >> 13) ^ size) & (kSlots - 1);
}

thread_local Cache cache;
thread_local bool fixed_text_failed = false;

bool views(std::string_view outer, std::string_view inner) {
  auto o = reinterpret_cast<uintptr_t>(outer.data());
  auto i = reinterpret_cast<uintptr_t>(inner.data());
  return i >= o && i + inner.size() <= o + outer.size();
}

const Fragment& make_fragment(std::string_view text) {
  auto f = std::make_unique<Fragment>();
  f->text.assign(text.data(), text.size());
  Result<TokenStream> r = lex::lex_fixed(f->text, Span{});
  if (r) {
    f->tokens = *std::move(r);
    f->ok = true;
    for (size_t i = 0; i < f->tokens.size(); ++i) {
      Token& t = f->tokens.at(i);
      if (t.text.empty() || views(f->text, t.text)) continue;
      t.text = f->extra.emplace_back(t.text);
    }
  }
  const Fragment& out = *f;
  cache.by_text.emplace(std::string_view(out.text), std::move(f));
  return out;
}

const Fragment& fragment(std::string_view text) {
  Slot& slot = cache.by_address[slot_of(text.data(), text.size())];
  if (slot.data == text.data() && slot.size == text.size() && slot.fragment->text == text) {
    return *slot.fragment;
  }
  auto known = cache.by_text.find(text);
  const Fragment& f = known != cache.by_text.end() ? *known->second : make_fragment(text);
  slot = Slot{text.data(), text.size(), &f};
  return f;
}

}  // namespace

Quote& Quote::code(std::string_view fixed) { return code_at(call_site(), fixed); }

Quote& Quote::code_at(Span span, std::string_view fixed) {
  if (fixed.empty()) return *this;
  const Fragment& f = fragment(fixed);
  if (!f.ok) {
    failed_ = true;
    fixed_text_failed = true;
    return *this;
  }
  size_t base = out_.size();
  out_.append(f.tokens);
  for (size_t i = base; i < out_.size(); ++i) {
    Token& t = out_.at(i);
    t.span = span;
    if (t.is_group()) t.open = t.close = span;
  }
  return *this;
}

Quote& Quote::ident(std::string_view text, Span span, bool raw) {
  out_.push_ident(intern(text), span, raw);
  return *this;
}

Quote& Quote::ident(std::string_view text) { return ident(text, call_site()); }

Quote& Quote::punct(char ch, Spacing spacing) { return punct_at(call_site(), ch, spacing); }

Quote& Quote::punct_at(Span span, char ch, Spacing spacing) {
  out_.push_punct(ch, spacing, span);
  return *this;
}

Quote& Quote::literal(std::string_view text, Span span) {
  out_.push_literal(intern(text), span);
  return *this;
}

Quote& Quote::integer(size_t value, Span span) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;  // 24 bytes hold any 64-bit value
  out_.push_literal(intern(std::string_view(buf, static_cast<size_t>(end - buf))), span);
  return *this;
}

bool take_fixed_text_failure() {
  bool failed = fixed_text_failed;
  fixed_text_failed = false;
  return failed;
}

}  // namespace mistrel::quote
