// FACT.plg end to end through the test host: identity, the request stream of
// whole files, and the statuses of init, action and terminate.
#include "fact_fixture.h"
#include "testhost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace {

using namespace fact_test;

std::string plugin() { return testhost::plugin_dir() + "/FACT.plg"; }

// write_file puts its own "fact_" in front as well, so "model.fac" is passed on as
// "fact_fact_import_model.fac". Loops below reuse one name for several rows and write the content
// again before every import.
std::string fixture(const std::string& name, const bytes& content) { return write_file("fact_import_" + name, content); }

// Keeps the order of sending, so one comparison with a list of codes checks number, kind and
// sequence of the requests together.
std::vector<std::string> codes_of(const testhost::import_result& r) {
  std::vector<std::string> out;
  for (const auto& q : r.requests) out.push_back(q.code);
  return out;
}

// Matches a whole transcript line, not a part of one: a name with anything added before or after
// it would not be found.
bool has_line(const testhost::import_result& r, const std::string& line) {
  return std::find(r.transcript.begin(), r.transcript.end(), line) != r.transcript.end();
}

// A CORD chunk with 3 vertices of 12 bytes, 36 bytes of data. An ELEM uses up the coordinates
// before it, so the tests repeat this chunk for every ELEM that is to be sent.
const bytes three_points = cord({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});

TEST(FactImport, identifies_itself_and_is_found_by_its_extension) {
  // An empty body still leaves a complete header (FORM 3DFL with FHDR and FINF), so the import
  // succeeds and has nothing to send.
  const std::string path = fixture("model.fac", fact_file({}));
  EXPECT_EQ(testhost::plugin_for(path), plugin());
  const testhost::import_result r = testhost::run_import(plugin(), path);
  ASSERT_TRUE(r.loaded && r.created);
  EXPECT_TRUE(has_line(r, "kind \"inpf\""));
  EXPECT_TRUE(has_line(r, "competence \"FACT\""));
  EXPECT_TRUE(has_line(r, "filter type=\"FACT\" extension=\".FAC\""));
  EXPECT_TRUE(has_line(r, "name \"ElectricImage (.FAC)\""));  // country 1 by default
  EXPECT_TRUE(r.ok());
  EXPECT_TRUE(r.requests.empty());
}

TEST(FactImport, format_name_follows_the_country) {
  struct row {
    qlong country;
    const char* name;
  };
  // Only 2 and 3 of these countries have names of their own; 0, 8 and 11 share the name that the
  // test above expects for the default country 1.
  const row rows[] = {{0, "ElectricImage (.FAC)"}, {2, "FAS (ElectricImage)"}, {3, "ElectricImage"},
                      {8, "ElectricImage (.FAC)"}, {11, "ElectricImage (.FAC)"}};
  const std::string path = fixture("names.fac", fact_file({}));
  for (const row& r : rows) {
    testhost::options opts;
    opts.country = r.country;
    const testhost::import_result got = testhost::run_import(plugin(), path, opts);
    EXPECT_TRUE(has_line(got, std::string("name \"") + r.name + "\"")) << r.country;
  }
}

TEST(FactImport, one_polyhedron_per_elem_with_shared_colours) {
  // Three ELEM chunks in two groups, using red and blue. The first ELEM defines both, red as
  // shader 0 and blue as 1. The second needs only blue and the third, in another group with double
  // coordinates, only red, so each of these sends a crsh and a plyd but no shad. That makes 5 + 2
  // + 2 = 9 requests, and it shows that the colour table outlives both the chunk and the group.
  const bytes body =
      group(3, three_points + elements(1).face({0, 255, 0, 0}, {1, 2, 3, 0}).face({0, 0, 0, 255}, {3, 2, 1, 0}).chunk() +
                   three_points + elements(1).face({0, 0, 0, 255}, {1, 3, 2, 0}).chunk()) +
      group(3, dcor({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}) + elements(1).face({0, 255, 0, 0}, {2, 3, 1, 0}).chunk());
  const testhost::import_result r = testhost::run_import(plugin(), fixture("shared.fac", fact_file(body)));
  EXPECT_TRUE(r.ok()) << r.action_status;
  EXPECT_EQ(codes_of(r), (std::vector<std::string>{"shad", "crsh", "shad", "crsh", "plyd", "crsh", "plyd", "crsh",
                                                   "plyd"}));
  EXPECT_TRUE(r.breaches.empty()) << r.breaches[0];
  const auto plyd = r.of("plyd");
  ASSERT_EQ(plyd.size(), 3u);
  EXPECT_EQ(plyd[0]->face_shaders, (std::vector<qlong>{0, 1}));
  EXPECT_EQ(plyd[1]->face_shaders, (std::vector<qlong>{1}));
  EXPECT_EQ(plyd[2]->face_shaders, (std::vector<qlong>{0}));
  ASSERT_EQ(plyd[2]->points.size(), 3u);
  EXPECT_EQ(plyd[2]->points[0].y, 3.0);  // Y and Z exchanged
  EXPECT_EQ(plyd[2]->points[0].z, 2.0);
  // Progress: the first report, then one per chunk of the main sequence.
  ASSERT_FALSE(r.progress.empty());
  EXPECT_EQ(r.progress.front(), 0);
  EXPECT_TRUE(std::is_sorted(r.progress.begin(), r.progress.end()));
  EXPECT_LE(r.progress.back(), 100);
  // One first report, 2 for the group FORMs, 4 for the CORD and ELEM pairs of the first group and
  // 2 for the DCOR and ELEM of the second: 9 in all. The header chunks add none.
  EXPECT_EQ(r.progress.size(), 1u + 2u + 4u + 2u);
}

