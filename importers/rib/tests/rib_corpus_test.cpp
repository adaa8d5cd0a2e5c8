// The real files of the corpus: each imports to its end with status 0 and
// sends the geometry its requests ask for. The expected counts come from a
// small keyword counter over the file's text, written for the test.
#include "rib_fixture.h"

#include <cctype>
#include <map>

using namespace rib_test;

namespace {

struct token {
  enum kind_t { word, number, text, open, close } kind;
  std::string s;
  double v = 0;
};

// Words, numbers, quoted strings and brackets; comments dropped.
std::vector<token> tokens_of(const std::string& t) {
  std::vector<token> out;
  std::size_t i = 0;
  while (i < t.size()) {
    const char c = t[i];
    if (c == '#') {
      while (i < t.size() && t[i] != '\n') ++i;
    } else if (c == '"') {
      const std::size_t end = t.find('"', i + 1);
      out.push_back({token::text, t.substr(i + 1, end - i - 1)});
      i = end == std::string::npos ? t.size() : end + 1;
    } else if (c == '[' || c == ']') {
      out.push_back({c == '[' ? token::open : token::close, std::string(1, c)});
      ++i;
    } else if (std::isalpha(static_cast<unsigned char>(c))) {
      std::size_t j = i;
      while (j < t.size() && (std::isalnum(static_cast<unsigned char>(t[j])) || t[j] == '_')) ++j;
      out.push_back({token::word, t.substr(i, j - i)});
      i = j;
    } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.') {
      std::size_t used = 0;
      const double v = std::stod(t.substr(i, 40), &used);
      token k{token::number, t.substr(i, used)};
      k.v = v;
      out.push_back(k);
      i += used;
    } else {
      ++i;
    }
  }
  return out;
}

// Host requests of the geometry the file asks for: a Polygon and a bilinear
// Patch are one "plgn", a bicubic Patch one "patb", a bicubic PatchMesh one
// "patb" per 4 x 4 window at the steps of the last Basis (3 before any), a
// bilinear PatchMesh one "plgn" per quad, each quadric its own code. Of the
// requests of a motion block only the first counts: the others are the same
// object at later times.
std::map<std::string, std::size_t> expected_geometry(const std::string& text) {
  const std::vector<token> k = tokens_of(text);
  std::map<std::string, std::size_t> n;
  const std::map<std::string, std::string> quadrics = {{"Sphere", "sphm"},     {"Cylinder", "cylm"},
                                                       {"Cone", "conm"},       {"Hyperboloid", "hypm"},
                                                       {"Paraboloid", "parm"}, {"Torus", "torm"}};
  long step[2] = {3, 3};
  enum { outside, first, later } motion = outside;
  for (std::size_t i = 0; i < k.size(); ++i) {
    if (k[i].kind != token::word) continue;
    const std::string& w = k[i].s;
    if (w == "MotionBegin" || w == "MotionEnd") {
      motion = w == "MotionBegin" ? first : outside;
      continue;
    }
    if (motion == later) continue;
    if (motion == first) motion = later;
    if (w == "Polygon") ++n["plgn"];
    if (quadrics.count(w)) ++n[quadrics.at(w)];
    if (w == "Patch") ++n[k[i + 1].s == "bicubic" ? "patb" : "plgn"];
    if (w == "Basis") {
      int found = 0;
      int depth = 0;
      for (std::size_t j = i + 1; j < k.size() && found < 2 && k[j].kind != token::word; ++j) {
        if (k[j].kind == token::open) ++depth;
        if (k[j].kind == token::close) --depth;
        if (k[j].kind == token::number && depth == 0) step[found++] = long(k[j].v);
      }
    }
    if (w == "PatchMesh") {
      const bool bicubic = k[i + 1].s == "bicubic";
      const long nu = long(k[i + 2].v), nv = long(k[i + 4].v);
      const bool uw = k[i + 3].s == "periodic", vw = k[i + 5].s == "periodic";
      if (bicubic) {
        auto windows = [](long m, long s, bool wrap) { return wrap ? m / s : (m >= 4 ? (m - 4) / s + 1 : 0); };
        n["patb"] += std::size_t(windows(nu, step[0], uw) * windows(nv, step[1], vw));
      } else {
        n["plgn"] += std::size_t((uw ? nu : nu - 1) * (vw ? nv : nv - 1));
      }
    }
  }
  return n;
}

class RibCorpus : public ::testing::TestWithParam<const char*> {};

