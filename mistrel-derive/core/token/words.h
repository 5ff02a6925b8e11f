#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

// Rust's keywords, reserved words and operators, each written once. The
// parser, the lexer, the printer and the derive ask here rather than keep
// lists of their own.
namespace mistrel::words {

// What a word is to the language; a word may be several of these.
enum Kind : uint8_t {
  kStrict = 1 << 0,       // a keyword in every edition: `fn`, `match`, `self`
  kReserved = 1 << 1,     // reserved in every edition, for later: `abstract`, `yield`
  kEdition2018 = 1 << 2,  // a keyword from edition 2018 on: `async`, `await`, `dyn`, `try`
  kEdition2024 = 1 << 3,  // reserved from edition 2024 on: `gen`
  kNeverRaw = 1 << 4,     // has no raw form (`r#self` does not lex): `_` and the path keywords
  kExprNext = 1 << 5,     // an expression follows it: `if x`, `return x`, `for p in x`
};

struct Word {
  std::string_view text;
  uint8_t kinds;
};

// Sorted by text, for a binary search (words_test.cpp checks the order).
// Weak keywords (`union`, `macro_rules`, `raw`, `safe`) are ordinary
// identifiers where the derive meets them, and are not here.
inline constexpr Word kWords[] = {
    {"Self", kStrict | kNeverRaw},
    {"_", kNeverRaw},
    {"abstract", kReserved},
    {"as", kStrict},
    {"async", kEdition2018},
    {"await", kEdition2018},
    {"become", kReserved},
    {"box", kReserved},
    {"break", kStrict},
    {"const", kStrict},
    {"continue", kStrict},
    {"crate", kStrict | kNeverRaw},
    {"do", kReserved},
    {"dyn", kEdition2018},
    {"else", kStrict},
    {"enum", kStrict},
    {"extern", kStrict},
    {"false", kStrict},
    {"final", kReserved},
    {"fn", kStrict},
    {"for", kStrict},
    {"gen", kEdition2024},
    {"if", kStrict | kExprNext},
    {"impl", kStrict},
    {"in", kStrict | kExprNext},
    {"let", kStrict},
    {"loop", kStrict},
    {"macro", kReserved},
    {"match", kStrict | kExprNext},
    {"mod", kStrict},
    {"move", kStrict},
    {"mut", kStrict},
    {"override", kReserved},
    {"priv", kReserved},
    {"pub", kStrict},
    {"ref", kStrict},
    {"return", kStrict | kExprNext},
    {"self", kStrict | kNeverRaw},
    {"static", kStrict},
    {"struct", kStrict},
    {"super", kStrict | kNeverRaw},
    {"trait", kStrict},
    {"true", kStrict},
    {"try", kEdition2018},
    {"type", kStrict},
    {"typeof", kReserved},
    {"unsafe", kStrict},
    {"unsized", kReserved},
    {"use", kStrict},
    {"virtual", kReserved},
    {"where", kStrict},
    {"while", kStrict | kExprNext},
    {"yield", kReserved},
};

inline constexpr size_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);

// The kinds of the identifier `word`, written without `r#` (a raw
// identifier is never a keyword); 0 for an ordinary name.
//   kinds("match") == (kStrict | kExprNext), kinds("union") == 0
uint8_t kinds(std::string_view word);

// Whether `word` is of any of the kinds in `mask`: `is(w, kStrict | kReserved)`.
inline bool is(std::string_view word, uint8_t mask) { return (kinds(word) & mask) != 0; }

// The operators that joint punctuation spells, longest first, so that the
// first one a run of punctuation begins with is the whole operator (checked
// in words_test.cpp). Binary operators join two operands, compound
// assignments included (`a <<= b`); `=` is left out, being an assignment or
// a binding more than an operator.
struct Operator {
  std::string_view text;
  bool binary;
};

inline constexpr Operator kOperators[] = {
    {"<<=", true}, {">>=", true}, {"...", false}, {"..=", false}, {"::", false}, {"->", false},
    {"=>", false}, {"==", true},  {"!=", true},   {"<=", true},   {">=", true},  {"&&", true},
    {"||", true},  {"+=", true},  {"-=", true},   {"*=", true},   {"/=", true},  {"%=", true},
    {"^=", true},  {"&=", true},  {"|=", true},   {"<<", true},   {">>", true},  {"..", false},
    {"+", true},   {"-", true},   {"*", true},    {"/", true},    {"%", true},   {"^", true},
    {"&", true},   {"|", true},   {"<", true},    {">", true},
};

inline constexpr size_t kOperatorCount = sizeof(kOperators) / sizeof(kOperators[0]);

// Whether `text` is one operator of two or three characters: `::`, `<<=`.
bool is_compound_operator(std::string_view text);

// Whether `text` is one of `list`: `one_of(w, {"if", "while"})`, one call
// rather than a comparison inlined for each entry.
bool one_of(std::string_view text, std::initializer_list<std::string_view> list);

}  // namespace mistrel::words
