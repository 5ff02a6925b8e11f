#pragma once

// The one crossing between the Rust bridge (mistrel-derive/src/lib.rs) and
// the core: one call per derive, tokens in, tokens out.
//
// Tokens cross as a flat array of fixed-size records in preorder, with their
// text in one separate byte buffer, so that neither side parses anything and
// the core's tokens can view the bridge's text directly. A group record is
// followed by the records of its contents; `size` counts them, exactly as in
// `mistrel::Token`.
//
//   struct S(u8);    ->  [Ident struct] [Ident S] [Group ( size=1] [Ident u8] [Punct ;]
//
// Spans cross as 32-bit handles into the bridge's table of compiler spans.
// Handle 0 is the call site. The core asks for new spans through the
// callbacks of `MistrelHost`; each answer is a new handle.
//
// Nothing is thrown across this boundary: every failure inside the core,
// running out of memory included, comes back as tokens of a
// `::core::compile_error!` saying "internal error in mistrel-derive: ...".

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define MISTREL_NOEXCEPT noexcept
extern "C" {
#else
#define MISTREL_NOEXCEPT
#endif

enum {
  MISTREL_IDENT = 0,
  MISTREL_PUNCT = 1,
  MISTREL_LITERAL = 2,
  MISTREL_GROUP = 3,
};

enum {
  MISTREL_TEXT_IN_OUTPUT = 0,
  MISTREL_TEXT_IN_INPUT = 1,
};

// One token. Unused members are zero.
//   kind     MISTREL_IDENT, _PUNCT, _LITERAL or _GROUP
//   flag     ident: 1 when raw (`r#type`; the text is `type`)
//            punct: 1 when joint to the next punct, 0 when alone
//            group: 0 parenthesis, 1 brace, 2 bracket, 3 none (invisible)
//   ch       punct: its ASCII character
//   origin   output only: where the text lives, MISTREL_TEXT_IN_OUTPUT or
//            MISTREL_TEXT_IN_INPUT (text the core kept from the input is
//            not copied back)
//   span     the token's span; for a group, the whole group
//   open, close   group: the spans of its delimiters
//   size     group: the number of records of its contents
//   text_offset, text_len   ident and literal: the text, in bytes
typedef struct MistrelToken {
  uint8_t kind;
  uint8_t flag;
  uint8_t ch;
  uint8_t origin;
  uint32_t span;
  uint32_t open;
  uint32_t close;
  uint32_t size;
  uint32_t text_offset;
  uint32_t text_len;
} MistrelToken;

// The span operations the core asks of the compiler. Each returns a new
// handle (or writes it to `*out`); `join` returns 0 when this compiler cannot
// join spans (a stable one), 1 when it wrote the joined span.
typedef struct MistrelHost {
  void* ctx;
  uint32_t (*resolved_at)(void* ctx, uint32_t self, uint32_t other);
  uint32_t (*located_at)(void* ctx, uint32_t self, uint32_t other);
  uint8_t (*join)(void* ctx, uint32_t a, uint32_t b, uint32_t* out);
} MistrelHost;

// What the compiler that runs the derive can take, in `MistrelInput.flags`.
enum {
  // The error trait's request API exists: a backtrace field is handed out
  // by a generated `provide` method. Without it a backtrace field is an
  // ordinary field, which `From` conversions still capture.
  MISTREL_PROVIDE = 1,
};

typedef struct MistrelInput {
  const MistrelToken* tokens;
  size_t len;
  const char* text;
  size_t text_len;
  MistrelHost host;
  uint32_t flags;  // MISTREL_PROVIDE or 0; other bits are refused
} MistrelInput;

// Owned by the core until `mistrel_free_output`. Text records with origin
// MISTREL_TEXT_IN_INPUT point into the input's text, which the caller keeps.
typedef struct MistrelOutput {
  const MistrelToken* tokens;
  size_t len;
  const char* text;
  size_t text_len;
  void* owner;
} MistrelOutput;

enum {
  MISTREL_OK = 0,
  // The output holds a compile error for a failure of ours.
  MISTREL_INTERNAL_ERROR = 1,
  // `out` was null: there is nowhere to answer.
  MISTREL_BAD_ARGUMENTS = 2,
};

// Runs the derive over the input's tokens and writes the generated items to
// `*out`. Always fills `*out` (when `out` is not null) with tokens the bridge
// can hand to the compiler, and returns MISTREL_OK or MISTREL_INTERNAL_ERROR.
int32_t mistrel_derive_error(const MistrelInput* in, MistrelOutput* out) MISTREL_NOEXCEPT;

// Frees what `mistrel_derive_error` wrote to `*out` and clears it. Safe to
// call twice.
void mistrel_free_output(MistrelOutput* out) MISTREL_NOEXCEPT;

#ifdef __cplusplus
}  // extern "C"

#include "derive/expand.h"
#include "token/diagnostic.h"
#include "token/token.h"
#include "token/vec.h"

static_assert(sizeof(MistrelToken) == 28, "the Rust bridge declares the same record");
static_assert(offsetof(MistrelInput, flags) == 8 * sizeof(void*),
              "the Rust bridge declares the same input");

namespace mistrel::abi {

// The records and text of a stream as the bridge would send it: for tests,
// the fuzzer and benchmarks, which start from lexed text. (Text past the
// 4 GiB that the records' fields reach is left out.) The text is in the
// call's arena (`Text`).
struct Encoded {
  Vec<MistrelToken> tokens;
  Text text;
};

// Writes the records of `r` to `tokens`, zeroed room for `r.size()` of them,
// and sets `len` to their number; the text they do not find in `input` goes
// to `text`. False, with the records so far, at a text that the records'
// 32-bit fields cannot describe.
bool encode_into(TokenRange r, std::string_view input, MistrelToken* tokens, size_t& len,
                 Text& text);

// Inline, as only tests, the fuzzer and benchmarks use it: the shipped core
// does without its code.
inline Encoded encode(TokenRange r) {
  Encoded e;
  for (size_t i = 0; i < r.size(); ++i) e.tokens.push_back(MistrelToken{});
  size_t len = 0;
  // Text past what the records reach is left out, as said above.
  (void)encode_into(r, {}, e.tokens.data(), len, e.text);
  e.tokens.truncate(len);
  return e;
}

// The core's view of the bridge's records: text views into `text`, which
// must outlive the stream. Rejects records that are not a well-formed flat
// stream (an unknown kind, flag or character, a group running past its
// parent, text out of bounds) with an internal error: the bridge never sends
// them. The entry's form fills `out`, empty at first, and returns what is
// wrong, or null.
const char* decode_into(const MistrelToken* tokens, size_t len, std::string_view text,
                        TokenStream& out);

inline Result<TokenStream> decode(const MistrelToken* tokens, size_t len, std::string_view text) {
  TokenStream s;
  if (const char* bad = decode_into(tokens, len, text, s)) return Diagnostic::internal(bad);
  return s;
}

// The derive the entry runs, replaceable in tests of the entry's failure
// handling. Returns the previous one.
using DeriveFn = TokenStream (*)(TokenRange input, const expand::Options& options);
DeriveFn set_derive_for_testing(DeriveFn f);

}  // namespace mistrel::abi
#endif
