/*
 * Recursive descent over a `Cursor`: a path reads its segments, a segment its arguments, and an
 * argument may be a type that holds paths again, so `Depth` is passed down and checked to bound
 * the recursion. Rules return false on failure and leave the diagnostic in `Grammar::error`, which
 * the entry points at the end move into their `Result`. Output nodes are filled in place while
 * parsing, so after a failure they may be half written. The `expr` flag runs through the path
 * rules: in an expression, arguments need a leading `::`, in a type they don't.
 */
#include <utility>

#include "parse/grammar.h"
#include "parse/parse.h"
#include "token/words.h"

namespace mistrel::parse {

bool is_keyword(std::string_view word) {
  return words::is(word, words::kStrict | words::kReserved) && !words::is(word, words::kNeverRaw);
}

// A raw identifier passes whatever its text, so `r#type` is a name where `type` is not. A null
// token gives false, so callers can pass `peek()` at the end of input.
bool is_plain_ident(const Token* t) {
  return t && t->is_ident() && (t->raw() || !is_keyword(t->text));
}

bool peek_generic_open(const Cursor& c) { return c.peek_alone('<'); }

// `::` is two punctuation tokens, at offsets 0 and 1, so the `<` of `::<` is at offset 2.
bool peek_turbofish(const Cursor& c) {
  const Token* after = c.peek_nth(2);
  return c.peek_punct("::") && after && after->is_punct('<');
}

// The slot is empty until this fills it, so it must run before the slot is dereferenced.
Type& new_type(Box<Type>& slot) {
  slot = Box<Type>::make();
  return *slot;
}

// Moves the cursor only when it returns true, so callers can go on to try a type at the same
// place. For `-3` the literal is checked before either token is taken, and `-x` leaves the `-`
// unread.
bool const_argument(Cursor& c) {
  const Token* t = c.peek();
  if (!t) return false;
  if (t->is_literal() || t->is_group(Delimiter::Brace) || c.peek_keyword("true") ||
      c.peek_keyword("false")) {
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

// ---------------------------------------------------------------------------
// Failures, out of line so that the rules' frames stay small.

bool Grammar::fail(const Diagnostic& d) {
  error = d;
  return false;
}

bool Grammar::expected(const Cursor& c, const char* what) { return fail(c.expected(what)); }

bool Grammar::too_deep(const Cursor& c) {
  return fail(Diagnostic::at(c.span(), "type is nested too deeply"));
}

bool Grammar::expect_punct(Cursor& c, const char* op) {
  Result<void> r = c.expect_punct(op);
  return static_cast<bool>(r) || fail(r.error());
}

bool Grammar::expect_end(const Cursor& c) { return c.eof() || fail(c.error("unexpected token")); }

// Succeeds at the end without reading anything, so a list may close with or without a trailing
// comma.
bool Grammar::comma_or_end(Cursor& c) { return c.eof() || expect_punct(c, ","); }

// Takes a comma but only looks at `>`, which the loop in `angle_arguments` has to find and consume
// itself.
bool Grammar::comma_or_gt(Cursor& c) {
  return c.punct(",") || c.peek_punct(">") || expected(c, "one of: `,`, `>`");
}

// The attributes are parsed for their errors and to advance the cursor; the list is dropped on
// return.
bool Grammar::attributes(Cursor& c) {
  if (!c.peek_punct("#")) return true;
  List<Attribute> attrs;
  return outer_attributes(c, attrs);
}

bool Grammar::lifetime(Cursor& c, Lifetime& out) {
  const Token* start = c.mark();
  out.apostrophe = c.lifetime();
  if (!out.apostrophe) return expected(c, "lifetime");
  // The cursor has just passed the apostrophe and the identifier, so the identifier is the token
  // right behind it.
  out.ident = c.pos() - 1;
  out.tokens = c.since(start);
  return true;
}

// ---------------------------------------------------------------------------
// Generic arguments.

namespace {

// A lifetime, a const argument, a type, or an associated item: `Item = T`,
// `Item<'a> = T`, `N = 3`, `Item: Debug`, `method(..): Send`.
bool generic_argument(Grammar& g, Cursor& c, Depth depth, GenericArgument& arg) {
  // A macro fragment `$ty` is a type argument, whatever it holds.
  const Token* tree = c.peek_tree();
  bool fragment = tree && tree->is_group(Delimiter::None);
  if (!fragment) c.see_through();
  const Token* start = c.pos();
  enum class Form { Type, Lifetime, Const, Named } form = Form::Type;
  if (!fragment) {
    // Lookahead runs on a copy, so `c` stays at the start of the argument while the form is
    // chosen.
    Cursor after = c;
    if (c.peek_lifetime()) {
      // `'a + Tr` is a bare trait object, in editions 2015 and 2018.
      after.lifetime();
      if (!after.peek_alone('+')) form = Form::Lifetime;
    }
    // This consumes the constant as it recognises it, which is why the `Const` case below only
    // records the kind.
    if (form == Form::Type && const_argument(c)) form = Form::Const;
    if (form == Form::Type && is_plain_ident(c.peek()) && !c.peek_keyword("_")) {
      // An identifier that starts a binding or a constraint, or a type
      // whose first segment has arguments: `Vec<u8>`, `Fn(u8)`.
      after = c;
      after.ident();
      const Token* next = after.peek();
      if (peek_generic_open(after) || after.peek_alone('=') || after.peek_alone(':') ||
          (next && next->is_group(Delimiter::Parenthesis))) {
        form = Form::Named;
      }
    }
  }
  switch (form) {
    case Form::Lifetime:
      arg.kind = GenericArgument::Kind::Lifetime;
      if (!g.lifetime(c, arg.lifetime)) return false;
      break;
    case Form::Const:
      arg.kind = GenericArgument::Kind::Const;
      break;
    case Form::Named: {
      // The name and its arguments are read once: trying a binding first
      // and reading the type again would take exponential time on nested
      // arguments.
      Box<Type> ty;
      // For a binding or a constraint `ty` is dropped with this scope, and the name survives only
      // in `arg.tokens`. The segment and its argument list share one depth, so each level of
      // `Vec<Vec<u8>>` adds one here.
      if (!g.path_segment(c, depth.next(), false, new_type(ty).path)) return false;
      if (c.peek_alone('=')) {
        c.punct("=");
        // Constants are tried first: `N = 3` becomes `AssocConst` and leaves `arg.type` empty,
        // while `Item = T` falls through to the type rule.
        if (const_argument(c)) {
          arg.kind = GenericArgument::Kind::AssocConst;
          break;
        }
        arg.kind = GenericArgument::Kind::AssocType;
        if (!g.type(c, depth, true, new_type(arg.type))) return false;
      } else if (c.peek_alone(':')) {
        c.punct(":");
        arg.kind = GenericArgument::Kind::Constraint;
        // The bounds are checked but not stored; the argument keeps just its kind and tokens.
        if (!g.bounds(c, depth.next(), true)) return false;
      } else {
        // Neither `=` nor `:` followed, so the segment already read was the start of a type. Its
        // path is continued from here and moved into `arg.type`, which `finish_path_type` then
        // receives.
        if (!g.path_rest(c, depth.next(), false, ty->path)) return false;
        ty->path.tokens = c.since(start);
        arg.kind = GenericArgument::Kind::Type;
        arg.type = std::move(ty);
        if (!g.finish_path_type(c, start, depth.next(), true, *arg.type)) return false;
      }
      break;
    }
    case Form::Type:
      arg.kind = GenericArgument::Kind::Type;
      if (!g.type(c, depth, true, new_type(arg.type))) return false;
      break;
  }
  arg.tokens = c.since(start);
  return true;
}

// `(A, B) -> C` after `Fn` in a type, or `(..)` after a method's name in
// a bound on what it returns: `T: Tr<method(..): Send>`, `T::method(..): Send`.
bool parenthesized_arguments(Grammar& g, Cursor& c, Depth depth) {
  Cursor inner = Cursor::inside(c.group(Delimiter::Parenthesis));
  // `...` also begins with `..`, so it is ruled out here and goes to the type loop instead.
  if (inner.peek_punct("..") && !inner.peek_punct("...")) {
    inner.punct("..");
    return g.expect_end(inner);
  }
  while (!inner.eof()) {
    // Parameter types are parsed and discarded, so a `Parenthesized` node has an empty `args`
    // list. `()` skips the loop altogether.
    if (!g.skip_type(inner, depth, true) || !g.comma_or_end(inner)) return false;
  }
  if (!c.punct("->")) return true;
  return g.skip_type(c, depth, false);
}

}  // namespace

bool Grammar::angle_arguments(Cursor& c, Depth depth, PathArguments& out) {
  if (depth.exceeded()) return too_deep(c);
  const Token* start = c.mark();
  out.kind = PathArguments::Kind::AngleBracketed;
  if (!expect_punct(c, "<")) return false;
  // For `<T, u8>`, `T` is read and its comma taken, then `u8` is read and `>` only seen, and the
  // loop condition takes it. `<>` gives an empty list, and a comma before `>` is accepted.
  while (!c.punct(">")) {
    out.args.emplace_back();
    if (!generic_argument(*this, c, depth, out.args.back()) || !comma_or_gt(c)) return false;
  }
  out.tokens = c.since(start);
  return true;
}

// ---------------------------------------------------------------------------
// Paths.

bool Grammar::path_segment(Cursor& c, Depth depth, bool expr, Path& path) {
  if (depth.exceeded()) return too_deep(c);
  const Token* id = c.peek();
  if (!is_plain_ident(id)) return expected(c, "identifier");
  c.ident();
  path.segments.emplace_back();
  // The reference stays valid while the arguments are parsed, because nested rules append to lists
  // of their own and not to `path.segments`.
  PathSegment& seg = path.segments.back();
  seg.ident = id;
  const Token* args_start = c.pos();
  bool turbofish = peek_turbofish(c);
  // In an expression a bare `<` may be a comparison: `a < b` ends the path at `a`. A parenthesis
  // after the name is likewise left alone there, as it belongs to a call.
  if (turbofish || (!expr && peek_generic_open(c))) {
    if (turbofish) c.punct("::");
    if (!angle_arguments(c, depth, seg.arguments)) return false;
    // Replaces the range set by `angle_arguments`, which starts at `<`, with one that includes a
    // leading `::`.
    seg.arguments.tokens = c.since(args_start);
  } else if (!expr && c.peek() && c.peek()->is_group(Delimiter::Parenthesis)) {
    seg.arguments.kind = PathArguments::Kind::Parenthesized;
    if (!parenthesized_arguments(*this, c, depth)) return false;
    seg.arguments.tokens = c.since(args_start);
  }
  return true;
}

bool Grammar::path_rest(Cursor& c, Depth depth, bool expr, Path& path) {
  // Once `::` is taken a segment must follow, so `a::` fails with "expected identifier".
  while (c.punct("::")) {
    if (!path_segment(c, depth, expr, path)) return false;
  }
  return true;
}

bool Grammar::path(Cursor& c, Depth depth, bool expr, Path& out) {
  if (depth.exceeded()) return too_deep(c);
  const Token* start = c.mark();
  out.leading_colon = c.punct("::");
  if (!path_segment(c, depth, expr, out) || !path_rest(c, depth, expr, out)) return false;
  out.tokens = c.since(start);
  return true;
}

bool Grammar::qualified_self(Cursor& c, Depth depth, Box<Type>& qself, Path& path,
                             size_t& position) {
  if (!expect_punct(c, "<")) return false;
  if (!type(c, depth, true, new_type(qself))) return false;
  // The position counts the trait's segments. `<T as a::Tr>::f` stores `a`, `Tr` with position 2,
  // and the caller then appends `f` to the same path. Without `as`, the position is 0 and the path
  // is still empty.
  position = 0;
  if (c.keyword("as")) {
    if (!this->path(c, depth, false, path)) return false;
    position = path.segments.size();
  }
  return expect_punct(c, ">") && expect_punct(c, "::");
}

bool Grammar::skip_path(Cursor& c, Depth depth) {
  // The path is built and thrown away; callers get the cursor movement and any error.
  Path p;
  return path(c, depth, false, p);
}

bool Grammar::skip_angle_arguments(Cursor& c, Depth depth) {
  PathArguments args;
  return angle_arguments(c, depth, args);
}

// ---------------------------------------------------------------------------
// The public entry points.

namespace {

bool expr_path(Grammar& g, Cursor& c, Depth depth, ExprPath& e) {
  if (depth.exceeded()) return g.too_deep(c);
  const Token* start = c.mark();
  if (!g.outer_attributes(c, e.attrs)) return false;
  // Marked after the attributes, so `e.path.tokens` leaves them out while `e.tokens` includes
  // them.
  const Token* path_start = c.mark();
  if (c.peek_punct("<")) {
    if (!g.qualified_self(c, depth.next(), e.qself, e.path, e.qself_position) ||
        !g.path_segment(c, depth, true, e.path) || !g.path_rest(c, depth, true, e.path)) {
      return false;
    }
    // With `as`, `path` has recorded only the trait's tokens, so the range is widened to the whole
    // qualified path.
    e.path.tokens = c.since(path_start);
  } else if (!g.path(c, depth, true, e.path)) {
    return false;
  }
  e.tokens = c.since(start);
  return true;
}

}  // namespace

bool Grammar::turbofish(Cursor& c, Depth depth, Maybe<PathArguments>& out) {
  // Arguments are optional: without `::` this succeeds, reads nothing and leaves `out` empty.
  // After `::`, a missing `<` is an error.
  if (!c.peek_punct("::")) return true;
  const Token* start = c.mark();
  c.punct("::");
  if (!c.peek_punct("<")) return expected(c, "`<`");
  PathArguments& args = out.emplace();
  if (!angle_arguments(c, depth, args)) return false;
  args.tokens = c.since(start);
  return true;
}

// Stops where the path ends and does not require the end of input, so the caller finds the rest,
// such as a call's parentheses, at the cursor.
Result<ExprPath> path_expr(Cursor& c, Depth depth) {
  Grammar g;
  ExprPath e;
  if (!expr_path(g, c, depth, e)) return std::move(g.error);
  return e;
}

// Runs the chosen rule and discards the tree, keeping only the cursor's advance and the error.
// Tokens after the construct are not an error here.
Result<void> check(Cursor& c, Form form) {
  Grammar g;
  bool ok = false;
  if (form == Form::Type) {
    ok = g.skip_type(c, Depth{}, false);
  } else if (form == Form::ExprPath) {
    ExprPath e;
    ok = expr_path(g, c, Depth{}, e);
  } else {
    Maybe<PathArguments> args;
    ok = g.turbofish(c, Depth{}, args);
  }
  if (!ok) return std::move(g.error);
  return {};
}

}  // namespace mistrel::parse
