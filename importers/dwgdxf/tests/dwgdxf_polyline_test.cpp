// Polylines, wide outlines and splines, end to end.
#include "dwgdxf_fixture.h"

#include <algorithm>
#include <cmath>

using namespace dwgdxf_test;
using testhost::point3;
using testhost::received;

namespace {

// Vertex shared by all three builders. Brace lists fill it in field order, so {0, 0, 0, 48} sets
// flags and {5, 0, 0, 0, 2, 2} sets the two widths. Widths and bulge describe the segment that
// leaves the vertex, not the one arriving. lwpolyline() ignores z and flags; spline() uses the
// coordinates alone.
struct vtx {
  double x, y, z = 0;
  int flags = 0;
  double sw = 0, ew = 0, bulge = 0;
};

// Writes an old-style POLYLINE: a header, one VERTEX entity per point, then SEQEND. Zero
// thickness, widths and bulges are left out, so those cases also exercise the importer's defaults
// for absent groups.
dxf_text polyline(int flags, const std::vector<vtx>& v, double thickness = 0) {
  dxf_text d;
  d.entity("POLYLINE").gi(66, 1).gi(70, flags).p(10, 0, 0, 0);
  if (thickness != 0) d.g(39, thickness);
  for (const vtx& p : v) {
    d.entity("VERTEX").p(10, p.x, p.y, p.z).gi(70, p.flags);
    if (p.sw != 0) d.g(40, p.sw);
    if (p.ew != 0) d.g(41, p.ew);
    if (p.bulge != 0) d.g(42, p.bulge);
  }
  d.entity("SEQEND");
  return d;
}

// Writes the whole outline as one entity, with repeated 10/20 pairs. A negative constant_width
// leaves group 43 out, while 0 would be written as a real width.
dxf_text lwpolyline(int flags, const std::vector<vtx>& v, double constant_width = -1) {
  dxf_text d;
  d.entity("LWPOLYLINE").gi(90, long(v.size())).gi(70, flags);
  if (constant_width >= 0) d.g(43, constant_width);
  for (const vtx& p : v) {
    d.g(10, p.x).g(20, p.y);
    // Both widths go out as soon as either is nonzero, so a taper to or from zero is spelled out
    // in full.
    if (p.sw != 0 || p.ew != 0) d.g(40, p.sw).g(41, p.ew);
    if (p.bulge != 0) d.g(42, p.bulge);
  }
  return d;
}

// Counter-clockwise, side 10. The closing segment leaves the last vertex, so tests that bend it
// set the bulge of index 3.
const std::vector<vtx> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};

// Works on its own copy, so the shared square stays unchanged. Flags and both widths of every
// vertex are overwritten, also by the default zeros; bulges survive.
std::vector<vtx> with(std::vector<vtx> v, int flags, double sw = 0, double ew = 0) {
  for (vtx& p : v) p.flags = flags, p.sw = sw, p.ew = ew;
  return v;
}

TEST(DwgdxfPolyline, ThreeDimensionalClosedOpenAndSplineFit) {
  // Header bit 8 marks a 3D polyline and bit 1 a closed one; vertex flag 32 marks a 3D polyline
  // vertex.
  auto r = import_drawing(polyline(8 | 1, with(square, 32)));
  expect_clean(r);
  ASSERT_EQ(geometry(r).size(), 1u);
  EXPECT_EQ(geometry(r)[0]->code, "plgn");  // the closing segment is kept
  EXPECT_EQ(geometry(r)[0]->points.size(), 4u);

  r = import_drawing(polyline(8, with(square, 32)));
  ASSERT_EQ(geometry(r).size(), 1u);
  EXPECT_EQ(geometry(r)[0]->code, "plin");

  // Spline-fit: the frame (48) is dropped, the fitted curve (40) drawn.
  std::vector<vtx> v = {{0, 0, 0, 48}, {5, 5, 0, 48}, {10, 0, 0, 48}, {0, 0, 0, 40}, {3, 2, 0, 40},
                        {6, 2, 0, 40}, {10, 0, 0, 40}};
  // Bit 4 says spline-fit vertices are present. In the vertex flags 48 is 32 + 16 (frame point)
  // and 40 is 32 + 8 (fitted point), so four of the seven vertices remain.
  r = import_drawing(polyline(8 | 4, v));
  expect_clean(r);
  ASSERT_EQ(geometry(r).size(), 1u);
  ASSERT_EQ(geometry(r)[0]->points.size(), 4u);
  EXPECT_TRUE(near_point(geometry(r)[0]->points[1], 3, 2, 0));

  // A single vertex makes no segment: the import must stay clean and send no geometry.
  r = import_drawing(polyline(8, {{0, 0, 0, 32}}));
  expect_clean(r);
  EXPECT_TRUE(geometry(r).empty());
}

