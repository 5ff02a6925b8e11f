#include "token/diagnostic.h"

namespace mistrel {

Diagnostic Diagnostic::spanning(Span first, Span last, std::string_view message) {
  return Diagnostic{intern(message), first, last};
}

Diagnostic Diagnostic::spanning(TokenRange tokens, std::string_view message) {
  // Groups that run past the end were seen through by a cursor: their
  // contents count, their delimiters do not.
  const Token* first = nullptr;
  const Token* last = nullptr;
  for (const Token* t = tokens.begin; t < tokens.end;) {
    if (t->is_group() && t + t->size >= tokens.end) {
      ++t;
      continue;
    }
    if (!first) first = t;
    last = t;
    t = next_tree(t);
  }
  if (!first) return Diagnostic{intern(message), {}, {}};
  // An invisible group has no delimiters the user wrote; its whole span
  // stands for its contents.
  bool opens = first->is_group() && first->delimiter() != Delimiter::None;
  bool closes = last->is_group() && last->delimiter() != Delimiter::None;
  return Diagnostic{intern(message), opens ? first->open : first->span,
                    closes ? last->close : last->span};
}

Diagnostic Diagnostic::internal(const char* what) { return internal(std::string_view(what)); }

Diagnostic Diagnostic::internal(std::string_view what) {
  Text m = "internal error in mistrel-derive: ";
  m += what;
  return Diagnostic{m, {}, {}};
}

TokenStream Diagnostic::to_compile_error() const {
  TokenStream s;
  // Spanned to the user's tokens, the call resolves as the user's code does,
  // in the user's edition: `::core` would name a 2015 crate's root. Resolved
  // at the call site instead, it would read as coming from the macro and take
  // a note saying so. The prelude's `compile_error` is the same in every
  // edition, `no_std` and `no_implicit_prelude` included.
  Span name = first ? *first : call_site();
  if (!first) {
    s.push_op("::", name);
    s.push_ident("core", name);
    s.push_op("::", name);
  }
  s.push_ident("compile_error", name);
  s.push_punct('!', Spacing::Alone, name);
  Span end = last ? *last : name;
  size_t g = s.open_group(Delimiter::Brace, end);
  Text literal;
  append_string_literal(message, literal);
  s.push_literal(literal, end);
  s.close_group(g, end, end);
  return s;
}

}  // namespace mistrel
