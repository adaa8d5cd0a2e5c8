// The recorder against hand-made request sequences: deep copies, answers,
// and every sending rule it checks.
#include "testhost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ostream>
#include <functional>

namespace {

using testhost::recorder;

// Records that live for one test; requests are sent from them.
struct sender {
  // One recorder lives as long as the sender. The rules look back over earlier requests, so the
  // helpers below share this state and the order in which a test calls them matters.
  recorder rec;
  explicit sender(const testhost::options& o = {}) : rec(o) {}

  qlong layer(const char* name) {
    layer_record l;
    // Zeroing clears the pad byte too. A nonzero pad is a breach of its own, so a record with
    // leftover stack bytes would fail tests that expect none.
    std::memset(&l, 0, sizeof l);
    l.name = name;
    l.rgb[0] = 1;
    return rec.request(&l, req::laye);
  }
  // Layer and shader selection share one record shape, so the code alone decides whether the index
  // is checked against the layers (crla) or the shaders (crsh).
  qlong select(qulong code, qlong index) {
    index_record x{index};
    return rec.request(&x, code);
  }
  qlong shader() {
    zul_shader s;
    std::memset(&s, 0, sizeof s);
    s.rgb[0] = 200;
    return rec.request(&s, req::shad);
  }
  qlong shader_name(qlong index, const char* name) {
    shader_name_record s;
    std::memset(&s, 0, sizeof s);
    s.index = index;
    // The copy stops one byte short and the record was zeroed, so the name ends in a NUL even when
    // it is cut. A name without one is a breach, which the rule cases build by hand.
    std::strncpy(s.name, name, sizeof s.name - 1);
    return rec.request(&s, req::shan);
  }
  // A shader word of -1 passes without any shader defined, so tests about other rules can leave it
  // out. Any other value has to name a defined shader.
  qlong polygon(qulong code, std::vector<host_point> pts, qlong shader = -1) {
    polygon_record p;
    std::memset(&p, 0, sizeof p);
    p.npoints = qlong(pts.size());
    p.points = pts.data();
    p.shader = shader;
    return rec.request(&p, code);
  }
  qlong holed(std::vector<qlong> sizes, std::vector<host_point> pts, qlong npoints = -1) {
    holed_polygon_record g;
    std::memset(&g, 0, sizeof g);
    g.ncontours = qlong(sizes.size());
    g.contour_sizes = sizes.data();
    // A negative argument means the real number of points. Zero or more is sent as given, which
    // lets a test claim a count that disagrees with the contour sizes; a negative npoints cannot
    // be sent through this helper.
    g.npoints = npoints >= 0 ? npoints : qlong(pts.size());
    g.points = pts.data();
    g.shader = -1;
    return rec.request(&g, req::gpgn);
  }
  // One face per entry of rings (rings per face), rings of the given sizes.
  qlong polyhedron(std::vector<qlong> rings, std::vector<qlong> ring_sizes, std::vector<qlong> indices,
                   std::size_t npoints, std::vector<qlong>* face_shaders = nullptr) {
    std::vector<host_point> pts(npoints);
    // Point i is (i, i*i, 0), so no two points coincide and a ring can only come back to its start
    // through its indices. Point 3, for example, is written as (3,9,0).
    for (std::size_t i = 0; i < npoints; ++i) pts[i] = host_point{double(i), double(i * i), 0};
    polyhedron_record p;
    std::memset(&p, 0, sizeof p);
    p.nfaces = qlong(rings.size());
    p.rings_per_face = rings.data();
    p.nrings = 0;
    // nrings is summed from rings, not taken from ring_sizes, so the two can be made to disagree:
    // rings {1} with sizes {2, 2} sends nrings=1, and rings {-1} sends nrings=-1.
    for (qlong r : rings) p.nrings += r;
    p.points_per_ring = ring_sizes.data();
    p.nindices = qlong(indices.size());
    p.indices = indices.data();
    p.npoints = qlong(npoints);
    p.points = pts.data();
    // A NULL pointer means that the faces carry no shaders of their own. It is written as
    // face_shaders=NULL and no face shader is checked.
    p.face_shaders = face_shaders ? face_shaders->data() : nullptr;
    return rec.request(&p, req::plyd);
  }
  qlong face_flags(std::vector<std::uint8_t> flags) {
    face_flags_record f{qlong(flags.size()), flags.data()};
    return rec.request(&f, req::plsm);
  }
  // The light is returned rather than sent, so that a test can put the same record into a ligh and
  // the mlgt after it, or change a field before sending.
  light_record make_light(const char* name) {
    light_record l;
    std::memset(&l, 0, sizeof l);
    l.kind = 1;
    std::strncpy(l.name, name, sizeof l.name - 1);
    l.intensity = 0.75;
    return l;
  }
  qlong light(const light_record& l) { return rec.request(&l, req::ligh); }
  qlong factored(const light_record& l, double value) {
    factored_light_record m;
    std::memset(&m, 0, sizeof m);
    m.value = value;
    // The whole light is embedded. The recorder compares it with the ligh sent just before, so a
    // well-formed pair must be built from the same light.
    m.light = l;
    return rec.request(&m, req::mlgt);
  }
  qlong basis() {
    patch_basis_record b;
    std::memset(&b, 0, sizeof b);
    b.u_basis[0] = 1;
    return rec.request(&b, req::base);
  }
  qlong patch(qlong shader = -1) {
    bicubic_patch_record p;
    std::memset(&p, 0, sizeof p);
    p.shader = shader;
    return rec.request(&p, req::patb);
  }
  // Returns a copy, so the list a test holds does not grow when it sends more requests. Call it
  // again after each step that may add a breach.
  std::vector<std::string> breaches() { return rec.result().breaches; }
};

// Four distinct corners, without the first one again at the end: a closed polygon or contour that
// repeats its first point is a breach.
std::vector<host_point> square() { return {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}; }

// Looks for text anywhere inside a breach, so callers give only the telling part of the message.
// Other breaches in the list do no harm, and an empty list gives false.
bool mentions(const std::vector<std::string>& breaches, const std::string& text) {
  for (const std::string& b : breaches)
    if (b.find(text) != std::string::npos) return true;
  return false;
}

// Four doubles per control point, then count plus order knots in each direction. For counts 2 and
// 3 with orders 2 and 2 that is 24 + 4 + 5 = 33.
std::size_t control_and_knots_size(int u_count, int v_count, int u_order, int v_order) {
  return std::size_t(u_count * v_count * 4 + u_count + u_order + v_count + v_order);
}

// Each entry ends in a newline, the last one too. That matches what packing_sink writes after each
// line, so the two texts can be compared whole, and a search can pin a line with newlines on both
// sides.
std::string all(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& x : v) s += x + "\n";
  return s;
}

