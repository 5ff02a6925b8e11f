#include "derive/attr.h"

#include <cstring>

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
// `_0` and `.0.1` to `_0 . 1` and answers kRewritten, or consumes nothing and
// answers kKept, or kFailed with `error` set for a bad tuple index.
enum Rewrite { kKept, kRewritten, kFailed };
Rewrite rewrite_shorthand(Cursor& c, TokenStream& out, Diagnostic& error) {
  const Token* dot = c.peek_tree();
  const Token* after = next_tree(dot);
  if (after >= c.end()) return kKept;
  if (after->is_ident()) {
    if (!after->raw() && unraw::is_reserved_word(after->text)) return kKept;
    c.tree();  // the identifier itself is copied as it stands
    return kRewritten;
  }
  if (!after->is_literal()) return kKept;
  Maybe<parse::LitKind> kind = parse::lit_kind(after->text);
  if (!kind || (*kind != parse::LitKind::Int && *kind != parse::LitKind::Float)) return kKept;
  // `.0.1` lexes as `.` and the float `0.1`: two indexes, when the text is
  // exactly two tuple indexes around one dot. A bad integer index is an
  // error; a float of another shape is left as written.
  bool two = *kind == parse::LitKind::Float;
  std::string_view text = after->text;
  size_t point = two ? text.find('.') : text.size();
  if (two &&
      (point == std::string_view::npos || text.find('.', point + 1) != std::string_view::npos)) {
    return kKept;
  }
  std::string_view parts[2] = {{text.data(), point}, {}};
  if (two) parts[1] = {text.data() + point + 1, text.size() - point - 1};
  uint32_t index[2] = {};
  for (size_t i = 0; i <= size_t{two}; ++i) {
    Result<uint32_t> r = parse::tuple_index(Token::literal(parts[i], after->span));
    if (!r) {
      if (two) return kKept;
      error = r.error();
      return kFailed;
    }
    index[i] = *r;
  }
  c.tree();
  c.tree();
  out.push(tuple_binding(index[0], after->span));
  if (two) {
    out.push_punct('.', Spacing::Alone, after->span);
    out.push_literal(quote::decimal(index[1]), after->span);
  }
  return kRewritten;
}

}  // namespace

TokenRange keep(const TokenStream& tokens) {
  if (tokens.empty()) return {};
  size_t bytes = tokens.size() * sizeof(Token);
  auto* kept = static_cast<const Token*>(std::memcpy(arena_alloc(bytes), tokens.begin(), bytes));
  return {kept, kept + tokens.size()};
}

Token tuple_binding(uint32_t index, Span span) {
  static constexpr const char* kSmall[] = {"_0", "_1", "_2", "_3", "_4", "_5", "_6", "_7"};
  if (index < sizeof kSmall / sizeof kSmall[0]) return Token::ident(kSmall[index], span);
  Text name = "_";
  name += quote::decimal(index);
  return Token::ident(name, span);
}

void to_tokens(Trait t, TokenStream& out) {
  static constexpr const char* kNames[] = {"Debug",   "Display", "Octal",    "LowerHex", "UpperHex",
                                           "Pointer", "Binary",  "LowerExp", "UpperExp"};
  Span cs = call_site();
  for (const char* segment : {"core", "fmt", kNames[static_cast<size_t>(t)]}) {
    out.push_op("::", cs);
    out.push_ident(segment, cs);
  }
}

Result<void> parse_error_attribute(Attrs& attrs, const Attribute& a) {
  Result<Cursor> args = parse::list_arguments(a);
  if (!args) return std::move(args).error();
  Cursor c = *args;
  // The three forms: `#[error("...", args...)]`, `#[error(transparent)]`,
  // `#[error(fmt = path)]`.
  enum Form { kDisplay, kTransparent, kFmt };
  const Token* first = c.peek();
  Form form = kDisplay;
  if (first == nullptr || !parse::is_string_literal(*first)) {
    if (first != nullptr && first->is_word("transparent")) {
      form = kTransparent;
    } else if (first != nullptr && first->is_word("fmt")) {
      form = kFmt;
    } else {
      return c.expected("one of: string literal, `transparent`, `fmt`");
    }
  }
  c.next();
  TokenRange taken;  // the display's arguments, or the fmt path
  if (form == kFmt) {
    if (Result<void> eq = c.expect_punct("="); !eq) return eq;
    c.see_through();
    Cursor start = c;
    if (Result<void> path = parse::check(c, parse::Form::ExprPath); !path) return path;
    taken = c.since(start);
  } else if (const Token* next = form == kDisplay ? c.peek() : nullptr) {
    // A lone trailing comma after the literal is dropped: `#[error("x",)]`
    // writes the message verbatim.
    if (next->is_punct(',') && c.peek_nth(1) == nullptr) {
      c.next();
    } else {
      TokenStream tokens;
      if (Result<void> r = parse_token_expr(c, false, tokens); !r) return r;
      taken = keep(tokens);
    }
  }
  static constexpr const char* kDuplicate[] = {
      "only one #[error(...)] attribute is allowed",
      "duplicate #[error(transparent)] attribute",
      "duplicate #[error(fmt = ...)] attribute",
  };
  bool taken_before = form == kDisplay       ? attrs.display.has_value()
                      : form == kTransparent ? attrs.transparent.has_value()
                                             : attrs.fmt.has_value();
  if (taken_before) return Diagnostic::spanning(a.tokens, kDuplicate[form]);
  if (const Token* left = c.peek()) {
    return Diagnostic::spanning(TokenRange{left, next_tree(left)}, "unexpected token");
  }
  if (form == kTransparent) {
    attrs.transparent = TransparentAttr{&a, first->span};
  } else if (form == kFmt) {
    attrs.fmt = Fmt{&a, taken};
  } else {
    // From a constant rather than through a constructor of its own.
    static constexpr Display kUnread{};
    attrs.display = Maybe<Display>(kUnread);
    Display& d = *attrs.display;
    d.attribute = &a;
    d.format_string = *first;
    d.needs_write_macro = !taken.empty();
    d.args = taken;
  }
  return {};
}

