// mistrel-realworld: runs the parser and the whole derive on every struct,
// enum and union declaration of real Rust source files.
//
//   mistrel-realworld [-v] [--dump DIR] FILE.rs...   (or the names on standard input)
//
// Each file is lexed with our own lexer; a file that does not lex is counted
// apart. Declarations are found at the top level, in module bodies and in
// any block (a function body holds items too), and in the input of macro
// calls (`cfg_if! { ... }`), counted apart: some macros take declarations in
// a language of their own (`struct Flags: u32 { ... }`). `macro_rules!`
// bodies are skipped, and so is any declaration with a `$`: neither is Rust
// until the macro is expanded. Each declaration is parsed, then run
// through the derive twice: as written (most have no attribute of ours, so
// the derive answers with its diagnostic) and with `#[error("...")]` put in
// front, so that the model, bound inference and code generation run on it.
// The output is checked as the fuzz targets check it.
//
// Prints one line per rejection (`REJECT file:line:col message`), per
// problem (`PROBLEM ...`) and per file that does not lex (`NOLEX ...`), then
// the counts. Exits 1 when anything was rejected or went wrong. `--dump DIR`
// also writes every declaration that parsed to DIR, one file each, with a
// display attribute of ours in front: seeds for the fuzzer.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "derive/expand.h"
#include "fuzz/check.h"
#include "lex/test_host.h"
#include "parse/grammar.h"
#include "parse/parse.h"
#include "quote/quote.h"
#include "token/token.h"

namespace {

using mistrel::Delimiter;
using mistrel::Spacing;
using mistrel::Token;
using mistrel::TokenRange;
using mistrel::TokenStream;

struct Counts {
  size_t files = 0, unlexed = 0, declarations = 0, structs = 0, enums = 0, unions = 0;
  size_t rejected = 0, problems = 0, expanded = 0, diagnosed = 0;
  // Declarations in the input of macro calls, and how many were rejected.
  size_t in_macros = 0, rejected_in_macros = 0, with_fragments = 0;
};

bool verbose = false;
std::string dump_dir;
size_t dumped = 0;

// The trees of a stream at one level, so that a walk can look back.
std::vector<const Token*> trees(TokenRange r) {
  std::vector<const Token*> out;
  for (const Token* t = r.begin; t < r.end; t = mistrel::next_tree(t)) out.push_back(t);
  return out;
}

// `struct`, `enum`, or `union` used as a keyword (it is one only before a
// name and then generics, a where clause or the body).
std::optional<std::string_view> declaration_keyword(const std::vector<const Token*>& ts, size_t i) {
  const Token* t = ts[i];
  if (t->is_word("struct") || t->is_word("enum")) {
    if (i + 1 < ts.size() && mistrel::parse::is_plain_ident(ts[i + 1])) return t->text;
    return std::nullopt;
  }
  if (t->is_word("union") && i + 2 < ts.size() && ts[i + 1]->is_ident() &&
      !ts[i + 1]->is_word("as")) {
    const Token* after = ts[i + 2];
    if (after->is_group(Delimiter::Brace) || after->is_punct('<') || after->is_word("where")) {
      return t->text;
    }
  }
  return std::nullopt;
}

// Where the declaration whose keyword is `ts[i]` begins: its outer
// attributes and visibility.
size_t declaration_start(const std::vector<const Token*>& ts, size_t i) {
  size_t start = i;
  // `pub`, `pub(...)`, `crate`
  if (start >= 1 && ts[start - 1]->is_word("crate")) {
    --start;
  } else if (start >= 2 && ts[start - 1]->is_group(Delimiter::Parenthesis) &&
             ts[start - 2]->is_word("pub")) {
    start -= 2;
  } else if (start >= 1 && ts[start - 1]->is_word("pub")) {
    --start;
  }
  // `#[...]`, not `#![...]`
  while (start >= 2 && ts[start - 1]->is_group(Delimiter::Bracket) &&
         ts[start - 2]->is_punct('#')) {
    start -= 2;
  }
  return start;
}

// One past the declaration's last tree: its `;` or its braced body, outside
// any `<...>` of its generics and where clause.
size_t declaration_end(const std::vector<const Token*>& ts, size_t i, bool is_struct) {
  int angles = 0;
  for (size_t j = i + 2; j < ts.size(); ++j) {
    const Token* t = ts[j];
    const Token* prev = ts[j - 1];
    if (t->is_punct('<')) {
      ++angles;
    } else if (t->is_punct('>')) {
      bool arrow = prev->is_punct() && prev->spacing() == Spacing::Joint &&
                   (prev->ch == '-' || prev->ch == '=');
      if (!arrow && angles > 0) --angles;
    } else if (angles == 0 && t->is_group(Delimiter::Brace)) {
      return j + 1;
    } else if (angles == 0 && is_struct && t->is_punct(';')) {
      return j + 1;
    }
  }
  return ts.size();
}

// The input of a macro call: a group after `!`.
bool is_macro_input(const std::vector<const Token*>& ts, size_t i) {
  return i >= 1 && ts[i - 1]->is_punct('!');
}

// A `macro_rules! name { ... }` body.
bool is_macro_rules_body(const std::vector<const Token*>& ts, size_t i) {
  return i >= 3 && ts[i - 1]->is_ident() && ts[i - 2]->is_punct('!') &&
         ts[i - 3]->is_word("macro_rules");
}

bool has_fragment(TokenRange r) {
  for (const Token* t = r.begin; t < r.end; ++t) {
    if (t->is_punct('$')) return true;
  }
  return false;
}

class Runner {
 public:
  Runner(mistrel::TestHost& host, Counts& counts, std::string_view file)
      : host_(host), counts_(counts), file_(file) {}

