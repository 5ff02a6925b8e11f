// mistrel-conformance: the core's side of scripts/conformance.py. Reads
// declarations that the compiler's parser accepted and runs each through our
// parser and the whole derive.
//
//   mistrel-conformance < records
//
// Standard input holds records separated by NUL bytes, each `ID<TAB>TEXT`.
// TEXT is one declaration as the derive receives it; the words `__open` and
// `__close` in it mark an invisible group, as a macro fragment (`$ty`)
// arrives, and `__neg 7` is one literal token `-7`, as another proc macro
// may hand it over (`Literal::i32_unsuffixed(-7)`). Lines and columns are
// those of TEXT. For each record it prints
// one or more lines, then flushes, so that the caller knows where a crash
// happened:
//   NOLEX ID L:C-L:C MESSAGE    our lexer refused the text
//   REJECT ID L:C-L:C MESSAGE   our parser refused the declaration
//   DIAG ID L:C-L:C MESSAGE     a compile error the derive emitted
//   PROBLEM ID WHAT             the output is malformed or an internal error
//   DONE ID
// Exit status 0, whatever was found: the caller judges the lines.
#include <cstdio>
#include <deque>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "derive/expand.h"
#include "fuzz/check.h"
#include "lex/test_host.h"
#include "parse/parse.h"
#include "parse/testing.h"
#include "quote/quote.h"
#include "text/expand_text.h"
#include "token/token.h"

namespace {

// `__neg` and the literal after it as one negative literal token; the texts
// live in `texts`.
mistrel::TokenStream negative_literals(const mistrel::TokenStream& in,
                                       std::deque<std::string>& texts) {
  mistrel::TokenStream out;
  struct Open {
    const mistrel::Token* end;
    const mistrel::Token* group;
    size_t index;
  };
  std::vector<Open> open;
  for (const mistrel::Token* t = in.begin();; ++t) {
    while (!open.empty() && t >= open.back().end) {
      out.close_group(open.back().index, open.back().group->close, open.back().group->span);
      open.pop_back();
    }
    if (t >= in.end()) break;
    if (t->is_group()) {
      open.push_back({t + 1 + t->size, t, out.open_group(t->delimiter(), t->open)});
    } else if (t->is_word("__neg") && t + 1 < in.end() && t[1].is_literal()) {
      texts.push_back("-" + std::string(t[1].text));
      out.push_literal(texts.back(), t[1].span);
      ++t;
    } else {
      out.push(*t);
    }
  }
  return out;
}

void run(std::string_view id, std::string_view text) {
  mistrel::ArenaScope arena;
  mistrel::TestHost host;
  mistrel::HostScope scope(host);
  host.set_can_join(false);
  mistrel::Result<mistrel::TokenStream> lexed = host.try_lex(text);
  if (!lexed) {
    std::cout << "NOLEX " << id << " " << host.describe(lexed.error()) << "\n";
    return;
  }
  std::deque<std::string> texts;
  mistrel::TokenStream tokens =
      negative_literals(mistrel::parse::testing::lex_fragments(host, text), texts);
  mistrel::Result<mistrel::parse::DeriveInput> parsed =
      mistrel::parse::derive_input(tokens.range(), host.call_site());
  if (!parsed) {
    std::cout << "REJECT " << id << " " << host.describe(parsed.error()) << "\n";
    return;
  }
  if (const char* problem = mistrel::fuzz::derive_problem(tokens.range(), host)) {
    std::cout << "PROBLEM " << id << " " << problem << "\n";
    return;
  }
  host.set_can_join(false);
  mistrel::TokenStream out = mistrel::expand::derive_error(tokens.range());
  (void)mistrel::quote::take_fixed_text_failure();
  if (mistrel::to_string(out.range()).find("internal error") != std::string::npos) {
    std::cout << "PROBLEM " << id << " internal error\n";
  }
  for (const std::string& e : mistrel::text::compile_errors(host, out.range())) {
    // "error: L:C-L:C MESSAGE"
    std::string_view rest(e);
    if (rest.rfind("error: ", 0) == 0) rest.remove_prefix(7);
    std::cout << "DIAG " << id << " " << rest << "\n";
  }
}

}  // namespace

int main() {
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  size_t start = 0;
  while (start < input.size()) {
    size_t end = input.find('\0', start);
    if (end == std::string::npos) end = input.size();
    std::string_view record(input.data() + start, end - start);
    start = end + 1;
    size_t tab = record.find('\t');
    if (tab == std::string_view::npos) continue;
    std::string_view id = record.substr(0, tab);
    run(id, record.substr(tab + 1));
    std::cout << "DONE " << id << std::endl;
  }
  return 0;
}
