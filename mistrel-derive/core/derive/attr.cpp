#include "derive/attr.h"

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
  Maybe<parse::LitKind> kind = parse::lit_kind(after->text);
  if (kind && *kind == parse::LitKind::Int) {
    Result<uint32_t> index = parse::tuple_index(*after);
    if (!index) return std::move(index).error();
    c.tree();
    c.tree();
    out.push(tuple_binding(*index, after->span));
    done = true;
    return {};
  }
  if (kind && *kind == parse::LitKind::Float) {
    // `.0.1` lexes as `.` and the float `0.1`: two indexes, when the text is
    // exactly two tuple indexes around one dot.
    std::string_view text = after->text;
    size_t point = text.find('.');
    if (point == std::string_view::npos || text.find('.', point + 1) != std::string_view::npos) {
      return {};
    }
    Result<uint32_t> outer = parse::tuple_index(Token::literal(text.substr(0, point), after->span));
    Result<uint32_t> inner =
        parse::tuple_index(Token::literal(text.substr(point + 1), after->span));
    if (!outer || !inner) return {};
    c.tree();
    c.tree();
    out.push(tuple_binding(*outer, after->span));
    out.push_punct('.', Spacing::Alone, after->span);
    out.push_literal(quote::decimal(*inner), after->span);
    done = true;
    return {};
  }
  return {};
}

}  // namespace

Token tuple_binding(uint32_t index, Span span) {
  static constexpr std::string_view kSmall[] = {"_0", "_1", "_2", "_3", "_4", "_5", "_6", "_7"};
  if (index < sizeof kSmall / sizeof kSmall[0]) return Token::ident(kSmall[index], span);
  Text name = "_";
  name += quote::decimal(index);
  return Token::ident(name, span);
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
  if (look.peek_string_literal()) {
    // `#[error("...", args...)]`.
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
    if (attrs.display)
      return Diagnostic::spanning(a.tokens, "only one #[error(...)] attribute is allowed");
    Display& d = attrs.display.emplace();
    d.attribute = &a;
    d.format_string = *lit;
    d.needs_write_macro = !args.empty();
    d.args = std::move(args);
  } else if (look.peek_keyword("transparent", "`transparent`")) {
    // `#[error(transparent)]`.
    const Token* kw = c.keyword("transparent");
    if (kw == nullptr) return Diagnostic::internal("`transparent` vanished after lookahead");
    if (attrs.transparent)
      return Diagnostic::spanning(a.tokens, "duplicate #[error(transparent)] attribute");
    attrs.transparent = TransparentAttr{&a, kw->span};
  } else if (look.peek_keyword("fmt", "`fmt`")) {
    // `#[error(fmt = path)]`.
    if (c.keyword("fmt") == nullptr) return Diagnostic::internal("`fmt` vanished after lookahead");
    if (Result<void> eq = c.expect_punct("="); !eq) return std::move(eq).error();
    Result<parse::ExprPath> path = parse::path_expr(c, parse::Depth{});
    if (!path) return std::move(path).error();
    if (attrs.fmt) return Diagnostic::spanning(a.tokens, "duplicate #[error(fmt = ...)] attribute");
    attrs.fmt = Fmt{&a, TokenStream(path->tokens)};
  } else {
    return look.error();
  }
  if (const Token* left = c.peek()) {
    return Diagnostic::spanning(TokenRange{left, next_tree(left)}, "unexpected token");
  }
  return {};
}

// Our attributes, their names plain identifiers, into `attrs`. Other
// attributes are skipped unread.
Result<void> get(const parse::List<Attribute>& attributes, Attrs& attrs) {
  for (const Attribute& a : attributes) {
    if (a.name == nullptr) continue;  // `#[a::source]` is someone else's
    const Token& name = *a.name;
    if (name.is_word("error")) {
      if (Result<void> r = parse_error_attribute(attrs, a); !r) return r;
      continue;
    }
    bool source = name.is_word("source");
    if (source || name.is_word("backtrace")) {
      // `#[source]` and `#[backtrace]` take nothing.
      if (Result<void> r = parse::require_path_only(a); !r) return r;
      if (source) {
        if (attrs.source) return Diagnostic::spanning(a.tokens, "duplicate #[source] attribute");
        attrs.source = SourceAttr{&a, attribute_span(a)};
      } else {
        if (attrs.backtrace)
          return Diagnostic::spanning(a.tokens, "duplicate #[backtrace] attribute");
        attrs.backtrace = &a;
      }
      continue;
    }
    // `#[from(...)]` and `#[from = ...]` are left alone: not ours to judge.
    if (!name.is_word("from") || a.style != Attribute::Style::Bare) continue;
    if (attrs.from) return Diagnostic::spanning(a.tokens, "duplicate #[from] attribute");
    attrs.from = FromAttr{&a, attribute_span(a)};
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
    // Tokens after which an expression may begin, so that `.x` there is a
    // field shorthand: `, .x`, `(.a + .b)`, `if .ok`; also `break .x` (a
    // value), `continue` likewise, `&mut .x`.
    if (t->is_ident()) {
      begin = !t->raw() && (words::is(t->text, words::kExprNext) || t->text == "break" ||
                            t->text == "continue" || t->text == "mut");
    } else {
      begin =
          t->is_punct() && std::string_view("+&!^,/=><|%;*-").find(t->ch) != std::string_view::npos;
    }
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
