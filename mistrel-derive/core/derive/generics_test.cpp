/*
 * Parses small struct items from source text and checks which field types mention a type parameter
 * and what where clause comes out. The table tests run each row as parse, query, compare, and a
 * null parse result stops the test before it is dereferenced. The later tests render the clause in
 * the same way but then index into the output tokens and compare spans, because text equality
 * alone cannot tell a user's token from a generated one.
 */
#include "derive/generics.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "derive/testing.h"
#include "lex/test_host.h"
#include "parse/parse.h"

namespace mistrel::generics {
namespace {

class GenericsTest : public derive_testing::ModelTest {};

TEST_F(GenericsTest, IntersectsOnlyThroughPaths) {
  struct Case {
    // Filled with `__LINE__`, so that the trace of a failing check points at its row and not at
    // the shared loop.
    int line;
    std::string_view type;
    bool mentions;
  };
  const Case cases[] = {
      {__LINE__, "T", true},
      {__LINE__, "Option<T>", true},
      {__LINE__, "Vec<Box<T>>", true},
      {__LINE__, "T::Err", true},
      {__LINE__, "<T as Trait>::Out", true},
      {__LINE__, "<u8 as Trait<T>>::Out", true},  // the trait's arguments are a segment's
      {__LINE__, "std::result::Result<u8, T>", true},
      {__LINE__, "Map<Item = T>", false},  // associated-type arguments are skipped
      {__LINE__, "&'a T", false},          // not looked into
      {__LINE__, "(T,)", false},
      {__LINE__, "[T; 2]", false},
      {__LINE__, "Box<dyn Trait<T>>", false},
      {__LINE__, "fn(T)", false},
      {__LINE__, "Box<dyn Fn(T)>", false},
      {__LINE__, "u8", false},
      {__LINE__, "x::T", false},  // only a first segment names a parameter
      {__LINE__, "T<u8>", false},
      {__LINE__, "Buf<N>", false},  // a const parameter never counts
      {__LINE__, "Ref<'a>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The item declares a lifetime, a type and a const parameter, so the rows using `'a` and `N`
    // show that only `T` is collected. For `Option<T>` the field reads `f: Option<T>`.
    const parse::DeriveInput* input =
        parse("struct S<'a, T, const N: usize> { f: " + std::string(c.type) + " }");
    ASSERT_NE(input, nullptr);
    ParamsInScope scope(input->generics);
    EXPECT_EQ(scope.intersects(input->fields.fields[0].ty), c.mentions);
  }
}

TEST_F(GenericsTest, AugmentsTheWhereClause) {
  struct Insert {
    std::string_view ty, bound;
  };
  struct Case {
    int line;
    std::string_view item;
    // Applied in order before rendering. In the first row four inserts give two predicates: `T`
    // collects Display and then Debug, `U` gets Debug, and the last insert repeats a known pair
    // and adds nothing.
    std::vector<Insert> inserts;
    std::string_view where;
  };
  const Case cases[] = {
      {__LINE__,
       "struct E<T, U> where U: Clone {}",
       {{"T", "::core::fmt::Display"},
        {"U", "::core::fmt::Debug"},
        {"T", "::core::fmt::Debug"},
        {"T", "::core::fmt::Display"}},
       "where U: Clone, T: ::core::fmt::Display + ::core::fmt::Debug, U: ::core::fmt::Debug"},
      // Types keep the order of their first insertion, not alphabetical order.
      {__LINE__, "struct E<A, B> {}", {{"B", "X"}, {"A", "Y"}}, "where B: X, A: Y"},
      {__LINE__, "struct E<T> {}", {}, ""},
      {__LINE__, "struct E<T> where {}", {}, ""},  // no predicate, no `where`
      {__LINE__, "struct E<T> where {}", {{"T", "X"}}, "where T: X"},
      // The user's trailing comma separates; it stays when nothing is added.
      {__LINE__, "struct E<T> where T: Clone, {}", {{"T", "X"}}, "where T: Clone, T: X"},
      {__LINE__, "struct E<T> where T: Clone, {}", {}, "where T: Clone,"},
      {__LINE__, "struct E<T> where T: Clone {}", {}, "where T: Clone"},
      {__LINE__,
       "struct E<'a, T> {}",
       {{"&'a T", "'static"}, {"Vec<T>", "X + Y"}},
       "where &'a T: 'static, Vec<T>: X + Y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const parse::DeriveInput* input = parse(c.item);
    ASSERT_NE(input, nullptr);
    InferredBounds bounds;
    for (const Insert& i : c.inserts) bounds.insert(lex(i.ty).range(), lex(i.bound).range());
    TokenStream out;
    bounds.augment_where_clause(input->generics, out);
    // Only the text is compared here; the two tests below cover the spans.
    EXPECT_EQ(to_string(out), c.where);
  }
}

TEST_F(GenericsTest, InsertedTokensKeepSpansAndAddedOnesAreAtTheCallSite) {
  const parse::DeriveInput* input = parse("struct E<T> {}");
  ASSERT_NE(input, nullptr);
  InferredBounds bounds;
  // The same type and bound from two places are one entry; the first is kept.
  const TokenStream& first = lex("T");
  bounds.insert(first.range(), lex("X").range());
  // The leading spaces shift the columns but not the text, so had this pair replaced the first
  // one, the spans checked below would differ.
  bounds.insert(lex("  T").range(), lex("  X").range());
  // The same type again with a new bound: no second predicate, but `+` and the trait's path joined
  // to the existing one.
  bounds.insert(first.range(), attr::Trait::Debug);
  TokenStream out;
  bounds.augment_where_clause(input->generics, out);
  // Asserted, not just expected, since the fixed indices below rely on this exact token order:
  // `where`, `T`, `:`, `X`, `+`.
  ASSERT_EQ(to_string(out), "where T: X + ::core::fmt::Debug");
  EXPECT_EQ(host_.describe(out.at(0).span), "call site");  // where
  EXPECT_EQ(host_.describe(out.at(1).span), host_.describe(first.begin()->span));
  EXPECT_EQ(host_.describe(out.at(2).span), "call site");  // :
  EXPECT_EQ(host_.describe(out.at(3).span), "1:1-1:1");    // X, the first one inserted
  EXPECT_EQ(host_.describe(out.at(4).span), "call site");  // +
}

TEST_F(GenericsTest, KeepsTheUsersWhereClauseAsWritten) {
  const parse::DeriveInput* input = parse("struct E<T> where T: Clone {}");
  ASSERT_NE(input, nullptr);
  InferredBounds bounds;
  bounds.insert(lex("T").range(), lex("X").range());
  TokenStream out;
  bounds.augment_where_clause(input->generics, out);
  // `struct E<T> ` takes 12 columns, so the keyword starts at column 13. The clause has no
  // trailing comma, which is why a generated one follows `where T : Clone` at index 4.
  EXPECT_EQ(host_.describe(out.at(0).span), "1:13-1:17");  // the user's `where`
  EXPECT_EQ(host_.describe(out.at(4).span), "call site");  // the separating comma
}

}  // namespace
}  // namespace mistrel::generics
