/*
 * Checks which declarations the validation step refuses, which part of the source each refusal
 * points at, and which rule wins when several are broken. The tests feed declarations to `check`,
 * which lexes, parses and builds the model before it calls `validate`, and which gives back an
 * empty string for acceptance. A refusal comes back through `covered` as the blamed source text in
 * backquotes followed by the message, so the tables pin both span and wording. Failures before
 * validation carry a `parse: ` or `model: ` prefix, which no expected text starts with, so they
 * cannot pass for a validation result.
 */
#include "derive/valid.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "derive/ast.h"
#include "derive/testing.h"
#include "lex/test_host.h"
#include "parse/parse.h"

namespace mistrel::valid {
namespace {

// The source text a "L:C-L:C message" description covers, and the message:
// "`#[from]` duplicate #[from] attribute". Reads better in a table than
// columns do.
std::string covered(std::string_view source, const std::string& described) {
  int l0 = 0, c0 = 0, l1 = 0, c1 = 0, used = 0;
  // All four numbers must be read; `%n` stores how much was consumed but does not count towards
  // the result, hence 4 and not 5. The blank before `%n` skips the space after the span, so `used`
  // is the index of the message's first character.
  if (std::sscanf(described.c_str(), "%d:%d-%d:%d %n", &l0, &c0, &l1, &c1, &used) != 4) {
    // A description without a span is kept whole behind a marker, so the row fails with the
    // message in view instead of text cut from a wrong place.
    std::string out = "unanchored: ";
    out += described;
    return out;
  }
  // Turns a line and a column, both counted from 1, into an offset: each earlier line moves `at`
  // just past its newline, and column 1 adds nothing. Columns are added as bytes, which fits the
  // ASCII declarations in these tables.
  auto offset = [&](int line, int col) {
    size_t at = 0;
    for (int l = 1; l < line && at < source.size(); ++l) at = source.find('\n', at) + 1;
    return at + static_cast<size_t>(col - 1);
  };
  // The end column is the last one covered, so 1 is added to get a half-open range. In `struct
  // E(#[from] A, #[from] B);` a span of 1:21-1:27 gives begin 20 and end 27, and those seven bytes
  // are the second `#[from]`.
  size_t begin = offset(l0, c0), end = offset(l1, c1) + 1;
  std::string out = "`";
  out += source.substr(begin, end - begin);
  out += "` ";
  out += std::string_view(described).substr(static_cast<size_t>(used));
  return out;
}

std::string prefixed(std::string_view prefix, const std::string& text) {
  std::string out(prefix);
  out += text;
  return out;
}

// "" when the declaration passes, else what the first broken rule covers.
std::string check(std::string_view source) {
  // Locals are destroyed in reverse order, so the tokens, the parsed input and the model go before
  // the arena and the host scope. The returned string owns its text and outlives them.
  TestHost host;
  HostScope scope(host);
  ArenaScope arena;
  TokenStream tokens = host.lex(source);
  Result<parse::DeriveInput> input = parse::derive_input(tokens.range(), call_site());
  if (!input) return prefixed("parse: ", host.describe(input.error()));
  Result<ast::Input> model = ast::from_syntax(*input);
  if (!model) return prefixed("model: ", host.describe(model.error()));
  // Only a declaration that parsed and made a model gets here, so a row that expects an empty
  // string also shows that both earlier stages accept it.
  Result<void> valid = validate(*model);
  if (valid) return "";
  return covered(source, host.describe(valid.error()));
}

// Rows that break two rules fix which one is reported. `#[error(fmt = ...)]` is refused on a
// struct but accepted on an enum, even when a variant brings its own.
TEST(Valid, ItemAttributes) {
  const derive_testing::Expected cases[] = {
      {__LINE__, "#[from] struct E;",
       "`#[from]` not expected here; the #[from] attribute belongs on a specific field"},
      {__LINE__, "#[error(\"x\")] enum E { #[source] A }",
       "`#[source]` not expected here; the #[source] attribute belongs on a specific field"},
      {__LINE__, "#[backtrace] enum E {}",
       "`#[backtrace]` not expected here; the #[backtrace] attribute belongs on a specific field"},
      // `from` is checked before `source`, whatever the written order
      {__LINE__, "#[source] #[from] struct E;",
       "`#[from]` not expected here; the #[from] attribute belongs on a specific field"},
      // the display attribute is blamed, not `transparent`
      {__LINE__, "#[error(transparent)] #[error(\"x\")] struct E(A);",
       "`#[error(\"x\")]` cannot have both #[error(transparent)] and a display attribute"},
      {__LINE__, "enum E { #[error(transparent)] #[error(fmt = f)] A(B) }",
       "`#[error(fmt = f)]` cannot have both #[error(transparent)] and #[error(fmt = ...)]"},
      {__LINE__, "enum E { #[error(fmt = f)] #[error(\"x\")] A }",
       "`#[error(\"x\")]` cannot have both #[error(fmt = ...)] and a format arguments attribute"},
      {__LINE__, "#[error(fmt = f)] struct E;",
       "`#[error(fmt = f)]` #[error(fmt = ...)] is only supported in enums; for a struct, "
       "handwrite your own Display impl"},
      {__LINE__, "#[error(fmt = f)] enum E { A, #[error(fmt = g)] B }", ""},
      // item attributes come before the struct's own rules
      {__LINE__, "#[error(transparent)] #[backtrace] struct E(A, B);",
       "`#[backtrace]` not expected here; the #[backtrace] attribute belongs on a specific field"},
  };
  derive_testing::expect_each(cases, check);
}

// Zero fields and two fields both break the one-field rule. On a struct the attribute is blamed; a
// variant may have no attribute of its own to point at, as `C` under an enum-wide `transparent`.
TEST(Valid, Transparent) {
  const derive_testing::Expected cases[] = {
      {__LINE__, "#[error(transparent)] struct E(A, B);",
       "`#[error(transparent)]` #[error(transparent)] requires exactly one field"},
      {__LINE__, "#[error(transparent)] struct E;",
       "`#[error(transparent)]` #[error(transparent)] requires exactly one field"},
      {__LINE__, "#[error(transparent)] struct E(#[source] A);",
       "`#[source]` transparent error struct can't contain #[source]"},
      {__LINE__, "#[error(transparent)] struct E { inner: A }", ""},
      // a variant is blamed whole, also when `transparent` is inherited
      {__LINE__, "enum E { #[error(transparent)] A(B, C) }",
       "`#[error(transparent)] A(B, C)` #[error(transparent)] requires exactly one field"},
      {__LINE__, "#[error(transparent)] enum E { A(B), C }",
       "`C` #[error(transparent)] requires exactly one field"},
      {__LINE__, "enum E { #[error(transparent)] A(#[source] B) }",
       "`#[source]` transparent variant can't contain #[source]"},
      {__LINE__, "struct E(#[error(transparent)] A);",
       "`#[error(transparent)]` #[error(transparent)] needs to go outside the enum or struct, "
       "not on an individual field"},
  };
  derive_testing::expect_each(cases, check);
}

// Besides the `#[from]` field there is room for one separate backtrace field: `a: A, b: Backtrace`
// passes, and a third field is one too many. When the `#[from]` field is itself marked
// `#[backtrace]`, that room is gone and two fields already fail.
TEST(Valid, FieldAttributes) {
  const derive_testing::Expected cases[] = {
      {__LINE__, "struct E { #[source] a: A, #[source] b: B }",
       "`#[source]` duplicate #[source] attribute"},
      {__LINE__, "struct E(#[from] A, #[from] B);", "`#[from]` duplicate #[from] attribute"},
      {__LINE__, "struct E { #[backtrace] a: A, #[backtrace] b: B }",
       "`#[backtrace]` duplicate #[backtrace] attribute"},
      {__LINE__, "struct E { #[from] a: A, #[source] b: B }",
       "`#[from]` #[from] is only supported on the source field, not any other field"},
      {__LINE__, "struct E { #[from] #[source] a: A }", ""},
      {__LINE__, "struct E { #[from] a: A, b: B }",
       "`#[from]` deriving From requires no fields other than source and backtrace"},
      // a backtrace recognised by its type may stand beside the from field
      {__LINE__, "struct E { #[from] a: A, b: Backtrace }", ""},
      {__LINE__, "struct E { #[from] a: A, b: Backtrace, c: Backtrace }",
       "`#[from]` deriving From requires no fields other than source and backtrace"},
      // an explicit backtrace on the from field leaves room for nothing else
      {__LINE__, "struct E { #[from] #[backtrace] a: A, b: Backtrace }",
       "`#[from]` deriving From requires no fields other than source and backtrace"},
      {__LINE__, "struct E { #[from] a: A, #[backtrace] b: B }", ""},
      {__LINE__, "struct E { #[from] a: A, #[backtrace] b: B, c: Backtrace }",
       "`#[from]` deriving From requires no fields other than source and backtrace"},
      {__LINE__, "struct E(#[error(\"x\")] A);",
       "`#[error(\"x\")]` not expected here; the #[error(...)] attribute belongs on top of a "
       "struct or an enum variant"},
      {__LINE__, "enum E { A(#[error(fmt = f)] B) }",
       "`#[error(fmt = f)]` not expected here; the #[error(...)] attribute belongs on top of a "
       "struct or an enum variant"},
      // the duplicate is met during the pass, before the misplaced display
      {__LINE__, "struct E(#[error(\"x\")] A, #[source] B, #[source] C);",
       "`#[source]` duplicate #[source] attribute"},
  };
  derive_testing::expect_each(cases, check);
}

// The search goes down through nested type arguments and counts `'_` as non-static, but the span
// is the field's whole type, not the lifetime found in it.
TEST(Valid, NonStaticLifetimeInSource) {
  struct Case {
    int line;
    std::string_view source;
    std::string_view expected;
  };
  // Starts with a blank because it is appended to the backquoted type, matching the blank that
  // `covered` writes after the closing backquote.
  const std::string_view kMessage =
      " non-static lifetimes are not allowed in the source of an error, because "
      "std::error::Error requires the source is dyn Error + 'static";
  const Case cases[] = {
      {__LINE__, "struct E<'a> { #[source] cause: &'a io::Error }", "`&'a io::Error`"},
      {__LINE__, "struct E { #[source] cause: &'static io::Error }", ""},
      {__LINE__, "struct E<'a>(#[from] Cow<'a, str>);", "`Cow<'a, str>`"},
      {__LINE__, "struct E<'a>(#[source] Option<&'a E>);", "`Option<&'a E>`"},
      {__LINE__, "struct E(#[source] Box<Wrap<'_>>);", "`Box<Wrap<'_>>`"},
      // trait objects and earlier path segments are not looked into
      {__LINE__, "struct E<'a>(#[source] Box<dyn Error + 'a>);", ""},
      {__LINE__, "struct E<'a>(#[source] a<'a>::E);", ""},
      {__LINE__, "struct E<'a>(#[source] (&'a E,));", ""},
      // a source by name only is the compiler's to judge
      {__LINE__, "struct E<'a> { source: &'a io::Error }", ""},
      {__LINE__, "enum E<'a> { A { #[source] s: &'a X } }", "`&'a X`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string expected(c.expected);
    // Accepted rows must stay empty; adding the message to them would demand an error.
    if (!expected.empty()) expected += kMessage;
    EXPECT_EQ(check(c.source), expected);
  }
}

// A display on one variant, as a string or as `fmt`, obliges the others to have one, while an enum
// without any passes. `transparent` satisfies the rule for its own variant but does not oblige the
// rest, so `#[error(transparent)] A(B), C` passes.
TEST(Valid, EveryVariantNeedsDisplay) {
  const derive_testing::Expected cases[] = {
      {__LINE__, "enum E { #[error(\"a\")] A, B(u8) }",
       "`B(u8)` missing #[error(\"...\")] display attribute"},
      {__LINE__, "enum E { A, B }", ""},
      {__LINE__, "enum E {}", ""},
      {__LINE__, "#[error(\"all\")] enum E { A, #[error(transparent)] B(C) }", ""},
      {__LINE__, "enum E { #[error(transparent)] A(B), C }", ""},
      {__LINE__, "enum E { #[error(fmt = f)] A, #[error(transparent)] B(C), D = 3 }",
       "`D = 3` missing #[error(\"...\")] display attribute"},
      // the variant's own rules come before the display rule, variant by variant
      {__LINE__, "enum E { #[error(\"a\")] A, B, C(#[from] D, u8) }",
       "`B` missing #[error(\"...\")] display attribute"},
      {__LINE__, "enum E { #[error(\"a\")] A(#[from] D, u8), B }",
       "`#[from]` deriving From requires no fields other than source and backtrace"},
  };
  derive_testing::expect_each(cases, check);
}

}  // namespace
}  // namespace mistrel::valid
