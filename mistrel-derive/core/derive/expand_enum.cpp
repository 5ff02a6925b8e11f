#include "derive/expand_helpers.h"
#include "derive/private.h"
#include "derive/prop.h"
#include "quote/quote.h"

namespace mistrel::expand {

using quote::Piece;
using quote::Quote;

// `match self { ARMS }`, one arm for each variant: its `Type::Variant`, then
// the arm's pattern and body, all in one loop (a function for each kind of
// arm would be three more for the build to compile).
void match_body(const ImplContext& cx, const ast::Enum& e, Method m, Quote& q) {
  if (m == Method::Fmt) {
    // An empty enum has no value to match on by reference.
    q.fill("#[allow(unused_variables, deprecated, clippy::used_underscore_binding)] match $0 self",
           {e.variants.empty() ? Piece::fixed("*") : Piece()});
  } else {
    q.code("#[allow(deprecated)] match self");
  }
  size_t arms = q.open(Delimiter::Brace);
  for (const ast::Variant& v : e.variants) {
    q.tokens(cx.ty).code("::").tokens(v.ident);
    switch (m) {
      case Method::Source: {
        // A transparent variant forwards to the wrapped error's own source;
        // a variant with a source field hands that field out.
        const ast::Field* source = prop::source_field(v);
        if (v.attrs.transparent && !v.fields.empty()) {
          Span t = at_user(v.attrs.transparent->span);
          q.fill("{ $0: transparent } =>", {v.fields.front().member})
              .tokens(private_path_at(t, "Error"));
          q.code_at(t, "::source(transparent.as_dyn_error())");
        } else if (source) {
          q.fill("{ $0: source, .. } =>", {source->member});
          some_source(*source, false, q);
        } else {
          q.code("{..} => ::core::option::Option::None");
        }
        break;
      }
      case Method::Fmt:
        fields_pat(v.fields, q.stream());
        q.code("=>");
        if (v.attrs.display) {
          message_arm(*v.attrs.display, q);
        } else if (v.attrs.fmt) {
          size_t args = q.tokens(v.attrs.fmt->path).open(Delimiter::Parenthesis);
          for (const ast::Field& f : v.fields) q.tokens(local_binding(f)).code(",");
          q.code("__formatter").close(args);
        } else if (!v.fields.empty()) {
          q.fill("::core::fmt::Display::fmt($0, __formatter)", {local_binding(v.fields.front())});
        } else {
          // Rejected by validation; the arm still type-checks.
          q.code("::core::result::Result::Ok(())");
        }
        break;
      case Method::Provide: {
        // Binds what the variant's plan reaches, as `backtrace` and `source`.
        ProvidePlan plan = provide_plan(v.fields, Holder::Variant);
        size_t pat = q.open(Delimiter::Brace);
        if (plan.backtrace) q.tokens(plan.backtrace->member).code(": backtrace,");
        if (plan.source) q.tokens(plan.source->member).code(": source,");
        q.code("..").close(pat).code("=>");
        size_t body = q.open(Delimiter::Brace);
        provide_body(plan, Holder::Variant, q);
        q.close(body);
        continue;  // a block arm: no comma
      }
    }
    q.code(",");
  }
  q.close(arms);
}

}  // namespace mistrel::expand