TEST(FactImport, what_the_walk_skips) {
  struct row {
    const char* what;
    bytes file;
    std::vector<std::string> codes;
  };
  // A triangle in a group of fewer than 256 vertices: 6 bytes of head and colour, then four
  // one-byte indices, the last of them 0 for an unused slot.
  const bytes face = elements(1).face({0, 1, 2, 3}, {1, 2, 3, 0}).chunk();
  // Every row but the first must end with exactly one polyhedron. The first ELEM takes the
  // coordinates with it, so a second one straight after it finds none. A foreign FORM is passed
  // over whole: the ELEM inside it neither sends anything nor uses up the coordinates, which the
  // next ELEM still needs. The same holds for the CORD and ELEM placed after GINF inside GHDR.
  // Chunks of 1, 3 and 5 bytes are followed directly by the next id, so the walk must not expect a
  // padding byte after an odd length.
  const row rows[] = {
      {"ELEM without coordinates", fact_file(group(3, face)), {}},
      {"second ELEM without its own coordinates", fact_file(group(3, three_points + face + face)),
       {"shad", "crsh", "plyd"}},
      {"empty CORD leaves the DCOR in place",
       fact_file(group(3, dcor({{1, 2, 3}, {1, 2, 3}, {1, 2, 3}}) + chunk("CORD", {}) + face)),
       {"shad", "crsh", "plyd"}},
      {"foreign FORM holding an ELEM", fact_file(group(3, three_points + form("OTHR", face) + face)),
       {"shad", "crsh", "plyd"}},
      {"long FINF and chunks before it", fact_file(group(3, three_points + face), chunk("ABCD", {9}) + finf(300)),
       {"shad", "crsh", "plyd"}},
      {"GHDR with chunks around GINF",
       fact_file(group(3, three_points + face, chunk("GXYZ", bytes(5, 1)), chunk("CORD", bytes(24, 0)) + face)),
       {"shad", "crsh", "plyd"}},
      {"chunks between FHDR and the first group",
       fact_file(chunk("JUNK", bytes(3, 7)) + group(3, three_points + face)), {"shad", "crsh", "plyd"}},
  };
  for (const row& r : rows) {
    const testhost::import_result got = testhost::run_import(plugin(), fixture("skips.fac", r.file));
    EXPECT_EQ(got.action_status, 0) << r.what;
    EXPECT_EQ(codes_of(got), r.codes) << r.what;
    EXPECT_TRUE(got.breaches.empty()) << r.what;
  }
}

