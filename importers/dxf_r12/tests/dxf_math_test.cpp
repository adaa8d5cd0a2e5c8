#include "dxf_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace dxf;

namespace {

struct MathTest : ::testing::Test {
  void SetUp() override { build_rsqrt_table(); }
};

TEST_F(MathTest, RsqrtSeedTableAndAccuracy) {
  EXPECT_EQ(rsqrt_table_data()[64], 255);
  for (float x : {1.0f, 4.0f, 0.25f, 2.0f, 3.0f, 1e-20f, 7.5e30f, 0.5f, 1.9999f, 123456.0f}) {
    double want = 1.0 / std::sqrt(double(x));
    EXPECT_NEAR(fast_rsqrt(x) / want, 1.0, 2e-8) << x;
  }
  EXPECT_EQ(fast_rsqrt(0.0f), 1.0);
}

TEST_F(MathTest, NormalizeCases) {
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

TEST_F(MathTest, MatrixProductsForColumnVectors) {
  matrix4 t, r, s, m, tmp;
  matrix_translation(10, 0, 0, &t);
  matrix_rotation_z(M_PI / 2, &r);
  matrix_scale(2, 2, 2, &s);
  matrix_multiply(&t, &r, &tmp);
  matrix_multiply(&tmp, &s, &m);  // T R S: scale first
  vec3 p{1, 0, 0}, q;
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
  matrix_multiply(&a, &s, &a);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(a[i], m[i]);

  matrix4 inv, id;
  ASSERT_TRUE(matrix_invert(&m, &inv));
  matrix_multiply(&m, &inv, &id);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(id[i], i % 5 == 0 ? 1.0 : 0.0, 1e-12) << i;
  matrix4 zero;
  matrix_scale(0, 1, 1, &zero);
  EXPECT_FALSE(matrix_invert(&zero, &inv));

  matrix4 tr;
  matrix_transpose(&m, &tr);
  EXPECT_EQ(tr[12], 10.0);
  EXPECT_EQ(tr[3], 0.0);
}

TEST_F(MathTest, RotationsAgreeWithTheirLayout) {
  matrix4 r;
  matrix_rotate_axis(0, 0, 1, 0.3, &r);
  // Laid out transposed: [0][1] = x y (1 - cos) + z sin = sin.
  EXPECT_NEAR(r[1], std::sin(0.3), 1e-15);
  matrix4 e;
  matrix_rotate_euler(0.3, 0, 0, &e);
  EXPECT_NEAR(e[4], std::sin(0.3), 1e-15);  // [1][0] = cos b sin a
  EXPECT_NEAR(e[1], -std::sin(0.3), 1e-15);
  matrix4 m;
  matrix_identity(&m);
  matrix_pre_translate(1, 2, 3, &m);
  matrix_pre_scale(2, 2, 2, &m);
  EXPECT_EQ(m[3], 2.0);  // S T: the translation is scaled too
  EXPECT_EQ(m[11], 6.0);
}

TEST_F(MathTest, CrossProduct) {
  vec3 x{1, 0, 0}, y{0, 1, 0}, z;
  vec3_cross(&x, &y, &z);
  EXPECT_EQ(z.x, 0);
  EXPECT_EQ(z.y, 0);
  EXPECT_EQ(z.z, 1);
}

TEST(MathStrings, BoundedCopyAlwaysTerminates) {
  char buf[32];
  std::memset(buf, 'x', sizeof buf);
  bounded_copy(buf, "abcdefghijklmnopqrstuvwxyz0123456789", 24);
  EXPECT_EQ(std::string(buf), "abcdefghijklmnopqrstuvw");
  EXPECT_EQ(buf[24], 'x');  // never beyond n bytes
  bounded_copy(buf, "ab", 24);
  EXPECT_EQ(buf[2], '\0');
  EXPECT_EQ(buf[23], '\0');  // padded
  bounded_copy(buf, nullptr, 24);
  EXPECT_EQ(std::string(buf), "ab");
  bounded_copy(buf, "zz", 0);
  EXPECT_EQ(std::string(buf), "ab");
}

TEST(MathStrings, CompareNocase) {
  EXPECT_EQ(compare_nocase("autocad binary dxf", "AutoCAD Binary DXF"), 0);
  EXPECT_LT(compare_nocase("abc", "abd"), 0);
  EXPECT_GT(compare_nocase("abcd", "ABC"), 0);
  EXPECT_NE(compare_nocase("\xC9t", "\xE9t"), 0);  // only ASCII letters fold
}


TEST_F(MathTest, AlignXTurnsTheXAxisOntoTheDirection) {
  matrix4 m;
  matrix_identity(&m);
  vec3 from{1, 2, 3}, to{1, 5, 3};  // direction +y
  matrix_align_x(&from, &to, &m);
  vec3 x{2, 0, 0}, q;
  matrix_apply_point(&q, &m, &x);
  EXPECT_NEAR(q.x, 1, 1e-12);
  EXPECT_NEAR(q.y, 4, 1e-12);
  EXPECT_NEAR(q.z, 3, 1e-12);
  matrix4 id;
  matrix_identity(&id);
  vec3 along{9, 2, 3};  // along x already: unchanged
  matrix_align_x(&from, &along, &id);
  EXPECT_EQ(id[3], 0.0);
}

TEST(MathHelpers, TextRoutinesStayInTheirBuffers) {
  std::string longer(400, 'a');
  EXPECT_EQ(std::strlen(repeat_char('x', 1000)), 255u);
  EXPECT_STREQ(repeat_char('x', -3), "");
  EXPECT_STREQ(filter_chars(" a b\tc ", 1), "abc");
  EXPECT_STREQ(filter_chars("x1,5-2.0y", 2), "1,5-2.0");
  EXPECT_EQ(std::strlen(filter_chars(longer.c_str(), 1)), 255u);
  EXPECT_STREQ(clean_number_text("-12,5"), "-12.5");
  EXPECT_STREQ(clean_number_text("1.23.45"), "1.45");
  EXPECT_STREQ(clean_number_text("a-1"), "-1");
  EXPECT_STREQ(upper_copy("Layer 0"), "LAYER 0");
  EXPECT_STREQ(lower_copy("Layer 0"), "layer 0");
  char dst[12];
  replace_extension("drawing.v1.dxf", ".plg", dst, sizeof dst);
  EXPECT_STREQ(dst, "drawing.v1.");  // cut to the buffer
  replace_extension("a.dxf", ".plg", dst, sizeof dst);
  EXPECT_STREQ(dst, "a.plg");
  replace_extension("noext", ".x", dst, sizeof dst);
  EXPECT_STREQ(dst, "noext.x");
  char* d = string_duplicate(nullptr);
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d, "");
  std::free(d);
  const unsigned char* c = text_to_counted(longer.c_str());
  EXPECT_EQ(c[0], 254);
  EXPECT_EQ(std::strlen(counted_to_text(c)), 254u);
  const unsigned char pascal[] = {3, 'a', 'b', 'c', 'z'};
  EXPECT_STREQ(counted_to_text(pascal), "abc");
}

TEST(MathHelpers, StrictNumbers) {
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
  EXPECT_EQ(parse_long_strict("99999999999999999999999", &l), 0);
}

TEST(MathHelpers, TablesAndPowers) {
  build_trig_tables();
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
  EXPECT_DOUBLE_EQ(real_power(4, 1.5), 4 * (1 + 0.5 * 3));
  EXPECT_DOUBLE_EQ(power_of_ten(3), 1000);
  double s, c;
  sin_cos(0.5, &s, &c);
  EXPECT_EQ(s, std::sin(0.5));
  EXPECT_EQ(cosine(0.5), std::cos(0.5));
}

}  // namespace
