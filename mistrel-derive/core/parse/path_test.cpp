/*
 * Table-driven tests of paths in expression position and of turbofish arguments. Each row is lexed
 * in a fresh `TestHost` and parsed through a `Cursor` whose end span is the call site, which is
 * where running out of top-level input is reported. Successful rows compare a compact summary of
 * the tree and the tokens covered or left over; refused rows compare the diagnostic's text.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "lex/test_host.h"
#include "parse/parse.h"
#include "parse/testing.h"

namespace mistrel::parse {
namespace {

using testing::error_of;
using testing::expect_diagnostics;
using testing::FailureCase;
using testing::rendered;
using testing::turbofish;
using testing::words;

// `segments:args` of an expression path: each segment's name, `<n>` for
// `n` turbofish arguments; `as N` for a qualified self.
std::string summary(const ExprPath& e) {
  std::string out;
  if (!e.attrs.empty()) {
    out += "#";
    out += std::to_string(e.attrs.size());
    out += " ";
  }
  if (e.qself) {
    out += "<";
    // `words` puts a space between tokens, so `[u8]` appears as `[ u8 ]` in the expected
    // summaries.
    out += words(e.qself->tokens);
    out += " as ";
    out += std::to_string(e.qself_position);
    out += "> ";
  }
  if (e.path.leading_colon) out += "::";
  // The trait's segments and the ones after it are printed as one run: `<T as Tr>::f::<u8>` gives
  // `<T as 1> Tr::f<1>`, where the 1 says that only `Tr` belongs to the trait.
  for (size_t i = 0; i < e.path.segments.size(); ++i) {
    const PathSegment& s = e.path.segments[i];
    if (i > 0) out += "::";
    out += s.ident->text;
    if (s.arguments.kind == PathArguments::Kind::AngleBracketed) {
      out += "<";
      out += std::to_string(s.arguments.args.size());
      out += ">";
    }
  }
  return out;
}

TEST(ParsePathExpr, Forms) {
  struct Case {
    int line;
    // `taken` is the part of the source that the path's tokens must cover, which shows where
    // parsing stopped.
    std::string_view source, summary, taken;
  };
  const Case cases[] = {
      {__LINE__, "errors::render", "errors::render", "errors::render"},
      {__LINE__, "::a::b::<T, u8>::c", "::a::b<2>::c", "::a::b::<T, u8>::c"},
      {__LINE__, "<T as Tr>::f::<u8>", "<T as 1> Tr::f<1>", "<T as Tr>::f::<u8>"},
      {__LINE__, "<T as a::Tr<X>>::f", "<T as 2> a::Tr<1>::f", "<T as a::Tr<X>>::f"},
      {__LINE__, "<[u8]>::len", "<[ u8 ] as 0> len", "<[u8]>::len"},
      {__LINE__, "#[a] #[b] f", "#2 f", "#[a] #[b] f"},
      {__LINE__, "Self::X", "Self::X", "Self::X"},
      {__LINE__, "self.x", "self", "self"},       // a field access is not the path's
      {__LINE__, "a < b", "a", "a"},              // no arguments without `::`
      {__LINE__, "f::<T>(x)", "f<1>", "f::<T>"},  // the call is not the path's
      {__LINE__, "r#type", "type", "r#type"},
      {__LINE__, "Vec::<Vec<u8>>::new", "Vec<1>::new", "Vec::<Vec<u8>>::new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TestHost host;
    HostScope scope(host);
    TokenStream s = host.lex(c.source);
    Cursor cur(s, host.call_site());
    Result<ExprPath> e = path_expr(cur, Depth{});
    // A failed assertion leaves the test at once, so later rows do not run; the expectations below
    // let the loop go on.
    ASSERT_TRUE(e) << host.describe(e.error());
    EXPECT_EQ(summary(*e), c.summary);
    // Both sides go through `words`, so spacing does not matter. A raw identifier's `r#` does
    // count here, whereas the summary leaves it out.
    EXPECT_EQ(words(e->tokens), rendered(host, c.taken));
  }
}

TEST(ParsePathExpr, Failures) {
  // Input that ends at the top level is reported at the call site, but the empty `#[]` is reported
  // at its closing bracket. Columns start at 1 and include the last character, so `match` spans
  // 1:1-1:5.
  const FailureCase cases[] = {
      {__LINE__, "", "call site unexpected end of input, expected identifier"},
      {__LINE__, "1", "1:1-1:1 expected identifier"},
      {__LINE__, "a::", "call site unexpected end of input, expected identifier"},
      {__LINE__, "a::<u8", "call site unexpected end of input, expected one of: `,`, `>`"},
      {__LINE__, "<T as>::f", "1:6-1:6 expected identifier"},
      {__LINE__, "<T>f", "1:4-1:4 expected `::`"},
      {__LINE__, "#[] f", "1:3-1:3 unexpected end of input, expected identifier"},
      {__LINE__, "match", "1:1-1:5 expected identifier"},
  };
  expect_diagnostics(cases, [](TokenRange s, Span end) {
    Cursor cur(s, end);
    return error_of(path_expr(cur, Depth{}));
  });
}

TEST(ParsePathExpr, Turbofish) {
  struct Case {
    int line;
    std::string_view source;
    int args;  // -1: none, -2: fails
    std::string_view rest;
  };
  const Case cases[] = {
      {__LINE__, "::<u8, 'a>()", 2, "( )"},
      {__LINE__, "()", -1, "( )"},              // nothing to take
      {__LINE__, ": :<u8>", -1, ": : < u8 >"},  // a spaced `: :` is no path separator
      {__LINE__, "::x", -2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TestHost host;
    HostScope scope(host);
    TokenStream s = host.lex(c.source);
    Cursor cur(s, host.call_site());
    Result<Maybe<PathArguments>> t = turbofish(cur, Depth{});
    // Every refused row is held to this one message, whose column 3 is the `x` of `::x`. The
    // `continue` skips the leftover check, so `rest` is unused for such rows.
    if (c.args == -2) {
      ASSERT_FALSE(t);
      EXPECT_EQ(host.describe(t.error()), "1:3-1:3 expected `<`");
      continue;
    }
    ASSERT_TRUE(t);
    // An empty `Maybe` maps to -1, which keeps "no turbofish" apart from an empty argument list,
    // which would count 0.
    EXPECT_EQ(t->has_value() ? static_cast<int>((*t)->args.size()) : -1, c.args);
    // Where nothing was taken, the remaining words must be the entire input, which proves that the
    // cursor did not move.
    EXPECT_EQ(words({cur.pos(), cur.end()}), c.rest);
  }
}

}  // namespace
}  // namespace mistrel::parse