TEST(DwgdxfPolyline, ThinClosedOpenAndExtruded) {
  auto r = import_drawing(polyline(1, square));
  expect_clean(r);
  ASSERT_EQ(geometry(r).size(), 1u);
  EXPECT_EQ(geometry(r)[0]->code, "plgn");
  EXPECT_EQ(geometry(r)[0]->points.size(), 4u);

  r = import_drawing(polyline(0, square));
  ASSERT_EQ(geometry(r).size(), 1u);
  EXPECT_EQ(geometry(r)[0]->code, "plin");
  EXPECT_EQ(geometry(r)[0]->points.size(), 4u);

  r = import_drawing(polyline(1, square, 2));
  expect_clean(r);
  ASSERT_EQ(geometry(r).size(), 1u);
  EXPECT_EQ(geometry(r)[0]->code, "plyd");
  // Four corners at two heights give 8 points; four walls and two caps give 6 faces, and 6 x 4
  // corners give 24 indices.
  EXPECT_EQ(geometry(r)[0]->points.size(), 8u);
  EXPECT_EQ(geometry(r)[0]->counts.size(), 6u);
  EXPECT_EQ(geometry(r)[0]->indices.size(), 24u);

  r = import_drawing(polyline(0, square, 2));
  expect_clean(r);
  EXPECT_EQ(geometry(r).size(), 3u);  // one wall per segment, no closing wall
}

// With two points the closing segment would only retrace the first one, so the closed flag must
// yield neither a two-cornered polygon nor a second wall.
TEST(DwgdxfPolyline, ClosedPolylineOfTwoPointsIsItsSegment) {
  auto r = import_drawing(polyline(1, {{0, 0}, {5, 0}}));
  expect_clean(r);
  ASSERT_EQ(geometry(r).size(), 1u);
  EXPECT_EQ(geometry(r)[0]->code, "plin");
  EXPECT_EQ(geometry(r)[0]->points.size(), 2u);
  r = import_drawing(polyline(1, {{0, 0}, {5, 0}}, 2));
  expect_clean(r);
  ASSERT_EQ(geometry(r).size(), 1u);  // one wall
  EXPECT_EQ(geometry(r)[0]->points.size(), 4u);
}

TEST(DwgdxfPolyline, ClosingBulgeOfA2DPolylineIsAnArc) {
  std::vector<vtx> v = square;
  // A bulge is the tangent of a quarter of the arc's angle, so 1 means 180 degrees; a positive
  // value turns counter-clockwise.
  v[3].bulge = 1;  // a half circle from (0, 10) back to (0, 0)
  const auto r = import_drawing(polyline(1, v));
  expect_clean(r);
  ASSERT_EQ(geometry(r).size(), 1u);
  const received& g = *geometry(r)[0];
  EXPECT_EQ(g.code, "plgn");
  // Three straight corners, then eight arc points that begin at (0, 10) and leave out the end (0,
  // 0), which is already the first corner. Each step is 180 / 8 = 22.5 degrees, so the fifth arc
  // point lies at 90 degrees.
  ASSERT_EQ(g.points.size(), 3u + 8u);
  // Halfway round it passes (-5, 5): counter-clockwise from (0, 10) to (0, 0).
  EXPECT_TRUE(near_point(g.points[3 + 4], -5, 5, 0, 1e-9));
}

