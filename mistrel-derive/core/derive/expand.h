#pragma once

#include "token/diagnostic.h"
#include "token/token.h"

namespace mistrel::expand {

// What the compiler that will build the generated code can take.
struct Options {
  // The error trait's request API exists, so a backtrace field is handed out
  // by a `provide` method. Without it, no `provide` is written and a
  // backtrace field is an ordinary one that `From` still captures.
  bool provide = true;
};

// The whole derive for the compiler's input tokens: parses them, and answers
// with the generated items, or compile errors (with placeholder impls once
// the declaration parsed). Never fails.
TokenStream derive_error(TokenRange input, const Options& options = {});

}  // namespace mistrel::expand
