#include "token/diagnostic.h"

#include <string>

namespace mistrel {

Diagnostic Diagnostic::at(Span span, std::string message) {
  return Diagnostic{std::move(message), span, span};
}

Diagnostic Diagnostic::spanning(Span first, Span last, std::string message) {
  return Diagnostic{std::move(message), first, last};
}

Diagnostic Diagnostic::spanning(TokenRange tokens, std::string message) {
  if (tokens.empty()) return Diagnostic{std::move(message), std::nullopt, std::nullopt};
  // The last entry of a run may sit inside a group; its span still points at
  // the last token the user wrote.
  const Token* last = tokens.begin;
  for (const Token* t = tokens.begin; t < tokens.end; t = next_tree(t)) last = t;
  Span last_span =
      last->is_group()
          ? (last->delimiter() == Delimiter::None && last->size > 0 ? last->span : last->close)
          : last->span;
  Span first_span = tokens.begin->is_group() ? tokens.begin->open : tokens.begin->span;
  return Diagnostic{std::move(message), first_span, last_span};
}

Diagnostic Diagnostic::internal(std::string_view what) {
  std::string m = "internal error in mistrel-derive: ";
  m += what;
  return Diagnostic{std::move(m), std::nullopt, std::nullopt};
}

namespace {

// A string literal holding `text`, with every character that a Rust string
// cannot hold as written escaped.
std::string string_literal(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace

TokenStream Diagnostic::to_compile_error() const {
  Span start = first ? *first : call_site();
  Span end = last ? *last : start;
  TokenStream s;
  s.push_op("::", start);
  s.push_ident("core", start);
  s.push_op("::", start);
  s.push_ident("compile_error", start);
  s.push_punct('!', Spacing::Alone, start);
  size_t g = s.open_group(Delimiter::Brace, end);
  s.push_literal(intern(string_literal(message)), end);
  s.close_group(g, end, end);
  return s;
}

}  // namespace mistrel