  // Walks the trees of `r` and every group in it that can hold items. The
  // walk keeps its own stack: files nest as deep as they like.
  void walk(TokenRange r) {
    struct Level {
      TokenRange range;
      bool in_macro;
    };
    std::vector<Level> pending{{r, false}};
    while (!pending.empty()) {
      TokenRange level = pending.back().range;
      bool in_macro = pending.back().in_macro;
      pending.pop_back();
      std::vector<const Token*> ts = trees(level);
      for (size_t i = 0; i < ts.size(); ++i) {
        if (std::optional<std::string_view> kw = declaration_keyword(ts, i)) {
          size_t start = declaration_start(ts, i);
          size_t end = declaration_end(ts, i, *kw == "struct");
          const Token* last = ts[end - 1];
          declaration({ts[start], mistrel::next_tree(last)}, *kw, in_macro);
          // A declaration's body holds no items, but a discriminant or an
          // array length may hold a block that does.
          for (size_t j = i; j < end; ++j) {
            if (ts[j]->is_group()) pending.push_back({mistrel::contents(ts[j]), in_macro});
          }
          i = end - 1;
          continue;
        }
        const Token* t = ts[i];
        if (!t->is_group() || is_macro_rules_body(ts, i)) continue;
        // An attribute holds no items.
        if (t->is_group(Delimiter::Bracket) && i >= 1 &&
            (ts[i - 1]->is_punct('#') ||
             (i >= 2 && ts[i - 1]->is_punct('!') && ts[i - 2]->is_punct('#')))) {
          continue;
        }
        pending.push_back({mistrel::contents(t), in_macro || is_macro_input(ts, i)});
      }
    }
  }

