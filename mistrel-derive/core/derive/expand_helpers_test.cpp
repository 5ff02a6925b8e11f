#include "derive/expand_helpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "derive/ast.h"
#include "derive/prop.h"
#include "lex/test_host.h"
#include "parse/parse.h"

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

// One struct, built into the model, alive as long as the fixture.
class Model {
 public:
  explicit Model(std::string_view source) : scope_(host_), tokens_(host_.lex(source)) {
    Result<parse::DeriveInput> input = parse::derive_input(tokens_.range(), call_site());
    if (!input) {
      ADD_FAILURE() << host_.describe(input.error());
      return;
    }
    input_ = std::make_unique<parse::DeriveInput>(*std::move(input));
    Result<ast::Input> model = ast::from_syntax(*input_);
    if (!model) {
      ADD_FAILURE() << host_.describe(model.error());
      return;
    }
    model_ = std::make_unique<ast::Input>(*std::move(model));
  }

  const std::vector<ast::Field>& fields() const {
    static const std::vector<ast::Field> none;
    if (!model_ || !model_->as_struct()) return none;
    return model_->as_struct()->fields;
  }
  TestHost& host() { return host_; }

 private:
  TestHost host_;
  HostScope scope_;
  ArenaScope arena_;
  TokenStream tokens_;
  std::unique_ptr<parse::DeriveInput> input_;
  std::unique_ptr<ast::Input> model_;
};

TEST(ExpandHelpers, FieldsPattern) {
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
    Model m(c.source);
    EXPECT_EQ(squeezed(fields_pat(m.fields()).range()), squeezed(c.pattern));
  }
}

TEST(ExpandHelpers, TupleBindingsKeepTheMemberSpan) {
  Model m("struct E(u8, u8);");
  TokenStream pat = fields_pat(m.fields());
  ASSERT_EQ(pat.size(), 4u);  // ( _0 , _1 )
  EXPECT_EQ(m.host().describe(pat.at(1).span), "call site");
  EXPECT_EQ(m.host().describe(pat.at(3).span), "call site");
}

TEST(ExpandHelpers, FromInitializer) {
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
    Model m(c.source);
    const ast::Field* from = prop::from_field(m.fields());
    ASSERT_NE(from, nullptr);
    Token source = Token::ident("source", call_site());
    TokenStream init = from_initializer(*from, prop::distinct_backtrace_field(m.fields()), source);
    EXPECT_EQ(squeezed(init.range()), squeezed(c.initializer));
  }
}

TEST(ExpandHelpers, UseAsDisplay) {
  TestHost host;
  HostScope scope(host);
  TokenStream none, some;
  use_as_display(false, none);
  use_as_display(true, some);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(squeezed(some.range()), squeezed("use ::mistrel::__private18::AsDisplay as _;"));
}

TEST(ExpandHelpers, OptionalTypes) {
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
    TestHost host;
    HostScope scope(host);
    TokenStream tokens = host.lex(c.ty);
    parse::Cursor cursor(tokens.range(), call_site());
    Result<parse::Type> ty = parse::type(cursor, parse::Depth{});
    ASSERT_TRUE(ty) << host.describe(ty.error());
    EXPECT_EQ(type_is_option(*ty), c.unoptional != c.ty);
    EXPECT_EQ(squeezed(unoptional_type(*ty)), squeezed(c.unoptional));
  }
}

}  // namespace
}  // namespace mistrel::expand
