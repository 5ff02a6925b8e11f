#pragma once

#include <utility>

namespace mistrel::parse {

// A node owned on the heap, for the recursive parts of the syntax tree;
// empty until made. Moves, never copies.
template <class T>
class Box {
 public:
  Box() = default;
  template <class... Args>
  static Box make(Args&&... args) {
    Box b;
    b.ptr_ = new T(std::forward<Args>(args)...);
    return b;
  }
  Box(Box&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  Box& operator=(Box&& other) noexcept {
    if (this != &other) {
      reset();
      ptr_ = std::exchange(other.ptr_, nullptr);
    }
    return *this;
  }
  Box(const Box&) = delete;
  Box& operator=(const Box&) = delete;
  ~Box() { delete ptr_; }

  void reset() { delete std::exchange(ptr_, nullptr); }
  T* get() const { return ptr_; }
  T& operator*() const { return *ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

 private:
  T* ptr_ = nullptr;
};

}  // namespace mistrel::parse
