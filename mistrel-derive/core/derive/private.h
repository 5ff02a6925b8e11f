#pragma once

#include "token/span.h"
#include "token/token.h"

namespace mistrel {

// The runtime library's private module segment. Generated paths read
// `::mistrel::__private18::Name`, and this segment always has the call-site
// span, also inside pieces spanned to the user's tokens.
struct Private {
  void to_tokens(TokenStream& out) const { out.push_ident("__private18", call_site()); }
};
inline constexpr Private kPrivate{};

}  // namespace mistrel