TEST(DwgdxfPolyline, SplineFit2DDrawsTheFittedVerticesOnly) {
  std::vector<vtx> v = {{0, 0, 0, 16}, {5, 5, 0, 16}, {10, 0, 0, 16}, {0, 0, 0, 8}, {5, 2, 0, 8}, {10, 0, 0, 8}};
  const auto r = import_drawing(polyline(4, v));
  expect_clean(r);
  ASSERT_EQ(geometry(r).size(), 1u);
  ASSERT_EQ(geometry(r)[0]->points.size(), 3u);
  // The middle frame point is (5, 5), so finding (5, 2) here shows which set of vertices was
  // drawn.
  EXPECT_TRUE(near_point(geometry(r)[0]->points[1], 5, 2, 0));
}

TEST(DwgdxfWide, OpenRunsCornersAndMitres) {
  // Collinear, width 2: plain offsets.
  auto r = import_drawing(polyline(0, with({{0, 0}, {5, 0}, {10, 0}}, 0, 2, 2)));
  expect_clean(r);
  auto g = geometry(r);
  // Each wide segment is its own outline. Its first three points run left start, left end, right
  // end, half the width (1) away from the centre line.
  ASSERT_EQ(g.size(), 2u);
  EXPECT_TRUE(near_point(g[0]->points[0], 0, 1, 0));
  EXPECT_TRUE(near_point(g[0]->points[1], 5, 1, 0));
  EXPECT_TRUE(near_point(g[0]->points[2], 5, -1, 0));

  // A right angle: left corner (9, 1), right corner (11, -1).
  r = import_drawing(polyline(0, with({{0, 0}, {10, 0}, {10, 10}}, 0, 2, 2)));
  g = geometry(r);
  ASSERT_EQ(g.size(), 2u);
  // The mitre is where the offset lines of both segments meet: y = 1 with x = 9 on the left, y =
  // -1 with x = 11 on the right.
  EXPECT_TRUE(near_point(g[0]->points[1], 9, 1, 0));
  EXPECT_TRUE(near_point(g[0]->points[2], 11, -1, 0));

  // A very sharp corner: the mitre stays within twice the width of its vertex.
  r = import_drawing(polyline(0, with({{0, 0}, {10, 0}, {0, 0.05}}, 0, 2, 2)));
  expect_clean(r);
  g = geometry(r);
  ASSERT_EQ(g.size(), 2u);
  // Points 1 and 2 are the outline's two corners at the bend. The path nearly doubles back there,
  // so an unlimited mitre would reach some 400 units out; the limit is 2 x 2 = 4, plus slack for
  // rounding.
  for (int i = 1; i <= 2; ++i) {
    const point3& c = g[0]->points[std::size_t(i)];
    EXPECT_LE(std::hypot(c.x - 10, c.y), 4.0 + 1e-9);
  }
}

TEST(DwgdxfWide, WidthChangeAtAStraightVertexIsKept) {
  // Both segments keep a constant width, 1 and then 3, so the shared vertex needs two different
  // pairs of corners. A single joined corner would turn the step into a taper.
  std::vector<vtx> v = {{0, 0, 0, 0, 1, 1}, {5, 0, 0, 0, 3, 3}, {10, 0, 0, 0, 3, 3}};
  const auto r = import_drawing(polyline(0, v));
  expect_clean(r);
  const auto g = geometry(r);
  ASSERT_EQ(g.size(), 2u);
  EXPECT_TRUE(near_point(g[0]->points[1], 5, 0.5, 0));  // the first segment ends at width 1
  EXPECT_TRUE(near_point(g[1]->points[0], 5, 1.5, 0));  // the second starts at width 3
}

