#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "token/vec.h"

namespace mistrel {

// A view of consecutive elements owned elsewhere: a pointer and a count, for
// tables and vectors alike. `Slice<const T>` reads, `Slice<T>` may write.
template <class T>
class Slice {
 public:
  using Elem = std::remove_const_t<T>;

  constexpr Slice() = default;
  constexpr Slice(T* data, size_t size) : data_(data), size_(size) {}
  template <size_t N>
  constexpr Slice(T (&items)[N]) : data_(items), size_(N) {}
  Slice(Vec<Elem>& items) : data_(items.data()), size_(items.size()) {}
  Slice(const Vec<Elem>& items) : data_(items.data()), size_(items.size()) {}
  // Any other contiguous container whose `data()` points at `T` (the tests'
  // standard vectors), without this header naming it.
  template <class C, class = std::enable_if_t<
                         std::is_convertible_v<decltype(std::declval<C&>().data()), T*>>>
  Slice(C& items) : data_(items.data()), size_(items.size()) {}

  constexpr T* data() const { return data_; }
  constexpr size_t size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }
  constexpr T& operator[](size_t i) const { return data_[i]; }
  constexpr T* begin() const { return data_; }
  constexpr T* end() const { return data_ + size_; }

 private:
  T* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace mistrel
