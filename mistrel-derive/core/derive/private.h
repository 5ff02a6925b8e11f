#pragma once

#include <string_view>

#include "token/span.h"
#include "token/token.h"

namespace mistrel {

// `::mistrel::__private18::NAME`, a path into the runtime library's private
// module. The segment `__private18` always has the call-site span, also
// inside pieces spanned to the user's tokens; the rest has `span`. `name` is
// one identifier of static lifetime: `"Error"`, `"Backtrace"`.
struct PrivatePath {
  std::string_view name;
  Span span;

  void to_tokens(TokenStream& out) const;  // in expand_helpers.cpp
};

inline PrivatePath private_path(std::string_view name) { return {name, call_site()}; }
inline PrivatePath private_path_at(Span span, std::string_view name) { return {name, span}; }

}  // namespace mistrel
