// Vectors, matrices, object coordinates, colours, bulge arcs, runs and corners.
#include "dwgdxf_color.h"
#include "dwgdxf_converter.h"
#include "dwgdxf_math.h"
#include "dwgdxf_polyline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace dwgdxf;

namespace {

constexpr double pi = 3.14159265358979323846;

void expect_vec(const vec3& v, double x, double y, double z, double tol = 1e-12) {
  EXPECT_NEAR(v.x, x, tol);
  EXPECT_NEAR(v.y, y, tol);
  EXPECT_NEAR(v.z, z, tol);
}

TEST(DwgdxfMath, TransformsAndMatrices) {
  expect_vec(transform_point({1, 2, 3}, matrix_identity()), 1, 2, 3);
  expect_vec(transform_point({1, 1, 1}, matrix_translation(1, 2, 3)), 2, 3, 4);
  expect_vec(transform_point({1, 1, 1}, matrix_scale(0, 2, 0)), 1, 2, 1);
  expect_vec(transform_point({1, 0, 0}, matrix_rotate_z(pi / 2)), 0, 1, 0);
  // Row vectors: A x B applies A first.
  const matrix4 ab = matrix_product(matrix_rotate_z(pi / 2), matrix_translation(10, 0, 0));
  expect_vec(transform_point({1, 0, 0}, ab), 10, 1, 0);
  matrix4 inv = ab;
  matrix_invert(inv);
  expect_vec(transform_point(transform_point({3, 4, 5}, ab), inv), 3, 4, 5);
  // A singular matrix is left as it was.
  matrix4 singular = matrix_identity();
  for (int r = 0; r < 4; ++r) singular.at(r, 0) = 0;
  const matrix4 before = singular;
  matrix_invert(singular);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(singular.m[i], before.m[i]);
  expect_vec(transform_direction({1, 0, 0}, ab), 0, 1, 0);
}

TEST(DwgdxfMath, ProductIsTheRunningSumOfEachRowAndColumn) {
  // Each element is 0 + a[r][0] b[0][c] + ... + a[r][3] b[3][c], summed in
  // that order, to the bit: a sum of negative zeros is +0, and overflow and
  // NaN go where such a sum takes them.
  const double inf = std::numeric_limits<double>::infinity();
  matrix4 a, b;
  for (int i = 0; i < 16; ++i) {
    a.m[i] = (i % 3 == 0) ? -0.0 : 1.0 / (i + 1) - 0.3;
    b.m[i] = (i % 5 == 0) ? -0.0 : (i * 7919 % 13) * 1e7 - 4.1e7;
  }
  a.m[5] = 1e300;
  b.m[6] = 1e10;
  b.m[11] = inf;
  const matrix4 p = matrix_product(a, b);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += a.at(r, k) * b.at(k, c);
      EXPECT_EQ(std::memcmp(&s, &p.m[4 * r + c], sizeof s), 0) << r << ", " << c;
    }
  // Only negative zeros: +0.
  matrix4 z;
  for (double& v : z.m) v = -0.0;
  for (double v : matrix_product(z, matrix_identity()).m) EXPECT_FALSE(std::signbit(v));
}

