/*
 * Checks the token builder by comparing the printed text of finished streams and, where positions
 * matter, their spans. The helpers turn a stream into one string per token, so a mismatch shows
 * which token differs. Tests that build tokens set up a `TestHost` and its `HostScope` first. A
 * failed fixed text shows in two places: in the `Quote` itself and in a flag outside it that
 * reading clears.
 */
#include "quote/quote.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lex/test_host.h"

namespace mistrel::quote {
namespace {

// Steps token by token, not tree by tree, so a group gives one entry with its open, whole and
// close spans, and its contents follow as entries of their own.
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
  // Two spaces after the five letters of `Named` put `x` at column 8, hence 1:8-1:8 for everything
  // written with `at`.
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
  // The last group holds five tokens, `t`, `r#type`, `"s"`, `+` and `=`, so its own token is sixth
  // from the end.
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
  // The unmatched `)` drops the whole piece, `b` included, yet the chain goes on and `c` is still
  // written.
  q.code("a").code("b )").code("c");
  EXPECT_TRUE(q.failed());
  EXPECT_EQ(to_string(q.stream()), "a c");
  EXPECT_TRUE(take_fixed_text_failure());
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
    // A cache that trusted address and length alone would give `first text` a second time here.
    text.replace(0, 5, "other");  // same address and length, new content
    q.code(text);
    kept = q.take();
  }
  // Interns many other bytes under a new arena, so tokens still pointing into released memory
  // would be likely to print wrong text.
  std::string overwrite(64 * 1024, 'z');
  ArenaScope arena;
  (void)intern(overwrite);
  EXPECT_EQ(to_string(kept), "first text other text");
}

// Writes itself through a member, while `Free` has a free function found by argument-dependent
// lookup; `tokens` must take both.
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
  // `inner` is written twice, once as a `Quote` and once as a range, so appending must leave it
  // unchanged.
  q.tokens(Named{}).code(",").tokens(inner).tokens(inner.stream().range()).tokens(Free{});
  q.tokens(user.at(1));  // a group brings its tree
  EXPECT_EQ(to_string(q.take()), "named, x: u8 x: u8 free(a, (b))");
}

// Every token as text, spacing (`~` joint) and spans, to compare streams
// exactly.
std::vector<std::string> exact(TestHost& host, const TokenStream& s) {
  std::vector<std::string> out = spans(host, s);
  for (size_t i = 0; i < s.size(); ++i) {
    const Token& t = s.at(i);
    // A group's token alone is no whole tree to print, so it is named `group` with its token
    // count: `(a, b)` gives `group3`.
    std::string text = t.is_group() ? "group" : to_string(TokenRange{&t, &t + 1});
    if (t.is_punct() && t.spacing() == Spacing::Joint) text += "~";
    if (t.is_group()) text += std::to_string(t.size);
    out[i] = text + " " + out[i];
  }
  return out;
}

TEST(Quote, FillWritesWhatTheBuilderChainWould) {
  TestHost host;
  HostScope scope(host);
  TokenStream user = host.lex("Ty (a, b) 'x");
  const Token& ty = user.at(0);
  const Token& tree = user.at(1);
  Span at = user.at(user.size() - 2).span;
  auto body = [&](Quote& q) { q.code("fn f(&self) {}"); };
  struct Case {
    int line;
    Quote fill;
    Quote chain;
  };
  Case cases[4];
  cases[0].line = __LINE__;
  // Pieces are numbered by their place in the list, so `$0` is `tree`, `$1` is `ty` and `$2` runs
  // `body`.
  cases[0].fill.fill("impl $0 for $1 { $2 }", {tree, ty, body});
  cases[0].chain.code("impl").tokens(tree).code("for").tokens(ty).braced(body);
  // A mark before a hole is alone, as at the end of `code`'s text; holes
  // may repeat, come in any order, or be left out.
  cases[1].line = __LINE__;
  cases[1].fill.fill("&$1::$1 <$0>", {ty, tree, user});
  cases[1].chain.code("&").tokens(tree).code("::").tokens(tree).code("<").tokens(ty).code(">");
  // Nested templates take the span of the one they fill unless given theirs.
  cases[2].line = __LINE__;
  // An empty piece writes nothing: `$3` leaves no trace and `[$0]` comes out as `[]`.
  cases[2].fill.fill_at(
      at, "($0 $1 $2 $3)",
      {quote::Piece::fill("x: $0", {ty}), quote::Piece::fixed("+ 'static"),
       quote::Piece::fill_at(call_site(), "[$0]", {quote::Piece()}), quote::Piece()});
  cases[2].chain.group_at(Delimiter::Parenthesis, at, [&](Quote& q) {
    q.code_at(at, "x:").tokens(ty).code_at(at, "+ 'static").bracketed([](Quote&) {});
  });
  // A group opened and closed around what is written in between.
  cases[3].line = __LINE__;
  cases[3].fill.fill("impl $0 { $1 }", {ty, tree});
  size_t g = cases[3].chain.code("impl").tokens(ty).open(Delimiter::Brace);
  cases[3].chain.tokens(tree).close(g);
  for (Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_FALSE(c.fill.failed());
    EXPECT_EQ(exact(host, c.fill.stream()), exact(host, c.chain.stream()));
  }
}

TEST(Quote, FillThatCannotBeWrittenIsAnInternalError) {
  TestHost host;
  HostScope scope(host);
  // With one piece only `$0` exists, so `$1` and the `$9` inside a group have nothing to fill
  // them; the middle text has an unmatched `)`.
  for (const char* text : {"a $1 b", "a ) b", "($0 $9)"}) {
    SCOPED_TRACE(text);
    (void)take_fixed_text_failure();
    Quote q;
    q.fill(text, {quote::Piece::fixed("x")});
    EXPECT_TRUE(q.failed());
    EXPECT_TRUE(take_fixed_text_failure());
  }
}

TEST(Quote, DecimalDigits) {
  struct Case {
    uint64_t n;
    const char* text;
  };
  // Zero must still give one digit, 9 and 10 sit on either side of a change in length, and the
  // largest value needs all 20 digits.
  for (const Case& c : {Case{0, "0"}, Case{9, "9"}, Case{10, "10"}, Case{4096, "4096"},
                        Case{UINT64_MAX, "18446744073709551615"}}) {
    EXPECT_EQ(decimal(c.n), c.text);
  }
}

}  // namespace
}  // namespace mistrel::quote
