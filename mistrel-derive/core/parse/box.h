#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "token/token.h"

// The syntax tree lives in the call's arena (see `intern`): its nodes hold
// nothing to free, so no node type has a destructor, and copying one copies
// its bytes. A copy shares the nodes below it: the tree is built once, by the
// parser, then only read.
namespace mistrel::parse {

// A default node, as bytes to copy: building a node is then a copy, not a
// constructor of its own for each node type.
template <class T>
inline constexpr T kDefault{};

// A node in the arena, for the recursive parts of the syntax tree; empty
// until made.
template <class T>
class Box {
 public:
  // A default node, or a copy of `value`.
  [[gnu::always_inline]] static Box make() { return make(kDefault<T>); }
  [[gnu::always_inline]] static Box make(const T& value) {
    Box b;
    b.ptr_ = static_cast<T*>(std::memcpy(arena_alloc(sizeof(T)), &value, sizeof(T)));
    return b;
  }

  T* get() const { return ptr_; }
  T& operator*() const { return *ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

 private:
  T* ptr_ = nullptr;
};

// A growable array of nodes in the arena. Growing copies the elements to a
// larger block and leaves the old one to the arena. Elements must be
// trivially copyable, as every node is.
template <class T>
class List {
 public:
  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }
  T* data() { return static_cast<T*>(data_); }
  const T* data() const { return static_cast<const T*>(data_); }
  T* begin() { return data(); }
  T* end() { return data() + size_; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size_; }
  T& operator[](size_t i) { return data()[i]; }
  const T& operator[](size_t i) const { return data()[i]; }
  T& front() { return data()[0]; }
  const T& front() const { return data()[0]; }
  T& back() { return data()[size_ - 1]; }
  const T& back() const { return data()[size_ - 1]; }

  // A default element at the end; a copy of `value` (which may be an
  // element of this list). Both are the one call, written in the caller: a
  // function of their own for each node type is what the build would pay.
  [[gnu::always_inline]] T& emplace_back() { return push_back(kDefault<T>); }
  [[gnu::always_inline]] T& push_back(const T& value) {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    return *static_cast<T*>(arena_push(data_, size_, capacity_, &value, sizeof(T)));
  }
  void clear() { size_ = 0; }

 private:
  void* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace mistrel::parse
