#pragma once

#include <string_view>
#include <utility>

#include "derive/attr.h"
#include "derive/unraw.h"
#include "parse/syntax.h"
#include "token/diagnostic.h"
#include "token/vec.h"

// The typed model of the annotated struct or enum. It borrows names, types
// and generics from the syntax tree, which lives as long as the call.
namespace mistrel::ast {

enum class ContainerKind {
  Struct,
  TupleStruct,
  UnitStruct,
  StructVariant,
  TupleVariant,
  UnitVariant
};

ContainerKind container_kind(const parse::Fields& fields, bool is_variant);
// "struct", "tuple struct", "unit struct", "struct variant", ...
std::string_view to_string(ContainerKind k);

struct Field {
  attr::Attrs attrs;
  unraw::MemberUnraw member = unraw::MemberUnraw::unnamed(0, Span{});  // until read
  const parse::Field* syntax = nullptr;
  const parse::Type* field_type = nullptr;
  bool uses_type_param = false;
};

// The fields of a struct or variant, in declaration order.
using Fields = Vec<Field>;

struct Struct {
  attr::Attrs attrs;
  Token ident;
  const parse::Generics* generics = nullptr;
  Fields fields;
};

struct Variant {
  // The variant `node` before its attributes and fields are read (in
  // ast.cpp: its attributes start as a copy of a constant, so that no
  // constructor of theirs is emitted).
  explicit Variant(const parse::Variant& node);

  const parse::Variant* syntax = nullptr;
  attr::Attrs attrs;
  Token ident;
  Fields fields;
};

struct Enum {
  attr::Attrs attrs;
  Token ident;
  const parse::Generics* generics = nullptr;
  Vec<Variant> variants;
};

// The annotated struct or enum: both members, the one not chosen left empty,
// rather than a `std::variant`, whose machinery every user would compile.
class Input {
 public:
  // An empty model, for `from_syntax` to fill in place: the shipped path
  // never moves one. Torn down out of line: the units that only hand a
  // model on do not compile its teardown.
  Input() = default;
  Input(Input&&) noexcept = default;
  ~Input();

  // The struct, or nullptr for an enum.
  const Struct* as_struct() const { return is_enum_ ? nullptr : &struct_; }
  // The enum, or nullptr for a struct.
  const Enum* as_enum() const { return is_enum_ ? &enum_ : nullptr; }

 private:
  friend Result<void> from_syntax(const parse::DeriveInput& input, Input& out);

  bool is_enum_ = false;
  Struct struct_;  // empty for an enum
  Enum enum_;      // empty for a struct
};

// Builds the model into `out`, which must be empty, expanding every display
// attribute against its fields. A union fails with "union as errors are not
// supported" over the whole item. (As a value for the tests: derive/testing.h.)
Result<void> from_syntax(const parse::DeriveInput& input, Input& out);
}  // namespace mistrel::ast
