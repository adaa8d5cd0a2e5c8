// Output through the whole plug-in on generated drawings: nested and cyclic
// blocks, polylines and meshes from the file, and the corpus drawings kept
// to the host's sending rules.
#include "testhost.h"
#include "testkit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>
#include <unistd.h>

namespace {

// One DXF group: a code and its value, each on its own line in the file. The value is kept as
// text, so a test decides exactly how a number is written.
struct group {
  int code;
  std::string value;
};

std::string dxf_text(const std::vector<group>& groups) {
  std::ostringstream s;
  for (const auto& g : groups) s << g.code << "\n" << g.value << "\n";
  return s.str();
}

class DxfR12OutputImport : public ::testing::Test {
 protected:
  // The process number is part of the folder name, so test processes running side by side do not
  // overwrite each other's drawing. TearDown deletes the folder with its contents.
  std::filesystem::path dir;
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("dxf_output_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  testhost::import_result import_text(const std::string& text, const std::string& script = "") {
    auto file = dir / "drawing.dxf";
    // The stream is a temporary and closes at the end of this statement, so the whole text is on
    // disk before the import opens the file.
    std::ofstream(file, std::ios::binary) << text;
    testhost::options o;
    if (!script.empty()) o.dialog_scripts[0] = script;
    return testhost::run_import(testhost::plugin_dir() + "/DXF.plg", file.string(), o);
  }
};

// A drawing of blocks and entities, sections as R12 writes them.
std::string drawing(const std::vector<group>& blocks, const std::vector<group>& entities) {
  std::vector<group> g = {{0, "SECTION"}, {2, "BLOCKS"}};
  g.insert(g.end(), blocks.begin(), blocks.end());
  g.push_back({0, "ENDSEC"});
  g.push_back({0, "SECTION"});
  g.push_back({2, "ENTITIES"});
  g.insert(g.end(), entities.begin(), entities.end());
  g.push_back({0, "ENDSEC"});
  g.push_back({0, "EOF"});
  return dxf_text(g);
}

// A unit square whose first corner is (x, 0, 0). Tests read that corner back to see where a
// transform has put the face.
std::vector<group> face_at(double x) {
  std::string s = std::to_string(x), t = std::to_string(x + 1);
  return {{0, "3DFACE"}, {8, "0"}, {10, s}, {20, "0"}, {30, "0"}, {11, t}, {21, "0"}, {31, "0"},
          {12, t},      {22, "1"}, {32, "0"}, {13, t}, {23, "1"}, {33, "0"}};
}

std::vector<group> block_of(const std::string& name, std::vector<group> body) {
  // The name has to stay the third group: the test of cyclic blocks takes the block to insert from
  // index 2.
  std::vector<group> g = {{0, "BLOCK"}, {8, "0"}, {2, name}, {70, "0"}, {10, "0"}, {20, "0"}, {30, "0"}};
  g.insert(g.end(), body.begin(), body.end());
  g.push_back({0, "ENDBLK"});
  return g;
}

std::vector<group> insert_of(const std::string& name, double x, double angle = 0) {
  return {{0, "INSERT"}, {8, "0"}, {2, name}, {10, std::to_string(x)}, {20, "0"}, {30, "0"},
          {50, std::to_string(angle)}};
}

// Every closed outline and every polyhedron ring keeps the closed-outline
// rule, and every index lies inside its points.
void expect_sound_geometry(const testhost::import_result& r) {
  for (const auto* p : r.of("plgn")) {
    // With a single point, front and back are the same element and the comparison below would fail
    // for no reason.
    if (p->points.size() < 2) continue;
    const auto &a = p->points.front(), &b = p->points.back();
    EXPECT_FALSE(a.x == b.x && a.y == b.y && a.z == b.z) << p->line;
  }
  for (const auto* p : r.of("plyd")) {
    // The index list is flat, and counts says how many entries belong to each ring; at is the
    // start of the current ring.
    std::size_t at = 0;
    for (qlong n : p->counts) {
      // This one is fatal because the lines below index the list up to the ring's end.
      ASSERT_LE(at + std::size_t(n), p->indices.size());
      EXPECT_GE(n, 3) << p->line;
      // The check for three points does not stop the loop, so this guard still keeps an empty ring
      // from reading the entry before its start.
      if (n > 1) {
        EXPECT_NE(p->indices[at], p->indices[at + std::size_t(n) - 1]) << p->line;
      }
      for (std::size_t i = at; i < at + std::size_t(n); ++i) {
        EXPECT_GE(p->indices[i], 0);
        EXPECT_LT(p->indices[i], qlong(p->points.size()));
      }
      at += std::size_t(n);
    }
  }
  EXPECT_TRUE(r.breaches.empty()) << (r.breaches.empty() ? "" : r.breaches[0]);
}

TEST_F(DxfR12OutputImport, NestedInsertsComposeTheirTransforms) {
  auto blocks = block_of("INNER", face_at(0));
  auto outer = block_of("OUTER", insert_of("INNER", 10));
  blocks.insert(blocks.end(), outer.begin(), outer.end());
  // The order matters: the point (10, 0) is first turned to (0, 10) and then moved to (100, 10).
  // Moving first would end at (0, 110).
  auto r = import_text(drawing(blocks, insert_of("OUTER", 100, 90)));
  ASSERT_TRUE(r.ok()) << r.init_status << " " << r.action_status;
  auto faces = r.of("plgn");
  ASSERT_EQ(faces.size(), 1u);
  // INNER's (0, 0) goes to OUTER's (10, 0), turned by 90 and moved to (100, 0).
  EXPECT_NEAR(faces[0]->points[0].x, 100, 1e-9);
  EXPECT_NEAR(faces[0]->points[0].y, 10, 1e-9);
  expect_sound_geometry(r);
}

TEST_F(DxfR12OutputImport, CyclicBlocksEndWithAStatusInBoundedTime) {
  struct {
    const char* what;
    std::vector<group> blocks;
  } cases[] = {
      {"self", [] {
         auto b = face_at(0);
         auto i = insert_of("SELF", 5);
         b.insert(b.end(), i.begin(), i.end());
         return block_of("SELF", b);
       }()},
      {"through another", [] {
         auto a = face_at(0);
         auto ia = insert_of("B", 1);
         a.insert(a.end(), ia.begin(), ia.end());
         auto b = face_at(2);
         // Ten inserts back into A make the work grow tenfold with each round trip, so the cycle
         // has to be cut early for the test to finish.
         for (int k = 0; k < 10; ++k) {
           auto ib = insert_of("A", k);
           b.insert(b.end(), ib.begin(), ib.end());
         }
         auto g = block_of("A", a);
         auto gb = block_of("B", b);
         g.insert(g.end(), gb.begin(), gb.end());
         return g;
       }()},
  };
  for (const auto& c : cases) {
    std::string first = c.blocks[2].value;
    auto r = import_text(drawing(c.blocks, insert_of(first, 0)));
    EXPECT_TRUE(r.ok()) << c.what;
    // A cut cycle still draws what it has reached: at least one face, and at most one for each of
    // the two blocks.
    EXPECT_LE(r.of("plgn").size(), 2u) << c.what;
    EXPECT_GE(r.of("plgn").size(), 1u) << c.what;
  }
}

TEST_F(DxfR12OutputImport, ExponentialBlocksFailTheImport) {
  std::vector<group> blocks = block_of("L20", {{0, "POINT"}, {8, "0"}, {10, "0"}, {20, "0"}, {30, "0"}});
  // The blocks are written from L19 down to L0, so each insert names a block already defined.
  // There is no cycle here, and a check for cycles alone would let all 4^20 expansions through.
  // The innermost entity is a POINT, which draws no geometry, so the stop cannot depend on the
  // amount of geometry sent.
  for (int i = 19; i >= 0; --i) {
    std::vector<group> body;
    for (int k = 0; k < 4; ++k) {
      auto ins = insert_of("L" + std::to_string(i + 1), k);
      body.insert(body.end(), ins.begin(), ins.end());
    }
    auto b = block_of("L" + std::to_string(i), body);
    blocks.insert(blocks.end(), b.begin(), b.end());
  }
  auto r = import_text(drawing(blocks, insert_of("L0", 0)));  // 4^20 points
  EXPECT_EQ(r.init_status, 0);
  // The drawing is accepted at the start and fails only in the action, which also has to send an
  // error message.
  EXPECT_EQ(r.action_status, 6);
  ASSERT_FALSE(r.of("err ").empty());
}

TEST_F(DxfR12OutputImport, PolylinesFromTheFile) {
  std::vector<group> e = {{0, "POLYLINE"}, {8, "0"}, {66, "1"}, {70, "1"}, {39, "2"}};
  // The bulge of 1 on the first vertex turns the side from (0, 0) to (2, 0) into a half circle;
  // the other two sides stay straight.
  for (auto [x, y, bulge] : std::vector<std::tuple<int, int, double>>{{0, 0, 1.0}, {2, 0, 0}, {2, 2, 0}}) {
    std::vector<group> v = {{0, "VERTEX"}, {8, "0"}, {10, std::to_string(x)}, {20, std::to_string(y)},
                            {30, "0"}, {42, std::to_string(bulge)}};
    e.insert(e.end(), v.begin(), v.end());
  }
  e.push_back({0, "SEQEND"});
  // A polyface whose second face names a vertex that does not exist.
  std::vector<group> pf = {{0, "POLYLINE"}, {8, "0"}, {66, "1"}, {70, "64"}, {71, "3"}, {72, "2"}};
  for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {1, 1}}) {
    std::vector<group> v = {{0, "VERTEX"}, {8, "0"}, {10, std::to_string(x)}, {20, std::to_string(y)},
                            {30, "0"}, {70, "192"}};
    pf.insert(pf.end(), v.begin(), v.end());
  }
  // Vertices flagged 192 are positions and those flagged 128 are faces, which name positions
  // counting from 1. The number 1000 has no position, so only the first triangle survives and its
  // three points are sent.
  for (auto [a, b, c] : std::vector<std::tuple<int, int, int>>{{1, 2, 3}, {1, 3, 1000}}) {
    std::vector<group> f = {{0, "VERTEX"}, {8, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {70, "128"},
                            {71, std::to_string(a)}, {72, std::to_string(b)}, {73, std::to_string(c)}};
    pf.insert(pf.end(), f.begin(), f.end());
  }
  pf.push_back({0, "SEQEND"});
  e.insert(e.end(), pf.begin(), pf.end());
  auto r = import_text(drawing({}, e), "check 1003 0");
  ASSERT_TRUE(r.ok());
  auto plyd = r.of("plyd");
  ASSERT_EQ(plyd.size(), 2u);
  // The closed, bulged polyline extruded: half circle (17 points) and two
  // straight sides, each point once in the caps: 18 points, top and bottom.
  EXPECT_EQ(plyd[0]->points.size(), 2u * 18u);
  EXPECT_EQ(plyd[1]->counts, (std::vector<qlong>{3}));
  EXPECT_EQ(plyd[1]->points.size(), 3u);
  expect_sound_geometry(r);
}

