#pragma once

#include "derive/ast.h"

// The roles fields play: which field converts into the error, which is its
// cause, which carries a backtrace. Pure queries over the model.
namespace mistrel::prop {

const ast::Field* from_field(const ast::Fields& fields);
// An explicit `#[from]` or `#[source]` anywhere wins over a field named
// `source` (written text: `r#source` is not picked).
const ast::Field* source_field(const ast::Fields& fields);
const ast::Field* backtrace_field(const ast::Fields& fields);
// The backtrace field when it is not also the from field.
const ast::Field* distinct_backtrace_field(const ast::Fields& fields);

inline const ast::Field* source_field(const ast::Struct& s) { return source_field(s.fields); }
inline const ast::Field* backtrace_field(const ast::Struct& s) { return backtrace_field(s.fields); }
inline const ast::Field* source_field(const ast::Variant& v) { return source_field(v.fields); }
inline const ast::Field* backtrace_field(const ast::Variant& v) {
  return backtrace_field(v.fields);
}

bool has_display(const ast::Enum& e);
// Whether any variant has a source or a backtrace. Inline: no expansion
// asks these of the whole enum, and a unit pays only for what it uses.
inline bool has_source(const ast::Enum& e) {
  for (const ast::Variant& v : e.variants) {
    if (source_field(v) != nullptr || v.attrs.transparent) return true;
  }
  return false;
}
inline bool has_backtrace(const ast::Enum& e) {
  for (const ast::Variant& v : e.variants) {
    if (backtrace_field(v) != nullptr) return true;
  }
  return false;
}

// Where tokens using the field as the source are anchored: its `#[source]`,
// else its `#[from]`, else its member.
Span source_span(const ast::Field& f);
bool is_backtrace(const ast::Field& f);
// A path type whose last segment is `Backtrace` without arguments.
bool type_is_backtrace(const parse::Type& t);

}  // namespace mistrel::prop
