#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "derive/attr.h"
#include "parse/cursor.h"
#include "parse/syntax.h"
#include "token/token.h"
#include "token/vec.h"

// Which types mention the item's type parameters, and the where-clause
// predicates the generated impls add for them.
namespace mistrel::generics {

class ParamsInScope {
 public:
  explicit ParamsInScope(const parse::Generics& g);
  // True if the type mentions a type parameter: `T`, `Option<T>`, `T::Err`,
  // `<T as Tr>::Out`; not `&T`, `(T,)` or `Box<dyn Tr<T>>`.
  bool intersects(const parse::Type& t, parse::Depth depth = {}) const;

 private:
  Vec<std::string_view> names_;  // a handful: searched in order
};

class InferredBounds {
 public:
  // Out of line, so that its members are torn down in one unit only.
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
  // A rendering in `text_`: where, how long, and a hash to tell most
  // unequal ones apart at a glance. An item infers a few bounds, so a
  // search in order is all the lookup they need.
  struct Key {
    uint64_t hash;
    size_t at;
    size_t size;
  };
  struct Entry {
    Key key;  // of the type
    TokenStream ty;
    TokenStream bounds;  // `A + B`, each bound once
  };
  struct Pair {
    size_t entry;
    Key key;  // of the bound
  };
  // Renders `r` at the end of `text_`.
  Key render_key(TokenRange r);
  bool same(const Key& a, const Key& b) const;

  Text text_;         // every rendering kept, one after another
  Vec<Entry> order_;  // in first-insertion order
  Vec<Pair> pairs_;   // the bounds of every entry
};

}  // namespace mistrel::generics
