// Memory of the DWG reader: every block it holds comes from one allocator
// (the kit's allocation hooks), so the kit's figures count it.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

namespace dwgkit {

// The two hooks belong together: a block obtained from alloc goes back through release of the same
// allocator. Both default to the C heap.
struct allocator {
  void* (*alloc)(size_t size) = [](size_t size) { return std::malloc(size); };
  void (*release)(void* block) = [](void* block) { std::free(block); };
};

// A growable array of trivially copyable values over an allocator. Growth
// that fails (or would overflow) leaves the array as it was and returns false.
template <typename T>
class pod_vector {
  static_assert(std::is_trivially_copyable<T>::value, "pod_vector holds plain values");

 public:
  // Only the pointer is kept, so the allocator must outlive the array. With a null one the array
  // uses malloc and free directly.
  explicit pod_vector(const allocator* a = nullptr) : a_(a) {}
  ~pod_vector() { clear(); }
  pod_vector(const pod_vector&) = delete;
  pod_vector& operator=(const pod_vector&) = delete;
  // The allocator moves with the block, since the block has to be released where it was obtained.
  // Emptying the source keeps its destructor from freeing the block a second time.
  pod_vector(pod_vector&& o) noexcept : a_(o.a_), p_(o.p_), n_(o.n_), cap_(o.cap_) {
    o.p_ = nullptr;
    o.n_ = o.cap_ = 0;
  }
  pod_vector& operator=(pod_vector&& o) noexcept {
    if (this != &o) {
      clear();
      a_ = o.a_;
      p_ = o.p_;
      n_ = o.n_;
      cap_ = o.cap_;
      o.p_ = nullptr;
      o.n_ = o.cap_ = 0;
    }
    return *this;
  }

  // Clears first, while a_ still names the allocator the old block came from.
  void set_allocator(const allocator* a) {
    clear();
    a_ = a;
  }
  void clear() {
    if (p_) free_block(p_);
    p_ = nullptr;
    n_ = cap_ = 0;
  }
  bool reserve(size_t want) {
    if (want <= cap_) return true;
    // Dividing keeps want * sizeof(T) from wrapping to a small size.
    if (want > static_cast<size_t>(-1) / sizeof(T)) return false;
    T* q = static_cast<T*>(alloc_block(want * sizeof(T)));
    if (!q) return false;
    if (n_) std::memcpy(static_cast<void*>(q), p_, n_ * sizeof(T));
    if (p_) free_block(p_);
    p_ = q;
    cap_ = want;
    return true;
  }
  // Added elements are zero bytes, which the walker's marks rely on. Shrinking keeps the capacity.
  bool resize(size_t n) {
    if (!reserve(n)) return false;
    if (n > n_) std::memset(static_cast<void*>(p_ + n_), 0, (n - n_) * sizeof(T));
    n_ = n;
    return true;
  }
  bool push_back(const T& v) {
    // Growing one by one takes the capacity through 8, 12, 18 and 27. After a large enough
    // reserve() this cannot fail, so callers that reserved may ignore the result.
    if (n_ == cap_ && !reserve(cap_ < 8 ? 8 : cap_ + cap_ / 2)) return false;
    p_[n_++] = v;
    return true;
  }
  void pop_back() {
    if (n_) --n_;
  }

  size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  T* data() { return p_; }
  const T* data() const { return p_; }
  T& operator[](size_t i) { return p_[i]; }
  const T& operator[](size_t i) const { return p_[i]; }
  T* begin() { return p_; }
  T* end() { return p_ + n_; }
  const T* begin() const { return p_; }
  const T* end() const { return p_ + n_; }
  T& back() { return p_[n_ - 1]; }

 private:
  void* alloc_block(size_t size) { return a_ ? a_->alloc(size) : std::malloc(size); }
  void free_block(void* b) {
    if (a_)
      a_->release(b);
    else
      std::free(b);
  }

  const allocator* a_ = nullptr;
  T* p_ = nullptr;
  size_t n_ = 0;
  size_t cap_ = 0;
};

}  // namespace dwgkit
