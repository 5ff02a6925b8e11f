#pragma once

#include <utility>

namespace mistrel {

// A value that may be absent, for default-constructible records such as the
// syntax tree's nodes: the value and a flag, with none of `std::optional`'s
// machinery, which each element type costs the build again. An absent value
// holds a default `T`.
template <class T>
class Maybe {
 public:
  Maybe() = default;
  // By reference, as `Result` takes its value: a parameter would be one more
  // `T` for the caller to destroy.
  Maybe(T&& value) : value_(std::move(value)), has_(true) {}
  Maybe(const T& value) : value_(value), has_(true) {}

  bool has_value() const { return has_; }
  explicit operator bool() const { return has_; }
  T& operator*() { return value_; }
  const T& operator*() const { return value_; }
  T* operator->() { return &value_; }
  const T* operator->() const { return &value_; }

  // A fresh default value, present. Written out in the caller: each node
  // type has one or two callers, and a function of its own costs the build
  // more than the few stores.
  [[gnu::always_inline]] T& emplace() {
    value_ = T();
    has_ = true;
    return value_;
  }
  void reset() {
    value_ = T();
    has_ = false;
  }

 private:
  T value_{};
  bool has_ = false;
};

}  // namespace mistrel
