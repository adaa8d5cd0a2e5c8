// The fixture plug-in driven by the test host, as every importer is.

#include "testhost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// The path of the built fixture plug-in, which each test hands to testhost::run_import with a
// small drawing file and a set of options.
std::string fixture() { return std::string(FIXTURE_PLUGIN_DIR) + "/fixture.plg"; }

std::string write_file(const std::string& name, const std::string& text) {
  // Made on the first call and then shared by the tests of this process, so a repeated name
  // overwrites the earlier file. If no folder can be made, the files go straight into /tmp.
  static std::string folder = [] {
    char pattern[] = "/tmp/plugbase_testhost_XXXXXX";
    return std::string(mkdtemp(pattern) ? pattern : "/tmp");
  }();
  std::string path = folder + "/" + name;
  std::ofstream(path) << text;
  return path;
}

TEST(PlugbaseFixtureThroughTesthost, confirmed_import) {
  testhost::options o;
  o.dialog_scripts[628] = "set 1000 2.5; click 1";
  auto r = testhost::run_import(fixture(), write_file("a.fix", "shad\nplgn 3\nprogress 40\n"), o);
  ASSERT_TRUE(r.loaded);
  ASSERT_TRUE(r.created);
  EXPECT_TRUE(r.ok()) << r.init_status << " " << r.action_status << " " << r.terminate_status;
  ASSERT_EQ(r.requests.size(), 2u);
  EXPECT_EQ(r.requests[0].code, "shad");
  EXPECT_EQ(r.requests[1].code, "plgn");
  ASSERT_EQ(r.requests[1].points.size(), 3u);
  // The third point, x = 2 before scaling, times the scripted 2.5.
  EXPECT_EQ(r.requests[1].points[2].x, 5.0);
  EXPECT_EQ(r.progress, (std::vector<qlong>{40}));
  EXPECT_TRUE(r.breaches.empty());
}

TEST(PlugbaseFixtureThroughTesthost, statuses_and_their_texts) {
  struct row {
    const char* name;
    const char* text;
    std::int32_t dialog;
    const char* script;
    qlong init, action;
    const char* error_text;
  } rows[] = {
      {"cancel.fix", "plgn 3\n", 628, "click 2", 13, -1, "Reglages non confirmes"},
      {"status.fix", "status -2000\n", 628, "click 1", 0, -2000, "Mot clef attendu"},
  };
  for (const row& w : rows) {
    testhost::options o;
    o.dialog_scripts[w.dialog] = w.script;
    // The error text of the cancelled import is thus taken without a terminate before it.
    o.call_terminate_after_failed_init = false;
    auto r = testhost::run_import(fixture(), write_file(w.name, w.text), o);
    EXPECT_EQ(r.init_status, w.init) << w.name;
    if (w.init == 0) {
      EXPECT_EQ(r.action_status, w.action) << w.name;
    }
    EXPECT_EQ(r.error_text, w.error_text) << w.name;
  }
}

TEST(PlugbaseFixtureThroughTesthost, escape_reaches_the_host_cancel) {
  testhost::options o;
  // Escape ends action with 14 and one cancel at the host, before the "plgn" line of the file is
  // sent.
  o.escape_before_progress = 1;
  auto r = testhost::run_import(fixture(), write_file("esc.fix", "progress 10\nshow_progress 5\nplgn 3\n"), o);
  EXPECT_EQ(r.action_status, 14);
  EXPECT_EQ(r.cancels, 1);
  EXPECT_TRUE(r.of("plgn").empty());
}

TEST(PlugbaseFixtureThroughTesthost, refused_request) {
  testhost::options o;
  // Requests are counted from 1 for each code: the first "plgn" is answered with 5, so "plgn 4"
  // never reaches the host.
  o.request_answers["plgn"][1] = 5;
  auto r = testhost::run_import(fixture(), write_file("refused.fix", "plgn 3\nplgn 4\n"), o);
  EXPECT_EQ(r.action_status, 5);
  EXPECT_EQ(r.of("plgn").size(), 1u);
}

}  // namespace
