/*
 * Checks which types count as mentioning a parameter, and what where clause comes out of a series
 * of inserts. The table tests parse a small item for each row, run the code on it and compare the
 * answer, with the row's source line in the trace. The last two tests look at token spans, because
 * two streams can print alike and still point at different places in the user's source.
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

// `Vec<Box<T>>` takes two nested calls: neither `Vec` nor `Box` is a parameter, and the innermost
// `T` then matches by name.
TEST_F(GenericsTest, IntersectsOnlyThroughPaths) {
  struct Case {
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
    // The header declares a lifetime, a type and a const parameter, but ParamsInScope records only
    // the type parameter, so `T` is the one name that can match.
    const parse::DeriveInput* input =
        parse("struct S<'a, T, const N: usize> { f: " + std::string(c.type) + " }");
    ASSERT_NE(input, nullptr);
    ParamsInScope scope(input->generics);
    EXPECT_EQ(scope.intersects(input->fields.fields[0].ty), c.mentions);
  }
}

TEST_F(GenericsTest, AugmentsTheWhereClause) {
  // Bound has no enumerators for the formatting traits; it shares their attr::Trait values below
  // Error, so such a bound is written as a cast.
  constexpr Bound kDebug = static_cast<Bound>(attr::Trait::Debug);
  constexpr Bound kDisplay = static_cast<Bound>(attr::Trait::Display);
  struct Insert {
    std::string_view ty;
    Bound bound;
  };
  struct Case {
    int line;
    std::string_view item;
    std::vector<Insert> inserts;
    std::string_view where;
  };
  // In the first row the inserts make entry 0 for `T` and entry 1 for `U`; the third adds Debug to
  // entry 0, and the fourth repeats a pair already held and is dropped. Output goes entry by
  // entry, so both bounds of `T` print before `U`.
  const Case cases[] = {
      {__LINE__,
       "struct E<T, U> where U: Clone {}",
       {{"T", kDisplay}, {"U", kDebug}, {"T", kDebug}, {"T", kDisplay}},
       "where U: Clone, T: ::core::fmt::Display + ::core::fmt::Debug, U: ::core::fmt::Debug"},
      // Types keep the order of their first insertion, not alphabetical order;
      // so do the bounds of one type.
      {__LINE__,
       "struct E<A, B> {}",
       {{"B", kDisplay}, {"A", kDebug}, {"B", kDebug}},
       "where B: ::core::fmt::Display + ::core::fmt::Debug, A: ::core::fmt::Debug"},
      {__LINE__, "struct E<T> {}", {}, ""},
      {__LINE__, "struct E<T> where {}", {}, ""},  // no predicate, no `where`
      {__LINE__, "struct E<T> where {}", {{"T", kDebug}}, "where T: ::core::fmt::Debug"},
      // The user's trailing comma separates; it stays when nothing is added.
      {__LINE__,
       "struct E<T> where T: Clone, {}",
       {{"T", kDebug}},
       "where T: Clone, T: ::core::fmt::Debug"},
      {__LINE__, "struct E<T> where T: Clone, {}", {}, "where T: Clone,"},
      {__LINE__, "struct E<T> where T: Clone {}", {}, "where T: Clone"},
      // The error bounds, and every formatting trait.
      {__LINE__,
       "struct E<'a, T> {}",
       {{"&'a T", Bound::Error}, {"Vec<T>", Bound::ErrorStatic}, {"Vec<T>", Bound::Error}},
       "where &'a T: ::mistrel::__private18::Error, Vec<T>: ::mistrel::__private18::Error + "
       "'static + ::mistrel::__private18::Error"},
      {__LINE__,
       "struct E<T> {}",
       {{"T", static_cast<Bound>(attr::Trait::UpperExp)},
        {"T", static_cast<Bound>(attr::Trait::Pointer)}},
       "where T: ::core::fmt::UpperExp + ::core::fmt::Pointer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const parse::DeriveInput* input = parse(c.item);
    ASSERT_NE(input, nullptr);
    InferredBounds bounds;
    // insert keeps a borrowed range, so the tokens must stay alive past this statement, until
    // augment_where_clause has copied them.
    for (const Insert& i : c.inserts) bounds.insert(lex(i.ty).range(), i.bound);
    TokenStream out;
    bounds.augment_where_clause(input->generics, out);
    EXPECT_EQ(to_string(out), c.where);
  }
}

TEST_F(GenericsTest, InsertedTokensKeepSpansAndAddedOnesAreAtTheCallSite) {
  const parse::DeriveInput* input = parse("struct E<T> {}");
  ASSERT_NE(input, nullptr);
  InferredBounds bounds;
  // The same type from two places is one entry; the first is kept.
  const TokenStream& first = lex("T");
  // The leading blanks shift the token, so the two types agree in text but not in span, and the
  // check on token 1 can tell which was kept.
  const TokenStream& second = lex("  T");
  bounds.insert(first.range(), Bound::Error);
  bounds.insert(second.range(), Bound::Error);
  // Lookup goes by rendered text, so this second range still adds its bound to the entry made from
  // the first.
  bounds.insert(second.range(), attr::Trait::Debug);
  TokenStream out;
  bounds.augment_where_clause(input->generics, out);
  ASSERT_EQ(to_string(out), "where T: ::mistrel::__private18::Error + ::core::fmt::Debug");
  EXPECT_EQ(host_.describe(out.at(0).span), "call site");  // where
  EXPECT_EQ(host_.describe(out.at(1).span), host_.describe(first.begin()->span));
  for (size_t i = 2; i < out.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(host_.describe(out.at(i).span), "call site");  // `:` and the bounds
  }
}

TEST_F(GenericsTest, KeepsTheUsersWhereClauseAsWritten) {
  const parse::DeriveInput* input = parse("struct E<T> where T: Clone {}");
  ASSERT_NE(input, nullptr);
  InferredBounds bounds;
  const TokenStream& ty = lex("T");
  bounds.insert(ty.range(), Bound::Error);
  TokenStream out;
  bounds.augment_where_clause(input->generics, out);
  // `where` fills columns 13 to 17 of the item, counted from 1 with the last one included.
  EXPECT_EQ(host_.describe(out.at(0).span), "1:13-1:17");  // the user's `where`
  // Tokens 0 to 3 are the user's `where`, `T`, `:` and `Clone`, so index 4 is the first one added.
  EXPECT_EQ(host_.describe(out.at(4).span), "call site");  // the separating comma
}

}  // namespace
}  // namespace mistrel::generics
