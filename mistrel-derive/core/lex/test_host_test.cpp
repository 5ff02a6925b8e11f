/*
 * Checks how the host words spans and diagnostics, when `join` refuses, what a failed lex yields,
 * and that tokens do not depend on the caller's text. Each test puts its host in a `HostScope`
 * before it lexes. Table rows carry `__LINE__` into a `SCOPED_TRACE`, so a failure names its row.
 */
#include "lex/test_host.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace mistrel {
namespace {

TEST(TestHost, DescribesLocationAndResolution) {
  TestHost host;
  HostScope scope(host);
  TokenStream s = host.lex("struct Error {\n  a: u8,\n}");
  Span name = s.at(1).span;   // `Error`
  // The stream is flat: `struct`, `Error`, the brace header, then its contents, which makes `a`
  // index 3.
  Span field = s.at(3).span;  // `a`
  Span site = host.call_site();
  struct Case {
    int line;
    Span span;
    std::string_view described;
  };
  // A join runs from the smaller begin to the larger end, so 1:8-1:12 with 2:3 gives 1:8-2:3. The
  // nested `resolved_at` row shows that only the other span's resolution is taken, not its
  // location.
  const Case cases[] = {
      {__LINE__, name, "1:8-1:12"},
      {__LINE__, site, "call site"},
      {__LINE__, host.resolved_at(name, site), "1:8-1:12 @call site"},
      {__LINE__, host.resolved_at(site, name), "call site @1:8-1:12"},
      {__LINE__, host.located_at(site, name),
       "1:8-1:12 @call site"},  // the converse argument order
      {__LINE__, host.located_at(name, site), "call site @1:8-1:12"},
      {__LINE__, host.resolved_at(name, host.resolved_at(field, site)), "1:8-1:12 @call site"},
      {__LINE__, *host.join(name, field), "1:8-2:3"},
      {__LINE__, *host.join(field, name), "1:8-2:3"},  // order does not matter
      {__LINE__, *host.join(host.resolved_at(name, site), field), "1:8-2:3 @call site"},
      {__LINE__, Span{}, "no span"},
      {__LINE__, Span{999999}, "no span"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(host.describe(c.span), c.described);
  }
}

TEST(TestHost, JoinFailsAcrossSourcesAndWhenDisabled) {
  TestHost host;
  HostScope scope(host);
  Span a = host.lex("a").begin()->span;
  Span b = host.lex("b").begin()->span;
  // Both spans are bytes 0 to 1; only the source index tells them apart.
  EXPECT_FALSE(host.join(a, b));
  EXPECT_FALSE(host.join(a, host.call_site()));
  EXPECT_EQ(*host.join(host.call_site(), host.call_site()), host.call_site());
  Span a2 = host.lex("a a").at(1).span;
  host.set_can_join(false);
  // The switch is tested first, so even a span with itself is refused.
  EXPECT_FALSE(host.join(a2, a2));
}

TEST(TestHost, DescribesDiagnostics) {
  TestHost host;
  HostScope scope(host);
  TokenStream s = host.lex("union U {\n    a: u8,\n}");
  Span first = s.at(0).span;
  Span last = s.at(2).span;  // the brace group
  // No longer plain text, so the "mixed" row below shows two spans with `..` between them instead
  // of one range.
  Span resolved = host.resolved_at(first, host.call_site());
  struct Case {
    int line;
    Diagnostic d;
    std::string_view described;
  };
  const Case cases[] = {
      {__LINE__, Diagnostic::spanning(first, last, "union"), "1:1-3:1 union"},
      {__LINE__, Diagnostic::spanning(s.range(), "all"), "1:1-3:1 all"},
      {__LINE__, Diagnostic::at(first, "one"), "1:1-1:5 one"},
      {__LINE__, Diagnostic::internal("bug"), "call site internal error in mistrel-derive: bug"},
      {__LINE__, Diagnostic::spanning(resolved, last, "mixed"),
       "1:1-1:5 @call site..1:9-3:1 mixed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(host.describe(c.d), c.described);
  }
}

TEST(TestHost, LexFailureStopsTheTest) {
  TestHost host;
  HostScope scope(host);
  EXPECT_THROW((void)host.lex("a )"), std::runtime_error);
  Result<TokenStream> r = host.try_lex("\n  )");
  ASSERT_FALSE(r);
  EXPECT_EQ(host.describe(r.error()), "2:3-2:3 unexpected closing delimiter `)`");
}

// Tokens view the host's copy of the text, which outlives the caller's.
TEST(TestHost, KeepsSourcesAlive) {
  TestHost host;
  HostScope scope(host);
  TokenStream s;
  {
    std::string text = "hello";
    s = host.lex(text);
    // Overwrites the caller's characters, so a token that viewed them would not read "hello".
    text.assign("XXXXX");
  }
  // Makes the host's list of sources grow many times, which must not move the first one.
  for (int i = 0; i < 100; ++i) (void)host.lex("filler filler filler");
  EXPECT_EQ(s.begin()->text, "hello");
}

}  // namespace
}  // namespace mistrel