// Signed area of the n points starting at from, by the shoelace formula: positive when they run
// counter-clockwise. The modulo closes the contour on itself rather than on the next one in the
// same array. For the square above the sum is 200 and the area 100.
double contour_area(const std::vector<point3>& p, std::size_t from, std::size_t n) {
  double a = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const point3 &u = p[from + i], &w = p[from + (i + 1) % n];
    a += u.x * w.y - w.x * u.y;
  }
  return a / 2;
}

TEST(DwgdxfWide, ClosedWideRingHasItsOutlineFirstEitherWayRound) {
  // Reversing the vertices swaps which offset side, left or right, lies outside, so an importer
  // that sent a fixed side first would fail one of the two passes.
  for (bool reversed : {false, true}) {
    std::vector<vtx> v = square;
    if (reversed) std::reverse(v.begin(), v.end());
    const auto r = import_drawing(polyline(1, with(v, 0, 2, 2)));
    expect_clean(r);
    const auto g = geometry(r);
    ASSERT_EQ(g.size(), 1u);
    const received& ring = *g[0];
    ASSERT_EQ(ring.code, "gpgn");
    ASSERT_EQ(ring.counts, (std::vector<qlong>{4, 4}));
    // The sign of the area depends on the direction of travel, hence fabs. Half the width goes to
    // each side: 10 + 2 = 12 outside, 10 - 2 = 8 inside.
    EXPECT_NEAR(std::fabs(contour_area(ring.points, 0, 4)), 144.0, 1e-9) << reversed;  // 12 x 12
    EXPECT_NEAR(std::fabs(contour_area(ring.points, 4, 4)), 64.0, 1e-9) << reversed;   // 8 x 8
  }
}

TEST(DwgdxfWide, BoxesOfAClosedWideSquareAndAnOpenSegment) {
  auto r = import_drawing(polyline(1, with(square, 0, 2, 2), 3));
  expect_clean(r);
  auto g = geometry(r);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0]->code, "plyd");
  // Sixteen faces are four for each side of the square: top, bottom, outer and inner.
  EXPECT_EQ(g[0]->counts.size(), 16u);
  EXPECT_EQ(g[0]->points.size(), 20u);

  r = import_drawing(polyline(0, with({{0, 0}, {10, 0}}, 0, 2, 2), 3));
  expect_clean(r);
  g = geometry(r);
  ASSERT_EQ(g.size(), 1u);
  // A lone segment is a plain box: four outline corners at two heights, with both ends closed.
  EXPECT_EQ(g[0]->counts.size(), 6u);
  EXPECT_EQ(g[0]->points.size(), 8u);
}

TEST(DwgdxfWide, ThinWideThinRuns) {
  // Only the second vertex has a width, so only the segment from x = 5 to 10 is wide. The run must
  // be split around it and sent in path order.
  std::vector<vtx> v = {{0, 0}, {5, 0, 0, 0, 2, 2}, {10, 0}, {15, 0}};
  const auto r = import_drawing(polyline(0, v));
  expect_clean(r);
  const auto g = geometry(r);
  ASSERT_EQ(g.size(), 3u);
  EXPECT_EQ(g[0]->code, "plin");
  EXPECT_EQ(g[1]->code, "plgn");
  EXPECT_EQ(g[2]->code, "plin");
}

TEST(DwgdxfLwpolyline, ConstantWidthAndClosingArc) {
  // Flag 4 lacks the closed bit, so three points give two segments and two outlines. The vertices
  // have no widths of their own; group 43 alone supplies the 2.
  auto r = import_drawing(lwpolyline(4, {{0, 0}, {10, 0}, {10, 10}}, 2));
  expect_clean(r);
  auto g = geometry(r);
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0]->code, "plgn");
  EXPECT_TRUE(near_point(g[0]->points[0], 0, 1, 0));

  std::vector<vtx> v = square;
  v[3].bulge = 1;
  r = import_drawing(lwpolyline(1, v));  // DXF group 70 bit 1 is closed
  expect_clean(r);
  g = geometry(r);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0]->code, "plgn");
  // Three corners and eight arc points, the same result as for the POLYLINE form.
  EXPECT_EQ(g[0]->points.size(), 11u);
}

