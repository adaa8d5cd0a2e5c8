// The DXF plug-in end to end through the test host: the settings dialog,
// init, action and terminate, files written by other programs, and files
// that are damaged or cut short.
#include "testhost.h"
#include "testkit.h"

#include "standin_control.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>


namespace {

std::string plugin() { return testhost::plugin_dir() + "/DXF.plg"; }

// Requests of other codes, such as err or shan, do not count, so an import that sends only layers
// or shaders has a geometry of 0.
std::size_t geometry(const testhost::import_result& r) {
  return r.of("plgn").size() + r.of("plin").size() + r.of("plyd").size();
}

using testkit::fixture_file;

// The face's first corner has x = 1, so after an import its x equals the scale factor. The circle
// is there for the segment setting, which shows in its number of points. There is no HEADER, so
// this drawing names no release.
const char face_drawing[] =
    "0\nSECTION\n2\nENTITIES\n"
    "0\n3DFACE\n8\nA\n10\n1\n20\n0\n30\n0\n11\n2\n21\n0\n31\n0\n12\n2\n22\n1\n32\n0\n13\n1\n23\n1\n33\n0\n"
    "0\nCIRCLE\n8\nA\n10\n0\n20\n0\n30\n0\n40\n1\n"
    "0\nENDSEC\n0\nEOF\n";

void expect_clean(const testhost::import_result& r, const std::string& what) {
  EXPECT_TRUE(r.breaches.empty()) << what << ": " << (r.breaches.empty() ? "" : r.breaches.front());
}

TEST(DxfR12Import, CorpusFilesImportWithRealGeometry) {
  const std::string corpus = testkit::corpus_dir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus folder";
  const std::string dir = corpus + "/dxf/";
  // Either file is enough to show that the folder is there. Once past this check, a missing
  // drawing makes the test fail instead of skipping it.
  if (!std::ifstream(dir + "README.md") && !std::ifstream(dir + "ezdxf_POLI-ALL210_12.DXF"))
    GTEST_SKIP() << "no DXF corpus in " << dir;
  struct {
    const char* file;
    bool lines;           // convert LINE entities
    std::size_t minimum;  // geometry requests at least
    const char* code;     // a request that must be among them
  } cases[] = {
      {"assimp_PinkEggFromLW.dxf", false, 288, "plgn"},
      {"ezdxf_POLI-ALL210_12.DXF", false, 30, "plyd"},
      {"libredwg_r11_entities-3d.dxf", false, 5, "plin"},
      {"skymakerolof_openscad_export.dxf", true, 452, "plin"},
  };
  for (const auto& c : cases) {
    testhost::options opts;
    // Control 1007 is off when the dialog opens, so a drawing made of LINE entities needs this
    // check to yield geometry.
    if (c.lines) opts.dialog_scripts[0] = "check 1007 1";
    auto r = testhost::run_import(plugin(), dir + c.file, opts);
    ASSERT_TRUE(r.loaded) << c.file;
    EXPECT_TRUE(r.ok()) << c.file << " init " << r.init_status << " action " << r.action_status;
    EXPECT_GE(geometry(r), c.minimum) << c.file;
    EXPECT_FALSE(r.of(c.code).empty()) << c.file;
    EXPECT_TRUE(r.of("err ").empty()) << c.file;
    ASSERT_FALSE(r.progress.empty()) << c.file;
    // Progress is a percentage: a value outside 0 to 100 would mean the file position and the
    // file's length have come apart.
    for (qlong p : r.progress) {
      EXPECT_GE(p, 0);
      EXPECT_LE(p, 100);
    }
    expect_clean(r, c.file);
  }
}

TEST(DxfR12Import, BinaryFileIsRefusedWithErrAlone) {
  const std::string corpus = testkit::corpus_dir();
  std::string path = corpus.empty() ? "" : corpus + "/dxf/ezdxf_bin_dxf_r12.dxf";
  // Declared outside the if, so that the fixture lives until the end of the test and its path
  // stays good for the import below.
  std::unique_ptr<fixture_file> own;
  if (path.empty() || !std::ifstream(path)) {
    // The literal has 30 characters, and 31 takes in its closing zero as well. Without a length
    // the string would end at the first zero byte, after 21 characters, and lose the word SECTION.
    own.reset(new fixture_file("binary.dxf", std::string("AutoCAD Binary DXF\r\n\x1a\0\0SECTION", 31)));
    path = own->path;
  }
  auto r = testhost::run_import(plugin(), path);
  EXPECT_EQ(r.init_status, 0);
  EXPECT_EQ(r.action_status, 6);
  // terminate must succeed after a failed action too, since the file opened by init still has to
  // be let go.
  EXPECT_EQ(r.terminate_status, 0);
  ASSERT_EQ(r.requests.size(), 1u);
  EXPECT_EQ(r.requests[0].code, "err ");
  EXPECT_EQ(r.requests[0].as<error_record>().code, 6);
}

TEST(DxfR12Import, DialogOpensWithFixedChecksAndItsValuesReachTheImport) {
  fixture_file file("dialog.dxf", face_drawing);
  testhost::options opts;
  opts.dialog_scripts[0] = "set 1002 2.5; set 1004 500";
  auto r = testhost::run_import(plugin(), file.path, opts);
  ASSERT_TRUE(r.ok());
  // The second argument 0 asks for the value a control had when the dialog opened: 1002 reads 1.00
  // although the script then sets 2.5.
  EXPECT_STREQ(standin_last_dialog_control(1002, 0), "1.00");
  EXPECT_STREQ(standin_last_dialog_control(1004, 0), "16");
  const int checks[][2] = {{1003, 0}, {1005, 1}, {1007, 0}, {1008, 1}};
  for (const auto& c : checks) EXPECT_STREQ(standin_last_dialog_control(c[0], 0), c[1] ? "1" : "0") << c[0];
  auto faces = r.of("plgn");
  ASSERT_EQ(faces.size(), 1u);
  // The corner at x = 1 times the scale 2.5. This shows that the value typed in the dialog reached
  // the conversion.
  EXPECT_DOUBLE_EQ(faces[0]->points[0].x, 2.5);
  // 500 segments are clamped to 100: the circle has as many points as with 100.
  auto circle_points = [](const testhost::import_result& result) {
    std::size_t n = 0;
    for (auto* p : result.of("plin")) n = std::max(n, p->points.size());
    return n;
  };
  opts.dialog_scripts[0] = "set 1004 100";
  auto hundred = testhost::run_import(plugin(), file.path, opts);
  opts.dialog_scripts[0] = "set 1004 2";
  auto two = testhost::run_import(plugin(), file.path, opts);
  opts.dialog_scripts[0] = "set 1004 4";
  auto four = testhost::run_import(plugin(), file.path, opts);
  EXPECT_EQ(circle_points(r), circle_points(hundred));
  // 2 segments are raised to 4, the lower end of the range.
  EXPECT_EQ(circle_points(two), circle_points(four));
  // Guards the two comparisons above, which would also hold if the setting had no effect or no
  // circle were sent.
  EXPECT_LT(circle_points(four), circle_points(hundred));
}

TEST(DxfR12Import, DefaultValuesRestoreTheControlsAndOnlyOkEndsTheDialog) {
  fixture_file file("defaults.dxf", face_drawing);
  testhost::options opts;
  // escape works as the default values button here: it undoes both changes and leaves the dialog
  // open, so the import runs with scale 1 and not 3.
  opts.dialog_scripts[0] = "set 1002 3; check 1008 0; escape";
  auto r = testhost::run_import(plugin(), file.path, opts);
  ASSERT_TRUE(r.ok());
  standin_dialog_report report{};
  ASSERT_EQ(standin_last_dialog(&report), 1);
  EXPECT_EQ(report.ended_by_cap, 0);
  EXPECT_STREQ(standin_last_dialog_control(1002, 1), "1.00");
  EXPECT_STREQ(standin_last_dialog_control(1008, 1), "1");
  auto faces = r.of("plgn");
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_DOUBLE_EQ(faces[0]->points[0].x, 1.0);
  EXPECT_FALSE(r.of("shan").empty());  // shaders by layers stayed on
}

TEST(DxfR12Import, DialogOfEachCountry) {
  fixture_file file("country.dxf", face_drawing);
  // The number of a dialog is 128 plus 500 times the country, for instance 128 + 8 * 500 = 4128.
  // Countries without a dialog of their own, here 5 and 11, get the one of country 0.
  struct {
    qlong country;
    std::int32_t dialog;
  } cases[] = {{0, 128}, {1, 628}, {2, 1128}, {3, 1628}, {8, 4128}, {9, 4628}, {5, 128}, {11, 128}};
  for (const auto& c : cases) {
    testhost::options opts;
    opts.country = c.country;
    auto r = testhost::run_import(plugin(), file.path, opts);
    EXPECT_TRUE(r.ok()) << c.country;
    standin_dialog_report report{};
    ASSERT_EQ(standin_last_dialog(&report), 1);
    EXPECT_EQ(report.dialog_id, c.dialog) << c.country;
  }
}

TEST(DxfR12Import, StoppingProgressAnswerEndsWithErr) {
  fixture_file file("stop.dxf", face_drawing);
  testhost::options opts;
  opts.progress_answers[1] = 14;
  auto r = testhost::run_import(plugin(), file.path, opts);
  EXPECT_EQ(r.init_status, 0);
  EXPECT_EQ(r.action_status, 6);
  EXPECT_EQ(r.terminate_status, 0);
  ASSERT_FALSE(r.requests.empty());
  EXPECT_EQ(r.requests.back().code, "err ");
  EXPECT_EQ(r.requests.back().as<error_record>().code, 6);
  // The face had been sent before the report was refused. The circle behind it must not follow.
  EXPECT_EQ(geometry(r), 1u);  // nothing after the refused report
  EXPECT_EQ(r.progress.size(), 1u);
}

TEST(DxfR12Import, PathsThatCannotBeOpened) {
  // With folder and ending the path has 149 characters. The file is never created, so status 2
  // stands for a missing file here, as it does for the missing folder below.
  std::string long_name(140, 'n');
  auto r = testhost::run_import(plugin(), "/tmp/" + long_name + ".dxf");
  EXPECT_EQ(r.init_status, 2);
  r = testhost::run_import(plugin(), "/nonexistent/folder/drawing.dxf");
  EXPECT_EQ(r.init_status, 2);
}

TEST(DxfR12Import, DamagedFilesEndWithAStatus) {
  std::string whole = face_drawing;
  // What decides is whether the sections are complete. Without its EOF group the drawing still
  // ends behind ENDSEC and gives 0, while a cut in the middle gives 6. An unknown group code or a
  // layer name of 100000 letters is no failure either.
  struct {
    const char* name;
    std::string text;
    qlong action;
  } cases[] = {
      {"empty.dxf", "", 6},
      {"cut.dxf", whole.substr(0, whole.size() / 2), 6},
      {"no_eof.dxf", whole.substr(0, whole.find("0\nEOF")), 0},
      {"stray_code.dxf", "0\nSECTION\n2\nENTITIES\n0\nLINE\n370\n-1\n0\nENDSEC\n0\nEOF\n", 0},
      {"garbage.dxf", std::string(5000, '\xff') + "\n\n\r\r", 6},
      {"long_line.dxf", "0\nSECTION\n2\nENTITIES\n0\n3DFACE\n8\n" + std::string(100000, 'L') +
                            "\n10\n0\n20\n0\n11\n1\n21\n0\n12\n1\n22\n1\n13\n0\n23\n1\n0\nENDSEC\n0\nEOF\n",
       0},
  };
  for (const auto& c : cases) {
    fixture_file file(c.name, c.text);
    auto r = testhost::run_import(plugin(), file.path);
    EXPECT_EQ(r.init_status, 0) << c.name;
    EXPECT_EQ(r.action_status, c.action) << c.name;
    EXPECT_EQ(r.terminate_status, 0) << c.name;
    // err is sent exactly when action fails: once with status 6, and not at all with 0.
    EXPECT_EQ(r.of("err ").size(), c.action ? 1u : 0u) << c.name;
    expect_clean(r, c.name);
  }
}

}  // namespace
