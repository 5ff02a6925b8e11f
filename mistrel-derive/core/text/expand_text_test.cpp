#include "text/expand_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace mistrel::text {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// What a `.expanded` file holds: the diagnostics, one a line, then the
// output.
std::string expanded_text(const TextExpansion& e) {
  std::string out;
  for (const std::string& d : e.diagnostics) out += d + "\n";
  if (!e.diagnostics.empty()) out += "\n";
  out += e.output;
  if (!out.empty() && out.back() != '\n') out += '\n';
  return out;
}

std::vector<fs::path> cases() {
  std::vector<fs::path> found;
  for (const fs::directory_entry& e :
       fs::directory_iterator(fs::path(MISTREL_TESTDATA) / "expand")) {
    if (e.path().extension() == ".rs") found.push_back(e.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Every `NAME.rs` against its `NAME.expanded`; `MISTREL_BLESS=1` rewrites
// them. A `fail_` case must report a diagnostic, any other must not.
TEST(ExpandText, Golden) {
  const char* bless = std::getenv("MISTREL_BLESS");
  bool blessing = bless && std::string(bless) == "1";
  std::vector<fs::path> all = cases();
  ASSERT_FALSE(all.empty());
  for (const fs::path& rs : all) {
    SCOPED_TRACE(rs.filename().string());
    TextExpansion e = expand_text(read_file(rs));
    bool fail_case = rs.filename().string().rfind("fail_", 0) == 0;
    EXPECT_EQ(!e.diagnostics.empty(), fail_case);
    EXPECT_FALSE(e.lex_failed);
    std::string actual = expanded_text(e);
    fs::path expected_path = fs::path(rs).replace_extension(".expanded");
    if (blessing) {
      std::ofstream(expected_path, std::ios::binary) << actual;
      continue;
    }
    ASSERT_TRUE(fs::exists(expected_path)) << "run with MISTREL_BLESS=1 to create it";
    EXPECT_EQ(actual, read_file(expected_path));
  }
}

// Whether the compiler can join spans moves spans only: every golden case
// expands to the same tokens either way.
TEST(ExpandText, JoiningSpansChangesNoToken) {
  for (const fs::path& rs : cases()) {
    SCOPED_TRACE(rs.filename().string());
    std::string source = read_file(rs);
    EXPECT_EQ(expand_text(source, true).output, expand_text(source, false).output);
  }
}

TEST(ExpandText, DiagnosticLines) {
  struct Case {
    int line;
    std::string_view source;
    std::vector<std::string> diagnostics;
    bool lex_failed;
  };
  const Case cases[] = {
      {__LINE__, "union U { a: u8 }", {"error: 1:1-1:17 union as errors are not supported"}, false},
      {__LINE__, "#[error(\"x\")]\nstruct E;", {}, false},
      // the span runs over lines
      {__LINE__,
       "enum E {\n  #[error(\"a\")] A,\n  B,\n}",
       {"error: 3:3-3:3 missing #[error(\"...\")] display attribute"},
       false},
      // two faults: only the first one met is reported
      {__LINE__,
       "#[from] struct E(#[source] A, #[source] B);",
       {"error: 1:1-1:7 not expected here; the #[from] attribute belongs on a specific field"},
       false},
      // text that does not lex: the lexer's message is the one diagnostic
      {__LINE__, "struct E \"", {"error: 1:10-1:10 unterminated double quote string"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TextExpansion e = expand_text(c.source);
    EXPECT_EQ(e.lex_failed, c.lex_failed);
    EXPECT_EQ(e.diagnostics, c.diagnostics);
  }
}

}  // namespace
}  // namespace mistrel::text
