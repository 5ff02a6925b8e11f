/*
 * Finds the field that plays a given role by scanning in declaration order and returning the first
 * match, or null. The source and backtrace searches make two full passes, attributes first and
 * then name or type, so an attribute on a later field beats a plain match on an earlier one.
 * Returned pointers refer into the caller's fields.
 */
#include "derive/prop.h"

namespace mistrel::prop {

const ast::Field* from_field(const ast::Fields& fields) {
  for (const ast::Field& f : fields) {
    if (f.attrs.from) return &f;
  }
  return nullptr;
}

const ast::Field* source_field(const ast::Fields& fields) {
  for (const ast::Field& f : fields) {
    if (f.attrs.from || f.attrs.source) return &f;
  }
  for (const ast::Field& f : fields) {
    if (f.member.equals_written("source")) return &f;
  }
  return nullptr;
}

const ast::Field* backtrace_field(const ast::Fields& fields) {
  for (const ast::Field& f : fields) {
    if (f.attrs.backtrace != nullptr) return &f;
  }
  for (const ast::Field& f : fields) {
    if (is_backtrace(f)) return &f;
  }
  return nullptr;
}

const ast::Field* distinct_backtrace_field(const ast::Fields& fields) {
  const ast::Field* backtrace = backtrace_field(fields);
  if (backtrace == nullptr) return nullptr;
  // A from field that is also the backtrace carries it itself.
  const ast::Field* from = from_field(fields);
  // Both searches may land on one field, as with `#[from] #[backtrace] inner`; members are
  // compared to detect that.
  if (from != nullptr && from->member == backtrace->member) return nullptr;
  return backtrace;
}

bool has_display(const ast::Enum& e) {
  if (e.attrs.display || e.attrs.transparent || e.attrs.fmt) return true;
  // Stays true when there are no variants, so an empty enum counts as displayable. Otherwise one
  // variant without `transparent` clears it, and only a display or fmt attribute can still give
  // true.
  bool all_transparent = true;
  for (const ast::Variant& v : e.variants) {
    if (v.attrs.display || v.attrs.fmt) return true;
    all_transparent = all_transparent && v.attrs.transparent.has_value();
  }
  return all_transparent;
}

Span source_span(const ast::Field& f) {
  if (f.attrs.source) return f.attrs.source->span;
  if (f.attrs.from) return f.attrs.from->span;
  return f.member.span();
}

bool is_backtrace(const ast::Field& f) {
  return f.field_type != nullptr && type_is_backtrace(*f.field_type);
}

// Leading segments and a qualified self type are not examined, so `x::Backtrace` passes.
bool type_is_backtrace(const parse::Type& t) {
  if (t.kind != parse::Type::Kind::Path || t.path.segments.empty()) return false;
  const parse::PathSegment& last = t.path.segments.back();
  if (last.ident == nullptr || !last.ident->is_word("Backtrace")) return false;
  switch (last.arguments.kind) {
    case parse::PathArguments::Kind::None:
      return true;
    case parse::PathArguments::Kind::AngleBracketed:
      return last.arguments.args.empty();  // `Backtrace<>`
    case parse::PathArguments::Kind::Parenthesized:
      return false;
  }
  return false;
}

}  // namespace mistrel::prop
