#include <utility>

#include "parse/grammar.h"
#include "parse/parse.h"

// The forms that hold a cursor of their own (a group's contents) have a
// function each, so that the other nesting levels do not pay its frame.
namespace mistrel::parse {
namespace {

inline bool done(Type& out, Type::Kind kind, const Cursor& c, const Token* start) {
  out.kind = kind;
  out.tokens = c.since(start);
  return true;
}

// `$ty`: opaque to the derive's tests on types, which look at `elem` only
// when they mean to see through it. Contents that are no type stay opaque.
// `$p + Send`, a fragment then more bounds, is a bare trait object.
bool group_type(Grammar& g, Cursor& c, Depth depth, bool allow_plus, Type& out) {
  const Token* start = c.pos();
  const Token* group = c.tree();
  if (allow_plus && c.peek_alone('+')) {
    c.punct("+");
    if (!g.bounds(c, depth, true)) return false;
    return done(out, Type::Kind::TraitObject, c, start);
  }
  out.kind = Type::Kind::Group;
  out.tokens = {group, next_tree(group)};
  Cursor inner = Cursor::inside(group);
  Grammar quiet;
  Box<Type> elem;
  if (quiet.type(inner, depth, true, new_type(elem)) && inner.eof()) out.elem = elem;
  return true;
}

// `()`, `(T)`, `(T,)`, `(A, B)`; `(Tr) + Send` and `(?Sized) + Send` are
// trait objects.
bool paren_type(Grammar& g, Cursor& c, const Token* start, Depth depth, bool allow_plus,
                Type& out) {
  Cursor inner = Cursor::inside(c.group(Delimiter::Parenthesis));
  bool comma = false;
  while (!inner.eof()) {
    out.elems.emplace_back();
    if (!g.type(inner, depth, true, out.elems.back())) return false;
    comma = !inner.eof();
    if (!g.comma_or_end(inner)) return false;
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
bool bracket_type(Grammar& g, Cursor& c, const Token* start, Depth depth, Type& out) {
  Cursor inner = Cursor::inside(c.group(Delimiter::Bracket));
  if (!g.type(inner, depth, true, new_type(out.elem))) return false;
  if (inner.eof()) return done(out, Type::Kind::Slice, c, start);
  if (!g.expect_punct(inner, ";")) return false;
  if (inner.eof()) return g.expected(inner, "expression");
  return done(out, Type::Kind::Array, c, start);
}

// `for<'a> unsafe extern "C" fn(A, ...) -> B`; the compiler's parser also
// takes `safe fn()` and turns it down later. A parameter is `A`, `name: A`,
// `_: A`, `...` or `args: ...`; the compiler's parser also takes `mut x: A`,
// `&x: A` and `&&x: A`, and turns down the pattern later.
bool bare_fn(Grammar& g, Cursor& c, const Token* start, Depth depth, Type& out) {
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
    if (!g.attributes(inner)) return false;
    Cursor after_name = inner;
    if (!after_name.punct("&&") && !after_name.punct("&")) after_name.keyword("mut");
    if (after_name.ident() && after_name.peek_alone(':')) {
      inner = after_name;
      inner.punct(":");
    }
    if (!inner.punct("...") && !g.skip_type(inner, depth, true)) return false;
    if (!g.comma_or_end(inner)) return false;
  }
  if (c.punct("->")) {
    if (!g.skip_type(c, depth, false)) return false;
  }
  return done(out, Type::Kind::BareFn, c, start);
}

// The words that begin a type other than a path, in the order of `TypeWord`.
enum class TypeWord { Infer, Unsafe, Fn, Extern, Const, Async, Safe, For, Impl, Dyn, None };
constexpr std::string_view kTypeWords[] = {"_",     "unsafe", "fn",  "extern", "const",
                                           "async", "safe",   "for", "impl",   "dyn"};

}  // namespace

bool Grammar::finish_path_type(Cursor& c, const Token* start, Depth depth, bool allow_plus,
                               Type& out) {
  out.kind = Type::Kind::Path;
  const Token* args = c.peek_nth(1);
  if (c.peek_alone('!') && args && args->is_group()) {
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

// The forms without a function of their own end in one of a few ways:
// their bounds (a trait object, `impl Tr`), a path, a fn pointer, or an
// inner type (`&T`, `*const T`, `unsafe<'a> T`).
bool Grammar::type(Cursor& c, Depth depth, bool allow_plus, Type& out) {
  if (depth.exceeded()) return too_deep(c);
  const Token* tree = c.peek_tree();
  if (tree && tree->is_group(Delimiter::None)) {
    return group_type(*this, c, depth.next(), allow_plus, out);
  }
  const Token* start = c.mark();
  const Token* t = c.peek();
  if (!t) return expected(c, "type");
  depth = depth.next();
  // `Word`: a path, unless the word is a keyword; `Done`: read, its kind in
  // `kind`; `NotType`: nothing a type begins with.
  enum class Then { Bounds, Path, Word, BareFn, Elem, Done, NotType } then = Then::Word;
  Type::Kind kind = Type::Kind::TraitObject;
  switch (t->kind) {
    case TokenKind::Group:
      if (t->is_group(Delimiter::Parenthesis)) {
        return paren_type(*this, c, start, depth, allow_plus, out);
      }
      if (t->is_group(Delimiter::Bracket)) return bracket_type(*this, c, start, depth, out);
      then = Then::NotType;
      break;
    case TokenKind::Ident: {
      const Token* after = c.peek_nth(1);
      size_t word = 0;
      while (!t->raw() && word < std::size(kTypeWords) && kTypeWords[word] != t->text) ++word;
      switch (t->raw() ? TypeWord::None : static_cast<TypeWord>(word)) {
        case TypeWord::Infer:
          c.next();
          then = Then::Done;
          kind = Type::Kind::Infer;
          break;
        case TypeWord::Unsafe:
          then = Then::BareFn;
          if (after && after->is_punct('<')) {
            // `unsafe<'a> &'a T`, an unsafe binder.
            c.next();
            if (!binder_params(c, depth)) return false;
            then = Then::Elem;
            kind = Type::Kind::Binder;
          }
          break;
        case TypeWord::Fn:
        case TypeWord::Extern:
          then = Then::BareFn;
          break;
        case TypeWord::Const:
        case TypeWord::Async:
          // `const Tr` and `async Fn()`: bare trait objects with a modifier (in
          // 2015, `async::X` is a path).
          if (after && (is_plain_ident(after) || (t->text == "const" && after->is_punct(':')))) {
            then = Then::Bounds;
          }
          break;
        case TypeWord::Safe:
          if (after && (after->is_word("fn") || after->is_word("extern"))) then = Then::BareFn;
          break;
        case TypeWord::For: {
          // `for<'a> fn(&'a u8)` or the trait object `for<'a> Fn(&'a u8) + Send`.
          // The binder is read once, whatever follows: binders nest in binders
          // (`for<T = for<U> fn()> fn()`), and reading each twice would take
          // exponential time.
          if (!for_binder(c, depth)) return false;
          const Token* second = c.peek_nth(1);
          bool safe_fn = c.peek_keyword("safe") && second &&
                         (second->is_word("fn") || second->is_word("extern"));
          bool fn = c.peek_keyword("fn") || c.peek_keyword("unsafe") || c.peek_keyword("extern");
          then = fn || safe_fn ? Then::BareFn : Then::Bounds;
          break;
        }
        case TypeWord::Impl:
          // At least one bound after `impl`.
          c.next();
          if (!can_begin_bound(c)) {
            return fail(Diagnostic::at(c.span(), "at least one trait must be specified"));
          }
          then = Then::Bounds;
          kind = Type::Kind::ImplTrait;
          break;
        case TypeWord::Dyn: {
          // `dyn` is an identifier in the 2015 edition: `dyn`, `dyn::Trait` and
          // `dyn<T>` are paths there, and a bare `dyn` nothing else.
          Cursor rest = c;
          rest.next();
          then = Then::Path;
          if (!rest.peek_punct("::") && !rest.peek_punct("<") && can_begin_bound(rest)) {
            c.next();
            then = Then::Bounds;
          }
          break;
        }
        case TypeWord::None:
          break;
      }
      if (then == Then::Word && !t->raw() && is_keyword(t->text)) then = Then::NotType;
      break;
    }
    case TokenKind::Punct:
      switch (t->ch) {
        case '&':
          // `&'a mut T`; `&&T` is a reference to a reference, which the
          // inner call reads from the second `&`.
          c.punct("&");
          if (c.peek_lifetime()) {
            out.lifetime.emplace();
            if (!lifetime(c, *out.lifetime)) return false;
          }
          c.keyword("mut");
          then = Then::Elem;
          kind = Type::Kind::Reference;
          allow_plus = false;
          break;
        case '*':
          c.punct("*");
          if (!c.keyword("const") && !c.keyword("mut"))
            return expected(c, "one of: `const`, `mut`");
          then = Then::Elem;
          kind = Type::Kind::Ptr;
          allow_plus = false;
          break;
        case '<':
          if (!qualified_self(c, depth, out.qself, out.path, out.qself_position) ||
              !path_segment(c, depth, false, out.path) || !path_rest(c, depth, false, out.path)) {
            return false;
          }
          out.path.tokens = c.since(start);
          then = Then::Done;
          kind = Type::Kind::Path;
          break;
        case '!':
          c.next();
          then = Then::Done;
          kind = Type::Kind::Never;
          break;
        case '?':
        case '~':
          // A bare trait object that begins with a bound no type begins
          // with: `?Sized`, `~const Tr`, `'a + Tr` (editions 2015 and 2018).
          then = Then::Bounds;
          break;
        case '\'':
          then = c.peek_lifetime() ? Then::Bounds : Then::NotType;
          break;
        case ':':
          then = c.peek_punct("::") ? Then::Path : Then::NotType;
          break;
        default:
          then = Then::NotType;
      }
      break;
    case TokenKind::Literal:
      then = Then::NotType;
  }
  switch (then) {
    case Then::NotType:
      return expected(c, "type");
    case Then::Bounds:
      if (!bounds(c, depth, allow_plus)) return false;
      break;
    case Then::Path:
    case Then::Word:
      return path(c, depth, false, out.path) && finish_path_type(c, start, depth, allow_plus, out);
    case Then::BareFn:
      return bare_fn(*this, c, start, depth, out);
    case Then::Elem:
      if (!type(c, depth, allow_plus, new_type(out.elem))) return false;
      break;
    case Then::Done:
      break;
  }
  return done(out, kind, c, start);
}

bool Grammar::skip_type(Cursor& c, Depth depth, bool allow_plus) {
  Type t;
  return type(c, depth, allow_plus, t);
}

}  // namespace mistrel::parse
