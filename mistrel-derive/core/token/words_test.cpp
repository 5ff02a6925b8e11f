#include "token/words.h"

#include <gtest/gtest.h>

#include <string_view>

namespace mistrel::words {
namespace {

// Checked here rather than in the header, which every shipped source parses.
constexpr bool words_are_sorted() {
  for (size_t i = 1; i < kWordCount; ++i) {
    if (!(kWords[i - 1].text < kWords[i].text)) return false;
  }
  return true;
}
static_assert(words_are_sorted(), "kWords is searched by halves: keep it sorted");

constexpr bool operators_are_longest_first() {
  for (size_t i = 1; i < kOperatorCount; ++i) {
    if (kOperators[i - 1].text.size() < kOperators[i].text.size()) return false;
  }
  return true;
}
static_assert(operators_are_longest_first(), "a shorter operator would hide a longer one");

TEST(Words, KindsOfEachEdition) {
  struct Case {
    int line;
    std::string_view word;
    uint8_t kinds;
  };
  const Case cases[] = {
      {__LINE__, "match", kStrict | kExprNext},
      {__LINE__, "fn", kStrict},
      {__LINE__, "self", kStrict | kNeverRaw},  // a path keyword
      {__LINE__, "Self", kStrict | kNeverRaw},  // case matters: `Self` is not `self`
      {__LINE__, "_", kNeverRaw},               // not a keyword, yet never raw
      {__LINE__, "yield", kReserved},
      {__LINE__, "dyn", kEdition2018},
      {__LINE__, "gen", kEdition2024},
      {__LINE__, "union", 0},  // weak: an ordinary name
      {__LINE__, "abc", 0},    // sorts between the first words
      {__LINE__, "zz", 0},     // past the last word
      {__LINE__, "", 0},
      {__LINE__, "matches", 0},  // a keyword's prefix is no keyword
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(kinds(c.word), c.kinds);
  }
  // Every word is found, with its own kinds.
  for (const Word& w : kWords) {
    SCOPED_TRACE(w.text);
    EXPECT_EQ(kinds(w.text), w.kinds);
  }
}

TEST(Words, CompoundOperators) {
  struct Case {
    int line;
    std::string_view text;
    bool compound;
  };
  const Case cases[] = {
      {__LINE__, "::", true},  {__LINE__, "<<=", true}, {__LINE__, "..", true},
      {__LINE__, "<", false},  // one character is never compound
      {__LINE__, "<-", false}, {__LINE__, "=<", false}, {__LINE__, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(is_compound_operator(c.text), c.compound);
  }
}

}  // namespace
}  // namespace mistrel::words
