/*
 * Turns an integer literal into digits and a 64-bit value, runs a fresh `Grammar` for one type,
 * and builds the "expected ..." message for a failed choice. Each `Lookahead` question passes
 * through `peek_if`, which notes the display name whatever the answer. `error` lists only the
 * names noted so far, so ask about every alternative first.
 */
#include "parse/tools.h"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "parse/cursor.h"
#include "parse/grammar.h"
#include "parse/number.h"
#include "parse/parse.h"

namespace mistrel::parse {

Maybe<IntValue> int_value(const Token& t) {
  if (!t.is_literal()) return {};
  Number n = read_number(t.text);
  if (!n.ok || n.is_float || n.digits.empty()) return {};
  IntValue v;
  v.suffix = n.suffix;
  std::string_view digits = n.digits;
  if (digits.find('_') != std::string_view::npos || n.negative) {
    // Filled with `-`, so a negative value has its sign at index 0 already and its digits start at
    // 1. `1_000` becomes `1000`; the unused tail is cut off by `size`.
    std::string clean(digits.size() + 1, '-');
    size_t size = n.negative ? 1 : 0;
    for (char c : digits) {
      if (c != '_') clean[size++] = c;
    }
    if (size == (n.negative ? 1 : 0)) return {};  // `0x_`
    // `clean` dies with this block, so the view must point at interned text.
    v.digits = intern({clean.data(), size});
  } else {
    v.digits = digits;
  }
  // A negative value has no unsigned reading; `-1` only reaches us from
  // a macro fragment.
  if (n.negative) return v;
  uint64_t value = 0;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  for (char c : v.digits) {
    auto d = static_cast<uint64_t>(digit_value(c));
    if (d >= static_cast<uint64_t>(n.base)) return v;  // `0b102`: the compiler rejects it
    // Tests before multiplying, as the product could wrap. In base 10, 1844674407370955161 may
    // still take a 5 but not a 6.
    if (value > (kMax - d) / static_cast<uint64_t>(n.base)) return v;
    value = value * static_cast<uint64_t>(n.base) + d;
  }
  v.value = value;
  return v;
}

Result<Type> type(Cursor& c, Depth depth, bool allow_plus) {
  Grammar g;
  Type t;
  if (!g.type(c, depth, allow_plus, t)) return std::move(g.error);
  return t;
}

// Null leaves the cursor where it was.
const Token* Cursor::literal() {
  const Token* t = peek();
  if (!t || !t->is_literal()) return nullptr;
  pos_ = t + 1;
  return t;
}

bool Lookahead::peek_punct(std::string_view op, std::string_view display) {
  return peek_if(c_.peek_punct(op), display);
}

// Linear search keeps first-asked order and drops repeats.
bool Lookahead::peek_if(bool holds, std::string_view display) {
  for (std::string_view e : expected_) {
    if (e == display) return holds;
  }
  expected_.push_back(display);
  return holds;
}

bool Lookahead::peek_keyword(std::string_view word, std::string_view display) {
  return peek_if(c_.peek_keyword(word), display);
}

bool Lookahead::peek_string_literal() {
  const Token* t = c_.peek();
  return peek_if(t && is_string_literal(*t), "string literal");
}

Diagnostic Lookahead::error() const {
  if (expected_.empty()) {
    return c_.eof() ? Diagnostic::at(c_.end_span(), "unexpected end of input")
                    : c_.error("unexpected token");
  }
  // "expected A" or "expected one of: A, B".
  Text m = "expected ";
  if (expected_.size() > 1) m += "one of: ";
  for (size_t i = 0; i < expected_.size(); ++i) {
    if (i > 0) m += ", ";
    m += expected_[i];
  }
  return c_.error(m);
}

}  // namespace mistrel::parse
