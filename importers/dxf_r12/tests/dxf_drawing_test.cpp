// Small drawings through the plug-in, each showing one thing a user sees:
// where polylines lie and how they end, what zero-length lines send, and
// which entities of blocks are drawn.
#include "dxf_test_drawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

namespace {

using dxf_test::group;
using dxf_test::groups;

groups vertex(double x, double y, double bulge = 0.0) {
  groups v = {{0, "VERTEX"}, {8, "0"}, {10, dxf_test::num(x)}, {20, dxf_test::num(y)}};
  if (bulge != 0.0) v.push_back({42, dxf_test::num(bulge)});
  return v;
}

// A POLYLINE with its header groups, vertices of (x, y, bulge) and SEQEND.
groups polyline(const groups& header, const std::vector<std::tuple<double, double, double>>& points) {
  groups g = {{0, "POLYLINE"}, {8, "0"}, {66, "1"}};
  g.insert(g.end(), header.begin(), header.end());
  for (const auto& [x, y, b] : points) {
    groups v = vertex(x, y, b);
    g.insert(g.end(), v.begin(), v.end());
  }
  g.push_back({0, "SEQEND"});
  return g;
}

std::set<double> heights(const testhost::received& r) {
  std::set<double> z;
  for (const auto& p : r.points) z.insert(p.z);
  return z;
}

TEST(DxfR12Drawing, WidePolylineKeepsItsElevationInOutlineAndExtrusion) {
  const std::vector<std::tuple<double, double, double>> pts = {{0, 0, 0}, {10, 0, 0}, {10, 5, 0}};
  // Flat: the outline at the elevation.
  auto r = dxf_test::import(dxf_test::entities(polyline({{30, "5"}, {40, "1"}, {41, "1"}}, pts)));
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.of("plgn").size(), 1u);
  EXPECT_EQ(heights(*r.of("plgn")[0]), std::set<double>{5.0});
  // With thickness: bottom at the elevation, top a thickness above.
  r = dxf_test::import(dxf_test::entities(polyline({{30, "5"}, {39, "2"}, {40, "1"}, {41, "1"}}, pts)));
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.of("plyd").size(), 1u);
  EXPECT_EQ(heights(*r.of("plyd")[0]), (std::set<double>{5.0, 7.0}));
  dxf_test::expect_sound(r);
}

TEST(DxfR12Drawing, HeaderElevationIsTheHeightOfEveryVertexOfA2DPolyline) {
  // Vertices without z, and one with a z of its own, which a 2D polyline ignores.
  groups g = {{0, "POLYLINE"}, {8, "0"}, {66, "1"}, {10, "0"}, {20, "0"}, {30, "3.5"}, {70, "0"}};
  for (groups v : {vertex(0, 0), vertex(4, 0), vertex(4, 4)}) g.insert(g.end(), v.begin(), v.end());
  g.insert(g.end(), {{0, "VERTEX"}, {8, "0"}, {10, "0"}, {20, "4"}, {30, "9"}, {42, "0.5"}});
  g.insert(g.end(), {{0, "VERTEX"}, {8, "0"}, {10, "-2"}, {20, "4"}});
  g.push_back({0, "SEQEND"});
  // A 3D polyline (flag 8) keeps the z of its vertices.
  g.insert(g.end(), {{0, "POLYLINE"}, {8, "0"}, {66, "1"}, {30, "3.5"}, {70, "8"}});
  g.insert(g.end(), {{0, "VERTEX"}, {8, "0"}, {10, "0"}, {20, "0"}, {30, "1"}, {70, "32"}});
  g.insert(g.end(), {{0, "VERTEX"}, {8, "0"}, {10, "1"}, {20, "0"}, {30, "2"}, {70, "32"}});
  g.push_back({0, "SEQEND"});
  auto r = dxf_test::import(dxf_test::entities(g));
  ASSERT_TRUE(r.ok());
  auto lines = r.of("plin");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_GT(lines[0]->points.size(), 5u);  // the bulge became an arc
  EXPECT_EQ(heights(*lines[0]), std::set<double>{3.5});
  EXPECT_EQ(heights(*lines[1]), (std::set<double>{1.0, 2.0}));
}