TEST_P(RibCorpus, ImportsToTheEndWithTheGeometryItsRequestsAskFor) {
  const std::string dir = testkit::corpus_dir();
  if (dir.empty()) GTEST_SKIP() << "no corpus folder";
  const std::string path = dir + "/rib/" + GetParam();
  const std::string text = testkit::read_file(path);
  if (text.empty()) GTEST_SKIP() << "missing " << path;

  const testhost::import_result r = testhost::run_import(plugin(), path);
  EXPECT_EQ(r.init_status, 0);
  EXPECT_EQ(r.action_status, 0);
  EXPECT_EQ(r.terminate_status, 0);
  EXPECT_TRUE(r.breaches.empty()) << r.breaches.front();
  const auto expected = expected_geometry(text);
  EXPECT_FALSE(expected.empty());
  for (const char* code : {"plgn", "patb", "sphm", "cylm", "conm", "hypm", "parm", "torm", "gpgn", "plyd"}) {
    const auto e = expected.find(code);
    EXPECT_EQ(count(r, code), e == expected.end() ? 0u : e->second) << code;
  }
  // One camera per world.
  std::size_t worlds = 0;
  for (const token& t : tokens_of(text)) worlds += t.kind == token::word && t.s == "WorldBegin";
  EXPECT_EQ(count(r, "came"), worlds);
}

INSTANTIATE_TEST_SUITE_P(Files, RibCorpus,
                         ::testing::Values("aqsis_vase.rib", "aqsis_csg.rib", "aqsis_deformation.rib",
                                           "aqsis_cornellbox_geometry.rib"));

testhost::import_result corpus_import(const char* name) {
  const std::string dir = testkit::corpus_dir();
  if (dir.empty()) return {};
  return testhost::run_import(plugin(), dir + "/rib/" + name);
}

// Each of the vase scene's three frames sets its camera from the
// transformation before its WorldBegin, not on top of the frames before it.
TEST(RibCorpusScene, EachFrameOfTheVaseSceneHasItsOwnCamera) {
  if (testkit::corpus_dir().empty()) GTEST_SKIP() << "no corpus folder";
  const testhost::import_result r = corpus_import("aqsis_vase.rib");
  ASSERT_EQ(r.action_status, 0);
  const auto cameras = r.of("came");
  ASSERT_EQ(cameras.size(), 3u);
  const double eyes[3][3] = {{2, 6, -3}, {-4, 6, 0}, {0, 1.885, -4.76}};
  const double lenses[3] = {40.11, 34.38, 37};
  for (int i = 0; i < 3; ++i) {
    const camera_record& c = cameras[std::size_t(i)]->as<camera_record>();
    EXPECT_TRUE(near(testhost::point3{c.eye.x, c.eye.y, c.eye.z}, eyes[i][0], eyes[i][1], eyes[i][2], 1e-9)) << i;
    EXPECT_EQ(c.lens, lenses[i]) << i;
  }
}

// The deformation scene gives each of its quadrics at two times in a motion
// block: one quadric of each kind, at its first time.
TEST(RibCorpusScene, MotionBlocksOfTheDeformationSceneSendEachObjectOnce) {
  if (testkit::corpus_dir().empty()) GTEST_SKIP() << "no corpus folder";
  const testhost::import_result r = corpus_import("aqsis_deformation.rib");
  ASSERT_EQ(r.action_status, 0);
  for (const char* code : {"sphm", "cylm", "conm", "hypm", "parm"}) EXPECT_EQ(count(r, code), 1u) << code;
  const quadric_surface_record& sphere = r.of("sphm")[0]->as<quadric_surface_record>();
  EXPECT_EQ(sphere.radius, 0.5);
  EXPECT_EQ(sphere.sweep, 360);
}

// Lights of the corpus scene placed by the transformation in force: the CSG
// scene's three point lights stand at their three translations.
TEST(RibCorpusScene, PointLightsOfTheCsgSceneStandWhereTheirTransformationsPutThem) {
  const std::string dir = testkit::corpus_dir();
  if (dir.empty()) GTEST_SKIP() << "no corpus folder";
  const testhost::import_result r = testhost::run_import(plugin(), dir + "/rib/aqsis_csg.rib");
  ASSERT_EQ(count(r, "ligh"), 3u);
  const auto lights = r.of("ligh");
  EXPECT_TRUE(near(testhost::point3{lights[0]->as<light_record>().point_a.x, lights[0]->as<light_record>().point_a.y,
                                    lights[0]->as<light_record>().point_a.z},
                   0, 30, -30));
  EXPECT_EQ(lights[1]->as<light_record>().point_a.x, 30);
  // The plane's Scale 10 1 10 ends with its TransformEnd: the cube after it
  // keeps its size (16 wide), and its first face is the square at z = -8.
  const auto polygons = r.of("plgn");
  ASSERT_EQ(polygons.size(), 7u);
  EXPECT_TRUE(near(polygons[0]->points[0], -100, -8.1, -100));
  EXPECT_TRUE(near(polygons[1]->points[0], -8, -8, -8));
}

}  // namespace