TEST(DwgdxfMath, IdentityAndTranslationProductsAreTheFullProductsToTheBit) {
  // Finite matrices give both products' bits (negative zeros turn +0);
  // any element that is not finite leaves the product to matrix_product.
  const double inf = std::numeric_limits<double>::infinity();
  matrix4 mixed;
  for (int i = 0; i < 16; ++i) mixed.m[i] = (i % 4 == 1) ? -0.0 : (i - 7) * 0.3;
  mixed.m[3] = 1e300;
  mixed.m[8] = -4.9e-324;  // the smallest subnormal, negative
  matrix4 zeros;
  for (double& v : zeros.m) v = -0.0;
  struct product_case {
    const char* what;
    matrix4 m;
    int bad_at;  // -1, or the element made not finite
    double bad;
  };
  const product_case cases[] = {
      {"identity", matrix_identity(), -1, 0},
      {"mixed signs, zeros, extremes", mixed, -1, 0},
      {"all negative zeros", zeros, -1, 0},
      {"infinity first", mixed, 0, inf},
      {"-infinity in the middle", mixed, 9, -inf},
      {"NaN last", mixed, 15, std::nan("")},
  };
  for (const product_case& c : cases) {
    matrix4 m = c.m;
    if (c.bad_at >= 0) m.m[c.bad_at] = c.bad;
    matrix4 out;
    for (double& v : out.m) v = 7;
    const bool finite = identity_product(m, out);
    ASSERT_EQ(finite, c.bad_at < 0) << c.what;
    matrix4 moved;
    EXPECT_EQ(translation_product(m, 1, 2, 3, moved), finite) << c.what;
    if (!finite) continue;
    const matrix4 left = matrix_product(matrix_identity(), m), right = matrix_product(m, matrix_identity());
    EXPECT_EQ(std::memcmp(out.m, left.m, sizeof out.m), 0) << c.what;
    EXPECT_EQ(std::memcmp(out.m, right.m, sizeof out.m), 0) << c.what;
    // By a translation: zero, negative zero, ordinary, extreme and not finite offsets.
    const double offsets[][3] = {{0, 0, 0}, {-0.0, -0.0, -0.0}, {3.5, -2, 1e-3}, {1e300, -1e300, 4.9e-324},
                                 {inf, -inf, std::nan("")}};
    for (const auto& t : offsets) {
      matrix4 moved;
      for (double& v : moved.m) v = 7;
      ASSERT_TRUE(translation_product(m, t[0], t[1], t[2], moved)) << c.what;
      const matrix4 full = matrix_product(m, matrix_translation(t[0], t[1], t[2]));
      EXPECT_EQ(std::memcmp(moved.m, full.m, sizeof moved.m), 0) << c.what << " by " << t[0] << " " << t[1];
      matrix4 in_place = m;
      translation_product(in_place, t[0], t[1], t[2], in_place);
      EXPECT_EQ(std::memcmp(in_place.m, full.m, sizeof full.m), 0) << c.what << " in place";
    }
  }
}

TEST(DwgdxfMath, AllFiniteFindsAnyCoordinateThatIsNot) {
  // Every coordinate of lists of 1 to 5 points, infinities and NaN; the
  // extremes and negative zeros are finite.
  const double inf = std::numeric_limits<double>::infinity();
  for (std::size_t n = 0; n <= 5; ++n) {
    std::vector<host_point> points(n);
    for (std::size_t i = 0; i < n; ++i) points[i] = {1e308 * (i % 2 ? -1 : 1), -0.0, 4.9e-324 * double(i)};
    EXPECT_TRUE(dwg_converter::all_finite(points)) << n;
    for (std::size_t k = 0; k < 3 * n; ++k)
      for (double bad : {inf, -inf, std::nan("")}) {
        std::vector<host_point> p = points;
        double* coordinate = k % 3 == 0 ? &p[k / 3].x : k % 3 == 1 ? &p[k / 3].y : &p[k / 3].z;
        *coordinate = bad;
        EXPECT_FALSE(dwg_converter::all_finite(p)) << n << " points, coordinate " << k << " " << bad;
      }
  }
}

TEST(DwgdxfMath, TransformPointIsTheHomogeneousTransformOfTheTransposedMatrix) {
  // Affine (w = 1) and projective matrices, to the bit.
  matrix4 affine = matrix_product(matrix_rotate_z(0.7), matrix_translation(3, -2, 0.5));
  affine.at(0, 2) = 0.25;
  matrix4 projective = affine;
  projective.at(0, 3) = 0.125;
  projective.at(2, 3) = -0.5;
  for (const matrix4* m : {&affine, &projective})
    for (const vec3& p : {vec3{1, 2, 3}, vec3{-0.0, 0, -0.0}, vec3{1e300, -7, 0.1}}) {
      const vec3 a = transform_point(p, *m), b = transform_homogeneous(p, matrix_transpose(*m));
      EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << p.x << ", " << p.y << ", " << p.z;
    }
}

