// Memory of the RIB importer: the allocator every buffer comes from, growable
// arrays and self-freeing buffers.
#pragma once

#include "error_frame.h"
#include "rib_status.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace rib {

// Every buffer of the importer comes from the framework's allocator: malloc,
// unless a test installs an allocator that fails on purpose. NULL on
// failure; never raises.
using rib_allocator = import_support::allocator;
inline void set_allocator(rib_allocator allocator) { import_support::set_allocator(allocator); }  // nullptr: malloc again
inline void* allocate_bytes(std::size_t size) { return import_support::allocate(size); }
inline void free_bytes(void* p) { import_support::release(p); }
// allocate_bytes(n * size) with the product checked; NULL raises -1999.
inline void* allocate_checked(std::size_t n, std::size_t size) {
  return import_support::allocate_checked(n, size, status_memory);
}

// A growable array of trivially copyable elements. It starts with the given
// capacity and doubles (at least by its initial capacity) when full, so n
// appends cost O(n). Allocation failures raise -1999.
template <class T>
class rib_array {
 public:
  explicit rib_array(long capacity) : growth_(capacity > 0 ? capacity : 1) {
    items_ = static_cast<T*>(allocate_checked(std::size_t(growth_), sizeof(T)));
    capacity_ = growth_;
  }
  ~rib_array() { free_bytes(items_); }
  rib_array(const rib_array&) = delete;
  rib_array& operator=(const rib_array&) = delete;

  void append(const T& value) {
    if (count_ == capacity_) grow();
    items_[count_++] = value;
  }
  void get(long i, T* out) const { *out = items_[i]; }
  long get_count() const { return count_; }
  long capacity() const { return capacity_; }
  void clear() { count_ = 0; }
  // n elements, the first get_count() of them kept; grows as append does.
  void resize(long n) {
    while (capacity_ < n) grow();
    count_ = n;
  }
  T* data() { return items_; }
  const T* data() const { return items_; }
  T& operator[](long i) { return items_[i]; }
  const T& operator[](long i) const { return items_[i]; }

 private:
  void grow() {
    long more = capacity_ > growth_ ? capacity_ : growth_;
    const long limit = long(PTRDIFF_MAX / std::ptrdiff_t(sizeof(T)));
    if (capacity_ > limit - more) more = limit - capacity_;
    if (more <= 0) allocate_checked(SIZE_MAX, 2);  // raises
    T* fresh = static_cast<T*>(allocate_checked(std::size_t(capacity_ + more), sizeof(T)));
    if (count_ > 0) std::memcpy(fresh, items_, std::size_t(count_) * sizeof(T));
    free_bytes(items_);
    items_ = fresh;
    capacity_ += more;
  }

  long growth_;
  long capacity_ = 0;
  long count_ = 0;
  T* items_ = nullptr;
};

// A buffer of n elements that frees itself.
template <class T>
class rib_buffer {
 public:
  explicit rib_buffer(std::size_t n) : n_(n) {
    if (n) items_ = static_cast<T*>(allocate_checked(n, sizeof(T)));
  }
  ~rib_buffer() { free_bytes(items_); }
  rib_buffer(const rib_buffer&) = delete;
  rib_buffer& operator=(const rib_buffer&) = delete;
  T* data() { return items_; }
  std::size_t size() const { return n_; }
  T& operator[](std::size_t i) { return items_[i]; }

 private:
  std::size_t n_;
  T* items_ = nullptr;
};

}  // namespace rib
