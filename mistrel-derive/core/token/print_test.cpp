#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "lex/lex.h"
#include "lex/test_host.h"
#include "token/token.h"

namespace mistrel {
namespace {

TEST(Print, ReadsAsOrdinaryRust) {
  struct Case {
    int line;
    std::string_view source, printed;  // printed empty: as the source
  };
  const Case cases[] = {
      {__LINE__, "::core::fmt::Display", ""},
      {__LINE__, "Vec<u8>", ""},
      {__LINE__, "Vec<Vec<u8>>", ""},  // `>>` closes two
      {__LINE__, "Option<&'a T>", ""},
      {__LINE__,
       "impl<T: Clone> ::mistrel::__private18::Error for E<T> where T: Clone, "
       "for<'workaround> E<T>: ::core::fmt::Debug, {}",
       ""},
      {__LINE__, "a: B,", ""},
      {__LINE__, "&'a T", ""},
      {__LINE__, "&self", ""},
      {__LINE__,
       "fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result { ... }",
       ""},
      {__LINE__, "#[allow(unused_qualifications)]", ""},
      {__LINE__, "#![doc = \"x\"]", ""},
      {__LINE__, "match (a, b,) { (c, d,) => e }", ""},
      {__LINE__, "'static", ""},
      {__LINE__, "x.as_ref()?.as_dyn_error()", ""},
      {__LINE__, "-1", ""},
      {__LINE__, "a == b", ""},
      {__LINE__, "a - 1 * -b", ""},  // binary after a value, unary elsewhere
      {__LINE__, "r#type", ""},
      {__LINE__, "::core::write!(__formatter, \"{} x\", _0.len())", ""},
      {__LINE__, "Self { a: 1 }", ""},
      {__LINE__, "::core::compile_error! { \"m\" }", ""},
      {__LINE__, "impl X {} ::core::compile_error! { \"m\" }", ""},  // `::` apart from `}`
      {__LINE__, "&(dyn ::mistrel::__private18::Error + 'static)", ""},
      {__LINE__, "use ::mistrel::__private18::AsDisplay as _;", ""},
      {__LINE__, "request.provide_ref::<::mistrel::__private18::Backtrace>(r)", ""},
      {__LINE__, "<T as ::core::fmt::Display>::fmt(x, f)", ""},  // qualified path
      {__LINE__, "Vec::<u8>::new()", ""},
      {__LINE__, "impl<T> ::core::convert::From<T> for E<T> {}", ""},  // space after `impl<T>`
      {__LINE__, "pub(crate) fn f<'a, T>(x: &'a [T; 4]) -> *const T where T: ?Sized + 'a {}", ""},
      {__LINE__, "Box<dyn Fn(u8) -> u8 + Send>", ""},  // `->` inside generics
      {__LINE__, "Iterator<Item = u8>", ""},
      {__LINE__, "a < b && c > d", ""},  // comparisons, not generics
      {__LINE__, "if a < b { c } else { d }", ""},
      {__LINE__, "x.len() < 5", ""},
      {__LINE__, "a <= b >= c != d", ""},
      {__LINE__, "a += 1; b <<= 2;", ""},
      {__LINE__, "(1..2, ..=x, a..)", ""},
      {__LINE__, "Self { a, ..rest }", ""},
      {__LINE__, "E::A { .. } => {}", ""},
      {__LINE__, "|x| x + 1", ""},
      {__LINE__, "f(|a, b| a, || 0) | c", ""},
      {__LINE__, "x.0.1", ""},
      {__LINE__, "!x && *y", ""},
      {__LINE__, "vec![1, 2][0]", ""},
      {__LINE__, "'a: loop { break 'a; }", ""},
      {__LINE__, "impl < T > X for Y < T > { }", "impl<T> X for Y<T> {}"},  // spacing is ours
      {__LINE__, "a :: b", "a::b"},
      {__LINE__, "f ( x , y )", "f(x, y)"},
      {__LINE__, "a: :b", "a: : b"},  // two colons apart stay apart
      {__LINE__, "/// doc\nstruct E;", "#[doc = \" doc\"] struct E;"},
      // The rendering lexes back to the same tokens:
      {__LINE__, "x -=>y", "x -=> y"},  // a joint run that spells no operator stays together
      {__LINE__, "! = x", "! = x"},     // alone characters never run into `!=`
      {__LINE__, "a.. =b", "a.. = b"},  // nor into `..=`
      {__LINE__, "1 .? x", "1 .?x"},    // `1.` would be a float
      {__LINE__, "1. .x", "1. .x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TestHost host;
    HostScope scope(host);
    TokenStream s = host.lex(c.source);
    EXPECT_EQ(to_string(s), c.printed.empty() ? c.source : c.printed);
  }
}

// Bound inference keys on the rendering: the same tokens with other spans
// print the same, and a rendering appends to what is there.
TEST(Print, IgnoresSpans) {
  TestHost host;
  HostScope scope(host);
  std::string_view text = "impl<T> X for Y<T> where T: 'static { fn f(&self) {} }";
  TokenStream a = host.lex(text);
  Result<TokenStream> b = lex::lex_fixed(text, host.call_site());
  ASSERT_TRUE(b);
  EXPECT_EQ(to_string(a), to_string(*b));
  EXPECT_EQ(pretty(a), pretty(*b));
  Text out = "x: ";
  render(a, out);
  EXPECT_EQ(out.view(), "x: " + to_string(a));
}

// A cursor that saw through an invisible group hands out a range that
// starts inside it; the printer prints what is there.
TEST(Print, InvisibleGroupsAndPartialRanges) {
  TestHost host;
  HostScope scope(host);
  TokenStream s;
  Span cs = host.call_site();
  s.push_ident("Vec", cs);
  s.push_punct('<', Spacing::Alone, cs);
  size_t g = s.open_group(Delimiter::None, cs);
  s.push_punct('&', Spacing::Alone, cs);
  s.push_ident("T", cs);
  s.close_group(g);
  s.push_punct('>', Spacing::Alone, cs);
  EXPECT_EQ(to_string(s), "Vec<&T>");
  EXPECT_EQ(to_string(TokenRange{s.begin() + 2, s.begin() + 4}), "&");  // header seen through
  EXPECT_EQ(to_string(TokenRange{s.begin() + 3, s.end()}), "&T >");     // no `<` in sight
}

TEST(Print, Pretty) {
  struct Case {
    int line;
    std::string_view source, printed;
  };
  const Case cases[] = {
      {__LINE__,
       "#[allow(unused_qualifications)] #[automatically_derived] impl ::core::fmt::Display for E {"
       " fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result {"
       " #[allow(unused_variables, deprecated)] let Self { a, b } = self;"
       " match self { E::A { source, .. } => ::core::write!(__formatter, \"a\"), E::B(_0) => { x } "
       "} } }"
       " impl X for E where for<'w> E: D, {}"
       " use a::b; struct S;",
       R"(#[allow(unused_qualifications)]
#[automatically_derived]
impl ::core::fmt::Display for E {
    fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result {
        #[allow(unused_variables, deprecated)]
        let Self { a, b } = self;
        match self {
            E::A { source, .. } => ::core::write!(__formatter, "a"),
            E::B(_0) => {
                x
            }
        }
    }
}
impl X for E where for<'w> E: D, {}
use a::b;
struct S;
)"},
      {__LINE__,
       "fn f<A, B>() { let x = [0; 4]; g(|a, b| a); }",  // no breaks inside `<>`, `[]`, `||`
       R"(fn f<A, B>() {
    let x = [0; 4];
    g(|a, b| a);
}
)"},
      {__LINE__, "E { a: 1, b: S { c } }",  // a nested literal breaks the outer one
       R"(E {
    a: 1,
    b: S { c }
}
)"},
      {__LINE__, "fn f() { if a { b } else { c } Ok(()) }",
       R"(fn f() {
    if a {
        b
    } else {
        c
    }
    Ok(())
}
)"},
      {__LINE__,
       "::core::compile_error! { \"m\" } fn from(s: S) -> Self { E::Io { source, backtrace: "
       "::core::convert::From::from(::x::Backtrace::capture()) } }",
       R"(::core::compile_error! { "m" }
fn from(s: S) -> Self {
    E::Io {
        source,
        backtrace: ::core::convert::From::from(::x::Backtrace::capture())
    }
}
)"},  // a short macro body stays inline, a long literal breaks
      {__LINE__, "for x in y { x } S { x }", "for x in y {\n    x\n}\nS { x }\n"},
      {__LINE__, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TestHost host;
    HostScope scope(host);
    EXPECT_EQ(pretty(host.lex(c.source)), c.printed);
  }
}

// Rendering is a loop: a stream nested far deeper than any stack could
// recurse prints.
TEST(Print, DeepNesting) {
  TestHost host;
  HostScope scope(host);
  std::string text(100000, '(');
  text += std::string(100000, ')');
  Result<TokenStream> s = lex::lex_fixed(text, host.call_site());
  ASSERT_TRUE(s);
  EXPECT_EQ(to_string(*s), text);
  std::string braces(5000, '{');
  braces += "x";
  braces += std::string(5000, '}');
  Result<TokenStream> b = lex::lex_fixed(braces, host.call_site());
  ASSERT_TRUE(b);
  EXPECT_LT(pretty(*b).size(), 3000000u);  // indentation stops growing
}

}  // namespace
}  // namespace mistrel
