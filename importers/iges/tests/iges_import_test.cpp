// Sections, entity decoders, group boundaries and output, on small files of
// our own imported through the reader.
#include "iges_fixture.h"
#include "iges_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using namespace iges_test;

namespace {

// Imports small IGES texts through the reader and compares the requests the host recorded with
// hand-worked results. The helpers curve, group and patch write one entity each, with() puts them
// in a file, and run_parts renders and imports it. An entity takes two Directory lines, so the
// entity at list position i, counted from 0, has DE pointer 2i + 1: group({1, 3}) names the first
// and second entities of its list. Reader state such as iges_shader_record is global and outlives
// an import, so a test that depends on colours has to reset it first.
struct pt {
  double x, y, z;
};

// Seventeen significant digits let a double come back from the text bit for bit, which the
// last-bit chaining case needs. A whole number gets a point added so that it is written as a real:
// 1 becomes "1.", while 0.025 stays as it is.
std::string num(double v) {
  std::ostringstream s;
  s.precision(17);
  s << v;
  std::string t = s.str();
  if (t.find_first_of(".e") == std::string::npos) t += ".";
  return t;
}

// A copious-data curve of form 12 through the points.
entity curve(const std::vector<pt>& points) {
  // The 2 is the interpretation flag for x, y, z triples. Points p1, p2, p3 give
  // "106,2,3,0.,0.,0.,1.,0.,0.,1.,1.,0.;".
  std::string p = "106,2," + std::to_string(points.size());
  for (const pt& q : points) p += "," + num(q.x) + "," + num(q.y) + "," + num(q.z);
  return {106, 12, p + ";"};
}

// A group of form 7 of the given DE pointers.
entity group(const std::vector<int>& members) {
  // The count goes ahead of the pointers, so an empty list gives "402,0;", a group without
  // members.
  std::string p = "402," + std::to_string(members.size());
  for (int m : members) p += "," + std::to_string(m);
  return {402, 7, p + ";"};
}

// A bilinear surface patch (K1 = K2 = 1, M1 = M2 = 1) over the unit square at height z.
entity patch(double z, double w = 1.0) {
  // After the type come K1, K2, M1, M2 and five flags, then K + M + 2 = 4 knots for u and 4 for v.
  std::string p = "128,1,1,1,1,0,0,1,0,0,0.,0.,1.,1.,0.,0.,1.,1.,";
  // Four weights, one per control point and in the same order. Only the first and last take w, so
  // a weight attached to the wrong point shows up in the comparison.
  p += num(w) + ",1.,1.," + num(w) + ",";
  // The points run with u fastest: (0,0), (1,0), (0,1), (1,1), each at height z. The parameter
  // range 0 to 1 in both directions ends the entity.
  p += "0.,0.," + num(z) + ",1.,0.," + num(z) + ",0.,1.," + num(z) + ",1.,1.," + num(z) + ",";
  return {128, 0, p + "0.,1.,0.,1.;"};
}

// Corners of the unit square in ring order. Their coordinates are exact in binary, so the tests
// can compare them without a tolerance.
const pt p1{0, 0, 0}, p2{1, 0, 0}, p3{1, 1, 0}, p4{0, 1, 0};

// Converts the host's points to pt, so that whole vectors can be compared and a mismatch is
// printed readably.
std::vector<pt> points_of(const testhost::received* r) {
  std::vector<pt> out;
  for (const auto& q : r->points) out.push_back({q.x, q.y, q.z});
  return out;
}

// Exact comparison on purpose: a coordinate that is off in its last bit counts as a different
// point.
bool operator==(const pt& a, const pt& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
std::ostream& operator<<(std::ostream& o, const pt& p) { return o << "(" << p.x << "," << p.y << "," << p.z << ")"; }

// Replaces the fixture's default line entity but keeps its Start and Global sections, the
// Terminate line and the line ends.
file_parts with(std::vector<entity> entities) {
  file_parts f;
  f.entities = std::move(entities);
  return f;
}

// Checks the status and the host's breaches but not the error log. A run with an open chain or a
// skipped member therefore still passes here, and tests that care look at r.errors themselves.
void expect_clean(const run_result& r) {
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.host.breaches.empty()) << (r.host.breaches.empty() ? "" : r.host.breaches[0]);
}

// ---- chaining -----------------------------------------------------------------------

TEST(IgesGroups, CurvesChainIntoOneClosedPolygon) {
  // want lists the ring without repeating its first point at the end; open_chains is the expected
  // number of err_boundary_open entries.
  struct chain_case {
    const char* what;
    std::vector<entity> entities;
    std::vector<pt> want;
    long long open_chains;
  };
  pt p3_off = p3;
  // The next double above 1, about 1.0000000000000002. Chain ends join only when they are equal,
  // so this curve does not continue the one ending at p3.
  p3_off.x = std::nextafter(1.0, 2.0);
  std::vector<pt> long_edge;  // 40 points: its curve runs over many lines
  // Runs from (1, 1) in steps of 1/40 to x = 1 - 39/40 = 0.025. Point 0 equals p3, which is why
  // the insertions below start at begin() + 1.
  for (int i = 0; i < 40; ++i) long_edge.push_back({1.0 - i / 40.0, 1.0, 0.0});
  std::vector<pt> long_ring = {p1, p2, p3};
  // The expected ring has 3 + 39 = 42 points.
  long_ring.insert(long_ring.end(), long_edge.begin() + 1, long_edge.end());
  std::vector<pt> long_curve = {p3};
  long_curve.insert(long_curve.end(), long_edge.begin() + 1, long_edge.end());
  // Back to p1, so the curve has 1 + 39 + 1 = 41 points and closes the ring that p1, p2, p3 began.
  // The joint at p3 and the end at p1 must each appear once in the polygon.
  long_curve.push_back(p1);
  // Pointers are 1, 3, 5 in list order. In "listed A, C, B" the second member starts at p3 while
  // the chain ends at p2, so the third member has to be joined before it. In the last-bit case the
  // polygon keeps the first curve's three points and one open chain is logged.
  const std::vector<chain_case> cases = {
      {"a curve over many lines", {curve({p1, p2, p3}), curve(long_curve), group({1, 3}), patch(1.0)}, long_ring, 0},
      {"B continues A", {curve({p1, p2, p3}), curve({p3, p4, p1}), group({1, 3})}, {p1, p2, p3, p4}, 0},
      {"B written backwards", {curve({p1, p2, p3}), curve({p1, p4, p3}), group({1, 3})}, {p1, p2, p3, p4}, 0},
      {"listed A, C, B", {curve({p1, p2}), curve({p3, p4, p1}), curve({p2, p3}), group({1, 3, 5})}, {p1, p2, p3, p4}, 0},
      {"one closed curve", {curve({p1, p2, p3, p4, p1}), group({1})}, {p1, p2, p3, p4}, 0},
      {"ends differ in the last bit", {curve({p1, p2, p3}), curve({p3_off, p4, p1}), group({1, 3})}, {p1, p2, p3}, 1},
      {"group before its curves", {group({3, 5}), curve({p1, p2, p3}), curve({p3, p4, p1})}, {p1, p2, p3, p4}, 0},
      {"a member pointer past the table is skipped",
       {curve({p1, p2, p3}), curve({p3, p4, p1}), group({1, 99, 3})}, {p1, p2, p3, p4}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const run_result r = run_parts(with(c.entities));
    expect_clean(r);
    ASSERT_EQ(r.of("plgn").size(), 1u);
    // The first case has its patch after the group, and the polygon is still the last request:
    // surfaces go out ahead of polygons whatever their order in the file.
    EXPECT_EQ(r.codes().back(), "plgn");
    EXPECT_EQ(points_of(r.of("plgn")[0]), c.want);
    // The polygon record itself holds -1; the shader's number travels in the crsh request sent
    // before it.
    EXPECT_EQ(r.of("plgn")[0]->shader, -1);
    EXPECT_EQ(r.errors.of(iges::err_boundary_open), c.open_chains);
  }
}

TEST(IgesGroups, GroupsThatGiveNoPolygonSendNothing) {
  struct nothing_case {
    const char* what;
    std::vector<entity> entities;
  };
  // The form 11 and flag 1 cases hold one z followed by x, y pairs, describing the same triangle
  // p1, p2, p3. The form or the flag alone keeps them from becoming a polygon.
  const std::vector<nothing_case> cases = {
      {"first member a B-spline curve",
       {{126, 0, "126,1,1,0,0,1,0,0.,0.,1.,1.,1.,1.,0.,0.,0.,1.,0.,0.,0.,1.;"}, group({1})}},
      {"no members", {curve({p1, p2, p3}), group({})}},
      {"two points", {curve({p1, p2}), group({1})}},
      {"a curve of form 11", {{106, 11, "106,1,3,0.,0.,0.,1.,0.,1.,1.;"}, group({1})}},
      {"interpretation flag 1", {{106, 12, "106,1,3,0.,0.,0.,1.,0.,1.,1.;"}, group({1})}},
      {"a group of form 1", {curve({p1, p2, p3}), {402, 1, "402,1,1;"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const run_result r = run_parts(with(c.entities));
    expect_clean(r);
    // Not even shad or crsh may be sent, so a group has to be found usable before its shader is
    // defined.
    EXPECT_TRUE(r.host.requests.empty()) << r.codes().size();
  }
}

TEST(IgesGroups, MemberGroupsOfAGroupOfGroupsShareOneShader) {
  // The pointers are: curves 1 and 3, their group 5, curve 7, its group 9, and the outer group 11
  // that names 5 and 9.
  const run_result r = run_parts(with({curve({p1, p2, p3}), curve({p3, p4, p1}), group({1, 3}),
                                       curve({p1, p2, p4}), group({7}), group({5, 9})}));
  expect_clean(r);
  // One shad and one crsh cover both polygons. The inner groups must not be sent a second time on
  // their own account, which would add requests here.
  EXPECT_EQ(r.codes(), (std::vector<std::string>{"shad", "crsh", "plgn", "plgn"}));
  ASSERT_EQ(r.of("plgn").size(), 2u);
  EXPECT_EQ(points_of(r.of("plgn")[0]), (std::vector<pt>{p1, p2, p3, p4}));
  EXPECT_EQ(points_of(r.of("plgn")[1]), (std::vector<pt>{p1, p2, p4}));
}

TEST(IgesGroups, TenGroupsDefineTenShadersInTheRollingColours) {
  std::vector<entity> e = {curve({p1, p2, p3})};
  // Ten groups name the same curve, so using a curve in one group must leave it available to the
  // next.
  for (int i = 0; i < 10; ++i) e.push_back(group({1}));
  iges::iges_shader_record = zul_shader{};  // as when the library is loaded
  const run_result r = run_parts(with(e));
  expect_clean(r);
  const auto shaders = r.of("shad");
  const auto selects = r.of("crsh");
  ASSERT_EQ(shaders.size(), 10u);
  ASSERT_EQ(selects.size(), 10u);
  // The colour is stepped before it is sent, so the first is 64 and not 0. The first channel grows
  // by 64; past 255 it drops by 255 and the next channel grows by 64. From 192, 256 becomes 1 and
  // the second channel 64; from 193, 257 becomes 2 and the second channel 128.
  const int want[10][3] = {{64, 0, 0},  {128, 0, 0},  {192, 0, 0},  {1, 64, 0},  {65, 64, 0},
                           {129, 64, 0}, {193, 64, 0}, {2, 128, 0}, {66, 128, 0}, {130, 128, 0}};
  for (int i = 0; i < 10; ++i) {
    const zul_shader& s = shaders[std::size_t(i)]->as<zul_shader>();
    EXPECT_EQ(s.rgb[0], want[i][0]);
    EXPECT_EQ(s.rgb[1], want[i][1]);
    EXPECT_EQ(s.rgb[2], want[i][2]);
    EXPECT_EQ(s.rgb[3], 20);
    EXPECT_EQ(s.rgb[6], 40);
    EXPECT_EQ(s.param[1], 1.0);
    EXPECT_EQ(selects[std::size_t(i)]->index, i);
  }
  // The colour goes on in the next import; the shader numbers start again.
  const run_result next = run_parts(with({curve({p1, p2, p3}), group({1})}));
  ASSERT_EQ(next.of("shad").size(), 1u);
  // 130 from the tenth shader above plus 64. The record was not reset in between, whereas the crsh
  // index is back at 0.
  EXPECT_EQ(next.of("shad")[0]->as<zul_shader>().rgb[0], 194);
  EXPECT_EQ(next.of("crsh")[0]->index, 0);
}

TEST(IgesShaders, RollingColourWrapsIntoTheOtherChannels) {
  iges::iges_shader_record = zul_shader{};
  iges::iges_shader_record.rgb[0] = 195;
  iges::iges_shader_record.rgb[1] = 192;
  // The carry runs through two channels: 195 + 64 = 259 gives 4, then 192 + 64 = 256 gives 1, then
  // 0 + 64 gives 64.
  iges::iges_next_shader(64);
  EXPECT_EQ(iges::iges_shader_record.rgb[0], 4);
  EXPECT_EQ(iges::iges_shader_record.rgb[1], 1);
  EXPECT_EQ(iges::iges_shader_record.rgb[2], 64);
  // 4 + 64 = 68 stays below the limit, so nothing is carried this time.
  iges::iges_next_shader(64);
  EXPECT_EQ(iges::iges_shader_record.rgb[0], 68);
}

// ---- surfaces -----------------------------------------------------------------------

TEST(IgesSurfaces, BilinearPatchIsOneNurbsRequest) {
  const run_result r = run_parts(with({patch(2.0, 0.5)}));
  expect_clean(r);
  EXPECT_EQ(r.codes(), (std::vector<std::string>{"shad", "crsh", "nurb"}));
  ASSERT_EQ(r.of("nurb").size(), 1u);
  const auto& n = r.of("nurb")[0]->as<nurbs_record>();
  // Order is degree plus one and count is K plus one, so K = 1 and M = 1 give 2 for each of the
  // four fields.
  EXPECT_EQ(n.u_order, 2);
  EXPECT_EQ(n.v_order, 2);
  EXPECT_EQ(n.u_count, 2);
  EXPECT_EQ(n.v_count, 2);
  EXPECT_EQ(n.shader, -1);
  // Control points (x, y, z, w), u fastest, then the knots.
  const std::vector<double> want = {0, 0, 2, 0.5, 1, 0, 2, 1, 0, 1, 2, 1, 1, 1, 2, 0.5, 0, 0, 1, 1, 0, 0, 1, 1};
  EXPECT_EQ(r.of("nurb")[0]->doubles, want);
}

TEST(IgesSurfaces, ScaleReachesPolygonsAndControlPointsButNotWeights) {
  const run_result r = run_parts(with({patch(2.0, 0.5), curve({p1, p2, p3}), group({3})}), 2.5);
  expect_clean(r);
  ASSERT_EQ(r.of("nurb").size(), 1u);
  const std::vector<double>& d = r.of("nurb")[0]->doubles;
  ASSERT_GE(d.size(), 16u);
  // The height 2.0 times the scale 2.5.
  EXPECT_EQ(d[2], 5.0);   // z
  EXPECT_EQ(d[3], 0.5);   // w
  EXPECT_EQ(d[4], 2.5);   // x of the second point
  EXPECT_EQ(d[16], 0.0);  // knots as in the file
  EXPECT_EQ(d[18], 1.0);
  ASSERT_EQ(r.of("plgn").size(), 1u);
  EXPECT_EQ(points_of(r.of("plgn")[0]), (std::vector<pt>{{0, 0, 0}, {2.5, 0, 0}, {2.5, 2.5, 0}}));
}

TEST(IgesSurfaces, EachEntityIsDecodedOnceWithinItsOwnLines) {
  struct once_case {
    const char* what;
    std::vector<entity> entities;
    std::size_t surfaces;
  };
  // Turning the closing ";" into "," lets the entity go on with a further line. A surface decoder
  // that has what it needs before that line must not leave it to be taken for another entity.
  entity trailing = patch(1.0);
  trailing.params.back() = ',';
  trailing.params += "\n0,0;";  // back pointers and properties on a line of their own
  // The text stops after the parameter range, without the three numbers of the normal. A decoder
  // that insisted on them would run into the next entity's lines.
  const entity curve_without_normal = {126, 0, "126,1,1,0,0,1,0,0.,0.,1.,1.,1.,1.,0.,0.,0.,1.,0.,0.,0.,1.;"};
  const std::vector<once_case> cases = {
      {"counts on a line of their own after each surface", {trailing, trailing, trailing}, 3},
      {"B-spline curves without their normal", {curve_without_normal, patch(1.0), curve_without_normal, patch(2.0)}, 2},
      {"a spline curve of 2 segments before a surface",
       {{112, 0, "112,3,0,3,2,0.,1.,2.," + [] {
           std::string v;
           // With the closing "0.;" this gives 37 zeros after the break points 0, 1 and 2.
           for (int i = 0; i < 36; ++i) v += "0.,";
           return v;
         }() + "0.;"},
        patch(3.0)},
       1},
      {"a trimmed surface and its curves", {{144, 0, "144,3,1,0,5;"}, patch(1.0), {142, 0, "142,1,3,0,0,1;"}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const run_result r = run_parts(with(c.entities));
    expect_clean(r);
    // In the trimmed case both the 144 and the 142 entity point at the patch, DE 3, and it must
    // still be sent once.
    EXPECT_EQ(r.of("nurb").size(), c.surfaces);
    for (const auto* n : r.of("nurb")) EXPECT_EQ(n->as<nurbs_record>().u_count, 2);
    // Reading past an entity's own lines would be logged here even if the surfaces came out right.
    EXPECT_EQ(r.errors.of(iges::err_incoherent), 0);
  }
}

TEST(IgesSurfaces, HostileCountsEndTheirEntityOnly) {
  struct hostile_case {
    const char* what;
    entity bad;
  };
  // Counts near 2^31 overflow when one is added. For 65536 the product is 65537 x 65537 =
  // 4295098369, which wraps to 131073 in 32 bits and would look harmless. Degree 3 needs 4 points
  // where K = 1 gives 2. The last case has a line count as large as its claimed points, so the
  // count alone cannot expose it.
  const std::vector<hostile_case> cases = {
      {"surface of 2^31 by 2^31 points", {128, 0, "128,2147483647,2147483647,1,1,0,0,1,0,0,0.,0.,1.,1.;"}},
      {"surface whose product overflows 32 bits", {128, 0, "128,65536,65536,1,1,0,0,1,0,0,0.,1.;"}},
      {"surface of fewer points than its order", {128, 0, "128,1,1,3,1,0,0,1,0,0,0.,1.;"}},
      {"surface of negative degree", {128, 0, "128,1,1,-1,1,0,0,1,0,0,0.,1.;"}},
      {"surface cut short by its delimiter", {128, 0, "128,1,1,1,1,0,0,1,0,0,0.,0.,1.,1.,0.,0.,1.,1.;"}},
      {"curve of 2^31 - 1 points", {106, 12, "106,2,2147483647,0.,0.,0.;"}},
      {"group of 2^31 - 1 members", {402, 7, "402,2147483647,1,3;"}},
      {"spline curve of 2^31 - 1 segments", {112, 0, "112,3,0,3,2147483647,0.;"}},
      {"spline surface of huge rows", {114, 0, "114,3,1,2147483647,2147483647,0.;"}},
      {"B-spline curve of huge counts", {126, 0, "126,2147483647,2147483647,0,0,1,0,0.;"}},
      {"surface whose entry claims 99999999 lines",
       {128, 0, "128,20000,20000,1,1,0,0,1,0,0,0.,1.;", 99999999}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The bad entity is DE 1, the patch 3, the curve 5 and the group 7. The last three must come
    // through whole after the bad one is dropped.
    const run_result r = run_parts(with({c.bad, patch(1.0), curve({p1, p2, p3}), group({5})}));
    expect_clean(r);
    EXPECT_EQ(r.of("nurb").size(), 1u);
    EXPECT_EQ(r.of("plgn").size(), 1u);
    EXPECT_GE(r.errors.of(iges::err_incoherent), 1);
    // The counts have to be refused as incoherent before an allocation of that size is tried and
    // fails.
    EXPECT_EQ(r.errors.of(iges::err_memory), 0);
  }
}

TEST(IgesParameters, PointersAndLinesThatNameNoEntityArePassedOver) {
  file_parts f = with({patch(1.0), patch(2.0)});
  std::string text = iges_text(f);
  // The first line of the second surface names DE 99.
  const std::size_t at = text.find("128,1,1,1,1", text.find("128,1,1,1,1") + 1);
  ASSERT_NE(at, std::string::npos);
  const std::size_t line_start = text.rfind('\n', at) + 1;
  // Offset 65 is column 66: the data fill columns 1 to 64, column 65 is blank and the pointer
  // takes the 7 columns up to 72.
  text.replace(line_start + 65, 7, "     99");
  const run_result r = run_text(text);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.of("nurb").size(), 1u);
  EXPECT_GE(r.errors.of(iges::err_incoherent), 1);
}

TEST(IgesParameters, DirectoryLineCountBoundsTheEntity) {
  entity c = curve({p1, p2, p3, p4, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}});
  // Changes the Directory entry alone. The later entities' Parameter pointers still count the
  // lines really written, so they stay right.
  c.line_count = 1;  // the curve's points run over more lines than its entry gives
  const run_result r = run_parts(with({c, group({1}), patch(1.0)}));
  EXPECT_EQ(r.status, 0);
  // With its one curve rejected, the group has nothing to send, while the patch after it is
  // unaffected.
  EXPECT_TRUE(r.of("plgn").empty());
  EXPECT_EQ(r.of("nurb").size(), 1u);
  EXPECT_GE(r.errors.of(iges::err_incoherent), 1);
}

// ---- sections and statuses ----------------------------------------------------------

TEST(IgesSections, TerminateCountsAreTheLinesRead) {
  // The surface's lines are the last Parameter lines and are read by its decoder.
  const run_result fine = run_parts(with({curve({p1, p2, p3}), group({1}), patch(1.0)}));
  expect_clean(fine);
  // Stricter than expect_clean: no error of any kind may be logged.
  EXPECT_EQ(fine.errors.total, 0) << fine.errors.first;
  std::string text = iges_text(with({patch(1.0)}));
  // The last match is the P count in the Terminate line, later in the text than the letters of the
  // Parameter lines. The number is right-aligned in 7 columns, so t + 7 is its last digit.
  const std::size_t t = text.rfind("P      ");
  ASSERT_NE(t, std::string::npos);
  text[t + 7] = '9';  // one more Parameter line than the file holds
  const run_result wrong = run_text(text);
  EXPECT_EQ(wrong.status, iges::err_line_counts);
  EXPECT_EQ(wrong.of("nurb").size(), 1u);  // what was sent stays sent
}

TEST(IgesSections, DamagedFilesEndWithTheirStatus) {
  const std::string good = iges_text(with({patch(1.0), curve({p1, p2, p3}), group({3})}));
  const std::size_t d_start = good.find("D      1"), p_start = good.find("P      1");
  const std::size_t p_end = good.find("T      1");
  auto cut = [&](std::size_t n) { return good.substr(0, n); };
  // Start of the line that holds the given offset; the sequence fields found above lie at the
  // line's end.
  auto line_start = [&](std::size_t at) { return good.rfind('\n', at) + 1; };
  std::string last_seq = good;
  // The last character is the line break, so the one before it is the final digit of the sequence
  // number.
  last_seq[last_seq.size() - 2] = '2';  // the Terminate line numbered 2
  std::string no_global = good;
  const std::size_t g_line = line_start(good.find("G      1"));
  // The offsets were taken from good and still hold, because no_global is an unchanged copy until
  // this erase.
  no_global.erase(g_line, line_start(d_start) - g_line);
  std::string mismatch = good;
  mismatch[line_start(good.find("D      2"))] = '9';  // the entry's second line names another type
  // nurbs is the number of surfaces already sent when the status is found. Damage seen late, as at
  // the Terminate line, leaves it at 1.
  struct status_case {
    const char* what;
    std::string text;
    qlong status;
    std::size_t nurbs;
  };
  // A full line is 80 columns and a break, 81 characters. Start plus 81 in the Directory therefore
  // leaves half an entry, and 81 before the Terminate line removes the group's Parameter line but
  // not the surface's. A missing final line break is no damage and gives 0.
  const std::vector<status_case> cases = {
      {"empty", "", iges::err_not_iges, 0},
      {"not IGES", "hello world\n", iges::err_not_iges, 0},
      {"binary form", columns("", 72) + "B      1\n", iges::err_binary, 0},
      {"compressed form", columns("", 72) + "C      1\n", iges::err_binary, 0},
      {"cut inside the Directory", cut(line_start(d_start) + 81), iges::err_no_terminate, 0},
      {"cut inside the Parameters", cut(line_start(p_end) - 81), iges::err_no_terminate, 1},
      {"cut before the Terminate line", cut(line_start(p_end)), iges::err_no_terminate, 1},
      {"cut inside the Terminate line", cut(line_start(p_end) + 20), iges::err_no_terminate, 1},
      {"no Global section", no_global, iges::err_no_global, 1},
      {"no Directory section", good.substr(0, line_start(d_start)) + good.substr(line_start(p_start)),
       iges::err_data_missing, 0},
      {"last line's sequence number", last_seq, iges::err_sequence, 1},
      {"entry lines of two types", mismatch, iges::err_incoherent, 0},
      {"no final line break", good.substr(0, good.size() - 1), 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const run_result r = run_text(c.text);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.of("nurb").size(), c.nurbs);
    EXPECT_TRUE(r.host.breaches.empty());
  }
}

TEST(IgesSections, RecordsWithAndWithoutLineBreaks) {
  const file_parts base = with({patch(1.0), curve({p1, p2, p3}), group({3})});
  const std::string plain = iges_text(base);
  std::string no_breaks, long_lines, crlf, empty_lines;
  std::istringstream in(plain);
  // Four layouts of the same records. Without breaks the reader has to cut every 80 columns, yet
  // the 8 blanks after column 80 in long_lines must not count as a record of their own.
  for (std::string line; std::getline(in, line);) {
    no_breaks += line;
    long_lines += line + "        \n";
    crlf += line + "\r\n";
    empty_lines += line + "\n\n";
  }
  no_breaks += "\n";
  const std::vector<std::pair<const char*, std::string>> forms = {
      {"no line breaks", no_breaks}, {"blanks after column 80", long_lines}, {"CR LF", crlf},
      {"empty lines between", empty_lines}};
  for (const auto& f : forms) {
    SCOPED_TRACE(f.first);
    const run_result r = run_text(f.second);
    expect_clean(r);
    EXPECT_EQ(r.codes(), (std::vector<std::string>{"shad", "crsh", "nurb", "shad", "crsh", "plgn"}));
    // The first slot holds the third Global parameter, 4HTEST.
    EXPECT_EQ(r.info[0], "TEST");
  }
}

TEST(IgesSections, BlankDirectoryFieldsDoNotEndTheSection) {
  std::string text = iges_text(with({patch(1.0), patch(2.0)}));
  // Blank the level (columns 33-40) and the structure field of the first entry.
  const std::size_t d1 = text.find("D      1") - 72;
  // Offset 16 and length 24 are columns 17 to 40, three fields of 8 columns.
  text.replace(d1 + 16, 24, std::string(24, ' '));
  const run_result r = run_text(text);
  expect_clean(r);
  EXPECT_EQ(r.of("nurb").size(), 2u);
}

TEST(IgesSections, ProgressStaysWithinBounds) {
  const run_result r = run_parts(with({patch(1.0), curve({p1, p2, p3}), group({3})}));
  // Fatal on failure, since back() below needs at least one value.
  ASSERT_FALSE(r.host.progress.empty());
  for (qlong p : r.host.progress) {
    EXPECT_GE(p, 0);
    EXPECT_LE(p, 100);
  }
  EXPECT_EQ(r.host.progress.back(), 100);  // the output pass ends at its last entry
}

// A surface or group whose numbers the scale factor makes infinite is not
// sent, nor its shader; the others are, and the status stays 0.
TEST(IgesOutput, NothingInfiniteReachesTheHost) {
  const std::string surface = "128,1,1,1,1,0,0,1,0,0,0.,0.,1.,1.,0.,0.,1.,1.,1.,1.,1.,1.,";
  const std::string big_surface = surface + "0.,0.,0.,1.0E10,0.,0.,0.,1.,0.,1.,1.,0.,0.,1.,0.,1.;";
  const std::string small_surface = surface + "0.,0.,0.,1.,0.,0.,0.,1.,0.,1.,1.,0.,0.,1.,0.,1.;";
  file_parts f;
  // The pointers are 1 and 3 for the surfaces, 5 and 7 for the curves of group 9, and 11 and 13
  // for those of group 15. In each pair the second curve closes the ring from (0, 1) to (0, 0).
  f.entities = {{128, 0, big_surface},
                {128, 0, small_surface},
                {106, 12, "106,2,4,0.,0.,0.,1.0E10,0.,0.,1.,1.,0.,0.,1.,0.;"},
                {106, 12, "106,2,2,0.,1.,0.,0.,0.,0.;"},
                {402, 7, "402,2,5,7;"},
                {106, 12, "106,2,4,0.,0.,0.,1.,0.,0.,1.,1.,0.,0.,1.,0.;"},
                {106, 12, "106,2,2,0.,1.,0.,0.,0.,0.;"},
                {402, 7, "402,2,11,13;"}};
  const run_result plain = run_parts(f, 1.0);
  EXPECT_EQ(plain.codes(), (std::vector<std::string>{"shad", "crsh", "nurb", "shad", "crsh", "nurb", "shad", "crsh",
                                                     "plgn", "shad", "crsh", "plgn"}));
  // 1.0E10 x 1e300 = 1e310 is beyond the largest double, about 1.8e308, and becomes infinite. A
  // coordinate of 1 becomes 1e300 and stays finite, so the small surface and the second group
  // still go out.
  const run_result huge = run_parts(f, 1e300);
  EXPECT_EQ(huge.status, 0);
  EXPECT_EQ(huge.codes(), (std::vector<std::string>{"shad", "crsh", "nurb", "shad", "crsh", "plgn"}));
  for (const auto& q : huge.host.requests) {
    for (double v : q.doubles) EXPECT_TRUE(std::isfinite(v));
    for (const auto& p : q.points) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
  }
  EXPECT_TRUE(huge.host.breaches.empty());
}

}  // namespace
