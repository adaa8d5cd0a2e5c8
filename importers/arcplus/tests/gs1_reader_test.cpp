/*
 * Feeds small GS1 texts to the reader and checks what reaches the host: the order of requests,
 * point lists, contour sizes, colours, progress and result codes. Most tests build their text with
 * record(), pass it to run_gs1, which opens, reads and closes a session, and then inspect the
 * unit_host that collected the requests. Coordinates arrive multiplied by the scale and by 100, so
 * a 1 in the text is 100 in the expectations. The colour table and the status mapping are also
 * tested directly, without a file.
 */
#include "gs1_reader.h"

#include "testkit.h"

#include <gtest/gtest.h>

#include <array>
#include <sstream>

using testkit::unit_host;
using testkit::same_point;
using testkit::write_fixture;

namespace {

// Both start at -1, a value no test here expects, so a result that was never filled in can't pass
// for success.
struct gs1_run {
  qlong read_result = -1;
  qlong import_status = -1;
};

// Runs one whole session over the text: open, read, close, then a check that the host noted no
// breach of its sending rules. The message calls front() on the breach list, which is fine when
// the list is empty, because gtest evaluates the streamed part only on failure.
gs1_run run_gs1(unit_host& host, const std::string& text, double scale = 1.0) {
  gs1::session s;
  std::string path = write_fixture("in.gs1", text);
  gs1_run out;
  // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and can't be
  // used in a function that returns one.
  EXPECT_EQ(gs1::gs1_open(s, scale, path.c_str(), host.request, &host), 0);
  out.read_result = gs1::gs1_read(s);
  out.import_status = gs1::gs1_import_status(out.read_result);
  EXPECT_EQ(gs1::gs1_close(s), 0);
  // What was sent keeps the host's sending rules.
  EXPECT_TRUE(host.finish().breaches.empty()) << host.finish().breaches.front();
  return out;
}

// One record: visibility, then vertices as (flag, x, y, z).
struct v4 {
  int flag;
  double x, y, z;
};
// The vertex count is taken from the list, so it always matches; texts with a wrong count are
// written by hand in the tests below. The stream prints reals with six significant digits, so
// coordinates need to be short decimals to come back unchanged.
std::string record(int visibility, const std::vector<v4>& vertices) {
  std::ostringstream o;
  o << "7 " << visibility << " 0 " << vertices.size() << "\n";
  for (const v4& v : vertices) o << v.flag << " " << v.x << " " << v.y << " " << v.z << "\n";
  return o.str();
}

// The first three bytes are enough to recognise a colour, since no two of the 16 table entries
// share them.
std::array<std::uint8_t, 3> rgb0(const zul_shader& z) { return {z.rgb[0], z.rgb[1], z.rgb[2]}; }

TEST(Gs1ColourTable, SixteenHlsColoursAndConstants) {
  const std::uint8_t expected[16][3] = {
      {255, 0, 0},     {255, 255, 0},   {0, 255, 0},     {0, 255, 255},   {0, 0, 255},     {255, 0, 255},
      {255, 178, 101}, {178, 255, 101}, {101, 255, 178}, {101, 178, 255}, {178, 101, 255}, {255, 101, 178},
      {216, 197, 140}, {140, 216, 159}, {140, 159, 216}, {216, 140, 197}};
  gs1::shader_entry table[16];
  gs1::gs1_color_table(table);
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    const zul_shader& z = table[i].shader;
    EXPECT_EQ(z.rgb[0], expected[i][0]);
    EXPECT_EQ(z.rgb[1], expected[i][1]);
    EXPECT_EQ(z.rgb[2], expected[i][2]);
    for (int k = 3; k < 6; ++k) EXPECT_EQ(z.rgb[k], 20);
    for (int k = 6; k < 15; ++k) EXPECT_EQ(z.rgb[k], 0);
    EXPECT_EQ(z.pad, 0);
    EXPECT_EQ(z.param[0], 6.0);
    EXPECT_EQ(z.param[1], 1.0);
    EXPECT_EQ(z.param[2], 6.0);
    // Shader numbers sent to the host start at 0, so -1 marks an entry that has no number yet.
    EXPECT_EQ(table[i].number, -1);
  }
}

