// Matrices and number conversions of the RIB importer.
//
// Matrices are 16 doubles, row after row, for row vectors: a point (x, y, z)
// is transformed as the row (x, y, z, 1) times the matrix (no divide by w),
// the translation sits in elements 12, 13 and 14, and A x B applies A first.
#pragma once

#include "host_records.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace rib {

struct matrix4 {
  double m[16];
};

constexpr matrix4 identity_matrix{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
inline void matrix_identity(matrix4* m) { *m = identity_matrix; }
inline void matrix_copy(const matrix4* source, matrix4* destination) { *destination = *source; }
void matrix_transpose(const matrix4* source, matrix4* destination);
// out := a x b; out may not be a or b.
void matrix_multiply(const matrix4* a, const matrix4* b, matrix4* out);
// Inverts m in place (Gauss-Jordan, partial pivoting): 1, or 0 when a pivot
// is exactly 0 (m is then left partly reduced).
short matrix_invert(matrix4* m);
// Rotation by angle (radians) about the axis (x, y, z); the zero axis gives
// the identity.
void matrix_rotate_axis(double x, double y, double z, double angle, matrix4* out);
inline void transform_point(const host_point* in, const matrix4* mat, host_point* out) {
  const double* m = mat->m;
  const double x = in->x, y = in->y, z = in->z;
  out->x = x * m[0] + y * m[4] + z * m[8] + m[12];
  out->y = x * m[1] + y * m[5] + z * m[9] + m[13];
  out->z = x * m[2] + y * m[6] + z * m[10] + m[14];
}
inline void transform_point_in_place(host_point* p, const matrix4* m) {
  const host_point in = *p;
  transform_point(&in, m, p);
}
// false when a value is infinite or NaN (a transformation that overflowed).
bool all_finite(const double* values, std::size_t n);
inline bool finite_point(const host_point& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Degrees to radians as the importer has always converted them, and back.
constexpr double degree_factor = 0.01745327777777778;
constexpr double radian_factor = 57.29577950560105;

// A double truncated toward zero to a 32-bit long, saturating at the ends of
// the range; NaN gives 0.
qlong to_long(double v);
// A value truncated toward zero and clamped to 0..255 (NaN gives 0).
std::uint8_t clamp_byte(double v);
// A colour component (0 to 1) as a byte: clamp_byte(v x 255).
std::uint8_t to_byte(double v);

}  // namespace rib
