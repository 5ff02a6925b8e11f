// Declarations written by a small grammar from the fuzzer's bytes (see
// gen.h), so that inputs reach deep into the parser, the model, validation
// and code generation instead of stopping at the first token. The text is
// lexed and then given what only a compiler hands over: invisible groups of
// macro fragments and negative literals.
//
// MISTREL_FUZZ_PRINT=1 prints the declaration and the expansion of each input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "fuzz/gen.h"
#include "lex/test_host.h"
#include "token/token.h"

namespace {

using mistrel::Delimiter;
using mistrel::Token;
using mistrel::TokenStream;

// Whether a `.` comes next, past the ends and starts of invisible groups.
// (The printer writes `-1` and `.` as the float `-1.`; that is known, and
// kept out of the way of other findings.)
bool dot_follows(const Token* t, const Token* end) {
  while (t < end && (t->is_word("__close") || t->is_word("__open"))) ++t;
  return t < end && t->is_punct('.');
}

// `__open ... __close` to an invisible group and `__neg 1` to the literal
// `-1`. A marker that does not pair up stays an identifier.
TokenStream with_fragments(const TokenStream& lexed) {
  struct Open {
    const Token* end;  // nullptr for an invisible group
    const Token* token;
    size_t index;
  };
  TokenStream out;
  out.reserve(lexed.size());
  std::vector<Open> open;
  // Closes every delimited group that ends before `t`, and any invisible
  // group left open inside it.
  auto close_ended = [&](const Token* t) {
    for (;;) {
      size_t i = open.size();
      while (i > 0 && open[i - 1].end == nullptr) --i;
      if (i == 0 || t < open[i - 1].end) return;
      while (open.size() >= i) {
        const Open& o = open.back();
        if (o.end != nullptr) {
          out.close_group(o.index, o.token->close, o.token->span);
        } else {
          out.close_group(o.index, o.token->span, o.token->span);
        }
        open.pop_back();
      }
    }
  };
  for (const Token* t = lexed.begin(); t < lexed.end(); ++t) {
    close_ended(t);
    const Token* limit = lexed.end();
    for (const Open& o : open) {
      if (o.end != nullptr) limit = o.end;
    }
    if (t->is_group()) {
      open.push_back({t + 1 + t->size, t, out.open_group(t->delimiter(), t->open)});
    } else if (t->is_word("__open")) {
      open.push_back({nullptr, t, out.open_group(Delimiter::None, t->span)});
    } else if (t->is_word("__close") && !open.empty() && open.back().end == nullptr) {
      out.close_group(open.back().index, t->span, open.back().token->span);
      open.pop_back();
    } else if (t->is_word("__neg") && t + 1 < limit && t[1].is_literal() &&
               !dot_follows(t + 2, limit)) {
      std::string text = "-";
      text += t[1].text;
      out.push_literal(mistrel::intern(text), t[1].span);
      ++t;
    } else {
      out.push(*t);
    }
  }
  close_ended(lexed.end());
  // Invisible groups left open end with the input.
  while (!open.empty()) {
    out.close_group(open.back().index, open.back().token->span, open.back().token->span);
    open.pop_back();
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  mistrel::ArenaScope arena;
  mistrel::TestHost host;
  mistrel::HostScope scope(host);
  mistrel::fuzz::Generator gen(data, size);
  std::string source = gen.declaration();
  if (std::getenv("MISTREL_FUZZ_PRINT")) std::fprintf(stderr, "%s\n", source.c_str());
  mistrel::Result<TokenStream> lexed = host.try_lex(source);
  if (!lexed) return 0;  // noise such as a stray `(`
  TokenStream input = with_fragments(*lexed);
  mistrel::fuzz::derive_and_check(input.range(), host);
  return 0;
}