TEST(DwgdxfMath, PointMapperWritesWhatTransformVertexGivesToTheBit) {
  // Affine and projective matrices, one with an infinite and one with a NaN
  // element and -0 elements; points with extremes, -0, infinities and NaN;
  // scales of 1 and others. put must give transform_point times the scale,
  // and finite() what all_finite says of the points put.
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  matrix4 affine = matrix_product(matrix_rotate_z(0.7), matrix_translation(3, -2, 0.5));
  affine.at(0, 2) = -0.0;
  affine.at(1, 2) = 0.25;
  matrix4 projective = affine;
  projective.at(0, 3) = 0.125;
  projective.at(3, 3) = -0.5;
  matrix4 infinite = affine, not_a_number = affine;
  infinite.at(3, 0) = inf;
  not_a_number.at(2, 2) = nan;
  matrix4 identity = matrix_identity();
  const vec3 points[] = {{1, 2, 3},       {-0.0, 0, -0.0}, {1e300, -7, 0.1},   {1e308, 1e308, -1e308},
                         {4.9e-324, 0, 1}, {inf, 0, 0},     {0, nan, 0},        {-3.5, 2.25, -inf}};
  for (const matrix4* m : {&identity, &affine, &projective, &infinite, &not_a_number})
    for (double k : {1.0, 2.5, -0.001, 1e300}) {
      point_mapper map(*m, k);
      std::vector<host_point> put;
      for (const vec3& p : points) {
        host_point out;
        map.put(out, p.x, p.y, p.z);
        put.push_back(out);
        const vec3 q = transform_point(p, *m);
        const host_point want = k == 1.0 ? host_point{q.x, q.y, q.z} : host_point{q.x * k, q.y * k, q.z * k};
        EXPECT_EQ(std::memcmp(&out, &want, sizeof out), 0) << p.x << ", " << p.y << ", " << p.z << " k " << k;
        EXPECT_EQ(map.finite(), dwg_converter::all_finite(put)) << put.size() << " points, k " << k;
      }
    }
}

TEST(DwgdxfMath, BoundedPointsMapAsThePointMapperDoesWithoutItsTests) {
  // Where bounded() holds, points within +-bounded_input come out of
  // put_bounded as out of put, every coordinate finite, even at the bounds.
  const double b = point_mapper::bounded_input;
  matrix4 big = matrix_product(matrix_rotate_z(2.1), matrix_scale(1e100, -1e100, 1e100));
  big.at(3, 0) = -1e100;
  big.at(3, 1) = 1e100;
  big.at(3, 2) = 1e100;
  big.at(2, 0) = 1e100;
  matrix4 plain = matrix_product(matrix_rotate_z(0.3), matrix_translation(-4, 5, 6));
  const vec3 points[] = {{b, b, b}, {-b, b, -b}, {-0.0, 0, 1}, {0.5, -2, 1e-300}, {b, -b, 0}};
  for (const matrix4* m : {&big, &plain})
    for (double k : {1.0, 1e100, -1e100, 0.5}) {
      point_mapper checked(*m, k), bounded(*m, k);
      ASSERT_TRUE(bounded.bounded()) << k;
      for (const vec3& p : points) {
        host_point a, c;
        checked.put(a, p.x, p.y, p.z);
        if (k == 1.0)
          bounded.put_bounded<false>(c, p.x, p.y, p.z);
        else
          bounded.put_bounded<true>(c, p.x, p.y, p.z);
        EXPECT_EQ(std::memcmp(&a, &c, sizeof a), 0) << p.x << ", " << p.y << ", " << p.z << " k " << k;
      }
      EXPECT_TRUE(checked.finite()) << k;
    }
  // Not bounded: a projective column, an element or a scale past 1e100, NaN.
  struct case_ {
    const char* what;
    int element;  // -1: none
    double value, k;
  } cases[] = {{"w column", 3, 0.5, 1}, {"w of the translation", 15, 2, 1}, {"large element", 5, 1.1e100, 1},
               {"large translation", 13, -1.1e100, 1}, {"NaN element", 10, std::nan(""), 1},
               {"infinite element", 0, std::numeric_limits<double>::infinity(), 1}, {"large scale", -1, 0, 1.1e100},
               {"NaN scale", -1, 0, std::nan("")}};
  for (const case_& c : cases) {
    matrix4 m = plain;
    if (c.element >= 0) m.m[c.element] = c.value;
    EXPECT_FALSE(point_mapper(m, c.k).bounded()) << c.what;
  }
}

