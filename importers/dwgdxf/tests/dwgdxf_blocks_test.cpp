// Block insertion and meshes, end to end.
#include "dwgdxf_fixture.h"

#include <cstdio>
#include <map>

using namespace dwgdxf_test;
using testhost::received;

namespace {

// Closes the ELLIPSE's parameter range below: its group 42 is 2 * pi where its group 41 is 0, a
// full ellipse.
constexpr double pi = 3.14159265358979323846;

// A block's point is taken from the base point, scaled, turned and then moved to the insertion
// point, in that order. The LINE's end 2,0 is 1,0 from the base point 1,0, then 2,0 by the scale,
// 0,2 by the turn of 90 degrees and 10,2 at the insertion point. The LINE's start is the base
// point itself, so it lands on 10,0 whatever the scale and turn.
TEST(DwgdxfInsert, BasePointScaleRotationAndInsertionPoint) {
  dxf_text d;
  d.block("B", 1, 0, 0);
  d.entity("LINE").p(10, 1, 0, 0).p(11, 2, 0, 0);
  d.end_block();
  d.entity("INSERT").g(2, "B").p(10, 10, 0, 0).g(41, 2.0).g(42, 2.0).g(43, 2.0).g(50, 90.0);
  // A zero scale acts as 1; an extrusion of -z mirrors the block in x.
  d.entity("INSERT").g(2, "B").p(10, 0, 0, 0).g(41, 0.0).p(210, 0, 0, -1);
  const auto r = import_drawing(d);
  expect_clean(r);
  const auto g = geometry(r);
  ASSERT_EQ(g.size(), 2u);
  EXPECT_TRUE(near_point(g[0]->points[0], 10, 0, 0));
  EXPECT_TRUE(near_point(g[0]->points[1], 10, 2, 0));
  EXPECT_TRUE(near_point(g[1]->points[0], 0, 0, 0));
  // The end is 1,0 from the base point and the mirroring makes it -1,0; a scale of 0 taken as it
  // stands would put both ends on 0,0.
  EXPECT_TRUE(near_point(g[1]->points[1], -1, 0, 0));
  (void)pi;
}

// Colour 0 (BYBLOCK) is looked up INSERT by INSERT, outwards. For the first nested INSERT the LINE
// stops at that INSERT's own colour 3; the second is BYBLOCK itself, so the search goes on to the
// outer INSERT's colour 1.
TEST(DwgdxfInsert, ByblockTakesTheColourOfTheInsertThatHoldsIt) {
  dxf_text d;
  d.block("Inner");
  d.entity("LINE").gi(62, 0).p(10, 0, 0, 0).p(11, 1, 0, 0);
  d.end_block();
  d.block("Outer");
  d.entity("INSERT").g(2, "Inner").gi(62, 3).p(10, 0, 0, 0);  // its own colour
  d.entity("INSERT").g(2, "Inner").gi(62, 0).p(10, 5, 0, 0);  // BYBLOCK: the outer colour
  d.end_block();
  d.entity("INSERT").g(2, "Outer").gi(62, 1).p(10, 0, 0, 0);
  const auto r = import_drawing(d);
  expect_clean(r);
  const auto g = geometry(r);
  ASSERT_EQ(g.size(), 2u);
  // A geometry request carries its shader's index only; the "shan" request of the same index gives
  // the name.
  std::map<qlong, std::string> names;
  for (const received* s : r.of("shan")) names[s->index] = s->name;
  EXPECT_EQ(names[g[0]->shader], "Color3");
  EXPECT_EQ(names[g[1]->shader], "Color1");
}

// An INSERT in model space selects the two shaders its block's entities
// may take, BYBLOCK's first and then its layer's, as it makes them; a
// nested INSERT selects nothing of its own.
TEST(DwgdxfInsert, OutermostInsertSelectsItsShaders) {
  dxf_text d;
  d.layer("0", 7).layer("Doors", 1);
  d.block("Inner");
  d.entity("LINE").gi(62, 0).p(10, 0, 0, 0).p(11, 1, 0, 0);
  d.end_block();
  d.block("Outer");
  d.entity("INSERT").g(2, "Inner").gi(62, 0).p(10, 0, 0, 0);
  d.end_block();
  d.entity("INSERT", "Doors").g(2, "Outer").gi(62, 4).p(10, 0, 0, 0);
  const auto r = import_drawing(d);
  expect_clean(r);
  std::vector<std::string> seen;  // shader names in the order they are selected, and geometry
  std::map<qlong, std::string> names;
  for (const received& q : r.requests) {
    // The names are gathered in the same pass as the selections, so a shader selected before it is
    // named shows up as an empty string and fails the comparison.
    if (q.code == "shan") names[q.index] = q.name;
    if (q.code == "crsh") seen.push_back(names[q.index]);
    if (q.code == "plin") seen.push_back("plin");
  }
  // The first two are the outer INSERT's own: its colour 4, then its layer. The third is the
  // LINE's, which reaches colour 4 through two BYBLOCK steps. Selections made by the nested INSERT
  // would add names before "plin".
  EXPECT_EQ(seen, (std::vector<std::string>{"Color4", "Doors", "Color4", "plin"}));
}

// Inside a block layer 0 stands for the layer of the INSERT, while another layer stands for
// itself. The last LINE, on layer 0 of model space and after the INSERT, checks that the
// replacement ends with the block.
TEST(DwgdxfInsert, BylayerOnLayerZeroTakesTheInsertsLayer) {
  dxf_text d;
  d.layer("0", 7).layer("Walls", 5).layer("Doors", 2);
  d.block("B");
  d.entity("LINE", "0").p(10, 0, 0, 0).p(11, 1, 0, 0);
  d.entity("LINE", "Doors").p(10, 0, 0, 0).p(11, 1, 0, 0);
  d.end_block();
  d.entity("INSERT", "Walls").g(2, "B").p(10, 0, 0, 0);
  d.entity("LINE", "0").p(10, 0, 0, 0).p(11, 1, 0, 0);
  const auto r = import_drawing(d);
  expect_clean(r);
  const auto g = geometry(r);
  ASSERT_EQ(g.size(), 3u);
  std::map<qlong, std::string> names;
  for (const received* s : r.of("shan")) names[s->index] = s->name;
  EXPECT_EQ(names[g[0]->shader], "Walls");
  EXPECT_EQ(names[g[1]->shader], "Doors");
  EXPECT_EQ(names[g[2]->shader], "0");
}

// An INSERT of a block that is already being expanded is passed over without an error, and the
// entities after it are still drawn. Loop gives its one LINE; A gives C's LINE and its own,
// because C's INSERT of A is the one passed over: 1 + 2 = 3. A also names C before C is defined,
// so the order of the definitions must not matter.
TEST(DwgdxfInsert, BlockThatInsertsItselfIsExpandedOnce) {
  dxf_text d;
  d.block("Loop");
  d.entity("LINE").p(10, 0, 0, 0).p(11, 1, 0, 0);
  d.entity("INSERT").g(2, "Loop").p(10, 1, 0, 0);
  d.end_block();
  d.block("A");
  d.entity("INSERT").g(2, "C").p(10, 0, 0, 0);
  d.entity("LINE").p(10, 0, 0, 0).p(11, 0, 1, 0);
  d.end_block();
  d.block("C");
  d.entity("INSERT").g(2, "A").p(10, 0, 0, 0);
  d.entity("LINE").p(10, 0, 0, 0).p(11, 0, 2, 0);
  d.end_block();
  d.entity("INSERT").g(2, "Loop").p(10, 0, 0, 0);
  d.entity("INSERT").g(2, "A").p(10, 0, 0, 0);
  const auto r = import_drawing(d);
  expect_clean(r);
  EXPECT_EQ(geometry(r).size(), 3u);
}

// A name that no block has is treated like an empty block: nothing is drawn and the import still
// ends clean.
TEST(DwgdxfInsert, BlockOfOnlyItsFramesSendsNothing) {
  dxf_text d;
  d.block("Empty");
  d.end_block();
  d.entity("INSERT").g(2, "Empty").p(10, 0, 0, 0);
  d.entity("INSERT").g(2, "Missing").p(10, 0, 0, 0);
  const auto r = import_drawing(d);
  expect_clean(r);
  EXPECT_TRUE(geometry(r).empty());
}

// Every INSERT of a block draws what that INSERT alone draws, whatever the
// INSERTs of the same block before it: the same requests, the same points to
// the bit, the same shaders.
TEST(DwgdxfInsert, BlockInsertedAgainDrawsWhatItDrawsAlone) {
  struct block_case {
    const char* name;
    // Adds the definitions only. The full drawing and each drawing of a single INSERT are filled
    // by the same function, so their blocks are identical.
    void (*blocks)(dxf_text&);
    std::vector<const char*> inserts;  // the blocks inserted, in this order
    // When non-zero, INSERT k turns by 17 x (k mod turns) degrees and scales
    // x by 1 + k mod 3, so that turns and scales come back.
    int turns = 0;
  };
  const block_case cases[] = {
      {"line and circle, a base point and BYBLOCK",
       [](dxf_text& d) {
         d.block("B", 1, 2, 0);
         d.entity("LINE").gi(62, 0).p(10, 0, 0, 0).p(11, 1, 3, 0);
         d.entity("CIRCLE", "Doors").p(10, 1, 1, 0).g(40, 0.5);
         d.end_block();
       },
       {"B", "B", "B"}},
      {"a polyline and its vertices",
       [](dxf_text& d) {
         d.block("P", 0.5, 0, 0);
         d.entity("POLYLINE").gi(66, 1).gi(70, 1).p(10, 0, 0, 0).g(40, 0.2).g(41, 0.2);
         d.entity("VERTEX").p(10, 0, 0, 0).g(42, 0.5);
         d.entity("VERTEX").p(10, 2, 0, 0);
         d.entity("VERTEX").p(10, 2, 1, 0);
         d.entity("SEQEND");
         // Drawn only if the walk leaves the vertices at the SEQEND, on the second INSERT as on
         // the first.
         d.entity("LINE").p(10, 0, 0, 0).p(11, 0, 1, 0);
         d.end_block();
       },
       {"P", "P"}},
      {"a wide lightweight polyline, an arc with thickness and an extrusion",
       [](dxf_text& d) {
         d.block("W");
         d.entity("LWPOLYLINE").gi(90, 4).gi(70, 1).g(43, 0.1).g(10, 0.0).g(20, 0.0).g(10, 1.0).g(20, 0.0);
         // Continues the LWPOLYLINE begun above: a group 42 belongs to the vertex before it, so
         // the bulge of 0.4 bends the side from 1,0 to 1,1.
         d.g(42, 0.4).g(10, 1.0).g(20, 1.0).g(10, 0.0).g(20, 1.0);
         d.entity("ARC").g(39, 2.0).p(10, 0, 0, 0).g(40, 1.0).g(50, 10.0).g(51, 100.0).p(210, 0.2, 0.1, 1);
         d.end_block();
       },
       {"W", "W", "W"}},
      {"a nested block, inserted alone and through another",
       [](dxf_text& d) {
         d.block("Inner");
         d.entity("LINE").gi(62, 0).p(10, 0, 0, 0).p(11, 1, 0, 0);
         d.entity("ELLIPSE").p(10, 0, 0, 0).p(11, 2, 0, 0).g(40, 0.5).g(41, 0.0).g(42, 2 * pi);
         d.end_block();
         d.block("Outer");
         // Inner is reached under two matrices and two colours within one Outer: here its BYBLOCK
         // LINE takes the colour of the INSERT of Outer, in the next INSERT colour 6.
         d.entity("INSERT").g(2, "Inner").gi(62, 0).p(10, 3, 0, 0).g(50, 30.0);
         d.entity("INSERT", "Doors").g(2, "Inner").gi(62, 6).p(10, 0, 3, 0);
         d.end_block();
       },
       {"Outer", "Inner", "Outer", "Inner"}},
      {"one block at many turns and scales that come back, more than are kept",
       [](dxf_text& d) {
         d.block("R", 0.5, 0.25, 0);
         d.entity("CIRCLE").p(10, 1, 0, 0).g(40, 0.5);
         d.entity("ARC").p(10, 0, 1, 0).g(40, 0.25).g(50, 10.0).g(51, 200.0);
         d.end_block();
       },
       std::vector<const char*>(330, "R"), 160},
  };
  // The k-th INSERT: a place, scale, turn, colour and layer of its own.
  auto insert = [](dxf_text& d, const char* block, int k, int turns) {
    // The INSERT follows from the arguments alone, so a drawing of one INSERT repeats the k-th of
    // the full drawing exactly. With turns 0, INSERT 2 stands at 20,-7,0.5 on layer 0 with colour
    // 3, x scale 3 and a turn of 34 degrees. When k is a multiple of 3 the colour is 256 (BYLAYER)
    // and the layer decides; the other colours stay within 1 to 200 and so are never 0 (BYBLOCK).
    d.entity("INSERT", k % 2 ? "Doors" : "0").g(2, block).gi(62, k % 3 == 0 ? 256 : k % 200 + 1);
    d.p(10, 10.0 * k, -3.5 * k, 0.25 * k).g(41, turns ? 1.0 + k % 3 : 1.0 + k).g(42, 1.0).g(43, 1.0);
    d.g(50, 17.0 * (turns ? k % turns : k));
  };
  // The geometry's codes, points and shader names, one line per request.
  auto drawn = [](const testhost::import_result& r) {
    // The two drawings may number their shaders differently, so the lines carry names and not
    // indices.
    std::map<qlong, std::string> names;
    for (const received* s : r.of("shan")) names[s->index] = s->name;
    std::vector<std::string> out;
    for (const received* g : geometry(r)) {
      std::string line = g->code + " " + names[g->shader];
      for (const testhost::point3& p : g->points) {
        char text[100];
        // %a writes a double exactly, in hexadecimal, so equal text means equal bits, the sign of
        // a zero included. One number takes at most 24 characters, so three with their spaces fit
        // the buffer.
        std::snprintf(text, sizeof text, " %a %a %a", p.x, p.y, p.z);
        line += text;
      }
      out.push_back(line);
    }
    return out;
  };
  for (const block_case& c : cases) {
    SCOPED_TRACE(c.name);
    dxf_text all;
    all.layer("0", 7).layer("Doors", 2);
    c.blocks(all);
    std::vector<std::string> alone;
    for (std::size_t k = 0; k < c.inserts.size(); ++k) {
      insert(all, c.inserts[k], int(k), c.turns);
      dxf_text one;
      one.layer("0", 7).layer("Doors", 2);
      c.blocks(one);
      insert(one, c.inserts[k], int(k), c.turns);
      const auto r = import_drawing(one);
      expect_clean(r);
      const std::vector<std::string> lines = drawn(r);
      // Without this a block that draws nothing in either drawing would pass as equal.
      EXPECT_FALSE(lines.empty()) << "INSERT " << k;
      // Joined in the order of the INSERTs, which is the order the full drawing has to send them
      // in.
      alone.insert(alone.end(), lines.begin(), lines.end());
    }
    const auto r = import_drawing(all);
    expect_clean(r);
    EXPECT_EQ(drawn(r), alone);
  }
}

// A POLYLINE flagged as a polygon mesh (16) of m rows of n vertices, laid out row by row: vertex i
// is at i % n, i / n. The count of vertices is given apart from m and n so that a mesh can break
// off early.
dxf_text mesh(int m, int n, int flags, int vertices) {
  dxf_text d;
  d.entity("POLYLINE").gi(66, 1).gi(70, 16 | flags).gi(71, m).gi(72, n).p(10, 0, 0, 0);
  for (int i = 0; i < vertices; ++i) d.entity("VERTEX").p(10, i % n, i / n, 0).gi(70, 64);
  d.entity("SEQEND");
  return d;
}

TEST(DwgdxfMesh, PolygonMeshFacesOpenClosedAndShort) {
  struct mesh_case {
    int m, n, flags, vertices;
    std::size_t faces, points;
  };
  // An open mesh has (m - 1) x (n - 1) faces, 2 x 3 = 6; closed both ways (33 is 1 for M and 32
  // for N) it has m x n = 12. Nine vertices in rows of 4 make two full rows: 1 x 3 = 3 faces on 8
  // points, the ninth vertex dropped. Three vertices make no row.
  const mesh_case cases[] = {
      {3, 4, 0, 12, 6, 12},   // open
      {3, 4, 33, 12, 12, 12}, // closed both ways
      {3, 4, 1, 9, 3, 8},     // a row short: two rows, no closing in M
      {3, 4, 0, 3, 0, 0},     // not one row: nothing
  };
  for (const mesh_case& c : cases) {
    const auto r = import_drawing(mesh(c.m, c.n, c.flags, c.vertices));
    expect_clean(r);
    const auto g = geometry(r);
    if (c.faces == 0) {
      EXPECT_TRUE(g.empty());
      continue;
    }
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0]->counts.size(), c.faces) << c.m << "x" << c.n << " flags " << c.flags;
    EXPECT_EQ(g[0]->points.size(), c.points);
  }
}

