#include "derive/ast.h"

#include <cstdint>

#include "derive/fmt.h"
#include "derive/generics.h"

namespace mistrel::ast {
namespace {

using generics::ParamsInScope;

// A field before it is read, copied into place: a constant, so that no
// constructor of a field is emitted.
constexpr Field kUnread{};
constexpr attr::Attrs kNone{};

// The attributes and fields of a struct (`outer` null) or of a variant of
// the enum whose attributes are `outer`, then its display attribute expanded
// against its fields.
Result<void> holder_from_syntax(const parse::List<parse::Attribute>& attributes,
                                const parse::Fields& list, const ParamsInScope& scope,
                                const attr::Attrs* outer, attr::Attrs& a, Fields& fields) {
  if (Result<void> r = attr::get(attributes, a); !r) return r;
  fields.reserve(list.fields.size());
  for (size_t i = 0; i < list.fields.size(); ++i) {
    const parse::Field& node = list.fields[i];
    // Built in place: a field is a large record, and most have no attributes.
    Field& f = fields.emplace_back(kUnread);
    if (Result<void> r = attr::get(node.attrs, f.attrs); !r) return r;
    // A tuple field's member is ours, not the user's: nothing there to point
    // at.
    if (node.ident != nullptr) {
      f.member = unraw::MemberUnraw::named(unraw::IdentUnraw(*node.ident));
    } else if (i > UINT32_MAX) {
      return Diagnostic::internal("more tuple fields than a tuple index can name");
    } else {
      f.member = unraw::MemberUnraw::unnamed(static_cast<uint32_t>(i), call_site());
    }
    f.syntax = &node;
    f.field_type = &node.ty;
    f.uses_type_param = scope.intersects(node.ty);
  }
  // A variant that says nothing about its display takes the enum's: its
  // format string, `transparent` or `fmt`, all three together. One that
  // says anything keeps its own alone.
  if (outer && !a.display && !a.transparent && !a.fmt) {
    // The enum's own display is never expanded: it holds what was read, no
    // bounds, bindings or flags of an expansion yet.
    a.display = outer->display;
    a.transparent = outer->transparent;
    a.fmt = outer->fmt;
  }
  // The format string is expanded against the holder's own fields: an
  // inherited `{0}` means something else in every variant.
  if (!a.display) return {};
  return fmt::expand_shorthand(*a.display, fields, container_kind(list, outer != nullptr));
}

}  // namespace

ContainerKind container_kind(const parse::Fields& fields, bool is_variant) {
  switch (fields.kind) {
    case parse::Fields::Kind::Named:
      return is_variant ? ContainerKind::StructVariant : ContainerKind::Struct;
    case parse::Fields::Kind::Unnamed:
      return is_variant ? ContainerKind::TupleVariant : ContainerKind::TupleStruct;
    case parse::Fields::Kind::Unit:
      break;
  }
  return is_variant ? ContainerKind::UnitVariant : ContainerKind::UnitStruct;
}

std::string_view to_string(ContainerKind k) {
  static constexpr const char* kNames[] = {"struct",         "tuple struct",  "unit struct",
                                           "struct variant", "tuple variant", "unit variant"};
  return kNames[static_cast<size_t>(k)];
}

Variant::Variant(const parse::Variant& node) : syntax(&node), attrs(kNone), ident(*node.ident) {}

Input::~Input() = default;

Result<void> from_syntax(const parse::DeriveInput& input, Input& out) {
  if (input.kind == parse::DeriveInput::Kind::Union) {
    return Diagnostic::spanning(input.tokens, "union as errors are not supported");
  }
  if (input.ident == nullptr) return Diagnostic::internal("item without a name");
  generics::ParamsInScope scope(input.generics);
  if (input.kind != parse::DeriveInput::Kind::Enum) {
    Struct& s = out.struct_;
    s.ident = *input.ident;
    s.generics = &input.generics;
    return holder_from_syntax(input.attrs, input.fields, scope, nullptr, s.attrs, s.fields);
  }
  out.is_enum_ = true;
  Enum& e = out.enum_;
  e.ident = *input.ident;
  e.generics = &input.generics;
  if (Result<void> r = attr::get(input.attrs, e.attrs); !r) return r;
  e.variants.reserve(input.variants.size());
  for (const parse::Variant& node : input.variants) {
    if (node.ident == nullptr) return Diagnostic::internal("variant without a name");
    Variant& v = e.variants.emplace_back(node);
    Result<void> r =
        holder_from_syntax(node.attrs, node.fields, scope, &e.attrs, v.attrs, v.fields);
    if (!r) return r;
  }
  return {};
}

}  // namespace mistrel::ast