TEST(DwgdxfMath, ArbitraryAxis) {
  const matrix4 up = arbitrary_axis({0, 0, 1});
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(up.m[i], matrix_identity().m[i], 1e-15);
  const matrix4 down = arbitrary_axis({0, 0, -1});
  expect_vec(transform_point({1, 0, 0}, down), -1, 0, 0);
  expect_vec(transform_point({0, 1, 0}, down), 0, 1, 0);
  // At 1/64 exactly the (0, 0, 1) branch is taken: Ax = (-Ny, Nx, 0).
  const matrix4 edge = arbitrary_axis({0.015625, 0, 1});
  EXPECT_NEAR(edge.at(0, 0), 0, 1e-15);
  EXPECT_NEAR(edge.at(0, 1), 1, 1e-15);
  // A zero vector stands for the z axis.
  expect_vec(transform_point({1, 2, 3}, arbitrary_axis({0, 0, 0})), 1, 2, 3);
  EXPECT_NEAR(vec2_angle({0, -1}), 3 * pi / 2, 1e-15);
  EXPECT_TRUE(vec3_near({0, 0, 0}, {0.0004, 0, 0}, 0.0005));
  EXPECT_FALSE(vec3_near({0, 0, 0}, {0.0005, 0, 0}, 0.0005));
}

TEST(DwgdxfColor, AciTable) {
  struct aci {
    int index, r, g, b;
  };
  const aci cases[] = {{1, 255, 0, 0},    {7, 200, 200, 200}, {8, 80, 80, 80},    {9, 90, 90, 90},
                       {250, 0, 0, 0},    {255, 255, 255, 255}, {10, 255, 0, 0}, {50, 255, 255, 0},
                       {90, 0, 255, 0},   {130, 0, 255, 255}, {170, 0, 0, 255},   {210, 255, 0, 255},
                       {11, 255, 127, 127}, {12, 127, 0, 0},  {16, 42, 0, 0},     {21, 255, 159, 127},
                       {22, 127, 31, 0},  {241, 255, 127, 159}, {248, 31, 0, 7},  {60, 191, 255, 0}};
  for (const aci& c : cases) {
    std::uint8_t rgb[3] = {1, 2, 3};
    aci_to_rgb(rgb, std::int16_t(c.index));
    EXPECT_EQ(rgb[0], c.r) << c.index;
    EXPECT_EQ(rgb[1], c.g) << c.index;
    EXPECT_EQ(rgb[2], c.b) << c.index;
  }
  for (int outside : {0, 256, -3, 1000}) {
    std::uint8_t rgb[3] = {1, 2, 3};
    aci_to_rgb(rgb, std::int16_t(outside));
    EXPECT_EQ(rgb[0], 1);
    EXPECT_EQ(rgb[2], 3);
  }
}

