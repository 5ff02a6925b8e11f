#include "derive/ast.h"

#include <cstdint>
#include <limits>

#include "derive/fmt.h"
#include "derive/generics.h"

namespace mistrel::ast {
namespace {

using generics::ParamsInScope;

Result<Field> field_from_syntax(size_t position, const parse::Field& node,
                                const ParamsInScope& scope) {
  Result<attr::Attrs> attrs = attr::get(node.attrs);
  if (!attrs) return std::move(attrs).error();
  std::optional<unraw::MemberUnraw> member;
  if (node.ident != nullptr) {
    member = unraw::MemberUnraw::named(unraw::IdentUnraw(*node.ident));
  } else {
    if (position > std::numeric_limits<uint32_t>::max()) {
      return Diagnostic::internal("more tuple fields than a tuple index can name");
    }
    // A tuple field's member is ours, not the user's: nothing there to point at.
    member = unraw::MemberUnraw::unnamed(static_cast<uint32_t>(position), call_site());
  }
  return Field{*std::move(attrs), *member, &node, &node.ty, scope.intersects(node.ty)};
}

Result<std::vector<Field>> fields_from_syntax(const parse::Fields& list,
                                              const ParamsInScope& scope) {
  std::vector<Field> fields;
  fields.reserve(list.fields.size());
  for (size_t i = 0; i < list.fields.size(); ++i) {
    Result<Field> f = field_from_syntax(i, list.fields[i], scope);
    if (!f) return std::move(f).error();
    fields.push_back(*std::move(f));
  }
  return fields;
}

Result<Struct> struct_from_syntax(const parse::DeriveInput& item) {
  Result<attr::Attrs> attrs = attr::get(item.attrs);
  if (!attrs) return std::move(attrs).error();
  ParamsInScope scope(item.generics);
  Result<std::vector<Field>> fields = fields_from_syntax(item.fields, scope);
  if (!fields) return std::move(fields).error();
  if (attrs->display) {
    Result<attr::Display> d = fmt::expand_shorthand(
        *std::move(attrs->display), *fields, container_kind(item.fields, /*is_variant=*/false));
    if (!d) return std::move(d).error();
    attrs->display = *std::move(d);
  }
  return Struct{*std::move(attrs), *item.ident, &item.generics, *std::move(fields)};
}

Result<Variant> variant_from_syntax(const parse::Variant& node, const ParamsInScope& scope) {
  if (node.ident == nullptr) return Diagnostic::internal("variant without a name");
  Result<attr::Attrs> attrs = attr::get(node.attrs);
  if (!attrs) return std::move(attrs).error();
  Result<std::vector<Field>> fields = fields_from_syntax(node.fields, scope);
  if (!fields) return std::move(fields).error();
  return Variant{&node, *std::move(attrs), *node.ident, *std::move(fields)};
}

// A variant that says nothing about its display takes the enum's: its format
// string, `transparent` or `fmt`, all three together. One that says anything
// keeps its own alone.
void inherit(attr::Attrs& variant, const attr::Attrs& item) {
  if (variant.display || variant.transparent || variant.fmt) return;
  variant.display = item.display;
  variant.transparent = item.transparent;
  variant.fmt = item.fmt;
}

Result<Enum> enum_from_syntax(const parse::DeriveInput& item) {
  Result<attr::Attrs> attrs = attr::get(item.attrs);
  if (!attrs) return std::move(attrs).error();
  ParamsInScope scope(item.generics);
  std::vector<Variant> variants;
  variants.reserve(item.variants.size());
  for (const parse::Variant& node : item.variants) {
    Result<Variant> v = variant_from_syntax(node, scope);
    if (!v) return std::move(v).error();
    inherit(v->attrs, *attrs);
    // An inherited format string is expanded against each variant's own
    // fields: `{0}` means something else in every one of them.
    if (v->attrs.display) {
      Result<attr::Display> d =
          fmt::expand_shorthand(*std::move(v->attrs.display), v->fields,
                                container_kind(node.fields, /*is_variant=*/true));
      if (!d) return std::move(d).error();
      v->attrs.display = *std::move(d);
    }
    variants.push_back(*std::move(v));
  }
  return Enum{*std::move(attrs), *item.ident, &item.generics, std::move(variants)};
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
  switch (k) {
    case ContainerKind::Struct:
      return "struct";
    case ContainerKind::TupleStruct:
      return "tuple struct";
    case ContainerKind::UnitStruct:
      return "unit struct";
    case ContainerKind::StructVariant:
      return "struct variant";
    case ContainerKind::TupleVariant:
      return "tuple variant";
    case ContainerKind::UnitVariant:
      return "unit variant";
  }
  return "struct";
}

Result<Input> from_syntax(const parse::DeriveInput& input) {
  if (input.kind == parse::DeriveInput::Kind::Union) {
    return Diagnostic::spanning(input.tokens, "union as errors are not supported");
  }
  if (input.ident == nullptr) return Diagnostic::internal("item without a name");
  if (input.kind == parse::DeriveInput::Kind::Enum) {
    Result<Enum> e = enum_from_syntax(input);
    if (!e) return std::move(e).error();
    return Input(*std::move(e));
  }
  Result<Struct> s = struct_from_syntax(input);
  if (!s) return std::move(s).error();
  return Input(*std::move(s));
}

}  // namespace mistrel::ast
