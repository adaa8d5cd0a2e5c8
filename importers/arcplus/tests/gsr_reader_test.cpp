/*
 * Tests the GSR import from its smallest helpers up to a whole file. The key, line, entity and
 * polygon tests call the reader's functions directly on a string, a small file or a vertex list.
 * The last two go through run_gsr, which writes the text to a fixture file, joins a gsr_import to
 * a unit_host and a material list, and returns the reader's status. What was sent is then read
 * back from the host, so a host serves a single run and its request counts start from nothing.
 */
#include "gsr_import.h"
#include "gsr_materials.h"
#include "gsr_reader.h"

#include "testkit.h"
#include "gsr_fixture.h"

#include <gtest/gtest.h>

using namespace arcplus_test;
using testkit::same_point;
using testkit::unit_host;
using testkit::write_fixture;

namespace {

// The braces fill gsr_vertex by position, so its members have to stay in the order flag, x, y, z.
std::vector<gsr_vertex> to_vertices(const std::vector<gsr_v>& vs) {
  std::vector<gsr_vertex> out;
  for (const auto& v : vs) out.push_back({v.flag, v.x, v.y, v.z});
  return out;
}

struct gsr_run {
  // Starts at -1, which is neither of the statuses the tests expect (0 and 1), so a result that
  // was never stored cannot pass.
  int all_read = -1;
};

gsr_run run_gsr(unit_host& host, const std::string& text, const char* library = "") {
  std::string path = write_fixture("in.gsr", text);
  gsr_material_list materials(library);
  gsr_import im;
  im.file = std::fopen(path.c_str(), "rb");
  // EXPECT rather than ASSERT, because GoogleTest's fatal checks only compile in functions that
  // return void.
  EXPECT_NE(im.file, nullptr);
  im.request = host.request;
  im.host = &host;
  im.materials = &materials;
  gsr_run r;
  r.all_read = gsr_read_all(im);
  // The file is opened and closed here, so gsr_read_all must leave it open.
  std::fclose(im.file);
  // What was sent keeps the host's sending rules.
  EXPECT_TRUE(host.finish().breaches.empty()) << host.finish().breaches.front();
  return r;
}

// A key counts at the start of the line, after a semicolon or after white space, but not as the
// tail of a longer name ("ENT:" in "PENT:") nor inside the free text of PATH: or SOURCE:. Its
// value runs to the next semicolon with the blanks around it cut and those inside kept. In
// "PATH:tex R:1 and ENT:2; R:3; ENT:4" the path swallows R:1 and ENT:2, so R: gives 3. Of two
// equal keys the first counts.
TEST(GsrKeyValue, KeysAreFoundOnlyWhereAKeyCanStart) {
  struct key_case {
    const char* line;
    const char* key;
    int found;
    const char* value;
  };
  const key_case cases[] = {
      {"1 1 0 3 ENT:4; PENT:5;", "ENT:", 1, "4"},
      {"1 1 0 3 PENT:5; ENT:4;", "ENT:", 1, "4"},
      {"1 1 0 3 PENT:5;", "ENT:", 0, ""},
      {"TRANSR:0.5; TRANSG:0.25; TRANSB:1; RGB:1; R:10; G:20; B:30", "R:", 1, "10"},
      {"TRANSR:0.5; TRANSG:0.25; TRANSB:1; RGB:1; R:10; G:20; B:30", "B:", 1, "30"},
      {"TRANSR:0.5; RGB:1;", "R:", 0, ""},
      {"X;R:7", "R:", 1, "7"},
      {"X\tR:8", "R:", 1, "8"},
      {"PATH:tex R:1 and ENT:2; R:3; ENT:4", "R:", 1, "3"},
      {"PATH:tex R:1 and ENT:2; R:3; ENT:4", "ENT:", 1, "4"},
      {"SOURCE:see PENT: ENT:9; ENT:5", "ENT:", 1, "5"},
      {"PATH:  textures/bois  ; SCX:2", "PATH:", 1, "textures/bois"},
      {"PATH:a b c", "PATH:", 1, "a b c"},
      {"VER:1 PATH:x; SCX:1", "PATH:", 1, "x"},
      {"SCX:1; SCX:2", "SCX:", 1, "1"},
      {"SCX:;", "SCX:", 1, ""},
      {"XSCX:3", "SCX:", 0, ""},
      {"", "VER:", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " / " + c.key);
    // A value no reader would give, so that "SCX:;", found with an empty value, proves that the
    // empty text was really written.
    std::string value = "unchanged";
    EXPECT_EQ(gsr_key_value(c.line, c.key, value), c.found);
    if (c.found) {
      EXPECT_EQ(value, c.value);
    }
  }
}

// CR, LF and CR LF all end a line, lines of nothing but blanks are skipped, leading blanks are
// cut, and a last line without an end is still returned.
TEST(GsrReadLine, LineEndsAndBlanks) {
  std::string path = write_fixture("lines.txt", "  first\r\n\r\n\tsecond\rthird\n\n   \nlast");
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::string line;
  std::vector<std::string> got;
  while (gsr_read_line(f, line) == 1) got.push_back(line);
  EXPECT_EQ(got, (std::vector<std::string>{"first", "second", "third", "last"}));
  // The loop stops at anything other than 1; this makes sure that it was the end of the file, and
  // that asking again there gives the same answer.
  EXPECT_EQ(gsr_read_line(f, line), 0);
  std::fclose(f);
}

TEST(GsrReadEntity, FieldsFromKeys) {
  std::string text = gsr_header(1, 1,
                                {{"VER", "0x10"},
                                 {"PATH", "textures/bois"},
                                 {"SCX", "1.5"},
                                 {"ORIGZ", "-2"},
                                 {"R", "300"},
                                 {"G", "010"},
                                 {"B", "abc"},
                                 {"AUTO", "1"},
                                 {"SOURCE", "from R:9; B:8"},
                                 {"ENT", "12"},
                                 {"PENT", "34"}}) +
                     "\n-555 1.25 2 3\n";
  std::string path = write_fixture("e.gsr", text);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  gsr_entity e;
  ASSERT_EQ(gsr_read_entity(f, e), 1);
  std::fclose(f);
  EXPECT_EQ(e.type, 1);
  // Whole numbers follow C's prefixes: 0x10 is 16 here, and 010 below is 8.
  EXPECT_EQ(e.ver, 16);
  EXPECT_EQ(e.tex_path, "textures/bois");
  EXPECT_EQ(e.scx, 1.5);
  EXPECT_EQ(e.origz, -2.0);
  // Only the low byte of a colour is kept: 300 becomes 44.
  EXPECT_EQ(e.red, 300 & 0xFF);
  EXPECT_EQ(e.green, 8);  // octal
  EXPECT_EQ(e.blue, 0);   // not a number
  EXPECT_EQ(e.auto_map, 1);
  // The semicolon ends the value, which leaves "B:8" as a key in its own right. Blue is
  // nevertheless 0, from "abc", so that second B: was not taken.
  EXPECT_EQ(e.source, "from R:9");
  EXPECT_EQ(e.ent, 12);
  EXPECT_EQ(e.pent, 34);
  ASSERT_EQ(e.vertices.size(), 1u);
  // The entity keeps the separator flag -555 as read; splitting into contours is left to
  // gsr_build_polygon.
  EXPECT_EQ(e.vertices[0].flag, -555);
  EXPECT_EQ(e.vertices[0].x, 1.25);
  EXPECT_EQ(e.vertices[0].z, 3.0);
}

// A vertex flagged -555 opens a new contour. Points at a contour's end that repeat its first are
// dropped, and a contour left with fewer than three is discarded. If that happens to the first
// one, the outline, nothing is built, even when a later contour would do.
TEST(GsrBuildPolygon, Contours) {
  struct polygon_case {
    const char* what;
    std::vector<gsr_v> vertices;
    int built;
    std::vector<qlong> sizes;
  };
  std::vector<gsr_v> square = gsr_square();
  std::vector<gsr_v> with_hole = square;
  for (gsr_v v : {gsr_v{-555, .2, .2, 0}, {0, .5, .2, 0}, {0, .5, .5, 0}, {0, .2, .2, 0}}) with_hole.push_back(v);
  std::vector<gsr_v> small_hole_between = square;
  // The first of these contours has two points once its closing vertex is gone and is dropped; the
  // second keeps three. Hence the sizes {4, 3}.
  for (gsr_v v : {gsr_v{-555, .1, .1, 0}, {0, .2, .1, 0}, {0, .1, .1, 0}, {-555, .6, .6, 0}, {0, .8, .6, 0},
                  {0, .8, .8, 0}, {0, .6, .6, 0}})
    small_hole_between.push_back(v);
  std::vector<gsr_v> small_last = square;
  for (gsr_v v : {gsr_v{-555, .1, .1, 0}, {0, .2, .1, 0}, {0, .1, .1, 0}}) small_last.push_back(v);
  // With a separator on the very first vertex no empty contour comes before it. With one on the
  // second vertex too, the outline is a single point and the build fails.
  const std::vector<polygon_case> cases = {
      {"square", square, 1, {4}},
      {"square and hole", with_hole, 1, {4, 3}},
      {"small hole between two contours", small_hole_between, 1, {4, 3}},
      {"small last hole", small_last, 1, {4}},
      {"separator first", {{-555, 0, 0, 0}, {0, 1, 0, 0}, {0, 1, 1, 0}, {0, 0, 0, 0}}, 1, {3}},
      {"separators first and second", {{-555, 0, 0, 0}, {-555, 1, 0, 0}, {0, 1, 1, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}},
       0, {}},
      {"triangle outline too small", {{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}}, 0, {}},
      {"no vertices", {}, 0, {}},
      {"one vertex", {{1, 0, 0, 0}}, 0, {}},
      // A closed outline never repeats its first point at its end.
      {"A B A C: the last vertex is no repeat", {{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, {0, 1, 1, 0}}, 1, {4}},
      {"A B C D A A", {{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 1, 1, 0}, {0, 0, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 1, {4}},
      {"A B C D without its closing vertex", {{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 1, 1, 0}, {0, 0, 1, 0}}, 1, {4}},
      {"A A A A", {{0, 2, 2, 0}, {0, 2, 2, 0}, {0, 2, 2, 0}, {0, 2, 2, 0}}, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gsr_entity e;
    e.vertices = to_vertices(c.vertices);
    gsr_polygon p;
    ASSERT_EQ(gsr_build_polygon(e, 100.0, p), c.built);
    if (!c.built) continue;
    EXPECT_EQ(p.contour_sizes, c.sizes);
    // The sizes divide up one shared point list, so their sum must match it; otherwise a contour
    // would take its neighbour's points.
    qlong sum = 0;
    for (qlong s : p.contour_sizes) sum += s;
    EXPECT_EQ(std::size_t(sum), p.points.size());
  }
}

TEST(GsrBuildPolygon, PointsOfTheKeptContoursInOrder) {
  std::vector<gsr_v> vs = gsr_square(0);
  // The 7 stands on the second vertex, and first_flag must bring it back.
  vs[1].flag = 7;
  // The middle contour shrinks to two points and goes, so 4 + 3 = 7 points remain, and index 4 is
  // already the third contour's first point.
  for (gsr_v v : {gsr_v{-555, 5, 5, 5}, {0, 6, 5, 5}, {0, 5, 5, 5}, {-555, 2, 2, 0}, {0, 3, 2, 0}, {0, 3, 3, 0},
                  {0, 2, 2, 0}})
    vs.push_back(v);
  gsr_entity e;
  e.vertices = to_vertices(vs);
  gsr_polygon p;
  ASSERT_EQ(gsr_build_polygon(e, 100.0, p), 1);
  ASSERT_EQ(p.points.size(), 7u);
  EXPECT_TRUE(same_point(p.points[1], 100, 0, 0));
  EXPECT_TRUE(same_point(p.points[4], 200, 200, 0));  // the third contour follows the first
  EXPECT_TRUE(same_point(p.points[6], 300, 300, 0));
  EXPECT_EQ(p.first_flag, 7);
}

// Of the four entities, the one with REV:1 and the one of type 2 send nothing, which leaves two
// polygons, each after its material.
TEST(GsrReadAll, OnePolygonPerTypeOneEntity) {
  unit_host host;
  std::string text = "4\n" + gsr_entity_text(1, gsr_square()) + "\n\n   \n" +
                     gsr_entity_text(1, gsr_square(), {{"REV", "1"}}) + gsr_entity_text(2, gsr_square()) +
                     gsr_entity_text(1, gsr_square(), {{"RGB", "1"}, {"R", "255"}});
  gsr_run r = run_gsr(host, text);
  EXPECT_EQ(r.all_read, 1);
  // Fatal, because the checks below index requests 1 and 3.
  ASSERT_EQ(host.code_words(), (std::vector<qulong>{req::mate, req::gpgn, req::mate, req::gpgn}));
  const auto& g = host.requests()[1];
  EXPECT_EQ(g.counts, (std::vector<qlong>{4}));
  EXPECT_EQ(g.as<holed_polygon_record>().flags, 1);
  EXPECT_EQ(g.shader, 0);
  EXPECT_TRUE(same_point(g.points[2], 100, 100, 0));
  EXPECT_EQ(host.requests()[3].shader, 1);
  // Skipped entities count as progress too: four entities make steps of 25.
  EXPECT_EQ(host.progress_reports(), (std::vector<qlong>{0, 25, 50, 75, 100}));
}

// A failure gives status 0 but takes nothing back: a count of 3 with two good entities still sends
// two polygons. An entity without vertices is no failure, it just draws nothing. A negative count
// reads on until the entities run out, and so ends with 0 as well.
TEST(GsrReadAll, FailuresEndTheImportAfterWhatWasSent) {
  struct failure_case {
    const char* what;
    std::string text;
    int all_read;
    std::size_t polygons;
  };
  const std::string good = gsr_entity_text(1, gsr_square());
  const std::vector<failure_case> cases = {
      {"empty file", "", 0, 0},
      {"count not a number", "many\n" + good, 0, 0},
      {"count 0", "0\n" + good, 1, 0},
      {"fewer entities than counted", "3\n" + good + good, 0, 2},
      {"a key missing", "2\n" + good + gsr_header(1, 5, {}, {"TRPIX"}) + "\n" + gsr_vertices(gsr_square()), 0, 1},
      {"ENT: only inside PENT:", "1\n" + gsr_header(1, 5, {}, {"ENT"}) + "\n" + gsr_vertices(gsr_square()), 0, 0},
      {"header of three numbers", "1\n0 1 0 TRPIX:0\n", 0, 0},
      {"negative vertex count", "1\n" + gsr_header(1, -3) + "\n", 0, 0},
      {"no vertices", "1\n" + gsr_header(1, 0) + "\n", 1, 0},
      {"vertex line short", "1\n" + gsr_header(1, 2) + "\n0 1 2 3\n0 1 2\n", 0, 0},
      {"vertex count beyond the file", "1\n" + gsr_header(1, 2000000000) + "\n0 1 2 3\n", 0, 0},
      {"lines after the counted ones are not read", "1\n" + good + "garbage\n", 1, 1},
      {"negative count reads to the end", "-1\n" + good, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    unit_host host;
    const std::string& text = c.text;
    gsr_run r = run_gsr(host, text);
    EXPECT_EQ(r.all_read, c.all_read);
    EXPECT_EQ(host.of(req::gpgn).size(), c.polygons);
  }
}

}  // namespace
