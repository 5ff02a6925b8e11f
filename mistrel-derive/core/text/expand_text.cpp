/*
 * Runs the derive over source text and reports the result as strings. `expand_text` lexes, expands
 * and prints; `compile_errors` then reads the errors back out of the generated tokens, using
 * `compile_error_at` to match one call at a time.
 */
#include "text/expand_text.h"

#include <optional>

#include "derive/expand.h"
#include "lex/test_host.h"
#include "parse/parse.h"
#include "token/token.h"

namespace mistrel::text {

namespace {

// The message of `compile_error! { "..." }` (or `::core::compile_error!`) at `t`, with the
// span of its path and of its literal; nullopt for any other tree.
struct CompileError {
  Diagnostic diagnostic;
  const Token* next;
};

std::optional<CompileError> compile_error_at(const Token* t, const Token* end) {
  // `compile_error!` or `::core::compile_error!`, then `{...}`.
  const Token* name = t;
  // The length test comes first so that no token past `end` is read.
  if (end - t >= 5 && t[0].is_punct(':') && t[1].is_punct(':') && t[2].is_word("core") &&
      t[3].is_punct(':') && t[4].is_punct(':')) {
    name = t + 5;
  }
  if (end - name < 2 || !name[0].is_word("compile_error") || !name[1].is_punct('!')) {
    return std::nullopt;
  }
  const Token* body = name + 2;
  // A size of one means `body[1]` is the group's sole token, the only candidate for the literal.
  if (body >= end || !body->is_group(Delimiter::Brace) || body->size != 1) return std::nullopt;
  Maybe<std::string_view> message = parse::string_value(body[1]);
  if (!message) return std::nullopt;
  return CompileError{Diagnostic::spanning(t->span, body[1].span, std::string(*message)),
                      next_tree(body)};
}

}  // namespace

TextExpansion expand_text(std::string_view source, bool can_join) {
  TextExpansion result;
  TestHost host;
  host.set_can_join(can_join);
  HostScope host_scope(host);
  // The result is declared before the arena and holds its own strings, so it outlives the tokens
  // made here.
  ArenaScope arena;

  Result<TokenStream> input = host.try_lex(source);
  if (!input) {
    result.lex_failed = true;
    result.diagnostics.push_back("error: " + host.describe(input.error()));
    return result;
  }
  TokenStream output = expand::derive_error(input->range());
  result.output = pretty(output.range());
  result.diagnostics = compile_errors(host, output.range());
  return result;
}

std::vector<std::string> compile_errors(const TestHost& host, TokenRange output) {
  std::vector<std::string> found;
  // Steps over whole trees, so a call nested in a group, such as a function body, is not found.
  for (const Token* t = output.begin; t < output.end;) {
    if (std::optional<CompileError> e = compile_error_at(t, output.end)) {
      found.push_back("error: " + host.describe(e->diagnostic));
      t = e->next;
    } else {
      t = next_tree(t);
    }
  }
  return found;
}

}  // namespace mistrel::text
