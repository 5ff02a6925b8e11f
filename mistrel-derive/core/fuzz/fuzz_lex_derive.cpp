// Arbitrary bytes through the lexer into the derive. Whatever the input, the
// derive must answer with well-formed tokens that render and lex back: no
// crash, no hang, no sanitizer finding. An odd-sized input runs on a host
// that joins spans, as a nightly compiler does.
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
  host.set_can_join(size % 2 == 1);
  mistrel::HostScope scope(host);
  std::string_view source(reinterpret_cast<const char*>(data), size);
  mistrel::Result<mistrel::TokenStream> tokens = host.try_lex(source);
  if (!tokens) return 0;
  mistrel::fuzz::derive_and_check(tokens->range());
  return 0;
}