// With saturation 0 the hue of 123 has no effect and all channels equal the lightness. 0.5 × 255
// is 127.5, and the expected 127 shows that the result is cut, not rounded.
TEST(Gs1ColourTable, GreyWithoutSaturation) {
  std::uint8_t rgb[3];
  gs1::hls_to_rgb(123.0, 0.5, 0.0, rgb);
  EXPECT_EQ(rgb[0], 127);
  EXPECT_EQ(rgb[1], 127);
  EXPECT_EQ(rgb[2], 127);
}

// Records one and two use colour 3, record three colour 5. A colour's shader goes out just before
// its first use and is numbered in order of first use, not by colour: colour 3 becomes 0, colour 5
// becomes 1. The second record therefore selects shader 0 again without sending it, while each
// polygon still gets its own select request.
TEST(Gs1Read, ShaderOnFirstUseAndSelectPerRecord) {
  unit_host host;
  std::string text = "1\n" + record(1, {{0, 0, 0, 0}, {3, 1, 0, 0}, {0, 1, 1, 0}, {0, 0, 1, 0}, {0, 0, 0, 0}}) +
                     record(1, {{3, 0, 0, 0}, {0, 1, 0, 0}, {0, 1, 1, 0}, {0, 0, 0, 0}}) +
                     record(1, {{5, 0, 0, 0}, {0, 1, 0, 0}, {0, 1, 1, 0}, {0, 0, 0, 0}});
  gs1_run r = run_gs1(host, text);
  EXPECT_EQ(r.read_result, 0);
  EXPECT_EQ(r.import_status, 0);
  ASSERT_EQ(host.code_words(), (std::vector<qulong>{req::shad, req::crsh, req::plgn, req::crsh, req::plgn, req::shad,
                                                req::crsh, req::plgn}));
  EXPECT_EQ(rgb0(host.requests()[0].as<zul_shader>()), (std::array<std::uint8_t, 3>{0, 255, 255}));
  EXPECT_EQ(host.requests()[1].index, 0);
  const auto& first = host.requests()[2];
  // Five vertices in, four out: the closing A repeats the first point and is dropped.
  ASSERT_EQ(first.points.size(), 4u);
  EXPECT_TRUE(same_point(first.points[1], 100, 0, 0));
  EXPECT_TRUE(same_point(first.points[3], 0, 100, 0));
  // The polygon itself names no shader; the crsh request before it has already selected one.
  EXPECT_EQ(first.shader, -1);
  EXPECT_EQ(host.requests()[3].index, 0);
  EXPECT_EQ(host.requests()[4].points.size(), 3u);
  EXPECT_EQ(rgb0(host.requests()[5].as<zul_shader>()), (std::array<std::uint8_t, 3>{255, 0, 255}));
  EXPECT_EQ(host.requests()[6].index, 1);
}

// The vertex flagged -555 is both the separator and the first point of the hole. Outline A B C D A
// shrinks to 4 points and hole E F G E to 3, so the shared point list has 7 entries and the hole
// begins at index 4, right after the outline's points. A record with a hole goes out as gpgn and
// not also as plgn.
TEST(Gs1Read, SeparatorStartsAHole) {
  unit_host host;
  // A B C D A E F G E, E flagged -555.
  std::string text = "0\n" + record(1, {{0, 0, 0, 0},
                                        {0, 4, 0, 0},
                                        {0, 4, 4, 0},
                                        {0, 0, 4, 0},
                                        {0, 0, 0, 0},
                                        {-555, 1, 1, 0},
                                        {0, 2, 1, 0},
                                        {0, 2, 2, 0},
                                        {0, 1, 1, 0}});
  gs1_run r = run_gs1(host, text);
  EXPECT_EQ(r.import_status, 0);
  auto g = host.of(req::gpgn);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0]->counts, (std::vector<qlong>{4, 3}));
  ASSERT_EQ(g[0]->points.size(), 7u);
  EXPECT_TRUE(same_point(g[0]->points[3], 0, 400, 0));
  EXPECT_TRUE(same_point(g[0]->points[4], 100, 100, 0));
  EXPECT_TRUE(same_point(g[0]->points[6], 200, 200, 0));
  EXPECT_EQ(g[0]->as<holed_polygon_record>().flags, 1);
  EXPECT_EQ(g[0]->shader, -1);
  EXPECT_TRUE(host.of(req::plgn).empty());
}

