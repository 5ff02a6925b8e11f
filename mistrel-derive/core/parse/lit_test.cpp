/*
 * Checks the decoders that work on a literal's source text: its kind, the value of a string, the
 * parts of an integer, and a tuple index. Each test walks a table in which an absent optional
 * stands for a result the decoder must not give. The first three hand their text straight to the
 * decoder, while the tuple index test lexes its source because it also compares the spans in
 * diagnostics.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "lex/test_host.h"
#include "parse/parse.h"
#include "parse/tools.h"

namespace mistrel::parse {
namespace {

// Wraps text as a literal token without lexing it, so malformed text reaches the decoder. The span
// is a default one and says nothing about position.
Token lit(std::string_view text) { return Token::literal(text, Span{}); }

TEST(ParseLit, Kinds) {
  struct Case {
    int line;
    std::string_view text;
    std::optional<LitKind> kind;
  };
  // Opening letters and quotes are matched first, and only then is the text tried as a number. In
  // `r##"a"#"##` the inner quote has one `#` after it where two are needed, so the literal runs
  // on. An exponent needs base 10 and a digit: `1em` is `1` with suffix `em`. `c'a'` fits no
  // prefix and then fails as a number, having no leading digit.
  const Case cases[] = {
      {__LINE__, R"("a")", LitKind::Str},
      {__LINE__, R"("a"suffix)", LitKind::Str},
      {__LINE__, R"(r"a")", LitKind::RawStr},
      {__LINE__, R"(r##"a"#"##)", LitKind::RawStr},
      {__LINE__, R"(b"a")", LitKind::ByteStr},
      {__LINE__, R"(br#"a"#)", LitKind::RawByteStr},
      {__LINE__, R"(c"a")", LitKind::CStr},
      {__LINE__, R"(cr"a")", LitKind::RawCStr},
      {__LINE__, "'a'", LitKind::Char},
      {__LINE__, "b'a'", LitKind::Byte},
      {__LINE__, "1", LitKind::Int},
      {__LINE__, "1_000u64", LitKind::Int},
      {__LINE__, "0x1f32", LitKind::Int},  // hex digits, not a float suffix
      {__LINE__, "0b1e3", LitKind::Int},   // `e3` is a suffix here
      {__LINE__, "-1", LitKind::Int},      // from a macro fragment
      {__LINE__, "1.0", LitKind::Float},
      {__LINE__, "1.", LitKind::Float},
      {__LINE__, "1e3", LitKind::Float},
      {__LINE__, "2.5E-3f64", LitKind::Float},
      {__LINE__, "1f32", LitKind::Float},
      {__LINE__, "-0.5", LitKind::Float},
      {__LINE__, "1em", LitKind::Int},  // `e` without digits starts a suffix
      {__LINE__, "", std::nullopt},
      {__LINE__, "x", std::nullopt},
      {__LINE__, R"("a)", std::nullopt},
      {__LINE__, R"(r#"a")", std::nullopt},
      {__LINE__, "1+", std::nullopt},
      {__LINE__, "c'a'", std::nullopt},  // no C character literal
      {__LINE__, "bx\"a\"", std::nullopt},
      {__LINE__, "b", std::nullopt},
      {__LINE__, "r", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Maybe<LitKind> kind = lit_kind(c.text);
    EXPECT_EQ(kind.has_value(), c.kind.has_value());
    if (kind && c.kind) {
      EXPECT_EQ(*kind, *c.kind);
    }
  }
}

TEST(ParseLit, StringValue) {
  struct Case {
    int line;
    std::string_view text;
    std::optional<std::string> value;
    // Separate from `value` because is_string_literal checks quotes and suffix but not escapes:
    // `"\q"` is a string literal without a value.
    bool string = true;  // a plain or raw string literal, well formed or not
  };
  using namespace std::string_literals;
  const Case cases[] = {
      {__LINE__, R"("plain {x}")", "plain {x}"},
      {__LINE__, R"("\n\r\t\\\0\'\"")", "\n\r\t\\\0'\""s},
      {__LINE__, R"("\x41\x7f")", "A\x7f"},
      {__LINE__, R"("\u{41}\u{e9}\u{1F600}\u{10_FFFF}")",
       "A\xC3\xA9\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
      {__LINE__, "\"a\\\n   \t b\"", "ab"},  // a line continuation eats the indentation
      {__LINE__, "\"a\\\r\n  b\"", "ab"},
      {__LINE__, "\"a\r\nb\"", "a\nb"},  // CRLF reads as LF
      {__LINE__, "\"日本\"", "日本"},
      {__LINE__, R"(r"a\n{}")", "a\\n{}"},  // raw: no escapes
      {__LINE__, R"(r#"say "hi""#)", "say \"hi\""},
      {__LINE__, R"(r##"a"#b"##)", "a\"#b"},
      {__LINE__, R"("")", ""},
      {__LINE__, R"("a"suffix)", std::nullopt, false},  // a suffix makes it no plain string
      {__LINE__, R"(r#"a"#x)", std::nullopt, false},
      {__LINE__, R"(b"a")", std::nullopt, false},
      {__LINE__, R"(c"a")", std::nullopt, false},
      {__LINE__, "'a'", std::nullopt, false},
      {__LINE__, "1", std::nullopt, false},
      {__LINE__, R"("\x80")", std::nullopt},  // a `str` escape is ASCII
      {__LINE__, R"("\q")", std::nullopt},
      {__LINE__, R"("\u{D800}")", std::nullopt},  // a surrogate
      {__LINE__, R"("\u{110000}")", std::nullopt},
      {__LINE__, R"("\u{1234567}")", std::nullopt},
      {__LINE__, R"("\u{}")", std::nullopt},
      {__LINE__, R"("\u41")", std::nullopt},
      {__LINE__, R"("\x4")", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Token t = lit(c.text);
    Maybe<std::string_view> value = string_value(t);
    EXPECT_EQ(value ? std::optional<std::string>(*value) : std::nullopt, c.value);
    EXPECT_EQ(is_string_literal(t), c.string);
  }
  EXPECT_FALSE(is_string_literal(Token::ident("x", Span{})));
}

TEST(ParseLit, IntValue) {
  struct Case {
    int line;
    std::string_view text;
    bool is_int;
    std::string_view digits, suffix;
    std::optional<uint64_t> value;
  };
  // Digits come back without base prefix or `_`, but with a minus sign: `0x1F_u8` gives `1F`,
  // which is 1 * 16 + 15 = 31. In `0b102` the 2 stays among the digits rather than starting a
  // suffix, and only the value is absent.
  const Case cases[] = {
      {__LINE__, "0", true, "0", "", 0},
      {__LINE__, "1_000_000usize", true, "1000000", "usize", 1000000},
      {__LINE__, "0x1F_u8", true, "1F", "u8", 31},
      {__LINE__, "0xffi32", true, "ff", "i32", 255},  // `i` is no hex digit
      {__LINE__, "0o17", true, "17", "", 15},
      {__LINE__, "0b1010", true, "1010", "", 10},
      {__LINE__, "18446744073709551615", true, "18446744073709551615", "", UINT64_MAX},
      {__LINE__, "18446744073709551616", true, "18446744073709551616", "", std::nullopt},
      {__LINE__, "0xFFFFFFFFFFFFFFFFF", true, "FFFFFFFFFFFFFFFFF", "", std::nullopt},
      {__LINE__, "-1", true, "-1", "", std::nullopt},  // no unsigned reading
      {__LINE__, "0b102", true, "102", "", std::nullopt},
      {__LINE__, "1.0", false, "", "", std::nullopt},
      {__LINE__, "1f32", false, "", "", std::nullopt},
      {__LINE__, R"("1")", false, "", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Maybe<IntValue> v = int_value(lit(c.text));
    // Once this holds, an empty `v` belongs to a row that expects no integer, so skipping it hides
    // no failure.
    ASSERT_EQ(v.has_value(), c.is_int);
    if (!v) continue;
    EXPECT_EQ(v->digits, c.digits);
    EXPECT_EQ(v->suffix, c.suffix);
    EXPECT_EQ(v->value ? std::optional<uint64_t>(*v->value) : std::nullopt, c.value);
  }
}

TEST(ParseLit, TupleIndex) {
  struct Case {
    int line;
    std::string_view source;
    std::optional<uint32_t> index;
    std::string_view diagnostic;
  };
  // The form is judged before the size, so `99999999999u8` is refused for its suffix although it
  // is also too large. The value stops growing once it passes 4294967295, so the 23-digit row
  // cannot wrap round to a small index.
  const Case cases[] = {
      {__LINE__, "0", 0, ""},
      {__LINE__, "4294967295", 4294967295u, ""},
      {__LINE__, "1_000", 1000, ""},
      {__LINE__, "4294967296", std::nullopt, "1:1-1:10 number too large to fit in target type"},
      {__LINE__, "99999999999999999999999", std::nullopt,
       "1:1-1:23 number too large to fit in target type"},
      {__LINE__, "0u8", std::nullopt, "1:1-1:3 expected unsuffixed integer"},
      {__LINE__, "99999999999u8", std::nullopt, "1:1-1:13 expected unsuffixed integer"},
      {__LINE__, "0x1", std::nullopt, "1:1-1:3 expected unsuffixed integer"},
      {__LINE__, "1.5", std::nullopt, "1:1-1:3 expected unsuffixed integer"},
      {__LINE__, R"("0")", std::nullopt, "1:1-1:3 expected unsuffixed integer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TestHost host;
    HostScope scope(host);
    TokenStream s = host.lex(c.source);
    Result<uint32_t> index = tuple_index(*s.begin());
    // Tests whether an index is expected, not its value, so the row expecting 0 takes this branch.
    if (c.index) {
      ASSERT_TRUE(index) << host.describe(index.error());
      EXPECT_EQ(*index, *c.index);
    } else {
      ASSERT_FALSE(index);
      EXPECT_EQ(host.describe(index.error()), c.diagnostic);
    }
  }
}

}  // namespace
}  // namespace mistrel::parse
