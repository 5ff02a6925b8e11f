#include "derive/fallback.h"

#include "derive/expand_helpers.h"
#include "derive/private.h"
#include "parse/parse.h"
#include "quote/quote.h"

namespace mistrel::fallback {

using quote::Quote;

TokenStream expand(const parse::DeriveInput& input, const Diagnostic& error) {
  TokenStream out = error.to_compile_error();
  if (!input.ident) return out;  // nothing to name: the error alone
  expand::ImplContext cx(*input.ident, input.generics);

  // The placeholders keep the compiler from adding "the trait bound is not
  // satisfied" to the one error the user has to fix. The higher-ranked
  // `Debug` predicate holds off the supertrait check even when the type
  // itself does not implement `Debug`.
  Quote q;
  expand::impl_header(cx, private_path("Error"), q);
  q.code("where");
  if (input.generics.where_clause) {
    for (const parse::WherePredicate& p : input.generics.where_clause->predicates) {
      q.tokens(p.tokens).code(",");
    }
  }
  q.code("for<'workaround>").tokens(cx.ty);
  parse::ty_generics(input.generics, q.stream());
  q.code(": ::core::fmt::Debug, {}");
  expand::impl_header(cx, quote::Piece::fixed("::core::fmt::Display"), q);
  parse::where_clause_tokens(input.generics, q.stream());
  q.code(
      "{ fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result { "
      "::core::unreachable!() } }");
  out.append(q.stream());
  return out;
}

}  // namespace mistrel::fallback
