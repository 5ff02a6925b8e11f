#pragma once

#include <string_view>

#include "parse/box.h"
#include "token/maybe.h"
#include "token/token.h"

// The syntax tree of a derive input. Nodes borrow the input's tokens: each
// records the run of tokens it was parsed from (`tokens`), and emitting a node
// copies that run, so generated code keeps the user's spans. The input stream
// outlives the tree for the whole call. The nodes live in the call's arena
// (`parse/box.h`): plain records that nothing destroys.
namespace mistrel::parse {

struct Type;

// `#[name]`, `#[name(...)]` (any delimiter) or `#[name = value]`.
struct Attribute {
  enum class Style { Bare, List, NameValue };
  TokenRange tokens;               // `#` to `]`
  const Token* pound = nullptr;    // `#`
  const Token* bracket = nullptr;  // the `[...]` group
  TokenRange path;                 // the path inside the brackets
  // The path's identifier when the path is exactly one plain identifier: no
  // leading `::`, one segment, not raw. nullptr otherwise (`#[a::source]`,
  // `#[r#source]`).
  const Token* name = nullptr;
  Style style = Style::Bare;
  const Token* args = nullptr;  // List: the argument group
  const Token* eq = nullptr;    // NameValue: the `=`
  TokenRange value;             // NameValue: the tokens after `=`
};

// `'a` (the `'` and the identifier).
struct Lifetime {
  const Token* apostrophe = nullptr;
  const Token* ident = nullptr;
  TokenRange tokens;
  std::string_view name() const { return ident ? ident->text : std::string_view{}; }
};

struct GenericArgument {
  enum class Kind { Lifetime, Type, Const, AssocType, AssocConst, Constraint };
  Kind kind = Kind::Type;
  TokenRange tokens;
  Lifetime lifetime;  // Lifetime
  Box<Type> type;     // Type; AssocType: the bound type (`Item = T`)
};

struct PathArguments {
  enum class Kind { None, AngleBracketed, Parenthesized };
  Kind kind = Kind::None;
  List<GenericArgument> args;  // AngleBracketed only
  TokenRange tokens;
};

struct PathSegment {
  const Token* ident = nullptr;
  PathArguments arguments;
};

struct Path {
  bool leading_colon = false;
  List<PathSegment> segments;
  TokenRange tokens;
};

struct Type {
  enum class Kind {
    Path,         // `a::B<C>`, `<T as Trait>::Out`
    Reference,    // `&'a mut T`
    Ptr,          // `*const T`
    Slice,        // `[T]`
    Array,        // `[T; N]`
    Tuple,        // `(A, B)`, `()`
    BareFn,       // `fn(A) -> B`, `for<'a> unsafe extern "C" fn(...)`
    TraitObject,  // `dyn A + 'b`, `Box<A + Send>` (bare trait object)
    ImplTrait,    // `impl A + B`
    Never,        // `!`
    Infer,        // `_`
    Paren,        // `(T)`
    Group,        // a macro fragment `$ty`: an invisible group
    Macro,        // `m!(...)`
    Binder,       // `unsafe<'a> &'a T`, an unsafe binder
  };
  Kind kind = Kind::Path;
  TokenRange tokens;
  // Path: the qualified self `Q` of `<Q as Trait>::Name`, and the path:
  // the segments of `Trait` (`qself_position` of them), then `Name`. With a
  // qualified self, `path.tokens` is the whole `<Q as Trait>::Name`.
  // Macro: the macro's path.
  Box<Type> qself;
  size_t qself_position = 0;
  Path path;
  // Reference: its lifetime, if written.
  Maybe<Lifetime> lifetime;
  // Reference, Ptr, Slice, Array, Paren, Group, Binder: the inner type.
  Box<Type> elem;
  // Tuple: the element types.
  List<Type> elems;
};

struct GenericParam {
  enum class Kind { Lifetime, Type, Const };
  Kind kind = Kind::Type;
  List<Attribute> attrs;
  // Type, Const: the name; Lifetime: the identifier after `'`.
  const Token* ident = nullptr;
  Lifetime lifetime;           // Lifetime only
  TokenRange tokens;           // the whole parameter, default included
  TokenRange without_default;  // attributes, name and bounds; no `= default`
  TokenRange name;             // `'a`, `T` or `N` (the `const` keyword left out)
};

struct WherePredicate {
  TokenRange tokens;  // as written, no trailing comma
};

struct WhereClause {
  const Token* where_token = nullptr;
  List<WherePredicate> predicates;
  bool trailing_comma = false;
  TokenRange tokens;  // `where` up to the end of the last predicate or comma
};

struct Generics {
  const Token* lt = nullptr;  // `<`, nullptr when there is no parameter list
  const Token* gt = nullptr;
  List<GenericParam> params;
  Maybe<WhereClause> where_clause;

  bool has_param(GenericParam::Kind kind) const;
  bool has_type_params() const { return has_param(GenericParam::Kind::Type); }
  bool has_lifetime_params() const { return has_param(GenericParam::Kind::Lifetime); }
};

struct Field {
  List<Attribute> attrs;
  TokenRange vis;
  const Token* ident = nullptr;  // nullptr for a tuple field
  Type ty;
  TokenRange tokens;  // attributes, visibility, name and type
};

struct Fields {
  enum class Kind { Named, Unnamed, Unit };
  Kind kind = Kind::Unit;
  const Token* group = nullptr;  // `{...}` or `(...)`
  List<Field> fields;
};

struct Variant {
  List<Attribute> attrs;
  const Token* ident = nullptr;
  Fields fields;
  TokenRange discriminant;  // the expression after `=`, if any
  TokenRange tokens;        // attributes to the end of the discriminant
};

struct DeriveInput {
  enum class Kind { Struct, Enum, Union };
  List<Attribute> attrs;
  TokenRange vis;
  Kind kind = Kind::Struct;
  const Token* ident = nullptr;
  Generics generics;
  Fields fields;           // Struct, Union
  List<Variant> variants;  // Enum
  TokenRange tokens;       // the whole declaration
};

// A path in expression position: optional outer attributes, an optional
// qualified self, segments with turbofish arguments (`a::b::<T>`).
struct ExprPath {
  List<Attribute> attrs;
  Box<Type> qself;
  size_t qself_position = 0;  // the segments of `Trait` in `<Q as Trait>::f`
  Path path;
  TokenRange tokens;
};

}  // namespace mistrel::parse