TEST(DwgdxfMesh, PolyfaceIndicesCheckedAndInvisibleEdgesKept) {
  dxf_text d;
  // The header announces 4 vertices and 3 faces, yet four face records follow; the expected
  // indices include the last, so the announced 3 must not cut the list.
  d.entity("POLYLINE").gi(66, 1).gi(70, 64).gi(71, 4).gi(72, 3).p(10, 0, 0, 0);
  const double pts[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (const auto& p : pts) d.entity("VERTEX").p(10, p[0], p[1], 0).gi(70, 192);
  // Flag 128 without 64 marks a face record, whose indices count from 1. A negative index marks an
  // invisible edge and its magnitude names the vertex, so -1, 2, 3 becomes 0, 1, 2.
  d.entity("VERTEX").p(10, 0, 0, 0).gi(70, 128).gi(71, -1).gi(72, 2).gi(73, 3);
  d.entity("VERTEX").p(10, 0, 0, 0).gi(70, 128).gi(71, 1).gi(72, 3).gi(73, 9);  // no vertex 9
  d.entity("VERTEX").p(10, 0, 0, 0).gi(70, 128).gi(71, 1).gi(72, 2);            // two indices
  // The fourth index repeats the first, so the face is the triangle 0, 2, 3 and not a
  // quadrilateral.
  d.entity("VERTEX").p(10, 0, 0, 0).gi(70, 128).gi(71, 1).gi(72, 3).gi(73, 4).gi(74, 1);
  d.entity("SEQEND");
  d.entity("LINE").p(10, 0, 0, 0).p(11, 1, 0, 0);
  const auto r = import_drawing(d);
  expect_clean(r);
  const auto g = geometry(r);
  ASSERT_EQ(g.size(), 2u);
  const received& p = *g[0];
  EXPECT_EQ(p.code, "plyd");
  EXPECT_EQ(p.points.size(), 4u);
  ASSERT_EQ(p.counts.size(), 2u);
  EXPECT_EQ(p.indices, (std::vector<qlong>{0, 1, 2, 0, 2, 3}));
  EXPECT_EQ(g[1]->code, "plin");  // the walk goes on after the SEQEND
}

}  // namespace
