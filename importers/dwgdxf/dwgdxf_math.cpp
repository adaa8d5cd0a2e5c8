/*
 * Does the matrix arithmetic that carries drawing points from one coordinate system to another.
 * Points are row vectors and a translation sits in the last row, so matrix_product(a, b) applies a
 * first and then b. matrix_apply, and transform_homogeneous through it, instead treat the vector
 * as a column, which matches the row form only with the transposed matrix. The shortcut products
 * for a translation or the identity give the same bits as matrix_product, but only for finite
 * matrices, so the checked forms test that first and report failure.
 */
#include "dwgdxf_math.h"

#include <cmath>
#include <cstring>

namespace dwgdxf {

namespace {
constexpr double two_pi = 6.283185307179586476925286766559;
// An exact binary fraction, 0.015625, so the limit itself carries no rounding.
constexpr double axis_threshold = 1.0 / 64.0;
}  // namespace

double vec2_angle(const vec2& a) {
  double angle = std::atan2(a.y, a.x);
  if (angle < 0) angle += two_pi;
  return angle;
}

namespace {
vec4 row_of(const matrix4& m, int r) { return {m.at(r, 0), m.at(r, 1), m.at(r, 2), m.at(r, 3)}; }
void set_row(matrix4& m, int r, const vec4& v) {
  m.at(r, 0) = v.x;
  m.at(r, 1) = v.y;
  m.at(r, 2) = v.z;
  m.at(r, 3) = v.w;
}
}  // namespace

void matrix_identity(matrix4& m) { m = matrix_identity(); }
matrix4 matrix_identity(const vec4& r0, const vec4& r1, const vec4& r2, const vec4& r3) {
  return matrix_from_rows(r0, r1, r2, r3);
}
void matrix_copy(matrix4& dst, const matrix4& src) { dst = src; }
matrix4 matrix_from_rows(const vec4& r0, const vec4& r1, const vec4& r2, const vec4& r3) {
  matrix4 m;
  set_row(m, 0, r0);
  set_row(m, 1, r1);
  set_row(m, 2, r2);
  set_row(m, 3, r3);
  return m;
}
matrix4 matrix_from_axes(const vec3& x, const vec3& y, const vec3& z, const vec3& origin) {
  return matrix_from_rows({x.x, x.y, x.z, 0}, {y.x, y.y, y.z, 0}, {z.x, z.y, z.z, 0},
                          {origin.x, origin.y, origin.z, 1});
}
matrix4 matrix_transpose(const matrix4& m) {
  matrix4 t;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) t.at(r, c) = m.at(c, r);
  return t;
}
// The product is complete before it is assigned, so a and b may be the same matrix.
void matrix_multiply(matrix4& a, const matrix4& b) { a = matrix_product(a, b); }

