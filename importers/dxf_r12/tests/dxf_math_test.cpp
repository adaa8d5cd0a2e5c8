/*
 * Checks the vector, matrix, text and number helpers against values worked out by hand or by the
 * standard library. Two tables are shared state: the fixture builds the one for reciprocal roots
 * before each of its tests, and the test of powers builds the sine table itself before reading it.
 * Matrices are mostly judged by where they send a point, which pins the order of factors and the
 * sense of a turn. The small helpers in the second half measure lengths and angles for the view
 * matrices, and the unscaled look-at tests first check that the frame is rigid.
 */
#include "dxf_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace dxf;

namespace {

struct DxfR12Math : ::testing::Test {
  void SetUp() override { build_rsqrt_table(); }
};

TEST_F(DxfR12Math, RsqrtSeedTableAndAccuracy) {
  EXPECT_EQ(rsqrt_table_data()[64], 255);
  for (float x : {1.0f, 4.0f, 0.25f, 2.0f, 3.0f, 1e-20f, 7.5e30f, 0.5f, 1.9999f, 123456.0f}) {
    double want = 1.0 / std::sqrt(double(x));
    // The quotient makes the tolerance relative. For 1e-20 the root is 1e10, where neighbouring
    // doubles are already about 2e-6 apart, so an absolute 2e-8 would ask for an exact hit.
    EXPECT_NEAR(fast_rsqrt(x) / want, 1.0, 2e-8) << x;
  }
  // Zero gives a finite factor instead of infinity, so a zero vector scaled by it stays zero.
  EXPECT_EQ(fast_rsqrt(0.0f), 1.0);
}

// The last two inputs square to 1e-60 and 1e60. A float cannot hold either, so a squared length
// passed through single precision would turn into 0 or infinity and the direction would be lost.
TEST_F(DxfR12Math, NormalizeCases) {
  struct Case {
    vec3 in, out;
  } cases[] = {
      {{3, 4, 0}, {0.6, 0.8, 0}},
      {{0, 0, 0}, {0, 0, 0}},
      {{0, 0, -5}, {0, 0, -1}},
      {{1e-30, 0, 0}, {1, 0, 0}},  // squared length below single precision
      {{1e30, 1e30, 0}, {std::sqrt(0.5), std::sqrt(0.5), 0}},  // above it
  };
  for (const auto& c : cases) {
    vec3 v = c.in;
    normalize(&v);
    EXPECT_NEAR(v.x, c.out.x, 1e-7);
    EXPECT_NEAR(v.y, c.out.y, 1e-7);
    EXPECT_NEAR(v.z, c.out.z, 1e-7);
  }
}

TEST_F(DxfR12Math, MatrixProductsForColumnVectors) {
  matrix4 t, r, s, m, tmp;
  matrix_translation(10, 0, 0, &t);
  matrix_rotation_z(M_PI / 2, &r);
  matrix_scale(2, 2, 2, &s);
  matrix_multiply(&t, &r, &tmp);
  matrix_multiply(&tmp, &s, &m);  // T R S: scale first
  vec3 p{1, 0, 0}, q;
  // The point (1, 0, 0) is doubled to (2, 0, 0), turned a quarter to (0, 2, 0) and then moved to
  // (10, 2, 0). A direction skips the last step.
  matrix_apply_point(&q, &m, &p);
  EXPECT_NEAR(q.x, 10, 1e-12);
  EXPECT_NEAR(q.y, 2, 1e-12);
  EXPECT_NEAR(q.z, 0, 1e-12);
  EXPECT_EQ(m[3], 10.0);  // translation in element 3
  matrix_apply_direction(&q, &m, &p);
  EXPECT_NEAR(q.x, 0, 1e-12);
  EXPECT_NEAR(q.y, 2, 1e-12);

  // In-place product gives the same result as a separate output.
  matrix4 a = tmp;
  // Here a is both the left factor and the output. A product written straight into the output
  // would read elements of a that it had already replaced.
  matrix_multiply(&a, &s, &a);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(a[i], m[i]);

  matrix4 inv, id;
  ASSERT_TRUE(matrix_invert(&m, &inv));
  matrix_multiply(&m, &inv, &id);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(id[i], i % 5 == 0 ? 1.0 : 0.0, 1e-12) << i;
  matrix4 zero;
  // A zero scale in x flattens space and makes the determinant 0. The failure is reported by the
  // return value, so callers must test it before using the output.
  matrix_scale(0, 1, 1, &zero);
  EXPECT_FALSE(matrix_invert(&zero, &inv));

  matrix4 tr;
  matrix_transpose(&m, &tr);
  EXPECT_EQ(tr[12], 10.0);
  EXPECT_EQ(tr[3], 0.0);
}

TEST_F(DxfR12Math, RotationsAgreeWithTheirLayout) {
  matrix4 r;
  // The same angle about z puts +sin into element 1 here but -sin in matrix_rotate_euler below.
  // Applied to column vectors the two turn opposite ways, so one cannot replace the other without
  // negating the angle.
  matrix_rotate_axis(0, 0, 1, 0.3, &r);
  // Laid out transposed: [0][1] = x y (1 - cos) + z sin = sin.
  EXPECT_NEAR(r[1], std::sin(0.3), 1e-15);
  matrix4 e;
  matrix_rotate_euler(0.3, 0, 0, &e);
  EXPECT_NEAR(e[4], std::sin(0.3), 1e-15);  // [1][0] = cos b sin a
  EXPECT_NEAR(e[1], -std::sin(0.3), 1e-15);
  matrix4 m;
  matrix_identity(&m);
  // Each of these calls multiplies from the left, so the later one acts last. The z offset 3 in
  // element 11 becomes 6; with the factors swapped it would stay 3.
  matrix_pre_translate(1, 2, 3, &m);
  matrix_pre_scale(2, 2, 2, &m);
  EXPECT_EQ(m[3], 2.0);  // S T: the translation is scaled too
  EXPECT_EQ(m[11], 6.0);
}

TEST_F(DxfR12Math, CrossProduct) {
  vec3 x{1, 0, 0}, y{0, 1, 0}, z;
  vec3_cross(&x, &y, &z);
  EXPECT_EQ(z.x, 0);
  EXPECT_EQ(z.y, 0);
  EXPECT_EQ(z.z, 1);
}

TEST(DxfR12MathStrings, BoundedCopyAlwaysTerminates) {
  char buf[32];
  std::memset(buf, 'x', sizeof buf);
  // A size of 24 means 23 characters and the terminator. The buffer was filled with x, so a write
  // past the limit would show at index 24.
  bounded_copy(buf, "abcdefghijklmnopqrstuvwxyz0123456789", 24);
  EXPECT_EQ(std::string(buf), "abcdefghijklmnopqrstuvw");
  EXPECT_EQ(buf[24], 'x');  // never beyond n bytes
  bounded_copy(buf, "ab", 24);
  EXPECT_EQ(buf[2], '\0');
  EXPECT_EQ(buf[23], '\0');  // padded
  bounded_copy(buf, nullptr, 24);
  EXPECT_EQ(std::string(buf), "ab");
  // With a size of 0 there is no room even for the terminator, so the old text has to survive.
  bounded_copy(buf, "zz", 0);
  EXPECT_EQ(std::string(buf), "ab");
}

TEST(DxfR12MathStrings, CompareNocase) {
  EXPECT_EQ(compare_nocase("autocad binary dxf", "AutoCAD Binary DXF"), 0);
  EXPECT_LT(compare_nocase("abc", "abd"), 0);
  EXPECT_GT(compare_nocase("abcd", "ABC"), 0);
  // These two bytes differ by 0x20, just as an ASCII capital differs from its small letter. A fold
  // that only flipped that bit would wrongly call them equal.
  EXPECT_NE(compare_nocase("\xC9t", "\xE9t"), 0);  // only ASCII letters fold
}


TEST_F(DxfR12Math, AlignXTurnsTheXAxisOntoTheDirection) {
  matrix4 m;
  matrix_identity(&m);
  vec3 from{1, 2, 3}, to{1, 5, 3};  // direction +y
  matrix_align_x(&from, &to, &m);
  vec3 x{2, 0, 0}, q;
  // The matrix also moves the origin to from: two units along x become (1, 2, 3) + 2 (0, 1, 0) =
  // (1, 4, 3).
  matrix_apply_point(&q, &m, &x);
  EXPECT_NEAR(q.x, 1, 1e-12);
  EXPECT_NEAR(q.y, 4, 1e-12);
  EXPECT_NEAR(q.z, 3, 1e-12);
  matrix4 id;
  matrix_identity(&id);
  vec3 along{9, 2, 3};  // along x already: unchanged
  // When the direction is already +x the matrix is left as it was, without even the move to from,
  // so element 3 stays 0.
  matrix_align_x(&from, &along, &id);
  EXPECT_EQ(id[3], 0.0);
}

TEST(DxfR12MathHelpers, TextRoutinesStayInTheirBuffers) {
  std::string longer(400, 'a');
  EXPECT_EQ(std::strlen(repeat_char('x', 1000)), 255u);
  EXPECT_STREQ(repeat_char('x', -3), "");
  EXPECT_STREQ(filter_chars(" a b\tc ", 1), "abc");
  EXPECT_STREQ(filter_chars("x1,5-2.0y", 2), "1,5-2.0");
  EXPECT_EQ(std::strlen(filter_chars(longer.c_str(), 1)), 255u);
  EXPECT_STREQ(clean_number_text("-12,5"), "-12.5");
  // A second point starts the fraction again: the 23 is dropped and 45 follows the whole part.
  EXPECT_STREQ(clean_number_text("1.23.45"), "1.45");
  EXPECT_STREQ(clean_number_text("a-1"), "-1");
  EXPECT_STREQ(upper_copy("Layer 0"), "LAYER 0");
  EXPECT_STREQ(lower_copy("Layer 0"), "layer 0");
  char dst[12];
  // The full result, drawing.v1.plg, has 14 characters. The 12 bytes hold 11 of them and the
  // terminator, and only the last extension is replaced.
  replace_extension("drawing.v1.dxf", ".plg", dst, sizeof dst);
  EXPECT_STREQ(dst, "drawing.v1.");  // cut to the buffer
  replace_extension("a.dxf", ".plg", dst, sizeof dst);
  EXPECT_STREQ(dst, "a.plg");
  replace_extension("noext", ".x", dst, sizeof dst);
  EXPECT_STREQ(dst, "noext.x");
  // Null yields an empty string on the heap, so the caller frees the result in this case too.
  char* d = string_duplicate(nullptr);
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d, "");
  std::free(d);
  const unsigned char* c = text_to_counted(longer.c_str());
  EXPECT_EQ(c[0], 254);
  EXPECT_EQ(std::strlen(counted_to_text(c)), 254u);
  // The first byte is the length, so z lies outside the text, and the array needs no terminator.
  const unsigned char pascal[] = {3, 'a', 'b', 'c', 'z'};
  EXPECT_STREQ(counted_to_text(pascal), "abc");
}

