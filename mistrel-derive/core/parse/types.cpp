#include <utility>

#include "parse/grammar.h"
#include "parse/parse.h"

// Each type form has its own function, so that a nesting level costs the
// stack only the frame of the form it uses.
namespace mistrel::parse {
namespace {

inline bool done(Type& out, Type::Kind kind, const Cursor& c, const Cursor& start) {
  out.kind = kind;
  out.tokens = c.since(start);
  return true;
}

Type& new_elem(Type& out) {
  out.elem = Box<Type>::make();
  return *out.elem;
}

// `$ty`: opaque to the derive's tests on types, which look at `elem` only
// when they mean to see through it. Contents that are no type stay opaque.
// `$p + Send`, a fragment then more bounds, is a bare trait object.
bool group_type(Grammar& g, Cursor& c, Depth depth, bool allow_plus, Type& out) {
  const Cursor start = c;
  const Token* group = c.tree();
  if (allow_plus && c.peek_punct("+") && !c.peek_punct("+=")) {
    c.punct("+");
    if (!g.bounds(c, depth, true)) return false;
    return done(out, Type::Kind::TraitObject, c, start);
  }
  out.kind = Type::Kind::Group;
  out.tokens = {group, next_tree(group)};
  Cursor inner = Cursor::inside(group);
  Grammar quiet;
  auto elem = Box<Type>::make();
  if (quiet.type(inner, depth, true, *elem) && inner.eof()) out.elem = std::move(elem);
  return true;
}

// A bare trait object that begins with a bound no type begins with:
// `?Sized`, `~const Tr`, `'a + Tr` (editions 2015 and 2018).
bool bare_bounds_type(Grammar& g, Cursor& c, const Cursor& start, Depth depth, bool allow_plus,
                      Type& out) {
  if (!g.bounds(c, depth, allow_plus)) return false;
  return done(out, Type::Kind::TraitObject, c, start);
}

// `()`, `(T)`, `(T,)`, `(A, B)`; `(Tr) + Send` and `(?Sized) + Send` are
// trait objects.
bool paren_type(Grammar& g, Cursor& c, const Cursor& start, Depth depth, bool allow_plus,
                Type& out) {
  Cursor inner = Cursor::inside(c.group(Delimiter::Parenthesis));
  bool comma = false;
  while (!inner.eof()) {
    out.elems.emplace_back();
    if (!g.type(inner, depth, true, out.elems.back())) return false;
    comma = false;
    if (inner.eof()) break;
    if (!g.expect_punct(inner, ",")) return false;
    comma = true;
  }
  if (out.elems.size() != 1 || comma) return done(out, Type::Kind::Tuple, c, start);
  Type::Kind inner_kind = out.elems[0].kind;
  out.elem = Box<Type>::make(std::move(out.elems[0]));
  out.elems.clear();
  bool bound_like = inner_kind == Type::Kind::Path || inner_kind == Type::Kind::TraitObject;
  if (allow_plus && bound_like && c.punct("+")) {
    out.elem = {};
    if (!g.bounds(c, depth, true)) return false;
    return done(out, Type::Kind::TraitObject, c, start);
  }
  return done(out, Type::Kind::Paren, c, start);
}

// `[T]` or `[T; N]`: the length is everything after the `;`.
bool bracket_type(Grammar& g, Cursor& c, const Cursor& start, Depth depth, Type& out) {
  Cursor inner = Cursor::inside(c.group(Delimiter::Bracket));
  if (!g.type(inner, depth, true, new_elem(out))) return false;
  if (inner.eof()) return done(out, Type::Kind::Slice, c, start);
  if (!g.expect_punct(inner, ";")) return false;
  if (inner.eof()) return g.expected(inner, "expression");
  return done(out, Type::Kind::Array, c, start);
}

// `&'a mut T`; `&&T` is a reference to a reference, which the inner call
// reads from the second `&`.
bool reference_type(Grammar& g, Cursor& c, const Cursor& start, Depth depth, Type& out) {
  c.punct("&");
  if (c.peek_lifetime()) {
    out.lifetime.emplace();
    if (!g.lifetime(c, *out.lifetime)) return false;
  }
  c.keyword("mut");
  if (!g.type(c, depth, false, new_elem(out))) return false;
  return done(out, Type::Kind::Reference, c, start);
}

bool ptr_type(Grammar& g, Cursor& c, const Cursor& start, Depth depth, Type& out) {
  c.punct("*");
  if (!c.keyword("const") && !c.keyword("mut")) return g.expected_one_of(c, {"`const`", "`mut`"});
  if (!g.type(c, depth, false, new_elem(out))) return false;
  return done(out, Type::Kind::Ptr, c, start);
}

// One parameter of a fn pointer: `A`, `name: A`, `_: A`, `...`, `args: ...`.
// The compiler's parser also takes `mut x: A`, `&x: A` and `&&x: A`, and
// turns down the pattern later.
bool fn_param(Grammar& g, Cursor& c, Depth depth) {
  if (!g.attributes(c)) return false;
  Cursor after_name = c;
  if (!after_name.punct("&&") && !after_name.punct("&")) after_name.keyword("mut");
  if (after_name.ident() && after_name.peek_punct(":") && !after_name.peek_punct("::")) {
    c = after_name;
    c.punct(":");
  }
  if (c.punct("...")) return true;
  return g.skip_type(c, depth, true);
}

// `for<'a> unsafe extern "C" fn(A, ...) -> B`; the compiler's parser also
// takes `safe fn()` and turns it down later.
bool bare_fn(Grammar& g, Cursor& c, const Cursor& start, Depth depth, Type& out) {
  if (!g.for_binder(c, depth)) return false;
  if (!c.keyword("unsafe")) c.keyword("safe");
  if (c.keyword("extern")) {
    const Token* abi = c.peek();
    if (abi && is_string_literal(*abi)) c.next();
  }
  if (!c.keyword("fn")) return g.expected(c, "`fn`");
  const Token* params = c.group(Delimiter::Parenthesis);
  if (!params) return g.expected(c, "`(`");
  Cursor inner = Cursor::inside(params);
  while (!inner.eof()) {
    if (!fn_param(g, inner, depth)) return false;
    if (inner.eof()) break;
    if (!g.expect_punct(inner, ",")) return false;
  }
  if (c.punct("->")) {
    if (!g.skip_type(c, depth, false)) return false;
  }
  return done(out, Type::Kind::BareFn, c, start);
}

// `impl A + B` and `dyn A + B`: as many bounds as `+` allows, at least one
// after `impl` (a `dyn` without bounds is read as a path).
bool bounded_type(Grammar& g, Cursor& c, const Cursor& start, Depth depth, bool allow_plus,
                  Type::Kind kind, Type& out) {
  c.next();
  if (kind == Type::Kind::ImplTrait && !can_begin_bound(c)) {
    return g.fail(Diagnostic::at(c.span(), "at least one trait must be specified"));
  }
  if (!g.bounds(c, depth, allow_plus)) return false;
  return done(out, kind, c, start);
}

// `for<'a> fn(&'a u8)` or the trait object `for<'a> Fn(&'a u8) + Send`.
// The binder is read once, whatever follows: binders nest in binders
// (`for<T = for<U> fn()> fn()`), and reading each twice would take
// exponential time.
bool higher_ranked_type(Grammar& g, Cursor& c, const Cursor& start, Depth depth, bool allow_plus,
                        Type& out) {
  if (!g.for_binder(c, depth)) return false;
  const Token* second = c.peek_nth(1);
  bool safe_fn =
      c.peek_keyword("safe") && second && (second->is_word("fn") || second->is_word("extern"));
  if (c.peek_keyword("fn") || c.peek_keyword("unsafe") || c.peek_keyword("extern") || safe_fn) {
    return bare_fn(g, c, start, depth, out);
  }
  if (!g.bounds(c, depth, allow_plus)) return false;
  return done(out, Type::Kind::TraitObject, c, start);
}

bool qualified_path_type(Grammar& g, Cursor& c, const Cursor& start, Depth depth, Type& out) {
  if (!g.qualified_self(c, depth, out.qself, out.path, out.qself_position) ||
      !g.path_segment(c, depth, false, out.path) || !g.path_rest(c, depth, false, out.path)) {
    return false;
  }
  out.path.tokens = c.since(start);
  return done(out, Type::Kind::Path, c, start);
}

bool path_type(Grammar& g, Cursor& c, const Cursor& start, Depth depth, bool allow_plus,
               Type& out) {
  return g.path(c, depth, false, out.path) && g.finish_path_type(c, start, depth, allow_plus, out);
}

// The words that begin a type other than a path, in the order of `TypeWord`.
enum class TypeWord { Infer, Unsafe, Fn, Extern, Const, Async, Safe, For, Impl, Dyn, None };
constexpr std::string_view kTypeWords[] = {"_",     "unsafe", "fn",  "extern", "const",
                                           "async", "safe",   "for", "impl",   "dyn"};

TypeWord type_word(const Token* t) {
  if (t->raw()) return TypeWord::None;
  size_t i = 0;
  while (i < std::size(kTypeWords) && kTypeWords[i] != t->text) ++i;
  return static_cast<TypeWord>(i);
}

bool ident_type(Grammar& g, Cursor& c, const Cursor& start, Depth depth, bool allow_plus,
                Type& out) {
  const Token* t = c.peek();
  const Token* after = c.peek_nth(1);
  switch (type_word(t)) {
    case TypeWord::Infer:
      c.next();
      return done(out, Type::Kind::Infer, c, start);
    case TypeWord::Unsafe:
      if (after && after->is_punct('<')) {
        // `unsafe<'a> &'a T`, an unsafe binder.
        c.next();
        if (!g.binder_params(c, depth) || !g.type(c, depth, allow_plus, new_elem(out))) {
          return false;
        }
        return done(out, Type::Kind::Binder, c, start);
      }
      return bare_fn(g, c, start, depth, out);
    case TypeWord::Fn:
    case TypeWord::Extern:
      return bare_fn(g, c, start, depth, out);
    case TypeWord::Const:
    case TypeWord::Async:
      // `const Tr` and `async Fn()`: bare trait objects with a modifier (in
      // 2015, `async::X` is a path).
      if (after && (is_plain_ident(after) || (t->text == "const" && after->is_punct(':')))) {
        return bare_bounds_type(g, c, start, depth, allow_plus, out);
      }
      break;
    case TypeWord::Safe:
      if (after && (after->is_word("fn") || after->is_word("extern"))) {
        return bare_fn(g, c, start, depth, out);
      }
      break;
    case TypeWord::For:
      return higher_ranked_type(g, c, start, depth, allow_plus, out);
    case TypeWord::Impl:
      return bounded_type(g, c, start, depth, allow_plus, Type::Kind::ImplTrait, out);
    case TypeWord::Dyn: {
      // `dyn` is an identifier in the 2015 edition: `dyn`, `dyn::Trait` and
      // `dyn<T>` are paths there, and a bare `dyn` nothing else.
      Cursor rest = c;
      rest.next();
      if (!rest.peek_punct("::") && !rest.peek_punct("<") && can_begin_bound(rest)) {
        return bounded_type(g, c, start, depth, allow_plus, Type::Kind::TraitObject, out);
      }
      return path_type(g, c, start, depth, allow_plus, out);
    }
    case TypeWord::None:
      break;
  }
  if (!t->raw() && is_keyword(t->text)) return g.expected(c, "type");
  return path_type(g, c, start, depth, allow_plus, out);
}

bool punct_type(Grammar& g, Cursor& c, const Cursor& start, Depth depth, bool allow_plus,
                Type& out) {
  switch (c.peek()->ch) {
    case '&':
      return reference_type(g, c, start, depth, out);
    case '*':
      return ptr_type(g, c, start, depth, out);
    case '<':
      return qualified_path_type(g, c, start, depth, out);
    case '!':
      c.next();
      return done(out, Type::Kind::Never, c, start);
    case '?':
    case '~':
      return bare_bounds_type(g, c, start, depth, allow_plus, out);
    case '\'':
      if (c.peek_lifetime()) return bare_bounds_type(g, c, start, depth, allow_plus, out);
      break;
    case ':':
      if (c.peek_punct("::")) return path_type(g, c, start, depth, allow_plus, out);
      break;
    default:
      break;
  }
  return g.expected(c, "type");
}

}  // namespace

bool Grammar::finish_path_type(Cursor& c, const Cursor& start, Depth depth, bool allow_plus,
                               Type& out) {
  out.kind = Type::Kind::Path;
  const Token* args = c.peek_nth(1);
  if (c.peek_punct("!") && !c.peek_punct("!=") && args && args->is_group()) {
    c.next();
    c.next();
    out.kind = Type::Kind::Macro;
  } else if (allow_plus && c.punct("+")) {
    if (!bounds(c, depth, true)) return false;
    out.kind = Type::Kind::TraitObject;
  }
  out.tokens = c.since(start);
  return true;
}

bool Grammar::type(Cursor& c, Depth depth, bool allow_plus, Type& out) {
  if (depth.exceeded()) return too_deep(c);
  const Token* tree = c.peek_tree();
  if (tree && tree->is_group(Delimiter::None)) {
    return group_type(*this, c, depth.next(), allow_plus, out);
  }
  c.see_through();
  const Cursor start = c;
  const Token* t = c.peek();
  if (!t) return expected(c, "type");
  switch (t->kind) {
    case TokenKind::Group:
      if (t->is_group(Delimiter::Parenthesis)) {
        return paren_type(*this, c, start, depth.next(), allow_plus, out);
      }
      if (t->is_group(Delimiter::Bracket)) return bracket_type(*this, c, start, depth.next(), out);
      break;
    case TokenKind::Ident:
      return ident_type(*this, c, start, depth.next(), allow_plus, out);
    case TokenKind::Punct:
      return punct_type(*this, c, start, depth.next(), allow_plus, out);
    case TokenKind::Literal:
      break;
  }
  return expected(c, "type");
}

bool Grammar::skip_type(Cursor& c, Depth depth, bool allow_plus) {
  Type t;
  return type(c, depth, allow_plus, t);
}

Result<Type> type(Cursor& c, Depth depth, bool allow_plus) {
  Grammar g;
  Type t;
  if (!g.type(c, depth, allow_plus, t)) return std::move(g.error);
  return t;
}

}  // namespace mistrel::parse