TEST(FactImport, statuses_of_the_import) {
  // Two faces of different colours make the full stream shad, crsh, shad, crsh, plyd. The request
  // counts in the rows below are prefixes of these 5, with the refused request included.
  const bytes good = fact_file(group(3, three_points + elements(1).face({0, 1, 2, 3}, {1, 2, 3, 0})
                                                          .face({0, 4, 5, 6}, {1, 2, 3, 0}).chunk()));
  struct row {
    const char* what;
    bytes file;
    testhost::options opts;
    // The statuses expected from init and action. Init only opens the file, so a wrong header is
    // still 0 here and shows up as 3 from action.
    qlong init, action;
    std::size_t requests;
  };
  std::vector<row> rows;
  rows.push_back({"good", good, {}, 0, 0, 5});
  rows.push_back({"bad header", form("3DFX", {}), {}, 0, 3, 0});
  // Three bytes short, the ELEM chunk is incomplete and none of it is sent, not even its first
  // face, which is whole. The file ended after its header, so the status is 0.
  rows.push_back({"cut inside the ELEM", bytes(good.begin(), good.end() - 3), {}, 0, 0, 0});
  {
    testhost::options o;
    // Calls are counted from 1: refusing the second shad leaves shad, crsh, shad, which is 3
    // requests.
    o.request_answers["shad"][2] = 31;
    rows.push_back({"refused shad", good, o, 0, 31, 3});
  }
  {
    testhost::options o;
    o.request_answers["crsh"][1] = -4;
    rows.push_back({"refused crsh", good, o, 0, -4, 2});
  }
  {
    testhost::options o;
    o.request_answers["plyd"][0] = 1;
    rows.push_back({"refused plyd", good, o, 0, 1, 5});
  }
  {
    testhost::options o;
    // The second report comes before the walk reaches the ELEM, so a refusal there ends the import
    // with no request sent.
    o.progress_answers[2] = 14;
    rows.push_back({"refused progress", good, o, 0, 14, 0});
  }
  {
    testhost::options o;
    o.progress_answers[1] = 14;
    rows.push_back({"first progress answer ignored", good, o, 0, 0, 5});
  }
  for (const row& r : rows) {
    const testhost::import_result got = testhost::run_import(plugin(), fixture("status.fac", r.file), r.opts);
    EXPECT_EQ(got.init_status, r.init) << r.what;
    EXPECT_EQ(got.action_status, r.action) << r.what;
    // Terminate has to succeed after a failed or refused action too, since the file is closed
    // whatever the walk returned.
    EXPECT_EQ(got.terminate_status, 0) << r.what;
    EXPECT_EQ(got.requests.size(), r.requests) << r.what;
    EXPECT_TRUE(got.breaches.empty()) << r.what;
  }
}

// Anything but a regular file, and a file that may not be read, is refused
// by init at once with 2 and a text that says so; a long path is no reason
// to refuse a file.
TEST(FactImport, files_that_cannot_be_imported_and_long_paths) {
  testkit::not_regular_files refused;
  for (const auto& [what, path] : refused.all()) {
    for (qlong country : {0, 1}) {
      testhost::options o;
      o.country = country;
      // The time limit catches an open that waits on a special file instead of refusing it.
      const auto start = std::chrono::steady_clock::now();
      const testhost::import_result r = testhost::run_import(plugin(), path, o);
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << what;
      EXPECT_EQ(r.init_status, 2) << what;
      EXPECT_TRUE(r.requests.empty()) << what;
      EXPECT_NE(r.error_text.find(country == 0 ? "could not be opened" : "n'a pas pu être ouvert"), std::string::npos)
          << what << ": " << r.error_text;
    }
  }
  const bytes face = elements(1).face({0, 1, 2, 3}, {1, 2, 3, 0}).chunk();
  testkit::long_path_fixture deep("model.fac", fact_file(group(3, three_points + face)));
  // Guards the fixture itself: with a shorter path the import below would pass without having
  // tried a long one.
  ASSERT_GT(deep.path.size(), 300u);
  const testhost::import_result r = testhost::run_import(plugin(), deep.path);
  EXPECT_TRUE(r.ok()) << r.error_text;
  EXPECT_EQ(r.of("plyd").size(), 1u);
}

// Every status of the import has a text of its own in English and French.
TEST(FactImport, every_status_has_its_text) {
  const struct {
    qlong status;
    const char* english;
    const char* french;
  } cases[] = {
      {2, "could not be opened", "n'a pas pu être ouvert"},
      {3, "not a valid ElectricImage FACT file", "n'est pas un fichier FACT"},
      {7, "could not be closed", "n'a pas pu être fermé"},
      {9, "Not enough memory", "Mémoire insuffisante"},
      {32, "read error", "erreur de lecture"},
      {-1, "could not be read", "n'a pas pu être lu"},
  };
  // Asks the plugin for the text of a status directly, so statuses that are hard to provoke, such
  // as 7, are covered as well. Country 0 gives English and 1 French.
  for (const auto& c : cases) {
    EXPECT_NE(testhost::error_text_of(plugin(), c.status, 0).find(c.english), std::string::npos) << c.status;
    EXPECT_NE(testhost::error_text_of(plugin(), c.status, 1).find(c.french), std::string::npos) << c.status;
  }
  // And through an import: a bad header ends action with 3 and its text.
  testhost::options english;
  english.country = 0;
  const testhost::import_result r = testhost::run_import(plugin(), fixture("bad.fac", form("3DFX", {})), english);
  EXPECT_EQ(r.action_status, 3);
  EXPECT_NE(r.error_text.find("not a valid ElectricImage FACT file"), std::string::npos) << r.error_text;
}

