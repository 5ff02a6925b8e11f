#include <memory>
#include <optional>
#include <utility>

#include "parse/grammar.h"
#include "parse/parse.h"

namespace mistrel::parse {

bool is_keyword(std::string_view word) {
  static constexpr std::string_view kWords[] = {
      "abstract", "as",       "become", "box",    "break",  "const",   "continue", "do",
      "else",     "enum",     "extern", "false",  "final",  "fn",      "for",      "if",
      "impl",     "in",       "let",    "loop",   "macro",  "match",   "mod",      "move",
      "mut",      "override", "priv",   "pub",    "ref",    "return",  "static",   "struct",
      "trait",    "true",     "type",   "typeof", "unsafe", "unsized", "use",      "virtual",
      "where",    "while",    "yield",
  };
  for (std::string_view k : kWords) {
    if (k == word) return true;
  }
  return false;
}

bool is_plain_ident(const Token* t) {
  return t && t->is_ident() && (t->raw() || !is_keyword(t->text));
}

Result<void> expect_end(const Cursor& c) {
  if (c.eof()) return {};
  return c.error("unexpected token");
}

Result<Lifetime> lifetime(Cursor& c) {
  c.see_through();
  Cursor start = c;
  const Token* apostrophe = c.lifetime();
  if (!apostrophe) return c.expected("lifetime");
  Lifetime l;
  l.apostrophe = apostrophe;
  l.ident = c.pos() - 1;
  l.tokens = c.since(start);
  return l;
}

bool peek_generic_open(const Cursor& c) {
  if (!c.peek_punct("<") || c.peek_punct("<=")) return false;
  return !c.peek_punct("<-");
}

bool const_argument(Cursor& c) {
  const Token* t = c.peek();
  if (!t) return false;
  if (t->is_literal() || t->is_group(Delimiter::Brace) || t->is_word("true") ||
      t->is_word("false")) {
    c.next();
    return true;
  }
  if (t->is_punct('-')) {
    const Token* lit = c.peek_nth(1);
    if (!lit || !lit->is_literal()) return false;
    c.next();
    c.next();
    return true;
  }
  return false;
}

namespace {

bool peek_single(const Cursor& c, char ch) {
  std::string_view op(&ch, 1);
  if (!c.peek_punct(op)) return false;
  if (ch == '=') return !c.peek_punct("==") && !c.peek_punct("=>");
  if (ch == ':') return !c.peek_punct("::");
  return true;
}

// `Item = T`, `Item<'a> = T`, `N = 3` or `Item: Bound` once the name (and
// its arguments) are read; nullopt when no `=` or `:` follows.
Result<std::optional<GenericArgument>> assoc_item(Cursor& c, Depth depth) {
  GenericArgument arg;
  if (peek_single(c, '=')) {
    c.punct("=");
    if (const_argument(c)) {
      arg.kind = GenericArgument::Kind::AssocConst;
      return std::optional<GenericArgument>(std::move(arg));
    }
    Result<Type> ty = type(c, depth);
    if (!ty) return std::move(ty).error();
    arg.kind = GenericArgument::Kind::AssocType;
    arg.type = std::make_unique<Type>(*std::move(ty));
    return std::optional<GenericArgument>(std::move(arg));
  }
  if (peek_single(c, ':')) {
    c.punct(":");
    if (Result<void> b = bounds(c, depth.next(), true); !b) return std::move(b).error();
    arg.kind = GenericArgument::Kind::Constraint;
    return std::optional<GenericArgument>(std::move(arg));
  }
  return std::optional<GenericArgument>();
}

// An argument that starts with an identifier: a binding, a constraint or a
// type. The name and its arguments are read once: trying a binding first and
// reading the type again would take exponential time on nested arguments.
Result<GenericArgument> named_argument(Cursor& c, const Cursor& start, Depth depth) {
  Path path;
  if (Result<void> s = path_segment(c, depth.next(), false, path); !s) return std::move(s).error();
  Result<std::optional<GenericArgument>> assoc = assoc_item(c, depth);
  if (!assoc) return std::move(assoc).error();
  if (*assoc) return std::move(**assoc);
  if (Result<void> r = path_rest(c, depth.next(), false, path); !r) return std::move(r).error();
  path.tokens = c.since(start);
  Result<Type> ty = finish_path_type(c, start, depth.next(), true, std::move(path));
  if (!ty) return std::move(ty).error();
  GenericArgument arg;
  arg.type = std::make_unique<Type>(*std::move(ty));
  return arg;
}

// An identifier that starts a binding or a constraint, or a type whose
// first segment has arguments: `Item = T`, `Item<'a> = T`, `Item: Debug`,
// `Vec<u8>`.
bool peek_named(const Cursor& c) {
  if (!is_plain_ident(c.peek()) || c.peek_keyword("_")) return false;
  Cursor after = c;
  after.ident();
  return peek_generic_open(after) || peek_single(after, '=') || peek_single(after, ':');
}

Result<GenericArgument> generic_argument(Cursor& c, Depth depth) {
  // A macro fragment `$ty` is a type argument, whatever it holds.
  const Token* tree = c.peek_tree();
  bool fragment = tree && tree->is_group(Delimiter::None);
  if (!fragment) c.see_through();
  Cursor start = c;
  GenericArgument arg;
  if (!fragment && c.peek_lifetime()) {
    Result<Lifetime> l = lifetime(c);
    if (!l) return std::move(l).error();
    arg.kind = GenericArgument::Kind::Lifetime;
    arg.lifetime = *l;
  } else if (!fragment && const_argument(c)) {
    arg.kind = GenericArgument::Kind::Const;
  } else if (!fragment && peek_named(c)) {
    Result<GenericArgument> named = named_argument(c, start, depth);
    if (!named) return named;
    arg = *std::move(named);
  } else {
    Result<Type> ty = type(c, depth);
    if (!ty) return std::move(ty).error();
    arg.type = std::make_unique<Type>(*std::move(ty));
  }
  arg.tokens = c.since(start);
  return arg;
}

// `(A, B) -> C` after `Fn` in a type.
Result<void> parenthesized_arguments(Cursor& c, Depth depth) {
  Cursor inner = Cursor::inside(c.group(Delimiter::Parenthesis));
  while (!inner.eof()) {
    Result<Type> ty = type(inner, depth);
    if (!ty) return std::move(ty).error();
    if (inner.eof()) break;
    if (Result<void> comma = inner.expect_punct(","); !comma) return comma;
  }
  if (c.punct("->")) {
    Result<Type> ret = type(c, depth, false);
    if (!ret) return std::move(ret).error();
  }
  return {};
}

}  // namespace

Result<PathArguments> angle_arguments(Cursor& c, Depth depth) {
  if (depth.exceeded()) return Diagnostic::at(c.span(), std::string(kTooDeep));
  c.see_through();
  Cursor start = c;
  PathArguments args;
  args.kind = PathArguments::Kind::AngleBracketed;
  if (Result<void> open = c.expect_punct("<"); !open) return std::move(open).error();
  while (!c.punct(">")) {
    Result<GenericArgument> arg = generic_argument(c, depth);
    if (!arg) return std::move(arg).error();
    args.args.push_back(*std::move(arg));
    if (c.punct(",")) continue;
    Lookahead la(c);
    if (la.peek_punct(",", "`,`") || la.peek_punct(">", "`>`")) continue;
    return la.error();
  }
  args.tokens = c.since(start);
  return args;
}

Result<void> path_segment(Cursor& c, Depth depth, bool expr, Path& path) {
  if (depth.exceeded()) return Diagnostic::at(c.span(), std::string(kTooDeep));
  const Token* id = c.peek();
  if (!is_plain_ident(id)) return c.expected("identifier");
  c.ident();
  PathSegment seg;
  seg.ident = id;
  Cursor args_start = c;
  bool turbofish = c.peek_punct("::") && c.peek_nth(2) && c.peek_nth(2)->is_punct('<');
  if (turbofish || (!expr && peek_generic_open(c))) {
    if (turbofish) c.punct("::");
    Result<PathArguments> args = angle_arguments(c, depth);
    if (!args) return std::move(args).error();
    seg.arguments = *std::move(args);
    seg.arguments.tokens = c.since(args_start);
  } else if (!expr && c.peek() && c.peek()->is_group(Delimiter::Parenthesis)) {
    if (Result<void> p = parenthesized_arguments(c, depth); !p) return p;
    seg.arguments.kind = PathArguments::Kind::Parenthesized;
    seg.arguments.tokens = c.since(args_start);
  }
  path.segments.push_back(std::move(seg));
  return {};
}

Result<void> path_rest(Cursor& c, Depth depth, bool expr, Path& path) {
  while (c.peek_punct("::")) {
    c.punct("::");
    if (Result<void> s = path_segment(c, depth, expr, path); !s) return s;
  }
  return {};
}

namespace {

Result<Path> plain_path(Cursor& c, Depth depth, bool expr) {
  if (depth.exceeded()) return Diagnostic::at(c.span(), std::string(kTooDeep));
  c.see_through();
  Cursor start = c;
  Path p;
  p.leading_colon = c.punct("::");
  if (Result<void> s = path_segment(c, depth, expr, p); !s) return std::move(s).error();
  if (Result<void> r = path_rest(c, depth, expr, p); !r) return std::move(r).error();
  p.tokens = c.since(start);
  return p;
}

}  // namespace

Result<Path> path(Cursor& c, Depth depth) { return plain_path(c, depth, false); }

Result<size_t> qualified_self(Cursor& c, Depth depth, std::unique_ptr<Type>& qself, Path& path) {
  if (Result<void> open = c.expect_punct("<"); !open) return std::move(open).error();
  Result<Type> q = type(c, depth);
  if (!q) return std::move(q).error();
  qself = std::make_unique<Type>(*std::move(q));
  size_t position = 0;
  if (c.keyword("as")) {
    Result<Path> trait = plain_path(c, depth, false);
    if (!trait) return std::move(trait).error();
    path.leading_colon = trait->leading_colon;
    position = trait->segments.size();
    for (PathSegment& s : trait->segments) path.segments.push_back(std::move(s));
  }
  if (Result<void> close = c.expect_punct(">"); !close) return std::move(close).error();
  if (Result<void> sep = c.expect_punct("::"); !sep) return std::move(sep).error();
  return position;
}

Result<ExprPath> path_expr(Cursor& c, Depth depth) {
  if (depth.exceeded()) return Diagnostic::at(c.span(), std::string(kTooDeep));
  c.see_through();
  Cursor start = c;
  ExprPath e;
  Result<std::vector<Attribute>> attrs = outer_attributes(c);
  if (!attrs) return std::move(attrs).error();
  e.attrs = *std::move(attrs);
  c.see_through();
  Cursor path_start = c;
  if (c.peek_punct("<")) {
    Result<size_t> position = qualified_self(c, depth.next(), e.qself, e.path);
    if (!position) return std::move(position).error();
    e.qself_position = *position;
    if (Result<void> s = path_segment(c, depth, true, e.path); !s) return std::move(s).error();
    if (Result<void> r = path_rest(c, depth, true, e.path); !r) return std::move(r).error();
    e.path.tokens = c.since(path_start);
  } else {
    Result<Path> p = plain_path(c, depth, true);
    if (!p) return std::move(p).error();
    e.path = *std::move(p);
  }
  e.tokens = c.since(start);
  return e;
}

Result<std::optional<PathArguments>> turbofish(Cursor& c, Depth depth) {
  if (!c.peek_punct("::")) return std::optional<PathArguments>();
  c.see_through();
  Cursor start = c;
  c.punct("::");
  if (!c.peek_punct("<")) return c.expected("`<`");
  Result<PathArguments> args = angle_arguments(c, depth);
  if (!args) return std::move(args).error();
  args->tokens = c.since(start);
  return std::optional<PathArguments>(*std::move(args));
}

}  // namespace mistrel::parse
