/*
 * Matrix, vector, text and number helpers. Matrices are stored row by row and act on column
 * vectors, with the translation in elements 3, 7 and 11, so in a product the right-hand factor
 * acts first. The pre_ functions build one elementary matrix and put it on the left of an existing
 * one, which makes it act last. normalize rests on a seed table that build_rsqrt_table must fill
 * beforehand, while the degree tables fill themselves on first use. Several text helpers share one
 * static result buffer.
 */
#include "dxf_math.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace dxf {

// --- Matrices -------------------------------------------------------------

void matrix_identity(matrix4* m) {
  // The diagonal of a 4 x 4 matrix lies at 0, 5, 10 and 15, the multiples of 5.
  for (int i = 0; i < 16; ++i) m->m[i] = (i % 5 == 0) ? 1.0 : 0.0;
}

void matrix_copy(const matrix4* src, matrix4* dst) { std::memcpy(dst->m, src->m, sizeof dst->m); }

void matrix_transpose(const matrix4* src, matrix4* dst) {
  matrix4 t;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) t.m[4 * c + r] = src->m[4 * r + c];
  *dst = t;
}

// The product is built in a local matrix, so out may be the same object as a or b;
// matrix_premultiply and insert_matrix depend on this. Sums are kept in long double and rounded
// once per element. The return value is a, not the product.
const matrix4* matrix_multiply(const matrix4* a, const matrix4* b, matrix4* out) {
  matrix4 t;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      long double s = 0.0L;
      for (int k = 0; k < 4; ++k) s += (long double)a->m[4 * i + k] * b->m[4 * k + j];
      t.m[4 * i + j] = double(s);
    }
  *out = t;
  return a;
}

// Works on its own copy, so out may be a. On false, out has not been touched.
bool matrix_invert(const matrix4* a, matrix4* out) {
  // Gauss-Jordan elimination with partial pivoting on [A | I].
  long double w[4][8];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 8; ++c) w[r][c] = c < 4 ? a->m[4 * r + c] : (c - 4 == r ? 1.0L : 0.0L);
  for (int col = 0; col < 4; ++col) {
    int pivot = col;
    for (int r = col + 1; r < 4; ++r)
      if (std::fabs((double)w[r][col]) > std::fabs((double)w[pivot][col])) pivot = r;
    // Only an exactly zero or non-finite pivot counts as singular. A nearly singular matrix still
    // returns true, with very large elements in the result.
    if (w[pivot][col] == 0.0L || !std::isfinite((double)w[pivot][col])) return false;
    if (pivot != col)
      for (int c = 0; c < 8; ++c) std::swap(w[pivot][c], w[col][c]);
    // The reciprocal is taken before the loop because the loop overwrites the pivot element
    // itself.
    long double inv = 1.0L / w[col][col];
    for (int c = 0; c < 8; ++c) w[col][c] *= inv;
    for (int r = 0; r < 4; ++r) {
      if (r == col || w[r][col] == 0.0L) continue;
      // Saved first for the same reason: the subtraction turns w[r][col] into 0 on the way through
      // the row.
      long double f = w[r][col];
      for (int c = 0; c < 8; ++c) w[r][c] -= f * w[col][c];
    }
  }
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out->m[4 * r + c] = double(w[r][c + 4]);
  return true;
}

void matrix_translation(double tx, double ty, double tz, matrix4* out) {
  matrix_identity(out);
  out->m[3] = tx;
  out->m[7] = ty;
  out->m[11] = tz;
}

void matrix_scale(double sx, double sy, double sz, matrix4* out) {
  std::memset(out->m, 0, sizeof out->m);
  out->m[0] = sx;
  out->m[5] = sy;
  out->m[10] = sz;
  out->m[15] = 1.0;
}

// A positive angle turns counterclockwise seen from +z: 90 degrees take (1, 0, 0) to (0, 1, 0).
void matrix_rotation_z(double radians, matrix4* out) {
  matrix_identity(out);
  double c = std::cos(radians), s = std::sin(radians);
  out->m[0] = c;
  out->m[1] = -s;
  out->m[4] = s;
  out->m[5] = c;
}

// The bottom row is ignored, so there is no perspective division. The result is complete before it
// is stored, so out may be p.
void matrix_apply_point(vec3* out, const matrix4* m, const vec3* p) {
  const double* e = m->m;
  vec3 r{e[0] * p->x + e[1] * p->y + e[2] * p->z + e[3], e[4] * p->x + e[5] * p->y + e[6] * p->z + e[7],
         e[8] * p->x + e[9] * p->y + e[10] * p->z + e[11]};
  *out = r;
}

