#pragma once

#include <new>
#include <string_view>
#include <type_traits>
#include <utility>

#include "token/maybe.h"
#include "token/span.h"
#include "token/token.h"

namespace mistrel {

// A message anchored at the first and last span of the user's tokens at
// fault. An internal error has no anchor and points at the call site.
//
// A plain record, trivially copied and freed: every `Result` of the core
// carries one. The factories copy the message into the call's arena
// (`intern`), so it lives until the call returns.
struct Diagnostic {
  std::string_view message;
  Maybe<Span> first, last;

  static Diagnostic at(Span span, std::string_view message) {
    return spanning(span, span, message);
  }
  static Diagnostic spanning(Span first, Span last, std::string_view message);
  // The first to the last entry of a run of tokens; an empty run points at
  // the call site.
  static Diagnostic spanning(TokenRange tokens, std::string_view message);
  // "internal error in mistrel-derive: ..." at the call site: a bug of ours,
  // still reported as a compile error.
  static Diagnostic internal(std::string_view what);
  // The same for a string literal, passed as a pointer: no view to build at
  // each call site.
  static Diagnostic internal(const char* what);

  // `compile_error! { "message" }`, the name and `!` spanned to the first
  // span, the braces and the literal to the last, so that the compiler
  // underlines everything in between; `::core::compile_error!` at the call
  // site for a diagnostic without an anchor.
  TokenStream to_compile_error() const;
};
static_assert(std::is_trivially_copyable_v<Diagnostic> &&
                  std::is_trivially_destructible_v<Diagnostic>,
              "every Result moves and frees one");

// A value or one diagnostic. The first diagnostic met ends the call.
//
// A plain tagged union rather than `std::variant`: the core names some forty
// `Result` types, and each variant costs the C++ build a stack of template
// machinery that every user compiles once. The diagnostic is a plain record,
// so only the value needs moving and freeing with care.
template <class T>
class [[nodiscard]] Result {
 public:
  // By reference rather than by value: a parameter would be one more `T`
  // for the caller to destroy.
  Result(T&& value) : ok_(true) { new (&value_) T(std::move(value)); }
  Result(const T& value) : ok_(true) { new (&value_) T(value); }
  Result(Diagnostic d) : ok_(false) { new (&error_) Diagnostic(d); }
  Result(const Result& other) : ok_(other.ok_) {
    if (ok_) {
      new (&value_) T(other.value_);
    } else {
      new (&error_) Diagnostic(other.error_);
    }
  }
  Result(Result&& other) noexcept(std::is_nothrow_move_constructible_v<T>) : ok_(other.ok_) {
    take(std::move(other));
  }
  // Builds the new value before giving up the old one, so that a throwing
  // copy leaves this result as it was.
  Result& operator=(const Result& other) {
    if (this != &other) *this = Result(other);
    return *this;
  }
  Result& operator=(Result&& other) noexcept(std::is_nothrow_move_constructible_v<T>) {
    if (this != &other) {
      destroy();
      ok_ = other.ok_;
      take(std::move(other));
    }
    return *this;
  }
  ~Result() { destroy(); }

  explicit operator bool() const { return ok_; }
  T& operator*() & { return value_; }
  const T& operator*() const& { return value_; }
  T&& operator*() && { return std::move(value_); }
  T* operator->() { return &value_; }
  const T* operator->() const { return &value_; }
  const Diagnostic& error() const& { return error_; }
  Diagnostic&& error() && { return std::move(error_); }

 private:
  // Moves the member of `other` that `ok_` names into this one's storage.
  void take(Result&& other) {
    if (ok_) {
      new (&value_) T(std::move(other.value_));
    } else {
      new (&error_) Diagnostic(other.error_);
    }
  }
  void destroy() {
    if constexpr (!std::is_trivially_destructible_v<T>) {
      if (ok_) value_.~T();
    }
  }

  union {
    T value_;
    Diagnostic error_;
  };
  bool ok_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Diagnostic d) : d_(d), failed_(true) {}

  explicit operator bool() const { return !failed_; }
  const Diagnostic& error() const& { return d_; }
  Diagnostic&& error() && { return std::move(d_); }

 private:
  Diagnostic d_;
  bool failed_ = false;
};

}  // namespace mistrel
