#include "derive/attr.h"

#include <iterator>
#include <string>

#include "derive/unraw.h"
#include "parse/attr.h"
#include "parse/parse.h"
#include "quote/quote.h"
#include "token/words.h"

namespace mistrel::attr {
namespace {

using parse::Attribute;
using parse::Cursor;

std::string_view trait_name(Trait t) {
  switch (t) {
    case Trait::Debug:
      return "Debug";
    case Trait::Display:
      return "Display";
    case Trait::Octal:
      return "Octal";
    case Trait::LowerHex:
      return "LowerHex";
    case Trait::UpperHex:
      return "UpperHex";
    case Trait::Pointer:
      return "Pointer";
    case Trait::Binary:
      return "Binary";
    case Trait::LowerExp:
      return "LowerExp";
    case Trait::UpperExp:
      return "UpperExp";
  }
  return "Display";
}

// Where generated code stemming from `#[source]` or `#[from]` is anchored:
// the whole attribute where the compiler can join spans. A stable compiler
// cannot; the attribute's name is the nearest anchor a user will recognise.
Span attribute_span(const Attribute& a) {
  if (a.pound != nullptr && a.bracket != nullptr) {
    if (std::optional<Span> joined = host().join(a.pound->span, a.bracket->span)) return *joined;
  }
  return a.name->span;
}

Diagnostic over_tree(const Token* t, std::string_view message) {
  return Diagnostic::spanning(TokenRange{t, next_tree(t)}, message);
}

// `#[error("...", args...)]`; the literal is next.
Result<void> parse_format(Attrs& attrs, const Attribute& a, Cursor& c) {
  const Token* lit = c.literal();
  if (lit == nullptr) return Diagnostic::internal("format string vanished after lookahead");
  TokenStream args;
  // A lone trailing comma after the literal is dropped: `#[error("x",)]`
  // writes the message verbatim.
  if (const Token* next = c.peek(); next != nullptr) {
    if (next->is_punct(',') && c.peek_nth(1) == nullptr) {
      c.next();
    } else {
      Result<TokenStream> rewritten = parse_token_expr(c, false);
      if (!rewritten) return std::move(rewritten).error();
      args = std::move(*rewritten);
    }
  }
  if (attrs.display) {
    return Diagnostic::spanning(a.tokens, "only one #[error(...)] attribute is allowed");
  }
  Display& d = attrs.display.emplace();
  d.attribute = &a;
  d.format_string = *lit;
  d.needs_write_macro = !args.empty();
  d.args = std::move(args);
  return {};
}

// `#[error(transparent)]`; the keyword is next.
Result<void> parse_transparent(Attrs& attrs, const Attribute& a, Cursor& c) {
  const Token* kw = c.keyword("transparent");
  if (kw == nullptr) return Diagnostic::internal("`transparent` vanished after lookahead");
  if (attrs.transparent) {
    return Diagnostic::spanning(a.tokens, "duplicate #[error(transparent)] attribute");
  }
  attrs.transparent = TransparentAttr{&a, kw->span};
  return {};
}

// `#[error(fmt = path)]`; the keyword is next.
Result<void> parse_fmt(Attrs& attrs, const Attribute& a, Cursor& c) {
  if (c.keyword("fmt") == nullptr) return Diagnostic::internal("`fmt` vanished after lookahead");
  if (Result<void> eq = c.expect_punct("="); !eq) return std::move(eq).error();
  Result<parse::ExprPath> path = parse::path_expr(c, parse::Depth{});
  if (!path) return std::move(path).error();
  if (attrs.fmt) return Diagnostic::spanning(a.tokens, "duplicate #[error(fmt = ...)] attribute");
  attrs.fmt = Fmt{&a, TokenStream(path->tokens)};
  return {};
}

// Tokens after which an expression may begin, so that `.x` there is a field
// shorthand: `, .x`, `(.a + .b)`, `if .ok`.
bool starts_expression(const Token& t) {
  if (t.is_ident()) {
    if (t.raw()) return false;
    // `break .x` (a value), `continue` likewise, `&mut .x`.
    return words::is(t.text, words::kExprNext) || t.text == "break" || t.text == "continue" ||
           t.text == "mut";
  }
  if (!t.is_punct()) return false;
  return std::string_view("+&!^,/=><|%;*-").find(t.ch) != std::string_view::npos;
}

// `.0.1` lexes as `.` and the float `0.1`: the two indexes, when the text is
// exactly two tuple indexes around one dot.
std::optional<std::pair<uint32_t, uint32_t>> nested_index(const Token& lit) {
  std::string_view text = lit.text;
  size_t dot = text.find('.');
  if (dot == std::string_view::npos || text.find('.', dot + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  Result<uint32_t> a = parse::tuple_index(Token::literal(text.substr(0, dot), lit.span));
  Result<uint32_t> b = parse::tuple_index(Token::literal(text.substr(dot + 1), lit.span));
  if (!a || !b) return std::nullopt;
  return std::pair{*a, *b};
}

// At a `.` where an expression begins: rewrites `.name` to `name`, `.0` to
// `_0` and `.0.1` to `_0 . 1`, or answers false and consumes nothing.
Result<bool> rewrite_shorthand(Cursor& c, TokenStream& out) {
  const Token* dot = c.peek_tree();
  const Token* after = next_tree(dot);
  if (after >= c.end()) return false;
  if (after->is_ident()) {
    if (!after->raw() && unraw::is_reserved_word(after->text)) return false;
    c.tree();  // the identifier itself is copied as it stands
    return true;
  }
  if (!after->is_literal()) return false;
  std::optional<parse::LitKind> kind = parse::lit_kind(after->text);
  if (kind == parse::LitKind::Int) {
    Result<uint32_t> index = parse::tuple_index(*after);
    if (!index) return std::move(index).error();
    c.tree();
    c.tree();
    out.push(tuple_binding(*index, after->span));
    return true;
  }
  if (kind == parse::LitKind::Float) {
    std::optional<std::pair<uint32_t, uint32_t>> indexes = nested_index(*after);
    if (!indexes) return false;
    c.tree();
    c.tree();
    out.push(tuple_binding(indexes->first, after->span));
    out.push_punct('.', Spacing::Alone, after->span);
    out.push_literal(intern(quote::decimal(indexes->second)), after->span);
    return true;
  }
  return false;
}

}  // namespace

Token tuple_binding(uint32_t index, Span span) {
  static constexpr std::string_view kSmall[] = {"_0", "_1", "_2", "_3", "_4", "_5", "_6", "_7"};
  if (index < std::size(kSmall)) return Token::ident(kSmall[index], span);
  std::string name = "_";
  name += quote::decimal(index);
  return Token::ident(intern(name), span);
}

void to_tokens(Trait t, TokenStream& out) {
  Span cs = call_site();
  out.push_op("::", cs);
  out.push_ident("core", cs);
  out.push_op("::", cs);
  out.push_ident("fmt", cs);
  out.push_op("::", cs);
  out.push_ident(trait_name(t), cs);
}

Result<void> parse_error_attribute(Attrs& attrs, const Attribute& a) {
  Result<Cursor> args = parse::list_arguments(a);
  if (!args) return std::move(args).error();
  Cursor c = *args;
  parse::Lookahead look(c);
  Result<void> form = look.peek_string_literal() ? parse_format(attrs, a, c)
                      : look.peek_keyword("transparent", "`transparent`")
                          ? parse_transparent(attrs, a, c)
                      : look.peek_keyword("fmt", "`fmt`") ? parse_fmt(attrs, a, c)
                                                          : Result<void>(look.error());
  if (!form) return form;
  if (const Token* left = c.peek()) return over_tree(left, "unexpected token");
  return {};
}

Result<Attrs> get(const Vec<Attribute>& attributes) {
  Attrs attrs;
  for (const Attribute& a : attributes) {
    if (a.name == nullptr) continue;  // `#[a::source]` is someone else's
    const Token& name = *a.name;
    if (name.is_word("error")) {
      if (Result<void> r = parse_error_attribute(attrs, a); !r) return std::move(r).error();
    } else if (name.is_word("source")) {
      // `#[source]` and `#[backtrace]` take nothing.
      if (Result<void> r = parse::require_path_only(a); !r) return std::move(r).error();
      if (attrs.source) return Diagnostic::spanning(a.tokens, "duplicate #[source] attribute");
      attrs.source = SourceAttr{&a, attribute_span(a)};
    } else if (name.is_word("backtrace")) {
      if (Result<void> r = parse::require_path_only(a); !r) return std::move(r).error();
      if (attrs.backtrace)
        return Diagnostic::spanning(a.tokens, "duplicate #[backtrace] attribute");
      attrs.backtrace = &a;
    } else if (name.is_word("from")) {
      // `#[from(...)]` and `#[from = ...]` are left alone: not ours to judge.
      if (a.style != Attribute::Style::Bare) continue;
      if (attrs.from) return Diagnostic::spanning(a.tokens, "duplicate #[from] attribute");
      attrs.from = FromAttr{&a, attribute_span(a)};
    }
  }
  return attrs;
}

Result<TokenStream> parse_token_expr(Cursor& c, bool begin_expr) {
  // Groups nest as deep as the user writes them; the walk keeps its own stack
  // of open groups rather than recursing.
  struct Open {
    Cursor cursor;
    size_t group;
    Span span;
    bool begin_expr;
  };
  std::vector<Open> open;
  TokenStream out;
  for (;;) {
    Cursor& cur = open.empty() ? c : open.back().cursor;
    bool& begin = open.empty() ? begin_expr : open.back().begin_expr;
    const Token* t = cur.peek_tree();
    if (t == nullptr) {
      if (open.empty()) return out;
      out.close_group(open.back().group, open.back().span, open.back().span);
      open.pop_back();
      continue;
    }
    // A macro fragment stays as the macro made it.
    if (t->is_group(Delimiter::None)) {
      cur.tree();
      out.append(TokenRange{t, next_tree(t)});
      begin = false;
      continue;
    }
    if (begin && t->is_punct('.')) {
      Result<bool> rewritten = rewrite_shorthand(cur, out);
      if (!rewritten) return std::move(rewritten).error();
      if (*rewritten) {
        begin = false;
        continue;
      }
    }
    begin = starts_expression(*t);
    cur.tree();
    if (t->is_group()) {
      size_t g = out.open_group(t->delimiter(), t->span);
      open.push_back(Open{Cursor::inside(t), g, t->span, true});
    } else {
      out.push(*t);
    }
  }
}

}  // namespace mistrel::attr
