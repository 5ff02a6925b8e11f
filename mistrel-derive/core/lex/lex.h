#pragma once

#include <string_view>

#include "token/diagnostic.h"
#include "token/token.h"

// Rust source text to tokens, for tests, tools, fuzzers and the quasi-quoting
// builder's fixed text. User input never goes through here in a real build:
// the compiler hands it over already as tokens.
namespace mistrel::lex {

// Splits `source` into token trees. Each token's span is `span_of(offset,
// length)` for its bytes in `source` (a group's whole span covers both
// delimiters); text of identifiers and literals views `source` (which must
// outlive the stream) or the arena. Comments are skipped; doc comments
// become `#[doc = "..."]` attributes as the compiler makes them. Fails on
// unbalanced delimiters, unterminated literals or characters Rust does not
// allow, at the offending byte.
struct SpanMaker {
  virtual ~SpanMaker() = default;
  virtual Span span_of(size_t offset, size_t length) = 0;
};
Result<TokenStream> lex(std::string_view source, SpanMaker& spans);

// Lexes our own fixed text (quote fragments): every span is `span`. Returns
// nullopt-equivalent failure as a diagnostic; fixed text that does not lex is
// a bug of ours.
Result<TokenStream> lex_fixed(std::string_view source, Span span);

}  // namespace mistrel::lex
