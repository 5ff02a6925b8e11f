#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lex/test_host.h"
#include "token/token.h"

// The derive run over Rust source text, as the expansion tool and the golden
// tests show it: the host is a `TestHost`, so diagnostics can say where they
// point.
namespace mistrel::text {

struct TextExpansion {
  // "error: 4:1-8:2 union as errors are not supported", one per compile
  // error in the output, in order.
  std::vector<std::string> diagnostics;
  // The generated items, pretty-printed, compile errors included.
  std::string output;
  // The source did not lex (the message is the only diagnostic).
  bool lex_failed = false;
};

// Expands the one declaration in `source`. `can_join` tells whether the host
// joins spans (a nightly compiler) or not (a stable one).
TextExpansion expand_text(std::string_view source, bool can_join = false);

// "error: 4:1-8:2 union as errors are not supported" for each
// `compile_error! { "..." }` (or `::core::compile_error!`) among the trees of `output`, in order,
// over the span of its path and of its literal.
std::vector<std::string> compile_errors(const TestHost& host, TokenRange output);

}  // namespace mistrel::text
