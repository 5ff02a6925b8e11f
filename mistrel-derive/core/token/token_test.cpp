#include "token/token.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "lex/test_host.h"

namespace mistrel {
namespace {

// `x` ⟦ a ( b ) c ⟧ `y`: an invisible group around a run with a group in it.
TokenStream nested(Span s) {
  TokenStream out;
  out.push_ident("x", s);
  size_t none = out.open_group(Delimiter::None, s);
  out.push_ident("a", s);
  size_t paren = out.open_group(Delimiter::Parenthesis, s);
  out.push_ident("b", s);
  out.close_group(paren);
  out.push_ident("c", s);
  out.close_group(none);
  out.push_ident("y", s);
  return out;
}

// A cursor inside an invisible group hands out ranges that start or end
// inside it; copying keeps whole trees and drops the headers of groups that
// run past the end.
// `is_word` compares the whole text, never a raw identifier, never another
// kind, whether the word comes as a view or as a literal.
TEST(Token, IsWord) {
  struct Case {
    int line;
    Token token;
    const char* word;
    bool is;
  };
  const Case cases[] = {
      {__LINE__, Token::ident("where", Span{}), "where", true},
      {__LINE__, Token::ident("where", Span{}), "wher", false},  // a prefix
      {__LINE__, Token::ident("wher", Span{}), "where", false},  // longer
      {__LINE__, Token::ident("where", Span{}), "whera", false},
      {__LINE__, Token::ident("where", Span{}, /*raw=*/true), "where", false},
      {__LINE__, Token::literal("where", Span{}), "where", false},
      {__LINE__, Token::punct('w', Spacing::Alone, Span{}), "w", false},
      {__LINE__, Token::ident("_", Span{}), "_", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(c.token.is_word(c.word), c.is);
    EXPECT_EQ(c.token.is_word(std::string_view(c.word)), c.is);
  }
}

TEST(TokenStream, AppendSeesThroughGroupsThatRunPastTheEnd) {
  TestHost host;
  HostScope scope(host);
  TokenStream s = nested(host.call_site());
  struct Case {
    int line;
    size_t begin, end;
    std::string_view copied;
    size_t entries;
  };
  const Case cases[] = {
      {__LINE__, 0, 7, "x a(b) c y", 7},  // everything, the invisible group kept
      {__LINE__, 1, 6, "a(b) c", 5},      // exactly the invisible group
      {__LINE__, 1, 3, "a", 1},           // its header dropped, `(` not reached
      {__LINE__, 2, 6, "a(b) c", 4},      // starts inside it
      {__LINE__, 1, 5, "a(b)", 3},        // ends inside it: no header
      {__LINE__, 3, 5, "(b)", 2},
      {__LINE__, 3, 4, "", 0},  // only a header: nothing whole to copy
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TokenStream copy(TokenRange{s.begin() + c.begin, s.begin() + c.end});
    EXPECT_EQ(to_string(copy), c.copied);
    EXPECT_EQ(copy.size(), c.entries);
    for (const Token* t = copy.begin(); t < copy.end(); ++t) {
      ASSERT_LE(next_tree(t), copy.end());  // every group fits
    }
  }
}

TEST(TokenStream, AppendKeepsSpansAndGroupShape) {
  TestHost host;
  HostScope scope(host);
  TokenStream s = host.lex("f(a, [b])");
  TokenStream copy;
  copy.push_ident("g", host.call_site());
  copy.append(s);
  ASSERT_EQ(copy.size(), s.size() + 1);
  for (size_t i = 0; i < s.size(); ++i) {
    SCOPED_TRACE(i);
    const Token& a = s.at(i);
    const Token& b = copy.at(i + 1);
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.span, b.span);
    EXPECT_EQ(a.size, b.size);
    EXPECT_EQ(a.open, b.open);
    EXPECT_EQ(a.close, b.close);
  }
  EXPECT_EQ(host.describe(copy.at(2).span), "1:2-1:9");
}

// A stream may copy its own trees: the copy is taken before the stream
// grows out from under it.
TEST(TokenStream, AppendOfItsOwnTokens) {
  TestHost host;
  HostScope scope(host);
  TokenStream lexed = host.lex("a b c d e f g h i j k l m n o p q r s t u v w x y z (aa, bb) cc");
  TokenStream s(lexed.range());  // full to capacity
  std::string once = to_string(s);
  s.append(s.range());
  EXPECT_EQ(to_string(s), once + " " + once);
  s.append(TokenRange{s.begin() + 26, s.begin() + 30});  // just the group
  EXPECT_EQ(to_string(TokenRange{s.end() - 4, s.end()}), "(aa, bb)");
}

TEST(TokenStream, BuildsGroupsInPlace) {
  TestHost host;
  HostScope scope(host);
  TokenStream spans = host.lex("{ }");
  Span open = spans.at(0).open, close = spans.at(0).close, whole = spans.at(0).span;
  TokenStream s;
  size_t g = s.open_group(Delimiter::Brace, open);
  s.push_op("+=", close);
  size_t inner = s.open_group(Delimiter::Parenthesis, open);
  s.close_group(inner);
  s.close_group(g, close, whole);
  EXPECT_EQ(to_string(s), "{ += () }");
  EXPECT_EQ(s.at(0).size, 3u);
  EXPECT_EQ(s.at(1).spacing(), Spacing::Joint);
  EXPECT_EQ(s.at(2).spacing(), Spacing::Alone);
  EXPECT_EQ(host.describe(s.at(0).span), "1:1-1:3");
  EXPECT_EQ(host.describe(s.at(3).close), "1:1-1:1");  // defaults to the opening span
}

TEST(Arena, ScopeFreesOnlyWhatItInterned) {
  std::string_view outer = intern("kept");
  std::string big(40000, 'b');  // larger than a chunk
  {
    ArenaScope scope;
    std::string_view inner = intern("inner");
    std::string_view large = intern(big);
    EXPECT_EQ(inner, "inner");
    EXPECT_EQ(large, big);
    {
      ArenaScope nested;
      EXPECT_EQ(intern("deeper"), "deeper");
    }
    EXPECT_EQ(intern("after nested"), "after nested");
    EXPECT_EQ(inner, "inner");
  }
  // Text interned before the scope survives it, and interning goes on.
  std::string_view later = intern("later");
  EXPECT_EQ(outer, "kept");
  EXPECT_EQ(later, "later");
  EXPECT_TRUE(intern("").empty());
}

// Calls one after another hand the same memory out again: more than the
// arena keeps between calls (so some goes back to malloc), pieces larger
// than a chunk among them, and nested scopes; every view reads what it was
// given for as long as its scope is open.
TEST(Arena, LaterCallsReuseWhatEarlierOnesGaveBack) {
  std::string_view before = intern("before");
  for (int call = 0; call < 6; ++call) {
    ArenaScope scope;
    std::vector<std::pair<std::string_view, std::string>> kept;
    size_t pieces = call % 2 == 0 ? 1500 : 40;  // ~14 MiB, then far less
    for (size_t i = 0; i < pieces; ++i) {
      std::string text(i % 5 == 4 ? 20000 : 7000, static_cast<char>('a' + (call + i) % 26));
      if (i % 97 == 0) {
        ArenaScope nested;
        EXPECT_EQ(intern(text), text);
      }
      kept.emplace_back(intern(text), text);
      auto* words = static_cast<uint64_t*>(arena_alloc(3 * sizeof(uint64_t)));
      words[0] = words[2] = i;
      EXPECT_EQ(words[0], i);
    }
    for (const auto& [view, text] : kept) ASSERT_EQ(view, text);
  }
  EXPECT_EQ(before, "before");
}

// A text grows in place while it is the last thing the arena handed out and
// moves when something came after it; either way the views taken on the way
// keep reading what they read, and the edits land where they should.
TEST(Text, GrowsInTheArenaAndKeepsEarlierViews) {
  ArenaScope scope;
  Text t = "ab";
  std::string_view early = t;
  std::string expected = "ab";
  for (int round = 0; round < 200; ++round) {
    // Every few rounds something else takes arena memory behind the text.
    if (round % 7 == 0) {
      EXPECT_EQ(intern("other"), "other");
    }
    std::string piece(static_cast<size_t>(round % 13), static_cast<char>('a' + round % 26));
    t += piece;
    t += '.';
    expected += piece + ".";
  }
  t.append(3, '-');
  expected.append(3, '-');
  EXPECT_EQ(t.view(), expected);
  EXPECT_EQ(early, "ab");

  t.insert(1, 2, '_');
  expected.insert(1, 2, '_');
  t.resize(10);
  expected.resize(10);
  EXPECT_EQ(t.view(), expected);
  t.resize(12, '!');
  EXPECT_EQ(t.view(), expected + "!!");

  Text moved = std::move(t);
  EXPECT_TRUE(t.empty());
  EXPECT_EQ(moved.view(), expected + "!!");
  Text big(40000, 'z');  // larger than a chunk
  big += "end";
  EXPECT_EQ(big.size(), 40003u);
  EXPECT_EQ(big.view().substr(39998), "zzend");
}

}  // namespace
}  // namespace mistrel
