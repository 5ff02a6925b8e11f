// Arbitrary bytes through the lexer into the derive. Whatever the input, the
// derive must answer with tokens: no crash, no hang, no sanitizer finding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "derive/expand.h"
#include "lex/test_host.h"
#include "quote/quote.h"
#include "token/token.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mistrel::ArenaScope arena;
  mistrel::TestHost host;
  mistrel::HostScope scope(host);
  std::string_view source(reinterpret_cast<const char*>(data), size);
  mistrel::Result<mistrel::TokenStream> tokens = host.try_lex(source);
  if (!tokens) return 0;
  mistrel::TokenStream out = mistrel::expand::derive_error(tokens->range());
  (void)mistrel::quote::take_fixed_text_failure();
  (void)mistrel::to_string(out);
  return 0;
}