 private:
  void declaration(TokenRange tokens, std::string_view keyword, bool in_macro) {
    if (has_fragment(tokens)) {
      ++counts_.with_fragments;
      return;
    }
    if (in_macro) ++counts_.in_macros;
    ++counts_.declarations;
    if (keyword == "struct") ++counts_.structs;
    if (keyword == "enum") ++counts_.enums;
    if (keyword == "union") ++counts_.unions;
    mistrel::Result<mistrel::parse::DeriveInput> parsed =
        mistrel::parse::derive_input(tokens, host_.call_site());
    if (!parsed) {
      ++(in_macro ? counts_.rejected_in_macros : counts_.rejected);
      std::cout << (in_macro ? "REJECT-IN-MACRO " : "REJECT ") << file_ << ":"
                << host_.describe(parsed.error()) << "\n";
      if (verbose) std::cout << "  " << mistrel::to_string(tokens).substr(0, 400) << "\n";
      return;
    }
    run(tokens, "as written");
    // The same with a display attribute of ours in front.
    TokenStream with_display;
    mistrel::Span cs = host_.call_site();
    with_display.push_punct('#', Spacing::Alone, cs);
    size_t bracket = with_display.open_group(Delimiter::Bracket, cs);
    with_display.push_ident("error", cs);
    size_t args = with_display.open_group(Delimiter::Parenthesis, cs);
    with_display.push_literal("\"{self:?}\"", cs);
    with_display.close_group(args);
    with_display.close_group(bracket);
    with_display.append(tokens);
    run(with_display.range(), "with #[error]");
    if (!dump_dir.empty()) {
      std::ofstream(dump_dir + "/decl-" + std::to_string(getpid()) + "-" +
                    std::to_string(dumped++) + ".rs")
          << mistrel::to_string(with_display.range()) << "\n";
    }
  }

  void run(TokenRange tokens, const char* how) {
    const char* problem = mistrel::fuzz::derive_problem(tokens, host_);
    TokenStream out = mistrel::expand::derive_error(tokens);
    (void)mistrel::quote::take_fixed_text_failure();
    std::string text = mistrel::to_string(out.range());
    if (problem == nullptr && text.find("internal error in mistrel-derive") != std::string::npos) {
      problem = "internal error";
    }
    if (problem != nullptr) {
      ++counts_.problems;
      std::cout << "PROBLEM " << file_ << ":" << host_.describe(tokens.begin->span) << " " << how
                << ": " << problem << "\n";
      return;
    }
    if (text.find("compile_error") != std::string::npos) {
      ++counts_.diagnosed;
    } else {
      ++counts_.expanded;
    }
  }

  mistrel::TestHost& host_;
  Counts& counts_;
  std::string_view file_;
};

void run_file(const std::string& path, Counts& counts) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cout << "NOLEX " << path << ": cannot read\n";
    ++counts.unlexed;
    return;
  }
  std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ++counts.files;
  mistrel::ArenaScope arena;
  mistrel::TestHost host;
  mistrel::HostScope scope(host);
  // A `#!` line that is not an inner attribute is a script's interpreter.
  if (source.rfind("#!", 0) == 0 && source.rfind("#![", 0) != 0) {
    size_t eol = source.find('\n');
    source.replace(0, eol == std::string::npos ? source.size() : eol, "");
  }
  mistrel::Result<TokenStream> tokens = host.try_lex(source);
  if (!tokens) {
    ++counts.unlexed;
    std::cout << "NOLEX " << path << ":" << host.describe(tokens.error()) << "\n";
    return;
  }
  Runner(host, counts, path).walk(tokens->range());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-v") == 0) {
      verbose = true;
    } else if (std::strcmp(argv[i], "--dump") == 0 && i + 1 < argc) {
      dump_dir = argv[++i];
    } else {
      files.emplace_back(argv[i]);
    }
  }
  if (files.empty()) {
    for (std::string line; std::getline(std::cin, line);) {
      if (!line.empty()) files.push_back(line);
    }
  }
  Counts c;
  for (const std::string& f : files) run_file(f, c);
  std::cout << "files " << c.files << "\n"
            << "files-not-lexed " << c.unlexed << "\n"
            << "declarations " << c.declarations << "\n"
            << "structs " << c.structs << "\n"
            << "enums " << c.enums << "\n"
            << "unions " << c.unions << "\n"
            << "rejected " << c.rejected << "\n"
            << "problems " << c.problems << "\n"
            << "expansions " << c.expanded << "\n"
            << "diagnosed " << c.diagnosed << "\n"
            << "in-macros " << c.in_macros << "\n"
            << "rejected-in-macros " << c.rejected_in_macros << "\n"
            << "with-fragments " << c.with_fragments << "\n";
  return c.rejected == 0 && c.problems == 0 && c.unlexed == 0 ? 0 : 1;
}
