#pragma once

#include <cstdint>
#include <string_view>

#include "token/maybe.h"
#include "token/token.h"

// What the parser offers the tests and the tools and the derive never needs;
// defined in parse/tools.cpp, which the crate does not ship. Also defined
// there: `type` (parse/parse.h), `Cursor::literal` and `Lookahead`
// (parse/cursor.h).
namespace mistrel::parse {

// The value of an integer literal.

struct IntValue {
  std::string_view digits;  // as written, without prefix, suffix or `_`
  std::string_view suffix;  // `u8`, `usize`, or empty
  // Absent when it does not fit in 64 bits, has a digit its base does not
  // allow (`0b12`), or is negative: `-1` reaches us only from a macro
  // fragment, and keeps its `-` in `digits`.
  Maybe<uint64_t> value;
};
// The value of an integer literal; absent if not an integer literal.
Maybe<IntValue> int_value(const Token& t);

}  // namespace mistrel::parse
