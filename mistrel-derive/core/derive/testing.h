#pragma once

// Helpers for the derive's tests only.

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <string_view>
#include <utility>

#include "derive/ast.h"
#include "derive/unraw.h"
#include "lex/test_host.h"
#include "parse/parse.h"
#include "token/slice.h"
#include "token/token.h"

namespace mistrel::ast {

// The model as a value, or the diagnostic that ended its construction.
inline Result<Input> from_syntax(const parse::DeriveInput& input) {
  Input out;
  if (Result<void> r = from_syntax(input, out); !r) return r.error();
  return out;
}

}  // namespace mistrel::ast

namespace mistrel::derive_testing {

// The next identifier of any kind (`self`, `type`, `r#x`), or "expected
// ident" at the offending token, consuming nothing.
inline Result<unraw::IdentUnraw> parse_ident(parse::Cursor& c) {
  const Token* t = c.peek();
  if (t == nullptr || !t->is_ident()) return c.expected("ident");
  c.next();
  return unraw::IdentUnraw(*t);
}

// Declarations written as Rust text, lexed, parsed and built into the model;
// every stage lives as long as the fixture.
class ModelTest : public ::testing::Test {
 protected:
  const TokenStream& lex(std::string_view text) { return keep(host_.lex(text)); }
  // `tokens`, kept as long as the fixture.
  const TokenStream& keep(TokenStream tokens) { return streams_.emplace_back(std::move(tokens)); }

  // The declaration of `tokens`, or its parse diagnostic.
  Result<const parse::DeriveInput*> try_parse(const TokenStream& tokens) {
    Result<parse::DeriveInput> input = parse::derive_input(tokens, host_.call_site());
    if (!input) return std::move(input).error();
    return &inputs_.emplace_back(*std::move(input));
  }
  // The model of `source`, or the diagnostic of the stage that failed.
  Result<const ast::Input*> try_model(std::string_view source) {
    Result<const parse::DeriveInput*> input = try_parse(lex(source));
    if (!input) return std::move(input).error();
    Result<ast::Input> m = ast::from_syntax(**input);
    if (!m) return std::move(m).error();
    return &models_.emplace_back(*std::move(m));
  }

  // The same, each a test failure when it does not build (nullptr then).
  const parse::DeriveInput* parse(std::string_view source) {
    return expect(try_parse(lex(source)));
  }
  const ast::Input* model(std::string_view source) { return expect(try_model(source)); }
  const ast::Struct* structure(std::string_view source) {
    const ast::Input* m = model(source);
    return m ? m->as_struct() : nullptr;
  }
  const ast::Enum* enumeration(std::string_view source) {
    const ast::Input* m = model(source);
    return m ? m->as_enum() : nullptr;
  }

  // "ok", or the diagnostic that ended parsing or model construction.
  std::string outcome(std::string_view source) { return describe(try_model(source)); }
  template <class T>
  std::string describe(const Result<T>& r) const {
    return r ? "ok" : host_.describe(r.error());
  }
  std::string where(Span s) const { return host_.describe(s); }

  TestHost host_;
  HostScope scope_{host_};
  ArenaScope arena_;

 private:
  template <class T>
  T* expect(Result<T*> r) {
    if (r) return *r;
    ADD_FAILURE() << host_.describe(r.error());
    return nullptr;
  }

  std::deque<TokenStream> streams_;
  std::deque<parse::DeriveInput> inputs_;
  std::deque<ast::Input> models_;
};

// One row of a table of inputs and what each comes to: a diagnostic, "ok".
struct Expected {
  int line;
  std::string_view input;
  std::string_view expected;
};

// Checks `outcome(row.input)` against every row of `cases`.
template <class F>
void expect_each(Slice<const Expected> cases, F&& outcome) {
  for (const Expected& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(outcome(c.input), c.expected);
  }
}

}  // namespace mistrel::derive_testing
