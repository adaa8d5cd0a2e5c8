// vmdreader.plg end to end through the test host: identity, the request
// stream of whole files, and the statuses of init, action and terminate.
#include "portlayer.h"
#include "quilan_plug.h"
#include "testhost.h"
#include "vmd_run.h"
#include "vmd_sample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

namespace {

using namespace vmd_test;

std::string plugin() { return testhost::plugin_dir() + "/vmdreader.plg"; }

bool has_line(const testhost::import_result& r, const std::string& line) {
  return std::find(r.transcript.begin(), r.transcript.end(), line) != r.transcript.end();
}

std::vector<std::string> request_lines(const testhost::import_result& r) {
  std::vector<std::string> out;
  for (const auto& q : r.requests) out.push_back(q.line);
  return out;
}

TEST(VmdImport, identifies_itself_and_is_found_by_its_extension) {
  testkit::fixture_file file("model.vmd", sample_file().write(false));
  EXPECT_EQ(testhost::plugin_for(file.path), plugin());
  testkit::fixture_file upper("MODEL.VMD", sample_file().write(false));
  EXPECT_EQ(testhost::plugin_for(upper.path), plugin());
  for (qlong country : {0, 1}) {
    testhost::options opts;
    opts.country = country;
    const testhost::import_result r = testhost::run_import(plugin(), file.path, opts);
    ASSERT_TRUE(r.loaded && r.created);
    EXPECT_TRUE(has_line(r, "kind \"inpf\""));
    EXPECT_TRUE(has_line(r, "competence \"VMDF\""));
    EXPECT_TRUE(has_line(r, "filter type=\"VMDF\" extension=\".vmd\""));
    EXPECT_TRUE(has_line(r, "name \"Varo 5\""));
    EXPECT_TRUE(r.ok());
    // The settings dialog is filled, never shown.
    for (const std::string& line : r.transcript) EXPECT_NE(line.rfind("dialog", 0), 0u) << line;
  }
}

// The plug-in sends what the reader and exporter send, in both orders.
TEST(VmdImport, request_stream_of_both_byte_orders) {
  const vmd_file f = sample_file();
  testkit::fixture_file little("little.vmd", f.write(false)), big("big.vmd", f.write(true));
  const testhost::import_result a = testhost::run_import(plugin(), little.path);
  const testhost::import_result b = testhost::run_import(plugin(), big.path);
  EXPECT_TRUE(a.ok() && b.ok());
  EXPECT_TRUE(a.breaches.empty()) << a.breaches[0];
  EXPECT_EQ(request_lines(a), request_lines(b));
  const outcome core = run(f.write(false));
  ASSERT_EQ(a.requests.size(), core.result.requests.size());
  for (std::size_t i = 0; i < a.requests.size(); ++i) EXPECT_EQ(a.requests[i].line, core.result.requests[i].line);
  EXPECT_EQ(a.progress, core.result.progress);
  EXPECT_EQ(a.progress.back(), 100);  // reported when the exporter goes, in terminate
}

// Files that cannot be read whole end with 3 and a text that says so; what
// was read before stays sent.
TEST(VmdImport, unreadable_files_end_with_3) {
  vmd_file older = sample_file();
  older.version = 0x507;
  vmd_file none = sample_file();
  none.objects.clear();
  const bytes whole = sample_file().write(true);
  struct row {
    const char* name;
    bytes content;
    bool sends_shaders;
  };
  const row rows[] = {{"empty.vmd", {}, false},
                      {"older.vmd", older.write(false), false},
                      {"no_objects.vmd", none.write(false), false},
                      {"cut.vmd", bytes(whole.begin(), whole.end() - 10), true}};
  for (const row& r : rows) {
    testkit::fixture_file file(r.name, r.content);
    for (qlong country : {0, 1}) {
      testhost::options opts;
      opts.country = country;
      const testhost::import_result got = testhost::run_import(plugin(), file.path, opts);
      EXPECT_EQ(got.init_status, 0) << r.name;
      EXPECT_EQ(got.action_status, 3) << r.name;
      EXPECT_EQ(got.terminate_status, 0) << r.name;
      EXPECT_EQ(!got.of("shad").empty(), r.sends_shaders) << r.name;
      EXPECT_TRUE(got.of("laye").empty()) << r.name;
      EXPECT_EQ(got.error_text.rfind(country == 0 ? "The file could not be read whole" : "Le fichier n'a pas pu être lu",
                                     0),
                0u)
          << got.error_text;
    }
  }
}

// A file whose size reads 0 and whose reads fail ends with 3, as a file that
// cannot be read whole, and a text that names the read error (a damaged file
// keeps its own, above).
TEST(VmdImport, a_failing_read_is_a_read_error) {
  const std::vector<testkit::country_import> runs = testkit::failing_read_imports(plugin(), ".vmd");
  if (runs.empty()) GTEST_SKIP() << "no file here whose reads fail";
  for (const auto& [country, got] : runs) {
    EXPECT_EQ(got.init_status, 0);
    EXPECT_EQ(got.action_status, 3);
    EXPECT_TRUE(got.requests.empty());
    EXPECT_NE(got.error_text.find(country == 0 ? "A read error occurred" : "Une erreur de lecture"), std::string::npos)
        << got.error_text;
  }
}

TEST(VmdImport, files_that_cannot_be_opened_give_2) {
  const std::string folder = testkit::fixture_path("folder.vmd");
  ::mkdir(folder.c_str(), 0700);
  for (const std::string& path : {testkit::fixture_path("missing.vmd"), folder, std::string()}) {
    for (qlong country : {0, 1}) {
      testhost::options opts;
      opts.country = country;
      const testhost::import_result r = testhost::run_import(plugin(), path, opts);
      EXPECT_EQ(r.init_status, 2) << path;
      EXPECT_TRUE(r.requests.empty());
      EXPECT_EQ(r.error_text.rfind(country == 0 ? "The file could not be opened" : "Le fichier n'a pas pu être ouvert", 0),
                0u)
          << r.error_text;
    }
  }
  ::rmdir(folder.c_str());
}

TEST(VmdImport, refusals_end_the_conversion_with_0) {
  testkit::fixture_file file("refused.vmd", sample_file().write(false));
  testhost::options opts;
  opts.request_answers["plsm"][1] = 5;
  const testhost::import_result r = testhost::run_import(plugin(), file.path, opts);
  EXPECT_TRUE(r.ok());
  EXPECT_TRUE(r.breaches.empty()) << r.breaches[0];
  EXPECT_EQ(r.requests.back().code, "plsm");
  testhost::options progress;
  progress.progress_answers[1] = 1;
  const testhost::import_result p = testhost::run_import(plugin(), file.path, progress);
  EXPECT_TRUE(p.ok());
  EXPECT_EQ(p.requests.back().code, "crla");
  EXPECT_EQ(p.progress, (std::vector<qlong>{1, 100}));
}

// terminate right after init: no request, progress 100 all the same; and
// a second import with the same object starts its numbering again.
TEST(VmdImport, terminate_without_action_and_repeated_imports) {
  std::string path = plugin();
  os_spec plugin_file{&path[0]};
  void* entry_address = nullptr;
  HMODULE module = nullptr;
  char error_text[512] = "";
  ASSERT_EQ(os_get_dll(&plugin_file, &entry_address, &module, error_text), 0) << error_text;
  testkit::unit_host host;
  quilan_plug* plug = reinterpret_cast<main_entry_function>(entry_address)(module, &host);
  ASSERT_NE(plug, nullptr);
  // The host never deletes plug-in objects (the destructor is not virtual): kept for the process.
  static std::vector<quilan_plug*>* kept = new std::vector<quilan_plug*>;
  kept->push_back(plug);
  testkit::fixture_file file("twice.vmd", sample_file().write(false));
  std::string file_path = file.path;
  import_record record{&file_path[0]};
  ASSERT_EQ(plug->init(reinterpret_cast<std::uintptr_t>(&record)), 0);
  EXPECT_EQ(plug->terminate(), 0);
  EXPECT_TRUE(host.result().requests.empty());
  EXPECT_EQ(host.result().progress, (std::vector<qlong>{100}));
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(plug->init(reinterpret_cast<std::uintptr_t>(&record)), 0);
    EXPECT_EQ(plug->action(0), 0);
    EXPECT_EQ(plug->terminate(), 0);
  }
  const auto crla = host.result().of("crla");
  ASSERT_EQ(crla.size(), 4u);
  EXPECT_EQ(crla[2]->index, 0);  // numbering starts again with every import
}

