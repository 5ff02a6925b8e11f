#include "derive/expand_helpers.h"
#include "derive/private.h"
#include "derive/prop.h"
#include "quote/quote.h"

namespace mistrel::expand {

using quote::Piece;
using quote::Quote;

// The bodies of a struct's methods reach its fields through `self`.
void struct_body(const ast::Struct& s, Method m, Quote& q) {
  switch (m) {
    case Method::Source:
      // `Some(self.source.as_dyn_error())`, or the transparent field's own
      // source.
      if (s.attrs.transparent) {
        // Spanned to `transparent`: an inner type that is no error is
        // reported there.
        Span t = at_user(s.attrs.transparent->span);
        q.tokens(private_path_at(t, "Error"));
        q.fill_at(t, "::source(self.$0 .as_dyn_error())", {s.fields.front().member});
      } else if (const ast::Field* f = prop::source_field(s)) {
        some_source(*f, true, q);
      }
      break;
    case Method::Provide:
      provide_body(provide_plan(s.fields, Holder::Struct), Holder::Struct, q);
      break;
    case Method::Fmt:
      if (s.attrs.transparent) {
        q.fill("::core::fmt::Display::fmt(&self.$0, __formatter)", {s.fields.front().member});
      } else {
        q.code("#[allow(unused_variables, deprecated)] let Self");
        fields_pat(s.fields, q.stream());
        q.code("= self;");
        display_message(*s.attrs.display, q);
      }
      break;
  }
}

}  // namespace mistrel::expand