// A closed outline never repeats its first point at its end: the closing
// vertex goes only when it repeats the first, then every further repeat of
// the first; a hole left with fewer than 3 points goes, and an outline left
// so takes its record with it.
TEST(Gs1Read, ClosedOutlines) {
  // e carries the separator flag and e2 is the same point without it, so a hole written e, f, g,
  // e2 closes by position although the flags differ.
  const v4 a{0, 0, 0, 0}, b{0, 1, 0, 0}, c{0, 1, 1, 0}, d{0, 0, 1, 0};
  const v4 e{-555, 0.2, 0.2, 0}, f{0, 0.4, 0.2, 0}, g{0, 0.4, 0.4, 0}, e2{0, 0.2, 0.2, 0};
  struct outline_case {
    const char* what;
    std::vector<v4> vertices;
    std::vector<qlong> sizes;  // empty: nothing sent
  };
  // Two traces: in A B C D A A the closing A goes, then the A now at the end, leaving 4. In A B C
  // D A E F E the hole shrinks to E F, is dropped for having fewer than 3 points, and the outline
  // of 4 goes out alone as a plain polygon.
  const std::vector<outline_case> cases = {
      {"A B C A", {a, b, c, a}, {3}},
      {"A B A C: the last vertex is no repeat", {a, b, a, c}, {4}},
      {"A B C D A A", {a, b, c, d, a, a}, {4}},
      {"A B C D without its closing vertex", {a, b, c, d}, {4}},
      {"A A A A", {a, a, a, a}, {}},
      {"A B A", {a, b, a}, {}},
      {"a hole of two points is dropped", {a, b, c, d, a, e, f, e2}, {4}},
      {"a hole repeating its first twice", {a, b, c, a, e, f, g, e2, e2}, {3, 3}},
      {"an outline of two points takes the holes with it", {a, b, a, e, f, g, e2}, {}},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.what);
    unit_host host;
    EXPECT_EQ(run_gs1(host, "0\n" + record(1, cs.vertices)).import_status, 0);
    // Stays empty when nothing is sent, which is what the cases with empty sizes expect. A plain
    // polygon counts as one contour, so both request kinds compare against the same list.
    std::vector<qlong> sizes;
    for (const auto* p : host.of(req::plgn)) sizes.push_back(qlong(p->points.size()));
    for (const auto* p : host.of(req::gpgn)) sizes = p->counts;
    EXPECT_EQ(sizes, cs.sizes);
  }
  // The size alone can't tell which vertices survived. In A B A C the last vertex differs from the
  // first, so the A in the middle has to stay at index 2.
  unit_host host;
  run_gs1(host, "0\n" + record(1, {a, b, a, c}));
  const auto p = host.of(req::plgn);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_TRUE(same_point(p[0]->points[2], 0, 0, 0));
  EXPECT_TRUE(same_point(p[0]->points[3], 100, 100, 0));
}

TEST(Gs1Read, ManyHolesAreAllKept) {
  // 60 holes: more than a fixed table of 50 contour sizes would hold.
  std::vector<v4> vs = {{0, 0, 0, 0}, {0, 100, 0, 0}, {0, 100, 100, 0}, {0, 0, 0, 0}};
  // Each hole is a closed triangle 0.5 wide, one unit from the next, so the holes don't touch and
  // all lie within the outline. Four vertices each shrink to 3 points; with the outline that is 61
  // contours and 61 × 3 = 183 points.
  for (int h = 0; h < 60; ++h) {
    double x = 1 + h;
    vs.push_back({-555, x, 1, 0});
    vs.push_back({0, x + 0.5, 1, 0});
    vs.push_back({0, x + 0.5, 2, 0});
    vs.push_back({0, x, 1, 0});
  }
  unit_host host;
  gs1_run r = run_gs1(host, "0\n" + record(1, vs));
  EXPECT_EQ(r.import_status, 0);
  auto g = host.of(req::gpgn);
  ASSERT_EQ(g.size(), 1u);
  ASSERT_EQ(g[0]->counts.size(), 61u);
  for (qlong s : g[0]->counts) EXPECT_EQ(s, 3);
  EXPECT_EQ(g[0]->points.size(), 183u);
  EXPECT_EQ(g[0]->as<holed_polygon_record>().npoints, 183);
}

