#pragma once

#include "derive/ast.h"
#include "parse/syntax.h"
#include "token/diagnostic.h"
#include "token/token.h"

namespace mistrel::expand {

// The whole derive for the compiler's input tokens: parses them, and answers
// with the generated items, or compile errors (with placeholder impls once
// the declaration parsed). Never fails.
TokenStream derive_error(TokenRange input);

// The generated items, falling back to compile errors plus placeholder impls.
TokenStream derive(const parse::DeriveInput& input);
Result<TokenStream> try_expand(const parse::DeriveInput& input);

// The type's identifier, same text and location, resolved at the call site.
Token call_site_ident(const Token& ident);

TokenStream impl_struct(const ast::Struct& s);
TokenStream impl_enum(const ast::Enum& e);

}  // namespace mistrel::expand