TEST(TesthostRecorder, WellFormedSequenceHasNoBreachAndIsCopiedDeeply) {
  sender s;
  std::vector<char> name = {'w', 'a', 'l', 'l', 's', '\0'};
  EXPECT_EQ(s.layer(name.data()), 0);
  name[0] = 'X';  // the host keeps its own copy
  s.select(req::crla, 0);
  s.shader();
  // The name must follow its shad directly and carry that shader's number, here 0. Putting the
  // crsh selection below between the two would be a breach.
  s.shader_name(0, "red");
  s.select(req::crsh, 0);
  std::vector<host_point> tri = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  s.polygon(req::plgn, tri, 0);
  tri[0].x = 99;
  s.polygon(req::plin, {{0, 0, 0}, {1, 1, 1}, {0, 0, 0}});  // an open polyline may come back
  s.holed({4}, square());
  s.holed({4, 3}, {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {1, 1, 0}, {2, 1, 0}, {1, 2, 0}});
  s.polyhedron({1}, {4}, {0, 1, 2, 3}, 4);
  // Two flags, because the next request must be a plyd with two faces. Any request put between
  // these two would break the rule.
  s.face_flags({1, 0});
  std::vector<qlong> shaders = {0, 0};
  // Face 0 has one ring and face 1 has two, so there are three rings. Their sizes 3 + 4 + 3 match
  // the ten indices, which split into 0,1,2 then 0,1,2,3 then 4,5,6, all below the 7 points.
  s.polyhedron({1, 2}, {3, 4, 3}, {0, 1, 2, 0, 1, 2, 3, 4, 5, 6}, 7, &shaders);
  const light_record l = s.make_light("lamp");
  s.light(l);
  s.factored(l, 0.5);
  s.basis();
  s.patch(0);
  error_record e{6};
  s.rec.request(&e, req::err_);
  s.rec.finish();
  EXPECT_TRUE(s.breaches().empty()) << all(s.breaches());

  const auto& r = s.rec.result();
  // The count and the positions used below follow the order of the calls above: request 0 is the
  // layer and request 5 the first polygon. A request added in between shifts them.
  ASSERT_EQ(r.requests.size(), 17u);
  EXPECT_EQ(r.requests[0].name, "walls");
  EXPECT_EQ(r.requests[0].line, "laye name=\"walls\" rgb=(1,0,0)");
  ASSERT_EQ(r.requests[5].points.size(), 3u);
  EXPECT_EQ(r.requests[5].points[0].x, 0.0);
  EXPECT_EQ(r.requests[5].line, "plgn npoints=3 points=[(0,0,0),(1,0,0),(0,1,0)] shader=0");
  const auto plyd = r.of("plyd");
  ASSERT_EQ(plyd.size(), 2u);
  EXPECT_EQ(plyd[0]->line,
            "plyd nfaces=1 rings_per_face=[1] nrings=1 points_per_ring=[4] nindices=4 indices=[0,1,2,3] "
            "npoints=4 points=[(0,0,0),(1,1,0),(2,4,0),(3,9,0)] flags=0 face_shaders=NULL");
  EXPECT_EQ(plyd[1]->rings_per_face, (std::vector<qlong>{1, 2}));
  EXPECT_EQ(plyd[1]->counts, (std::vector<qlong>{3, 4, 3}));
  EXPECT_EQ(plyd[1]->face_shaders, shaders);
  EXPECT_EQ(r.of("plsm")[0]->face_flags, (std::vector<unsigned char>{1, 0}));
  EXPECT_EQ(r.of("gpgn")[1]->counts, (std::vector<qlong>{4, 3}));
  EXPECT_EQ(r.of("mlgt")[0]->name, "lamp");
  // The code is four characters with a trailing space, so two spaces stand before the first field.
  EXPECT_EQ(r.of("err ")[0]->line, "err  code=6");
  // With no breach and no progress report, the transcript holds one line per request and finish()
  // adds nothing.
  EXPECT_EQ(r.transcript.size(), 17u);
}

// Requests of every kind, well formed and not.
void send_every_kind(sender& s) {
  // The quotes and the byte 0x7F bring characters into the transcript that cannot simply stand
  // inside a quoted name.
  s.layer("a \"b\"\x7F");
  s.shader();
  s.shader_name(0, "red");
  s.holed({4, 3}, {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {1, 1, 0}, {2, 1, 0}, {1, 2, 0}});
  // The sizes add up to 3 against 4 points, and one of them is negative. The next call instead has
  // a single contour of 5 that reaches past its 4 points.
  s.holed({4, -1}, square());
  s.holed({5}, square(), 4);
  // Three flags before a plyd of two faces, so the pair disagrees.
  s.face_flags({1, 0, 7});
  std::vector<qlong> shaders = {0, 3};
  // Two faults in one request: only shader 0 is defined, so face shader 3 names nothing, and index
  // 9 is beyond the 7 points.
  s.polyhedron({1, 2}, {3, 4, 3}, {0, 1, 2, 0, 1, 2, 3, 4, 5, 9}, 7, &shaders);
  s.polyhedron({1}, {4}, {0, 1, 2, 0}, 4);
  s.polyhedron({-1}, {4}, {0, 1, 2, 3}, 4);
  const light_record l = s.make_light("lamp");
  s.light(l);
  s.factored(l, 0.5);
  // Sent once before the basis and once after it, so that the same request appears with and
  // without the breach.
  s.patch();
  s.basis();
  s.patch(0);
  // 2 by 3 control points of four doubles each, with 2 + 2 knots in u and 3 + 2 in v.
  std::vector<double> control(2 * 3 * 4, 0.25), u_knots = {0, 0, 1, 1}, v_knots = {0, 0, 0.5, 1, 1};
  // Element 5 is the second value of the second control point. One third needs all its digits to
  // read back, which shows that the number is not rounded in the line.
  control[5] = 1.0 / 3;
  nurbs_record n{2, 2, 2, 3, control.data(), u_knots.data(), v_knots.data(), 0};
  s.rec.request(&n, req::nurb);
  // Same arrays, but u_count is -2, so sizes worked out from the counts cannot be used to read
  // them.
  nurbs_record bad{2, 2, -2, 3, control.data(), u_knots.data(), v_knots.data(), 0};
  s.rec.request(&bad, req::nurb);
  quadric_surface_record q;
  std::memset(&q, 0, sizeof q);
  q.point[1] = host_point{1, 2, 3};
  q.matrix[0] = q.matrix[5] = 1.5;
  q.reserved[3] = 1;
  s.rec.request(&q, req::sphm);
  camera_record c;
  std::memset(&c, 0, sizeof c);
  c.eye = host_point{0.1, 0.2, 0.3};
  s.rec.request(&c, req::came);
}

