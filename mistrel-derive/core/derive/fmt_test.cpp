#include "derive/fmt.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "derive/testing.h"
#include "lex/test_host.h"
#include "parse/parse.h"
#include "parse/testing.h"

namespace mistrel::fmt {
namespace {

const char* trait_name(attr::Trait t) {
  static constexpr const char* kNames[] = {"Debug",   "Display", "Octal",    "LowerHex", "UpperHex",
                                           "Pointer", "Binary",  "LowerExp", "UpperExp"};
  return kNames[static_cast<int>(t)];
}

class FmtTest : public derive_testing::ModelTest {
 protected:
  // The expanded display of the struct, or of the first variant.
  const attr::Display* display(std::string_view source) {
    const ast::Input* input = model(source);
    if (input == nullptr) return nullptr;
    const attr::Attrs* attrs = nullptr;
    if (const auto* s = input->as_struct()) attrs = &s->attrs;
    if (const auto* e = input->as_enum(); e && !e->variants.empty()) {
      attrs = &e->variants.front().attrs;
    }
    if (attrs == nullptr || !attrs->display) {
      ADD_FAILURE() << "no display attribute";
      return nullptr;
    }
    return &*attrs->display;
  }
};

std::string bindings(const attr::Display& d) {
  std::string out;
  for (const auto& [local, value] : d.bindings) {
    if (!out.empty()) out += "; ";
    out += to_string(TokenRange{&local, &local + 1});
    out += " = ";
    out += to_string(value);
  }
  return out;
}

std::string bounds(const attr::Display& d) {
  std::string out;
  for (const auto& [field, t] : d.implied_bounds) {
    if (!out.empty()) out += ", ";
    out += std::to_string(field) + " " + trait_name(t);
  }
  return out;
}

std::string flags(const attr::Display& d) {
  std::string out;
  auto flag = [&](bool on, const char* name) {
    if (!on) return;
    if (!out.empty()) out += ' ';
    out += name;
  };
  flag(d.needs_write_macro, "write");
  flag(d.needs_as_display, "adapter");
  flag(d.recursive_self_display, "self");
  return out;
}

TEST_F(FmtTest, RewritesPlaceholdersThatNameFields) {
  struct Case {
    int line;
    std::string_view source;
    std::string_view string, bindings, bounds, flags;
  };
  const Case cases[] = {
      {__LINE__,
       R"rs(#[error("cannot open {path:?}: code {code} ({{raw}})")] struct S { code: u16, path: P })rs",
       "cannot open {__field_path:?}: code {__display_code} ({{raw}})",
       "__field_path = path; __display_code = code.as_display()", "0 Display, 1 Debug",
       "write adapter"},
      {__LINE__, R"rs(#[error("{0} at {1:p}")] struct E(i32, *const u8);)rs",
       "{__display0} at {__pointer1:p}",
       "__display0 = _0.as_display(); __pointer1 = ::mistrel::__private18::Var(_1)",
       "0 Display, 1 Pointer", "write adapter"},
      // plain text is written verbatim; a lone `}` still needs the macro,
      // which reports it
      {__LINE__, R"rs(#[error("disk full")] struct S;)rs", "disk full", "", "", ""},
      {__LINE__, R"rs(#[error("a}b")] struct S;)rs", "a}b", "", "", "write"},
      {__LINE__, R"rs(#[error("{{x}}")] struct S { x: u8 })rs", "{{x}}", "", "", "write"},
      {__LINE__, R"rs(#[error("{} {:?}", 1, 2)] struct S(u8);)rs", "{} {:?}", "", "", "write"},
      // numbers are positional arguments unless the fields are positional
      {__LINE__, R"rs(#[error("{0}", x)] struct S { x: u8 })rs", "{0}", "", "", "write adapter"},
      {__LINE__, R"rs(#[error("{0}")] struct S;)rs", "{0}", "", "", "write adapter"},
      {__LINE__, R"rs(#[error("{0}")] struct S(u8);)rs", "{__display0}",
       "__display0 = _0.as_display()", "0 Display", "write adapter"},
      {__LINE__, R"rs(#[error("{001:x}")] struct S(u8, u8);)rs", "{__field1:x}", "__field1 = _1",
       "1 LowerHex", "write"},
      {__LINE__, R"rs(#[error("{007:x}")] struct S(u8);)rs", "{7:x}", "", "", "write"},
      // an explicit argument wins over the field of that name; a local that
      // would take an argument's name steps aside
      {__LINE__, R"rs(#[error("{code}", code = 1)] struct S { code: u8 })rs", "{code}", "", "",
       "write"},
      {__LINE__, R"rs(#[error("{x:?}", __field_x = 1, ___field_x = 2)] struct S { x: u8 })rs",
       "{____field_x:?}", "____field_x = x", "0 Debug", "write"},
      {__LINE__, R"rs(#[error("{r#type}", r#type = 1)] struct S { r#type: u8 })rs", "{r#type}", "",
       "", "write"},
      // one binding for each distinct local, in order of first use; bounds
      // by field, then trait
      {__LINE__, R"rs(#[error("{b:x} {a:E} {a:?} {b:x} {a}")] struct S { a: u8, b: u8 })rs",
       "{__field_b:x} {__field_a:E} {__field_a:?} {__field_b:x} {__display_a}",
       "__field_b = b; __field_a = a; __display_a = a.as_display()",
       "0 Debug, 0 Display, 0 UpperExp, 1 LowerHex", "write adapter"},
      // only the last character of the spec chooses the trait
      {__LINE__,
       R"rs(#[error("{x:#?}{x:x?}{x:>8}{x:>w$}{x:#o}{x:08b}{x:x}{x:X}{x:e}")] struct S { x: u8 })rs",
       "{__field_x:#?}{__field_x:x?}{__field_x:>8}{__field_x:>w$}{__field_x:#o}{__field_x:08b}{__"
       "field_x:x}{__field_x:X}{__field_x:e}",
       "__field_x = x", "0 Debug, 0 Display, 0 Octal, 0 LowerHex, 0 UpperHex, 0 Binary, 0 LowerExp",
       "write"},
      // `{self}` is not a field, but it recurses
      {__LINE__, R"rs(#[error("{self}")] struct S { x: u8 })rs", "{self}", "", "",
       "write adapter self"},
      {__LINE__, R"rs(#[error("{self:?}")] struct S;)rs", "{self:?}", "", "", "write"},
      {__LINE__, R"rs(#[error("{self:>8}")] struct S;)rs", "{self:>8}", "", "", "write self"},
      {__LINE__, R"rs(#[error("{missing}")] struct S { x: u8 })rs", "{missing}", "", "",
       "write adapter"},
      // a raw field matches its bare name, and its local stays raw
      {__LINE__, R"rs(#[error("{type}")] struct S { r#type: u8 })rs", "{__display_type}",
       "__display_type = r#type.as_display()", "0 Display", "write adapter"},
      {__LINE__, R"rs(#[error("{r#type} {_}")] struct S { r#type: u8, _x: u8 })rs", "{r#type} {_}",
       "", "", "write"},
      // names are ASCII: `é` is not a name, and ends one as a spec
      {__LINE__, R"rs(#[error("{é} {aé}")] struct S { a: u8 })rs", "{é} {__field_aé}",
       "__field_a = a", "0 Display", "write"},
      // escapes are resolved, and written back into a plain literal
      {__LINE__, R"rs(#[error("say \"{x}\"\n\t\\")] struct S { x: u8 })rs",
       "say \"{__display_x}\"\n\t\\", "__display_x = x.as_display()", "0 Display", "write adapter"},
      {__LINE__, R"rs(#[error(r#"raw "{x}""#)] struct S { x: u8 })rs", "raw \"{__display_x}\"",
       "__display_x = x.as_display()", "0 Display", "write adapter"},
      // an enum variant is expanded against its own fields
      {__LINE__, R"rs(enum E { #[error("{0:?} {x}")] V(u8) })rs", "{__field0:?} {x}",
       "__field0 = _0", "0 Debug", "write adapter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const attr::Display* d = display(c.source);
    if (d == nullptr) continue;
    Maybe<std::string_view> value = parse::string_value(d->format_string);
    EXPECT_EQ(value ? *value : "<not a string>", c.string);
    EXPECT_EQ(bindings(*d), c.bindings);
    EXPECT_EQ(bounds(*d), c.bounds);
    EXPECT_EQ(flags(*d), c.flags);
  }
}

TEST_F(FmtTest, MalformedStringsAreLeftForTheCompiler) {
  struct Case {
    int line;
    std::string_view source;
    std::string_view literal;  // as written: nothing was rewritten
  };
  const Case cases[] = {
      {__LINE__, R"rs(#[error("{x} ends {")] struct S { x: u8 })rs", R"rs("{x} ends {")rs"},
      {__LINE__, R"rs(#[error("{x} {x")] struct S { x: u8 })rs", R"rs("{x} {x")rs"},
      // a field bound before the number that does not fit is not kept
      {__LINE__, R"rs(#[error("{0} {99999999999}")] struct S(u8);)rs",
       R"rs("{0} {99999999999}")rs"},
      {__LINE__, R"rs(#[error(r"{x} {")] struct S { x: u8 })rs", R"rs(r"{x} {")rs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const attr::Display* d = display(c.source);
    if (d == nullptr) continue;
    EXPECT_EQ(d->format_string.text, c.literal);
    EXPECT_EQ(bindings(*d), "");
    EXPECT_EQ(bounds(*d), "");
    EXPECT_EQ(flags(*d), "write");
  }
}

TEST_F(FmtTest, NumbersInTupleShapesWithPositionalArgumentsAreAmbiguous) {
  const derive_testing::Expected cases[] = {
      {__LINE__, R"rs(#[error("{0}", x)] struct T(u8);)rs",
       "1:16-1:16 ambiguous reference to positional arguments by number in a tuple struct; change "
       "this to a named argument"},
      // at the first positional argument, whole, after a named one
      {__LINE__, R"rs(enum E { #[error("{} {0}", n = 1, a.b(c), d)] V(u8) })rs",
       "1:35-1:40 ambiguous reference to positional arguments by number in a tuple variant; "
       "change this to a named argument"},
      // raised before the digits are read: no field 5, a number too large
      {__LINE__, R"rs(#[error("{5}", x)] struct T(u8);)rs",
       "1:16-1:16 ambiguous reference to positional arguments by number in a tuple struct; change "
       "this to a named argument"},
      {__LINE__, R"rs(#[error("{99999999999}", x)] struct T(u8);)rs",
       "1:26-1:26 ambiguous reference to positional arguments by number in a tuple struct; change "
       "this to a named argument"},
      // no positional argument, no fields, named fields, or a split that
      // failed: nothing is ambiguous
      {__LINE__, R"rs(#[error("{0}", x = 1)] struct T(u8);)rs", "ok"},
      {__LINE__, R"rs(enum E { #[error("{0}", x)] V })rs", "ok"},
      {__LINE__, R"rs(#[error("{0}", x)] struct S { a: u8 })rs", "ok"},
      {__LINE__, R"rs(#[error("{0}", a b)] struct T(u8);)rs", "ok"},
  };
  derive_testing::expect_each(cases, [&](std::string_view s) { return outcome(s); });
}

TEST_F(FmtTest, BindingsPointAtTheFormatStringAndResolveAsTheField) {
  const attr::Display* d = display(R"rs(#[error("{path} {1:p}")] struct S(u8, #[source] u8);)rs");
  ASSERT_NE(d, nullptr);
  // the tuple struct has no field `path`: only `{1:p}` is bound
  ASSERT_EQ(d->bindings.size(), 1u);
  const auto& [local, value] = d->bindings[0];
  EXPECT_EQ(where(local.span), "1:9-1:22");
  EXPECT_EQ(where(d->format_string.span), "1:9-1:22");
  std::string spans;
  for (const Token& t : TokenStream(value)) spans += where(t.span) + " | ";
  // `::mistrel::__private18::Var` and its parenthesis at the call site; `_1`
  // at the string, resolved as the tuple field's member, which is the call site
  EXPECT_EQ(spans,
            "call site | call site | call site | call site | call site | call site | call site | "
            "call site | call site | call site | 1:9-1:22 @call site | ");

  d = display(R"rs(#[error("{r#type}{type}")] struct S { r#type: u8 })rs");
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->bindings.size(), 1u);
  TokenStream adapted(d->bindings[0].value);
  ASSERT_EQ(adapted.size(), 4u);  // `r#type` `.` `as_display` `()`
  EXPECT_TRUE(adapted.at(0).raw());
  EXPECT_EQ(where(adapted.at(0).span), "1:9-1:24 @1:39-1:44");
  EXPECT_EQ(where(adapted.at(1).span), "1:9-1:24");
  EXPECT_EQ(where(adapted.at(3).span), "1:9-1:24");
  // the adapter call as Rust would lex it: a lone `.`, an empty parenthesis
  EXPECT_TRUE(adapted.at(1).is_punct('.'));
  EXPECT_EQ(adapted.at(1).spacing(), Spacing::Alone);
  EXPECT_TRUE(adapted.at(2).is_word("as_display"));
  EXPECT_EQ(where(adapted.at(2).span), "1:9-1:24");
  EXPECT_TRUE(adapted.at(3).is_group(Delimiter::Parenthesis));
  EXPECT_EQ(adapted.at(3).size, 0u);
  EXPECT_EQ(where(adapted.at(3).open) + " " + where(adapted.at(3).close), "1:9-1:24 1:9-1:24");
}

TEST_F(FmtTest, SplitsExplicitNamedArguments) {
  struct Case {
    int line;
    std::string_view args;
    std::string_view named;          // bare names
    std::string_view first_unnamed;  // "-" when absent
  };
  const Case cases[] = {
      {__LINE__, "", "", "-"},
      {__LINE__, ", code = self.code()", "code", "-"},
      {__LINE__, ", a.len(), x = 1", "x", "a . len ( )"},
      {__LINE__, ", a == b", "", "a = = b"},  // a comparison, not a name
      {__LINE__, ", r#type = 1, b = 2,", "b type", "-"},
      {__LINE__, ", |a, b| a + b, y = 2", "y", "| a , b | a + b"},
      {__LINE__, ", HashMap::<K, V>::new(), k = v", "k", "HashMap : : < K , V > : : new ( )"},
      {__LINE__, ", if a { b } else { c }, z = S { f: 1 }", "z", "if a { b } else { c }"},
      {__LINE__, ", f(x, y = 2)", "", "f ( x , y = 2 )"},  // inside a group
      {__LINE__, ", n = 1, __open a + b __close, m = 2", "m n", "⟦ a + b ⟧"},
      // the exact split fails; the fallback finds every `, name =` and
      // knows no positional argument
      {__LINE__, " x", "", "-"},
      {__LINE__, ", a b, c = 1", "c", "-"},
      {__LINE__, ", a; b, c = (d, e = 1), f == g", "c", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TokenStream tokens = parse::testing::lex_fragments(host_, c.args);
    parse::Cursor cursor(tokens.range(), host_.call_site());
    FmtArguments got = explicit_named_args(cursor);
    EXPECT_TRUE(cursor.eof());
    std::string named;
    for (const unraw::IdentUnraw& n : got.named) {
      if (!named.empty()) named += ' ';
      named += n.bare();
    }
    EXPECT_EQ(named, c.named);
    EXPECT_EQ(got.has_first_unnamed ? parse::testing::words(got.first_unnamed) : "-",
              c.first_unnamed);
  }
}

TEST_F(FmtTest, BetweenTakesTheTreesUpToAPosition) {
  struct Case {
    int line;
    std::string_view source;
    size_t begin, end;  // entries of the flat stream
    std::string_view words;
  };
  const Case cases[] = {
      {__LINE__, "a b c", 0, 2, "a b"},
      {__LINE__, "a (b c) d", 0, 4, "a ( b c )"},
      // an end inside an invisible group is reached through it
      {__LINE__, "__open a b __close c", 0, 2, "a"},
      // an end inside a delimited group: taken whole first, else left out
      {__LINE__, "(a b) c", 0, 2, "( a b )"},
      {__LINE__, "x (a b) c", 0, 3, "x"},
      {__LINE__, "a b", 1, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TokenStream tokens = parse::testing::lex_fragments(host_, c.source);
    ASSERT_LE(c.end, tokens.size());
    EXPECT_EQ(parse::testing::words(between(tokens.begin() + c.begin, tokens.begin() + c.end)),
              c.words);
  }
}

TEST(FmtTake, TakesAsciiPrefixes) {
  std::string_view rest = "007x}";
  EXPECT_EQ(take_int(rest), "007");
  EXPECT_EQ(rest, "x}");
  EXPECT_EQ(take_int(rest), "");
  rest = "a_1é:?}";
  EXPECT_EQ(take_ident(rest), "a_1");
  EXPECT_EQ(rest, "é:?}");
  EXPECT_EQ(take_ident(rest), "");
}

}  // namespace
}  // namespace mistrel::fmt
