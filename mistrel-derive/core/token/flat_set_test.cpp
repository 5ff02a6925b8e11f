/*
 * Runs a table of integer inputs through both `sort_unique` and one-by-one insertion, which must
 * agree on a sorted result without duplicates, then checks with string keys what insertion and
 * lookup return.
 */
#include "token/flat_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mistrel {
namespace {

TEST(FlatSet, SortsAnyOrderAndKeepsOneOfEach) {
  struct Case {
    // The row's own line, so a failure in the shared loop names its case.
    int line;
    std::vector<int> in;
    std::vector<int> out;
  };
  const Case cases[] = {
      {__LINE__, {}, {}},
      {__LINE__, {1}, {1}},
      {__LINE__, {3, 1, 2}, {1, 2, 3}},
      // duplicates at both ends and between: every run collapses
      {__LINE__, {2, 2, 1, 3, 1, 3, 3}, {1, 2, 3}},
      // descending and even lengths exercise every step of the heap
      {__LINE__, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
  };
  for (const Case& c : cases) {
    // Sorted in place, so work on a copy: `c.in` is read again below.
    std::vector<int> unique = c.in;
    sort_unique(unique);
    EXPECT_EQ(unique, c.out) << "line " << c.line;
    FlatSet<int> set;
    // For {3, 1, 2}, 1 must land before 3, then 2 between them.
    for (int v : c.in) set.insert(v);
    EXPECT_EQ(std::vector<int>(set.begin(), set.end()), c.out) << "line " << c.line;
  }
}

TEST(FlatSet, InsertAnswersWhetherNewAndFindsByKey) {
  FlatSet<std::string> set;
  EXPECT_TRUE(set.insert("b").second);
  EXPECT_TRUE(set.insert("a").second);
  auto again = set.insert("b");
  EXPECT_FALSE(again.second);
  // A refused insert still yields the equal element.
  EXPECT_EQ(*again.first, "b");
  EXPECT_EQ(set.size(), 2u);
  EXPECT_TRUE(set.contains(std::string("a")));
  EXPECT_FALSE(set.contains(std::string("c")));
  EXPECT_EQ(set.find(std::string("c")), nullptr);
}

}  // namespace
}  // namespace mistrel