// Contour sizes and points travel as separate lists, so a dropped contour has to disappear from
// both, or the host would assign later points to the wrong contour. That is why the sum of the
// sizes is compared with the number of points as well as the sizes themselves.
TEST(Gs1Read, DegenerateSeparatorsKeepSizesAndPointsInStep) {
  struct degenerate_case {
    const char* what;
    std::vector<v4> vertices;
    std::vector<qlong> sizes;  // empty: nothing sent
  };
  // A separator as first vertex opens no hole; it is simply the outline's first point. Of two
  // separators in a row, the first makes a contour of one point, which is dropped, and the second
  // starts the real hole 6,6 7,6 7,7, giving sizes 3 and 3.
  const std::vector<degenerate_case> cases = {
      {"separator as first vertex", {{-555, 0, 0, 0}, {0, 1, 0, 0}, {0, 1, 1, 0}, {0, 0, 0, 0}}, {3}},
      {"two separators in a row",
       {{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 1, 1, 0}, {0, 0, 0, 0}, {-555, 5, 5, 0}, {-555, 6, 6, 0}, {0, 7, 6, 0},
        {0, 7, 7, 0}, {0, 6, 6, 0}},
       {3, 3}},
      {"separator as last vertex", {{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 1, 1, 0}, {0, 0, 0, 0}, {-555, 0, 0, 0}}, {3}},
      {"one vertex", {{2, 0, 0, 0}}, {}},
      {"only separators", {{-555, 0, 0, 0}, {-555, 0, 0, 0}, {-555, 0, 0, 0}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    unit_host host;
    gs1_run r = run_gs1(host, "0\n" + record(1, c.vertices));
    EXPECT_EQ(r.import_status, 0);
    qlong sent_sizes = 0, sent_points = 0;
    std::vector<qlong> sizes;
    for (const auto& q : host.requests()) {
      if (q.code == "plgn") {
        sizes = {q.as<polygon_record>().npoints};
        sent_points += qlong(q.points.size());
        sent_sizes += q.as<polygon_record>().npoints;
      } else if (q.code == "gpgn") {
        sizes = q.counts;
        for (qlong s : q.counts) sent_sizes += s;
        sent_points += q.as<holed_polygon_record>().npoints;
        EXPECT_EQ(q.as<holed_polygon_record>().npoints, qlong(q.points.size()));
      }
    }
    EXPECT_EQ(sizes, c.sizes);
    EXPECT_EQ(sent_sizes, sent_points);
    if (c.sizes.empty()) {
      // A record without a usable outline sends nothing at all, not even the shader for its
      // colour.
      EXPECT_TRUE(host.requests().empty());
    }
  }
}

// The vertex flags carry the colour: the sign is ignored, so -2 means 2; values above 15 and the
// separator -555 are passed over; and zeros don't override a colour given elsewhere. With 16, 17,
// -20, 0 nothing usable is left and colour 0 applies.
TEST(Gs1Read, ColourOfARecord) {
  struct colour_case {
    std::vector<int> flags;
    int colour;
  };
  const std::vector<colour_case> cases = {
      {{-2, 0, 0, 0}, 2}, {{2, 0, 0, 0}, 2}, {{16, 17, -20, 0}, 0}, {{0, 20, 4, 0}, 4}, {{-555, 0, 9, 0}, 9},
      {{-2147483647 - 1, 15, 0, 0}, 15}};
  gs1::shader_entry table[16];
  gs1::gs1_color_table(table);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.colour);
    std::vector<v4> vs;
    double xs[4] = {0, 1, 1, 0}, ys[4] = {0, 0, 1, 0};
    for (int i = 0; i < 4; ++i) vs.push_back({c.flags[i], xs[i], ys[i], 0});
    unit_host host;
    run_gs1(host, "0\n" + record(1, vs));
    auto shaders = host.of(req::shad);
    ASSERT_EQ(shaders.size(), 1u);
    EXPECT_EQ(rgb0(shaders[0]->as<zul_shader>()), rgb0(table[c.colour].shader));
  }
}

