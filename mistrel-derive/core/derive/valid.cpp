#include "derive/valid.h"

#include <string_view>

#include "derive/prop.h"
#include "parse/cursor.h"

namespace mistrel::valid {

namespace {

// The first broken rule, as plain data until it is reported: the tokens it
// covers and its message, or no tokens and the internal error of a node that
// lost its syntax. No message: nothing is broken. Two words, so that every
// rule hands it back in registers.
struct Check {
  const TokenRange* tokens;
  const char* message;

  explicit operator bool() const { return message != nullptr; }
};

// The whole attribute, from `#` to `]`.
Check over(const parse::Attribute* attribute, const char* message) {
  if (!attribute) return {nullptr, "a helper attribute lost its syntax"};
  return {&attribute->tokens, message};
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
  return {};
}

}  // namespace

// Looks for a named lifetime other than `'static` in the type's own reference or in the generic
// arguments of its last path segment, descending into type arguments. For `Foo<'static, Bar<'a>>`
// the first argument passes, the second recurses into `Bar`, finds `'a` and gives true.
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
      // An elided lifetime, as in `&str`, has no name to object to and gives false.
      return ty.lifetime && ty.lifetime->name() != "static";
    default:
      return false;
  }
}

namespace {

// The whole variant `v`.
Check over_variant(const ast::Variant& v, const char* message) {
  if (!v.syntax) return {nullptr, "a variant lost its syntax"};
  return {&v.syntax->tokens, message};
}

// The rules for a struct (`v` null) or one variant of an enum, then for its
// fields.
Check validate_holder(const attr::Attrs& attrs, const ast::Fields& fields, const ast::Variant* v) {
  if (Check d = check_non_field_attrs(attrs)) return d;
  if (const auto& transparent = attrs.transparent) {
    if (fields.size() != 1) {
      // A variant's is reported over the whole variant: an inherited
      // `transparent` sits on the enum, far from the variant that cannot
      // take it.
      const char* message = "#[error(transparent)] requires exactly one field";
      return v ? over_variant(*v, message) : over(transparent->attribute, message);
    }
    for (const ast::Field& field : fields) {
      if (field.attrs.source) {
        return over(field.attrs.source->attribute,
                    v ? "transparent variant can't contain #[source]"
                      : "transparent error struct can't contain #[source]");
      }
    }
  }
  if (!v && attrs.fmt) {
    return over(attrs.fmt->attribute,
                "#[error(fmt = ...)] is only supported in enums; for a struct, handwrite your own "
                "Display impl");
  }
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
  if (from) {
    // Beside a `#[from]` field there may be one backtrace field, unless the
    // from field carries the explicit backtrace itself.
    bool beside = backtrace ? backtrace->member != from->member : has_backtrace;
    if (fields.size() > (beside ? 2u : 1u)) {
      return over(from->attrs.from->attribute,
                  "deriving From requires no fields other than source and backtrace");
    }
  }
  // A field that is the source only by its name `source` is left to the
  // compiler: it may not even be an error type.
  const ast::Field* attributed = source ? source : from;
  if (attributed && attributed->field_type &&
      contains_non_static_lifetime(*attributed->field_type, parse::Depth{})) {
    return {&attributed->field_type->tokens,
            "non-static lifetimes are not allowed in the source of an error, because "
            "std::error::Error requires the source is dyn Error + 'static"};
  }
  // `#[error(...)]` on a field: display belongs to the struct or variant.
  for (const ast::Field& field : fields) {
    const parse::Attribute* misplaced = field.attrs.display ? field.attrs.display->attribute
                                        : field.attrs.fmt   ? field.attrs.fmt->attribute
                                                            : nullptr;
    if (misplaced) {
      return over(misplaced,
                  "not expected here; the #[error(...)] attribute belongs on top of a struct or "
                  "an enum variant");
    }
  }
  return {};
}

}  // namespace

Result<void> validate(const ast::Input& input) {
  Check d{};
  if (const ast::Struct* s = input.as_struct()) {
    d = validate_holder(s->attrs, s->fields, nullptr);
  } else if (const ast::Enum* e = input.as_enum()) {
    d = check_non_field_attrs(e->attrs);
    bool has_display = prop::has_display(*e);
    for (size_t i = 0; !d && i < e->variants.size(); ++i) {
      const ast::Variant& v = e->variants[i];
      d = validate_holder(v.attrs, v.fields, &v);
      if (!d && has_display && !v.attrs.display && !v.attrs.transparent && !v.attrs.fmt) {
        d = over_variant(v, "missing #[error(\"...\")] display attribute");
      }
    }
  }
  if (!d) return {};
  return d.tokens ? Diagnostic::spanning(*d.tokens, d.message) : Diagnostic::internal(d.message);
}

}  // namespace mistrel::valid