TEST(DxfR12MathHelpers, StrictNumbers) {
  double d = 0;
  long l = 0;
  EXPECT_EQ(parse_double_strict("  2.5e3", &d), 1);
  EXPECT_EQ(d, 2500.0);
  EXPECT_EQ(parse_double_strict("2.5x", &d), 0);
  EXPECT_EQ(parse_double_strict("   ", &d), 0);
  EXPECT_EQ(parse_double_strict("7 rest", &d), 1);  // the text ends at the blank
  EXPECT_EQ(parse_long_strict("-42", &l), 1);
  EXPECT_EQ(l, -42);
  EXPECT_EQ(parse_long_strict("4.2", &l), 0);
  // A number too large for a long is refused. strtol alone would return the largest long, which
  // looks like a valid result.
  EXPECT_EQ(parse_long_strict("99999999999999999999999", &l), 0);
}

TEST(DxfR12MathHelpers, TablesAndPowers) {
  build_trig_tables();
  // The angles -45 and 720 lie outside one turn and must wrap to 315 and 0 before the table is
  // read.
  for (long deg : {0L, 30L, 90L, 135L, 200L, 300L, -45L, 720L}) {
    double s, c;
    table_sin_cos_degrees(deg, &s, &c);
    EXPECT_NEAR(s, std::sin(deg * M_PI / 180), 1e-7) << deg;
    EXPECT_NEAR(c, std::cos(deg * M_PI / 180), 1e-7) << deg;
    EXPECT_EQ(table_sin_degrees(deg), s);
    EXPECT_EQ(table_cos_degrees(deg), c);
  }
  EXPECT_EQ(int_power(2, 10), 1024);
  EXPECT_EQ(int_power(2, 13), 8192);  // by fourth powers
  EXPECT_EQ(int_power(2, -2), 0.25);
  // A fractional exponent is interpolated in a straight line between whole powers: halfway from 4
  // to 16 gives 10, where the true power is 8.
  EXPECT_DOUBLE_EQ(real_power(4, 1.5), 4 * (1 + 0.5 * 3));
  EXPECT_DOUBLE_EQ(power_of_ten(3), 1000);
  double s, c;
  sin_cos(0.5, &s, &c);
  EXPECT_EQ(s, std::sin(0.5));
  EXPECT_EQ(cosine(0.5), std::cos(0.5));
}

}  // namespace

