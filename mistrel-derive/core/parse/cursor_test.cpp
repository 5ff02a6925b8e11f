/*
 * Tests the cursor on lexed text, with and without invisible groups: matching punctuation, seeing
 * through groups, forking, and where errors point. Several checks compare raw positions as well as
 * visible tokens, because a cursor can move over an invisible header without its next visible
 * token changing. The last test covers the messages that `Lookahead` builds from the alternatives
 * it was asked about.
 */
#include "parse/cursor.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "lex/test_host.h"
#include "parse/parse.h"
#include "parse/testing.h"

namespace mistrel::parse {
namespace {

using testing::lex_fragments;
using testing::words;

TEST(ParseCursor, MultiCharacterPunctuationNeedsJointSpacing) {
  struct Case {
    int line;
    std::string_view source, op;
    bool holds;
  };
  const Case cases[] = {
      {__LINE__, "::a", "::", true},
      {__LINE__, ": :a", "::", false},  // spaced: two colons, no path separator
      {__LINE__, "=>", "=>", true},
      {__LINE__, "= >", "=", true},  // the last one's spacing does not count
      {__LINE__, "=>", "=", true},
      {__LINE__, "..=", "..=", true},
      {__LINE__, "..", "..=", false},  // runs out
      {__LINE__, "a", ":", false},
      {__LINE__, "", ":", false},
      {__LINE__, "__open : __close :", "::", false},  // spacing of the lexed `:` is alone
      {__LINE__, "__open :: __close", "::", true},    // seen through
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TestHost host;
    HostScope scope(host);
    TokenStream s = lex_fragments(host, c.source);
    Cursor cur(s, host.call_site());
    EXPECT_EQ(cur.peek_punct(c.op), c.holds);
    // The copy does the consuming, so `cur` still holds the old position to compare with.
    Cursor taken = cur;
    EXPECT_EQ(taken.punct(c.op), c.holds);
    if (!c.holds) {
      EXPECT_EQ(taken.pos(), cur.pos());  // a failed test consumes nothing
    }
  }
}

// The token accessors see through invisible groups; `peek_tree` and `tree`
// take them whole.
TEST(ParseCursor, SeesThroughInvisibleGroups) {
  TestHost host;
  HostScope scope(host);
  // The outer group holds an inner group around `a`, then `'b`; after it come `(c)` and an empty
  // group. Counted as `peek_nth` does, `a` is 0, `'` 1, `b` 2 and `(c)` 3.
  TokenStream s = lex_fragments(host, "__open __open a __close 'b __close (c) __open __close");
  Cursor c(s, host.call_site());
  EXPECT_TRUE(c.peek_tree()->is_group(Delimiter::None));
  EXPECT_EQ(c.peek()->text, "a");
  EXPECT_EQ(c.peek_nth(1)->ch, '\'');
  EXPECT_TRUE(c.peek_nth(3)->is_group(Delimiter::Parenthesis));  // a delimited group is one
  EXPECT_EQ(c.peek_nth(4), nullptr);                             // the empty group is nothing
  Cursor whole = c;
  // Taking the outer group as one tree passes `a` and `'b` together, which leaves `(c)` next.
  EXPECT_TRUE(whole.tree()->is_group(Delimiter::None));
  EXPECT_TRUE(whole.peek()->is_group(Delimiter::Parenthesis));
  EXPECT_EQ(c.ident()->text, "a");
  EXPECT_TRUE(c.peek_lifetime());
  EXPECT_EQ(c.lifetime()->ch, '\'');
  EXPECT_NE(c.group(Delimiter::Parenthesis), nullptr);
  EXPECT_NE(c.peek_tree(), nullptr);  // the empty group's header is still there
  EXPECT_EQ(c.peek(), nullptr);
  EXPECT_TRUE(c.eof());
}

TEST(ParseCursor, ForkAndAdopt) {
  TestHost host;
  HostScope scope(host);
  TokenStream s = host.lex("a :: b c");
  Cursor c(s, host.call_site());
  Cursor start = c;
  Cursor fork = c;
  ASSERT_TRUE(fork.ident());
  ASSERT_TRUE(fork.punct("::"));
  EXPECT_EQ(c.peek()->text, "a");  // the original did not move
  c = fork;
  EXPECT_EQ(c.peek()->text, "b");
  // `since` pairs the raw positions of two cursors, so both must walk the same stream; here it
  // spans what the adopted fork consumed.
  EXPECT_EQ(words(c.since(start)), "a : :");
}

TEST(ParseCursor, Errors) {
  TestHost host;
  HostScope scope(host);
  TokenStream s = host.lex("(x) y");
  const Token* group = s.begin();
  Cursor inside = Cursor::inside(group);
  // Takes `x`, the group's only token, so the cursor stands at its end.
  inside.next();
  // At the end of a group, errors point at its closing delimiter.
  EXPECT_EQ(host.describe(inside.expected("`,`")), "1:3-1:3 unexpected end of input, expected `,`");
  Cursor c(s, host.call_site());
  // The group goes as one token, so `y` at column 5 is next and the failed `=>` is reported there.
  c.next();
  EXPECT_EQ(host.describe(c.expect_punct("=>").error()), "1:5-1:5 expected `=>`");
  // A keyword that does not match consumes nothing, so `y` is still there for the next check.
  EXPECT_EQ(c.keyword("z"), nullptr);
  EXPECT_NE(c.keyword("y"), nullptr);
  EXPECT_EQ(host.describe(c.expected("`;`")), "call site unexpected end of input, expected `;`");
}

TEST(ParseCursor, LookaheadListsWhatItTested) {
  struct Case {
    int line;
    std::string_view source, diagnostic;
  };
  // `r#fmt` is a raw identifier and so not the keyword `fmt`, and `b"x"` is a byte string, which
  // does not count as a string literal.
  const Case cases[] = {
      {__LINE__, "x", "1:1-1:1 expected one of: string literal, `transparent`, `fmt`"},
      {__LINE__, "",
       "call site unexpected end of input, expected one of: string literal, "
       "`transparent`, `fmt`"},
      {__LINE__, "r#fmt", "1:1-1:5 expected one of: string literal, `transparent`, `fmt`"},
      {__LINE__, "b\"x\"", "1:1-1:4 expected one of: string literal, `transparent`, `fmt`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TestHost host;
    HostScope scope(host);
    TokenStream s = host.lex(c.source);
    Cursor cur(s, host.call_site());
    // Holds a reference to `cur`, which must outlive it and stay put until `error` is called,
    // since the message is placed at the cursor's current token.
    Lookahead la(cur);
    EXPECT_FALSE(la.peek_string_literal());
    EXPECT_FALSE(la.peek_keyword("transparent", "`transparent`"));
    EXPECT_FALSE(la.peek_keyword("fmt", "`fmt`"));
    EXPECT_FALSE(la.peek_keyword("fmt", "`fmt`"));  // listed once
    EXPECT_EQ(host.describe(la.error()), c.diagnostic);
  }
  TestHost host;
  HostScope scope(host);
  TokenStream s = host.lex("r#\"x\"# ,");
  Cursor cur(s, host.call_site());
  Lookahead la(cur);
  EXPECT_TRUE(la.peek_string_literal());
  // A fresh `Lookahead` has recorded nothing, so its error names no alternatives.
  EXPECT_EQ(host.describe(Lookahead(cur).error()), "1:1-1:6 unexpected token");
  Lookahead one(cur);
  // Called for what it records, not for its answer; with a single alternative the message drops
  // "one of: ".
  one.peek_punct(",", "`,`");
  EXPECT_EQ(host.describe(one.error()), "1:1-1:6 expected `,`");
}

}  // namespace
}  // namespace mistrel::parse