// Leaves out the translation and does not restore the length, so a scaling matrix also scales the
// direction.
void matrix_apply_direction(vec3* out, const matrix4* m, const vec3* v) {
  const double* e = m->m;
  vec3 r{e[0] * v->x + e[1] * v->y + e[2] * v->z, e[4] * v->x + e[5] * v->y + e[6] * v->z,
         e[8] * v->x + e[9] * v->y + e[10] * v->z};
  *out = r;
}

// The axis must have unit length. The signs of the sine terms are those of the transposed matrix:
// about z, element 1 is +sin, where matrix_rotation_z has -sin. Applied to column vectors it
// therefore turns by -angle.
void matrix_rotate_axis(double x, double y, double z, double angle, matrix4* out) {
  double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
  matrix_identity(out);
  out->m[0] = x * x * t + c;
  out->m[1] = x * y * t + z * s;
  out->m[2] = x * z * t - y * s;
  out->m[4] = x * y * t - z * s;
  out->m[5] = y * y * t + c;
  out->m[6] = y * z * t + x * s;
  out->m[8] = x * z * t + y * s;
  out->m[9] = y * z * t - x * s;
  out->m[10] = z * z * t + c;
}

// Equals Rz(a) Ry(b) Rx(c): a column vector is turned about x by c first, then about y by b, and
// last about z by a.
void matrix_rotate_euler(double a, double b, double c, matrix4* out) {
  double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b), cc = std::cos(c),
         sc = std::sin(c);
  matrix_identity(out);
  out->m[0] = cb * ca;
  out->m[4] = cb * sa;
  out->m[8] = -sb;
  out->m[9] = cb * sc;
  out->m[10] = cb * cc;
  out->m[1] = -sa * cc + ca * sb * sc;
  out->m[5] = ca * cc + sa * sb * sc;
  out->m[2] = sa * sc + ca * sb * cc;
  out->m[6] = -ca * sc + sa * sb * cc;
}

void matrix_translate_rotate(double tx, double ty, double tz, double a, double b, double c,
                             matrix4* out) {
  matrix4 t, r;
  matrix_translation(tx, ty, tz, &t);
  matrix_rotate_euler(a, b, c, &r);
  // The rotation acts first, about the origin, so the translation itself is not rotated.
  matrix_multiply(&t, &r, out);
}

void matrix_premultiply(const matrix4* x, matrix4* m) { matrix_multiply(x, m, m); }

void matrix_pre_translate(double tx, double ty, double tz, matrix4* m) {
  matrix4 t;
  matrix_translation(tx, ty, tz, &t);
  matrix_premultiply(&t, m);
}

void matrix_pre_scale(double sx, double sy, double sz, matrix4* m) {
  matrix4 s;
  matrix_scale(sx, sy, sz, &s);
  matrix_premultiply(&s, m);
}

void matrix_pre_rotate_axis(double x, double y, double z, double angle, matrix4* m) {
  matrix4 r;
  matrix_rotate_axis(x, y, z, angle, &r);
  matrix_premultiply(&r, m);
}

void matrix_pre_rotate_euler(double a, double b, double c, matrix4* m) {
  matrix4 r;
  matrix_rotate_euler(a, b, c, &r);
  matrix_premultiply(&r, m);
}

// Builds a view matrix that puts the eye at the origin and looks along -z, with s to the right and
// u upwards. Eye (0, 0, 5), target at the origin and up (0, 1, 0) send the origin to (0, 0, -5).
void matrix_look_at(const vec3* eye, const vec3* target, const vec3* up, matrix4* out) {
  vec3 f{target->x - eye->x, target->y - eye->y, target->z - eye->z};
  // Eye and target coincide, so there is no direction to look in; only the eye is moved to the
  // origin.
  if (f.x == 0.0 && f.y == 0.0 && f.z == 0.0) {
    matrix_translation(-eye->x, -eye->y, -eye->z, out);
    return;
  }
  normalize(&f);
  vec3 s;
  vec3_cross(&f, up, &s);
  double up2 = up->x * up->x + up->y * up->y + up->z * up->z;
  // Since f has unit length, the squared length of s is up2 times the squared sine of the angle
  // between f and up. Scaling the limit by up2 makes the test independent of the length of up, and
  // <= also catches a zero up.
  if (s.x * s.x + s.y * s.y + s.z * s.z <= 1e-14 * up2) {
    // Up is zero or within about 1e-7 radians of the viewing direction: take
    // the world axis least aligned with f instead.
    double ax = std::fabs(f.x), ay = std::fabs(f.y), az = std::fabs(f.z);
    // For f = (0, 0, 1) the y axis is chosen: ay is below az, and ax is not below the smaller of
    // the two.
    vec3 w{0, 0, 1};
    if (ay < az) w = vec3{0, 1, 0};
    if (ax < std::min(ay, az)) w = vec3{1, 0, 0};
    vec3_cross(&f, &w, &s);
  }
  normalize(&s);
  vec3 u;
  vec3_cross(&s, &f, &u);
  *out = matrix4{{s.x, s.y, s.z, -(s.x * eye->x + s.y * eye->y + s.z * eye->z),  //
                  u.x, u.y, u.z, -(u.x * eye->x + u.y * eye->y + u.z * eye->z),  //
                  -f.x, -f.y, -f.z, f.x * eye->x + f.y * eye->y + f.z * eye->z,  //
                  0, 0, 0, 1}};
}

