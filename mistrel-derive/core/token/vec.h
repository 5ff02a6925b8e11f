#pragma once

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace mistrel {

// Makes room in a buffer of `elem`-byte elements for `size + extra` of them
// and returns the buffer: a new one of at least twice the capacity (four
// elements at first), the `size` elements moved over byte for byte, the old
// one freed. Out of memory, it throws `std::bad_alloc` and leaves the buffer
// as it was, as the standard containers do; the C entry turns that into an
// internal error.
void* vec_grow(void* data, size_t& capacity, size_t size, size_t extra, size_t elem);
// The buffer, with room for one more element: `vec_grow`'s when full. One
// call where an element is pushed, rather than a test and a call.
void* vec_room(void* data, size_t& capacity, size_t size, size_t elem);
void vec_free(void* data);

// A growable array of `T` whose storage management is the functions
// above, shared by every element type: tokens, spans, views and the model's
// records (the syntax tree keeps its nodes in the arena, `parse/box.h`). It
// moves elements by copying their bytes, so `T` must be trivially
// relocatable: no member points into the object itself. Plain records,
// string views, `Vec` and `TokenStream` are; the standard containers are not
// guaranteed to be, so keep them out.
template <class T>
class Vec {
 public:
  Vec() = default;
  Vec(Vec&& other) noexcept : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
  }
  Vec& operator=(Vec&& other) noexcept {
    if (this != &other) {
      destroy_all();
      vec_free(data_);
      data_ = other.data_;
      size_ = other.size_;
      capacity_ = other.capacity_;
      other.data_ = nullptr;
      other.size_ = other.capacity_ = 0;
    }
    return *this;
  }
  Vec(const Vec& other) { append(other.begin(), other.end()); }
  Vec& operator=(const Vec& other) {
    if (this != &other) {
      clear();
      append(other.begin(), other.end());
    }
    return *this;
  }
  ~Vec() {
    destroy_all();
    vec_free(data_);
  }

  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T& front() { return data_[0]; }
  const T& front() const { return data_[0]; }
  T& back() { return data_[size_ - 1]; }
  const T& back() const { return data_[size_ - 1]; }

  [[gnu::always_inline]] void reserve(size_t n) {
    if (n > capacity_)
      data_ = static_cast<T*>(vec_grow(data_, capacity_, size_, n - size_, sizeof(T)));
  }
  // By value, so that pushing an element of this vector survives the growth.
  [[gnu::always_inline]] void push_back(T value) { emplace_back(std::move(value)); }
  // The arguments must not refer into this vector: growing moves it.
  // Written out in the caller: most element types are pushed in one or two
  // places, and a function of its own for each costs the build more than the
  // few instructions.
  template <class... Args>
  [[gnu::always_inline]] T& emplace_back(Args&&... args) {
    data_ = static_cast<T*>(vec_room(data_, capacity_, size_, sizeof(T)));
    T* slot = new (data_ + size_) T(std::forward<Args>(args)...);
    ++size_;
    return *slot;
  }
  void pop_back() { data_[--size_].~T(); }
  // Keeps the first `n` elements (no more than there are).
  [[gnu::always_inline]] void truncate(size_t n) {
    if (n >= size_) return;
    if constexpr (!std::is_trivially_destructible_v<T>) {
      for (size_t i = size_; i > n; --i) data_[i - 1].~T();
    }
    size_ = n;
  }
  void clear() { truncate(0); }
  // Copies [first, last), which must not lie in this vector.
  void append(const T* first, const T* last) {
    size_t n = static_cast<size_t>(last - first);
    if (n > capacity_ - size_)
      data_ = static_cast<T*>(vec_grow(data_, capacity_, size_, n, sizeof(T)));
    if constexpr (std::is_trivially_copyable_v<T>) {
      if (n != 0) std::memcpy(static_cast<void*>(data_ + size_), first, n * sizeof(T));
      size_ += n;
    } else {
      for (; first != last; ++first, ++size_) new (data_ + size_) T(*first);
    }
  }

 private:
  // Ends the elements' lives before the buffer goes; nothing to do for plain
  // records, not even the size, so that freeing such a vector is one call.
  [[gnu::always_inline]] void destroy_all() {
    if constexpr (!std::is_trivially_destructible_v<T>) truncate(0);
  }
  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace mistrel
