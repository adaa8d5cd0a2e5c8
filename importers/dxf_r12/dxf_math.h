// The importer's own small math and string library: 4 x 4 matrices of doubles
// for column vectors (p' = M (x, y, z, 1), row-major, translation in elements
// 3, 7 and 11), three-component vectors, a table-driven 1/sqrt(x) used to
// normalise vectors, and bounded string helpers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dxf {

struct matrix4 {
  double m[16];
  double& operator[](int i) { return m[i]; }
  const double& operator[](int i) const { return m[i]; }
};

struct vec3 {
  double x, y, z;
};

// --- Matrices -------------------------------------------------------------

void matrix_identity(matrix4* m);
void matrix_copy(const matrix4* src, matrix4* dst);
void matrix_transpose(const matrix4* src, matrix4* dst);
// out := a x b; out may be a or b (the product is formed in a temporary).
// Returns a.
const matrix4* matrix_multiply(const matrix4* a, const matrix4* b, matrix4* out);
// out := a^-1; false (out untouched) when a is singular.
bool matrix_invert(const matrix4* a, matrix4* out);
void matrix_translation(double tx, double ty, double tz, matrix4* out);
void matrix_scale(double sx, double sy, double sz, matrix4* out);
// Rotation counterclockwise about z by `radians`.
void matrix_rotation_z(double radians, matrix4* out);
// out := M (p, 1); the fourth row of M is not used.
void matrix_apply_point(vec3* out, const matrix4* m, const vec3* p);
// out := upper-left 3 x 3 of M applied to v (no translation).
void matrix_apply_direction(vec3* out, const matrix4* m, const vec3* v);
// Rotation by `angle` radians about the unit axis (x, y, z), laid out with
// element [0][1] = x y (1 - cos) + z sin.
void matrix_rotate_axis(double x, double y, double z, double angle, matrix4* out);
// Rotation from three angles in radians (a about z, b about y, c about x).
void matrix_rotate_euler(double a, double b, double c, matrix4* out);
// out := T(tx, ty, tz) x rotate_euler(a, b, c).
void matrix_translate_rotate(double tx, double ty, double tz, double a, double b, double c,
                             matrix4* out);
// When the direction from `from` to `to` has a y or z component of at least
// 1e-7: m := T(from) x R x m, R turning the x axis onto that direction.
void matrix_align_x(const vec3* from, const vec3* to, matrix4* m);
// m := X x m for the named X.
void matrix_premultiply(const matrix4* x, matrix4* m);
void matrix_pre_translate(double tx, double ty, double tz, matrix4* m);
void matrix_pre_scale(double sx, double sy, double sz, matrix4* m);
void matrix_pre_rotate_axis(double x, double y, double z, double angle, matrix4* m);
void matrix_pre_rotate_euler(double a, double b, double c, matrix4* m);

// Viewing matrices, right-handed and looking down -z: f = unit(target - eye),
// s = unit(f x up), u = s x f, the unit vectors by normalize (so
// build_rsqrt_table must have run). An up parallel to f, or zero, is replaced
// by the world axis least aligned with f (z, then y, then x on a tie); with
// eye == target there is no f and the world axes are the frame: out := T(-eye).
// out := rows s, u, -f with translation (-s.eye, -u.eye, f.eye).
void matrix_look_at(const vec3* eye, const vec3* target, const vec3* up, matrix4* out);
// out := Rz(roll) x matrix_look_at (the image turned counterclockwise by roll radians).
void matrix_look_at_roll(const vec3* eye, const vec3* target, const vec3* up, double roll,
                         matrix4* out);
// out := S(scale, scale, scale) x matrix_look_at.
void matrix_look_at_scaled(const vec3* eye, const vec3* target, const vec3* up, double scale,
                           matrix4* out);
