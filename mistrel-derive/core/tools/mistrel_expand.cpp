// mistrel-expand: shows what `#[derive(Error)]` generates for a declaration,
// without a nightly compiler.
//
//   mistrel-expand [--join] [FILE]
//
// Reads one declaration from FILE (standard input without FILE, or with
// `-`), prints the generated items on standard output and each diagnostic
// on standard error as "error: LINE:COL-LINE:COL MESSAGE".
// Exit status: 0 without diagnostic, 1 when the derive reported one, 2 for
// usage or I/O errors and for a source that does not lex.

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "text/expand_text.h"

namespace {

constexpr std::string_view kUsage =
    "usage: mistrel-expand [--join] [FILE]\n"
    "\n"
    "Prints what #[derive(Error)] generates for the declaration in FILE\n"
    "(standard input without FILE, or with -). Diagnostics go to standard\n"
    "error as \"error: LINE:COL-LINE:COL MESSAGE\".\n"
    "\n"
    "  --join     join spans as a nightly compiler does (a stable one cannot)\n"
    "  --help     show this help\n"
    "  --version  show the version\n"
    "\n"
    "Exit status: 0 without diagnostic, 1 with one, 2 for usage or I/O errors.\n";

constexpr std::string_view kVersion = "mistrel-expand 0.1.0\n";

int usage_error(std::string_view message) {
  std::cerr << "mistrel-expand: " << message << "\n" << kUsage;
  return 2;
}

bool read_all(std::istream& in, std::string& out) {
  std::ostringstream buffer;
  buffer << in.rdbuf();
  out = std::move(buffer).str();
  return !in.bad();
}

int run(int argc, char** argv) {
  bool join = false;
  const char* path = nullptr;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && (arg == "--help" || arg == "-h")) {
      std::cout << kUsage;
      return 0;
    } else if (!options_done && arg == "--version") {
      std::cout << kVersion;
      return 0;
    } else if (!options_done && arg == "--join") {
      join = true;
    } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
      return usage_error("unknown option " + std::string(arg));
    } else if (path != nullptr) {
      return usage_error("one file at a time");
    } else {
      path = argv[i];
    }
  }

  std::string source;
  if (path == nullptr || std::string_view(path) == "-") {
    if (!read_all(std::cin, source)) return usage_error("cannot read standard input");
  } else {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
      std::cerr << "mistrel-expand: cannot open " << path << "\n";
      return 2;
    }
    if (!read_all(file, source)) {
      std::cerr << "mistrel-expand: cannot read " << path << "\n";
      return 2;
    }
  }

  mistrel::text::TextExpansion result = mistrel::text::expand_text(source, join);
  std::cout << result.output;
  if (!result.output.empty() && result.output.back() != '\n') std::cout << '\n';
  std::cout.flush();
  for (const std::string& d : result.diagnostics) std::cerr << d << '\n';
  if (!std::cout) return 2;
  if (result.lex_failed) return 2;
  return result.diagnostics.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