TEST(DwgdxfRuns, BulgeArcs) {
  // A bulge of 1 is a half circle about the chord's midpoint: 8 points with 16 facets.
  const vec3 p1{0, 0, 2}, p2{10, 0, 2};
  const vec3 c = bulge_arc_centre(p1, p2, 1);
  expect_vec(c, 5, 0, 2, 1e-9);
  polyline_run run;
  append_bulge_arc(run, c, p1, p2, 1, 1, 3, 16);
  ASSERT_EQ(run.vertices.size(), 8u);
  EXPECT_NEAR(run.vertices[4].y, -5, 1e-9);  // counter-clockwise from (0, 0) to (10, 0)
  EXPECT_NEAR(run.vertices[4].x, 5, 1e-9);
  EXPECT_DOUBLE_EQ(run.vertices[0].z, 2);
  polyline_run back;
  append_bulge_arc(back, bulge_arc_centre(p1, p2, -1), p1, p2, -1, 0, 0, 16);
  EXPECT_NEAR(back.vertices[4].y, 5, 1e-9);
  polyline_run small;
  append_bulge_arc(small, bulge_arc_centre(p1, p2, 0.1), p1, p2, 0.1, 0, 0, 16);
  EXPECT_EQ(small.vertices.size(), 4u);
  // Widths from 1 to 3 over 4 points.
  polyline_run widths;
  append_bulge_arc(widths, bulge_arc_centre(p1, p2, 0.1), p1, p2, 0.1, 1, 3, 16);
  const double starts[] = {1, 1.5, 2, 2.5}, ends[] = {1.5, 2, 2.5, 3};
  for (int i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(widths.vertices[std::size_t(i)].start_width, starts[i]);
    EXPECT_DOUBLE_EQ(widths.vertices[std::size_t(i)].end_width, ends[i]);
  }
}

TEST(DwgdxfRuns, WidthSplitsAndJunctions) {
  const std::vector<polyline_vertex_in> v = {{0, 0, 0, 0, 0}, {5, 0, 2, 2, 0}, {10, 0, 0, 0, 0}, {15, 0, 0, 0, 0}};
  polyline_runs runs;
  build_polyline_runs(v, false, 1.5, 16, polyline_width_rules{}, runs);
  ASSERT_EQ(runs.runs.size(), 3u);
  EXPECT_FALSE(runs.runs[0].wide);
  EXPECT_TRUE(runs.runs[1].wide);
  EXPECT_FALSE(runs.runs[2].wide);
  EXPECT_DOUBLE_EQ(runs.runs[0].vertices.back().x, 5);  // junctions in both runs
  EXPECT_DOUBLE_EQ(runs.runs[1].vertices.front().x, 5);
  EXPECT_DOUBLE_EQ(runs.runs[1].vertices.back().x, 10);
  EXPECT_DOUBLE_EQ(runs.runs[2].vertices.front().x, 10);
  EXPECT_DOUBLE_EQ(runs.runs[1].vertices.front().z, 1.5);
  // One constant width, not per vertex: one wide run.
  polyline_width_rules lw;
  lw.lightweight = true;
  lw.per_vertex = false;
  lw.constant_wide = true;
  std::vector<polyline_vertex_in> c = {{0, 0, 2, 2, 0}, {5, 0, 2, 2, 0}, {5, 5, 2, 2, 0}};
  build_polyline_runs(c, false, 0, 16, lw, runs);
  ASSERT_EQ(runs.runs.size(), 1u);
  EXPECT_TRUE(runs.runs[0].wide);
  // An open polyline ignores its last vertex's bulge.
  c.back().bulge = 1;
  build_polyline_runs(c, false, 0, 16, lw, runs);
  EXPECT_EQ(runs.runs[0].vertices.size(), 3u);
}

