#include "derive/ast.h"

#include <cstdint>

#include "derive/fmt.h"
#include "derive/generics.h"

namespace mistrel::ast {
namespace {

using generics::ParamsInScope;

// Appends the fields of `list` to `fields`.
Result<void> fields_from_syntax(const parse::Fields& list, const ParamsInScope& scope,
                                Fields& fields) {
  fields.reserve(list.fields.size());
  for (size_t i = 0; i < list.fields.size(); ++i) {
    const parse::Field& node = list.fields[i];
    // Built in place: a field is a large record, and most have no attributes.
    Field& f = fields.emplace_back();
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
  bool is_enum = out.is_enum_ = input.kind == parse::DeriveInput::Kind::Enum;
  Struct& s = out.struct_;
  Enum& e = out.enum_;
  (is_enum ? e.ident : s.ident) = *input.ident;
  (is_enum ? e.generics : s.generics) = &input.generics;
  if (Result<void> r = attr::get(input.attrs, is_enum ? e.attrs : s.attrs); !r) return r;
  generics::ParamsInScope scope(input.generics);
  if (is_enum) {
    e.variants.reserve(input.variants.size());
    for (const parse::Variant& node : input.variants) {
      if (node.ident == nullptr) return Diagnostic::internal("variant without a name");
      Variant& v = e.variants.emplace_back();
      v.syntax = &node;
      v.ident = *node.ident;
      if (Result<void> r = attr::get(node.attrs, v.attrs); !r) return r;
      if (Result<void> r = fields_from_syntax(node.fields, scope, v.fields); !r) return r;
      // A variant that says nothing about its display takes the enum's: its
      // format string, `transparent` or `fmt`, all three together. One that
      // says anything keeps its own alone.
      attr::Attrs& a = v.attrs;
      if (!a.display && !a.transparent && !a.fmt) {
        if (e.attrs.display) {
          // The enum's own display is never expanded: it holds what was read,
          // no bounds, bindings or flags of an expansion yet.
          const attr::Display& from = *e.attrs.display;
          attr::Display& d = a.display.emplace();
          d.attribute = from.attribute;
          d.format_string = from.format_string;
          d.args = from.args;
          d.needs_write_macro = from.needs_write_macro;
        }
        a.transparent = e.attrs.transparent;
        a.fmt = e.attrs.fmt;
      }
      // An inherited format string is expanded against each variant's own
      // fields: `{0}` means something else in every one of them.
      if (!a.display) continue;
      Result<void> d = fmt::expand_shorthand(*a.display, v.fields,
                                             container_kind(node.fields, /*is_variant=*/true));
      if (!d) return d;
    }
    return {};
  }
  // A struct's display attribute is expanded against its fields.
  if (Result<void> r = fields_from_syntax(input.fields, scope, s.fields); !r) return r;
  if (!s.attrs.display) return {};
  return fmt::expand_shorthand(*s.attrs.display, s.fields,
                               container_kind(input.fields, /*is_variant=*/false));
}

}  // namespace mistrel::ast
