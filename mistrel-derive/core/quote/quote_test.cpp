/*
 * Builds token streams with Quote and checks both the text they render to and the span on each
 * token. User tokens are lexed by a TestHost so that their positions can be told from the call
 * site. The remaining tests cover the per-thread cache behind `code`: what a failed fragment
 * leaves behind, and whether cached tokens outlive the buffer and arena they were made under.
 */
#include "quote/quote.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lex/test_host.h"

namespace mistrel::quote {
namespace {

// Gives one string per stream entry. A group's contents follow it as entries of their own, so `{ a
// }` yields two strings, the first holding the open, whole and close spans.
std::vector<std::string> spans(TestHost& host, const TokenStream& s) {
  std::vector<std::string> out;
  for (const Token* t = s.begin(); t < s.end(); ++t) {
    std::string d;
    if (t->is_group()) {
      d.append("(").append(host.describe(t->open)).append(" ");
      d.append(host.describe(t->span)).append(" ").append(host.describe(t->close)).append(")");
    } else {
      d = host.describe(t->span);
    }
    out.push_back(d);
  }
  return out;
}

TEST(Quote, FixedTextTakesTheCallSiteOrTheGivenSpan) {
  TestHost host;
  HostScope scope(host);
  TokenStream user = host.lex("Named  x");
  // The two spaces in the source put `x` at column 8, the span expected below on the braces and on
  // `a`.
  Span at = user.at(1).span;
  Quote q;
  q.code("impl X").tokens(user.at(0)).code_at(at, "{ a }").code("()");
  EXPECT_EQ(to_string(q.stream()), "impl X Named { a } ()");
  EXPECT_EQ(spans(host, q.stream()),
            (std::vector<std::string>{"call site", "call site", "1:1-1:5",  // interpolated
                                      "(1:8-1:8 1:8-1:8 1:8-1:8)", "1:8-1:8",
                                      "(call site call site call site)"}));
}

TEST(Quote, GroupsSeparatorsAndMadeTokens) {
  TestHost host;
  HostScope scope(host);
  TokenStream user = host.lex("a b c");
  std::vector<Token> items = {user.at(0), user.at(1), user.at(2)};
  Span b = user.at(1).span;
  Quote q;
  q.code("match x").braced(
      [&](Quote& body) { body.separated(items, ",").punct(';').terminated(items, ";"); });
  q.parenthesized([&](Quote& p) {
    p.integer(0, b).punct(',', Spacing::Alone).integer(18446744073709551615ull, b);
  });
  q.bracketed([](Quote&) {}).group_at(Delimiter::Parenthesis, b, [&](Quote& p) {
    p.ident("t")
        .ident("type", b, true)
        .literal("\"s\"", b)
        .punct_at(b, '+', Spacing::Joint)
        .punct('=');
  });
  EXPECT_EQ(to_string(q.stream()),
            "match x { a, b, c; a; b; c; } (0, 18446744073709551615)[](t r#type \"s\" +=)");
  // The last group takes six entries: itself, `t`, `r#type`, `"s"`, `+` and `=`.
  const Token& last = q.stream().at(q.stream().size() - 6);
  EXPECT_TRUE(last.is_group(Delimiter::Parenthesis));
  EXPECT_EQ(host.describe(last.open), "1:3-1:3");
  EXPECT_EQ(host.describe(last.close), "1:3-1:3");
}

TEST(Quote, FixedTextThatDoesNotLexAppendsNothing) {
  TestHost host;
  HostScope scope(host);
  (void)take_fixed_text_failure();
  Quote q;
  // The unmatched `)` drops its whole fragment, `b` included, while the calls around it still
  // append.
  q.code("a").code("b )").code("c");
  EXPECT_TRUE(q.failed());
  EXPECT_EQ(to_string(q.stream()), "a c");
  EXPECT_TRUE(take_fixed_text_failure());
  // Reading the flag clears it, so a second call reports nothing.
  EXPECT_FALSE(take_fixed_text_failure());
  Quote ok;
  ok.code("fine");
  EXPECT_FALSE(ok.failed());
  EXPECT_FALSE(take_fixed_text_failure());
}

// Text that is not a string literal still gets its own tokens, and appended
// tokens outlive both the caller's buffer and the call's arena.
TEST(Quote, CachedTokensStayValid) {
  TestHost host;
  HostScope scope(host);
  TokenStream kept;
  {
    ArenaScope arena;
    std::string text = "first text";
    Quote q;
    q.code(text);
    // The address and size now match the cached slot, so only its text comparison can tell the two
    // apart.
    text.replace(0, 5, "other");  // same address and length, new content
    q.code(text);
    q.code("/// doc\nx");
    kept = q.take();
  }
  // If a kept token still viewed the closed arena, this text could overwrite it and show up in the
  // result.
  std::string overwrite(64 * 1024, 'z');
  ArenaScope arena;
  (void)intern(overwrite);
  EXPECT_EQ(to_string(kept), "first text other text #[doc = \" doc\"] x");
}

struct Named {
  void to_tokens(TokenStream& out) const { out.push_ident("named", call_site()); }
};

struct Free {};
void to_tokens(const Free&, TokenStream& out) { out.push_ident("free", call_site()); }

TEST(Quote, InterpolatesAnythingWithToTokens) {
  TestHost host;
  HostScope scope(host);
  Quote inner;
  inner.code("x: u8");
  Quote q;
  TokenStream user = host.lex("f(a, (b))");
  q.tokens(Named{}).code(",").tokens(inner).tokens(inner.stream().range()).tokens(Free{});
  // The group's contents are read from the entries after it, so the token must be the stream's own
  // entry, not a copy.
  q.tokens(user.at(1));  // a group brings its tree
  EXPECT_EQ(to_string(q.take()), "named, x: u8 x: u8 free(a, (b))");
}

TEST(Quote, DecimalDigits) {
  struct Case {
    uint64_t n;
    const char* text;
  };
  // Zero must still give one digit, and the largest value fills all 20 characters of the buffer.
  for (const Case& c : {Case{0, "0"}, Case{9, "9"}, Case{10, "10"}, Case{4096, "4096"},
                        Case{UINT64_MAX, "18446744073709551615"}}) {
    EXPECT_EQ(decimal(c.n), c.text);
  }
}

}  // namespace
}  // namespace mistrel::quote