namespace {

vec3 matrix_row(const matrix4& m, int r) { return vec3{m[4 * r], m[4 * r + 1], m[4 * r + 2]}; }
double dot(const vec3& a, const vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double distance(const vec3& a, const vec3& b) {
  vec3 d{a.x - b.x, a.y - b.y, a.z - b.z};
  return std::sqrt(dot(d, d));
}

void expect_near_vec(const vec3& got, const vec3& want, double tol, const char* what) {
  EXPECT_NEAR(got.x, want.x, tol) << what;
  EXPECT_NEAR(got.y, want.y, tol) << what;
  EXPECT_NEAR(got.z, want.z, tol) << what;
}

// The upper 3 x 3 is a rotation (orthonormal rows, determinant +1) and the
// fourth row is (0, 0, 0, 1).
void expect_rigid_frame(const matrix4& m, const char* what) {
  vec3 r0 = matrix_row(m, 0), r1 = matrix_row(m, 1), r2 = matrix_row(m, 2);
  for (double e : m.m) EXPECT_TRUE(std::isfinite(e)) << what;
  EXPECT_NEAR(dot(r0, r0), 1, 1e-6) << what;
  EXPECT_NEAR(dot(r1, r1), 1, 1e-6) << what;
  EXPECT_NEAR(dot(r2, r2), 1, 1e-6) << what;
  EXPECT_NEAR(dot(r0, r1), 0, 1e-6) << what;
  EXPECT_NEAR(dot(r0, r2), 0, 1e-6) << what;
  EXPECT_NEAR(dot(r1, r2), 0, 1e-6) << what;
  vec3 c;
  // A mirrored frame passes the length and right-angle checks above, but its determinant is -1.
  vec3_cross(&r0, &r1, &c);
  EXPECT_NEAR(dot(c, r2), 1, 1e-6) << what;  // determinant
  EXPECT_EQ(m[12], 0.0) << what;
  EXPECT_EQ(m[13], 0.0) << what;
  EXPECT_EQ(m[14], 0.0) << what;
  EXPECT_EQ(m[15], 1.0) << what;
}

}  // namespace

TEST_F(DxfR12Math, LookAtTakesTheEyeToTheOriginAndTheTargetDownMinusZ) {
  const double r2 = std::sqrt(2.0);
  struct Case {
    const char* name;
    vec3 eye, target, up;
    // The images below show the fallback: y serves as up when the view runs along z, and z when it
    // runs along x.
    bool up_kept;  // false: up along the view, the fallback axis is used
    vec3 probe, image;
  } cases[] = {
      {"from +z", {0, 0, 5}, {0, 0, 0}, {0, 1, 0}, true, {1, 2, 0}, {1, 2, -5}},
      {"from +x, z up", {5, 0, 0}, {0, 0, 0}, {0, 0, 1}, true, {0, 1, 0}, {1, 0, -5}},
      {"from +x, z up, above", {5, 0, 0}, {0, 0, 0}, {0, 0, 1}, true, {0, 0, 1}, {0, 1, -5}},
      {"diagonal, long up", {3, 3, 0}, {0, 0, 0}, {0, 0, 2}, true, {2, 4, 1}, {r2, 1, 0}},
      {"up not perpendicular", {3, 3, 0}, {0, 0, 0}, {1, 1, 5}, true, {2, 4, 1}, {r2, 1, 0}},
      {"plan view, up along -f", {0, 0, 10}, {0, 0, 0}, {0, 0, 1}, false, {1, 2, 0}, {1, 2, -10}},
      {"plan view, up along f", {0, 0, 10}, {0, 0, 0}, {0, 0, -3}, false, {1, 2, 0}, {1, 2, -10}},
      {"from below, up along z", {0, 0, -10}, {0, 0, 0}, {0, 0, 1}, false, {1, 2, 0}, {-1, 2, -10}},
      {"along x, up along x", {7, 1, 1}, {2, 1, 1}, {4, 0, 0}, false, {7, 1, 3}, {0, 2, 0}},
      {"zero up", {0, 0, 10}, {0, 0, 0}, {0, 0, 0}, false, {1, 2, 0}, {1, 2, -10}},
      {"up off the view by 1e-9", {0, 0, 10}, {0, 0, 0}, {1e-9, 0, 1}, false, {1, 2, 0}, {1, 2, -10}},
  };
  for (const auto& c : cases) {
    matrix4 m;
    matrix_look_at(&c.eye, &c.target, &c.up, &m);
    expect_rigid_frame(m, c.name);
    vec3 q;
    matrix_apply_point(&q, &m, &c.eye);
    expect_near_vec(q, {0, 0, 0}, 1e-6, c.name);
    matrix_apply_point(&q, &m, &c.target);
    expect_near_vec(q, {0, 0, -distance(c.eye, c.target)}, 1e-6, c.name);
    // Eye and target alone leave the turn about the view axis open; the probe point fixes it.
    matrix_apply_point(&q, &m, &c.probe);
    expect_near_vec(q, c.image, 1e-6, c.name);
    if (c.up_kept) {  // up turns into the upper half of the view's y-z plane
      matrix_apply_direction(&q, &m, &c.up);
      EXPECT_NEAR(q.x, 0, 1e-6) << c.name;
      EXPECT_GT(q.y, 0) << c.name;
    }
  }
}

TEST_F(DxfR12Math, LookAtWithTheEyeOnTheTargetOnlyMovesTheEye) {
  vec3 eye{1, -2, 3}, up{0, 1, 0}, q;
  matrix4 m;
  matrix_look_at(&eye, &eye, &up, &m);
  expect_rigid_frame(m, "eye == target");
  matrix_apply_point(&q, &m, &eye);
  // A tolerance of 0 demands equality: the frame is the identity moved by minus the eye, so
  // nothing rounds.
  expect_near_vec(q, {0, 0, 0}, 0, "eye");
  vec3 d{4, 5, 6};
  matrix_apply_direction(&q, &m, &d);
  expect_near_vec(q, d, 0, "direction");
}

TEST_F(DxfR12Math, LookAtRollTurnsTheImageAboutTheViewAxis) {
  vec3 eye{1, -2, 0.5}, target{4, 2, 1.5}, up{0, 0.3, 1};
  vec3 probes[] = {{0, 0, 0}, {3, 1, 4}, {-2, 5, 1}};
  for (double roll : {0.3, M_PI / 2, -1.2, M_PI}) {
    matrix4 plain, rolled;
    matrix_look_at(&eye, &target, &up, &plain);
    matrix_look_at_roll(&eye, &target, &up, roll, &rolled);
    expect_rigid_frame(rolled, "roll");
    vec3 q;
    matrix_apply_point(&q, &rolled, &target);  // the view axis stays put
    expect_near_vec(q, {0, 0, -distance(eye, target)}, 1e-6, "target");
    for (const vec3& p : probes) {
      vec3 v, w;
      matrix_apply_point(&v, &plain, &p);
      matrix_apply_point(&w, &rolled, &p);
      EXPECT_NEAR(w.z, v.z, 1e-9) << roll;
      EXPECT_NEAR(std::hypot(w.x, w.y), std::hypot(v.x, v.y), 1e-9) << roll;
      // Counterclockwise angle from v to w in the view's x-y plane.
      double turned = std::atan2(v.x * w.y - v.y * w.x, v.x * w.x + v.y * w.y);
      // For a roll of pi, atan2 may return -pi. The remainder turns the difference of -2 pi into
      // 0.
      EXPECT_NEAR(std::remainder(turned - roll, 2 * M_PI), 0, 1e-9) << roll;
    }
  }
  // Seen from +x with z up, a quarter turn brings the point on the right to the top.
  vec3 e{5, 0, 0}, o{0, 0, 0}, z{0, 0, 1}, right{0, 1, 0}, q;
  matrix4 m;
  matrix_look_at_roll(&e, &o, &z, M_PI / 2, &m);
  matrix_apply_point(&q, &m, &right);
  expect_near_vec(q, {0, 1, -5}, 1e-6, "quarter turn");
}

TEST_F(DxfR12Math, LookAtScaledMultipliesDistances) {
  vec3 eye{1, -2, 0.5}, target{4, 2, 0.5}, up{0, 0, 1};
  vec3 a{3, 1, 4}, b{-2, 5, 1};
  for (double scale : {2.0, 0.5, -1.5}) {
    matrix4 m;
    matrix_look_at_scaled(&eye, &target, &up, scale, &m);
    vec3 q, qa, qb;
    matrix_apply_point(&q, &m, &eye);
    expect_near_vec(q, {0, 0, 0}, 1e-6, "eye");
    matrix_apply_point(&q, &m, &target);
    // Eye and target are 5 apart (3 and 4 in x and y). A scale of -1.5 puts the target at z =
    // +7.5, hence the absolute value in the distance check.
    expect_near_vec(q, {0, 0, -5 * scale}, 1e-6, "target");
    matrix_apply_point(&qa, &m, &a);
    matrix_apply_point(&qb, &m, &b);
    EXPECT_NEAR(distance(qa, qb), std::fabs(scale) * distance(a, b), 1e-6) << scale;
    EXPECT_EQ(m[15], 1.0);
  }
}

TEST_F(DxfR12Math, ObliqueShearsByDepthAndOffsets) {
  const double h = std::sqrt(0.5), r3 = std::sqrt(3.0);
  struct Case {
    vec3 origin;
    double angle, factor, dx, dy;
    vec3 point, image;
  } cases[] = {
      {{0, 0, 0}, 0, 1, 0, 0, {1, 2, 3}, {4, 2, 3}},                 // cavalier along x
      {{0, 0, 0}, M_PI / 2, 0.5, 0, 0, {1, 2, 4}, {1, 4, 4}},        // cabinet along y
      {{1, 1, 1}, M_PI / 4, 0.5, 0, 0, {1, 1, 3}, {h, h, 2}},        // depth from the origin
      {{1, 1, 1}, M_PI / 6, 1, 10, -5, {2, 3, 3}, {11 + r3, -2, 2}},  // with offsets
      {{2, -1, 4}, M_PI, 0.5, 1, 2, {2, -1, 2}, {2, 2, -2}},         // receding to the left
      {{2, -1, 4}, M_PI, 0.5, 1, 2, {5, 0, 4}, {4, 3, 0}},           // at the origin's depth
  };
  // Depth is z minus the origin's z, and it shifts the point by factor times depth along the
  // angle. In the fourth case the depth is 2, so x = 1 + 2 cos 30 + 10 = 11 + r3 and y = 2 + 1 - 5
  // = -2.
  for (const auto& c : cases) {
    matrix4 m;
    matrix_oblique_b(&c.origin, c.angle, c.factor, c.dx, c.dy, &m);
    vec3 q;
    matrix_apply_point(&q, &m, &c.point);
    expect_near_vec(q, c.image, 1e-12, "point");
    matrix_apply_point(&q, &m, &c.origin);
    expect_near_vec(q, {c.dx, c.dy, 0}, 1e-12, "origin");
    EXPECT_EQ(m[12], 0.0);
    EXPECT_EQ(m[13], 0.0);
    EXPECT_EQ(m[14], 0.0);
    EXPECT_EQ(m[15], 1.0);
    if (c.dx == 0 && c.dy == 0) {
      matrix4 a;
      matrix_oblique_a(&c.origin, c.angle, c.factor, &a);
      for (int i = 0; i < 16; ++i) EXPECT_EQ(a[i], m[i]) << i;
    }
  }
}
