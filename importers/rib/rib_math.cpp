/*
 * Works on 4x4 matrices stored row by row, and narrows doubles to integers and bytes. The rotation
 * is laid out for row vectors, so in a product the left matrix applies first. The functions share
 * no state, and the conversions clamp out-of-range input instead of reporting it.
 */
#include "rib_math.h"

#include <cmath>
#include <utility>

namespace rib {

// The two must be different matrices: in place, entries would be overwritten before they are read.
void matrix_transpose(const matrix4* source, matrix4* destination) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) destination->m[4 * r + c] = source->m[4 * c + r];
}

void matrix_multiply(const matrix4* a, const matrix4* b, matrix4* out) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      // Summed apart from out, but out still must not be a or b, whose rows and columns later
      // entries read.
      double s = 0;
      for (int k = 0; k < 4; ++k) s += a->m[4 * r + k] * b->m[4 * k + c];
      out->m[4 * r + c] = s;
    }
}

// Gauss-Jordan elimination in place, with row pivoting: each finished column k makes room for a
// column of the inverse. Returns 1, or 0 for a singular matrix, which is then left partly reduced.
short matrix_invert(matrix4* mat) {
  double* m = mat->m;
  int exchanged[4] = {0, 1, 2, 3};  // the row each column's pivot came from
  for (int k = 0; k < 4; ++k) {
    int pivot = k;
    for (int row = k + 1; row < 4; ++row)
      if (std::fabs(m[4 * row + k]) > std::fabs(m[4 * pivot + k])) pivot = row;
    exchanged[k] = pivot;
    if (pivot != k)
      for (int j = 0; j < 4; ++j) std::swap(m[4 * k + j], m[4 * pivot + j]);
    const double p = m[4 * k + k];
    if (p == 0.0) return 0;
    for (int j = 0; j < 4; ++j) m[4 * k + j] /= p;
    for (int i = 0; i < 4; ++i) {
      if (i == k) continue;
      // Column k is skipped because it still holds the multipliers; the next step turns them into
      // inverse entries.
      for (int j = 0; j < 4; ++j)
        if (j != k) m[4 * i + j] -= m[4 * i + k] * m[4 * k + j];
    }
    for (int i = 0; i < 4; ++i) m[4 * i + k] = -(m[4 * i + k] / p);
    m[4 * k + k] = 1.0 / p;
  }
  // Row exchanges of the input become column exchanges of the inverse, undone
  // in reverse order.
  for (int k = 3; k >= 0; --k)
    if (exchanged[k] != k)
      for (int r = 0; r < 4; ++r) std::swap(m[4 * r + k], m[4 * r + exchanged[k]]);
  return 1;
}

// The angle is in radians; about +z, a quarter turn takes the row vector (1,0,0) to (0,1,0).
void matrix_rotate_axis(double x, double y, double z, double angle, matrix4* out) {
  matrix_identity(out);
  const double length = std::sqrt(x * x + y * y + z * z);
  if (!(length > 0.0) || !std::isfinite(length)) return;  // no axis: no rotation
  x /= length;
  y /= length;
  z /= length;
  const double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
  double* m = out->m;
  m[0] = x * x + (1 - x * x) * c;
  m[1] = t * x * y + z * s;
  m[2] = t * x * z - y * s;
  m[4] = t * x * y - z * s;
  m[5] = y * y + (1 - y * y) * c;
  m[6] = t * y * z + x * s;
  m[8] = t * x * z + y * s;
  m[9] = t * y * z - x * s;
  m[10] = z * z + (1 - z * z) * c;
}

bool all_finite(const double* values, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (!std::isfinite(values[i])) return false;
  return true;
}

qlong to_long(double v) {
  if (std::isnan(v)) return 0;
  // Bounds are tested before the cast, which is undefined for values that do not fit.
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return qlong(v);
}

std::uint8_t clamp_byte(double x) {
  if (!(x > 0.0)) return 0;  // negative or NaN
  if (x >= 255.0) return 255;
  return std::uint8_t(x);
}

// Truncates, so 0.5 gives 127.
std::uint8_t to_byte(double v) { return clamp_byte(v * 255.0); }

}  // namespace rib
