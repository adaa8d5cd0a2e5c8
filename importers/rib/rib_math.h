// Matrices and growable arrays of the RIB importer.
//
// Matrices are 16 doubles, row after row, for row vectors: a point (x, y, z)
// is transformed as the row (x, y, z, 1) times the matrix (no divide by w),
// the translation sits in elements 12, 13 and 14, and A x B applies A first.
#pragma once

#include "host_records.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace rib {

struct matrix4 {
  double m[16];
};

void matrix_identity(matrix4* m);
void matrix_copy(const matrix4* source, matrix4* destination);
void matrix_transpose(const matrix4* source, matrix4* destination);
// out := a x b; out may not be a or b.
void matrix_multiply(const matrix4* a, const matrix4* b, matrix4* out);
// Inverts m in place (Gauss-Jordan, partial pivoting): 1, or 0 when a pivot
// is exactly 0 (m is then left partly reduced).
short matrix_invert(matrix4* m);
// Rotation by angle (radians) about the axis (x, y, z); the zero axis gives
// the identity.
void matrix_rotate_axis(double x, double y, double z, double angle, matrix4* out);
void transform_point(const host_point* in, const matrix4* m, host_point* out);
void transform_point_in_place(host_point* p, const matrix4* m);

// Degrees to radians as the importer has always converted them, and back.
constexpr double degree_factor = 0.01745327777777778;
constexpr double radian_factor = 57.29577950560105;

// ---- memory ---------------------------------------------------------------------
// Every buffer of the importer comes from here: malloc, unless a test installs
// an allocator that fails on purpose. NULL on failure; never raises.
typedef void* (*rib_allocator)(std::size_t size);
void set_allocator(rib_allocator allocator);  // nullptr: malloc again
void* allocate_bytes(std::size_t size);
void free_bytes(void* p);
// allocate_bytes(n * size) with the product checked; NULL raises -1999.
void* allocate_checked(std::size_t n, std::size_t size);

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

// A double truncated toward zero to a 32-bit long, saturating at the ends of
// the range; NaN gives 0.
qlong to_long(double v);
// A value truncated toward zero and clamped to 0..255 (NaN gives 0).
std::uint8_t clamp_byte(double v);
// A colour component (0 to 1) as a byte: clamp_byte(v x 255).
std::uint8_t to_byte(double v);

}  // namespace rib
