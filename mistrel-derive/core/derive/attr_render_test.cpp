#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <string_view>

#include "derive/ast.h"
#include "derive/attr.h"
#include "lex/test_host.h"
#include "parse/parse.h"

namespace mistrel::attr {
namespace {

class RenderTest : public ::testing::Test {
 protected:
  // The tokens of the struct's display attribute, expanded against its
  // fields as model construction does.
  TokenStream render(std::string_view source) {
    const TokenStream& tokens = streams_.emplace_back(host_.lex(source));
    Result<parse::DeriveInput> input = parse::derive_input(tokens, host_.call_site());
    if (!input) {
      ADD_FAILURE() << host_.describe(input.error());
      return {};
    }
    Result<ast::Input> model = ast::from_syntax(inputs_.emplace_back(*std::move(input)));
    const auto* s = model ? model->as_struct() : nullptr;
    if (s == nullptr || !s->attrs.display) {
      ADD_FAILURE() << (model ? "no display attribute" : host_.describe(model.error()));
      return {};
    }
    TokenStream out;
    s->attrs.display->to_tokens(out);
    return out;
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
        if (!out.empty()) {
          out += ' ';
          if (last == "cs") {
            out += "cs";
          } else {
            out += "«";
            out += last;
            out += "»";
          }
          out += " | ";
        }
        last = where;
      } else {
        out += ' ';
      }
      out += word;
    }
    if (!out.empty()) {
      out += ' ';
      if (last == "cs") {
        out += "cs";
      } else {
        out += "«";
        out += last;
        out += "»";
      }
    }
    return out;
  }

  TestHost host_;
  HostScope scope_{host_};
  ArenaScope arena_;
  std::deque<TokenStream> streams_;
  std::deque<parse::DeriveInput> inputs_;
};

TEST_F(RenderTest, WritesTheMessageIntoTheFormatter) {
  struct Case {
    int line;
    std::string_view source;
    std::string_view tokens;
  };
  const Case cases[] = {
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(to_string(render(c.source)), c.tokens);
  }
}

TEST_F(RenderTest, SpansPointAtTheFormatStringAndTheUsersArguments) {
  struct Case {
    int line;
    std::string_view source;
    std::string_view spans;
  };
  const Case cases[] = {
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(spans(render(c.source)), c.spans);
  }
}

}  // namespace
}  // namespace mistrel::attr
