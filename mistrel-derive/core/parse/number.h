#pragma once

#include <string_view>

// How the parser reads the text of a number literal; shared by the literal
// decoders of parse/.
namespace mistrel::parse {

// The value of a hexadecimal digit in either case; 99 for any other character.
int digit_value(char c);

struct Number {
  bool ok = false;  // false when the text is no number
  bool negative = false;
  int base = 10;
  std::string_view digits;  // with `_`, without prefix
  std::string_view suffix;
  bool is_float = false;
};

// Reads `-`? then an integer or float literal's text.
Number read_number(std::string_view text);

}  // namespace mistrel::parse