// Our attributes, their names plain identifiers, into `attrs`. Other
// attributes are skipped unread.
Result<void> get(const parse::List<Attribute>& attributes, Attrs& attrs) {
  // `#[source]` and `#[backtrace]` take nothing; `#[from(...)]` and
  // `#[from = ...]` are left alone: not ours to judge.
  enum Name { kError, kSource, kFrom, kBacktrace, kOther };
  static constexpr const char* kNames[] = {"error", "source", "from", "backtrace"};
  static constexpr const char* kDuplicate[] = {"", "duplicate #[source] attribute",
                                               "duplicate #[from] attribute",
                                               "duplicate #[backtrace] attribute"};
  for (const Attribute& a : attributes) {
    if (a.name == nullptr) continue;  // `#[a::source]` is someone else's
    size_t k = kError;
    while (k < kOther && !a.name->is_word(kNames[k])) ++k;
    if (k == kOther || (k == kFrom && a.style != Attribute::Style::Bare)) continue;
    if (k == kError) {
      if (Result<void> r = parse_error_attribute(attrs, a); !r) return r;
      continue;
    }
    if (Result<void> r = parse::require_path_only(a); !r) return r;
    Maybe<SourceAttr>* anchored = k == kSource ? &attrs.source
                                  : k == kFrom ? &attrs.from
                                               : nullptr;  // `#[source]` and `#[from]` only
    // A repeated attribute fails at the whole second one.
    if (anchored ? anchored->has_value() : attrs.backtrace != nullptr) {
      return Diagnostic::spanning(a.tokens, kDuplicate[k]);
    }
    if (anchored) {
      *anchored = SourceAttr{&a, attribute_span(a)};
    } else {
      attrs.backtrace = &a;
    }
  }
  return {};
}

Result<void> parse_token_expr(Cursor& c, bool begin_expr, TokenStream& out) {
  // Groups nest as deep as the user writes them; the walk keeps its own stack
  // of open groups rather than recursing, in the call's arena.
  struct Open {
    Cursor cursor;
    size_t group;
    Span span;
    bool begin_expr;
  };
  void* stack = nullptr;
  size_t depth = 0;
  size_t capacity = 0;
  for (;;) {
    Open* top = depth == 0 ? nullptr : static_cast<Open*>(stack) + (depth - 1);
    Cursor& cur = top ? top->cursor : c;
    bool& begin = top ? top->begin_expr : begin_expr;
    const Token* t = cur.peek_tree();
    if (t == nullptr) {
      if (!top) return {};
      out.close_group(top->group, top->span, top->span);
      --depth;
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
      Diagnostic error;
      Rewrite rewritten = rewrite_shorthand(cur, out, error);
      if (rewritten == kFailed) return error;
      if (rewritten == kRewritten) {
        begin = false;
        continue;
      }
    }
    // Tokens after which an expression may begin, so that `.x` there is a
    // field shorthand: `, .x`, `(.a + .b)`, `if .ok`; also `break .x` (a
    // value), `continue` likewise, `&mut .x`.
    if (t->is_ident()) {
      static constexpr const char* kAlso[] = {"break", "continue", "mut"};
      begin = false;
      if (!t->raw()) {
        begin = words::is(t->text, words::kExprNext);
        for (const char* w : kAlso) begin = begin || t->text == w;
      }
    } else {
      begin =
          t->is_punct() && std::string_view("+&!^,/=><|%;*-").find(t->ch) != std::string_view::npos;
    }
    cur.tree();
    if (t->is_group()) {
      Open inner{Cursor::inside(t), out.open_group(t->delimiter(), t->span), t->span, true};
      arena_push(stack, depth, capacity, &inner, sizeof inner);
    } else {
      out.push(*t);
    }
  }
}

}  // namespace mistrel::attr
