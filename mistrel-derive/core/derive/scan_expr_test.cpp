/*
 * Checks where scan_expr leaves the cursor, one short Rust fragment at a time. The fixture lexes
 * the fragment, runs the scan and turns the outcome into a string: the tokens still unread, or the
 * diagnostic. A single table pairs sources with such strings, so successes and failures are
 * compared in the same way.
 */
#include "derive/scan_expr.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "lex/test_host.h"
#include "parse/testing.h"

namespace mistrel::scan_expr {
namespace {

class ScanExprTest : public ::testing::Test {
 protected:
  // "stops at: , rest" (what is left), or the diagnostic.
  std::string scan(std::string_view source) {
    TokenStream tokens = parse::testing::lex_fragments(host_, source);
    // The call-site span is what an error at the end of the tokens reports: `if x` runs out before
    // its block and gives "call site ...", while `if x, d` fails at the comma and gives 1:5.
    parse::Cursor c(tokens.range(), host_.call_site());
    Result<void> r = scan_expr(c);
    // The position is not examined after a failure, because the cursor may then stand anywhere.
    if (!r) return host_.describe(r.error());
    // The words are joined by single spaces whatever the source spacing was, so `-1, !x, d` leaves
    // ", ! x , d".
    std::string rest = parse::testing::words(TokenRange{c.pos(), c.end()});
    return rest.empty() ? "stops at:" : "stops at: " + rest;
  }

  TestHost host_;
  // Takes host_ by reference, so it must be declared after it; members are destroyed in reverse
  // order, which ends the scope before the host.
  HostScope scope_{host_};
  ArenaScope arena_;
};

TEST_F(ScanExprTest, StopsAtTheCommaAfterOneExpression) {
  struct Case {
    int line;
    std::string_view source;
    std::string_view outcome;
  };
  // Spans start again at 1:1 for each row although the rows share one host_. In `a b` the operand
  // `a` is complete and `b` neither continues it nor is a comma, so the error stands at column 3.
  const Case cases[] = {
      {__LINE__, "a.b(c), d", "stops at: , d"},
      {__LINE__, "if x { 1 } else { 2 }, d", "stops at: , d"},
      {__LINE__, "if a { 1 } else if b { 2 } else { 3 }, d", "stops at: , d"},
      {__LINE__, "match v { _ => 0 }, d", "stops at: , d"},
      // with no condition open, a brace after a path is a struct literal
      {__LINE__, "S { a: 1 }, d", "stops at: , d"},
      // commas of closure parameters and generic arguments are the
      // expression's own
      {__LINE__, "|a, b| a + b, d", "stops at: , d"},
      {__LINE__, "HashMap::<K, V>::new(), d", "stops at: , d"},
      {__LINE__, "Vec<u8>::new(), d", "stops at: , d"},
      {__LINE__, "x as u8 + 1, d", "stops at: , d"},
      {__LINE__, "&raw const x, d", "stops at: , d"},
      {__LINE__, "&mut *p, d", "stops at: , d"},
      {__LINE__, "-1, !x, d", "stops at: , ! x , d"},
      {__LINE__, "..", "stops at:"},
      {__LINE__, "a..=b, d", "stops at: , d"},
      {__LINE__, "a.., d", "stops at: , d"},
      {__LINE__, "x?.y, d", "stops at: , d"},
      {__LINE__, "fut.await, d", "stops at: , d"},
      {__LINE__, "t.0.1, d", "stops at: , d"},
      {__LINE__, "v.iter::<u8>().len(), d", "stops at: , d"},
      {__LINE__, "'outer: loop { break 'outer 5 }, d", "stops at: , d"},
      {__LINE__, "for x in it { }, d", "stops at: , d"},
      {__LINE__, "while let Some(x) = it.next() { }, d", "stops at: , d"},
      {__LINE__, "if let Some(x) = y { x } else { 0 }, d", "stops at: , d"},
      {__LINE__, "move || 1, d", "stops at: , d"},
      {__LINE__, "async move { 1 }, d", "stops at: , d"},
      {__LINE__, "for<'a> |x: &'a u8| *x, d", "stops at: , d"},
      {__LINE__, "|x| -> u8 { x }, d", "stops at: , d"},
      {__LINE__, "#[attr] x, d", "stops at: , d"},
      {__LINE__, "x = 5, d", "stops at: , d"},
      {__LINE__, "a == b && c != d, d", "stops at: , d"},
      {__LINE__, "m!(x), d", "stops at: , d"},
      {__LINE__, "<T as Tr>::f(), d", "stops at: , d"},
      {__LINE__, "return, d", "stops at: , d"},
      {__LINE__, "break, d", "stops at: , d"},
      {__LINE__, "continue 'a, d", "stops at: , d"},
      {__LINE__, "unsafe { f() }, d", "stops at: , d"},
      {__LINE__, "true, d", "stops at: , d"},
      // a macro fragment is one operand, whatever it holds
      {__LINE__, "__open a, b __close + 1, d", "stops at: , d"},
      // shapes it does not know, and the parser's own diagnostics
      {__LINE__, "a; b", "1:2-1:2 unsupported expression"},
      {__LINE__, "if x", "call site unsupported expression"},
      {__LINE__, "if x, d", "1:5-1:5 unsupported expression"},
      {__LINE__, "a b", "1:3-1:3 unsupported expression"},
      {__LINE__, "x as, d", "1:5-1:5 expected type"},
      {__LINE__, "", "call site unexpected end of input, expected identifier"},
  };
  for (const Case& c : cases) {
    // Adds the row's own source line to a failure message, since the expectation below has the
    // same line for the whole table.
    SCOPED_TRACE(c.line);
    EXPECT_EQ(scan(c.source), c.outcome);
  }
}

}  // namespace
}  // namespace mistrel::scan_expr
