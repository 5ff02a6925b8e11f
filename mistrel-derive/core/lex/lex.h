#pragma once

#include <string_view>

#include "token/diagnostic.h"
#include "token/token.h"

// Rust source text to tokens. User input never goes through here in a real
// build: the compiler hands it over already as tokens. The crate ships
// `lex_fixed` alone (lex.cpp), for the quasi-quoting builder's fixed text;
// `lex` (lex/source.cpp) is built for the tests, tools and fuzzers only.
namespace mistrel::lex {

// Splits `source` into token trees. Each token's span is `span_of(offset,
// length)` for its bytes in `source` (a group's whole span covers both
// delimiters); text of identifiers and literals views `source` (which must
// outlive the stream) or the arena. Tokens are as a compiler hands them to a
// macro:
//   - one `Punct` per character, joint when punctuation follows without a
//     gap (`+=` is `+` joint, `=` alone; `&'a` has `&` alone);
//   - a lifetime is a joint `'` and an identifier (`'r#a` is raw);
//   - `r#type` is the identifier `type`, raw;
//   - a literal keeps its text and suffix (`0x1Fu8`, `r#"a"#`, `'\n'`); `1.`
//     before `.` or a name is the integer `1` (`1..2`, `1.max(2)`), and
//     `x.0.1` holds the float `0.1`;
//   - comments are skipped; `/// text` becomes `#` `[doc = " text"]` and
//     `//! text` `#` `!` `[doc = " text"]`, every token spanned to the
//     comment.
// Fails with one diagnostic at the offending byte: "unexpected closing
// delimiter `)`", "mismatched closing delimiter `]`", "unclosed delimiter
// `(`" (the innermost), "unterminated double quote string", "unterminated
// raw string", "unterminated character literal", "unterminated block
// comment", "unknown start of token: \", "source is not valid UTF-8", ...
// Nesting is an explicit stack: any depth lexes.
struct SpanMaker {
  virtual Span span_of(size_t offset, size_t length) = 0;

 protected:
  // Never destroyed through this interface: no virtual destructor to emit.
  ~SpanMaker() = default;
};
Result<TokenStream> lex(std::string_view source, SpanMaker& spans);

// Lexes our own fixed text (quote fragments): every span, the delimiters'
// too, is `span`. It reads only what our templates are written in:
// identifiers, lifetimes, decimal integers, punctuation and groups, nested to
// any depth. Those it lexes as `lex` does; any other text (a comment, a
// string, `r#x`, `1.5`, a byte outside ASCII) fails with an internal error,
// since fixed text that does not lex is a bug of ours.
//
// The shipped form appends to `out` and says whether all of `source` lexed
// (`out` then holds what did); the other, for tests and tools
// (lex/source.cpp), answers an internal error instead.
bool lex_fixed(std::string_view source, Span span, TokenStream& out);
Result<TokenStream> lex_fixed(std::string_view source, Span span);

}  // namespace mistrel::lex