// ---- splines ----

dxf_text spline(int flags, int degree, const std::vector<double>& knots, const std::vector<vtx>& control,
                const std::vector<double>& weights = {}, const std::vector<vtx>& fit = {}) {
  dxf_text d;
  // The counts come from the vectors themselves, so this builder cannot produce a count that
  // disagrees with its data.
  d.entity("SPLINE").gi(70, flags).gi(71, degree).gi(72, long(knots.size())).gi(73, long(control.size()));
  d.gi(74, long(fit.size()));
  for (double k : knots) d.g(40, k);
  for (double w : weights) d.g(41, w);
  for (const vtx& p : control) d.p(10, p.x, p.y, p.z);
  for (const vtx& p : fit) d.p(11, p.x, p.y, p.z);
  return d;
}

const std::vector<vtx> four = {{0, 0}, {1, 2}, {3, 2}, {4, 0}};
// A cubic over 4 control points needs 4 + 3 + 1 = 8 knots. Repeating each end knot four times
// makes the curve start and end exactly on the outer control points.
const std::vector<double> clamped = {0, 0, 0, 0, 1, 1, 1, 1};

TEST(DwgdxfSpline, CubicSamplesFromFirstToLastControlPoint) {
  auto r = import_drawing(spline(8, 3, clamped, four));
  expect_clean(r);
  auto g = geometry(r);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0]->code, "plin");
  // Sixteen samples for each leg between control points: 3 x 16 = 48.
  ASSERT_EQ(g[0]->points.size(), 48u);
  EXPECT_TRUE(near_point(g[0]->points.front(), 0, 0, 0));
  EXPECT_TRUE(near_point(g[0]->points.back(), 4, 0, 0));
  // Clamped over 4 points this is the Bezier curve of the control points.
  for (std::size_t j = 0; j < 48; ++j) {
    // Dividing by 47, not 48, puts the first sample at t = 0 and the last at t = 1.
    const double t = double(j) / 47, u = 1 - t;
    const double b[4] = {u * u * u, 3 * u * u * t, 3 * u * t * t, t * t * t};
    double x = 0, y = 0;
    for (int i = 0; i < 4; ++i) x += b[i] * four[std::size_t(i)].x, y += b[i] * four[std::size_t(i)].y;
    EXPECT_TRUE(near_point(g[0]->points[j], x, y, 0, 1e-12)) << j;
  }

  // Rational with every weight 1: the same curve.
  const auto rational = import_drawing(spline(8 | 4, 3, clamped, four, {1, 1, 1, 1}));
  ASSERT_EQ(geometry(rational).size(), 1u);
  for (std::size_t i = 0; i < 48; ++i)
    EXPECT_TRUE(near_point(geometry(rational)[0]->points[i], g[0]->points[i].x, g[0]->points[i].y, 0, 1e-12));

  // Knots that do not fit the control points: the clamped uniform vector.
  r = import_drawing(spline(8, 3, {0, 1, 2}, four));
  expect_clean(r);
  ASSERT_EQ(geometry(r).size(), 1u);
  EXPECT_EQ(geometry(r)[0]->points.size(), 48u);
}

