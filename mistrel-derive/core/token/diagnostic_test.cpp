#include "token/diagnostic.h"

#include <gtest/gtest.h>

#include <string>

#include "lex/test_host.h"

namespace mistrel {
namespace {

TEST(Diagnostic, SpansARunOfTokens) {
  TestHost host;
  HostScope scope(host);
  TokenStream s = host.lex("union U {\n  a: u8,\n} x");
  // ⟦ a b ⟧ c: an invisible group, as a compiler hands over a macro fragment.
  TokenStream inv;
  TokenStream abc = host.lex("a b c");
  size_t g = inv.open_group(Delimiter::None, abc.at(0).span);
  inv.push(abc.at(0));
  inv.push(abc.at(1));
  inv.close_group(g, abc.at(1).span, *host.join(abc.at(0).span, abc.at(1).span));
  inv.push(abc.at(2));
  struct Case {
    int line;
    TokenRange tokens;
    std::string_view described;
  };
  const Case cases[] = {
      {__LINE__, TokenRange{s.begin(), s.begin() + 7}, "1:1-3:1 m"},  // ends at a group's close
      {__LINE__, TokenRange{s.begin() + 2, s.begin() + 7}, "1:9-3:1 m"},
      {__LINE__, TokenRange{s.begin(), s.begin() + 3}, "1:1-1:7 m"},      // stops inside the braces
      {__LINE__, TokenRange{s.begin() + 3, s.begin() + 5}, "2:3-2:4 m"},  // inside the braces
      {__LINE__, TokenRange{s.begin(), s.begin()}, "call site m"},
      {__LINE__, inv.range(), "1:1-1:5 m"},  // an invisible group spans its contents
      {__LINE__, TokenRange{inv.begin(), inv.begin() + 2}, "1:1-1:1 m"},    // seen through
      {__LINE__, TokenRange{inv.begin(), inv.begin() + 1}, "call site m"},  // only a header
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(host.describe(Diagnostic::spanning(c.tokens, "m")), c.described);
  }
}

TEST(Diagnostic, RendersAsCompileError) {
  TestHost host;
  HostScope scope(host);
  TokenStream s = host.lex("struct S;");
  Diagnostic d = Diagnostic::spanning(s.at(0).span, s.at(2).span, "a \"quoted\"\\ message\n");
  TokenStream e = d.to_compile_error();
  // No path: `::core` spanned to a 2015 crate's token names that crate's
  // root.
  EXPECT_EQ(to_string(e), R"(compile_error! { "a \"quoted\"\\ message\n" })");
  // The name to the first span, the braces and the message to the last, so
  // that a compiler underlines everything between; all the user's, as the
  // compiler shows a macro's output only with a note.
  EXPECT_EQ(host.describe(e.at(0).span), "1:1-1:6");
  EXPECT_EQ(host.describe(e.at(1).span), "1:1-1:6");  // `!`
  EXPECT_EQ(host.describe(e.at(2).open), "1:9-1:9");
  EXPECT_EQ(host.describe(e.at(3).span), "1:9-1:9");
  TokenStream internal = Diagnostic::internal("oops").to_compile_error();
  EXPECT_EQ(to_string(internal),
            R"(::core::compile_error! { "internal error in mistrel-derive: oops" })");
  EXPECT_EQ(host.describe(internal.at(0).span), "call site");
}

// The message is the diagnostic's own copy, in the arena: the text it was
// built from may go at once, inside a scope or outside any.
TEST(Diagnostic, KeepsItsMessageAfterTheTextGoes) {
  auto build = [](Span span) {
    std::string text = "expected `,` after field ";
    text += std::to_string(42);
    Diagnostic d = Diagnostic::at(span, text);
    text.assign(text.size(), 'z');
    return d;
  };
  Diagnostic outside = build(Span{});
  EXPECT_EQ(outside.message, "expected `,` after field 42");
  ArenaScope arena;
  Result<void> inside = build(Span{7});
  ASSERT_FALSE(inside);
  EXPECT_EQ(inside.error().message, "expected `,` after field 42");
  EXPECT_EQ(*inside.error().first, Span{7});
  EXPECT_EQ(outside.message, "expected `,` after field 42");
}

}  // namespace
}  // namespace mistrel