// Oblique projections once the z row is dropped (cavalier for factor 1, cabinet for 0.5).
// out := matrix_oblique_b(origin, angle, factor, 0, 0).
void matrix_oblique_a(const vec3* origin, double angle, double factor, matrix4* out);
// out := H x T(-origin), H (x, y, z) = (x + factor z cos angle + dx, y + factor z sin angle + dy, z).
void matrix_oblique_b(const vec3* origin, double angle, double factor, double dx, double dy,
                      matrix4* out);

// --- Vectors --------------------------------------------------------------

void vec3_cross(const vec3* a, const vec3* b, vec3* out);
// v := v * fast_rsqrt(|v|^2 rounded to single precision); a zero vector stays zero.
void normalize(vec3* v);

// --- Object coordinates ---------------------------------------------------
// The axes of the object coordinate system of `normal` (arbitrary axis
// rule; normal normalised in place).
void arbitrary_axis(vec3* normal, vec3* x_axis, vec3* y_axis);
// The matrix taking object coordinates of the extrusion direction to the
// enclosing coordinates (columns: x axis, y axis, the direction);
// extrusion normalised in place.
void ocs_matrix(vec3* extrusion, matrix4* out);

// Fills the seed table of fast_rsqrt; cheap, done when a file is opened.
void build_rsqrt_table();
// About 1/sqrt(x) for x > 0 (relative error below 2e-8); 1.0 for x = 0.
double fast_rsqrt(float x);
// The seed table (128 mantissa bytes), for tests.
const std::uint8_t* rsqrt_table_data();

// --- Strings --------------------------------------------------------------

// Copies at most n - 1 characters of src, pads with NUL to n - 1 and sets
// dst[n - 1] to NUL. Nothing happens when either pointer is missing or n <= 0.
void bounded_copy(char* dst, const char* src, long n);
// Compares two strings with upper-case letters taken as lower case: the
// difference of the first differing characters, 0 when equal.
int compare_nocase(const char* a, const char* b);

// --- Helpers the importer itself does not call ------------------------------
// The routines returning `const char*` return one module-level 256-byte
// buffer that the next such call overwrites.

// A new copy of s (free() it), an empty string for a missing s; NULL when
// memory is short.
char* string_duplicate(const char* s);
// dst := src cut at its last "." with ext appended, at most dst_size - 1
// characters, always terminated.
void replace_extension(const char* src, const char* ext, char* dst, std::size_t dst_size);
// n copies of c, at most 255.
const char* repeat_char(char c, long n);
// mode 1: s without white space; mode 2: only digits, ".", "-" and ",".
const char* filter_chars(const char* s, int mode);
// Digits, "." and a leading "-", "," turned into "."; a second "." is
// dropped together with the digits between the two.
const char* clean_number_text(const char* s);
// Leading white space skipped, the text ended at the next white space, then
// converted (decimal): 1 only when the whole text was a number.
int parse_double_strict(const char* text, double* out);
int parse_long_strict(const char* text, long* out);
const char* lower_copy(const char* s);
const char* upper_copy(const char* s);

// sin and cos of i / 1000 for i = 0 .. 1571 and of whole degrees 0 .. 90.
void build_trig_tables();
// Whole degrees from the tables, folded into the first quadrant.
double table_sin_degrees(long degrees);
double table_cos_degrees(long degrees);
void table_sin_cos_degrees(long degrees, double* s, double* c);
void sin_cos(double angle, double* s, double* c);
double cosine(double angle);

// x^n by repeated multiplication (by fourth powers beyond n = 11; a negative
// n gives 1 / x^-n).
double int_power(double x, long n);
// x^(integer part of y) times a linear blend 1 + f (x - 1) for the fraction f.
double real_power(double x, double y);
double power_of_ten(double x);

// Length-prefixed string (first byte the length) to NUL-terminated text and
// back, at most 254 characters.
const char* counted_to_text(const unsigned char* p);
const unsigned char* text_to_counted(const char* s);

}  // namespace dxf
