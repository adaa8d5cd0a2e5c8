// Vectors of two, three and four doubles and the 4x4 matrix of the DWG and
// DXF 2000 importer. Points are row vectors multiplied on the left:
// p' = (x, y, z, 1) x M, divided by w; the translation sits in row 4, and
// A x B applies A first, then B.
#pragma once

#include <cmath>
#include <cstring>

namespace dwgdxf {

struct vec2 {
  double x = 0, y = 0;
};
struct vec3 {
  double x = 0, y = 0, z = 0;
};
struct vec4 {
  double x = 0, y = 0, z = 0, w = 0;
};

// Row-major: element [r][c] at index 4r + c.
struct matrix4 {
  double m[16] = {};
  double& at(int r, int c) { return m[4 * r + c]; }
  double at(int r, int c) const { return m[4 * r + c]; }
};

// The small vector operations are inline: they run for every point.
// The two components left when axis 0 (x), 1 (y) or any other (z) is dropped.
inline vec2 vec2_from_vec3(const vec3& v, int axis) {
  if (axis == 0) return {v.y, v.z};
  if (axis == 1) return {v.x, v.z};
  return {v.x, v.y};
}
inline void vec2_scale(vec2& a, double k) {
  a.x *= k;
  a.y *= k;
}
inline void vec2_divide(vec2& a, double k) { vec2_scale(a, 1.0 / k); }
inline double vec2_length_squared(const vec2& a) { return a.x * a.x + a.y * a.y; }
double vec2_angle(const vec2& a);  // in [0, 2 pi)
inline double vec2_cross(const vec2& a, const vec2& b) { return a.x * b.y - a.y * b.x; }
inline void vec2_normalize(vec2& a) { vec2_divide(a, std::sqrt(vec2_length_squared(a))); }
inline vec2 vec2_negate(const vec2& a) { return {-a.x, -a.y}; }
inline vec2 vec2_add(const vec2& a, const vec2& b) { return {a.x + b.x, a.y + b.y}; }
inline vec2 vec2_subtract(const vec2& a, const vec2& b) { return {a.x - b.x, a.y - b.y}; }
inline vec2 vec2_scaled(const vec2& a, double k) { return {a.x * k, a.y * k}; }
inline vec2 vec2_divided(const vec2& a, double k) { return vec2_scaled(a, 1.0 / k); }

inline vec3 vec3_from_homogeneous(const vec4& h) { return {h.x / h.w, h.y / h.w, h.z / h.w}; }
inline void vec3_scale(vec3& a, double k) {
  a.x *= k;
  a.y *= k;
  a.z *= k;
}
inline void vec3_divide(vec3& a, double k) { vec3_scale(a, 1.0 / k); }
inline double vec3_length_squared(const vec3& a) { return a.x * a.x + a.y * a.y + a.z * a.z; }
inline double vec3_length(const vec3& a) { return std::sqrt(vec3_length_squared(a)); }
inline void vec3_normalize(vec3& a) { vec3_divide(a, vec3_length(a)); }
inline vec3 vec3_subtract(const vec3& a, const vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline vec3 vec3_add(const vec3& a, const vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline vec3 vec3_cross(const vec3& a, const vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// True when every component of b lies strictly within tol of a's.
inline bool vec3_near(const vec3& a, const vec3& b, double tol) {
  auto within = [tol](double c, double v) { return v > c - tol && v < c + tol; };
  return within(a.x, b.x) && within(a.y, b.y) && within(a.z, b.z);
}

inline vec4 vec4_scaled(const vec4& a, double k) { return {a.x * k, a.y * k, a.z * k, a.w * k}; }
inline void vec4_subtract(vec4& a, const vec4& b) {
  a.x -= b.x;
  a.y -= b.y;
  a.z -= b.z;
  a.w -= b.w;
}
inline void vec4_divide(vec4& a, double k) { a = vec4_scaled(a, 1.0 / k); }
inline void vec4_swap(vec4& a, vec4& b) {
  const vec4 t = a;
  a = b;
  b = t;
}

void matrix_identity(matrix4& m);
matrix4 matrix_identity(const vec4& r0 = {1, 0, 0, 0}, const vec4& r1 = {0, 1, 0, 0},
                        const vec4& r2 = {0, 0, 1, 0}, const vec4& r3 = {0, 0, 0, 1});
void matrix_copy(matrix4& dst, const matrix4& src);
matrix4 matrix_from_rows(const vec4& r0, const vec4& r1, const vec4& r2, const vec4& r3);
matrix4 matrix_from_axes(const vec3& x, const vec3& y, const vec3& z, const vec3& origin);
matrix4 matrix_transpose(const matrix4& m);
void matrix_multiply(matrix4& a, const matrix4& b);  // a := a x b
matrix4 matrix_product(const matrix4& a, const matrix4& b);
matrix4 matrix_translation(double tx, double ty, double tz);
matrix4 matrix_scale(double sx, double sy, double sz);  // a factor of 0 counts as 1
matrix4 matrix_rotate_z(double angle);                  // positive turns x towards y
vec4 matrix_apply(const matrix4& m, const vec4& h);     // component i: row i . h
vec3 transform_homogeneous(const vec3& p, const matrix4& m);
// (x, y, z, 1) x m divided by w: each output the column of m dotted with the
// point, summed in the order of matrix_apply over the transposed matrix, so
// that the results are those of transform_homogeneous(p, matrix_transpose(m)).
inline vec3 transform_point(const vec3& p, const matrix4& m) {
  // x and y side by side, then z and w: each lane does the scalar
  // operations, in the same order, so the bits are those of the sums
  // e[0] * p.x + e[4] * p.y + e[8] * p.z + e[12] and the like.
  typedef double double2 __attribute__((vector_size(16)));
  const double* e = m.m;
  double2 c0, c1, c2, c3;
  std::memcpy(&c0, e, sizeof c0);
  std::memcpy(&c1, e + 4, sizeof c1);
  std::memcpy(&c2, e + 8, sizeof c2);
  std::memcpy(&c3, e + 12, sizeof c3);
  const double2 xy = c0 * p.x + c1 * p.y + c2 * p.z + c3;
  std::memcpy(&c0, e + 2, sizeof c0);
  std::memcpy(&c1, e + 6, sizeof c1);
  std::memcpy(&c2, e + 10, sizeof c2);
  std::memcpy(&c3, e + 14, sizeof c3);
  const double2 zw = c0 * p.x + c1 * p.y + c2 * p.z + c3;
  const double w = zw[1];
  // A division by exactly 1 gives its dividend: an affine matrix costs no division.
  if (w == 1.0) return {xy[0], xy[1], zw[0]};
  return {xy[0] / w, xy[1] / w, zw[0] / w};
}
// transform_point(p, m) for one point after another, each coordinate then
// times k unless k is 1 (as transform_vertex does): the same operations in
// the same order, so the same bits, with the matrix held as values that the
// points written cannot alias. finite() tells whether every coordinate put
// so far is a finite number: x * 0 is +-0 for a finite x, NaN for any other,
// and their sum stays 0 just when all are finite.
class point_mapper {
 public:
  point_mapper(const matrix4& m, double k) : k_(k), scaled_(k != 1.0) {
    const double* e = m.m;
    std::memcpy(&c0_, e, sizeof c0_);
    std::memcpy(&c1_, e + 4, sizeof c1_);
    std::memcpy(&c2_, e + 8, sizeof c2_);
    std::memcpy(&c3_, e + 12, sizeof c3_);
    std::memcpy(&d0_, e + 2, sizeof d0_);
    std::memcpy(&d1_, e + 6, sizeof d1_);
    std::memcpy(&d2_, e + 10, sizeof d2_);
    std::memcpy(&d3_, e + 14, sizeof d3_);
  }
  // out.x, out.y, out.z from the point (x, y, z).
  template <class P>
  void put(P& out, double x, double y, double z) {
    double2 xy = c0_ * x + c1_ * y + c2_ * z + c3_;
    const double2 zw = d0_ * x + d1_ * y + d2_ * z + d3_;
    double rz = zw[0];
    const double w = zw[1];
    // A division by exactly 1 gives its dividend.
    if (w != 1.0) {
      xy = double2{xy[0] / w, xy[1] / w};
      rz = zw[0] / w;
    }
    write(out, xy, rz, scaled_);
    finite_xy_ += double2{out.x, out.y} * 0.0;
    finite_z_ += out.z * 0.0;
  }
  bool finite() const { return finite_xy_[0] == 0 && finite_xy_[1] == 0 && finite_z_ == 0; }
  bool scaled() const { return scaled_; }

  // Points of coordinates within +-bounded_input map to finite coordinates
  // without a division: the matrix is affine (its last column 0, 0, 0, 1, so
  // that w is exactly 1) and its elements and k lie within +-1e100, so that
  // every output stays below 1e300. False for any NaN.
  static constexpr double bounded_input = 1e99;
  bool bounded() const {
    typedef long long mask2 __attribute__((vector_size(16)));
    const double limit = 1e100;
    const double2 high = {limit, limit};
    // Lanes of -1 where the element lies within +-limit, 0 elsewhere (and for NaN).
    auto within = [&](const double2& v) -> mask2 { return (v <= high) & (v >= -high); };
    const mask2 all = within(c0_) & within(c1_) & within(c2_) & within(c3_) & within(d0_) & within(d1_) &
                      within(d2_) & within(d3_);
    return all[0] && all[1] && d0_[1] == 0 && d1_[1] == 0 && d2_[1] == 0 && d3_[1] == 1 && std::fabs(k_) <= limit;
  }
  // put(out, x, y, z) where bounded() holds and the point's coordinates lie
  // within +-bounded_input: the same bits, without the tests whose outcome
  // is then known (w is 1, the coordinates finite).
  // Scaled is scaled(), as a constant of the loop that calls it.
  template <bool Scaled, class P>
  void put_bounded(P& out, double x, double y, double z) {
    double2 xy = c0_ * x + c1_ * y + c2_ * z + c3_;
    const double2 zw = d0_ * x + d1_ * y + d2_ * z + d3_;
    write(out, xy, zw[0], Scaled);
  }

 private:
  typedef double double2 __attribute__((vector_size(16)));
  // The point (xy, z) times k when scale is set, into out.
  template <class P>
  void write(P& out, double2 xy, double z, bool scale) const {
    if (scale) {
      xy = double2{xy[0] * k_, xy[1] * k_};
      z = z * k_;
    }
    out.x = xy[0];
    out.y = xy[1];
    out.z = z;
  }
  double2 c0_, c1_, c2_, c3_, d0_, d1_, d2_, d3_;
  double k_;
  bool scaled_;
  double2 finite_xy_ = {0.0, 0.0};
  double finite_z_ = 0.0;
};
// identity x m, or m x identity, when every element of m is finite: each
// element is summed as 0 + m[i] and products of 0 (+0 or -0), which gives
// m[i] + 0 (a -0 turns +0). False (out unset) when an element is not finite:
// the product then holds NaN where the element's products with 0 go.
bool identity_product(const matrix4& m, matrix4& out);
// m x matrix_translation(tx, ty, tz), to the same bits, when every element
// of m is finite; false (out unset) otherwise. out may be m.
bool translation_product(const matrix4& m, double tx, double ty, double tz, matrix4& out);
// Every element of m is a finite number.
bool matrix_finite(const matrix4& m);
// translation_product(m, tx, ty, tz, out) where matrix_finite(m) is known to hold.
void finite_translation_product(const matrix4& m, double tx, double ty, double tz, matrix4& out);
// The linear part only: a direction through m, without the translation.
vec3 transform_direction(const vec3& d, const matrix4& m);
// Gauss-Jordan with partial pivoting; a singular matrix is left as it was.
void matrix_invert(matrix4& m);
// Object-coordinate matrix of an extrusion vector (arbitrary-axis rule).
matrix4 arbitrary_axis(const vec3& n);

}  // namespace dwgdxf