// Requests of every kind, well formed and not: without kept records the
// recorder reads the arrays in place; its lines and breaches are the same.
TEST(TesthostRecorder, SameLinesWhetherRecordsAreKeptOrNot) {
  // Returns the result by value because the sender, and the recorder in it, end with the lambda.
  auto run = [](bool keep) {
    testhost::options o;
    o.keep_records = keep;
    sender s(o);
    send_every_kind(s);
    s.rec.finish();
    return s.rec.result();
  };
  const auto kept = run(true), not_kept = run(false);
  // Comparing the two breach lists would prove little if both were empty, so this makes sure that
  // the sequence did break rules.
  EXPECT_FALSE(kept.breaches.empty());
  EXPECT_EQ(kept.breaches, not_kept.breaches);
  EXPECT_EQ(kept.transcript, not_kept.transcript);
  // This sequence sends no progress and allocates nothing, so each transcript line is either a
  // request or a breach, and what remains after taking away the breaches is the number of
  // requests.
  ASSERT_EQ(kept.requests.size(), kept.transcript.size() - kept.breaches.size());
  for (std::size_t i = 0; i < kept.requests.size(); ++i)
    EXPECT_NE(std::find(kept.transcript.begin(), kept.transcript.end(), kept.requests[i].line), kept.transcript.end());
  EXPECT_TRUE(not_kept.requests.empty());
  const auto nurb = kept.of("nurb");
  ASSERT_EQ(nurb.size(), 2u);
  EXPECT_EQ(nurb[0]->doubles.size(), control_and_knots_size(2, 3, 2, 2));
  // The line starts with the code and a space, so the first field must be found at position 4 + 1
  // = 5.
  EXPECT_EQ(nurb[0]->line.find("u_order=2 v_order=2 u_count=2 v_count=3 points=[(0.25,0.25,0.25,0.25),"
                               "(0.25,0.3333333333333333,0.25,0.25)"),
            std::string("nurb").size() + 1);
}

// Without kept records the rules still hold across requests (the defined
// numbers and the last request are kept), and a breach line follows the
// line of the request that broke the rule.
TEST(TesthostRecorder, RulesWithoutKeptRecords) {
  testhost::options o;
  o.keep_records = false;
  sender s(o);
  s.shader();
  s.select(req::crsh, 0);
  // Only shader 0 exists, so this is the first breach. The polygon below repeats its first point
  // and gives the second.
  s.select(req::crsh, 1);
  s.polygon(req::plgn, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}});
  const auto& r = s.rec.result();
  EXPECT_TRUE(r.requests.empty());
  EXPECT_EQ(r.request_count, 4u);
  ASSERT_EQ(r.breaches.size(), 2u);
  // Four request lines plus two breach lines. Each breach stands directly after its request, which
  // puts them at positions 3 and 5.
  ASSERT_EQ(r.transcript.size(), 6u);
  EXPECT_EQ(r.transcript[2], "crsh index=1");
  EXPECT_EQ(r.transcript[3], "breach " + r.breaches[0]);
  EXPECT_EQ(r.transcript[4].rfind("plgn npoints=4 ", 0), 0u);
  EXPECT_EQ(r.transcript[5], "breach " + r.breaches[1]);
}

// With packed numbers a sink receives the coordinates of point lists packed;
// written out they give the same lines, the numbers reading back exactly.
TEST(TesthostRecorder, PackedNumbersUnpackToTheSameLines) {
  struct collect : testhost::line_sink {
    // Packed lines are raw bytes and may contain zeros, so the string is built from the size and
    // not up to a NUL.
    void line(const char* text, std::size_t size) override { lines.emplace_back(text, size); }
    std::vector<std::string> lines;
  };
  // Values that are easy to lose: a third with all its digits, a very small and a very large
  // exponent, negative zero and the smallest positive double. 100000 and 99999 sit on either side
  // of the switch to exponent form, written as 1e+05 and 99999.
  const std::vector<host_point> pts = {{0.1, -2.5e-300, 1.0 / 3}, {1e21, -0.0, 5e-324}, {100000, 99999, 0}};
  // Many points, written in batches: every byte of a batch's room is used.
  std::vector<host_point> many(1000, host_point{1.0 / 3, -2.0 / 3, 0.1});
  collect plain, packed;
  testhost::options o;
  o.keep_records = false;
  o.keep_transcript = false;
  o.sink = &plain;
  sender a(o);
  a.polygon(req::plin, pts);
  a.polygon(req::plin, many);
  // The second sender gets the same options with another sink and packing turned on. The first one
  // has sent its requests by now, so each sink holds the lines of one sender only.
  o.sink = &packed;
  o.packed_numbers = true;
  sender b(o);
  b.polygon(req::plin, pts);
  b.polygon(req::plin, many);
  ASSERT_EQ(plain.lines.size(), 2u);
  ASSERT_EQ(packed.lines.size(), 2u);
  std::string unpacked_many;
  testhost::unpack_numbers(packed.lines[1].data(), packed.lines[1].size(), unpacked_many);
  EXPECT_EQ(unpacked_many, plain.lines[1]);
  // Shows that packing really took place; without it the comparison after unpacking would also
  // pass for two plain lines.
  EXPECT_NE(packed.lines[0], plain.lines[0]);
  std::string unpacked;
  testhost::unpack_numbers(packed.lines[0].data(), packed.lines[0].size(), unpacked);
  EXPECT_EQ(unpacked, plain.lines[0]);
  EXPECT_EQ(plain.lines[0],
            "plin npoints=3 points=[(0.1,-2.5e-300,0.3333333333333333),(1e+21,-0,5e-324),(1e+05,99999,0)] "
            "shader=-1");
}

// One way to break a rule: send produces the requests on a fresh sender, and the title becomes
// both the message on failure and, through case_name, the name of the test.
struct rule_case {
  const char* title;
  std::function<void(sender&)> send;
  const char* breach;  // text that one breach must hold
};

