// The two plug-ins through the test host: identity, settings dialog and its
// settings kept from one import to the next, statuses and their texts, the
// initialisation file, and two plug-ins loaded side by side.
#include "dwgdxf_fixture.h"

#include "dwgdxf_plug_resources.h"
#include "dwgdxf_session.h"
#include "standin_control.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

using namespace dwgdxf_test;

namespace {

std::string line_drawing() {
  dxf_text d;
  d.entity("LINE").p(10, 0, 0, 0).p(11, 1, 0, 0);
  d.entity("CIRCLE").p(10, 0, 0, 0).g(40, 1.0);
  return d.str();
}

testhost::options answering(const std::string& script) {
  testhost::options o;
  o.dialog_scripts[0] = script;
  return o;
}

std::string shown(std::int32_t control) {
  const char* t = standin_last_dialog_control(control, 0);
  return t ? t : "<none>";
}

// Imports with the dialog answered by `script` and gives what the dialog
// showed when it opened.
struct dialog_run {
  testhost::import_result result;
  std::string scale, facets;
};
dialog_run import_with(const std::string& script, const std::string& plugin = dxf_plugin()) {
  dialog_run d;
  d.result = import_text(line_drawing(), answering(script), plugin);
  d.scale = shown(dwg_scale_edit);
  d.facets = shown(dwg_facet_edit);
  return d;
}

std::size_t circle_points(const testhost::import_result& r) {
  for (const testhost::received* g : geometry(r))
    if (g->code == "plgn") return g->points.size();
  return 0;
}

// One process, one plug-in library: the dialog shows the last confirmed
// settings, a cancelled dialog keeps them. The settings of dwgreader are its own.
TEST(DwgdxfPlugin, SettingsPersistWithinTheProcessPerPlugin) {
  dialog_run first = import_with("enter");
  expect_clean(first.result);
  EXPECT_EQ(first.scale, "1.00");
  EXPECT_EQ(first.facets, "16");
  EXPECT_EQ(circle_points(first.result), 16u);

  dialog_run second = import_with("set 1001 2.5;set 1002 7;enter");
  expect_clean(second.result);
  EXPECT_EQ(circle_points(second.result), 12u);  // below 8: 12
  ASSERT_FALSE(geometry(second.result).empty());
  EXPECT_DOUBLE_EQ(geometry(second.result)[0]->points[1].x, 2.5);

  dialog_run cancelled = import_with("click 2");
  EXPECT_EQ(cancelled.result.init_status, 13);
  EXPECT_FALSE(cancelled.result.error_text.empty());
  EXPECT_EQ(cancelled.scale, "2.50");
  EXPECT_EQ(cancelled.facets, "12");

  // The other plug-in keeps settings of its own.
  dialog_run other = import_with("enter", dwg_plugin());
  expect_clean(other.result);
  EXPECT_EQ(other.scale, "1.00");
  EXPECT_EQ(other.facets, "16");

  dialog_run odd = import_with("set 1001 abc;set 1002 100000;enter");
  expect_clean(odd.result);
  dialog_run after = import_with("set 1001 0;set 1002 8;enter");
  EXPECT_EQ(after.scale, "1.00");     // "abc" stored 1.0
  EXPECT_EQ(after.facets, "32767");   // the facet count keeps to 16 bits
  EXPECT_EQ(circle_points(after.result), 8u);
  dialog_run last = import_with("set 1002 ;enter");
  EXPECT_EQ(last.scale, "1.00");      // 0 stored 1.0
  dialog_run reset = import_with("set 1001 1;set 1002 16;enter");
  EXPECT_EQ(reset.facets, "12");      // an empty field stored 12
}

TEST(DwgdxfPlugin, IdentityOfEachPlugin) {
  const auto dxf = import_text(line_drawing(), {}, dxf_plugin());
  const auto dwg = import_text(line_drawing(), {}, dwg_plugin());
  ASSERT_GE(dxf.transcript.size(), 5u);
  ASSERT_GE(dwg.transcript.size(), 5u);
  EXPECT_EQ(dxf.transcript[1], "name \"AutoCAD DXF 14 (.dxf)\"");
  EXPECT_EQ(dwg.transcript[1], "name \"AutoCAD Drawing (.dwg)\"");
  EXPECT_EQ(dxf.transcript[3], "competence \"TEXT\"");
  EXPECT_EQ(dxf.transcript[4], "filter type=\"TEXT\" extension=\".dxf\"");
  EXPECT_EQ(dwg.transcript[4], "filter type=\"TEXT\" extension=\".dwg\"");
  expect_clean(dwg);  // dwgreader reads DXF files too
  // The English dialog caption is the plug-in's own.
  testhost::options english;
  english.country = 0;
  import_text(line_drawing(), english, dwg_plugin());
  standin_dialog_report report{};
  ASSERT_TRUE(standin_last_dialog(&report));
  EXPECT_EQ(report.dialog_id, 128);
}

TEST(DwgdxfPlugin, VersionsAndSymbolsOfTwoPluginsLoadedTogether) {
  void* a = dlopen(dxf_plugin().c_str(), RTLD_NOW | RTLD_LOCAL);
  void* b = dlopen(dwg_plugin().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(a, nullptr) << dlerror();
  ASSERT_NE(b, nullptr) << dlerror();
  auto version = [](void* lib) {
    auto p = static_cast<const dwg_version_resource* const*>(dlsym(lib, "quilan_version_resource"));
    return p ? *p : nullptr;
  };
  const dwg_version_resource* va = version(a);
  const dwg_version_resource* vb = version(b);
  ASSERT_NE(va, nullptr);
  ASSERT_NE(vb, nullptr);
  EXPECT_EQ(va->file_version[2], 1);
  EXPECT_EQ(vb->file_version[2], 0);
  EXPECT_STREQ(va->original_filename, "dxfreader14.plg");
  EXPECT_STREQ(vb->internal_name, "dwgreader");
  EXPECT_STREQ(vb->comments, "Development version");
  // Nothing of the kit or the converter is seen outside its plug-in.
  for (void* lib : {a, b}) {
    EXPECT_EQ(dlsym(lib, "kit_load_drawing"), nullptr);
    EXPECT_EQ(dlsym(lib, "dwg_hook_alloc"), nullptr);
    EXPECT_EQ(dlsym(lib, "_ZN6dwgdxf16library_settingsEv"), nullptr);
  }
  EXPECT_NE(dlsym(a, "main_entry"), dlsym(b, "main_entry"));
  dlclose(b);
  dlclose(a);
}

struct status_case {
  const char* what;
  std::string file;
  qlong status;
};

TEST(DwgdxfPlugin, FailedLoadsHaveAStatusAndAText) {
  testkit::fixture_file not_drawing("not_drawing.dxf", "hello, this is no drawing\n");
  testkit::fixture_file cut("cut.dxf", "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n");
  const std::string folder = testkit::fixture_path("folder.dxf");
  mkdir(folder.c_str(), 0700);
  // A pipe nobody writes to: refused at once, never waited on.
  const std::string fifo = testkit::fixture_path("pipe.dxf");
  unlink(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const status_case cases[] = {
      {"missing", testkit::fixture_path("missing.dxf"), 2},
      {"folder", folder, 2},
      {"pipe", fifo, 2},
      {"no drawing", not_drawing.path, 0},
      {"cut short", cut.path, 0},
  };
  for (const status_case& c : cases) {
    const auto r = testhost::run_import(dxf_plugin(), c.file);
    EXPECT_NE(r.init_status, 0) << c.what;
    if (c.status != 0) {
      EXPECT_EQ(r.init_status, c.status) << c.what;
    }
    EXPECT_FALSE(r.error_text.empty()) << c.what;
    EXPECT_EQ(r.error_text.find("Resource"), std::string::npos) << c.what << ": " << r.error_text;
    EXPECT_TRUE(r.requests.empty()) << c.what;
  }
  rmdir(folder.c_str());
  unlink(fifo.c_str());
}

// Blocks two to a block, nested 40 deep: 2^40 lines asked for. The drawing
// is cut past the bound with a status of its own and a text that says so,
// after what was sent; nothing is sent after the cut.
TEST(DwgdxfPlugin, RunawayExpansionIsCutWithItsOwnStatus) {
  dxf_text d;
  for (int i = 0; i < 40; ++i) {
    d.block("B" + std::to_string(i));
    if (i == 0) d.entity("LINE").p(10, 0, 0, 0).p(11, 1, 0, 0);
    for (int k = 0; i > 0 && k < 2; ++k) d.entity("INSERT").g(2, "B" + std::to_string(i - 1)).p(10, k, 0, 0);
    d.end_block();
  }
  d.entity("INSERT").g(2, "B39").p(10, 0, 0, 0);
  d.entity("CIRCLE").p(10, 0, 0, 0).g(40, 1.0);  // after the cut: not sent
  struct country_case {
    qlong country;
    const char* says;
  } cases[] = {{0, "The drawing was cut"}, {1, "Le dessin a été coupé"}};
  for (const country_case& c : cases) {
    testhost::options o;
    o.country = c.country;
    o.keep_records = false;
    o.keep_transcript = false;
    const auto r = import_text(d.str(), o);
    EXPECT_EQ(r.init_status, 0);
    EXPECT_EQ(r.action_status, dwgdxf::status_expansion_cut);
    EXPECT_TRUE(r.breaches.empty()) << (r.breaches.empty() ? "" : r.breaches.front());
    EXPECT_EQ(r.error_text.rfind(c.says, 0), 0u) << r.error_text;
    // Every line up to the bound was sent (a "crla", a "plin" and more per line).
    EXPECT_GT(r.request_count, dwgdxf::default_max_expanded_entities);
  }
}

// A refused request ends the import with the host's answer, whose text says
// the host stopped it, also when the answer is a status of the importer's
// own (2 file not opened, 9 out of memory, 15 cut); the importer's own
// statuses keep their texts.
TEST(DwgdxfPlugin, RefusalByTheHostIsReportedAsOne) {
  struct refusal_case {
    const char* code;
    qlong answer;
    qlong country;
    const char* says;
  } cases[] = {
      {"plin", 2, 0, "The host application stopped the import"},
      {"plgn", 9, 1, "L'application hôte a interrompu l'importation"},
      {"crla", 15, 0, "The host application stopped the import"},
      {"plin", 5, 1, "L'application hôte a interrompu l'importation"},
  };
  for (const refusal_case& c : cases) {
    testhost::options o;
    o.country = c.country;
    o.request_answers[c.code][1] = c.answer;
    const auto r = import_text(line_drawing(), o);
    EXPECT_EQ(r.init_status, 0);
    EXPECT_EQ(r.action_status, c.answer) << c.code;
    EXPECT_EQ(r.error_text.rfind(c.says, 0), 0u) << c.code << " " << c.answer << ": " << r.error_text;
  }
  // Status 2 of the importer's own, after the refusal: its own text again.
  testhost::options english;
  english.country = 0;
  const auto missing = testhost::run_import(dxf_plugin(), testkit::fixture_path("missing.dxf"), english);
  EXPECT_EQ(missing.init_status, 2);
  EXPECT_EQ(missing.error_text.rfind("The file could not be opened", 0), 0u) << missing.error_text;
  // A refused shader does not end the import: nothing to report.
  testhost::options o;
  o.request_answers["shad"][0] = 9;
  const auto shaded = import_text(line_drawing(), o);
  EXPECT_EQ(shaded.action_status, 0);
}

// A plug-in folder of its own: the plug-in and what it links, with or
// without an initialisation file, under a long path.
struct plugin_folder {
  std::string root, dir;
  std::vector<std::string> made;
  // `depth` nested folders of 100 characters below the fixture folder.
  plugin_folder(const std::string& name, const char* adinit, int depth = 0) {
    root = dir = testkit::fixture_path(name);
    mkdir(dir.c_str(), 0700);
    made.push_back(dir);
    for (int i = 0; i < depth; ++i) {
      dir += "/" + std::string(100, char('a' + i));
      mkdir(dir.c_str(), 0700);
      made.push_back(dir);
    }
    for (const char* f : {"dxfreader14.plg", "plugbase.qlb", "portlayer.qlb", "libwinstandin.so"})
      copy(testhost::plugin_dir() + "/" + f, dir + "/" + f);
    if (adinit) std::ofstream(dir + "/adinit.dat") << adinit;
  }
  ~plugin_folder() {
    for (const char* f : {"dxfreader14.plg", "plugbase.qlb", "portlayer.qlb", "libwinstandin.so", "adinit.dat"})
      unlink((dir + "/" + f).c_str());
    for (auto it = made.rbegin(); it != made.rend(); ++it) rmdir(it->c_str());
  }
  static void copy(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
  }
};

TEST(DwgdxfPlugin, InitialisationFileMissingWrongOrFarAway) {
  testkit::fixture_file drawing("init.dxf", line_drawing());
  {
    plugin_folder none("no_adinit", nullptr);
    const auto r = testhost::run_import(none.dir + "/dxfreader14.plg", drawing.path);
    EXPECT_EQ(r.init_status, 11);
    EXPECT_NE(r.error_text.find("adinit.dat"), std::string::npos) << r.error_text;
  }
  {
    plugin_folder wrong("wrong_adinit", "something else\n");
    EXPECT_EQ(testhost::run_import(wrong.dir + "/dxfreader14.plg", drawing.path).init_status, 11);
  }
  {
    // A folder path far longer than 256 characters.
    plugin_folder far("far", "QUILAN DRAWING KIT 1\n", 3);
    ASSERT_GT(far.dir.size(), 300u);
    const auto r = testhost::run_import(far.dir + "/dxfreader14.plg", drawing.path);
    expect_clean(r);
    EXPECT_EQ(geometry(r).size(), 2u);
  }
}

}  // namespace
