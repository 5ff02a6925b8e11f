// Arbitrary bytes through the lexer into the derive. Whatever the input, the
// derive must answer with well-formed tokens that render and lex back: no
// crash, no hang, no sanitizer finding; and the same tokens whether the host
// joins spans, as a nightly compiler does, or not.
//
// MISTREL_FUZZ_PRINT=1 prints the expansion of each input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/check.h"
#include "lex/test_host.h"
#include "token/token.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mistrel::ArenaScope arena;
  mistrel::TestHost host;
  mistrel::HostScope scope(host);
  std::string_view source(reinterpret_cast<const char*>(data), size);
  mistrel::Result<mistrel::TokenStream> tokens = host.try_lex(source);
  if (!tokens) return 0;
  mistrel::fuzz::derive_and_check(tokens->range(), host);
  return 0;
}
