#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "derive/attr.h"
#include "parse/cursor.h"
#include "parse/syntax.h"
#include "token/flat_set.h"
#include "token/token.h"

// Which types mention the item's type parameters, and the where-clause
// predicates the generated impls add for them.
namespace mistrel::generics {

class ParamsInScope {
 public:
  explicit ParamsInScope(const parse::Generics& g);
  // True if the type mentions a type parameter: `T`, `Option<T>`, `T::Err`,
  // `<T as Tr>::Out`; not `&T`, `(T,)` or `Box<dyn Tr<T>>`.
  bool intersects(const parse::Type& t) const;

 private:
  void crawl(const parse::Type& t, parse::Depth depth, bool& found) const;
  FlatSet<std::string_view> names_;
};

class InferredBounds {
 public:
  // Out of line, so that its vectors are torn down in one unit only.
  InferredBounds();
  ~InferredBounds();

  // Records that `ty` must satisfy `bound`, once per distinct pair (compared
  // by token text, spans ignored).
  void insert(TokenRange ty, TokenRange bound);
  // A formatting trait as the bound: `T: ::core::fmt::Debug`.
  void insert(TokenRange ty, attr::Trait bound);

  // The item's own where clause followed by one predicate per distinct type,
  // in first-insertion order: `where U: Clone, T: A + B`. Nothing at all when
  // there is no predicate.
  void augment_where_clause(const parse::Generics& g, TokenStream& out) const;

 private:
  struct Entry {
    TokenStream ty;
    TokenStream bounds;  // `A + B`, each bound once
  };
  // A rendering and the entry of `order_` it belongs to.
  struct Indexed {
    std::string key;
    size_t entry;
    friend bool operator<(const Indexed& a, const Indexed& b) { return a.key < b.key; }
  };
  FlatSet<Indexed> types_;  // keyed by the rendering of the type
  FlatSet<Indexed> pairs_;  // keyed by the entry and the rendering of one of its bounds
  std::vector<Entry> order_;
};

}  // namespace mistrel::generics