// Visibility -1 suppresses shader, selection and polygon although the record has a colour and a
// valid outline. Progress still runs from 0 to 100, so skipped records count as work done.
TEST(Gs1Read, InvisibleRecordSendsOnlyProgress) {
  unit_host host;
  gs1_run r = run_gs1(host, "0\n" + record(-1, {{3, 0, 0, 0}, {0, 1, 0, 0}, {0, 1, 1, 0}, {0, 0, 0, 0}}));
  EXPECT_EQ(r.import_status, 0);
  EXPECT_TRUE(host.requests().empty());
  EXPECT_EQ(host.progress_reports(), (std::vector<qlong>{0, 100}));
}

// With scale 2 the 1.5 becomes 1.5 × 2 × 100 = 300, and the z of 1 becomes 200, so the scale
// covers the third axis too.
TEST(Gs1Read, ScaleTimesHundred) {
  unit_host host;
  run_gs1(host, "0\n" + record(1, {{0, 1.5, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {0, 1.5, 0, 0}}), 2.0);
  auto p = host.of(req::plgn);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_TRUE(same_point(p[0]->points[0], 300, 0, 0));
  EXPECT_TRUE(same_point(p[0]->points[2], 0, 0, 200));
}

TEST(Gs1Read, ScaleAppliedBeforeTheHundred) {
  // x × scale × 100 from left to right: 0.1 × 3 × 100 is 30.000000000000004,
  // where 0.1 × 300 would give 30.
  unit_host host;
  run_gs1(host, "0\n" + record(1, {{0, 0.1, 0.7, 1.3}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0.1, 0.7, 1.3}}), 3.0);
  auto p = host.of(req::plgn);
  ASSERT_EQ(p.size(), 1u);
  // The expected products keep the reader's order of multiplication, as regrouping them could
  // change the last bit. The check against 30.0 below makes sure the chosen numbers really tell
  // the two orders apart.
  const double scale = 3.0;
  EXPECT_TRUE(same_point(p[0]->points[0], 0.1 * scale * 100.0, 0.7 * scale * 100.0, 1.3 * scale * 100.0));
  EXPECT_NE(p[0]->points[0].x, 30.0);
}