TEST_F(DxfR12OutputImport, MeshAnnouncedLargerThanItsVertices) {
  // A 2 x 30000 mesh announced, three rows of two read: the complete rows
  // make faces; nothing beyond the vertices read is touched.
  std::vector<group> e = {{0, "POLYLINE"}, {8, "0"}, {66, "1"}, {70, "16"}, {71, "30000"}, {72, "2"}};
  // The vertices run along the short side first: (0, 0), (1, 0), (0, 1) and so on. Three rows of
  // two make two quadrilaterals on six points.
  for (int i = 0; i < 6; ++i) {
    std::vector<group> v = {{0, "VERTEX"}, {8, "0"}, {10, std::to_string(i % 2)}, {20, std::to_string(i / 2)},
                            {30, "0"}, {70, "64"}};
    e.insert(e.end(), v.begin(), v.end());
  }
  e.push_back({0, "SEQEND"});
  auto r = import_text(drawing({}, e));
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.of("plyd").size(), 1u);
  EXPECT_EQ(r.of("plyd")[0]->counts, (std::vector<qlong>{4, 4}));
  EXPECT_EQ(r.of("plyd")[0]->points.size(), 6u);
  expect_sound_geometry(r);
}

TEST_F(DxfR12OutputImport, CorpusFilesGiveSoundGeometry) {
  // This local dir is the corpus folder and hides the fixture's temporary one. Without a corpus
  // the test is skipped, not failed.
  const std::string dir = testkit::corpus_dir();
  if (dir.empty()) GTEST_SKIP() << "no corpus folder";
  std::filesystem::path d = std::filesystem::path(dir) / "dxf";
  if (!std::filesystem::exists(d)) GTEST_SKIP() << "no corpus";
  for (const char* name : {"ezdxf_POLI-ALL210_12.DXF", "assimp_PinkEggFromLW.dxf", "libredwg_r11_entities-3d.dxf",
                           "skymakerolof_openscad_export.dxf"}) {
    // Lines read, with shaders by layers and then by colour numbers.
    for (const char* script : {"check 1007 1", "check 1007 1; check 1008 0; check 1003 1"}) {
      testhost::options o;
      o.dialog_scripts[0] = script;
      auto r = testhost::run_import(testhost::plugin_dir() + "/DXF.plg", (d / name).string(), o);
      EXPECT_TRUE(r.ok()) << name << " " << script;
      // A drawing may hold just one kind of geometry, so the check fails only when polygons, lines
      // and polyhedra are all missing.
      EXPECT_FALSE(r.of("plgn").empty() && r.of("plin").empty() && r.of("plyd").empty()) << name;
      expect_sound_geometry(r);
    }
  }
}

}  // namespace

