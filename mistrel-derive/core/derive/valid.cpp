#include "derive/valid.h"

#include <optional>
#include <string>

#include "derive/prop.h"
#include "parse/cursor.h"

namespace mistrel::valid {

namespace {

using Check = std::optional<Diagnostic>;

// The whole attribute, from `#` to `]`.
Diagnostic over(const parse::Attribute* attribute, std::string_view message) {
  if (!attribute) return Diagnostic::internal("a helper attribute lost its syntax");
  return Diagnostic::spanning(attribute->tokens, message);
}

Diagnostic over(const ast::Variant& v, std::string_view message) {
  if (!v.syntax) return Diagnostic::internal("a variant lost its syntax");
  return Diagnostic::spanning(v.syntax->tokens, message);
}

// Attributes that only make sense on a field, or that contradict each other,
// on a struct, an enum or a variant.
Check check_non_field_attrs(const attr::Attrs& attrs) {
  if (attrs.from) {
    return over(attrs.from->attribute,
                "not expected here; the #[from] attribute belongs on a specific field");
  }
  if (attrs.source) {
    return over(attrs.source->attribute,
                "not expected here; the #[source] attribute belongs on a specific field");
  }
  if (attrs.backtrace) {
    return over(attrs.backtrace,
                "not expected here; the #[backtrace] attribute belongs on a specific field");
  }
  if (attrs.transparent) {
    if (attrs.display) {
      return over(attrs.display->attribute,
                  "cannot have both #[error(transparent)] and a display attribute");
    }
    if (attrs.fmt) {
      return over(attrs.fmt->attribute,
                  "cannot have both #[error(transparent)] and #[error(fmt = ...)]");
    }
  } else if (attrs.display && attrs.fmt) {
    return over(attrs.display->attribute,
                "cannot have both #[error(fmt = ...)] and a format arguments attribute");
  }
  return std::nullopt;
}

}  // namespace

bool contains_non_static_lifetime(const parse::Type& ty, parse::Depth depth) {
  // Types arrive already parsed within the nesting limit; the bound only
  // keeps this walk honest on its own.
  if (depth.exceeded()) return false;
  switch (ty.kind) {
    case parse::Type::Kind::Path: {
      if (ty.path.segments.empty()) return false;
      const parse::PathArguments& args = ty.path.segments.back().arguments;
      if (args.kind != parse::PathArguments::Kind::AngleBracketed) return false;
      for (const parse::GenericArgument& arg : args.args) {
        switch (arg.kind) {
          case parse::GenericArgument::Kind::Lifetime:
            if (arg.lifetime.name() != "static") return true;
            break;
          case parse::GenericArgument::Kind::Type:
            if (arg.type && contains_non_static_lifetime(*arg.type, depth.next())) return true;
            break;
          default:
            break;
        }
      }
      return false;
    }
    case parse::Type::Kind::Reference:
      return ty.lifetime && ty.lifetime->name() != "static";
    default:
      return false;
  }
}

namespace {

// The most fields a struct or variant with a `#[from]` field may have: the
// from field and one backtrace field, unless the from field carries the
// explicit backtrace itself.
size_t max_fields_beside_from(const ast::Field& from, const ast::Field* backtrace,
                              bool has_backtrace) {
  if (backtrace) return backtrace->member == from.member ? 1 : 2;
  return has_backtrace ? 2 : 1;
}

Check check_field_attrs(const ast::Fields& fields) {
  const ast::Field* from = nullptr;
  const ast::Field* source = nullptr;
  const ast::Field* backtrace = nullptr;
  bool has_backtrace = false;
  for (const ast::Field& field : fields) {
    if (field.attrs.from) {
      if (from) return over(field.attrs.from->attribute, "duplicate #[from] attribute");
      from = &field;
    }
    if (field.attrs.source) {
      if (source) return over(field.attrs.source->attribute, "duplicate #[source] attribute");
      source = &field;
    }
    if (field.attrs.backtrace) {
      if (backtrace) return over(field.attrs.backtrace, "duplicate #[backtrace] attribute");
      backtrace = &field;
      has_backtrace = true;
    }
    if (field.attrs.transparent) {
      return over(field.attrs.transparent->attribute,
                  "#[error(transparent)] needs to go outside the enum or struct, not on an "
                  "individual field");
    }
    if (field.field_type && prop::is_backtrace(field)) has_backtrace = true;
  }
  if (from && source && from->member != source->member) {
    return over(from->attrs.from->attribute,
                "#[from] is only supported on the source field, not any other field");
  }
  if (from && fields.size() > max_fields_beside_from(*from, backtrace, has_backtrace)) {
    return over(from->attrs.from->attribute,
                "deriving From requires no fields other than source and backtrace");
  }
  // A field that is the source only by its name `source` is left to the
  // compiler: it may not even be an error type.
  const ast::Field* attributed = source ? source : from;
  if (attributed && attributed->field_type &&
      contains_non_static_lifetime(*attributed->field_type, parse::Depth{})) {
    return Diagnostic::spanning(attributed->field_type->tokens,
                                "non-static lifetimes are not allowed in the source of an error, "
                                "because std::error::Error requires the source is dyn Error + "
                                "'static");
  }
  return std::nullopt;
}

// `#[error(...)]` on a field: display belongs to the struct or variant.
Check validate_field(const ast::Field& field) {
  const parse::Attribute* misplaced = field.attrs.display ? field.attrs.display->attribute
                                      : field.attrs.fmt   ? field.attrs.fmt->attribute
                                                          : nullptr;
  if (misplaced) {
    return over(misplaced,
                "not expected here; the #[error(...)] attribute belongs on top of a struct or an "
                "enum variant");
  }
  return std::nullopt;
}

Check validate_fields(const ast::Fields& fields) {
  if (Check d = check_field_attrs(fields)) return d;
  for (const ast::Field& field : fields) {
    if (Check d = validate_field(field)) return d;
  }
  return std::nullopt;
}

Check validate_struct(const ast::Struct& s) {
  if (Check d = check_non_field_attrs(s.attrs)) return d;
  if (const auto& transparent = s.attrs.transparent) {
    if (s.fields.size() != 1) {
      return over(transparent->attribute, "#[error(transparent)] requires exactly one field");
    }
    for (const ast::Field& field : s.fields) {
      if (field.attrs.source) {
        return over(field.attrs.source->attribute,
                    "transparent error struct can't contain #[source]");
      }
    }
  }
  if (s.attrs.fmt) {
    return over(s.attrs.fmt->attribute,
                "#[error(fmt = ...)] is only supported in enums; for a struct, handwrite your own "
                "Display impl");
  }
  return validate_fields(s.fields);
}

Check validate_variant(const ast::Variant& v) {
  if (Check d = check_non_field_attrs(v.attrs)) return d;
  if (v.attrs.transparent) {
    // The whole variant: an inherited `transparent` sits on the enum, far
    // from the variant that cannot take it.
    if (v.fields.size() != 1) {
      return over(v, "#[error(transparent)] requires exactly one field");
    }
    for (const ast::Field& field : v.fields) {
      if (field.attrs.source) {
        return over(field.attrs.source->attribute, "transparent variant can't contain #[source]");
      }
    }
  }
  return validate_fields(v.fields);
}

Check validate_enum(const ast::Enum& e) {
  if (Check d = check_non_field_attrs(e.attrs)) return d;
  bool has_display = prop::has_display(e);
  for (const ast::Variant& v : e.variants) {
    if (Check d = validate_variant(v)) return d;
    if (has_display && !v.attrs.display && !v.attrs.transparent && !v.attrs.fmt) {
      return over(v, "missing #[error(\"...\")] display attribute");
    }
  }
  return std::nullopt;
}

}  // namespace

Result<void> validate(const ast::Input& input) {
  Check d =
      input.as_struct() ? validate_struct(*input.as_struct()) : validate_enum(*input.as_enum());
  if (d) return *std::move(d);
  return {};
}

}  // namespace mistrel::valid