TEST(DwgdxfRuns, RunsUsedAgainHoldOnlyTheNewPolyline) {
  // Runs left by a polyline of three runs, then one of one run and one of
  // two: each as built into runs of its own.
  const std::vector<polyline_vertex_in> three = {
      {0, 0, 0, 0, 0}, {5, 0, 2, 2, 0}, {10, 0, 0, 0, 0}, {15, 0, 0, 0, 0}};
  const std::vector<polyline_vertex_in> one = {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0.5}, {2, 2, 0, 0, 0}};
  const std::vector<polyline_vertex_in> two = {{0, 0, 1, 1, 0}, {4, 0, 0, 0, 0}, {4, 4, 0, 0, 0}};
  polyline_runs used;
  build_polyline_runs(three, false, 0, 16, polyline_width_rules{}, used);
  ASSERT_EQ(used.runs.size(), 3u);
  for (const auto* v : {&one, &two, &three, &one}) {
    polyline_runs fresh;
    build_polyline_runs(*v, true, 1, 16, polyline_width_rules{}, fresh);
    build_polyline_runs(*v, true, 1, 16, polyline_width_rules{}, used);
    ASSERT_EQ(used.runs.size(), fresh.runs.size());
    EXPECT_EQ(used.closed, fresh.closed);
    for (std::size_t r = 0; r < fresh.runs.size(); ++r) {
      EXPECT_EQ(used.runs[r].wide, fresh.runs[r].wide) << r;
      ASSERT_EQ(used.runs[r].vertices.size(), fresh.runs[r].vertices.size()) << r;
      for (std::size_t i = 0; i < fresh.runs[r].vertices.size(); ++i) {
        const run_vertex &x = used.runs[r].vertices[i], &y = fresh.runs[r].vertices[i];
        EXPECT_TRUE(x.x == y.x && x.y == y.y && x.z == y.z && x.start_width == y.start_width &&
                    x.end_width == y.end_width)
            << r << ", " << i;
      }
    }
  }
  build_polyline_runs({}, false, 0, 16, polyline_width_rules{}, used);
  EXPECT_TRUE(used.runs.empty());
}

TEST(DwgdxfRuns, StraightPolylineOfOneWidthRuleIsTheOneRunThePerVertexLoopGives) {
  // Without bulges, with the rule of one width for every vertex, the
  // vertices become one run at once; the same vertices with their widths
  // read per vertex go through the whole loop and must give the same run. Runs left by an earlier polyline
  // of three runs are used again.
  const std::vector<std::vector<vec2>> shapes = {
      {{0, 0}, {10, 0}},
      {{0, 0}, {10, 0}, {10, 10}, {0, 10}},
      {{0, 0}, {0, 0}, {5, 5}, {5, 5}, {-3, 2}},
      {{1e300, -1e300}, {-0.0, 0}, {2, 1}},
      {{3, 4}}};
  const std::vector<polyline_vertex_in> three = {
      {0, 0, 0, 0, 0}, {5, 0, 2, 2, 0}, {10, 0, 0, 0, 0}, {15, 0, 0, 0, 0}};
  for (const auto& shape : shapes)
    for (bool closed : {false, true})
      for (double w : {0.0, 0.25}) {
        std::vector<polyline_vertex_in> one_width, each_vertex;
        for (const vec2& p : shape) {
          one_width.push_back({p.x, p.y, w, 2 * w, 0});
          each_vertex.push_back({p.x, p.y, w, 2 * w, 0});
        }
        polyline_width_rules fast, loop;
        fast.lightweight = loop.lightweight = true;
        fast.per_vertex = false;
        fast.constant_wide = w > 0;
        polyline_runs got, want;
        build_polyline_runs(three, false, 0, 16, polyline_width_rules{}, got);
        ASSERT_EQ(got.runs.size(), 3u);
        build_polyline_runs(one_width, closed, -2.5, 16, fast, got);
        build_polyline_runs(each_vertex, closed, -2.5, 16, loop, want);
        EXPECT_EQ(got.closed, closed);
        ASSERT_EQ(got.runs.size(), want.runs.size()) << shape.size() << " vertices, width " << w;
        ASSERT_EQ(got.runs.size(), shape.size() >= 2 ? 1u : 0u);
        for (std::size_t r = 0; r < want.runs.size(); ++r) {
          EXPECT_EQ(got.runs[r].wide, want.runs[r].wide);
          ASSERT_EQ(got.runs[r].vertices.size(), want.runs[r].vertices.size());
          for (std::size_t i = 0; i < want.runs[r].vertices.size(); ++i)
            EXPECT_EQ(std::memcmp(&got.runs[r].vertices[i], &want.runs[r].vertices[i], sizeof(run_vertex)), 0) << i;
        }
      }
}