// A 3DFACE, SOLID or TRACE without groups 13, 23, 33 has its fourth corner on
// its third: a triangle, never a corner at the origin.
TEST_F(DxfR12OutputImport, OmittedFourthCornerEqualsTheThird) {
  for (const char* type : {"3DFACE", "SOLID", "TRACE"}) {
    // The corners lie away from the origin and at height 2, so a fourth corner left at zero would
    // show up as an extra point. SOLID swaps its last two corners, but as they are equal here one
    // expectation fits the three types.
    std::vector<group> e = {{0, type}, {8, "0"}, {10, "5"}, {20, "5"}, {30, "2"}, {11, "9"},
                            {21, "5"}, {31, "2"}, {12, "7"}, {22, "8"}, {32, "2"}};
    auto r = import_text(drawing({}, e));
    ASSERT_TRUE(r.ok()) << type;
    auto faces = r.of("plgn");
    ASSERT_EQ(faces.size(), 1u) << type;
    const auto& pts = faces[0]->points;
    ASSERT_EQ(pts.size(), 3u) << type << " " << faces[0]->line;
    EXPECT_EQ(pts[0].x, 5) << type;
    EXPECT_EQ(pts[1].x, 9) << type;
    EXPECT_EQ(pts[2].x, 7) << type;
    EXPECT_EQ(pts[2].y, 8) << type;
    for (const auto& p : pts) EXPECT_EQ(p.z, 2) << type;
  }
  // A fourth corner given in the file is kept, also when only its x is given.
  std::vector<group> e = {{0, "3DFACE"}, {8, "0"}, {10, "0"}, {20, "0"}, {11, "4"}, {21, "0"},
                          {12, "4"},     {22, "4"}, {13, "1"}};
  auto r = import_text(drawing({}, e));
  ASSERT_EQ(r.of("plgn").size(), 1u);
  const auto& pts = r.of("plgn")[0]->points;
  ASSERT_EQ(pts.size(), 4u);
  // Group 13 alone makes the corner count as given. Its missing y is then 0 and is not filled in
  // from the third corner's 4.
  EXPECT_EQ(pts[3].x, 1);
  EXPECT_EQ(pts[3].y, 0);
}

// An INSERT followed by an entity that the importer does not know (SHAPE of
// R12, LWPOLYLINE of later releases) keeps its block name and is placed.
TEST_F(DxfR12OutputImport, InsertBeforeAnUnknownEntityKeepsItsBlock) {
  for (const char* next : {"SHAPE", "LWPOLYLINE", "MTEXT"}) {
    auto ents = insert_of("B", 10);
    ents.push_back({0, next});
    ents.push_back({8, "0"});
    // Group 2 is also where an INSERT carries its block name. If this value ended up in the INSERT
    // before it, block B would not be found and no face would be drawn.
    ents.push_back({2, "OTHER"});
    auto r = import_text(drawing(block_of("B", face_at(0)), ents));
    ASSERT_TRUE(r.ok()) << next;
    auto faces = r.of("plgn");
    ASSERT_EQ(faces.size(), 1u) << next;
    EXPECT_NEAR(faces[0]->points[0].x, 10, 1e-9) << next;
  }
}
