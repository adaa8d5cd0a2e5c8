/*
 * Builds, multiplies and applies 4x4 matrices and does the vector arithmetic that goes with them,
 * keeping no state between calls. Products, transposes and cross products are formed in a local
 * and copied out last, so an output may be the same object as an input; matrix_premultiply depends
 * on this.
 */
#include "vmd_math.h"

#include <cmath>
#include <cstring>

namespace vmd {

void matrix_copy(matrix4& destination, const matrix4& source) {
  std::memcpy(destination.m, source.m, sizeof destination.m);
}

void matrix_identity(matrix4& m) {
  // The multiples of 5 (0, 5, 10 and 15) are the diagonal of a row-major 4x4.
  for (int i = 0; i < 16; ++i) m.m[i] = (i % 5 == 0) ? 1.0 : 0.0;
}

void matrix_translation(matrix4& m, double x, double y, double z) {
  matrix_identity(m);
  m.m[3] = x;
  m.m[7] = y;
  m.m[11] = z;
}

void matrix_multiply(const matrix4& a, const matrix4& b, matrix4& out) {
  matrix4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += a.m[4 * i + k] * b.m[4 * k + j];
      r.m[4 * i + j] = sum;
    }
  matrix_copy(out, r);
}

void matrix_transpose(const matrix4& source, matrix4& destination) {
  matrix4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[4 * j + i] = source.m[4 * i + j];
  matrix_copy(destination, r);
}

void matrix_premultiply(const matrix4& a, matrix4& b) { matrix_multiply(a, b, b); }

void matrix_pretranslate(double x, double y, double z, matrix4& m) {
  matrix4 t;
  matrix_translation(t, x, y, z);
  matrix_premultiply(t, m);
}

void matrix_apply(double out[4], const double v[4], const matrix4& m) {
  double r[4];
  for (int i = 0; i < 4; ++i) {
    double sum = 0;
    for (int j = 0; j < 4; ++j) sum += m.m[4 * i + j] * v[j];
    r[i] = sum;
  }
  for (int i = 0; i < 4; ++i) out[i] = r[i];
}

void vector_set(vector3& out, double x, double y, double z) {
  out.x = x;
  out.y = y;
  out.z = z;
}

void vector_cross(vector3& out, const vector3& a, const vector3& b) {
  const vector3 r{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  out = r;
}

double vector_dot(const vector3& a, const vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

double vector_length(const vector3& v) { return std::sqrt(vector_dot(v, v)); }

void vector_normalize(vector3& v) {
  // A vector shorter than about 0.00316 keeps its length, so a caller cannot count on a unit
  // result.
  if (vector_dot(v, v) > double(0.00001f)) {
    const double length = vector_length(v);
    v.x /= length;
    v.y /= length;
    v.z /= length;
  }
}

double vector_cosine(const vector3& a, const vector3& b) {
  const double la = vector_length(a), lb = vector_length(b);
  // A vector too short to have a direction counts as parallel, so clamped_acos of the result is 0.
  if (la < 0.00001 || lb < 0.00001) return 1.0;
  return vector_dot(a, b) / (la * lb);
}

double clamped_acos(double c) {
  // Rounding can push a cosine to 1.0000001, where acos gives NaN; 0.99996 snaps to 1 too.
  if (1.0 - std::fabs(c) < 0.00005) c = c > 0 ? 1.0 : -1.0;
  return std::acos(c);
}

}  // namespace vmd
