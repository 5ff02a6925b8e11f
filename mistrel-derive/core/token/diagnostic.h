#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "token/span.h"
#include "token/token.h"

namespace mistrel {

// A message anchored at the first and last span of the user's tokens at
// fault. An internal error has no anchor and points at the call site.
struct Diagnostic {
  std::string message;
  std::optional<Span> first, last;

  static Diagnostic at(Span span, std::string message);
  static Diagnostic spanning(Span first, Span last, std::string message);
  // The first to the last entry of a run of tokens; an empty run points at
  // the call site.
  static Diagnostic spanning(TokenRange tokens, std::string message);
  // "internal error in mistrel-derive: ..." at the call site: a bug of ours,
  // still reported as a compile error.
  static Diagnostic internal(std::string_view what);

  // `::core::compile_error! { "message" }`, the path and `!` spanned to the
  // first span, the braces and the literal to the last, so that the compiler
  // underlines everything in between.
  TokenStream to_compile_error() const;
};

// A value or one diagnostic. The first diagnostic met ends the call.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Diagnostic d) : v_(std::in_place_index<1>, std::move(d)) {}

  explicit operator bool() const { return v_.index() == 0; }
  bool ok() const { return v_.index() == 0; }
  T& operator*() & { return std::get<0>(v_); }
  const T& operator*() const& { return std::get<0>(v_); }
  T&& operator*() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  const Diagnostic& error() const& { return std::get<1>(v_); }
  Diagnostic&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Diagnostic> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Diagnostic d) : d_(std::move(d)) {}

  explicit operator bool() const { return !d_; }
  bool ok() const { return !d_; }
  const Diagnostic& error() const& { return *d_; }
  Diagnostic&& error() && { return std::move(*d_); }

 private:
  std::optional<Diagnostic> d_;
};

}  // namespace mistrel
