#include "token/vec.h"

#include <gtest/gtest.h>

#include <string_view>

#include "parse/box.h"

namespace mistrel {
namespace {

// Owns a heap value, so that a lost, doubled or leaked element shows up as a
// wrong count or under the sanitizers.
struct Owner {
  static int live;
  parse::Box<int> value;
  explicit Owner(int v) : value(parse::Box<int>::make(v)) { ++live; }
  Owner(Owner&& o) noexcept : value(std::move(o.value)) { ++live; }
  Owner(const Owner& o) : value(parse::Box<int>::make(*o.value)) { ++live; }
  ~Owner() { --live; }
};
int Owner::live = 0;

Vec<int> iota(int n) {
  Vec<int> v;
  for (int i = 0; i < n; ++i) v.push_back(i);
  return v;
}

TEST(Vec, GrowsKeepingEveryElementInOrder) {
  // Across the first allocation, each doubling, and a reserve in between.
  for (int n : {0, 1, 4, 5, 17, 1000}) {
    Vec<int> v = iota(n);
    ASSERT_EQ(v.size(), static_cast<size_t>(n));
    EXPECT_EQ(v.empty(), n == 0);
    EXPECT_GE(v.capacity(), v.size());
    for (int i = 0; i < n; ++i) ASSERT_EQ(v[static_cast<size_t>(i)], i) << n;
    if (n > 0) {
      EXPECT_EQ(v.back(), n - 1);
    }
    v.reserve(v.size() + 100);
    const int* before = v.data();
    for (int i = 0; i < 100; ++i) v.push_back(i);
    EXPECT_EQ(v.data(), before) << "reserve made room for all of them";
  }
}

TEST(Vec, OwningElementsAreMovedCopiedAndFreedOnce) {
  {
    Vec<Owner> v;
    for (int i = 0; i < 40; ++i) v.emplace_back(i);
    EXPECT_EQ(Owner::live, 40);
    Vec<Owner> copy = v;
    EXPECT_EQ(Owner::live, 80);
    Vec<Owner> moved = std::move(v);
    EXPECT_TRUE(v.empty());
    EXPECT_EQ(Owner::live, 80);
    for (size_t i = 0; i < 40; ++i) {
      ASSERT_EQ(*moved[i].value, static_cast<int>(i));
      ASSERT_EQ(*copy[i].value, static_cast<int>(i));
    }
    moved.truncate(10);
    EXPECT_EQ(Owner::live, 50);
    moved.pop_back();
    copy = moved;
    EXPECT_EQ(copy.size(), 9u);
    EXPECT_EQ(Owner::live, 18);
    moved = std::move(copy);
    EXPECT_EQ(Owner::live, 9);
    EXPECT_EQ(*moved.back().value, 8);
    // Nested vectors move their buffers, never their elements.
    Vec<Vec<Owner>> nested;
    for (int i = 0; i < 9; ++i) {
      nested.emplace_back();
      nested.back().emplace_back(i);
    }
    EXPECT_EQ(*nested[8].front().value, 8);
    EXPECT_EQ(Owner::live, 18);
  }
  EXPECT_EQ(Owner::live, 0);
}

TEST(Vec, PushingItsOwnElementSurvivesTheGrowth) {
  Vec<Owner> v;
  v.emplace_back(7);
  for (int i = 0; i < 20; ++i) {
    v.push_back(v.front());            // a copy of an element
    v.push_back(std::move(v.back()));  // the element itself, moved
  }
  ASSERT_EQ(v.size(), 41u);
  for (const Owner& o : v) {
    if (o.value) {
      EXPECT_EQ(*o.value, 7);
    }
  }
  EXPECT_EQ(*v.front().value, 7);
}

TEST(Vec, AppendsARunOfTrivialElements) {
  Vec<std::string_view> v;
  const std::string_view words[] = {"a", "b", "c"};
  v.append(words, words + 3);
  v.append(words, words);  // nothing, not even an allocation
  v.append(words + 1, words + 3);
  ASSERT_EQ(v.size(), 5u);
  EXPECT_EQ(v[3], "b");
  EXPECT_EQ(v.back(), "c");
  Vec<std::string_view> empty;
  Vec<std::string_view> copy = empty;
  EXPECT_TRUE(copy.empty());
  EXPECT_EQ(copy.data(), nullptr);
}

}  // namespace
}  // namespace mistrel
