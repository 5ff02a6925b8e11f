/*
 * Checks how identifiers and field members behave once the raw prefix is set aside: comparison,
 * hashing, text, and conversion to locals and tokens. Snippets of Rust are lexed by the fixture,
 * wrapped in `IdentUnraw` or `MemberUnraw`, and compared with a table row. Rows carry their own
 * `__LINE__`, which `SCOPED_TRACE` adds to a failure, since the assertion itself sits in a shared
 * loop. Spans are compared in their printed form where a row has to name one.
 */
#include "derive/unraw.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "derive/testing.h"
#include "lex/test_host.h"

namespace mistrel::unraw {
namespace {

// `ident` copies the token out of a stream the fixture keeps. The text must lex to at least one
// token, because `begin()` is dereferenced unchecked.
class UnrawTest : public derive_testing::ModelTest {
 protected:
  // The first token of `text`.
  Token ident(std::string_view text) { return *lex(text).begin(); }
};

TEST_F(UnrawTest, ComparesWithoutRawPrefix) {
  struct Case {
    int line;
    std::string_view a, b;
    bool equal, less;
  };
  const Case cases[] = {
      {__LINE__, "r#source", "source", true, false}, {__LINE__, "r#type", "type", true, false},
      {__LINE__, "foo", "Foo", false, false},  // case still matters
      {__LINE__, "a", "r#b", false, true},     // order by bare name, not by `r#`
      {__LINE__, "r#b", "a", false, false},          {__LINE__, "ab", "abc", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    IdentUnraw a(ident(c.a)), b(ident(c.b));
    EXPECT_EQ(a == b, c.equal);
    EXPECT_EQ(a != b, !c.equal);
    // Bare names order by character code: `foo` is not less than `Foo`, as 'f' is 0x66 and 'F'
    // 0x46, while `ab` sorts before its extension `abc`.
    EXPECT_EQ(a < b, c.less);
    MemberUnraw ma = MemberUnraw::named(a), mb = MemberUnraw::named(b);
    EXPECT_EQ(ma == mb, c.equal);
    // Equal members must hash alike; unequal ones may collide, so nothing is asserted for them.
    if (c.equal) {
      EXPECT_EQ(ma.hash(), mb.hash());
    }
  }
}

TEST_F(UnrawTest, TextFormIsTheBareNameButStringEqualityIsWritten) {
  struct Case {
    int line;
    std::string_view written, text, compare;
    bool equal;
  };
  const Case cases[] = {
      {__LINE__, "r#source", "source", "source", false},  // a raw field is not "source"
      {__LINE__, "r#source", "source", "r#source", true},
      {__LINE__, "source", "source", "source", true},
      {__LINE__, "source", "source", "r#source", false},
      {__LINE__, "r#s", "s", "r#", false},  // no match on a prefix of the written text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    IdentUnraw id(ident(c.written));
    EXPECT_EQ(MemberUnraw::named(id).text(), c.text);
    // For a raw identifier the length is compared first: `r#s` needs 1 + 2 = 3 characters, so "r#"
    // with 2 is refused before its characters are read.
    EXPECT_EQ(id.equals_written(c.compare), c.equal);
    EXPECT_EQ(MemberUnraw::named(id).equals_written(c.compare), c.equal);
  }
}

TEST_F(UnrawTest, UnnamedMembersCompareByIndexOnly) {
  Span a = ident("x").span, b = ident("y").span;
  MemberUnraw zero = MemberUnraw::unnamed(0, a);
  // The two spans come from separately lexed streams and take no part in equality or in the hash
  // below.
  EXPECT_EQ(zero, MemberUnraw::unnamed(0, b));
  EXPECT_EQ(zero.hash(), MemberUnraw::unnamed(0, b).hash());
  EXPECT_NE(zero, MemberUnraw::unnamed(1, a));
  // A position is never a name, nor the string of its digits.
  EXPECT_NE(zero, MemberUnraw::named(IdentUnraw(ident("_0"))));
  // Both operand orders are tried, since equality has to reject a differing kind before it looks
  // at a name or an index.
  EXPECT_NE(MemberUnraw::named(IdentUnraw(ident("_0"))), zero);
  EXPECT_FALSE(zero.equals_written("0"));
  EXPECT_EQ(MemberUnraw::unnamed(12, a).text(), "12");
  EXPECT_EQ(zero.span(), a);
}

TEST_F(UnrawTest, ToLocalSpellsAValidLocal) {
  struct Case {
    int line;
    std::string_view written, text;
    bool raw, own_span;
  };
  const Case cases[] = {
      {__LINE__, "message", "message", false, true},
      {__LINE__, "r#message", "message", false, true},  // the prefix is dropped
      {__LINE__, "r#type", "type", true, false},        // a reserved word stays raw
      {__LINE__, "r#match", "match", true, false},
      {__LINE__, "self", "self", false, true},  // cannot be raw: stays as written
      {__LINE__, "crate", "crate", false, true},
      {__LINE__, "Self", "Self", false, true},
      {__LINE__, "_", "_", false, true},
      {__LINE__, "r#union", "union", false, true},  // contextual: an ordinary name
      {__LINE__, "r#gen", "gen", true, false},      // reserved from edition 2024 on
      {__LINE__, "gen", "gen", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Token id = ident(c.written);
    Token local = IdentUnraw(id).to_local();
    EXPECT_TRUE(local.is_ident());
    EXPECT_EQ(local.text, c.text);
    // `text` leaves out `r#` even for a raw token, so only this flag tells `r#type` from `type`.
    EXPECT_EQ(local.raw(), c.raw);
    // A plain local keeps the span of the token as written, prefix included; a raw one is placed
    // at the call site.
    EXPECT_EQ(where(local.span), c.own_span ? where(id.span) : "call site");
  }
}

TEST_F(UnrawTest, MembersBecomeTokens) {
  struct Case {
    int line;
    std::string_view written;  // empty: the tuple field 7
    std::string_view text;
    bool raw;
    std::string_view span;
  };
  const Case cases[] = {
      {__LINE__, "r#type", "type", true, "call site"},
      {__LINE__, "r#kind", "kind", false, "1:1-1:6"},
      {__LINE__, "", "7", false, "1:1-1:3"},  // the member's own span
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The index borrows the span of `abc`, three columns wide, so 1:1-1:3 in the table can't have
    // come from the one-digit text "7".
    MemberUnraw m = c.written.empty() ? MemberUnraw::unnamed(7, ident("abc").span)
                                      : MemberUnraw::named(IdentUnraw(ident(c.written)));
    TokenStream out;
    m.to_tokens(out);
    // Fatal on a mismatch, because the next line dereferences the first token.
    ASSERT_EQ(out.size(), 1u);
    const Token& t = *out.begin();
    EXPECT_EQ(t.is_literal(), c.written.empty());
    EXPECT_EQ(t.text, c.text);
    EXPECT_EQ(t.raw(), c.raw);
    EXPECT_EQ(where(t.span), c.span);
  }
}

TEST_F(UnrawTest, ParsesAnyIdentifier) {
  struct Case {
    int line;
    std::string_view source;
    std::string_view result;  // the bare name, or the diagnostic
  };
  const Case cases[] = {
      {__LINE__, "self", "self"},
      {__LINE__, "r#type x", "type"},
      {__LINE__, "1", "1:1-1:1 expected ident"},
      {__LINE__, "+ x", "1:1-1:1 expected ident"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const TokenStream& s = lex(c.source);
    parse::Cursor cursor(s, host_.call_site());
    Result<IdentUnraw> id = derive_testing::parse_ident(cursor);
    // The outcome picks the branch, not the row: should `1` parse by mistake, its name would be
    // compared with the diagnostic text and fail.
    if (id) {
      EXPECT_EQ(id->bare(), c.result);
      // Exactly one token is consumed, so after `r#type x` the cursor stands on `x`.
      EXPECT_EQ(cursor.pos(), s.begin() + 1);
    } else {
      EXPECT_EQ(host_.describe(id.error()), c.result);
      EXPECT_EQ(cursor.pos(), s.begin());  // nothing consumed
    }
  }
}

}  // namespace
}  // namespace mistrel::unraw
