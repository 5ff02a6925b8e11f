#include "derive/expand.h"

#include "derive/fallback.h"
#include "derive/valid.h"
#include "parse/parse.h"
#include "quote/quote.h"
#include "token/words.h"

namespace mistrel::expand {

TokenStream derive_error(TokenRange input, const Options& options) {
  // A failure left over from an earlier call is not this call's.
  (void)quote::take_fixed_text_failure();
  Result<parse::DeriveInput> parsed = parse::derive_input(input, call_site());
  // Without a parsed declaration there is no name to give placeholder impls.
  TokenStream out = parsed ? derive(*parsed, options) : parsed.error().to_compile_error();
  // Fixed text of ours that did not lex left holes in the output: a bug,
  // reported rather than handed to the compiler half-built.
  if (quote::take_fixed_text_failure()) {
    return Diagnostic::internal("generated code did not lex").to_compile_error();
  }
  return out;
}

TokenStream derive(const parse::DeriveInput& input, const Options& options) {
  Result<TokenStream> expanded = try_expand(input, options);
  if (expanded) return *std::move(expanded);
  return fallback::expand(input, expanded.error());
}

Result<TokenStream> try_expand(const parse::DeriveInput& input, const Options& options) {
  Result<ast::Input> model = ast::from_syntax(input);
  if (!model) return model.error();
  if (Result<void> valid = valid::validate(*model); !valid) return valid.error();
  if (const ast::Struct* s = model->as_struct()) return impl_struct(*s, options);
  if (const ast::Enum* e = model->as_enum()) return impl_enum(*e, options);
  return Diagnostic::internal("a model that is neither a struct nor an enum");
}

Token call_site_ident(const Token& ident) {
  Token copy = ident;
  copy.span = host().resolved_at(ident.span, call_site());
  // Resolved at the call site, a name takes the derive's edition: a 2015
  // crate's type `try` would read as the keyword. Raw, it is the same name
  // in every edition.
  if (ident.is_ident() && !ident.raw() &&
      words::is(ident.text, words::kEdition2018 | words::kEdition2024)) {
    copy.flag = 1;
  }
  return copy;
}

}  // namespace mistrel::expand
