// Circle and arc points against their angles computed afresh, bit for bit:
// the angle tables kept from entity to entity and the mapping of the points
// through the transform must give what each point's own computation gives.
#include "dwgdxf_converter.h"
#include "dwgdxf_fixture.h"
#include "dwgdxf_polyline.h"

#include <cmath>
#include <cstring>
#include <vector>

using namespace dwgdxf;
using namespace dwgdxf_test;

namespace {

constexpr double pi = 3.14159265358979323846;

// The points of every "plgn" and "plin" a converter sends.
std::vector<std::vector<host_point>>& sent() {
  static std::vector<std::vector<host_point>> polygons;
  return polygons;
}
qlong keep_polygons(void* record, qulong code) {
  if (code == req::plgn || code == req::plin) {
    const polygon_record* r = static_cast<const polygon_record*>(record);
    sent().emplace_back(r->points, r->points + r->npoints);
  }
  return 0;
}

// What transform_vertex gives for the point of one angle.
host_point fresh_point(const kit_circle_fields& c, double angle, const matrix4& m, double k) {
  const vec3 q = transform_point(
      {c.centre[0] + c.radius * std::cos(angle), c.centre[1] + c.radius * std::sin(angle), c.centre[2]}, m);
  return k == 1.0 ? host_point{q.x, q.y, q.z} : host_point{q.x * k, q.y * k, q.z * k};
}

::testing::AssertionResult same_bits(const std::vector<host_point>& got, const std::vector<host_point>& want) {
  if (got.size() != want.size()) return ::testing::AssertionFailure() << got.size() << " points, not " << want.size();
  for (std::size_t i = 0; i < got.size(); ++i)
    if (std::memcmp(&got[i], &want[i], sizeof got[i]) != 0)
      return ::testing::AssertionFailure()
             << "point " << i << ": (" << got[i].x << ", " << got[i].y << ", " << got[i].z << ") is not (" << want[i].x
             << ", " << want[i].y << ", " << want[i].z << ")";
  return ::testing::AssertionSuccess();
}

}  // namespace

TEST(DwgdxfCirclePoints, CirclesAndArcsOfEveryFacetCountAndSweepAreTheirAnglesToTheBit) {
  // Each facet count from 4 to 200 and some beyond, circles and arcs one
  // after another (an arc repeating the last one's start and step with
  // another centre, radius and matrix takes the kept angles), through
  // matrices that bound their points and ones that do not, at two scales.
  // Centres far out, a NaN and an arc of a NaN start are in the table too:
  // they send nothing when a coordinate is not finite.
  std::vector<int> counts;
  for (int n = 4; n <= 200; ++n) counts.push_back(n);
  for (int n : {255, 256, 1000, 4097, 32767}) counts.push_back(n);
  const matrix4 identity = matrix_identity();
  matrix4 turned = matrix_product(matrix_rotate_z(0.3), matrix_translation(-4, 5, 0.5));
  turned.at(2, 0) = -0.0;
  matrix4 projective = turned;
  projective.at(0, 3) = 0.01;
  matrix4 huge = matrix_scale(1e210, 1, 1);
  const matrix4* matrices[] = {&identity, &turned, &projective, &huge};
  struct arc {
    double start, end;  // radians
  };
  const arc arcs[] = {{0, pi / 2}, {0, pi / 2 + 1e-12}, {0.1, 0.1000001}, {6.2, 0.05}, {1, 1 + pi},
                      {-3, 3},     {2, 1.999999},       {0, 2 * pi},      {0.5, 0.5},  {std::nan(""), 1}};
  const kit_circle_fields circles[] = {{{1.25, -3.5, 0.75}, 2.5, 0, 0},
                                       {{0, 0, 0}, 1e-3, 0, 0},
                                       {{-0.0, 4e98, -1}, 1e98, 0, 0},
                                       {{6e98, 0, 0}, 1, 0, 0},
                                       {{0, std::nan(""), 0}, 1, 0, 0}};
  for (double k : {1.0, -2.5}) {
    dwg_converter c;
    c.request = keep_polygons;
    c.working_scale = k;
    std::size_t matrix = 0;
    for (int n : counts) {
      c.facet_count = std::int16_t(n);
      for (const kit_circle_fields& circle : circles) {
        const matrix4& m = *matrices[matrix++ % 4];
        // Without an extrusion the object matrix is the identity product of the transform.
        matrix4 om;
        ASSERT_TRUE(identity_product(m, om));
        c.header.type = KIT_TYPE_CIRCLE;
        c.record.circle = circle;
        sent().clear();
        ASSERT_EQ(c.convert_entity(m), 0);
        std::vector<host_point> want;
        for (int i = 0; i < n; ++i) want.push_back(fresh_point(circle, i * (2 * pi / n), om, k));
        // A closed outline does not repeat its first point and has 3 at the least.
        const bool finite = dwg_converter::all_finite(want);
        while (want.size() > 1 && std::memcmp(&want.back(), &want[0], sizeof want[0]) == 0) want.pop_back();
        const bool circle_sends = finite && want.size() >= 3;
        ASSERT_EQ(sent().size(), circle_sends ? 1u : 0u)
            << n << " facets, circle at " << circle.centre[0] << ", " << circle.centre[1];
        if (circle_sends) {
          EXPECT_TRUE(same_bits(sent()[0], want)) << "circle of " << n << " facets, k " << k;
        }
        for (const arc& a : arcs) {
          kit_circle_fields f = circle;
          f.start_angle = a.start;
          f.end_angle = a.end;
          c.header.type = KIT_TYPE_ARC;
          c.record.circle = f;
          sent().clear();
          ASSERT_EQ(c.convert_entity(m), 0);
          const double sweep = a.start > a.end ? a.end + 2 * pi - a.start : a.end - a.start;
          const int segments = int(std::int16_t(arc_quadrants(sweep) * (n / 4)));
          want.clear();
          for (int j = 0; segments > 0 && j <= segments; ++j)
            want.push_back(fresh_point(f, a.start + j * (sweep / segments), om, k));
          const bool sends = segments > 0 && dwg_converter::all_finite(want);
          ASSERT_EQ(sent().size(), sends ? 1u : 0u) << n << " facets, arc from " << a.start;
          if (sends) {
            EXPECT_TRUE(same_bits(sent()[0], want)) << n << " facets, arc from " << a.start << ", k " << k;
          }
        }
      }
    }
  }
}