namespace {
// Two doubles side by side: each lane computes what the scalar operations
// would, in the same order, so the bits are the same.
typedef double double2 __attribute__((vector_size(16)));
// Copied with memcpy, so p need not be aligned to 16 bytes.
double2 load2(const double* p) {
  double2 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void store2(double* p, double2 v) { std::memcpy(p, &v, sizeof v); }
}  // namespace

// Row r of the result is the sum of b's four rows, each times one element of row r of a. The names
// ending in l hold columns 0 and 1, those in h columns 2 and 3.
matrix4 matrix_product(const matrix4& a, const matrix4& b) {
  matrix4 p;
  const double* x = a.m;
  const double* y = b.m;
  const double2 y0l = load2(y), y0h = load2(y + 2), y1l = load2(y + 4), y1h = load2(y + 6);
  const double2 y2l = load2(y + 8), y2h = load2(y + 10), y3l = load2(y + 12), y3h = load2(y + 14);
  for (int r = 0; r < 4; ++r) {
    const double x0 = x[4 * r], x1 = x[4 * r + 1], x2 = x[4 * r + 2], x3 = x[4 * r + 3];
    // Summed from 0 in the order of k, as a running sum would: 0 + (-0) is 0.
    const double2 zero = {0.0, 0.0};
    store2(p.m + 4 * r, zero + x0 * y0l + x1 * y1l + x2 * y2l + x3 * y3l);
    store2(p.m + 4 * r + 2, zero + x0 * y0h + x1 * y1h + x2 * y2h + x3 * y3h);
  }
  return p;
}
bool matrix_finite(const matrix4& m) {
  const double* e = m.m;
  double2 row[8];
  for (int i = 0; i < 8; ++i) row[i] = load2(e + 2 * i);
  // x * 0 is +-0 for a finite x, NaN for any other: the sum is 0 when all are finite.
  const double2 test = ((row[0] * 0.0 + row[1] * 0.0) + (row[2] * 0.0 + row[3] * 0.0)) +
                       ((row[4] * 0.0 + row[5] * 0.0) + (row[6] * 0.0 + row[7] * 0.0));
  // A NaN in either lane fails its comparison, so one element that is not finite is enough for
  // false.
  return test[0] == 0 && test[1] == 0;
}
void finite_translation_product(const matrix4& m, double tx, double ty, double tz, matrix4& out) {
  // Element c < 3 of a row sums 0, its own element (times 1), products with
  // 0 and last e3 x t_c: the products with 0 add nothing to a sum that 0 +
  // e_c started (it is never -0); element 3 is 0 + e3 likewise. The rows are
  // read before any is written: out may be m.
  const double* e = m.m;
  const double2 zero = {0.0, 0.0}, txy = {tx, ty}, tz0 = {tz, 0.0};
  const double2 r0 = load2(e), r1 = load2(e + 2), r2 = load2(e + 4), r3 = load2(e + 6);
  const double2 r4 = load2(e + 8), r5 = load2(e + 10), r6 = load2(e + 12), r7 = load2(e + 14);
  const double e03 = e[3], e13 = e[7], e23 = e[11], e33 = e[15];
  store2(out.m, (zero + r0) + e03 * txy);
  store2(out.m + 2, (zero + r1) + e03 * tz0);
  store2(out.m + 4, (zero + r2) + e13 * txy);
  store2(out.m + 6, (zero + r3) + e13 * tz0);
  store2(out.m + 8, (zero + r4) + e23 * txy);
  store2(out.m + 10, (zero + r5) + e23 * tz0);
  store2(out.m + 12, (zero + r6) + e33 * txy);
  store2(out.m + 14, (zero + r7) + e33 * tz0);
}
// On false, out is left as it was, and the caller needs another way to the product. For a row (0,
// 0, 0, 1) and the translation (5, 6, 7) the result is (5, 6, 7, 1).
bool translation_product(const matrix4& m, double tx, double ty, double tz, matrix4& out) {
  if (!matrix_finite(m)) return false;
  finite_translation_product(m, tx, ty, tz, out);
  return true;
}

bool identity_product(const matrix4& m, matrix4& out) {
  const double* e = m.m;
  const double2 a = load2(e), b = load2(e + 2), c = load2(e + 4), d = load2(e + 6);
  const double2 f = load2(e + 8), g = load2(e + 10), h = load2(e + 12), k = load2(e + 14);
  // x * 0 is +-0 for a finite x, NaN for any other: the sum is 0 when all are finite.
  const double2 test = ((a * 0.0 + b * 0.0) + (c * 0.0 + d * 0.0)) + ((f * 0.0 + g * 0.0) + (h * 0.0 + k * 0.0));
  if (!(test[0] == 0 && test[1] == 0)) return false;
  // Adding zero turns -0 into 0, as the running sum in matrix_product does; a plain copy would
  // differ in that bit. Everything is loaded before the first store, so out may be m.
  const double2 zero = {0.0, 0.0};
  double* o = out.m;
  store2(o, a + zero);
  store2(o + 2, b + zero);
  store2(o + 4, c + zero);
  store2(o + 6, d + zero);
  store2(o + 8, f + zero);
  store2(o + 10, g + zero);
  store2(o + 12, h + zero);
  store2(o + 14, k + zero);
  return true;
}
matrix4 matrix_translation(double tx, double ty, double tz) {
  matrix4 m = matrix_identity();
  m.at(3, 0) = tx;
  m.at(3, 1) = ty;
  m.at(3, 2) = tz;
  return m;
}
matrix4 matrix_scale(double sx, double sy, double sz) {
  matrix4 m = matrix_identity();
  // A factor of 0 is replaced by 1, which keeps a zero from flattening the drawing: (2, 0, 3)
  // scales by 2, 1 and 3.
  m.at(0, 0) = sx == 0 ? 1 : sx;
  m.at(1, 1) = sy == 0 ? 1 : sy;
  m.at(2, 2) = sz == 0 ? 1 : sz;
  return m;
}
matrix4 matrix_rotate_z(double angle) {
  matrix4 m = matrix_identity();
  const double c = std::cos(angle), s = std::sin(angle);
  // Laid out for row vectors: a quarter turn takes (1, 0) to (0, 1), counter-clockwise for
  // positive angles.
  m.at(0, 0) = c;
  m.at(0, 1) = s;
  m.at(1, 0) = -s;
  m.at(1, 1) = c;
  return m;
}
vec4 matrix_apply(const matrix4& m, const vec4& h) {
  double out[4];
  for (int i = 0; i < 4; ++i) {
    const vec4 r = row_of(m, i);
    out[i] = r.x * h.x + r.y * h.y + r.z * h.z + r.w * h.w;
  }
  return {out[0], out[1], out[2], out[3]};
}
vec3 transform_homogeneous(const vec3& p, const matrix4& m) {
  return vec3_from_homogeneous(matrix_apply(m, {p.x, p.y, p.z, 1}));
}
// The last row is left out, so a translation has no effect on a direction.
vec3 transform_direction(const vec3& d, const matrix4& m) {
  return {d.x * m.at(0, 0) + d.y * m.at(1, 0) + d.z * m.at(2, 0),
          d.x * m.at(0, 1) + d.y * m.at(1, 1) + d.z * m.at(2, 1),
          d.x * m.at(0, 2) + d.y * m.at(1, 2) + d.z * m.at(2, 2)};
}

// Gauss-Jordan elimination: the steps that turn w into the identity are applied to r as well,
// which ends as the inverse. A diagonal of 2 in w, for example, becomes 1 while r gets 0.5.
void matrix_invert(matrix4& m) {
  matrix4 w = m, r = matrix_identity();
  for (int c = 0; c < 4; ++c) {
    if (c < 3) {
      // The largest element in the column becomes the pivot, which limits rounding errors. The
      // search starts at row c because the rows above are finished; the last column has no rows
      // left to choose from.
      int best = c;
      for (int j = c + 1; j < 4; ++j)
        if (std::fabs(w.at(j, c)) > std::fabs(w.at(best, c))) best = j;
      if (best != c) {
        vec4 a = row_of(w, c), b = row_of(w, best);
        set_row(w, c, b);
        set_row(w, best, a);
        a = row_of(r, c);
        b = row_of(r, best);
        set_row(r, c, b);
        set_row(r, best, a);
      }
    }
    const double pivot = w.at(c, c);
    // Without a pivot there is no inverse. m is written only at the end, so it keeps its old
    // value, and the caller is not told.
    if (pivot == 0) return;
    set_row(w, c, vec4_scaled(row_of(w, c), 1.0 / pivot));
    set_row(r, c, vec4_scaled(row_of(r, c), 1.0 / pivot));
    for (int j = 0; j < 4; ++j) {
      if (j == c) continue;
      // Read before row j changes, since both w and r need the same factor.
      const double f = w.at(j, c);
      vec4 wj = row_of(w, j), rj = row_of(r, j);
      vec4_subtract(wj, vec4_scaled(row_of(w, c), f));
      vec4_subtract(rj, vec4_scaled(row_of(r, c), f));
      set_row(w, j, wj);
      set_row(r, j, rj);
    }
  }
  m = r;
}

// Derives the x and y axes of object coordinates from the extrusion direction alone. The direction
// is used at the length given, so it must have length 1 for the result to be a pure rotation. For
// (0, 0, 1) the result is the identity; for (0, 0, -1) x becomes (-1, 0, 0) and y stays (0, 1, 0).
matrix4 arbitrary_axis(const vec3& extrusion) {
  // A zero vector has no direction: the drawing's own z axis is meant.
  const vec3 n = vec3_length_squared(extrusion) > 0 ? extrusion : vec3{0, 0, 1};
  vec3 ax;
  // Close to the z axis, a cross product with z would be almost zero and its direction unreliable,
  // so y is used there.
  if (std::fabs(n.x) < axis_threshold && std::fabs(n.y) < axis_threshold)
    ax = vec3_cross({0, 1, 0}, n);
  else
    ax = vec3_cross({0, 0, 1}, n);
  vec3_normalize(ax);
  const vec3 ay = vec3_cross(n, ax);
  return matrix_from_axes(ax, ay, n, {0, 0, 0});
}

}  // namespace dwgdxf
