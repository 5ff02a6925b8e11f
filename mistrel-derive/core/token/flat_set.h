#pragma once

#include <cstddef>
#include <utility>
#include <vector>

// Small ordered containers over one vector: the sets the derive keeps hold a
// handful of names or bounds, and a sorted array searches them as fast as a
// tree while costing the build far less than `<set>` and `<map>`.
namespace mistrel {

// Sorts `items` by `<` in O(n log n), in place (a heap sort: not stable).
// Loops rather than helpers and lambdas: one function for each element type.
template <class T>
void heap_sort(std::vector<T>& items) {
  T* a = items.data();
  size_t n = items.size();
  // Heapify from the last parent down, then move the largest to the end.
  for (size_t step = n / 2 + n; step-- > 0;) {
    size_t root = 0;
    size_t end = n;
    if (step >= n) {
      root = step - n;
    } else {
      if (step == 0) break;
      std::swap(a[0], a[step]);
      end = step;
    }
    for (size_t child = 2 * root + 1; child < end; child = 2 * root + 1) {
      if (child + 1 < end && a[child] < a[child + 1]) ++child;
      if (!(a[root] < a[child])) break;
      std::swap(a[root], a[child]);
      root = child;
    }
  }
}

// Sorts `items` and keeps the first of each run of equal entries.
template <class T>
void sort_unique(std::vector<T>& items) {
  bool ascending = true;
  for (size_t i = 1; i < items.size() && ascending; ++i) ascending = items[i - 1] < items[i];
  if (ascending) return;  // the usual case: nothing to do
  heap_sort(items);
  size_t kept = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    if (kept == 0 || items[kept - 1] < items[i]) {
      if (kept != i) items[kept] = std::move(items[i]);
      ++kept;
    }
  }
  while (items.size() > kept) items.pop_back();  // no `resize`: it could grow too
}

// The first index in [0, n) for which `before` is false, given that it is
// true for every index below some point and false from there on (a binary
// search over any sorted sequence).
template <class Before>
size_t partition_point(size_t n, Before before) {
  size_t lo = 0;
  size_t hi = n;
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (before(mid)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// The index of the first of the sorted `items` that is not less than `key`
// (the search above, written out: one function for each use, not three).
template <class T, class K>
size_t first_not_less(const std::vector<T>& items, const K& key) {
  size_t lo = 0;
  size_t hi = items.size();
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (items[mid] < key) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// Distinct values in ascending order (by `<`). A key `K` may stand for a
// value in lookups when `T < K` and `K < T` are both defined.
template <class T>
class FlatSet {
 public:
  const T* begin() const { return items_.data(); }
  const T* end() const { return items_.data() + items_.size(); }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }

  // Adds `value` unless an equal one is there; the entry either way, and
  // whether it was added.
  std::pair<T*, bool> insert(T value) {
    size_t at = first_not_less(items_, value);
    if (at < items_.size() && !(value < items_[at])) return {&items_[at], false};
    // Values mostly come in ascending order: that insertion is an append.
    // Appending and then swapping into place needs only the vector's growth,
    // not its machinery for inserting in the middle.
    items_.push_back(std::move(value));
    for (size_t i = items_.size() - 1; i > at; --i) std::swap(items_[i], items_[i - 1]);
    return {&items_[at], true};
  }

  template <class K>
  const T* find(const K& key) const {
    size_t at = first_not_less(items_, key);
    if (at < items_.size() && !(key < items_[at])) return &items_[at];
    return nullptr;
  }
  template <class K>
  bool contains(const K& key) const {
    return find(key) != nullptr;
  }

 private:
  std::vector<T> items_;
};

}  // namespace mistrel
