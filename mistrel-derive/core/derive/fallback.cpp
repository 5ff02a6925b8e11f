#include "derive/fallback.h"

#include "derive/expand.h"
#include "derive/private.h"
#include "parse/parse.h"
#include "quote/quote.h"

namespace mistrel::fallback {

using quote::Quote;

TokenStream expand(const parse::DeriveInput& input, const Diagnostic& error) {
  TokenStream out = error.to_compile_error();
  if (!input.ident) return out;  // nothing to name: the error alone

  Token ty = expand::call_site_ident(*input.ident);
  TokenStream impl_generics, ty_generics, where_clause;
  parse::impl_generics(input.generics, impl_generics);
  parse::ty_generics(input.generics, ty_generics);
  parse::where_clause_tokens(input.generics, where_clause);

  Quote q;
  // The placeholders keep the compiler from adding "the trait bound is not
  // satisfied" to the one error the user has to fix. The higher-ranked
  // `Debug` predicate holds off the supertrait check even when the type
  // itself does not implement `Debug`.
  q.code("#[allow(unused_qualifications)] #[automatically_derived] impl")
      .tokens(impl_generics)
      .code("::mistrel::")
      .tokens(kPrivate)
      .code("::Error for")
      .tokens(ty)
      .tokens(ty_generics)
      .code("where");
  if (input.generics.where_clause) {
    for (const parse::WherePredicate& p : input.generics.where_clause->predicates) {
      q.tokens(p.tokens).code(",");
    }
  }
  q.code("for<'workaround>")
      .tokens(ty)
      .tokens(ty_generics)
      .code(": ::core::fmt::Debug,")
      .braced([](Quote&) {});

  q.code("#[allow(unused_qualifications)] #[automatically_derived] impl")
      .tokens(impl_generics)
      .code("::core::fmt::Display for")
      .tokens(ty)
      .tokens(ty_generics)
      .tokens(where_clause)
      .braced([](Quote& body) {
        body.code("fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result")
            .braced([](Quote& fn) { fn.code("::core::unreachable!()"); });
      });
  out.append(q.take());
  return out;
}

}  // namespace mistrel::fallback