TEST(DwgdxfRuns, LightweightKinksIntoAndOutOfArcs) {
  polyline_width_rules lw;
  lw.lightweight = true;
  // Wide straight segments at an angle stay one run.
  std::vector<polyline_vertex_in> v = {{0, 0, 1, 1, 0}, {10, 0, 1, 1, 0}, {10, 10, 1, 1, 0}};
  polyline_runs runs;
  build_polyline_runs(v, false, 0, 16, lw, runs);
  EXPECT_EQ(runs.runs.size(), 1u);
  // An arc leaving along the wide segment before it stays in its run (the
  // half circle from (10, 0) to (10, 10) starts heading +x); one starting at
  // a kink starts a new run.
  v = {{0, 0, 1, 1, 0}, {10, 0, 1, 1, 1}, {10, 10, 1, 1, 0}, {0, 10, 1, 1, 0}};
  build_polyline_runs(v, false, 0, 16, lw, runs);
  EXPECT_EQ(runs.runs.size(), 1u);
  v[1].bulge = 0.5;  // a kink into the arc and one out of it
  build_polyline_runs(v, false, 0, 16, lw, runs);
  EXPECT_EQ(runs.runs.size(), 3u);
  v = {{0, 0, 1, 1, 0}, {10, 0, 1, 1, 1}, {20, 0, 1, 1, 0}};
  build_polyline_runs(v, false, 0, 16, lw, runs);
  EXPECT_EQ(runs.runs.size(), 2u);  // this arc leaves at a right angle to the segment
}

TEST(DwgdxfCorners, MitresParallelAndReversed) {
  corner_pair c = mitre_corners({0, 0}, {10, 0}, {10, 10}, 2, 2);
  EXPECT_NEAR(c.in_left.x, 9, 1e-12);
  EXPECT_NEAR(c.in_left.y, 1, 1e-12);
  EXPECT_NEAR(c.in_right.x, 11, 1e-12);
  EXPECT_NEAR(c.in_right.y, -1, 1e-12);
  // Straight on with a change of width: a step.
  c = mitre_corners({0, 0}, {5, 0}, {10, 0}, 1, 3);
  EXPECT_NEAR(c.in_left.y, 0.5, 1e-12);
  EXPECT_NEAR(c.out_left.y, 1.5, 1e-12);
  // Back along itself: each edge keeps its own side.
  c = mitre_corners({0, 0}, {5, 0}, {0, 0}, 2, 2);
  EXPECT_NEAR(c.in_left.y, 1, 1e-12);
  EXPECT_NEAR(c.out_left.y, -1, 1e-12);
  // A sharp turn is cut back to twice the width.
  c = mitre_corners({0, 0}, {10, 0}, {0, 0.01}, 2, 2);
  EXPECT_LE(std::hypot(c.in_left.x - 10, c.in_left.y), 4 + 1e-12);
  EXPECT_LE(std::hypot(c.in_right.x - 10, c.in_right.y), 4 + 1e-12);
  // A repeated vertex has no direction of its own.
  c = mitre_corners({0, 0}, {0, 0}, {5, 0}, 2, 2);
  EXPECT_TRUE(std::isfinite(c.in_left.x) && std::isfinite(c.in_left.y));
  EXPECT_NEAR(c.out_left.y, 1, 1e-12);
}

}  // namespace
