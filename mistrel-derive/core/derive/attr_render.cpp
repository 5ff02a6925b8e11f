#include <utility>

#include "derive/attr.h"
#include "quote/quote.h"

// The body of a generated `fmt`: the expression that writes one display
// attribute's message into `__formatter`.
namespace mistrel::attr {
namespace {

using quote::Quote;

// `::core::write!(__formatter, "...", args)`, or `__formatter.write_str("...")`
// when the literal is the message itself.
void write_expression(const Display& d, Quote& q) {
  if (d.needs_write_macro) {
    q.code("::core::write!").parenthesized([&](Quote& call) {
      call.code("__formatter,").tokens(d.format_string).tokens(d.args);
    });
  } else {
    q.code("__formatter.write_str").parenthesized([&](Quote& call) {
      call.tokens(d.format_string);
    });
  }
}

}  // namespace

void Display::to_tokens(TokenStream& out) const {
  Quote q;
  q.stream() = std::move(out);  // build on the caller's stream in place
  if (recursive_self_display) {
    // `{self}` makes the display call itself without end; this twin, spanned
    // at the format string, makes the compiler say so there.
    q.code_at(format_string.span, "#[warn(unconditional_recursion)] fn _fmt() { _fmt() }");
  }
  if (bindings.empty()) {
    write_expression(*this, q);
  } else {
    // `match (a, b,) { (x, y,) => ... }`: the trailing commas keep a single
    // binding a one-element tuple.
    q.code("match").parenthesized([&](Quote& values) {
      for (const auto& [local, value] : bindings) values.tokens(value).code(",");
    });
    q.braced([&](Quote& arm) {
      arm.parenthesized([&](Quote& locals) {
        for (const auto& [local, value] : bindings) locals.tokens(local).code(",");
      });
      arm.code("=>");
      write_expression(*this, arm);
    });
  }
  out = q.take();
}

}  // namespace mistrel::attr
