#include "derive/generics.h"

#include "derive/private.h"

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

void InferredBounds::insert(TokenRange ty, Bound bound) {
  // The rendering of `ty`, kept at the end of `text_` if it is new.
  size_t at = text_.size();
  render(ty, text_);
  size_t size = text_.size() - at;
  uint32_t entry = 0;
  for (; entry < order_.size(); ++entry) {
    const Entry& e = order_[entry];
    if (e.size == size && std::memcmp(text_.data() + e.at, text_.data() + at, size) == 0) break;
  }
  if (entry < order_.size()) {
    text_.resize(at);  // known: the rendering is not kept twice
    for (const Pair& p : pairs_) {
      if (p.entry == entry && p.bound == bound) return;
    }
  } else {
    order_.push_back(Entry{at, size, ty});
  }
  pairs_.push_back(Pair{entry, bound});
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
  for (uint32_t i = 0; i < order_.size(); ++i) {
    if (need_comma) out.push_punct(',', Spacing::Alone, cs);
    need_comma = true;
    out.append(order_[i].ty);
    out.push_punct(':', Spacing::Alone, cs);
    bool first = true;
    for (const Pair& p : pairs_) {
      if (p.entry != i) continue;
      if (!first) out.push_punct('+', Spacing::Alone, cs);
      first = false;
      if (p.bound < Bound::Error) {
        attr::to_tokens(static_cast<attr::Trait>(p.bound), out);
        continue;
      }
      private_path("Error").to_tokens(out);
      if (p.bound == Bound::ErrorStatic) {
        out.push_punct('+', Spacing::Alone, cs);
        out.push_punct('\'', Spacing::Joint, cs);
        out.push_ident("static", cs);
      }
    }
  }
}

}  // namespace mistrel::generics
