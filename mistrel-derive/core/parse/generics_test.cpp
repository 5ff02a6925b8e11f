/*
 * Tests how a derive input's generic parameters and where clause are read, and how they split into
 * the pieces of an impl header. Most tests lex a source string, run derive_input on it and inspect
 * the resulting Generics; the where clause test drives Grammar with a Cursor instead. Token
 * streams are compared as words joined by spaces, so source layout does not count. Failures are
 * compared as a span, written line:column-line:column, and a message.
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

using testing::error_of;
using testing::expect_diagnostics;
using testing::FailureCase;
using testing::rendered;
using testing::words;

// An empty expected string means that the split must add no token, not even an empty pair of angle
// brackets.
TEST(ParseGenerics, SplitForAnImplHeader) {
  struct Case {
    int line;
    std::string_view source;
    std::string_view impl_generics, ty_generics, where_clause;
  };
  // Lifetimes move to the front while each group keeps its source order. The impl split drops
  // defaults but keeps attributes and bounds, and the type split keeps names alone: `const J: u8 =
  // N` becomes `const J: u8` in one and `J` in the other.
  const Case cases[] = {
      {__LINE__, "struct S;", "", "", ""},
      {__LINE__, "struct S<>;", "", "", ""},  // nothing at all without parameters
      {__LINE__, "struct S<'a, T: Display = String, const N: usize = 3> where T: Clone {}",
       "<'a, T: Display, const N: usize>", "<'a, T, N>", "where T: Clone"},
      {__LINE__, "struct S<T, 'a: 'b, U, 'b>(T);", "<'a: 'b, 'b, T, U>", "<'a, 'b, T, U>",
       ""},  // lifetimes first
      {__LINE__, "struct S<#[cfg(x)] T: ?Sized + for<'a> Fn(&'a T) + 'static> {}",
       "<#[cfg(x)] T: ?Sized + for<'a> Fn(&'a T) + 'static>", "<T>", ""},
      {__LINE__,
       "struct S<T = Vec<Vec<u8>>, const M: i8 = -1, const K: u8 = {N + 1}, const J: u8 = N>;",
       "<T, const M: i8, const K: u8, const J: u8>", "<T, M, K, J>", ""},
      {__LINE__, "struct S<T: > where T: {}", "<T: >", "<T>", "where T:"},  // empty bounds
      {__LINE__, "struct S<T>(T) where T: Copy;", "<T>", "<T>", "where T: Copy"},
      {__LINE__, "struct S<T> where T: Clone, {}", "<T>", "<T>", "where T: Clone,"},
      {__LINE__, "struct S<T> where {}", "<T>", "<T>", ""},  // a where clause without predicates
      {__LINE__, "enum E<'a> where 'a: 'static { A }", "<'a>", "<'a>", "where 'a: 'static"},
      {__LINE__, "struct S<T> where __open &'a T __close: X {}", "<T>", "<T>",
       "where __open &'a T __close: X"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TestHost host;
    HostScope scope(host);
    // The last row marks a stretch with `__open` and `__close`, and the where clause must come
    // back with that stretch in place.
    TokenStream s = testing::lex_fragments(host, c.source);
    Result<DeriveInput> d = derive_input(s, host.call_site());
    ASSERT_TRUE(d) << host.describe(d.error());
    // Fresh for each row, as the split functions append.
    TokenStream impl, ty, where;
    impl_generics(d->generics, impl);
    ty_generics(d->generics, ty);
    where_clause_tokens(d->generics, where);
    EXPECT_EQ(words(impl), rendered(host, c.impl_generics));
    EXPECT_EQ(words(ty), rendered(host, c.ty_generics));
    EXPECT_EQ(words(where), rendered(host, c.where_clause));
  }
}

// The type parameter is written first, so moving the lifetime ahead makes the columns run 25, 26
// and then back to 10. The angle brackets keep their source spans too. The default at columns 19
// to 22 leaves no span, and the source's own comma at column 23 is not reused.
TEST(ParseGenerics, SplitKeepsTheUsersSpans) {
  TestHost host;
  HostScope scope(host);
  TokenStream s = host.lex("struct S<T: Clone = u8, 'a>;");
  Result<DeriveInput> d = derive_input(s, host.call_site());
  ASSERT_TRUE(d);
  TokenStream impl;
  impl_generics(d->generics, impl);
  std::string spans;
  for (const Token* t = impl.begin(); t < impl.end(); ++t) spans += host.describe(t->span) + "; ";
  // `<` `'` `a` `,` `T` `:` `Clone` `>`: the separator is ours.
  EXPECT_EQ(spans,
            "1:9-1:9; 1:25-1:25; 1:26-1:26; call site; 1:10-1:10; 1:11-1:11; 1:13-1:17; "
            "1:27-1:27; ");
}

TEST(ParseGenerics, Parameters) {
  TestHost host;
  HostScope scope(host);
  TokenStream s = host.lex("struct S<#[a] 'a: 'b, T, const N: usize> {}");
  Result<DeriveInput> d = derive_input(s, host.call_site());
  ASSERT_TRUE(d);
  const Generics& g = d->generics;
  ASSERT_EQ(g.params.size(), 3u);
  EXPECT_EQ(g.params[0].kind, GenericParam::Kind::Lifetime);
  EXPECT_EQ(g.params[0].attrs.size(), 1u);
  EXPECT_EQ(g.params[0].ident->text, "a");
  EXPECT_EQ(g.params[0].lifetime.name(), "a");
  // A lifetime is two tokens, `'` and `a`, and `ident` is the second. `tokens` covers the whole
  // parameter, from its attribute to its last bound.
  EXPECT_EQ(words(g.params[0].tokens), "# [ a ] ' a : ' b");
  EXPECT_EQ(g.params[1].kind, GenericParam::Kind::Type);
  EXPECT_EQ(g.params[2].kind, GenericParam::Kind::Const);
  EXPECT_EQ(g.params[2].ident->text, "N");
  EXPECT_TRUE(g.has_type_params());
  EXPECT_TRUE(g.has_lifetime_params());

  struct Case {
    int line;
    std::string_view source;
    bool types, lifetimes;
  };
  const Case cases[] = {
      {__LINE__, "struct S;", false, false},
      {__LINE__, "struct S<const N: u8>;", false, false},  // a const is no type parameter
      {__LINE__, "struct S<'a>;", false, true},
      {__LINE__, "struct S<T>;", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TokenStream t = host.lex(c.source);
    Result<DeriveInput> parsed = derive_input(t, host.call_site());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->generics.has_type_params(), c.types);
    EXPECT_EQ(parsed->generics.has_lifetime_params(), c.lifetimes);
  }
}

TEST(ParseGenerics, WherePredicates) {
  TestHost host;
  HostScope scope(host);
  // A `+` joins bounds within one predicate and `for<'a>` belongs to the predicate it opens, so
  // this makes four predicates.
  TokenStream s =
      host.lex("where T: Clone + 'a, for<'a> &'a T: Debug, 'a: 'b + 'c, <T as A>::B: ?Sized, {}");
  Cursor c(s, host.call_site());
  Grammar g;
  Maybe<WhereClause> w;
  ASSERT_TRUE(g.where_clause(c, w)) << host.describe(g.error);
  // where_clause also answers true when there is no clause, so its success alone does not allow
  // reading `w`.
  ASSERT_TRUE(w);
  std::vector<std::string> predicates;
  for (const WherePredicate& p : w->predicates) predicates.push_back(words(p.tokens));
  EXPECT_EQ(predicates, (std::vector<std::string>{
                            rendered(host, "T: Clone + 'a"),
                            rendered(host, "for<'a> &'a T: Debug"),
                            rendered(host, "'a: 'b + 'c"),
                            rendered(host, "<T as A>::B: ?Sized"),
                        }));
  EXPECT_TRUE(w->trailing_comma);
  EXPECT_EQ(w->where_token->text, "where");
  EXPECT_TRUE(c.peek()->is_group(Delimiter::Brace));  // the body is not the clause's

  TokenStream none = host.lex("{}");
  Cursor n(none, host.call_site());
  Maybe<WhereClause> absent;
  ASSERT_TRUE(g.where_clause(n, absent));
  EXPECT_FALSE(absent);
}

TEST(ParseGenerics, Failures) {
  // An empty diagnostic means that the source must parse. A missing token is reported at the token
  // found in its place: `<T U>` points at `U` in column 12. Lifetime bounds may be empty, so `'a:
  // T` is refused for what follows the bounds, not for a bad bound. When the input runs out, the
  // end span is reported instead.
  const FailureCase cases[] = {
      {__LINE__, "struct S<T U> {}", "1:12-1:12 expected one of: `,`, `>`"},
      {__LINE__, "struct S<1> {}", "1:10-1:10 expected one of: lifetime, identifier, `const`"},
      {__LINE__, "struct S<const N> {}", "1:17-1:17 expected `:`"},
      {__LINE__, "struct S<const fn: u8> {}", "1:16-1:17 expected identifier"},
      {__LINE__, "struct S<'a: T> {}", "1:14-1:14 expected one of: `,`, `>`"},
      {__LINE__, "struct S<T: Clone +> {}", ""},  // a trailing `+` is fine
      {__LINE__, "struct S<T> where T {}", "1:21-1:22 expected `:`"},
      {__LINE__, "struct S<T> where T: Clone Copy {}", "1:28-1:31 expected one of: `{`, `;`"},
      {__LINE__, "struct S<T> where 'a {}", "1:22-1:23 expected `:`"},
      {__LINE__, "struct S<T> where for<'a T: X {}", "1:26-1:26 expected one of: `,`, `>`"},
      {__LINE__, "struct S<T", "call site unexpected end of input, expected one of: `,`, `>`"},
  };
  expect_diagnostics(cases, [](TokenRange s, Span end) { return error_of(derive_input(s, end)); });
}

}  // namespace
}  // namespace mistrel::parse