TEST(DxfR12Drawing, LastVertexBulgeClosesOnlyAClosedPolyline) {
  const std::vector<std::tuple<double, double, double>> pts = {{0, 0, 0}, {10, 0, 0}, {10, 10, 1.0}};
  struct {
    const char* what;
    const char* flags;
    const char* code;
    std::size_t points;
  } cases[] = {
      {"open: ends at its last vertex", "0", "plin", 3},
      {"closed: the bulge is the closing arc (16 segments)", "1", "plgn", 2 + 16},
  };
  for (const auto& c : cases) {
    auto r = dxf_test::import(dxf_test::entities(polyline({{70, c.flags}}, pts)));
    ASSERT_TRUE(r.ok()) << c.what;
    ASSERT_EQ(r.of(c.code).size(), 1u) << c.what;
    const auto& p = r.of(c.code)[0]->points;
    EXPECT_EQ(p.size(), c.points) << c.what;
    EXPECT_EQ(p[2].x, 10.0) << c.what;
    EXPECT_EQ(p[2].y, 10.0) << c.what;
    if (std::string(c.code) == "plin") {
      EXPECT_EQ(p.back().y, 10.0) << c.what;
    }
  }
}

TEST(DxfR12Drawing, ClosedWidePolylineMitresItsClosingCorner) {
  // A square of side 10 and width 2: the outline is the outer square grown
  // by 1 and the inner one shrunk by 1, every corner a mitre point.
  const std::set<std::pair<double, double>> want = {{-1, -1}, {11, -1}, {11, 11}, {-1, 11},
                                                    {1, 1},   {9, 1},   {9, 9},   {1, 9}};
  // The same square with a vertex written twice, and with its first vertex
  // repeated at the end: a segment of no length adds no point.
  const std::vector<std::vector<std::tuple<double, double, double>>> squares = {
      {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}},
      {{0, 0, 0}, {10, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}},
      {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}},
  };
  for (const auto& pts : squares) {
    auto r = dxf_test::import(dxf_test::entities(polyline({{70, "1"}, {40, "2"}, {41, "2"}}, pts)));
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r.of("plgn").size(), 1u);
    std::set<std::pair<double, double>> got;
    for (const auto& p : r.of("plgn")[0]->points) got.insert({p.x, p.y});
    EXPECT_EQ(got, want) << pts.size() << " vertices";
    dxf_test::expect_sound(r);
  }
}

TEST(DxfR12Drawing, ZeroLengthLinesSendNothing) {
  groups g = {{0, "LINE"}, {8, "0"}, {10, "1"}, {20, "2"}, {30, "3"}, {11, "1"}, {21, "2"}, {31, "3"},
              {0, "LINE"}, {8, "0"}, {10, "1"}, {20, "2"}, {30, "3"}, {11, "1"}, {21, "2"}, {31, "3"}, {39, "4"},
              {0, "3DLINE"}, {8, "0"}, {10, "5"}, {20, "5"}, {30, "0"}, {11, "5"}, {21, "5"}, {31, "0"},
              {0, "LINE"}, {8, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {11, "1"}, {21, "0"}, {31, "0"}};
  auto r = dxf_test::import(dxf_test::entities(g), "check 1007 1");
  ASSERT_TRUE(r.ok());
  // Only the last line, of length 1, is drawn.
  ASSERT_EQ(r.of("plin").size(), 1u);
  EXPECT_EQ(r.of("plin")[0]->points.size(), 2u);
  EXPECT_TRUE(r.of("plgn").empty());
  EXPECT_TRUE(r.of("plyd").empty());
}

TEST(DxfR12Drawing, FrozenLayerHidesItsEntitiesInsideBlocksToo) {
  groups tables = {{0, "SECTION"}, {2, "TABLES"}, {0, "TABLE"}, {2, "LAYER"}, {70, "2"},
                   {0, "LAYER"}, {2, "FROZEN"}, {70, "1"}, {62, "1"},
                   {0, "LAYER"}, {2, "SHOWN"}, {70, "0"}, {62, "3"},
                   {0, "ENDTAB"}, {0, "ENDSEC"}};
  groups block = {{0, "BLOCK"}, {8, "0"}, {2, "B"}, {70, "0"}, {10, "0"}, {20, "0"}, {30, "0"}};
  for (const char* layer : {"FROZEN", "SHOWN", "0"}) {
    groups f = dxf_test::face(layer, 0);
    block.insert(block.end(), f.begin(), f.end());
  }
  block.push_back({0, "ENDBLK"});
  groups entities = {{0, "INSERT"}, {8, "SHOWN"}, {2, "B"}, {10, "0"}, {20, "0"}, {30, "0"}};
  for (const char* script : {"", "check 1005 0"}) {
    auto r = dxf_test::import(dxf_test::drawing(tables, block, entities), script);
    ASSERT_TRUE(r.ok()) << script;
    // The faces on SHOWN and on "0"; never the one on FROZEN.
    EXPECT_EQ(r.of("plgn").size(), 2u) << "script \"" << script << "\"";
    for (const auto* p : r.of("laye")) EXPECT_NE(p->name, "FROZEN");
  }
}

}  // namespace
