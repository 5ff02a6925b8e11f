#pragma once

// What the fuzz targets and the real-world run demand of one derive call,
// beyond not crashing: the output is a well-formed token stream, both of its
// renderings lex back to the same tokens, and whether the compiler can join
// spans changes spans only, never a token. In a fuzz target a broken demand
// traps, so that the fuzzer keeps the input as a finding.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "derive/expand.h"
#include "lex/lex.h"
#include "lex/test_host.h"
#include "quote/quote.h"
#include "token/token.h"

namespace mistrel::fuzz {

// Every group's contents lie inside its parent, and every token has the
// shape its kind promises; nullptr, or what is wrong.
inline const char* malformed(TokenRange r) {
  std::vector<const Token*> ends{r.end};
  for (const Token* t = r.begin; t < r.end; ++t) {
    while (t >= ends.back()) ends.pop_back();
    switch (t->kind) {
      case TokenKind::Ident:
        if (t->text.empty()) return "empty identifier";
        break;
      case TokenKind::Literal:
        if (t->text.empty()) return "empty literal";
        break;
      case TokenKind::Punct:
        if (t->ch <= ' ' || t->ch >= 0x7f) return "punctuation outside printable ASCII";
        if (t->flag > 1) return "punctuation of unknown spacing";
        break;
      case TokenKind::Group:
        if (t->flag > 3) return "group of unknown delimiter";
        if (t + 1 + t->size > ends.back()) return "group runs past its parent";
        ends.push_back(t + 1 + t->size);
        break;
    }
  }
  return nullptr;
}

struct NoSpans final : lex::SpanMaker {
  Span span_of(size_t, size_t) override { return Span{}; }
};

// Kinds, texts and delimiters, in order; spacing and invisible groups left
// out (the renderings drop invisible delimiters).
inline std::string shape(TokenRange r) {
  std::string out;
  for (const Token* t = r.begin; t < r.end; ++t) {
    switch (t->kind) {
      case TokenKind::Ident:
        out += t->raw() ? "r#" : "";
        out += t->text;
        break;
      case TokenKind::Literal:
        // A negative literal from a macro fragment renders as `-1`, which
        // lexes back as `-` and `1`.
        if (t->text.size() > 1 && t->text[0] == '-') {
          out += "-\x1f";
          out += t->text.substr(1);
        } else {
          out += t->text;
        }
        break;
      case TokenKind::Punct:
        out += t->ch;
        break;
      case TokenKind::Group:
        if (t->delimiter() != Delimiter::None) out += "([{"[t->flag];
        break;
    }
    out += '\x1f';
  }
  return out;
}

// The same shape, but a group's closing delimiter written where it closes.
inline std::string shape_closed(TokenRange r) {
  std::string out;
  std::vector<std::pair<const Token*, char>> open;
  for (const Token* t = r.begin;; ++t) {
    while (!open.empty() && t >= open.back().first) {
      if (open.back().second != 0) {
        out += open.back().second;
        out += '\x1f';
      }
      open.pop_back();
    }
    if (t >= r.end) break;
    if (t->is_group()) {
      open.emplace_back(t + 1 + t->size, t->delimiter() == Delimiter::None ? 0 : ")}]"[t->flag]);
      if (t->delimiter() == Delimiter::None) continue;
    }
    out += shape({t, t + 1});
  }
  return out;
}

inline bool relexes(std::string_view text, const std::string& expected) {
  NoSpans spans;
  Result<TokenStream> again = lex::lex(text, spans);
  if (again && shape_closed(again->range()) == expected) return true;
  if (std::getenv("MISTREL_FUZZ_PRINT")) {
    std::fprintf(stderr, "rendered:\n%.*s\n", static_cast<int>(text.size()), text.data());
  }
  return false;
}

// What is wrong with the derive's output, or nullptr.
inline const char* output_problem(TokenRange out) {
  if (out.empty()) return "the derive answered nothing";
  if (const char* m = malformed(out)) return m;
  std::string expected = shape_closed(out);
  if (!relexes(to_string(out), expected)) return "one-line rendering does not lex back";
  if (!relexes(pretty(out), expected)) return "pretty rendering does not lex back";
  return nullptr;
}

// Runs the whole derive on `input` on a host that cannot join spans and on
// one that can; what is wrong with either output or with their difference,
// or nullptr.
inline const char* derive_problem(TokenRange input, TestHost& host) {
  host.set_can_join(false);
  TokenStream stable = expand::derive_error(input);
  (void)quote::take_fixed_text_failure();
  host.set_can_join(true);
  TokenStream nightly = expand::derive_error(input);
  (void)quote::take_fixed_text_failure();
  if (std::getenv("MISTREL_FUZZ_PRINT")) {
    std::fprintf(stderr, "%s", pretty(stable.range()).c_str());
  }
  if (const char* problem = output_problem(stable.range())) return problem;
  if (const char* problem = output_problem(nightly.range())) return problem;
  if (shape_closed(stable.range()) != shape_closed(nightly.range())) {
    return "joining spans changed the tokens";
  }
  return nullptr;
}

// The same, trapping on a problem.
inline void derive_and_check(TokenRange input, TestHost& host) {
  if (const char* problem = derive_problem(input, host)) {
    std::fprintf(stderr, "fuzz check failed: %s\n", problem);
    __builtin_trap();
  }
}

}  // namespace mistrel::fuzz
