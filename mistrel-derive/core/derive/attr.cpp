#include "derive/attr.h"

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

// Where generated code stemming from `#[source]` or `#[from]` is anchored:
// the whole attribute where the compiler can join spans. A stable compiler
// cannot; the attribute's name is the nearest anchor a user will recognise.
Span attribute_span(const Attribute& a) {
  if (a.pound != nullptr && a.bracket != nullptr) {
    if (Maybe<Span> joined = host().join(a.pound->span, a.bracket->span)) return *joined;
  }
  return a.name->span;
}

// The whole attribute, from `#` to `]`.
Diagnostic over(const Attribute& a, std::string_view message) {
  return Diagnostic::spanning(a.tokens, message);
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
    return over(a, "only one #[error(...)] attribute is allowed");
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
    return over(a, "duplicate #[error(transparent)] attribute");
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
  if (attrs.fmt) return over(a, "duplicate #[error(fmt = ...)] attribute");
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
struct NestedIndex {
  bool ok = false;
  uint32_t outer = 0, inner = 0;
};

NestedIndex nested_index(const Token& lit) {
  std::string_view text = lit.text;
  size_t dot = text.find('.');
  if (dot == std::string_view::npos || text.find('.', dot + 1) != std::string_view::npos) {
    return {};
  }
  Result<uint32_t> a = parse::tuple_index(Token::literal(text.substr(0, dot), lit.span));
  Result<uint32_t> b = parse::tuple_index(Token::literal(text.substr(dot + 1), lit.span));
  if (!a || !b) return {};
  return {true, *a, *b};
}

// At a `.` where an expression begins: rewrites `.name` to `name`, `.0` to
// `_0` and `.0.1` to `_0 . 1` and sets `done`, or consumes nothing.
Result<void> rewrite_shorthand(Cursor& c, TokenStream& out, bool& done) {
  const Token* dot = c.peek_tree();
  const Token* after = next_tree(dot);
  if (after >= c.end()) return {};
  if (after->is_ident()) {
    if (!after->raw() && unraw::is_reserved_word(after->text)) return {};
    c.tree();  // the identifier itself is copied as it stands
    done = true;
    return {};
  }
  if (!after->is_literal()) return {};
  std::optional<parse::LitKind> kind = parse::lit_kind(after->text);
  if (kind == parse::LitKind::Int) {
    Result<uint32_t> index = parse::tuple_index(*after);
    if (!index) return std::move(index).error();
    c.tree();
    c.tree();
    out.push(tuple_binding(*index, after->span));
    done = true;
    return {};
  }
  if (kind == parse::LitKind::Float) {
    NestedIndex indexes = nested_index(*after);
    if (!indexes.ok) return {};
    c.tree();
    c.tree();
    out.push(tuple_binding(indexes.outer, after->span));
    out.push_punct('.', Spacing::Alone, after->span);
    out.push_literal(intern(quote::decimal(indexes.inner)), after->span);
    done = true;
    return {};
  }
  return {};
}

// One of our attributes, its name a plain identifier, into `attrs`. Other
// attributes are skipped unread.
Result<void> read(Attrs& attrs, const Attribute& a) {
  const Token& name = *a.name;
  if (name.is_word("error")) return parse_error_attribute(attrs, a);
  bool source = name.is_word("source");
  if (source || name.is_word("backtrace")) {
    // `#[source]` and `#[backtrace]` take nothing.
    if (Result<void> r = parse::require_path_only(a); !r) return r;
    if (source) {
      if (attrs.source) return over(a, "duplicate #[source] attribute");
      attrs.source = SourceAttr{&a, attribute_span(a)};
    } else {
      if (attrs.backtrace) return over(a, "duplicate #[backtrace] attribute");
      attrs.backtrace = &a;
    }
    return {};
  }
  // `#[from(...)]` and `#[from = ...]` are left alone: not ours to judge.
  if (!name.is_word("from") || a.style != Attribute::Style::Bare) return {};
  if (attrs.from) return over(a, "duplicate #[from] attribute");
  attrs.from = FromAttr{&a, attribute_span(a)};
  return {};
}

}  // namespace

Token tuple_binding(uint32_t index, Span span) {
  static constexpr std::string_view kSmall[] = {"_0", "_1", "_2", "_3", "_4", "_5", "_6", "_7"};
  if (index < sizeof kSmall / sizeof kSmall[0]) return Token::ident(kSmall[index], span);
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
  static constexpr std::string_view kNames[] = {"Debug",    "Display",  "Octal",
                                                "LowerHex", "UpperHex", "Pointer",
                                                "Binary",   "LowerExp", "UpperExp"};
  out.push_ident(kNames[static_cast<size_t>(t)], cs);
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
  if (const Token* left = c.peek()) {
    return Diagnostic::spanning(TokenRange{left, next_tree(left)}, "unexpected token");
  }
  return {};
}

Result<void> get(const Vec<Attribute>& attributes, Attrs& attrs) {
  for (const Attribute& a : attributes) {
    if (a.name == nullptr) continue;  // `#[a::source]` is someone else's
    if (Result<void> r = read(attrs, a); !r) return r;
  }
  return {};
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
  Vec<Open> open;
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
      bool rewritten = false;
      if (Result<void> r = rewrite_shorthand(cur, out, rewritten); !r) return std::move(r).error();
      if (rewritten) {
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