// The example in the repository is the sample model, big-endian, and imports cleanly.
TEST(VmdImport, committed_example) {
  const std::string example = testkit::read_file(VMD_EXAMPLE);
  const bytes expected = sample_file().write(true);
  EXPECT_EQ(example, std::string(expected.begin(), expected.end())) << "run vmd_make_example " VMD_EXAMPLE;
  const testhost::import_result r = testhost::run_import(plugin(), VMD_EXAMPLE);
  EXPECT_TRUE(r.ok());
  EXPECT_TRUE(r.breaches.empty());
  EXPECT_EQ(r.of("plyd").size(), 1u);
}

// The plug-in's own status texts (3, 9) win over the shared ones, which give
// 2, 7, 13, 14 and the host's refusal (199).
TEST(VmdImport, status_texts_own_before_shared) {
  const struct {
    qlong status;
    const char* english;
    const char* french;
  } cases[] = {
      {2, "The file could not be opened: it does not exist", "Le fichier n'a pas pu être ouvert : il n'existe pas"},
      {3, "The file could not be read whole", "Le fichier n'a pas pu être lu en entier"},
      {9, "Not enough memory to import the model", "Mémoire insuffisante pour importer le modèle"},
      {7, "The file was read but could not be closed afterwards.", "n'a pas pu être fermé ensuite."},
      {13, "The import was cancelled in its settings dialog.", "annulée dans sa boîte de réglages."},
      {14, "The import was cancelled (Escape was pressed).", "L'importation a été annulée (touche Échap)."},
      {199, "The host application stopped the import", "L'application hôte a interrompu l'importation"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testhost::error_text_of(plugin(), c.status, 0).rfind(c.english, 0), 0u) << c.status;
    EXPECT_NE(testhost::error_text_of(plugin(), c.status, 1).find(c.french), std::string::npos) << c.status;
  }
}

}  // namespace