void matrix_look_at_roll(const vec3* eye, const vec3* target, const vec3* up, double roll,
                         matrix4* out) {
  matrix4 r;
  matrix_look_at(eye, target, up, out);
  matrix_rotation_z(roll, &r);
  // Applied after the view transform, the roll turns the picture about the viewing axis.
  matrix_premultiply(&r, out);
}

void matrix_look_at_scaled(const vec3* eye, const vec3* target, const vec3* up, double scale,
                           matrix4* out) {
  matrix_look_at(eye, target, up, out);
  // Scales in view coordinates, hence about the eye, which already lies at the origin.
  matrix_pre_scale(scale, scale, scale, out);
}

void matrix_oblique_a(const vec3* origin, double angle, double factor, matrix4* out) {
  matrix_oblique_b(origin, angle, factor, 0.0, 0.0, out);
}

// Moves origin to zero, then shifts x and y in proportion to z, and by dx and dy, while z stays.
// With origin zero, angle 0, factor 0.5 and no dx or dy, (1, 2, 4) becomes (3, 2, 4).
void matrix_oblique_b(const vec3* origin, double angle, double factor, double dx, double dy,
                      matrix4* out) {
  matrix4 h;
  matrix_translation(dx, dy, 0.0, &h);
  h.m[2] = factor * std::cos(angle);
  h.m[6] = factor * std::sin(angle);
  matrix_translation(-origin->x, -origin->y, -origin->z, out);
  matrix_premultiply(&h, out);
}

// --- Vectors --------------------------------------------------------------

