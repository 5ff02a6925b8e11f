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
  parse::List<std::string_view> names_;  // a handful, in the arena: searched in order
};

// What an impl of ours asks of a type: a formatting trait (the values of
// `attr::Trait`), or the error trait, `'static` or not.
enum class Bound : uint8_t {
  Error = static_cast<uint8_t>(attr::Trait::UpperExp) + 1,  // `::mistrel::__private18::Error`
  ErrorStatic,                                              // the same `+ 'static`
};

class InferredBounds {
 public:
  // Records that `ty` must satisfy `bound`, once per distinct pair (types
  // compared by token text, spans ignored). `ty` is borrowed: its tokens must
  // live until `augment_where_clause` has copied them.
  void insert(TokenRange ty, Bound bound);
  void insert(TokenRange ty, attr::Trait bound) { insert(ty, static_cast<Bound>(bound)); }

  // The item's own where clause followed by one predicate per distinct type,
  // in first-insertion order, its bounds in first-insertion order too:
  // `where U: Clone, T: A + B`. Nothing at all when there is no predicate.
  void augment_where_clause(const parse::Generics& g, TokenStream& out) const;

 private:
  // A type, and its rendering in `text_`: where and how long. An item
  // infers a few bounds, so a search in order is all the lookup they need.
  struct Entry {
    size_t at;
    size_t size;
    TokenRange ty;
  };
  struct Pair {
    uint32_t entry;
    Bound bound;
  };
  // All in the call's arena: nothing to tear down.
  Text text_;                 // every rendering kept, one after another
  parse::List<Entry> order_;  // in first-insertion order
  parse::List<Pair> pairs_;   // the bounds of every entry, in first-insertion order
};

}  // namespace mistrel::generics
