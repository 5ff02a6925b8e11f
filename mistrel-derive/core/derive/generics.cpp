#include "derive/generics.h"

#include <utility>

namespace mistrel::generics {

ParamsInScope::ParamsInScope(const parse::Generics& g) {
  for (const parse::GenericParam& p : g.params) {
    if (p.kind == parse::GenericParam::Kind::Type && p.ident != nullptr)
      names_.insert(p.ident->text);
  }
}

bool ParamsInScope::intersects(const parse::Type& t) const {
  bool found = false;
  crawl(t, parse::Depth{}, found);
  return found;
}

// Only path types are looked into: `&'a T`, `(T,)` and `dyn Tr<T>` do not
// count as mentioning `T`, so they get no inferred bound.
void ParamsInScope::crawl(const parse::Type& t, parse::Depth depth, bool& found) const {
  if (depth.exceeded() || t.kind != parse::Type::Kind::Path) return;
  const parse::List<parse::PathSegment>& segments = t.path.segments;
  if (t.qself) {
    crawl(*t.qself, depth.next(), found);
  } else if (!segments.empty() && segments.front().ident != nullptr &&
             segments.front().arguments.kind == parse::PathArguments::Kind::None &&
             names_.contains(segments.front().ident->text)) {
    found = true;  // `T`, and `T::Assoc` too
  }
  for (const parse::PathSegment& s : segments) {
    if (s.arguments.kind != parse::PathArguments::Kind::AngleBracketed) continue;
    for (const parse::GenericArgument& arg : s.arguments.args) {
      if (arg.kind == parse::GenericArgument::Kind::Type && arg.type) {
        crawl(*arg.type, depth.next(), found);
      }
    }
  }
}

InferredBounds::InferredBounds() = default;
InferredBounds::~InferredBounds() = default;

void InferredBounds::insert(TokenRange ty, TokenRange bound) {
  auto [at, inserted] = types_.insert(Indexed{to_string(ty), order_.size()});
  size_t entry = at->entry;
  if (inserted) order_.push_back(Entry{TokenStream(ty), {}});
  // The entry's index, in its bytes, leads the key: a prefix of one width
  // keeps the pairs of different types apart whatever their text.
  std::string pair(reinterpret_cast<const char*>(&entry), sizeof entry);
  pair += to_string(bound);
  if (!pairs_.insert(Indexed{std::move(pair), entry}).second) return;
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