void vec3_cross(const vec3* a, const vec3* b, vec3* out) {
  vec3 r{a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
  *out = r;
}

namespace {
// Leading mantissa bits of 1/sqrt(x), indexed by the lowest exponent bit of x and its top six
// mantissa bits. It is all zero until build_rsqrt_table has run.
std::uint8_t rsqrt_table[128];

std::uint32_t float_bits(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
float bits_float(std::uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
}  // namespace

void build_rsqrt_table() {
  for (std::uint32_t i = 0; i < 128; ++i) {
    // The 128 samples run from 0.5 up to just below 2. That covers an even and an odd exponent,
    // which is enough because a factor of 4 in x only halves the result.
    float f = bits_float(0x3F000000u | (i << 17));
    float r = float(1.0 / std::sqrt(double(f)));
    rsqrt_table[i] = std::uint8_t(((float_bits(r) + 0x2000u) >> 15) & 0xFFu);
  }
  // Entry 64 stands for x = 1, whose root has mantissa bits of 0. fast_rsqrt pairs this entry with
  // the exponent of 0.5, so 0 would give a seed of 0.5; 255 gives 511/512.
  rsqrt_table[64] = 255;
}

const std::uint8_t* rsqrt_table_data() { return rsqrt_table; }

// Needs a positive normal number; zero is answered with 1.0. The exponent is halved and negated by
// integer arithmetic, the table supplies the mantissa, and two Newton steps refine the seed. For x
// = 1 the values are 511/512, about 0.999994, then 1 to within 1e-10.
double fast_rsqrt(float x) {
  if (x == 0.0f) return 1.0;
  std::uint32_t xb = float_bits(x);
  std::uint32_t e = (xb >> 23) & 0xFFu;
  std::uint32_t seed = (((380u - e) >> 1) << 23) | (std::uint32_t(rsqrt_table[(xb >> 17) & 0x7Fu]) << 15);
  double y = bits_float(seed);
  double xd = x;
  y = (3.0 - y * y * xd) * y * 0.5;
  y = (3.0 - y * y * xd) * y * 0.5;
  return y;
}

void normalize(vec3* v) {
  double sum = v->x * v->x + v->y * v->y + v->z * v->z;
  float s = float(sum);
  double k;
  // A sum too small for a float also gives s == 0, so the double is tested as well; such a vector
  // goes on to the exact branch.
  if (s == 0.0f && sum == 0.0) return;  // a zero vector stays zero
  if (std::isnormal(s)) {
    k = fast_rsqrt(s);
  } else if (std::isfinite(sum) && sum > 0.0) {
    // Beyond single precision (tiny or huge): the seed table has no entry,
    // take the exact reciprocal square root.
    k = 1.0 / std::sqrt(sum);
  } else {
    return;  // infinite or NaN components: left as they are
  }
  v->x *= k;
  v->y *= k;
  v->z *= k;
}

// --- Object coordinates -----------------------------------------------------

void arbitrary_axis(vec3* normal, vec3* x_axis, vec3* y_axis) {
  // The caller's normal is scaled to unit length in place, which the limit test below relies on.
  normalize(normal);
  const double limit = 1.0 / 64;
  // Near the z axis a cross product with world z would almost vanish, so world y is used there.
  // The normal (0, 0, 1) gives the world axes, and (0, 0, -1) gives x = (-1, 0, 0) and y = (0, 1,
  // 0).
  if (std::fabs(normal->x) < limit && std::fabs(normal->y) < limit) {
    vec3 wy{0, 1, 0};
    vec3_cross(&wy, normal, x_axis);
  } else {
    vec3 wz{0, 0, 1};
    vec3_cross(&wz, normal, x_axis);
  }
  normalize(x_axis);
  vec3_cross(normal, x_axis, y_axis);
  normalize(y_axis);
}

// The axes form the columns, so the matrix takes object coordinates to world coordinates.
// extrusion is normalized as a side effect.
void ocs_matrix(vec3* extrusion, matrix4* out) {
  vec3 ax, ay;
  arbitrary_axis(extrusion, &ax, &ay);
  const vec3& az = *extrusion;
  *out = matrix4{{ax.x, ay.x, az.x, 0, ax.y, ay.y, az.y, 0, ax.z, ay.z, az.z, 0, 0, 0, 0, 1}};
}

// --- Strings --------------------------------------------------------------

void bounded_copy(char* dst, const char* src, long n) {
  // n is the full size of dst. At most n - 1 characters are copied and the rest is filled with
  // zeros, so the result is terminated and no old bytes remain in a record.
  if (!dst || !src || n <= 0) return;
  long i = 0;
  for (; i < n - 1 && src[i]; ++i) dst[i] = src[i];
  for (; i < n; ++i) dst[i] = '\0';
}

// Returns the difference of the first unequal characters after lower-casing A to Z, so the sign
// gives the order. Neither pointer may be null.
int compare_nocase(const char* a, const char* b) {
  auto low = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : int(c); };
  for (;; ++a, ++b) {
    int ca = low((unsigned char)*a), cb = low((unsigned char)*b);
    if (ca != cb || ca == 0) return ca - cb;
  }
}

void matrix_align_x(const vec3* from, const vec3* to, matrix4* m) {
  vec3 d{to->x - from->x, to->y - from->y, to->z - from->z};
  if (std::fabs(d.y) < 1e-7 && std::fabs(d.z) < 1e-7) return;
  // Past the test above, d.y or d.z is at least 1e-7 in size, so the length is not zero.
  double len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  d.x /= len;
  d.y /= len;
  d.z /= len;
  // Rotation about x cross d by the angle between them.
  vec3 x{1, 0, 0}, axis;
  vec3_cross(&x, &d, &axis);
  // d has unit length, so s is the sine of the angle to the x axis and d.x its cosine. For d = (0,
  // 1, 0) the axis is z and the angle 90 degrees.
  double s = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
  double angle = std::atan2(s, d.x);
  axis.x /= s;
  axis.y /= s;
  axis.z /= s;
  // matrix_rotate_axis is laid out transposed; its transpose turns column vectors.
  matrix4 r, rt, t, tr;
  matrix_rotate_axis(axis.x, axis.y, axis.z, angle, &r);
  matrix_transpose(&r, &rt);
  matrix_translation(from->x, from->y, from->z, &t);
  matrix_multiply(&t, &rt, &tr);
  matrix_premultiply(&tr, m);
}

// --- Helpers the importer itself does not call ------------------------------

namespace {
// Shared by the helpers that return a const char*: a result lasts only until the next of these
// calls, so a caller that needs two at once must copy the first.
char text_buffer[256];
unsigned char counted_buffer[256];

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Thousandths of a radian from 0 to 1.571, just past a quarter turn.
double sin_by_milli[1572], cos_by_milli[1572];
double sin_by_degree[91], cos_by_degree[91];
bool trig_built = false;
}  // namespace

// The copy comes from malloc and the caller must free it. A null s yields an empty string; null is
// returned only when memory is short.
char* string_duplicate(const char* s) {
  if (!s) s = "";
  std::size_t n = std::strlen(s) + 1;
  char* d = static_cast<char*>(std::malloc(n));
  if (d) std::memcpy(d, s, n);
  return d;
}

// The text is cut at the last dot, dot included, so ext must bring its own: "part.dxf" with ".txt"
// gives "part.txt". A result too long for dst is truncated. dst must not be src, since its first
// byte is cleared before src is read.
void replace_extension(const char* src, const char* ext, char* dst, std::size_t dst_size) {
  if (!dst || dst_size == 0) return;
  dst[0] = '\0';
  if (!src) return;
  const char* dot = std::strrchr(src, '.');
  std::size_t keep = dot ? std::size_t(dot - src) : std::strlen(src);
  keep = std::min(keep, dst_size - 1);
  std::memcpy(dst, src, keep);
  std::size_t room = dst_size - 1 - keep;
  std::size_t e = ext ? std::min(std::strlen(ext), room) : 0;
  if (e) std::memcpy(dst + keep, ext, e);
  dst[keep + e] = '\0';
}

const char* repeat_char(char c, long n) {
  long k = std::clamp(n, 0L, 255L);
  std::memset(text_buffer, c, std::size_t(k));
  text_buffer[k] = '\0';
  return text_buffer;
}

// Mode 1 drops blanks, mode 2 keeps digits, dot, minus and comma, and any other mode copies the
// text. The result stops at 255 characters, and a null s gives an empty string.
const char* filter_chars(const char* s, int mode) {
  std::size_t k = 0;
  for (; s && *s && k < 255; ++s) {
    char c = *s;
    bool keep = mode == 1 ? !is_space(c) : mode == 2 ? (is_digit(c) || c == '.' || c == '-' || c == ',') : true;
    if (keep) text_buffer[k++] = c;
  }
  text_buffer[k] = '\0';
  return text_buffer;
}

// A comma counts as a dot, a minus is kept only at the front, and other characters vanish.
// "1.234,5" becomes "1.5": the second separator cuts back to just behind the first.
const char* clean_number_text(const char* s) {
  std::size_t k = 0, first_dot = 0;
  bool dot = false;
  for (; s && *s && k < 255; ++s) {
    char c = *s == ',' ? '.' : *s;
    if (is_digit(c)) {
      text_buffer[k++] = c;
    } else if (c == '-' && k == 0) {
      text_buffer[k++] = c;
    } else if (c == '.') {
      if (!dot) {
        dot = true;
        first_dot = k;
        text_buffer[k++] = c;
      } else {
        k = first_dot + 1;  // the digits since the first "." go with the second
      }
    }
  }
  text_buffer[k] = '\0';
  return text_buffer;
}

namespace {
// The word of `text` after leading blanks: [begin, end), and whether only
// blanks follow it.
bool strict_word(const char* text, std::string* word) {
  if (!text) return false;
  while (is_space(*text)) ++text;
  const char* end = text;
  while (*end && !is_space(*end)) ++end;
  word->assign(text, end);
  return !word->empty();
}
}  // namespace

int parse_double_strict(const char* text, double* out) {
  std::string w;
  if (!strict_word(text, &w)) return 0;
  char* end = nullptr;
  double v = std::strtod(w.c_str(), &end);
  // The number must fill the whole word, so "1.5x" fails and out keeps its value.
  if (end != w.c_str() + w.size()) return 0;
  if (out) *out = v;
  return 1;
}

int parse_long_strict(const char* text, long* out) {
  std::string w;
  if (!strict_word(text, &w)) return 0;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would reject
  // a good number.
  errno = 0;
  long v = std::strtol(w.c_str(), &end, 10);
  if (end != w.c_str() + w.size() || errno == ERANGE) return 0;
  if (out) *out = v;
  return 1;
}

const char* lower_copy(const char* s) {
  std::size_t k = 0;
  for (; s && *s && k < 255; ++s) text_buffer[k++] = (*s >= 'A' && *s <= 'Z') ? char(*s - 'A' + 'a') : *s;
  text_buffer[k] = '\0';
  return text_buffer;
}

const char* upper_copy(const char* s) {
  std::size_t k = 0;
  for (; s && *s && k < 255; ++s) text_buffer[k++] = (*s >= 'a' && *s <= 'z') ? char(*s - 'a' + 'A') : *s;
  text_buffer[k] = '\0';
  return text_buffer;
}

void build_trig_tables() {
  for (int i = 0; i < 1572; ++i) {
    sin_by_milli[i] = std::sin(i / 1000.0);
    cos_by_milli[i] = std::cos(i / 1000.0);
  }
  // One quadrant is enough; table_sin_cos_degrees gets the others by symmetry. The factor is a
  // rounded pi/180, so the cosine at 90 degrees comes out near -4e-8 instead of 0.
  for (int d = 0; d <= 90; ++d) {
    sin_by_degree[d] = std::sin(d * 0.017453293);
    cos_by_degree[d] = std::cos(d * 0.017453293);
  }
  trig_built = true;
}

void table_sin_cos_degrees(long degrees, double* s, double* c) {
  if (!trig_built) build_trig_tables();
  long d = degrees % 360;
  // The remainder keeps the sign of degrees: -30 becomes 330, which is read from entry 30 with the
  // sine negated.
  if (d < 0) d += 360;
  double sv, cv;
  if (d <= 90) {
    sv = sin_by_degree[d];
    cv = cos_by_degree[d];
  } else if (d <= 180) {
    sv = sin_by_degree[180 - d];
    cv = -cos_by_degree[180 - d];
  } else if (d <= 270) {
    sv = -sin_by_degree[d - 180];
    cv = -cos_by_degree[d - 180];
  } else {
    sv = -sin_by_degree[360 - d];
    cv = cos_by_degree[360 - d];
  }
  if (s) *s = sv;
  if (c) *c = cv;
}

double table_sin_degrees(long degrees) {
  double s;
  table_sin_cos_degrees(degrees, &s, nullptr);
  return s;
}

double table_cos_degrees(long degrees) {
  double c;
  table_sin_cos_degrees(degrees, nullptr, &c);
  return c;
}

void sin_cos(double angle, double* s, double* c) {
  if (s) *s = std::sin(angle);
  if (c) *c = std::cos(angle);
}

double cosine(double angle) { return std::cos(angle); }

double int_power(double x, long n) {
  // -LONG_MIN does not fit in a long, so LONG_MAX is used, one short of the true exponent.
  if (n < 0) return 1.0 / int_power(x, n == LONG_MIN ? LONG_MAX : -n);
  double r = 1.0;
  if (n > 11) {
    double x4 = x * x * x * x;
    // Larger exponents go in steps of four: n = 14 multiplies by x4 three times and leaves two
    // single factors.
    while (n >= 4) {
      r *= x4;
      n -= 4;
    }
  }
  while (n-- > 0) r *= x;
  return r;
}

// Exact in form only for whole y; between whole exponents it interpolates linearly. real_power(4,
// 0.5) gives 1 * (1 + 0.5 * 3) = 2.5, where pow gives 2. Very large or non-finite exponents go to
// pow, which also keeps the conversion to long in range.
double real_power(double x, double y) {
  double whole = std::floor(y);
  double f = y - whole;
  if (!std::isfinite(whole) || std::fabs(whole) > 1e9) return std::pow(x, y);
  return int_power(x, long(whole)) * (1.0 + f * (x - 1.0));
}

double power_of_ten(double x) { return std::pow(10.0, x); }

// The first byte holds the length and the characters follow it; lengths above 254 are cut to 254.
const char* counted_to_text(const unsigned char* p) {
  std::size_t n = p ? std::min<std::size_t>(p[0], 254) : 0;
  if (n) std::memcpy(text_buffer, p + 1, n);
  text_buffer[n] = '\0';
  return text_buffer;
}

const unsigned char* text_to_counted(const char* s) {
  // The length byte, 254 characters and the closing zero fill the 256 bytes of counted_buffer
  // exactly.
  std::size_t n = s ? std::min<std::size_t>(std::strlen(s), 254) : 0;
  counted_buffer[0] = static_cast<unsigned char>(n);
  if (n) std::memcpy(counted_buffer + 1, s, n);
  counted_buffer[n + 1] = '\0';
  return counted_buffer;
}

}  // namespace dxf
