#include "derive/generics.h"

#include <cstring>
#include <utility>

namespace mistrel::generics {

ParamsInScope::ParamsInScope(const parse::Generics& g) {
  for (const parse::GenericParam& p : g.params) {
    if (p.kind == parse::GenericParam::Kind::Type && p.ident != nullptr)
      names_.push_back(p.ident->text);
  }
}

// Only path types are looked into: `&'a T`, `(T,)` and `dyn Tr<T>` do not
// count as mentioning `T`, so they get no inferred bound.
bool ParamsInScope::intersects(const parse::Type& t, parse::Depth depth) const {
  if (depth.exceeded() || t.kind != parse::Type::Kind::Path) return false;
  const parse::List<parse::PathSegment>& segments = t.path.segments;
  if (t.qself) {
    if (intersects(*t.qself, depth.next())) return true;
  } else if (!segments.empty() && segments.front().ident != nullptr &&
             segments.front().arguments.kind == parse::PathArguments::Kind::None) {
    for (std::string_view name : names_) {
      if (name == segments.front().ident->text) return true;  // `T`, and `T::Assoc` too
    }
  }
  for (const parse::PathSegment& s : segments) {
    if (s.arguments.kind != parse::PathArguments::Kind::AngleBracketed) continue;
    for (const parse::GenericArgument& arg : s.arguments.args) {
      if (arg.kind == parse::GenericArgument::Kind::Type && arg.type &&
          intersects(*arg.type, depth.next())) {
        return true;
      }
    }
  }
  return false;
}

InferredBounds::InferredBounds() = default;
InferredBounds::~InferredBounds() = default;

InferredBounds::Key InferredBounds::render_key(TokenRange r) {
  size_t at = text_.size();
  render(r, text_);
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (size_t i = at; i < text_.size(); ++i) {
    hash = (hash ^ static_cast<unsigned char>(text_[i])) * 1099511628211ull;
  }
  return Key{hash, at, text_.size() - at};
}

bool InferredBounds::same(const Key& a, const Key& b) const {
  return a.hash == b.hash && a.size == b.size &&
         std::memcmp(text_.data() + a.at, text_.data() + b.at, a.size) == 0;
}

void InferredBounds::insert(TokenRange ty, TokenRange bound) {
  Key ty_key = render_key(ty);
  size_t entry = 0;
  while (entry < order_.size() && !same(order_[entry].key, ty_key)) ++entry;
  if (entry < order_.size()) {
    text_.resize(ty_key.at);  // known: the rendering is not kept twice
  } else {
    Entry& added = order_.emplace_back();
    added.key = ty_key;
    added.ty.append(ty);
  }
  Key bound_key = render_key(bound);
  for (const Pair& p : pairs_) {
    if (p.entry == entry && same(p.key, bound_key)) {
      text_.resize(bound_key.at);
      return;
    }
  }
  pairs_.push_back(Pair{entry, bound_key});
  TokenStream& bounds = order_[entry].bounds;
  if (!bounds.empty()) bounds.push_punct('+', Spacing::Alone, call_site());
  bounds.append(bound);
}

void InferredBounds::insert(TokenRange ty, attr::Trait bound) {
  TokenStream tokens;
  attr::to_tokens(bound, tokens);
  insert(ty, tokens.range());
}

void InferredBounds::augment_where_clause(const parse::Generics& g, TokenStream& out) const {
  const Maybe<parse::WhereClause>& own = g.where_clause;
  bool has_own = own && !own->predicates.empty();
  if (!has_own && order_.empty()) return;  // `where` alone prints nothing
  Span cs = call_site();
  if (own && !own->tokens.empty()) {
    out.append(own->tokens);
  } else {
    out.push_ident("where", cs);
  }
  // The user's trailing comma already separates the first inferred predicate.
  bool need_comma = has_own && !own->trailing_comma;
  for (const Entry& entry : order_) {
    if (need_comma) out.push_punct(',', Spacing::Alone, cs);
    need_comma = true;
    out.append(entry.ty);
    out.push_punct(':', Spacing::Alone, cs);
    out.append(entry.bounds);
  }
}

}  // namespace mistrel::generics