TEST(DwgdxfSpline, ClosedSplineSendsEachPointOnceFromItsTrueStart) {
  // A closed uniform cubic over 4 control points wrapped by 3.
  const std::vector<vtx> ring = {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}, {4, 0}, {4, 4}};
  std::vector<double> knots;
  // Eleven knots match 7 + 3 + 1. The curve is defined only from knot 3 to knot 7, so sampling
  // must not begin at knot 0.
  for (int i = 0; i < 11; ++i) knots.push_back(i);
  const auto r = import_drawing(spline(1 | 2 | 8, 3, knots, ring));
  expect_clean(r);  // no repeat of the first point at the end
  const auto g = geometry(r);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0]->code, "plgn");
  EXPECT_EQ(g[0]->points.size(), 6u * 16u);
  // The uniform cubic starts at (P0 + 4 P1 + P2) / 6.
  EXPECT_TRUE(near_point(g[0]->points[0], 4.0 * 5 / 6, 4.0 / 6, 0, 1e-12));
}

TEST(DwgdxfSpline, LinearDegenerateAndDamaged) {
  const std::vector<vtx> five = {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}};
  auto r = import_drawing(spline(16 | 8, 1, {}, five));
  expect_clean(r);
  ASSERT_EQ(geometry(r).size(), 1u);
  // A degree 1 curve is its control polygon, so the five points are sent as they are, without
  // sixteen samples per leg.
  EXPECT_EQ(geometry(r)[0]->points.size(), 5u);

  // The knot count is right for one point (1 + 3 + 1 = 5), so it is the lack of control points
  // that leaves nothing to draw.
  r = import_drawing(spline(8, 3, {0, 0, 0, 0, 1}, {{1, 1}}));  // one control point
  expect_clean(r);
  EXPECT_TRUE(geometry(r).empty());

  // More control points counted than given: nothing is drawn, nothing read past the data.
  dxf_text d;
  // Written by hand because group 73 must claim 10 control points while only four follow.
  d.entity("SPLINE").gi(70, 8).gi(71, 3).gi(72, 8).gi(73, 10).gi(74, 0);
  for (double k : clamped) d.g(40, k);
  for (const vtx& p : four) d.p(10, p.x, p.y, p.z);
  r = import_drawing(d);
  // One damaged entity must not fail the whole import.
  EXPECT_EQ(r.init_status, 0);
  EXPECT_EQ(r.action_status, 0);
  EXPECT_TRUE(r.breaches.empty());
}

TEST(DwgdxfSpline, SampleCountIsBounded) {
  std::vector<vtx> many;
  for (int i = 0; i < 7000; ++i) many.push_back({double(i), double(i % 3)});
  const auto r = import_drawing(spline(8, 3, {}, many));  // 6999 x 16 samples asked for
  expect_clean(r);
  ASSERT_EQ(geometry(r).size(), 1u);
  // 6999 x 16 = 111984 exceeds the limit of 100000. The samples must then be spread wider, not cut
  // off, which the last point shows: the final control point is (6999, 6999 % 3) = (6999, 0).
  EXPECT_EQ(geometry(r)[0]->points.size(), 100000u);
  EXPECT_TRUE(near_point(geometry(r)[0]->points.back(), 6999, 0, 0));
}

TEST(DwgdxfSpline, FitPointsAreOnTheCurve) {
  const std::vector<vtx> fit = {{0, 0}, {2, 3}, {5, 1}, {8, 4}, {10, 0}};
  const auto r = import_drawing(spline(8, 3, {}, {}, {}, fit));
  expect_clean(r);
  const auto g = geometry(r);
  ASSERT_EQ(g.size(), 1u);
  const std::vector<point3>& s = g[0]->points;
  // 6 x 16 is the count for seven control points, two more than the five fit points.
  ASSERT_EQ(s.size(), 6u * 16u);
  EXPECT_TRUE(near_point(s.front(), 0, 0, 0));
  EXPECT_TRUE(near_point(s.back(), 10, 0, 0));
  for (const vtx& q : fit) {
    double best = 1e9;
    for (const point3& p : s) best = std::min(best, std::hypot(p.x - q.x, p.y - q.y));
    // Samples need not land on the inner fit points, so the nearest one only has to come within
    // 0.2.
    EXPECT_LT(best, 0.2) << q.x << ", " << q.y;
  }
}

}  // namespace
