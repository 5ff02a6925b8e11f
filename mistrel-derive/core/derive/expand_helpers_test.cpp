#include "derive/expand_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "derive/ast.h"
#include "derive/prop.h"
#include "derive/testing.h"
#include "lex/test_host.h"
#include "parse/parse.h"
#include "quote/quote.h"

namespace mistrel::expand {
namespace {

// Token text without spaces: the printer's spacing is not what is tested.
std::string squeezed(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != ' ') out += c;
  }
  return out;
}
std::string squeezed(TokenRange r) { return squeezed(to_string(r)); }

class ExpandHelpers : public derive_testing::ModelTest {
 protected:
  // The fields of the struct of `source`.
  const ast::Fields& fields(std::string_view source) {
    static const ast::Fields none;
    const ast::Struct* s = structure(source);
    return s ? s->fields : none;
  }
};

TEST_F(ExpandHelpers, FieldsPattern) {
  struct Case {
    int line;
    std::string_view source;
    std::string_view pattern;
  };
  const Case cases[] = {
      {__LINE__, "struct E { a: u8, source: u8 }", "{ a, source }"},
      // a raw name that is a keyword stays raw; one that is not drops `r#`
      {__LINE__, "struct E { r#type: u8, r#kind: u8 }", "{ r#type, kind }"},
      {__LINE__, "struct E(u8, u8, u8);", "(_0, _1, _2)"},
      {__LINE__, "struct E;", "{}"},
      {__LINE__, "struct E {}", "{}"},
      {__LINE__, "struct E();", "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TokenStream pat;
    fields_pat(fields(c.source), pat);
    EXPECT_EQ(squeezed(pat.range()), squeezed(c.pattern));
  }
}

TEST_F(ExpandHelpers, TupleBindingsKeepTheMemberSpan) {
  TokenStream pat;
  fields_pat(fields("struct E(u8, u8);"), pat);
  ASSERT_EQ(pat.size(), 4u);  // ( _0 , _1 )
  EXPECT_EQ(where(pat.at(1).span), "call site");
  EXPECT_EQ(where(pat.at(3).span), "call site");
}

TEST_F(ExpandHelpers, FromInitializer) {
  struct Case {
    int line;
    std::string_view source;
    std::string_view initializer;
  };
  const Case cases[] = {
      {__LINE__, "struct E { #[from] source: io::Error }", "{ source: source, }"},
      {__LINE__, "struct E { #[from] source: io::Error, backtrace: Backtrace }",
       "{ source: source, backtrace: ::core::convert::From::from(::mistrel::__private18::"
       "Backtrace::capture()), }"},
      {__LINE__, "struct E(#[from] Option<io::Error>, #[backtrace] Option<Backtrace>);",
       "{ 0: ::core::option::Option::Some(source), 1: ::core::option::Option::Some(::mistrel::"
       "__private18::Backtrace::capture()), }"},
      // the from field carrying the backtrace itself captures nothing
      {__LINE__, "struct E { #[from] #[backtrace] inner: Inner }", "{ inner: source, }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const ast::Fields& f = fields(c.source);
    const ast::Field* from = prop::from_field(f);
    ASSERT_NE(from, nullptr);
    Token source = Token::ident("source", call_site());
    quote::Quote init;
    from_initializer(*from, prop::distinct_backtrace_field(f), source, init);
    EXPECT_EQ(squeezed(init.stream().range()), squeezed(c.initializer));
  }
}

TEST_F(ExpandHelpers, UsePrivate) {
  quote::Quote q;
  use_private("AsDisplay", q);
  EXPECT_EQ(squeezed(q.stream().range()), squeezed("use ::mistrel::__private18::AsDisplay as _;"));
}

TEST_F(ExpandHelpers, OptionalTypes) {
  struct Case {
    int line;
    std::string_view ty;
    std::string_view unoptional;  // equal to `ty` when it is not optional
  };
  const Case cases[] = {
      {__LINE__, "Option<T>", "T"},
      {__LINE__, "std::option::Option<T>", "T"},
      {__LINE__, "::core::option::Option<Box<dyn Error>>", "Box<dyn Error>"},
      {__LINE__, "my::Option<T>", "T"},  // only the last segment counts
      {__LINE__, "Option<Vec<u8>>", "Vec<u8>"},
      {__LINE__, "Option", "Option"},
      {__LINE__, "Option<'a>", "Option<'a>"},
      {__LINE__, "Option<T, U>", "Option<T, U>"},
      {__LINE__, "Option<Item = T>", "Option<Item = T>"},
      {__LINE__, "&Option<T>", "&Option<T>"},
      {__LINE__, "(Option<T>)", "(Option<T>)"},
      {__LINE__, "r#Option<T>", "r#Option<T>"},
      {__LINE__, "Opt<T>", "Opt<T>"},
      {__LINE__, "Result<T, E>", "Result<T, E>"},
      {__LINE__, "Option<T>::Assoc", "Option<T>::Assoc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    parse::Cursor cursor(lex(c.ty).range(), call_site());
    Result<parse::Type> ty = parse::type(cursor, parse::Depth{});
    ASSERT_TRUE(ty) << describe(ty);
    EXPECT_EQ(type_is_option(*ty), c.unoptional != c.ty);
    EXPECT_EQ(squeezed(unoptional_type(*ty)), squeezed(c.unoptional));
  }
}

class MessageTest : public derive_testing::ModelTest {
 protected:
  // The tokens of the struct's display attribute, expanded against its
  // fields as model construction does.
  TokenStream render(std::string_view source, bool arm = false) {
    const ast::Struct* s = structure(source);
    if (s == nullptr || !s->attrs.display) {
      ADD_FAILURE() << "no display attribute";
      return {};
    }
    quote::Quote q;
    if (arm) {
      message_arm(*s->attrs.display, q);
    } else {
      display_message(*s->attrs.display, q);
    }
    return q.take();
  }

  // Runs of tokens that share a span: "match ( cs | path «1:30-1:33» | ...",
  // a group by its opening delimiter; "cs" is the call site, «...» any other
  // span as the host describes it.
  std::string spans(const TokenStream& s) {
    std::string out;
    std::string last;
    for (const Token* t = s.begin(); t < s.end(); ++t) {
      std::string where = host_.describe(t->span);
      if (where == "call site") where = "cs";
      std::string word;
      switch (t->kind) {
        case TokenKind::Ident:
          word = (t->raw() ? "r#" : "") + std::string(t->text);
          break;
        case TokenKind::Literal:
          word = t->text;
          break;
        case TokenKind::Punct:
          word = std::string(1, t->ch);
          break;
        case TokenKind::Group:
          word = "({["[t->flag < 3 ? t->flag : 0];
          break;
      }
      if (where != last) {
        if (!out.empty()) out += label(last) + " |";
        last = where;
      }
      if (!out.empty()) out += ' ';
      out += word;
    }
    if (!out.empty()) out += label(last);
    return out;
  }
  static std::string label(const std::string& where) {
    return where == "cs" ? " cs" : " «" + where + "»";
  }
};

TEST_F(MessageTest, WritesTheMessageIntoTheFormatter) {
  const derive_testing::Expected cases[] = {
      {__LINE__, R"rs(#[error("disk full")] struct S;)rs",
       R"rs(__formatter.write_str("disk full"))rs"},
      // an escaped brace needs the macro, which unescapes it
      {__LINE__, R"rs(#[error("{{}}")] struct S;)rs", R"rs(::core::write!(__formatter, "{{}}"))rs"},
      {__LINE__, R"rs(#[error("{} items", .0.len())] struct S(Vec<u8>);)rs",
       R"rs(::core::write!(__formatter, "{} items", _0.len()))rs"},
      {__LINE__, R"rs(#[error("{}", x,)] struct S;)rs",
       R"rs(::core::write!(__formatter, "{}", x,))rs"},
      {__LINE__,
       R"rs(#[error("cannot open {path:?}: code {code} ({{raw}})")] struct S { code: u16, path: P })rs",
       R"rs(match (path, code.as_display(),) { (__field_path, __display_code,) => ::core::write!(__formatter, "cannot open {__field_path:?}: code {__display_code} ({{raw}})") })rs"},
      // one binding is still a one-element tuple on both sides
      {__LINE__, R"rs(#[error("{code}")] struct S { code: u16 })rs",
       R"rs(match (code.as_display(),) { (__display_code,) => ::core::write!(__formatter, "{__display_code}") })rs"},
      {__LINE__, R"rs(#[error("{self}")] struct S;)rs",
       R"rs(#[warn(unconditional_recursion)] fn _fmt() { _fmt() } ::core::write!(__formatter, "{self}"))rs"},
      {__LINE__, R"rs(#[error("{self} {0:p}")] struct S(*const u8);)rs",
       R"rs(#[warn(unconditional_recursion)] fn _fmt() { _fmt() } match (::mistrel::__private18::Var(_0),) { (__pointer0,) => ::core::write!(__formatter, "{self} {__pointer0:p}") })rs"},
      // a malformed string reaches the compiler as written
      {__LINE__, R"rs(#[error(r"{x} {")] struct S { x: u8 })rs",
       R"rs(::core::write!(__formatter, r"{x} {"))rs"},
  };
  derive_testing::expect_each(cases, [&](std::string_view s) { return to_string(render(s)); });
}

TEST_F(MessageTest, AnArmHoldingTheRecursionItemIsABlock) {
  const derive_testing::Expected cases[] = {
      // an item cannot stand as an arm's expression
      {__LINE__, R"rs(#[error("{self}")] struct S;)rs",
       R"rs({ #[warn(unconditional_recursion)] fn _fmt() { _fmt() } ::core::write!(__formatter, "{self}") })rs"},
      // every other message stays the bare expression
      {__LINE__, R"rs(#[error("{0}")] struct S(u8);)rs",
       R"rs(match (_0.as_display(),) { (__display0,) => ::core::write!(__formatter, "{__display0}") })rs"},
      {__LINE__, R"rs(#[error("plain")] struct S;)rs", R"rs(__formatter.write_str("plain"))rs"},
  };
  derive_testing::expect_each(cases,
                              [&](std::string_view s) { return to_string(render(s, true)); });
}

TEST_F(MessageTest, SpansPointAtTheFormatStringAndTheUsersArguments) {
  const derive_testing::Expected cases[] = {
      // our code at the call site, the literal and the arguments at the user's
      {__LINE__, R"rs(#[error("{}", .0)] struct S(u8);)rs",
       ": : core : : write ! ( __formatter , cs | \"{}\" «1:9-1:12» | , «1:13-1:13» | _0 "
       "«1:16-1:16»"},
      // the recursion item at the format string
      {__LINE__, R"rs(#[error("{self}")] struct S;)rs",
       "# [ warn ( unconditional_recursion fn _fmt ( { _fmt ( «1:9-1:16» | : : core : : write ! ( "
       "__formatter , cs | \"{self}\" «1:9-1:16»"},
      // values resolve as the fields they read; locals and the adapter call
      // are at the string
      {__LINE__, R"rs(#[error("{a}")] struct S { a: u8 })rs",
       "match ( cs | a «1:9-1:13 @1:28-1:28» | . as_display ( «1:9-1:13» | , { ( cs | "
       "__display_a «1:9-1:13» | , = > : : core : : write ! ( __formatter , cs | \"{__display_a}\" "
       "«1:9-1:13»"},
  };
  derive_testing::expect_each(cases, [&](std::string_view s) { return spans(render(s)); });
}

}  // namespace
}  // namespace mistrel::expand