TEST(DwgdxfCirclePoints, CirclesOfADrawingAndOfItsInsertedBlockToTheBit) {
  // Through the walk: model space applies the identity, an INSERT of a
  // block at the drawing's origin a translation; at several facet counts
  // and scales, every point is its angle's own computation.
  const double cx = 1.25, cy = -3.5, cz = 0.75, r = 2.5, tx = 10.5, ty = -0.25;
  dxf_text d;
  d.block("B").entity("CIRCLE").p(10, cx, cy, cz).g(40, r).end_block();
  d.entity("CIRCLE").p(10, cx, cy, cz).g(40, r);
  d.entity("INSERT").g(2, "B").p(10, tx, ty, 0);
  struct setting {
    const char* facets;
    const char* scale;
    int n;
    double k;
  } settings[] = {{"8", "1", 8, 1}, {"13", "2.5", 13, 2.5}, {"100", "1", 100, 1}, {"1000", "-0.5", 1000, -0.5}};
  for (const setting& s : settings) {
    testhost::options o;
    o.dialog_scripts[0] = std::string("set 1001 ") + s.scale + ";set 1002 " + s.facets + ";enter";
    const auto result = import_drawing(d, o);
    expect_clean(result);
    const auto g = geometry(result);
    ASSERT_EQ(g.size(), 2u) << s.facets;
    const kit_circle_fields circle{{cx, cy, cz}, r, 0, 0};
    const matrix4 placed[] = {matrix_identity(), matrix_translation(tx, ty, 0)};
    for (int e = 0; e < 2; ++e) {
      std::vector<host_point> got, want;
      for (const testhost::point3& p : g[std::size_t(e)]->points) got.push_back({p.x, p.y, p.z});
      for (int i = 0; i < s.n; ++i) want.push_back(fresh_point(circle, i * (2 * pi / s.n), placed[e], s.k));
      EXPECT_TRUE(same_bits(got, want)) << (e ? "inserted" : "model space") << ", " << s.facets << " facets";
    }
  }
  // The settings stay for the next import in this process: back to the defaults.
  testhost::options o;
  o.dialog_scripts[0] = "set 1001 1;set 1002 16;enter";
  expect_clean(import_drawing(d, o));
}