TEST(FactImport, a_missing_file_fails_init_with_2) {
  const testhost::import_result r = testhost::run_import(plugin(), ::testing::TempDir() + "no_such_model.fac");
  EXPECT_EQ(r.init_status, 2);
  EXPECT_TRUE(r.requests.empty());
}

// A NaN or infinite coordinate never reaches the host: its ELEM sends nothing
// (no shader either), the ELEM chunks after it are sent and the import ends
// with 0. A point the faces do not use still travels in the polyhedron, so it
// counts too.
TEST(FactImport, a_polyhedron_with_a_non_finite_point_is_not_sent) {
  // The overflow row relies on cord narrowing to float: 1e300 is far above the largest float,
  // about 3.4e38, and is written to the file as infinity.
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  const bytes face = elements(1).face({0, 1, 2, 3}, {1, 2, 3, 0}).chunk();
  const struct {
    const char* what;
    bytes coordinates;
  } cases[] = {
      {"NaN float", cord({{1, 2, 3}, {nan, 5, 6}, {7, 8, 9}})},
      {"float overflowing to infinity", cord({{1, 2, 3}, {4, 1e300, 6}, {7, 8, 9}})},
      {"infinite double", dcor({{1, 2, 3}, {4, 5, 6}, {7, 8, -inf}})},
      {"unused fourth point", cord({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {nan, nan, nan}})},
  };
  for (const auto& c : cases) {
    const bytes file = fact_file(group(4, c.coordinates + face + three_points + face));
    const testhost::import_result r = testhost::run_import(plugin(), fixture("nonfinite.fac", file));
    EXPECT_EQ(r.action_status, 0) << c.what;
    // The shad has to come with the second ELEM. Had the unsent first one left its colour in the
    // table, the second would send only crsh and plyd, with a shader the host never received.
    EXPECT_EQ(codes_of(r), (std::vector<std::string>{"shad", "crsh", "plyd"})) << c.what;
    EXPECT_TRUE(r.breaches.empty()) << c.what;
    // One sum covers three coordinates, because a NaN or an infinity in one of them keeps the sum
    // from being finite.
    for (const auto* q : r.of("plyd"))
      for (const auto& p : q->points) EXPECT_TRUE(std::isfinite(p.x + p.y + p.z)) << c.what;
  }
}

// The host's refusal is the status, and the text says the host stopped the
// import, also when its answer is one of the importer's own statuses.
TEST(FactImport, a_refusal_by_the_host_is_told_as_one) {
  const bytes good = fact_file(group(3, three_points + elements(1).face({0, 1, 2, 3}, {1, 2, 3, 0}).chunk()));
  // The first five answers are also statuses of the importer, so the status alone cannot tell who
  // ended the import and only the text can; 77 is no status of its own.
  for (qlong answer : {2, 3, 32, 9, -1, 77}) {
    for (int where = 0; where < 3; ++where) {
      for (qlong country : {0, 1}) {
        testhost::options o;
        o.country = country;
        if (where == 0) o.request_answers["plyd"][1] = answer;
        if (where == 1) o.request_answers["shad"][1] = answer;
        // The second report, because the answer to the first one is ignored.
        if (where == 2) o.progress_answers[2] = answer;
        const testhost::import_result r = testhost::run_import(plugin(), fixture("refused.fac", good), o);
        EXPECT_EQ(r.action_status, answer) << answer << " " << where;
        EXPECT_NE(r.error_text.find(country == 0 ? "The host application stopped the import"
                                                 : "L'application hôte a interrompu l'importation"),
                  std::string::npos)
            << answer << " " << where << ": " << r.error_text;
      }
    }
  }
  // The importer's own 3 and 32 keep their texts.
  const testhost::import_result bad = testhost::run_import(plugin(), fixture("bad.fac", form("3DFX", {})));
  EXPECT_EQ(bad.action_status, 3);
  EXPECT_NE(bad.error_text.find("n'est pas un fichier FACT"), std::string::npos) << bad.error_text;
}

// A file whose size reads 0 and whose reads fail is a read error (32), not a
// bad header.
TEST(FactImport, a_failing_read_is_a_read_error) {
  const std::vector<testkit::country_import> runs = testkit::failing_read_imports(plugin(), ".fac");
  if (runs.empty()) GTEST_SKIP() << "no file here whose reads fail";
  for (const auto& [country, r] : runs) {
    // Opening succeeds; the failure appears only when action reads the header, and it must not be
    // taken for a short file, which would give 3.
    EXPECT_EQ(r.init_status, 0);
    EXPECT_EQ(r.action_status, 32);
    EXPECT_TRUE(r.requests.empty());
    EXPECT_NE(r.error_text.find(country == 0 ? "read error" : "erreur de lecture"), std::string::npos) << r.error_text;
  }
}

}  // namespace
