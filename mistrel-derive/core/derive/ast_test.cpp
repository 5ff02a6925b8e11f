#include "derive/ast.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "derive/testing.h"
#include "lex/test_host.h"
#include "parse/parse.h"

namespace mistrel::ast {
namespace {

class AstTest : public derive_testing::ModelTest {};

TEST_F(AstTest, ReportsTheFirstDiagnosticInBuildOrder) {
  const derive_testing::Expected cases[] = {
      // A union is refused before any attribute is read.
      {__LINE__, "#[error(x)]\nunion U {\n    #[source(x)] a: u8,\n}",
       "1:1-4:1 union as errors are not supported"},
      // The item's attributes come before its fields'.
      {__LINE__, "#[error(x)]\nstruct E {\n    #[source(y)] a: u8,\n}",
       "1:9-1:9 expected one of: string literal, `transparent`, `fmt`"},
      // Fields in declaration order.
      {__LINE__, "struct E {\n#[from] #[from] a: u8,\n#[source(x)] b: u8,\n}",
       "2:9-2:15 duplicate #[from] attribute"},
      {__LINE__, "struct E(#[backtrace] u8, #[backtrace(x)] u8);",
       "1:38-1:38 unexpected token in attribute"},
      {__LINE__, "#[error = \"x\"]\nenum E {\n#[error()] A,\n}",
       "1:9-1:9 expected parentheses: #[error(...)]"},
      // Per variant: its attributes, then its fields, then the next variant.
      {__LINE__, "enum E {\n#[source(x)] A(#[from] #[from] u8),\n}",
       "2:9-2:9 unexpected token in attribute"},
      {__LINE__, "enum E {\nA(#[source] #[source] u8),\n#[error()] B,\n}",
       "2:13-2:21 duplicate #[source] attribute"},
      // A struct's fields are built before its format string is expanded.
      {__LINE__, "#[error(\"{0}\", x)]\nstruct E(#[source(y)] u8);",
       "2:18-2:18 unexpected token in attribute"},
      {__LINE__, "#[error(\"{0}\", x)]\nstruct E(u8);",
       "1:16-1:16 ambiguous reference to positional arguments by number in a tuple struct; "
       "change this to a named argument"},
      // An inherited format string is expanded against each variant's own fields.
      {__LINE__, "#[error(\"{0}\", x)]\nenum E {\n    A { x: u8 },\n    B(u8),\n}",
       "1:16-1:16 ambiguous reference to positional arguments by number in a tuple variant; "
       "change this to a named argument"},
      {__LINE__,
       "#[error(\"{0}\", x)]\nenum E {\n    A { x: u8 },\n    #[error(\"own\")] B(u8),\n}", "ok"},
      {__LINE__, "#[error(\"{0}\", x)]\nenum E {}", "ok"},  // the enum's own is never expanded
      // A variant's expansion comes after its fields, before the next variant.
      {__LINE__, "enum E {\n#[error(\"{0}\", x)] A(#[source(y)] u8),\n}",
       "2:30-2:30 unexpected token in attribute"},
      {__LINE__, "enum E {\n#[error(\"{0}\", x)] A(u8),\nB(#[from] #[from] u8),\n}",
       "2:16-2:16 ambiguous reference to positional arguments by number in a tuple variant; "
       "change this to a named argument"},
      {__LINE__, "enum E {}", "ok"},
      {__LINE__, "struct E;", "ok"},
  };
  derive_testing::expect_each(cases, [&](std::string_view s) { return outcome(s); });
}

TEST_F(AstTest, BuildsStructFieldsAndKinds) {
  struct Case {
    int line;
    std::string_view source;
    ContainerKind kind;
    std::string_view members;  // each member's text and span
  };
  const Case cases[] = {
      {__LINE__, "struct E;", ContainerKind::UnitStruct, ""},
      // Tuple members are ours: they point at the call site, not the field.
      {__LINE__, "struct E(A, B);", ContainerKind::TupleStruct, "0@call site 1@call site "},
      {__LINE__, "struct E { r#type: u8, b: u8 }", ContainerKind::Struct,
       "type@1:12-1:17 b@1:24-1:24 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const parse::DeriveInput* input = parse(c.source);
    ASSERT_NE(input, nullptr);
    Result<Input> model = from_syntax(*input);
    ASSERT_TRUE(model) << host_.describe(model.error());
    ASSERT_NE(model->as_struct(), nullptr);
    const Struct& s = *model->as_struct();
    EXPECT_EQ(s.ident.text, "E");
    EXPECT_EQ(s.generics, &input->generics);
    EXPECT_EQ(container_kind(input->fields, false), c.kind);
    std::string members;
    for (size_t i = 0; i < s.fields.size(); ++i) {
      const Field& f = s.fields[i];
      members += std::string(f.member.text()) + "@" + where(f.member.span()) + " ";
      EXPECT_EQ(f.syntax, &input->fields.fields[i]);
      EXPECT_EQ(f.field_type, &input->fields.fields[i].ty);
    }
    EXPECT_EQ(members, c.members);
  }
  // A raw field keeps its written form for the field-role rules.
  const parse::DeriveInput* input = parse("struct E { r#type: u8 }");
  ASSERT_NE(input, nullptr);
  Result<Input> model = from_syntax(*input);
  ASSERT_TRUE(model);
  ASSERT_NE(model->as_struct(), nullptr);
  EXPECT_TRUE(model->as_struct()->fields[0].member.ident().equals_written("r#type"));
}

TEST_F(AstTest, KindsOfVariantsAndTheirText) {
  const parse::DeriveInput* input = parse("enum E { A { x: u8 }, B(u8), C = 3 }");
  ASSERT_NE(input, nullptr);
  Result<Input> model = from_syntax(*input);
  ASSERT_TRUE(model) << host_.describe(model.error());
  ASSERT_NE(model->as_enum(), nullptr);
  const Enum& e = *model->as_enum();
  ASSERT_EQ(e.variants.size(), 3u);
  std::string kinds;
  for (size_t i = 0; i < e.variants.size(); ++i) {
    EXPECT_EQ(e.variants[i].syntax, &input->variants[i]);
    kinds += std::string(e.variants[i].ident.text) + ": ";
    kinds += to_string(container_kind(input->variants[i].fields, true));
    kinds += "; ";
  }
  EXPECT_EQ(kinds, "A: struct variant; B: tuple variant; C: unit variant; ");
  EXPECT_EQ(to_string(ContainerKind::Struct), "struct");
  EXPECT_EQ(to_string(ContainerKind::TupleStruct), "tuple struct");
  EXPECT_EQ(to_string(ContainerKind::UnitStruct), "unit struct");
}

TEST_F(AstTest, MarksFieldsThatMentionATypeParameter) {
  const parse::DeriveInput* input =
      parse("struct E<'a, T, const N: usize> { a: T, b: &'a T, c: [u8; N], d: Option<T>, e: u8 }");
  ASSERT_NE(input, nullptr);
  Result<Input> model = from_syntax(*input);
  ASSERT_TRUE(model) << host_.describe(model.error());
  std::string uses;
  ASSERT_NE(model->as_struct(), nullptr);
  for (const Field& f : model->as_struct()->fields) uses += f.uses_type_param ? 'y' : 'n';
  EXPECT_EQ(uses, "ynnyn");
}

TEST_F(AstTest, VariantsInheritTheEnumsDisplayTogether) {
  struct Case {
    int line;
    std::string_view source;
    // Per variant: D display, T transparent, M fmt, B backtrace; `*` marks
    // what came from the enum.
    std::string_view attrs;
  };
  const Case cases[] = {
      {__LINE__,
       "#[error(\"enum\")] enum E { A(u8), #[error(\"own\")] B, #[error(transparent)] C(X), "
       "#[error(fmt = f)] D }",
       "D* D T M"},
      // Transparent on the enum makes every silent variant transparent.
      {__LINE__, "#[error(transparent)] enum E { A(X), #[error(\"b\")] B, C(Y) }", "T* D T*"},
      // Source, from and backtrace are never inherited.
      {__LINE__, "#[error(fmt = f)] #[backtrace] enum E { A, #[backtrace] B(u8) }", "M* BM*"},
      // Nothing to inherit: the variant stays silent.
      {__LINE__, "enum E { A }", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Enum* e = enumeration(c.source);
    ASSERT_NE(e, nullptr);
    std::string got;
    for (const Variant& v : e->variants) {
      if (!got.empty()) got += ' ';
      std::string one;
      if (v.attrs.display) {
        one += 'D';
        if (e->attrs.display && v.attrs.display->attribute == e->attrs.display->attribute)
          one += '*';
      }
      if (v.attrs.transparent) {
        one += 'T';
        if (e->attrs.transparent &&
            v.attrs.transparent->attribute == e->attrs.transparent->attribute)
          one += '*';
      }
      if (v.attrs.backtrace) one += 'B';
      if (v.attrs.fmt) {
        one += 'M';
        if (e->attrs.fmt && v.attrs.fmt->attribute == e->attrs.fmt->attribute) one += '*';
      }
      got += one.empty() ? "-" : one;
    }
    EXPECT_EQ(got, c.attrs);
  }
}

}  // namespace
}  // namespace mistrel::ast
