// Token trees built straight from the fuzzer's bytes, so that inputs reach
// deep into the parser and the derive without the lexer rejecting them first.
// Each byte picks the next token from a small vocabulary of the words and
// punctuation a declaration is made of; some open or close groups.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "derive/expand.h"
#include "lex/test_host.h"
#include "quote/quote.h"
#include "token/token.h"

namespace {

using mistrel::Delimiter;
using mistrel::Spacing;

constexpr std::string_view kWords[] = {
    "struct", "enum",   "union",     "pub",       "crate",   "where",   "for",  "dyn",
    "impl",   "fn",     "error",     "source",    "from",    "backtrace", "transparent",
    "fmt",    "Option", "Backtrace", "T",         "U",       "a",       "b",    "self",
    "Self",   "r",      "mut",       "const",     "static",  "as",      "if",   "match",
    "_",      "E",      "derive",    "doc",       "in",      "move",    "gen",  "type",
};
constexpr std::string_view kLiterals[] = {
    "\"{}\"", "\"{0}\"",  "\"{a:?}\"", "\"{self}\"", "\"{b:p}\"", "\"{\"", "\"}\"", "\"{{x}}\"",
    "0",      "1",        "0u8",       "4294967296", "0.1",       "1e3",  "'c'",  "r#\"{a}\"#",
    "b\"x\"", "\"{0:x}\"", "\"{_}\"",  "\"{r#type}\"", "-1",      "\"{é}\"",
};
constexpr char kPuncts[] = "=<>!~+-*/%^&|@.,;:#$?'";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mistrel::ArenaScope arena;
  mistrel::TestHost host;
  mistrel::HostScope scope(host);
  mistrel::Span span = host.call_site();
  mistrel::TokenStream s;
  std::vector<size_t> open;
  for (size_t i = 0; i < size; ++i) {
    uint8_t b = data[i];
    switch (b >> 5) {
      case 0: case 1: case 2:
        s.push_ident(kWords[b % std::size(kWords)], span, b == 0x41);
        break;
      case 3:
        s.push_literal(kLiterals[b % std::size(kLiterals)], span);
        break;
      case 4: case 5:
        s.push_punct(kPuncts[b % (sizeof(kPuncts) - 1)], (b & 1) ? Spacing::Joint : Spacing::Alone,
                     span);
        break;
      case 6:
        open.push_back(s.open_group(static_cast<Delimiter>(b & 3), span));
        break;
      default:
        if (!open.empty()) {
          s.close_group(open.back());
          open.pop_back();
        }
        break;
    }
  }
  while (!open.empty()) {
    s.close_group(open.back());
    open.pop_back();
  }
  mistrel::TokenStream out = mistrel::expand::derive_error(s.range());
  (void)mistrel::quote::take_fixed_text_failure();
  (void)mistrel::to_string(out);
  return 0;
}
