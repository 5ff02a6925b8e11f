#include "derive/ast.h"

#include <cstdint>

#include "derive/fmt.h"
#include "derive/generics.h"

namespace mistrel::ast {
namespace {

using generics::ParamsInScope;

// Appends the field at `position` of its list to `out`.
Result<void> field_from_syntax(size_t position, const parse::Field& node,
                               const ParamsInScope& scope, Fields& out) {
  // Built in place: a field is a large record, and most have no attributes.
  Field& f = out.emplace_back();
  if (Result<void> r = attr::get(node.attrs, f.attrs); !r) return r;
  if (node.ident == nullptr && position > UINT32_MAX) {
    return Diagnostic::internal("more tuple fields than a tuple index can name");
  }
  // A tuple field's member is ours, not the user's: nothing there to point at.
  f.member = node.ident != nullptr
                 ? unraw::MemberUnraw::named(unraw::IdentUnraw(*node.ident))
                 : unraw::MemberUnraw::unnamed(static_cast<uint32_t>(position), call_site());
  f.syntax = &node;
  f.field_type = &node.ty;
  f.uses_type_param = scope.intersects(node.ty);
  return {};
}

Result<void> fields_from_syntax(const parse::Fields& list, const ParamsInScope& scope,
                                Fields& fields) {
  fields.reserve(list.fields.size());
  for (size_t i = 0; i < list.fields.size(); ++i) {
    if (Result<void> f = field_from_syntax(i, list.fields[i], scope, fields); !f) {
      return std::move(f).error();
    }
  }
  return {};
}

// Reads the struct `item` into `s`, expanding its display attribute against
// its fields.
Result<void> struct_from_syntax(const parse::DeriveInput& item, Struct& s) {
  s.ident = *item.ident;
  s.generics = &item.generics;
  if (Result<void> r = attr::get(item.attrs, s.attrs); !r) return r;
  ParamsInScope scope(item.generics);
  if (Result<void> fields = fields_from_syntax(item.fields, scope, s.fields); !fields) {
    return std::move(fields).error();
  }
  if (!s.attrs.display) return {};
  return fmt::expand_shorthand(*s.attrs.display, s.fields,
                               container_kind(item.fields, /*is_variant=*/false));
}

// Appends the variant `node` to `out`.
Result<void> variant_from_syntax(const parse::Variant& node, const ParamsInScope& scope,
                                 Vec<Variant>& out) {
  if (node.ident == nullptr) return Diagnostic::internal("variant without a name");
  Variant& v = out.emplace_back();
  v.syntax = &node;
  v.ident = *node.ident;
  if (Result<void> r = attr::get(node.attrs, v.attrs); !r) return r;
  return fields_from_syntax(node.fields, scope, v.fields);
}

// A variant that says nothing about its display takes the enum's: its format
// string, `transparent` or `fmt`, all three together. One that says anything
// keeps its own alone.
void inherit(attr::Attrs& variant, const attr::Attrs& item) {
  if (variant.display || variant.transparent || variant.fmt) return;
  if (item.display) {
    // The enum's own display is never expanded: it holds what was read, no
    // bounds, bindings or flags of an expansion yet.
    const attr::Display& from = *item.display;
    attr::Display& d = variant.display.emplace();
    d.attribute = from.attribute;
    d.format_string = from.format_string;
    d.args = from.args;
    d.needs_write_macro = from.needs_write_macro;
  }
  variant.transparent = item.transparent;
  variant.fmt = item.fmt;
}

// Reads the enum `item` into `e`.
Result<void> enum_from_syntax(const parse::DeriveInput& item, Enum& e) {
  e.ident = *item.ident;
  e.generics = &item.generics;
  if (Result<void> r = attr::get(item.attrs, e.attrs); !r) return r;
  ParamsInScope scope(item.generics);
  e.variants.reserve(item.variants.size());
  for (const parse::Variant& node : item.variants) {
    if (Result<void> r = variant_from_syntax(node, scope, e.variants); !r) {
      return std::move(r).error();
    }
    Variant& v = e.variants.back();
    inherit(v.attrs, e.attrs);
    // An inherited format string is expanded against each variant's own
    // fields: `{0}` means something else in every one of them.
    if (!v.attrs.display) continue;
    Result<void> d = fmt::expand_shorthand(*v.attrs.display, v.fields,
                                           container_kind(node.fields, /*is_variant=*/true));
    if (!d) return d;
  }
  return {};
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
  static constexpr std::string_view kNames[] = {"struct",         "tuple struct",  "unit struct",
                                                "struct variant", "tuple variant", "unit variant"};
  return kNames[static_cast<size_t>(k)];
}

Input::~Input() = default;

Result<void> from_syntax(const parse::DeriveInput& input, Input& out) {
  if (input.kind == parse::DeriveInput::Kind::Union) {
    return Diagnostic::spanning(input.tokens, "union as errors are not supported");
  }
  if (input.ident == nullptr) return Diagnostic::internal("item without a name");
  out.is_enum_ = input.kind == parse::DeriveInput::Kind::Enum;
  return out.is_enum_ ? enum_from_syntax(input, out.enum_) : struct_from_syntax(input, out.struct_);
}

}  // namespace mistrel::ast