class TesthostRecorderRule : public ::testing::TestWithParam<rule_case> {};

TEST_P(TesthostRecorderRule, IsReported) {
  sender s;
  GetParam().send(s);
  // A plsm with nothing after it can only be reported once the sequence ends, so finish() has to
  // come before the breaches are read.
  s.rec.finish();
  EXPECT_TRUE(mentions(s.breaches(), GetParam().breach)) << GetParam().title << "\n" << all(s.breaches());
  // Every breach also stands in the transcript.
  int lines = 0;
  // rfind with position 0 matches only at the start of the line, and the comparison adds 1 or 0.
  for (const std::string& t : s.rec.result().transcript) lines += t.rfind("breach ", 0) == 0;
  EXPECT_EQ(std::size_t(lines), s.breaches().size());
}

// The table feeds two tests: the parameterized one below, and the one that compares the packed
// short way with the plain transcript. Titles must stay distinct once reduced to letters and
// digits: "shader word 2" beside "shader word -2" would give ShaderWord2 twice.
const rule_case rule_cases[] = {
    {"layer selected before it is defined", [](sender& s) { s.select(req::crla, 0); }, "names no defined layer"},
    {"second layer selected, one defined",
     [](sender& s) {
       s.layer("0");
       s.select(req::crla, 1);
     },
     "names no defined layer"},
    {"shader selected before definition", [](sender& s) { s.select(req::crsh, 0); }, "names no defined shader"},
    {"negative shader index",
     [](sender& s) {
       // A shader is defined first, so the index itself is at fault. The -1 that a polygon may
       // carry as its shader word is not accepted for a selection.
       s.shader();
       s.select(req::crsh, -1);
     },
     "names no defined shader"},
    {"shader word beyond the shaders", [](sender& s) { s.polygon(req::plgn, square(), 1); },
     "shader word 1 names no defined shader"},
    {"shader word -2", [](sender& s) { s.polygon(req::plin, square(), -2); }, "shader word -2"},
    {"shan without its shad",
     [](sender& s) {
       s.shader();
       // The selection stands between the shad and its name, and that alone makes the name come
       // too late.
       s.select(req::crsh, 0);
       s.shader_name(0, "x");
     },
     "not right after a \"shad\""},
    {"shan with another shader's number",
     [](sender& s) {
       s.shader();
       // The second shad takes number 1, so a name for 0 follows a shad but not the right one.
       s.shader();
       s.shader_name(0, "x");
     },
     "not that of the shader just defined"},
    {"closed polygon repeats its first point",
     [](sender& s) { s.polygon(req::plgn, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}}); },
     "repeats its first point"},
    {"gpgn hole repeats its first point",
     [](sender& s) { s.holed({3, 3}, {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {1, 1, 0}, {2, 1, 0}, {1, 1, 0}}); },
     "contour 1 repeats its first point"},
    {"gpgn npoints not the sum", [](sender& s) { s.holed({4, 2}, square(), 4); }, "is not the sum of contour_sizes"},
    {"gpgn without contours", [](sender& s) { s.holed({}, {}, 0); }, "no contour"},
    {"gpgn absurd npoints", [](sender& s) { s.holed({4}, square(), 0x7FFFFFFF); }, "is absurd"},
    {"plyd index outside the points", [](sender& s) { s.polyhedron({1}, {4}, {0, 1, 2, 4}, 4); },
     "index 4 at 3 is outside the 4 points"},
    {"plyd negative index", [](sender& s) { s.polyhedron({1}, {3}, {0, -1, 2}, 4); }, "index -1"},
    {"plyd nindices not the sum", [](sender& s) { s.polyhedron({1}, {3}, {0, 1, 2, 3}, 4); },
     "is not the sum of points_per_ring"},
    {"plyd ring repeats its first index", [](sender& s) { s.polyhedron({1}, {4}, {0, 1, 2, 0}, 4); },
     "ring 0 repeats its first point"},
    {"plyd face shader undefined",
     [](sender& s) {
       std::vector<qlong> fs = {0};
       s.polyhedron({1}, {3}, {0, 1, 2}, 3, &fs);
     },
     "face shader 0 names no defined shader"},
    {"plyd face shader -1 is not a shader number",
     [](sender& s) {
       // Shader 0 exists, so the breach comes from the -1 alone: a face has no such way to say
       // that it has no shader, unlike a polygon's shader word.
       s.shader();
       std::vector<qlong> fs = {-1};
       s.polyhedron({1}, {3}, {0, 1, 2}, 3, &fs);
     },
     "face shader -1"},
    {"plsm followed by something else",
     [](sender& s) {
       s.face_flags({1});
       s.polygon(req::plgn, square());
     },
     "not followed by its \"plyd\""},
    {"plsm at the very end", [](sender& s) { s.face_flags({1}); }, "has no \"plyd\" after it"},
    {"plsm for another number of faces",
     [](sender& s) {
       s.face_flags({1, 1});
       s.polyhedron({1}, {3}, {0, 1, 2}, 3);
     },
     "has 2 faces, not 1"},
    {"mlgt without ligh", [](sender& s) { s.factored(s.make_light("a"), 1); }, "not right after a \"ligh\""},
    {"mlgt with another light",
     [](sender& s) {
       s.light(s.make_light("a"));
       s.factored(s.make_light("b"), 1);
     },
     "differs from the \"ligh\" just sent"},
    {"patb without base", [](sender& s) { s.patch(); }, "no \"base\" before it"},
    {"laye pad byte set",
     [](sender& s) {
       layer_record l;
       std::memset(&l, 0, sizeof l);
       l.name = "a";
       // Set after the zeroing, so this is the only byte that differs from a clean record. The
       // helper layer() cannot send this, since it clears the pad.
       l.pad = 7;
       s.rec.request(&l, req::laye);
     },
     "pad byte not zero"},
    {"shad pad byte set",
     [](sender& s) {
       zul_shader z;
       std::memset(&z, 0, sizeof z);
       z.pad = 1;
       s.rec.request(&z, req::shad);
     },
     "pad byte not zero"},
    {"camera reserved bytes set",
     [](sender& s) {
       camera_record c;
       std::memset(&c, 0, sizeof c);
       c.reserved[11] = 1;
       s.rec.request(&c, req::came);
     },
     "reserved bytes not zero"},
    {"quadric reserved tail set",
     [](sender& s) {
       quadric_surface_record q;
       std::memset(&q, 0, sizeof q);
       // Zero would name shader 0, which is not defined here, and add a breach that has nothing to
       // do with the reserved bytes.
       q.shader = -1;
       q.reserved2[3] = 9;
       s.rec.request(&q, req::torm);
     },
     "reserved bytes at the end not zero"},
    {"light reserved bytes set",
     [](sender& s) {
       light_record l = s.make_light("a");
       l.reserved[0] = 1;
       s.light(l);
     },
     "reserved bytes not zero"},
    {"shan name fills its field",
     [](sender& s) {
       // The name needs its shad just before it, so that the unterminated name is the only thing
       // wrong.
       s.shader();
       shader_name_record n;
       n.index = 0;
       // Fills the field to its last byte, leaving no NUL. Whoever reads the name must stop at the
       // size of the field, not search on for an end.
       std::memset(n.name, 'a', sizeof n.name);
       s.rec.request(&n, req::shan);
     },
     "no NUL inside it"},
    {"camera name fills its field",
     [](sender& s) {
       camera_record c;
       std::memset(&c, 0, sizeof c);
       std::memset(c.name, 'c', sizeof c.name);
       s.rec.request(&c, req::came);
     },
     "no NUL inside it"},
    {"negative npoints", [](sender& s) {
       polygon_record p{-3, nullptr, -1};
       s.rec.request(&p, req::plgn);
     },
     "npoints -3 is negative"},
    {"NULL points with a count",
     [](sender& s) {
       // The count of 3 is plausible, so the missing array is what gets reported. The edge values
       // further down send a NULL pointer with a count of 0.
       polygon_record p{3, nullptr, -1};
       s.rec.request(&p, req::plin);
     },
     "NULL points"},
    {"NULL record", [](sender& s) { s.rec.request(nullptr, req::plgn); }, "NULL record"},
    {"unknown code", [](sender& s) {
       index_record x{0};
       s.rec.request(&x, four_cc("zzzz"));
     },
     "unknown request code \"zzzz\""},
    {"layer without a name",
     [](sender& s) {
       layer_record l;
       std::memset(&l, 0, sizeof l);
       s.rec.request(&l, req::laye);
     },
     "NULL layer name"},
    {"progress outside 0 to 100", [](sender& s) { s.rec.progress(101); }, "outside 0 to 100"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// rule_case. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const rule_case& c, std::ostream* os) { *os << c.title; }

// GoogleTest allows only letters, digits and underscores in these names and wants them unique.
// Other characters are dropped and the next letter is raised: "mlgt without ligh" becomes
// MlgtWithoutLigh.
std::string case_name(const ::testing::TestParamInfo<rule_case>& info) {
  std::string name;
  bool upper = true;
  for (const char* p = info.param.title; *p; ++p) {
    // The cast matters where char is signed: a negative value other than EOF is undefined
    // behaviour for isalnum and toupper.
    if (std::isalnum(static_cast<unsigned char>(*p))) {
      name += upper ? char(std::toupper(static_cast<unsigned char>(*p))) : *p;
      upper = false;
    } else {
      upper = true;
    }
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Rules, TesthostRecorderRule, ::testing::ValuesIn(rule_cases), case_name);

// Counts that cannot be right are refused before anything is read through
// the record's pointers (which here point nowhere).
TEST(TesthostRecorder, AbsurdCountsAreNotCopied) {
  sender s;
  auto* nowhere = reinterpret_cast<host_point*>(std::uintptr_t(16));
  polygon_record p{60000000, nowhere, -1};
  s.rec.request(&p, req::plgn);
  polyhedron_record y;
  std::memset(&y, 0, sizeof y);
  // One face is a believable count, yet its array points nowhere as well. The other counts must
  // therefore be judged before the first array is read, not each one just before its own.
  y.nfaces = 1;
  y.rings_per_face = reinterpret_cast<qlong*>(std::uintptr_t(16));
  y.nrings = 0x7FFFFFFF;
  y.nindices = -5;
  y.npoints = 0;
  s.rec.request(&y, req::plyd);
  nurbs_record n;
  std::memset(&n, 0, sizeof n);
  n.u_order = n.v_order = 4;
  // Each count alone looks possible; only the product 20000 * 20000 * 4 is absurd, so the check
  // has to be made on the total.
  n.u_count = n.v_count = 20000;  // 1.6 billion doubles
  n.points = reinterpret_cast<double*>(std::uintptr_t(16));
  s.rec.request(&n, req::nurb);
  const auto& r = s.rec.result();
  ASSERT_EQ(r.requests.size(), 3u);
  // A refused record is still kept and still gets its line. Only its arrays are left out, and
  // copied tells a reader that they are not there.
  for (const auto& q : r.requests) EXPECT_FALSE(q.copied) << q.line;
  EXPECT_TRUE(mentions(r.breaches, "npoints 60000000 is absurd"));
  EXPECT_TRUE(mentions(r.breaches, "nrings 2147483647 is absurd"));
  EXPECT_TRUE(mentions(r.breaches, "nindices -5 is negative"));
  EXPECT_TRUE(mentions(r.breaches, "doubles is absurd"));
}

TEST(TesthostRecorder, NurbsCopiesPointsThenKnots) {
  sender s;
  s.shader();
  std::vector<double> pts(2 * 2 * 4);
  for (std::size_t i = 0; i < pts.size(); ++i) pts[i] = double(i);
  std::vector<double> uk = {0, 0, 1, 1}, vk = {0, 0, 1, 1};
  nurbs_record n{2, 2, 2, 2, pts.data(), uk.data(), vk.data(), 0};
  s.rec.request(&n, req::nurb);
  // Request 0 is the shader, defined so that the surface's shader word 0 names something.
  const auto& r = s.rec.result().requests.at(1);
  ASSERT_TRUE(r.copied);
  // 16 control values, then 4 knots for u and 4 for v in one array. Position 15 is the last
  // control value, 16 the first u knot and 18 the third, which is 1.
  ASSERT_EQ(r.doubles.size(), 24u);
  EXPECT_EQ(r.doubles[15], 15.0);
  EXPECT_EQ(r.doubles[16], 0.0);
  EXPECT_EQ(r.doubles[18], 1.0);
  EXPECT_EQ(r.line,
            "nurb u_order=2 v_order=2 u_count=2 v_count=2 points=[(0,1,2,3),(4,5,6,7),(8,9,10,11),(12,13,14,15)] "
            "u_knots=[0,0,1,1] v_knots=[0,0,1,1] shader=0");
  EXPECT_TRUE(s.breaches().empty()) << all(s.breaches());
}

// Builds one of two layouts. With a texture, first_layer leads to texture and from there to
// colour; without one it leads straight to colour. The pointers lead into the record itself, so a
// copy of it needs them set again.
material_record gsr_material(bool textured) {
  material_record m;
  std::memset(&m, 0, sizeof m);
  m.one_a = m.one_b = 1.0;
  if (textured) std::strcpy(m.texture_name, "brick");
  m.texture.kind = 2;
  m.texture.next = textured ? &m.colour : nullptr;
  // Both arms are cast to void pointers because the two layers are of different types and the
  // conditional needs a common one.
  m.first_layer = textured ? static_cast<void*>(&m.texture) : static_cast<void*>(&m.colour);
  m.colour.kind = 1;
  m.colour.rgb[0] = m.colour.rgb[1] = m.colour.rgb[2] = 150;
  return m;
}

TEST(TesthostRecorder, MaterialsAndTheirNumbersAsShaderWords) {
  sender s;
  material_record a = gsr_material(true);
  a.first_layer = &a.texture;  // the copy's pointers must point into itself
  a.texture.next = &a.colour;
  s.rec.request(&a, req::mate);
  material_record b = gsr_material(false);
  b.first_layer = &b.colour;
  s.rec.request(&b, req::mate);
  std::vector<qlong> sizes = {4};
  std::vector<host_point> pts = square();
  // No shad was sent, so this passes only because the two materials above took the numbers 0 and
  // 1, which a shader word may name.
  holed_polygon_record g{1, sizes.data(), 4, pts.data(), 0, 1};
  s.rec.request(&g, req::gpgn);
  EXPECT_TRUE(s.breaches().empty()) << all(s.breaches());
  const auto& r = s.rec.result().requests;
  EXPECT_EQ(r[0].name, "brick");
  EXPECT_NE(r[0].line.find(" first_layer=texture "), std::string::npos);
  EXPECT_NE(r[0].line.find(" texture.next=colour "), std::string::npos);
  EXPECT_NE(r[1].line.find(" first_layer=colour "), std::string::npos);
  EXPECT_NE(r[1].line.find("colour.rgb=[(150,150,150),"), std::string::npos);

  material_record c = gsr_material(false);
  // The address is valid but lies in another record. It must be recognised by comparing it with
  // the record's own two layers.
  c.first_layer = &a.colour;  // another record's layer
  c.texture.pad1[2] = 1;
  s.rec.request(&c, req::mate);
  EXPECT_TRUE(mentions(s.breaches(), "first_layer points to neither of its layers"));
  EXPECT_TRUE(mentions(s.breaches(), "texture layer pad bytes 433 to 439 not zero"));
}

TEST(TesthostRecorder, AnswersByCodeAndCallNumber) {
  testhost::options o;
  // The inner key is the number of the call with that code, counted from 1, and 0 stands for the
  // calls without an entry of their own. So the second plgn is answered 7 and the others 0, while
  // both shad requests get 3.
  o.request_answers["plgn"][2] = 7;
  o.request_answers["shad"][0] = 3;
  o.progress_answers[0] = 1;
  // The entry for call 2 wins over the general one, even though its answer is 0: three reports are
  // answered 1, 0, 1.
  o.progress_answers[2] = 0;
  sender s(o);
  EXPECT_EQ(s.polygon(req::plgn, square()), 0);
  EXPECT_EQ(s.polygon(req::plgn, square()), 7);
  EXPECT_EQ(s.polygon(req::plgn, square()), 0);
  EXPECT_EQ(s.shader(), 3);
  EXPECT_EQ(s.shader(), 3);
  EXPECT_EQ(s.rec.progress(10), 1);
  EXPECT_EQ(s.rec.progress(20), 0);
  EXPECT_EQ(s.rec.progress(30), 1);
  const auto& r = s.rec.result();
  EXPECT_EQ(r.requests[1].answer, 7);
  EXPECT_NE(r.requests[1].line.find(" answer=7"), std::string::npos);
  // An answer of 0 is left out of the line, so ordinary requests read the same whether or not
  // answers are scripted.
  EXPECT_EQ(r.requests[0].line.find("answer"), std::string::npos);
  EXPECT_EQ(r.progress, (std::vector<qlong>{10, 20, 30}));
  EXPECT_EQ(r.transcript.back(), "progress 30 answer=1");
  EXPECT_TRUE(s.breaches().empty()) << all(s.breaches());
}

TEST(TesthostRecorder, MlgtAfterRefusedLightIsABreach) {
  testhost::options o;
  o.request_answers["ligh"][0] = 1;
  sender s(o);
  const light_record l = s.make_light("a");
  EXPECT_EQ(s.light(l), 1);
  // The light is the very one just sent, so the refusal alone is what makes this a breach.
  s.factored(l, 1);
  EXPECT_TRUE(mentions(s.breaches(), "after a refused \"ligh\""));
}

TEST(TesthostRecorder, RefusedPlsmWaitsForNoPlyd) {
  testhost::options o;
  // Refuses only the first plsm. The polygon after it is then allowed, while the second plsm is
  // accepted and still waits for its plyd when finish() is called.
  o.request_answers["plsm"][1] = 1;
  sender s(o);
  EXPECT_EQ(s.face_flags({1}), 1);
  s.polygon(req::plgn, square());
  EXPECT_EQ(s.face_flags({1}), 0);
  s.rec.finish();
  // Exactly one, because a breach for the refused plsm would make it two.
  EXPECT_EQ(s.breaches().size(), 1u);
  EXPECT_TRUE(mentions(s.breaches(), "has no \"plyd\" after it"));
}

TEST(TesthostRecorder, AllocateGivesFilledHostMemoryOrNull) {
  sender s;
  auto* p = static_cast<unsigned char*>(s.rec.allocate(280));
  ASSERT_NE(p, nullptr);
  // Not cleared: a sender that does not clear its record shows in the pad checks.
  EXPECT_EQ(p[279], 0xCD);
  auto* q = static_cast<quadric_surface_record*>(s.rec.allocate(sizeof(quadric_surface_record)));
  ASSERT_NE(q, nullptr);
  // Only the shader word is set, so the reserved bytes keep the fill of 0xCD and must be reported.
  q->shader = -1;
  s.rec.request(q, req::sphm);
  EXPECT_TRUE(mentions(s.breaches(), "reserved bytes not zero"));
  EXPECT_EQ(s.rec.allocate(-1), nullptr);
  testhost::options o;
  o.allocate_fails = true;
  sender f(o);
  EXPECT_EQ(f.rec.allocate(16), nullptr);
  EXPECT_EQ(f.rec.result().transcript.back(), "allocate 16 NULL");
}

// The requests that send_every_kind lacks: materials of both layouts and a
// foreign layer, a layer without a name, a NULL record, an unknown code,
// refused requests, every quadric, an error record.
void send_the_rest(sender& s) {
  material_record a = gsr_material(true), b = gsr_material(false), c = gsr_material(false);
  c.first_layer = &a.colour;
  std::strcpy(c.text, "tab\there");
  // The list holds pointers, so the records themselves are sent and the addresses inside them keep
  // their meaning. A list of records would send copies.
  for (material_record* m : {&a, &b, &c}) s.rec.request(m, req::mate);
  // An empty name and the NULL name sent next are different cases and must stay apart in the
  // output.
  s.layer("");
  layer_record unnamed;
  std::memset(&unnamed, 0, sizeof unnamed);
  s.rec.request(&unnamed, req::laye);
  s.rec.request(nullptr, req::plgn);
  const index_record x{0};
  // None of the four bytes of this code is printable, so the transcript has to write them as
  // escapes.
  s.rec.request(&x, 0x01020304u);
  s.select(req::crla, 1);
  s.select(req::crsh, -1);
  s.polygon(req::plgn, square(), 0);  // refused: answered 3
  s.polygon(req::plin, {});
  quadric_surface_record q;
  std::memset(&q, 0, sizeof q);
  q.sweep = 0.5;
  q.radius = 1e-7;
  q.shader = -1;
  // One record serves for the six codes, so these lines differ only in what depends on the code.
  for (qulong code : {req::sphm, req::cylm, req::conm, req::hypm, req::parm, req::torm}) s.rec.request(&q, code);
  const error_record e{6};
  s.rec.request(&e, req::err_);
}

// A sink that packs: it may lend its buffer (in blocks of `limit` bytes) or
// take each line whole.
struct packing_sink : testhost::line_sink {
  explicit packing_sink(std::size_t lend_limit) : limit(lend_limit) {}
  // Lines given whole go where the lent buffer's lines go, in order.
  void line(const char* text, std::size_t size) override {
    // A limit of 0 means that no buffer was lent, so there is nothing waiting in the block and the
    // line can go straight to the result.
    if (!limit) {
      packed.append(text, size);
      packed += '\n';
      return;
    }
    // Earlier lines may still wait in the block. Appending to packed directly would put this line
    // ahead of them.
    block.append(text, size);
    block.append('\n');
    if (block.size() >= limit) line_buffer_full();
  }
  // Returning NULL is how a sink declines to lend a buffer; the recorder then hands over whole
  // lines through line().
  testhost::text_buffer* line_buffer() override { return limit ? &block : nullptr; }
  std::size_t line_buffer_limit() const override { return limit; }
  void line_buffer_full() override {
    ++handed_back;
    flush();
  }
  void flush() {
    packed.append(block.data(), block.size());
    // The block must be empty before the recorder goes on writing into it, or the same lines would
    // be appended to packed again with the next flush.
    block.clear();
  }
  std::string written() {
    // The last lines rarely fill a block, so without this flush the end of the output would be
    // missing.
    flush();
    std::string text;
    testhost::unpack_numbers(packed.data(), packed.size(), text);
    return text;
  }
  std::size_t limit;
  testhost::text_buffer block;
  std::string packed;
  std::size_t handed_back = 0;  // times the buffer was full
};

// Packed, a request travels as its record and arrays and is written out as
// text elsewhere: the same lines, whether the sink lends its buffer or not.
// Options that pack every request into `sink`'s lent block and keep nothing
// else, over `base`.
testhost::options packed_into(testhost::line_sink* sink, testhost::options base = {}) {
  base.keep_records = false;
  base.keep_transcript = false;
  base.sink = sink;
  base.packed_numbers = true;
  return base;
}

TEST(TesthostRecorder, PackedRequestsOfEveryKindWriteOutTheSameLines) {
  testhost::options o;
  // The NULL record sent as plgn counts as call 1, so this answer goes to the square polygon after
  // it.
  o.request_answers["plgn"][2] = 3;
  o.request_answers["ligh"][0] = 1;
  auto run = [&](testhost::options opts) {
    sender s(opts);
    send_every_kind(s);
    send_the_rest(s);
    s.rec.finish();
    return s.rec.result();
  };
  const testhost::import_result plain = run(o);
  const std::string expected = all(plain.transcript);
  // These checks make sure that the plain transcript really holds the unusual lines. If a sender
  // stopped producing one, the comparison below would still pass but cover less.
  ASSERT_NE(expected.find(" answer=3\n"), std::string::npos);
  ASSERT_NE(expected.find("\nmate byte0=0 "), std::string::npos);
  ASSERT_NE(expected.find(" first_layer=foreign "), std::string::npos);
  ASSERT_NE(expected.find("\nlaye name=NULL "), std::string::npos);
  ASSERT_NE(expected.find("\nplgn record=NULL\n"), std::string::npos);
  ASSERT_NE(expected.find("\n\"\\x01\\x02\\x03\\x04\"\n"), std::string::npos);
  // No lent buffer, a buffer handed back after each line, one that fills now and then, and one far
  // larger than a line.
  for (std::size_t limit : {std::size_t(0), std::size_t(1), std::size_t(100), std::size_t(1) << 20}) {
    SCOPED_TRACE(limit);
    packing_sink sink(limit);
    const testhost::options packed = packed_into(&sink, o);
    const testhost::import_result r = run(packed);
    EXPECT_EQ(r.breaches, plain.breaches);
    EXPECT_EQ(sink.written(), expected);
    // The mark shows that requests travelled packed; lines sent as plain text would give the same
    // output after unpacking.
    EXPECT_NE(sink.packed.find(testhost::request_mark), std::string::npos);
    // The recorder hands the buffer back as soon as it holds the limit:
    // with a limit of 1 byte, after every line.
    if (limit == 1) {
      EXPECT_EQ(sink.handed_back, plain.transcript.size());
    }
  }
}

// A packed request cut short, or with counts that do not fit, is not
// written out: its bytes stay as they are and nothing is read past them.
TEST(TesthostRecorder, BrokenPackedRequestsStayAsTheyAre) {
  struct collect : testhost::line_sink {
    void line(const char* text, std::size_t size) override { lines.emplace_back(text, size); }
    std::vector<std::string> lines;
  };
  collect sink;
  const testhost::options o = packed_into(&sink);
  sender s(o);
  // With shader 0 defined below, the face shader is valid and the plyd is well formed, with all of
  // its arrays present.
  std::vector<qlong> shaders = {0};
  s.shader();
  s.polyhedron({1}, {3}, {0, 1, 2}, 3, &shaders);
  ASSERT_EQ(sink.lines.size(), 2u);
  const std::string whole = sink.lines[1];
  std::string text;
  testhost::unpack_numbers(whole.data(), whole.size(), text);
  // The uncut request must unpack first; otherwise the checks below would also pass for bytes that
  // were never readable.
  ASSERT_EQ(text.rfind("plyd nfaces=1 rings_per_face=[1] ", 0), 0u);
  for (std::size_t cut = 1; cut < whole.size(); cut += 3) {
    SCOPED_TRACE(cut);
    // A copy of its own size, so that a read past it shows under ASan.
    std::vector<char> part(whole.begin(), whole.begin() + std::ptrdiff_t(cut));
    text.clear();
    testhost::unpack_numbers(part.data(), part.size(), text);
    ASSERT_FALSE(text.empty());
    // Text starting with the mark means that the bytes were passed through and no part of a line
    // was written.
    EXPECT_EQ(text[0], testhost::request_mark);
  }
  std::string bad_count = whole;
  const std::uint32_t huge = 0x40000000u;
  // The first array's count, after the mark, the size, the head and the record.
  const std::size_t at = 1 + 4 + 10 + sizeof(polyhedron_record);
  // The count lies at an offset that need not be aligned for a 32-bit number, so it is copied in
  // as bytes. It claims about a billion elements in a line that holds only a few.
  std::memcpy(&bad_count[at], &huge, sizeof huge);
  text.clear();
  testhost::unpack_numbers(bad_count.data(), bad_count.size(), text);
  EXPECT_EQ(text[0], testhost::request_mark);
  EXPECT_EQ(text.find("plyd"), std::string::npos);
}

// With a lent buffer and no scripted answers, requests and progress reports
// that break no rule are packed the short way; one that breaks a rule takes
// the checked way. Either way the lines written out, their order and the
// breaches are those of the plain transcript: for every rule case, for every
// kind of request, and for the edge values of the short way.
TEST(TesthostRecorder, ShortWayWritesOutTheSameLinesAndBreaches) {
  std::vector<std::pair<std::string, std::function<void(sender&)>>> runs = {
      {"every kind",
       [](sender& s) {
         send_every_kind(s);
         send_the_rest(s);
       }},
      {"edge values",
       [](sender& s) {
         s.layer("");
         s.layer("a longer layer name");
         // Two layers were defined just above, so 1 is the highest valid index. The crsh 1 near
         // the end is one too high, since there is only one shader.
         s.select(req::crla, 1);
         s.shader();
         s.shader_name(0, "x");
         s.select(req::crsh, 0);
         s.polygon(req::plgn, {}, 0);
         // A NULL pointer together with a count of zero: there is nothing to read, unlike the rule
         // case with a count of 3.
         polygon_record none{0, nullptr, -1};
         s.rec.request(&none, req::plin);
         s.polygon(req::plin, {{1, 2, 3}});
         s.polygon(req::plin, {{1, 2, 3}, {1, 2, 3}});  // open: the same ends are no breach
         // The ends differ only in z, so a comparison that looked at x and y alone would wrongly
         // report a repeated point.
         s.polygon(req::plgn, {{1, 2, 3}, {1, 2, 3.5}});
         // An empty contour in the middle has no first or last point to compare, and the contour
         // after it must still start at point 4.
         s.holed({4, 0, 3}, {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {1, 1, 0}, {2, 1, 0}, {1, 2, 0}});
         // In a contour of one point the first point is also the last, which a careless check
         // could take for a repeat.
         s.holed({3, 1}, {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {1, 1, 0}});
         s.holed({2, 3}, {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {1, 1, 0}});  // overshoots npoints
         std::vector<qlong> face_shaders = {0, 0};
         s.polyhedron({1, 1}, {3, 4}, {0, 1, 2, 0, 1, 2, 3}, 4, &face_shaders);
         s.polyhedron({}, {}, {}, 0);
         s.polyhedron({2}, {3, 3}, {0, 1, 2, 2, 1, 0}, 3);
         s.polyhedron({1}, {3}, {0, 1, 3}, 3);  // an index past the points
         // nrings is 1, so only the first size counts and the sum is 2 against 4 indices.
         s.polyhedron({1}, {2, 2}, {0, 1, 1, 0}, 3);  // more rings than the faces hold
         s.patch();  // before its basis
         s.basis();
         s.patch();
         s.patch(0);
         s.patch(5);
         // Both ends of the allowed range, the steps from one to two and from two to three digits,
         // and the values just outside on either side.
         for (qlong percent : {0, 9, 10, 99, 100, -1, 101}) s.rec.progress(percent);
         s.select(req::crsh, 1);
         s.polygon(req::plgn, square(), 0);
       }},
  };
  // Takes in the whole rule table, so a case added there is also checked along the packed way
  // without further work.
  for (const rule_case& c : rule_cases) runs.emplace_back(c.title, c.send);
  for (const auto& [title, send] : runs) {
    SCOPED_TRACE(title);
    sender plain;
    send(plain);
    plain.rec.finish();
    // A small block, so that longer runs are split over several and lines from both ways of
    // packing have to keep their order across them.
    packing_sink sink(256);
    // Built on default options, so no answers are scripted. That is a condition for the short way;
    // a scripted answer here would stop the test from reaching it.
    const testhost::options o = packed_into(&sink);
    sender packed(o);
    send(packed);
    packed.rec.finish();
    // Checks the text as well as the breach list, since a breach could be recorded correctly and
    // still be written in the wrong place.
    EXPECT_EQ(sink.written(), all(plain.rec.result().transcript));
    EXPECT_EQ(packed.breaches(), plain.breaches());
    EXPECT_EQ(packed.rec.result().request_count, plain.rec.result().request_count);
    EXPECT_EQ(packed.rec.result().progress_count, plain.rec.result().progress_count);
    EXPECT_EQ(packed.rec.progress_count(), plain.rec.progress_count());
  }
}

}  // namespace
