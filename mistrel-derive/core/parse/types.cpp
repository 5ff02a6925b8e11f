#include <memory>
#include <utility>

#include "parse/grammar.h"
#include "parse/parse.h"

// Each type form has its own function, so that one nesting level costs the
// stack only the frame of the form it uses: 256 levels must fit a small
// thread stack, unoptimised builds included.
namespace mistrel::parse {
namespace {

Type leaf(Type::Kind kind, TokenRange tokens) {
  Type t;
  t.kind = kind;
  t.tokens = tokens;
  return t;
}

Result<Type> boxed_elem(Result<Type> elem, Type outer) {
  if (!elem) return std::move(elem).error();
  outer.elem = std::make_unique<Type>(*std::move(elem));
  return outer;
}

// `$ty`: opaque to the derive's tests on types, which look at `elem` only
// when they mean to see through it.
Result<Type> group_type(Cursor& c, Depth depth) {
  const Token* g = c.tree();
  Type t = leaf(Type::Kind::Group, {g, next_tree(g)});
  Cursor inner = Cursor::inside(g);
  Result<Type> elem = type(inner, depth);
  if (elem && inner.eof()) t.elem = std::make_unique<Type>(*std::move(elem));
  return t;
}

// `()`, `(T)`, `(T,)`, `(A, B)`; `(Tr) + Send` is a trait object.
Result<Type> paren_type(Cursor& c, const Cursor& start, Depth depth, bool allow_plus) {
  Cursor inner = Cursor::inside(c.group(Delimiter::Parenthesis));
  Type t = leaf(Type::Kind::Tuple, {});
  if (inner.eof()) {
    t.tokens = c.since(start);
    return t;
  }
  Result<Type> first = type(inner, depth);
  if (!first) return first;
  if (inner.eof()) {
    if (allow_plus && c.peek_punct("+") && first->kind == Type::Kind::Path) {
      c.punct("+");
      if (Result<void> b = bounds(c, depth, true); !b) return std::move(b).error();
      return leaf(Type::Kind::TraitObject, c.since(start));
    }
    t.kind = Type::Kind::Paren;
    t.elem = std::make_unique<Type>(*std::move(first));
    t.tokens = c.since(start);
    return t;
  }
  t.elems.push_back(*std::move(first));
  while (true) {
    if (Result<void> comma = inner.expect_punct(","); !comma) return std::move(comma).error();
    if (inner.eof()) break;
    Result<Type> elem = type(inner, depth);
    if (!elem) return elem;
    t.elems.push_back(*std::move(elem));
    if (inner.eof()) break;
  }
  t.tokens = c.since(start);
  return t;
}

// `[T]` or `[T; N]`: the length is everything after the `;`.
Result<Type> bracket_type(Cursor& c, const Cursor& start, Depth depth) {
  Cursor inner = Cursor::inside(c.group(Delimiter::Bracket));
  Result<Type> elem = type(inner, depth);
  if (!elem) return elem;
  Type t = leaf(Type::Kind::Slice, {});
  if (!inner.eof()) {
    if (Result<void> semi = inner.expect_punct(";"); !semi) return std::move(semi).error();
    if (inner.eof()) return inner.expected("expression");
    t.kind = Type::Kind::Array;
  }
  t.elem = std::make_unique<Type>(*std::move(elem));
  t.tokens = c.since(start);
  return t;
}

// `&'a mut T`; `&&T` is a reference to a reference, which the inner call
// reads from the second `&`.
Result<Type> reference_type(Cursor& c, const Cursor& start, Depth depth) {
  c.punct("&");
  Type t = leaf(Type::Kind::Reference, {});
  if (c.peek_lifetime()) {
    Result<Lifetime> l = lifetime(c);
    if (!l) return std::move(l).error();
    t.lifetime = *l;
  }
  c.keyword("mut");
  Result<Type> r = boxed_elem(type(c, depth, false), std::move(t));
  if (r) r->tokens = c.since(start);
  return r;
}

Result<Type> ptr_type(Cursor& c, const Cursor& start, Depth depth) {
  c.punct("*");
  Lookahead la(c);
  if (!la.peek_keyword("const", "`const`") && !la.peek_keyword("mut", "`mut`")) return la.error();
  c.next();
  Result<Type> r = boxed_elem(type(c, depth, false), leaf(Type::Kind::Ptr, {}));
  if (r) r->tokens = c.since(start);
  return r;
}

// One parameter of a fn pointer: `A`, `name: A`, `_: A`, `...`, `args: ...`.
Result<void> fn_param(Cursor& c, Depth depth, bool& variadic) {
  Result<std::vector<Attribute>> attrs = outer_attributes(c);
  if (!attrs) return std::move(attrs).error();
  Cursor after_name = c;
  const Token* name = after_name.ident();
  if (name && after_name.peek_punct(":") && !after_name.peek_punct("::")) {
    c = after_name;
    c.punct(":");
  }
  if (c.punct("...")) {
    variadic = true;
    return {};
  }
  Result<Type> ty = type(c, depth);
  if (!ty) return std::move(ty).error();
  return {};
}

// `for<'a> unsafe extern "C" fn(A, ...) -> B`
Result<Type> bare_fn(Cursor& c, const Cursor& start, Depth depth) {
  if (Result<void> b = for_binder(c); !b) return std::move(b).error();
  c.keyword("unsafe");
  if (c.keyword("extern")) {
    const Token* abi = c.peek();
    if (abi && is_string_literal(*abi)) c.next();
  }
  if (!c.keyword("fn")) return c.expected("`fn`");
  const Token* params = c.group(Delimiter::Parenthesis);
  if (!params) return c.expected("`(`");
  Cursor inner = Cursor::inside(params);
  bool variadic = false;
  while (!inner.eof()) {
    if (variadic) return inner.error("unexpected token");  // `...` comes last
    if (Result<void> p = fn_param(inner, depth, variadic); !p) return std::move(p).error();
    if (inner.eof()) break;
    if (Result<void> comma = inner.expect_punct(","); !comma) return std::move(comma).error();
  }
  if (c.punct("->")) {
    Result<Type> ret = type(c, depth, false);
    if (!ret) return ret;
  }
  return leaf(Type::Kind::BareFn, c.since(start));
}

// `impl A + B` and `dyn A + B`: at least one bound, then as many as `+`
// allows.
Result<Type> bounded_type(Cursor& c, const Cursor& start, Depth depth, bool allow_plus,
                          Type::Kind kind) {
  c.next();
  if (!can_begin_bound(c)) return c.error("at least one trait must be specified");
  if (Result<void> b = bounds(c, depth, allow_plus); !b) return std::move(b).error();
  return leaf(kind, c.since(start));
}

// `for<'a> fn(&'a u8)` or the trait object `for<'a> Fn(&'a u8) + Send`.
Result<Type> higher_ranked_type(Cursor& c, const Cursor& start, Depth depth, bool allow_plus) {
  Cursor after = c;
  if (Result<void> b = for_binder(after); !b) return std::move(b).error();
  if (after.peek_keyword("fn") || after.peek_keyword("unsafe") || after.peek_keyword("extern")) {
    return bare_fn(c, start, depth);
  }
  if (Result<void> b = bounds(c, depth, allow_plus); !b) return std::move(b).error();
  return leaf(Type::Kind::TraitObject, c.since(start));
}

Result<Type> qualified_path_type(Cursor& c, const Cursor& start, Depth depth) {
  Type t;
  Result<size_t> position = qualified_self(c, depth, t.qself, t.path);
  if (!position) return std::move(position).error();
  t.qself_position = *position;
  if (Result<void> s = path_segment(c, depth, false, t.path); !s) return std::move(s).error();
  if (Result<void> r = path_rest(c, depth, false, t.path); !r) return std::move(r).error();
  t.path.tokens = c.since(start);
  t.tokens = t.path.tokens;
  return t;
}

Result<Type> path_type(Cursor& c, const Cursor& start, Depth depth, bool allow_plus) {
  Result<Path> p = path(c, depth);
  if (!p) return std::move(p).error();
  return finish_path_type(c, start, depth, allow_plus, *std::move(p));
}

Result<Type> ident_type(Cursor& c, const Cursor& start, Depth depth, bool allow_plus) {
  const Token* t = c.peek();
  if (t->raw()) return path_type(c, start, depth, allow_plus);
  std::string_view w = t->text;
  if (w == "_") {
    c.next();
    return leaf(Type::Kind::Infer, c.since(start));
  }
  if (w == "fn" || w == "unsafe" || w == "extern") return bare_fn(c, start, depth);
  if (w == "for") return higher_ranked_type(c, start, depth, allow_plus);
  if (w == "impl") return bounded_type(c, start, depth, allow_plus, Type::Kind::ImplTrait);
  // `dyn` is an identifier in the 2015 edition: `dyn::Trait` is a path.
  if (w == "dyn") {
    Cursor after = c;
    after.next();
    if (!after.peek_punct("::")) {
      return bounded_type(c, start, depth, allow_plus, Type::Kind::TraitObject);
    }
  }
  if (is_keyword(w)) return c.expected("type");
  return path_type(c, start, depth, allow_plus);
}

}  // namespace

Result<Type> finish_path_type(Cursor& c, const Cursor& start, Depth depth, bool allow_plus,
                              Path path) {
  Type t;
  const Token* args = c.peek_nth(1);
  if (c.peek_punct("!") && !c.peek_punct("!=") && args && args->is_group() &&
      args->delimiter() != Delimiter::None) {
    c.next();
    c.next();
    t.kind = Type::Kind::Macro;
  } else if (allow_plus && c.peek_punct("+")) {
    c.punct("+");
    if (Result<void> b = bounds(c, depth, true); !b) return std::move(b).error();
    t.kind = Type::Kind::TraitObject;
  }
  t.path = std::move(path);
  t.tokens = c.since(start);
  return t;
}

Result<Type> type(Cursor& c, Depth depth, bool allow_plus) {
  if (depth.exceeded()) return Diagnostic::at(c.span(), std::string(kTooDeep));
  const Token* tree = c.peek_tree();
  if (tree && tree->is_group(Delimiter::None)) return group_type(c, depth.next());
  c.see_through();
  const Cursor start = c;
  const Token* t = c.peek();
  if (!t) return c.expected("type");
  Depth inner = depth.next();
  switch (t->kind) {
    case TokenKind::Group:
      if (t->is_group(Delimiter::Parenthesis)) return paren_type(c, start, inner, allow_plus);
      if (t->is_group(Delimiter::Bracket)) return bracket_type(c, start, inner);
      break;
    case TokenKind::Ident:
      return ident_type(c, start, inner, allow_plus);
    case TokenKind::Punct:
      switch (t->ch) {
        case '&':
          return reference_type(c, start, inner);
        case '*':
          return ptr_type(c, start, inner);
        case '<':
          return qualified_path_type(c, start, inner);
        case '!':
          c.next();
          return leaf(Type::Kind::Never, c.since(start));
        case ':':
          if (c.peek_punct("::")) return path_type(c, start, inner, allow_plus);
          break;
        default:
          break;
      }
      break;
    case TokenKind::Literal:
      break;
  }
  return c.expected("type");
}

}  // namespace mistrel::parse
