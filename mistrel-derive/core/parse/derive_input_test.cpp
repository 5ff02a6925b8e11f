/*
 * Checks `derive_input` and `visibility` on short source strings, each lexed under a `TestHost`
 * and then parsed. The two `summary` overloads flatten a parsed declaration into one line of text,
 * so accepted inputs form a table of source and expected line. They count attributes, generic
 * parameters and where predicates instead of printing them. Further tests compare the token ranges
 * kept in the nodes with the source, and rejected inputs with the exact position and text of the
 * diagnostic.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "lex/test_host.h"
#include "parse/grammar.h"
#include "parse/parse.h"
#include "parse/testing.h"

namespace mistrel::parse {
namespace {

using testing::cat;
using testing::error_of;
using testing::expect_diagnostics;
using testing::FailureCase;
using testing::lex_fragments;
using testing::words;

// The brackets keep the three empty forms apart: `struct E;` gives `;`, `struct E {}` gives `{}`
// and `struct E();` gives `()`.
std::string summary(const Fields& fs) {
  if (fs.kind == Fields::Kind::Unit) return ";";
  std::string out = fs.kind == Fields::Kind::Named ? "{" : "(";
  for (size_t i = 0; i < fs.fields.size(); ++i) {
    const Field& f = fs.fields[i];
    if (i > 0) out += ", ";
    if (!f.attrs.empty()) {
      out += "#";
      out += std::to_string(f.attrs.size());
      out += " ";
    }
    if (!f.vis.empty()) {
      out += "[";
      out += words(f.vis);
      out += "] ";
    }
    // Tuple fields have no name, so `ident` is null there and the type's shape stands alone. A
    // token's `text` leaves out `r#`: the field `r#type: u8` prints as `type: Path`.
    if (f.ident) out += std::string(f.ident->text) + ": ";
    out += testing::shape(f.ty);
  }
  return out + (fs.kind == Fields::Kind::Named ? "}" : ")");
}

// `#N [vis] kind Name<params> where{P} body`, with each field as
// `#attrs [vis] name: shape` and each variant as `#attrs Name fields = discriminant`.
std::string summary(const DeriveInput& d) {
  // Indexed by the numeric value of `DeriveInput::Kind` below, so the words must stay in that
  // enum's order, and a kind added there needs a word here.
  static constexpr const char* kKinds[] = {"struct", "enum", "union"};
  std::string out;
  if (!d.attrs.empty()) out += cat("#", std::to_string(d.attrs.size()), " ");
  if (!d.vis.empty()) out += cat("[", words(d.vis), "] ");
  out += kKinds[static_cast<int>(d.kind)];
  out += cat(" ", d.ident->text);
  if (!d.generics.params.empty()) out += cat("<", std::to_string(d.generics.params.size()), ">");
  if (d.generics.where_clause) {
    out += cat(" where{", std::to_string(d.generics.where_clause->predicates.size()), "}");
  }
  // Structs and unions end here. A where clause is printed before the fields even when written
  // after them, so `struct E<T>(T) where T: X;` becomes `struct E<1> where{1} (Path)`.
  if (d.kind != DeriveInput::Kind::Enum) return cat(out, " ", summary(d.fields));
  out += " {";
  for (size_t i = 0; i < d.variants.size(); ++i) {
    const Variant& v = d.variants[i];
    out += i > 0 ? ", " : "";
    if (!v.attrs.empty()) out += cat("#", std::to_string(v.attrs.size()), " ");
    out += std::string(v.ident->text);
    // A unit variant prints its bare name; without this test it would get the `;` that marks a
    // unit struct.
    if (v.fields.kind != Fields::Kind::Unit) out += cat(" ", summary(v.fields));
    // `words` puts a space between tokens, and an operator is one token per character, so the
    // discriminant `1 << 2` reads `1 < < 2`.
    if (!v.discriminant.empty()) out += cat(" = ", words(v.discriminant));
  }
  return out + "}";
}

// Declarations the parser must accept. `__open` and `__close` bound an invisible group, such as a
// macro fragment leaves. A group kept whole prints as `Group(...)` in a type and as `⟦ ... ⟧` in a
// discriminant, while one the parser looks through leaves no trace: `__open pub __close a: u8`
// gives `[pub] a: Path`.
TEST(ParseDeriveInput, Declarations) {
  struct Case {
    int line;
    std::string_view source, summary;
  };
  const Case cases[] = {
      {__LINE__, "struct E;", "struct E ;"},
      {__LINE__, "struct E {}", "struct E {}"},
      {__LINE__, "struct E();", "struct E ()"},
      {__LINE__, "#[derive(Error)] /// Doc\npub struct E { a: u8, pub b: Vec<T>, }",
       "#2 [pub] struct E {a: Path, [pub] b: Path(Path)}"},
      {__LINE__, "struct E(#[source] pub(crate) io::Error, u8,);",
       "struct E (#1 [pub ( crate )] Path, Path)"},
      {__LINE__, "struct E<T>(T) where T: X;", "struct E<1> where{1} (Path)"},
      {__LINE__, "struct E<T> where T: X;", "struct E<1> where{1} ;"},
      {__LINE__, "struct E<T> where T: X { a: T }", "struct E<1> where{1} {a: Path}"},
      {__LINE__, "struct E { r#type: u8, a: &'a str }", "struct E {type: Path, a: Ref'a(Path)}"},
      {__LINE__, "struct E { union: u8, dyn: u8, async: u8, r#fn: u8 }",
       "struct E {union: Path, dyn: Path, async: Path, fn: Path}"},  // words no edition reserves
      {__LINE__, "pub(in crate::a) union U { a: u8 }",
       "[pub ( in crate : : a )] union U {a: Path}"},
      {__LINE__, "crate struct E;", "[crate] struct E ;"},
      {__LINE__, "enum E {}", "enum E {}"},
      {__LINE__, "enum E { A, B(u8), #[a] C { x: u8 }, }", "enum E {A, B (Path), #1 C {x: Path}}"},
      {__LINE__, "enum E { A = 1 << 2, B = f::<1, 2>(3), C = <T as X>::Y, D = { 1, 2 } }",
       "enum E {A = 1 < < 2, B = f : : < 1 , 2 > ( 3 ), C = < T as X > : : Y, D = { 1 , 2 }}"},
      {__LINE__, "enum E<T> where T: X { A(T) }", "enum E<1> where{1} {A (Path)}"},
      {__LINE__, "struct E { a: __open Vec<u8> __close }", "struct E {a: Group(Path(Path))}"},
      {__LINE__, "struct E { __open pub __close a: u8, __open __close b: u8 }",
       "struct E {[pub] a: Path, b: Path}"},  // `$vis`, empty or not
      {__LINE__, "# [__open error(\"x\") __close] struct E;", "#1 struct E ;"},
      {__LINE__, "struct E(__open Vec<u8> __close, __open pub __close __open u8 __close);",
       "struct E (Group(Path(Path)), [pub] Group(Path))"},  // a fragment stays opaque
      {__LINE__, "enum E { A = __open 1 + 1 __close * 2 }",
       "enum E {A = ⟦ 1 + 1 ⟧ * 2}"},                        // and keeps its precedence
      {__LINE__, "__open struct E; __close", "struct E ;"},  // a whole `$item`
      // Found by scripts/conformance.py: what the compiler's parser accepts.
      {__LINE__, "struct S(W<-1>);", "struct S (Path(const))"},
      {__LINE__, "enum E { A = 1 + <T as Tr<A, B>>::X, B }",
       "enum E {A = 1 + < T as Tr < A , B > > : : X, B}"},
      {__LINE__, "enum E { A = |a, b| a + b, B = |x: S<u8, u16>| -> u8 { 1 }, C }",
       "enum E {A = | a , b | a + b, B = | x : S < u8 , u16 > | - > u8 { 1 }, C}"},
      {__LINE__, "enum E { A = x.f::<u8, u16>(1) || y, B = 1 as S<A, B>, C = a < b, D }",
       "enum E {A = x . f : : < u8 , u16 > ( 1 ) | | y, B = 1 as S < A , B >, C = a < b, D}"},
      {__LINE__, "enum E { A = 1 << 2 | 3, B = for<'a> |x: &'a u8| 1, C }",
       "enum E {A = 1 < < 2 | 3, B = for < ' a > | x : & ' a u8 | 1, C}"},
      {__LINE__, "struct S { a: u8 = 3, pub unsafe b: u8, c: Vec<u8> = f::<A, B>(), }",
       "struct S {a: Path, [pub] b: Path, c: Path(Path)}"},  // defaults, unsafe fields
      {__LINE__, "enum E { A { a: u8 = |x, y| x } }", "enum E {A {a: Path}}"},
      {__LINE__, "enum E { A = |__open a | b __close, c| 1, B = __open |a, b| a __close }",
       "enum E {A = | ⟦ a | b ⟧ , c | 1, B = ⟦ | a , b | a ⟧}"},  // `$pat`, `$expr`
      {__LINE__, "struct S<T> where T = u8, #[cfg(x)] T: Copy, T::m(..): Send, for<U> U: Tr;",
       "struct S<1> where{4} ;"},
      {__LINE__, "struct S<T: ?Sized + [const] A + !B>(Box<'a + Tr>, fn(mut x: u8), dyn);",
       "struct S<1> (Path(TraitObject), BareFn, Path)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TestHost host;
    HostScope scope(host);
    // The parsed nodes point into `s` instead of owning their tokens, so `s` must outlive `d` and
    // the call to `summary`.
    TokenStream s = lex_fragments(host, c.source);
    Result<DeriveInput> d = derive_input(s, host.call_site());
    ASSERT_TRUE(d) << host.describe(d.error());
    EXPECT_EQ(summary(*d), c.summary);
  }
}

// Calls `visibility` directly, with tokens left over after it, to pin down where it stops. In
// `pub(crate, x)` the inner cursor accepts `crate` but is not at its end, so the parentheses are
// not consumed and the range is just `pub`. In `crate::A` the `::` shows that `crate` begins a
// path, so the cursor stays put and the range is empty.
TEST(ParseDeriveInput, Visibility) {
  struct Case {
    int line;
    std::string_view source, vis;
  };
  const Case cases[] = {
      {__LINE__, "x", ""},
      {__LINE__, "pub x", "pub"},
      {__LINE__, "pub(crate) x", "pub(crate)"},
      {__LINE__, "pub(self) x", "pub(self)"},
      {__LINE__, "pub(super) x", "pub(super)"},
      {__LINE__, "pub(in a::b) x", "pub(in a::b)"},
      {__LINE__, "pub (u8, u16)", "pub"},  // a tuple field's type
      {__LINE__, "pub (crate::A)", "pub"},
      {__LINE__, "pub(crate, x)", "pub"},
      {__LINE__, "crate x", "crate"},
      {__LINE__, "crate::A", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TestHost host;
    HostScope scope(host);
    TokenStream s = host.lex(c.source);
    Cursor cur(s, host.call_site());
    // `rendered` brings the expected source into the same spacing as `words`, so the table can say
    // `pub(crate)` rather than `pub ( crate )`.
    EXPECT_EQ(words(visibility(cur)), testing::rendered(host, c.vis));
  }
}

// What each node records: copying a node's range emits what the user wrote.
TEST(ParseDeriveInput, RecordedRanges) {
  TestHost host;
  HostScope scope(host);
  TokenStream s =
      host.lex("#[a] pub enum E<T> { #[b] A { #[c] pub x: Vec<T> } = 1 << 2, B(#[d] T) }\n");
  Result<DeriveInput> d = derive_input(s, host.call_site());
  ASSERT_TRUE(d) << host.describe(d.error());
  EXPECT_EQ(words(d->tokens), words(s));
  ASSERT_EQ(d->variants.size(), 2u);
  const Variant& a = d->variants[0];
  // A variant's range starts at its attributes and runs through the discriminant, leaving out the
  // comma after it. A field's range also starts at its attributes, and ends with its type.
  EXPECT_EQ(words(a.tokens), testing::rendered(host, "#[b] A { #[c] pub x: Vec<T> } = 1 << 2"));
  EXPECT_EQ(words(a.fields.fields[0].tokens), testing::rendered(host, "#[c] pub x: Vec<T>"));
  EXPECT_EQ(words(a.fields.fields[0].ty.tokens), testing::rendered(host, "Vec<T>"));
  EXPECT_TRUE(a.fields.group->is_group(Delimiter::Brace));
  // Columns count from 1 and the end column is inclusive: `B` stands at 62 and the closing
  // parenthesis of `B(#[d] T)` at 70. `Vec<T>` in the next check covers six characters, 43 to 48.
  EXPECT_EQ(host.describe(Diagnostic::spanning(d->variants[1].tokens, "v")), "1:62-1:70 v");
  EXPECT_EQ(host.describe(Diagnostic::spanning(a.fields.fields[0].ty.tokens, "t")), "1:43-1:48 t");
}

// Input that runs out at the top level is reported at the call site, but inside a group at its
// closing delimiter: in `struct E { a: }` that is the `}` at column 15. After a where clause,
// parentheses no longer open a body, so `where T: X (u8) (u8);` fails at the second pair, the
// first having been read as part of the bound.
TEST(ParseDeriveInput, Failures) {
  const FailureCase cases[] = {
      {__LINE__, "",
       "call site unexpected end of input, expected one of: `struct`, `enum`, `union`"},
      {__LINE__, "fn f() {}", "1:1-1:2 expected one of: `struct`, `enum`, `union`"},
      {__LINE__, "pub(crate) trait T {}", "1:12-1:16 expected one of: `struct`, `enum`, `union`"},
      {__LINE__, "struct {}", "1:8-1:9 expected identifier"},
      {__LINE__, "struct fn;", "1:8-1:9 expected identifier"},
      {__LINE__, "struct E", "call site unexpected end of input, expected one of: `{`, `(`, `;`"},
      {__LINE__, "struct E = 1;", "1:10-1:10 expected one of: `{`, `(`, `;`"},
      {__LINE__, "struct E where T: X [u8];", "1:21-1:24 expected one of: `{`, `;`"},
      {__LINE__, "struct E where T: X (u8) (u8);", "1:26-1:29 expected one of: `{`, `;`"},
      {__LINE__, "struct E(u8)", "call site unexpected end of input, expected `;`"},
      {__LINE__, "struct E(u8) {}", "1:14-1:15 expected `;`"},
      {__LINE__, "struct E; x", "1:11-1:11 unexpected token"},
      {__LINE__, "struct E { a u8 }", "1:14-1:15 expected `:`"},
      {__LINE__, "struct E { a: u8 b: u8 }", "1:18-1:18 expected `,`"},
      {__LINE__, "struct E { a: }", "1:15-1:15 unexpected end of input, expected type"},
      {__LINE__, "struct E { 1: u8 }", "1:12-1:12 expected identifier"},
      {__LINE__, "struct E(u8 u16);", "1:13-1:15 expected `,`"},
      {__LINE__, "enum E;", "1:7-1:7 expected `{`"},
      {__LINE__, "enum E { A B }", "1:12-1:12 expected `,`"},
      {__LINE__, "enum E { A = }", "1:14-1:14 unexpected end of input, expected expression"},
      {__LINE__, "enum E { (u8) }", "1:10-1:13 expected identifier"},
      {__LINE__, "union U(u8);", "1:8-1:11 expected `{`"},
      {__LINE__, "#[] struct E;", "1:3-1:3 unexpected end of input, expected identifier"},
      {__LINE__, "#![a] struct E;", "1:1-1:1 expected one of: `struct`, `enum`, `union`"},
  };
  expect_diagnostics(cases, [](TokenRange s, Span end) { return error_of(derive_input(s, end)); });
}

}  // namespace
}  // namespace mistrel::parse
