#pragma once

#include "parse/syntax.h"
#include "token/diagnostic.h"
#include "token/token.h"

namespace mistrel::fallback {

// The diagnostic's compile error, then placeholder error and display impls,
// so that the user sees only the real diagnostic.
TokenStream expand(const parse::DeriveInput& input, const Diagnostic& error);

}  // namespace mistrel::fallback
