#include "lex/lex.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "lex/test_host.h"

namespace mistrel {
namespace {

// Tokens as a compact text: identifiers as written (`r#x` when raw),
// literals in «», punctuation by character with joint punctuation glued to
// what follows, groups with their delimiters (⟦ ⟧ when invisible).
std::string dump(TokenRange r) {
  std::string out;
  // Groups still open, innermost last: the position just past a group's contents, and the
  // character to print there.
  std::vector<std::pair<const Token*, char>> open;
  bool glue = false;
  // Puts a space before a piece unless it is the first or follows joint punctuation. `glue` holds
  // for one piece only, so it is cleared here, and the `Punct` case must set it after this call.
  auto sep = [&] {
    if (!out.empty() && !glue) out += ' ';
    glue = false;
  };
  for (const Token* t = r.begin; t < r.end || !open.empty();) {
    // A closing delimiter has no entry of its own, so it is printed when `t` reaches the group's
    // end. Groups may end together: in `f(a, [b], {c})` the parentheses are entry 1 with size 7
    // and the braces entry 7 with size 1, so both end at 9. Each pass closes one without moving
    // `t`, and the loop goes on past `r.end` until none is open.
    if (!open.empty() && t >= open.back().first) {
      sep();
      out += open.back().second;
      open.pop_back();
      continue;
    }
    sep();
    switch (t->kind) {
      case TokenKind::Ident:
        // The text is stored without its prefix, so the flag alone tells `r#type` from `type`.
        if (t->raw()) out += "r#";
        out += t->text;
        break;
      case TokenKind::Literal:
        out += "«";
        out += t->text;
        out += "»";
        break;
      case TokenKind::Punct:
        out += t->ch;
        glue = t->spacing() == Spacing::Joint;
        break;
      case TokenKind::Group: {
        // Both tables are indexed by the group's `flag`, so their order must match the delimiter
        // values. Openers are strings because `⟦` takes more than one byte in UTF-8.
        static constexpr const char* kOpen[] = {"(", "{", "[", "⟦"};
        static constexpr char kClose[] = {')', '}', ']', '|'};
        out += kOpen[t->flag];
        // `size` counts nested entries at every depth, so this skips the whole subtree. An empty
        // group has size 0 and closes right at the next entry.
        open.emplace_back(t + 1 + t->size, kClose[t->flag]);
        break;
      }
    }
    ++t;
  }
  return out;
}

TEST(Lex, Tokens) {
  struct Case {
    // The row's own line, put in the trace because a failing assertion in the loop reports the
    // same line for every row.
    int line;
    std::string_view source, tokens;
  };
  // Spaces in the expected text matter: `+=` against `+ =` is how a row checks joint against
  // alone. Doc text is expected as an escaped literal, so a quote in the comment shows up as `\"`.
  const Case cases[] = {
      {__LINE__, "struct E;", "struct E ;"},
      {__LINE__, "r#type r#fn", "r#type r#fn"},  // raw flag, text without the prefix
      {__LINE__, "é_ü x日本", "é_ü x日本"},      // non-ASCII identifiers stay whole
      {__LINE__, "a += b", "a += b"},            // `+` joint, `=` alone
      {__LINE__, "a + = b", "a + = b"},          // a gap makes both alone
      {__LINE__, "::core::fmt", ":: core :: fmt"},
      {__LINE__, "&'a T", "& 'a T"},  // `&` alone before a lifetime, `'` joint
      {__LINE__, "'static", "'static"},
      {__LINE__, "'r#a", "'r#a"},  // raw lifetime
      {__LINE__, "'a' '\\n' '\\'' '\\u{1F600}' 'é'", "«'a'» «'\\n'» «'\\''» «'\\u{1F600}'» «'é'»"},
      {__LINE__, "<'a,'b>", "< 'a , 'b >"},  // lifetimes, not a char literal `'a,'`
      {__LINE__, "=>'a'", "=> «'a'»"},       // `>` alone before a char literal
      {__LINE__, R"("a\"b" "\\")", R"(«"a\"b"» «"\\"»)"},
      {__LINE__, R"(r"a\" r#"x"y"# r##"a"#b"##)", R"(«r"a\"» «r#"x"y"#» «r##"a"#b"##»)"},
      {__LINE__, R"(b"x" br#"y"# b'\'' c"z" cr#"w"#)",
       R"(«b"x"» «br#"y"#» «b'\''» «c"z"» «cr#"w"#»)"},
      {__LINE__, R"("a"suffix 'c'x)", R"(«"a"suffix» «'c'x»)"},  // suffixes on any literal
      {__LINE__, "0 1_000 0x1Fu8 0o17 0b1010_i64 7usize",
       "«0» «1_000» «0x1Fu8» «0o17» «0b1010_i64» «7usize»"},
      {__LINE__, "1.0 1e3 2.5E-3f64 1f32 1. 3e+_4", "«1.0» «1e3» «2.5E-3f64» «1f32» «1.» «3e+_4»"},
      {__LINE__, "1..2 1.foo() 1._x",
       "«1» .. «2» «1» . foo ( ) «1» . _x"},  // `1.` is no float here
      {__LINE__, "x.0.1", "x . «0.1»"},       // one float, as rustc lexes it
      {__LINE__, "1.0.max", "«1.0» . max"},
      {__LINE__, "1em", "«1em»"},  // `e` without digits is a suffix
      {__LINE__, "f(a, [b], {c})", "f ( a , [ b ] , { c } )"},
      {__LINE__, "a // x\n/* /* nested */ */ b /**/ c /***/ d //// e", "a b c d"},
      {__LINE__, "/// Doc \"q\"\\\n", "# [ doc = «\" Doc \\\"q\\\"\\\\\"» ]"},
      {__LINE__, "//! inner\r\n", "#! [ doc = «\" inner\"» ]"},  // `#` joint, CR of CRLF dropped
      {__LINE__, "/** block\n x */", "# [ doc = «\" block\\n x \"» ]"},
      {__LINE__, "/*! in */", "#! [ doc = «\" in \"» ]"},
      {__LINE__, "+/// d\n+", "+ # [ doc = «\" d\"» ] +"},  // a comment keeps `+` alone
      {__LINE__, "\xEF\xBB\xBFx", "x"},                     // byte order mark
      {__LINE__, "_ __ a1", "_ __ a1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TestHost host;
    // Declared after the host, so it is destroyed before the host it refers to.
    HostScope scope(host);
    Result<TokenStream> s = host.try_lex(c.source);
    // A failed `ASSERT` leaves the whole test, so later rows do not run; a failed `EXPECT` below
    // lets them.
    ASSERT_TRUE(s) << host.describe(s.error());
    EXPECT_EQ(dump(*s), c.tokens);
  }
}

TEST(Lex, Spans) {
  struct Case {
    int line;
    std::string_view source;
    std::vector<std::string> spans;  // of every entry, groups first
  };
  const Case cases[] = {
      {__LINE__, "struct E;", {"1:1-1:6", "1:8-1:8", "1:9-1:9"}},
      {__LINE__, "f(a,\n  b)", {"1:1-1:1", "1:2-2:4", "1:3-1:3", "1:4-1:4", "2:3-2:3"}},
      {__LINE__,
       "é 'a r#x",
       {"1:1-1:1", "1:3-1:3", "1:4-1:4", "1:6-1:8"}},  // columns count characters
      {__LINE__, "\"日本\" x", {"1:1-1:4", "1:6-1:6"}},
      {__LINE__, "/// d\nx", {"1:1-1:5", "1:1-1:5", "1:1-1:5", "1:1-1:5", "1:1-1:5", "2:1-2:1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TestHost host;
    HostScope scope(host);
    TokenStream s = host.lex(c.source);
    std::vector<std::string> got;
    // Stepping by one entry also visits group contents, so nothing has to recurse. `f(a,\n  b)`
    // gives five spans: `f`, the group, `a`, the comma and `b`. `/// d` gives five equal ones, for
    // `#`, the brackets, `doc`, `=` and the literal.
    for (const Token* t = s.begin(); t < s.end(); ++t) got.push_back(host.describe(t->span));
    EXPECT_EQ(got, c.spans);
  }
}

TEST(Lex, GroupDelimiterSpans) {
  TestHost host;
  HostScope scope(host);
  TokenStream s = host.lex("x {\n  a\n}");
  // Entry 0 is `x`, so entry 1 is the brace group. The reference points into the stream, which
  // must stay alive while it is used.
  const Token& g = s.at(1);
  ASSERT_TRUE(g.is_group(Delimiter::Brace));
  EXPECT_EQ(host.describe(g.open), "1:3-1:3");
  EXPECT_EQ(host.describe(g.close), "3:1-3:1");
  EXPECT_EQ(host.describe(g.span), "1:3-3:1");
  EXPECT_EQ(g.size, 1u);
}

TEST(Lex, Failures) {
  struct Case {
    int line;
    std::string_view source, diagnostic;
  };
  // The place is part of what is checked. Input that ends too early is reported where the open
  // item starts, not at the end: `x "abc\"` points to the quote at column 3, since the escaped
  // quote does not close the string.
  const Case cases[] = {
      {__LINE__, "a )", "1:3-1:3 unexpected closing delimiter `)`"},
      {__LINE__, "(a]", "1:3-1:3 mismatched closing delimiter `]`"},
      {__LINE__, "x { (a) [", "1:9-1:9 unclosed delimiter `[`"},  // the innermost open one
      {__LINE__, "a \\ b", "1:3-1:3 unknown start of token: \\"},
      {__LINE__, "a ` b", "1:3-1:3 unknown start of token: `"},
      {__LINE__, "a \x01", "1:3-1:3 unknown start of token: \"\\x01\""},
      {__LINE__, "x \"abc\\\"", "1:3-1:3 unterminated double quote string"},
      {__LINE__, "b\"abc", "1:1-1:2 unterminated double quote string"},
      {__LINE__, "r#\"abc\"", "1:1-1:3 unterminated raw string"},
      {__LINE__, "r##x",
       "1:1-1:4 found invalid character; only `#` is allowed in raw string delimitation"},
      {__LINE__, "'", "1:1-1:1 unterminated character literal"},
      {__LINE__, "'\\n", "1:1-1:1 unterminated character literal"},
      {__LINE__, "''", "1:1-1:2 empty character literal"},
      {__LINE__, "'1", "1:1-1:2 lifetimes cannot start with a number"},
      {__LINE__, "'ab'", "1:1-1:4 character literal may only contain one codepoint"},
      {__LINE__, "b'x", "1:1-1:2 unterminated byte constant"},
      {__LINE__, "a /* /* */", "1:3-1:4 unterminated block comment"},
      {__LINE__, "r#self", "1:1-1:6 `self` cannot be a raw identifier"},
      {__LINE__, "a \xEF\xBB\xBF", "1:3-1:3 unknown start of token: \\u{feff}"},
      {__LINE__, "a \xFF b", "1:3-1:3 source is not valid UTF-8"},
      {__LINE__, "a \xC3", "1:3-1:3 source is not valid UTF-8"},        // truncated sequence
      {__LINE__, "\xED\xA0\x80", "1:1-1:1 source is not valid UTF-8"},  // a surrogate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TestHost host;
    HostScope scope(host);
    Result<TokenStream> s = host.try_lex(c.source);
    ASSERT_FALSE(s);
    EXPECT_EQ(host.describe(s.error()), c.diagnostic);
  }
}

// Spans all `span`, as `lex_fixed` gives them, for `lex` to lex the same
// text with.
struct OneSpan final : lex::SpanMaker {
  explicit OneSpan(Span s) : span(s) {}
  Span span_of(size_t, size_t) override { return span; }
  Span span;
};

// Both lexers, the whole source one and the fixed text one.
Result<TokenStream> lex_with(bool fixed, std::string_view text, Span span) {
  OneSpan spans(span);
  return fixed ? lex::lex_fixed(text, span) : lex::lex(text, spans);
}

// Every input of up to two bytes, and deep nesting: no crash, no stack
// overflow, and a stream whose group sizes stay inside it.
TEST(Lex, SurvivesArbitraryBytes) {
  TestHost host;
  HostScope scope(host);
  for (bool fixed : {false, true}) {
    SCOPED_TRACE(fixed ? "lex_fixed" : "lex");
    std::string two(2, '\0');
    for (int a = 0; a < 256; ++a) {
      for (int b = 0; b < 256; ++b) {
        two[0] = static_cast<char>(a);
        two[1] = static_cast<char>(b);
        Result<TokenStream> s = lex_with(fixed, two, host.call_site());
        if (!s) continue;
        for (const Token* t = s->begin(); t < s->end(); ++t) {
          ASSERT_LE(t + (t->is_group() ? t->size + 1 : 1), s->end());
        }
      }
    }
    std::string deep(200000, '(');
    deep += std::string(200000, ')');
    Result<TokenStream> s = lex_with(fixed, deep, host.call_site());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->begin()->size, 199999u);
  }
}

// Where two streams first differ in any field, or -1.
long first_difference(const TokenStream& a, const TokenStream& b) {
  for (size_t i = 0; i < a.size() || i < b.size(); ++i) {
    if (i == a.size() || i == b.size()) return static_cast<long>(i);
    const Token& x = a.at(i);
    const Token& y = b.at(i);
    if (x.kind != y.kind || x.flag != y.flag || x.ch != y.ch || !(x.span == y.span) ||
        !(x.open == y.open) || !(x.close == y.close) || x.size != y.size || x.text != y.text) {
      return static_cast<long>(i);
    }
  }
  return -1;
}

// What our templates are written in lexes as source text does; the rest
// fails rather than lex otherwise.
TEST(Lex, FixedTextReadsWhatTemplatesHold) {
  TestHost host;
  HostScope scope(host);
  for (std::string_view text : {
           "#[automatically_derived] impl $0 ::core::fmt::Display for $1 { $2 }",
           "fn provide<'_request>(&'_request self, request: &mut "
           "::core::error::Request<'_request>)",
           "$0::$1 { $2: source, .. } => ::core::option::Option::Some(source $3 $4),",
           "self.$0 .as_dyn_error() for<'workaround> $0 + 'static",
           "a += b -= 1 => x.0 && !y?; __private18 _ 007",
           "{ ( [ ] ) }\n\t[(x)]",
           "",
       }) {
    SCOPED_TRACE(text);
    Result<TokenStream> fixed = lex_with(true, text, host.call_site());
    Result<TokenStream> source = lex_with(false, text, host.call_site());
    ASSERT_TRUE(fixed);
    ASSERT_TRUE(source);
    EXPECT_EQ(first_difference(*fixed, *source), -1) << dump(*fixed) << " vs " << dump(*source);
  }
  for (std::string_view text : {
           "r#type",   "x#y",    "r\"a\"", "br#\"a\"#", "b'x'",   "'a'",       "'r#a",
           "'1",       "' a",    "'",      "1u8",       "0x1F",   "1_000",     "1.5",
           "1..2",     "x.0.1",  "1e3",    "\"s\"",     "a // c", "a /* c */", "/// d",
           "\xC3\xA9", "a \\ b", "a `b`",  "a )",       "(a]",    "(a",        "\xEF\xBB\xBFx",
       }) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(lex_with(true, text, host.call_site()));
  }
}

// Every text of up to four bytes drawn from those that start or end a
// token of either lexer: whatever `lex_fixed` accepts, `lex` lexes to the
// same stream.
TEST(Lex, FixedTextAgreesWithSourceText) {
  TestHost host;
  HostScope scope(host);
  constexpr std::string_view kBytes = "arb01e_'#./*+=([)} \"\xC3";
  std::string text;
  size_t accepted = 0;
  for (size_t len = 1; len <= 4; ++len) {
    text.assign(len, kBytes[0]);
    std::vector<size_t> digit(len, 0);
    for (;;) {
      for (size_t i = 0; i < len; ++i) text[i] = kBytes[digit[i]];
      Result<TokenStream> fixed = lex_with(true, text, host.call_site());
      if (fixed) {
        ++accepted;
        Result<TokenStream> source = lex_with(false, text, host.call_site());
        ASSERT_TRUE(source) << text;
        ASSERT_EQ(first_difference(*fixed, *source), -1)
            << text << ": " << dump(*fixed) << " vs " << dump(*source);
      }
      size_t i = 0;
      while (i < len && ++digit[i] == kBytes.size()) digit[i++] = 0;
      if (i == len) break;
    }
  }
  EXPECT_GT(accepted, 1000u);  // the comparison is not vacuous
}

TEST(Lex, FixedTextHasOneSpan) {
  TestHost host;
  HostScope scope(host);
  Span site = host.call_site();
  // The text includes `{}` so that the delimiter checks in the loop below have a group to work on.
  Result<TokenStream> s = lex::lex_fixed("impl<T> X for {}", site);
  ASSERT_TRUE(s);
  for (const Token* t = s->begin(); t < s->end(); ++t) {
    EXPECT_EQ(t->span, site);
    if (t->is_group()) {
      EXPECT_EQ(t->open, site);
      EXPECT_EQ(t->close, site);
    }
  }
}

}  // namespace
}  // namespace mistrel