TEST(Gs1Read, ReaderResultsAndImportStatus) {
  // Four vertices that close to a triangle, without a line break at the end, so that each case
  // decides how the file ends.
  const std::string square = "1 1 0 4\n0 0 0 0\n0 1 0 0\n0 1 1 0\n0 0 0 0";
  struct result_case {
    const char* what;
    std::string text;
    qlong read_result, import_status;
    std::size_t polygons;
  };
  // Input that stops early reads as 5 and input that can't be parsed as 3; the import status is 3
  // for both. Polygons are sent while reading, so a good record before the bad one still counts: a
  // text that breaks off in its second record gives 5, 3 and one polygon. A count of zero is no
  // error, and reading goes on with the next record.
  const std::vector<result_case> cases = {
      {"ends with the last number", "0\n" + square, 0, 0, 1},
      {"ends with a line break", "0\n" + square + "\n", 0, 0, 1},
      {"ends with CR LF and blanks", "0\r\n" + square + "\r\n  \r\n", 0, 0, 1},
      {"header only", "0\n", 0, 0, 0},
      {"empty file", "", 5, 3, 0},
      {"ends inside the record head", "0\n" + square + "\n1 1 0", 5, 3, 1},
      {"ends inside a vertex", "0\n" + square + "\n1 1 0 4\n0 0 0 0\n0 1", 5, 3, 1},
      {"fewer vertices than counted", "0\n1 1 0 9\n0 0 0 0\n0 1 0 0\n", 5, 3, 0},
      {"a word for a number", "0\n" + square + "\n1 1 zero 4\n", 3, 3, 1},
      {"a real for the vertex count", "0\n1 1 0 4.5\n", 3, 3, 0},
      {"a sign without digits", "0\n1 1 0 4\n0 0 0 -\n", 3, 3, 0},
      {"negative vertex count", "0\n1 1 0 -4\n0 0 0 0\n", 3, 3, 0},
      {"zero vertices", "0\n1 1 0 0\n" + square, 0, 0, 1},
      {"exponent reals", "0\n1 1 0 4\n0 0e0 0 0\n0 1e+0 0 0\n0 1E0 .1e1 0\n0 0. 0 -0", 0, 0, 1},
      {"a number of 600 digits", "0\n1 1 0 4\n0 " + std::string(600, '1') + " 0 0\n", 3, 3, 0},
      {"huge integers wrap", "99999999999999999999999\n1 1 0 4\n0 0 0 0\n0 1 0 0\n0 1 1 0\n0 0 0 0\n", 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    unit_host host;
    gs1_run r = run_gs1(host, c.text);
    EXPECT_EQ(r.read_result, c.read_result);
    EXPECT_EQ(r.import_status, c.import_status);
    EXPECT_EQ(host.of(req::plgn).size(), c.polygons);
  }
}

// The count in the text can't be used to reserve memory: two billion points of three doubles would
// need 48 GB. The reader has to find the end after two vertices, report 5 and send nothing of the
// incomplete record.
TEST(Gs1Read, HugeVertexCountEndsAsTruncatedWithoutRunawayAllocation) {
  unit_host host;
  gs1_run r = run_gs1(host, "0\n1 1 0 2000000000\n0 0 0 0\n0 1 0 0\n");
  EXPECT_EQ(r.read_result, 5);
  EXPECT_EQ(r.import_status, 3);
  EXPECT_TRUE(host.requests().empty());
}

TEST(Gs1Read, ProgressRisesToHundredAndShadersRestartPerRead) {
  std::string text = "0\n";
  for (int i = 0; i < 5; ++i) text += record(1, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 1, 1, 0}, {0, 0, 0, 0}});
  // The session is opened by hand here, because run_gs1 reads just once and this test needs two
  // reads of the same session.
  gs1::session s;
  std::string path = write_fixture("p.gs1", text);
  unit_host host;
  ASSERT_EQ(gs1::gs1_open(s, 1.0, path.c_str(), host.request, &host), 0);
  EXPECT_EQ(gs1::gs1_read(s), 0);
  EXPECT_EQ(gs1::gs1_read(s), 0);  // a second read starts over
  EXPECT_EQ(gs1::gs1_close(s), 0);
  // A read reports 0 at the start and once more after each of the 5 records, so 6 reports per read
  // and 12 for both; index 5 is the end of the first read.
  ASSERT_EQ(host.progress_reports().size(), 12u);
  EXPECT_EQ(host.progress_reports().front(), 0);
  EXPECT_EQ(host.progress_reports()[5], 100);
  for (std::size_t i = 1; i < 6; ++i) EXPECT_GE(host.progress_reports()[i], host.progress_reports()[i - 1]);
  auto shads = host.of(req::shad);
  // All records use colour 1, so one shader goes out per read. The second read sends it again and
  // numbers it 0 again, which shows that the numbering starts over.
  ASSERT_EQ(shads.size(), 2u);
  auto crsh = host.of(req::crsh);
  for (const auto* c : crsh) EXPECT_EQ(c->index, 0);
}

// A failed open returns 2 and leaves a session that may still be read and closed: the read repeats
// the 2 and the close succeeds. The status mapping hands on a code such as 9 unchanged.
TEST(Gs1Open, Statuses) {
  gs1::session s;
  unit_host host;
  EXPECT_EQ(gs1::gs1_open(s, 1.0, "/nonexistent/dir/x.gs1", host.request, &host), 2);
  EXPECT_EQ(gs1::gs1_read(s), 2);
  EXPECT_EQ(gs1::gs1_close(s), 0);
  EXPECT_EQ(gs1::gs1_import_status(9), 9);
}

}  // namespace
