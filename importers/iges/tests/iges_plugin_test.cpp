// IGES.plg end to end through the test host: dialogs, statuses and their
// texts, the real files of the corpus checked against a small reader of the
// tests' own, and the example file.
#include "iges_fixture.h"

#include "standin_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using namespace iges_test;
using testkit::fixture_file;

namespace {

// Runs IGES.plg through the test host and checks what can be seen from outside: the transcript,
// init and action statuses, error texts, dialog contents and the requests sent. Dialog answers are
// scripted per dialog number; country 0 uses the English dialogs 128 and 129, the default the
// French 628 and 629. The dialog helpers report on the latest dialog, so they have to be called
// before another import runs. For the corpus, surfaces_of works out the expected surfaces
// independently of the reader, and they are compared with the nurb requests in file order.
std::string plugin() { return testhost::plugin_dir() + "/IGES.plg"; }

// Derived from the path the compiler was given for this source, one level above its folder, so the
// source tree must still be in place when the test runs.
std::string source_dir() {
  std::string f = __FILE__;
  return f.substr(0, f.rfind('/')) + "/..";
}

std::string dialog_text(int control) {
  const char* t = standin_last_dialog_control(control, 0);
  // The marker text tells a missing control from one that is present but empty; the corpus cases
  // expect some empty ones.
  return t ? t : "(no control)";
}

int last_dialog_id() {
  standin_dialog_report report{};
  // Gives 0 when no dialog was reported, which matches none of the numbers tested.
  return standin_last_dialog(&report) ? report.dialog_id : 0;
}

// Built during static initialisation. It copies default_global, which the header defines earlier
// in the same translation unit and which is therefore ready by then.
const std::string sample = iges_text([] {
  file_parts f;
  // The surface is DE 1, the curves 3 and 5, the group 7. The first curve has the square's four
  // corners and the second closes it from (0, 1) to (0, 0), so the polygon has 4 points.
  f.entities = {
      {128, 0, "128,1,1,1,1,0,0,1,0,0,0.,0.,1.,1.,0.,0.,1.,1.,1.,1.,1.,1.,0.,0.,0.,1.,0.,0.,0.,1.,0.,1.,1.,0.,0.,1.,0.,1.;"},
      {106, 12, "106,2,4,0.,0.,0.,1.,0.,0.,1.,1.,0.,0.,1.,0.;"},
      {106, 12, "106,2,2,0.,1.,0.,0.,0.,0.;"},
      {402, 7, "402,2,3,5;"}};
  return f;
}());

// ---- the plug-in ------------------------------------------------------------------

TEST(IgesPlugin, IdentityAndExtensions) {
  fixture_file file("id.igs", sample);
  const testhost::import_result r = testhost::run_import(plugin(), file.path);
  ASSERT_TRUE(r.loaded);
  // Fatal on failure, because the checks below index up to entry 4.
  ASSERT_GE(r.transcript.size(), 5u);
  EXPECT_EQ(r.transcript[1], "name \"IGES\"");
  EXPECT_EQ(r.transcript[3], "competence \".igs\"");
  EXPECT_EQ(r.transcript[4], "filter type=\"TEXT\" extension=\".igs\"");
  // Users name these files .igs and .iges, in either case.
  for (const char* name : {"/x/part.igs", "/x/part.iges", "/x/PART.IGES", "/x/Part.IGS"})
    EXPECT_EQ(testhost::plugin_for(name), plugin()) << name;
  // The near miss .ige shows that the extension is matched as a whole and not by its beginning.
  EXPECT_EQ(testhost::plugin_for("/x/part.ige"), "");
}

TEST(IgesPlugin, OptionsDialogThenInformationDialog) {
  fixture_file file("dialogs.igs", sample);
  testhost::options o;
  // Selects the English dialogs; without it the numbers would be 628 and 629.
  o.country = 0;
  const testhost::import_result r = testhost::run_import(plugin(), file.path, o);
  EXPECT_TRUE(r.ok());
  EXPECT_TRUE(r.breaches.empty());
  EXPECT_NE(std::find(r.transcript.begin(), r.transcript.end(), "dialog 128 end=0"), r.transcript.end());
  // Counted from the end because the number of entries before it depends on the requests. The
  // information dialog has to come after the import, once the Global texts are known.
  EXPECT_EQ(r.transcript[r.transcript.size() - 4], "dialog 129 end=0");
  EXPECT_EQ(last_dialog_id(), 129);
  // These texts are the strings of default_global without their length prefix: 4HTEST is shown as
  // TEST.
  EXPECT_EQ(dialog_text(1010), "TEST");
  EXPECT_EQ(dialog_text(1002), "file.igs");
  EXPECT_EQ(dialog_text(1001), "Writer");
  EXPECT_EQ(dialog_text(1003), "1.0");
  EXPECT_EQ(dialog_text(1004), "RECV");
  EXPECT_EQ(dialog_text(1005), "MM");
  EXPECT_EQ(dialog_text(1007), "20261227.120000");
  EXPECT_EQ(dialog_text(1006), "Author");
  EXPECT_EQ(dialog_text(1008), "Org");
  EXPECT_EQ(dialog_text(1009), "20261227.120000");
  ASSERT_EQ(r.of("nurb").size(), 1u);
  // Numbers 0 to 3 are the first control point with its weight, so number 4 is x of the second.
  EXPECT_EQ(r.of("nurb")[0]->doubles[4], 1.0);  // scale 1
  ASSERT_EQ(r.of("plgn").size(), 1u);
  EXPECT_EQ(r.of("plgn")[0]->points.size(), 4u);
}

TEST(IgesPlugin, EscapeLeavesTheInformationDialogOpenUntilOk) {
  fixture_file file("escape.igs", sample);
  testhost::options o;
  // Two steps: Escape, then the OK button. If Escape closed the dialog, the second step would not
  // be reached and the step count below would be 1.
  o.dialog_scripts[629] = "escape; click 1";
  const testhost::import_result r = testhost::run_import(plugin(), file.path, o);
  EXPECT_TRUE(r.ok());
  standin_dialog_report report{};
  ASSERT_TRUE(standin_last_dialog(&report));
  EXPECT_EQ(report.dialog_id, 629);
  // The dialog ended through the script and not because the test host cut it off.
  EXPECT_EQ(report.ended_by_cap, 0);
  EXPECT_EQ(report.steps, 2);
}

TEST(IgesPlugin, ScaleFromTheOptionsDialog) {
  fixture_file file("scale.igs", sample);
  testhost::options o;
  // Control 1000 is the scale field of the options dialog, and the script must be keyed by 628
  // because the country is left at its default.
  o.dialog_scripts[628] = "set 1000 2.5; click 1";
  const testhost::import_result r = testhost::run_import(plugin(), file.path, o);
  EXPECT_TRUE(r.ok());
  ASSERT_EQ(r.of("nurb").size(), 1u);
  EXPECT_EQ(r.of("nurb")[0]->doubles[4], 2.5);  // x of the second control point
  // A weight is a ratio and not a length, so the scale must not touch it.
  EXPECT_EQ(r.of("nurb")[0]->doubles[3], 1.0);  // its weight
  ASSERT_EQ(r.of("plgn").size(), 1u);
  EXPECT_EQ(r.of("plgn")[0]->points[1].x, 2.5);
}

TEST(IgesPlugin, StatusesAndTheirTexts) {
  fixture_file not_iges("text.igs", "this is not an IGES file\n");
  // Drops the last 81 characters, the 80 columns of the Terminate line and its line break.
  fixture_file cut("cut.igs", sample.substr(0, sample.size() - 81));
  fixture_file empty("empty.igs", "");
  // init and action are the statuses of the two phases; in the cases where init fails, action is
  // expected to read -1. A null english leaves the text unchecked.
  struct status_case {
    const char* what;
    std::string path;
    std::string script;  // for dialog 128
    qlong init, action;
    const char* english;
    bool info_dialog;
  };
  // The cancelled case uses a file that is not IGES and still expects 13, so the cancel has to win
  // before the contents are judged. Contents are judged in the action phase: init gives 0 for the
  // last three, and the reader's negative code follows.
  const std::vector<status_case> cases = {
      {"cancelled", not_iges.path, "click 2", 13, -1, "The import was cancelled in the options dialog.", false},
      {"missing", "/nonexistent/part.igs", "", 2, -1,
       "The file could not be opened: it does not exist, it is not a regular file (a folder, pipe or device), or "
       "you are not allowed to read it.",
       false},
      {"a folder", "/tmp", "", 2, -1, nullptr, false},
      {"not IGES", not_iges.path, "", 0, -2000, "Not an IGES file", true},
      {"empty", empty.path, "", 0, -2000, "Not an IGES file", true},
      {"no Terminate line", cut.path, "", 0, -1995, "'Terminate' section missing", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testhost::options o;
    o.country = 0;
    // Without a script the host answers the dialog itself, as the other cases rely on.
    if (!c.script.empty()) o.dialog_scripts[128] = c.script;
    const testhost::import_result r = testhost::run_import(plugin(), c.path, o);
    EXPECT_EQ(r.init_status, c.init);
    EXPECT_EQ(r.action_status, c.action);
    // Terminate must succeed even after a failed init or action.
    EXPECT_EQ(r.terminate_status, 0);
    if (c.english) {
      EXPECT_EQ(r.error_text, c.english);
    }
    // The information dialog also follows an import that ended with a reader's code, but not a
    // failed init.
    EXPECT_EQ(last_dialog_id() == 129, c.info_dialog);
    if (c.init == 2) {  // the options dialog came first
      EXPECT_NE(std::find(r.transcript.begin(), r.transcript.end(), "dialog 128 end=0"), r.transcript.end());
    }
    if (c.init == 13) {
      EXPECT_EQ(dialog_text(1000), "1.00");  // the options dialog showed the default scale
    }
    EXPECT_TRUE(r.breaches.empty());
  }
  // The French block by default.
  const testhost::import_result fr = testhost::run_import(plugin(), not_iges.path);
  EXPECT_EQ(fr.error_text, "Ce n'est pas un fichier IGES");
}

// A file whose size reads 0 and whose reads fail ends with 2 and a text that
// names the read error, not as a file that is no IGES file.
TEST(IgesPlugin, AFailingReadIsAReadError) {
  const std::vector<testkit::country_import> runs = testkit::failing_read_imports(plugin(), ".igs");
  // Whether such a file exists depends on the machine, so the test is skipped rather than failed
  // without one.
  if (runs.empty()) GTEST_SKIP() << "no file here whose reads fail";
  for (const auto& [country, r] : runs) {
    // Opening succeeds; the failure appears at the first read, in the action phase.
    EXPECT_EQ(r.init_status, 0);
    EXPECT_EQ(r.action_status, 2);
    EXPECT_TRUE(r.requests.empty());
    EXPECT_NE(r.error_text.find(country == 0 ? "A read error occurred" : "Une erreur de lecture"), std::string::npos)
        << r.error_text;
  }
}

TEST(IgesPlugin, LongGlobalStringIsShownCutTo99Characters) {
  file_parts f;
  // The 12 characters up to 120H and 60 letters fill the 72 data columns exactly, so the string
  // goes on at the start of the second line.
  f.global = {"1H,,1H;,120H" + std::string(60, 'x'), std::string(60, 'x') + ",8Hfile.igs;"};
  fixture_file file("long.igs", iges_text(f));
  const testhost::import_result r = testhost::run_import(plugin(), file.path);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(dialog_text(1010), std::string(99, 'x'));
  // The next parameter comes out right, so the reader has to consume the full 120 characters
  // although 99 are shown.
  EXPECT_EQ(dialog_text(1002), "file.igs");
}

TEST(IgesPlugin, ExampleFile) {
  const testhost::import_result r = testhost::run_import(plugin(), source_dir() + "/examples/plate.igs");
  EXPECT_TRUE(r.ok());
  EXPECT_TRUE(r.breaches.empty());
  EXPECT_EQ(r.of("nurb").size(), 2u);
  EXPECT_EQ(r.of("plgn").size(), 2u);
}

// ---- the corpus ---------------------------------------------------------------------

// A small reader of the tests' own: records, the Directory entries and the
// parameters of every rational B-spline surface.
struct expected_surface {
  // Order is degree plus one and count is the upper index plus one, as in nurbs_record.
  qlong u_order, v_order, u_count, v_count;
  std::vector<double> doubles;  // control points (x, y, z, w), then the u and v knots
};

std::vector<std::string> records_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t e = text.find('\n', i);
    // The last line may lack its line break.
    if (e == std::string::npos) e = text.size();
    std::string line = text.substr(i, e - i);
    i = e + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A file without line breaks is one long line, cut here into records of 80 columns. A piece of
    // blanks alone, such as padding after column 80, is dropped.
    for (std::size_t k = 0; k < line.size(); k += 80) {
      std::string rec = line.substr(k, 80);
      if (rec.find_first_not_of(' ') != std::string::npos) out.push_back(rec);
    }
  }
  return out;
}

double number(std::string t) {
  // Exponents may be written with D, which strtod does not take: 1.5D2 is turned into 1.5E2,
  // giving 150.
  for (char& c : t)
    if (c == 'D') c = 'E';
  return std::strtod(t.c_str(), nullptr);
}

std::vector<expected_surface> surfaces_of(const std::string& text) {
  const std::vector<std::string> recs = records_of(text);
  std::vector<std::string> d, p;
  for (const auto& r : recs) {
    // The section letter is in column 73, so a shorter record has none.
    if (r.size() < 73) continue;
    if (r[72] == 'D') d.push_back(r);
    if (r[72] == 'P') p.push_back(r);
  }
  std::vector<expected_surface> out;
  // An entry is two consecutive Directory records; the bound i + 1 leaves out an unpaired last
  // one.
  for (std::size_t i = 0; i + 1 < d.size(); i += 2) {
    if (std::atoi(d[i].substr(0, 8).c_str()) != 128) continue;
    // Columns 9 to 16 of the first record give the entity's first Parameter line, columns 25 to 32
    // of the second its number of lines.
    const int pd = std::atoi(d[i].substr(8, 8).c_str());
    const int lines = std::atoi(d[i + 1].substr(24, 8).c_str());
    std::string data;
    // Parameter lines are numbered from 1, hence k - 1. Data end at column 64, and at() throws on
    // a pointer outside the section instead of reading past it.
    for (int k = pd; k < pd + lines; ++k) data += p.at(std::size_t(k - 1)).substr(0, 64);
    // Cutting at the first ";" also drops what follows on the line. Plain splitting on commas is
    // enough because this entity's parameters are numbers and not strings.
    data = data.substr(0, data.find(';'));
    std::vector<std::string> tok;
    std::size_t a = 0;
    for (std::size_t b; (b = data.find(',', a)) != std::string::npos; a = b + 1) tok.push_back(data.substr(a, b - a));
    tok.push_back(data.substr(a));
    const int k1 = std::atoi(tok[1].c_str()), k2 = std::atoi(tok[2].c_str());
    const int m1 = std::atoi(tok[3].c_str()), m2 = std::atoi(tok[4].c_str());
    // With K1 = K2 = 1 and M1 = M2 = 1 this is 4 points, 4 u knots and 4 v knots.
    const int n = (k1 + 1) * (k2 + 1), nu = k1 + m1 + 2, nv = k2 + m2 + 2;
    // Tokens 0 to 9 are the type, the two upper indices, the two degrees and five flags, so the
    // knots start at 10.
    std::size_t at = 10;
    std::vector<double> uk, vk, w;
    for (int j = 0; j < nu; ++j) uk.push_back(number(tok.at(at++)));
    for (int j = 0; j < nv; ++j) vk.push_back(number(tok.at(at++)));
    for (int j = 0; j < n; ++j) w.push_back(number(tok.at(at++)));
    expected_surface s{m1 + 1, m2 + 1, k1 + 1, k2 + 1, {}};
    // The file holds the weights as one block ahead of the points, while the request has each
    // weight behind its x, y, z; they are interleaved here to match.
    for (int j = 0; j < n; ++j) {
      for (int c = 0; c < 3; ++c) s.doubles.push_back(number(tok.at(at++)));
      s.doubles.push_back(w[std::size_t(j)]);
    }
    s.doubles.insert(s.doubles.end(), uk.begin(), uk.end());
    s.doubles.insert(s.doubles.end(), vk.begin(), vk.end());
    out.push_back(s);
  }
  return out;
}

class IgesCorpus : public ::testing::TestWithParam<const char*> {};

TEST_P(IgesCorpus, EverySurfaceIsSentAsInTheFile) {
  const std::string dir = testkit::corpus_dir();
  if (dir.empty()) GTEST_SKIP() << "no corpus";
  const std::string path = dir + "/iges/" + GetParam();
  const std::string text = testkit::read_file(path);
  // Empty text means the file is not there, and the case is skipped and not failed.
  if (text.empty()) GTEST_SKIP() << "no " << path;
  const std::vector<expected_surface> want = surfaces_of(text);
  const testhost::import_result r = testhost::run_import(plugin(), path);
  EXPECT_TRUE(r.ok()) << r.init_status << " " << r.action_status << " " << r.error_text;
  EXPECT_TRUE(r.breaches.empty()) << (r.breaches.empty() ? "" : r.breaches[0]);
  const auto got = r.of("nurb");
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& n = got[i]->as<nurbs_record>();
    EXPECT_EQ(n.u_order, want[i].u_order);
    EXPECT_EQ(n.v_order, want[i].v_order);
    EXPECT_EQ(n.u_count, want[i].u_count);
    EXPECT_EQ(n.v_count, want[i].v_count);
    // Compared without a tolerance, so the reader must convert each number to the same double as
    // strtod and send it unscaled.
    EXPECT_EQ(got[i]->doubles, want[i].doubles);
  }
  // One shader for each surface and none besides, so no polygon groups are expected from these
  // files.
  EXPECT_EQ(r.of("shad").size(), want.size());
  EXPECT_EQ(last_dialog_id(), 629);
}

INSTANTIATE_TEST_SUITE_P(Files, IgesCorpus,
                         ::testing::Values("occt_bearing.iges", "occt_OCC26138_Torus.igs", "occt_CTS17806-38038.igs",
                                           "occt_OCC131-2.igs", "occt_Disc.igs"));

TEST(IgesCorpusTexts, GlobalTextsOfTwoWriters) {
  const std::string dir = testkit::corpus_dir();
  if (dir.empty()) GTEST_SKIP() << "no corpus";
  // Lists just the controls worth checking for a file, by control number.
  struct texts_case {
    const char* file;
    std::vector<std::pair<int, std::string>> controls;
  };
  const std::vector<texts_case> cases = {
      // A string ends in column 72 and leaves its comma on the next line.
      {"occt_OCC26138_Torus.igs",
       {{1001, "HarmonyWare Translators"},
        {1003, "HarmonyWare IGES v1.6.2"},
        {1004, ""},
        {1005, "MM"},
        {1007, "20150406.112414"},
        {1009, "20150406.112414"}}},
      // Records without line breaks; strings cut at column 72.
      {"occt_Disc.igs",
       {{1010, ""},
        {1002, "H:\\IGES\\DISC"},
        {1001, "HP ME IGES 2D Translator  Windows  Rev. 09.00"},
        {1003, "Windows  Rev. 09.00"},
        {1005, "MM"},
        {1007, "010508.094340"},
        {1009, "010508.094338"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = dir + "/iges/" + c.file;
    // A missing file is passed over so that the other one is still checked.
    if (testkit::read_file(path).empty()) continue;
    const testhost::import_result r = testhost::run_import(plugin(), path);
    EXPECT_TRUE(r.ok());
    for (const auto& [control, text] : c.controls) EXPECT_EQ(dialog_text(control), text) << control;
  }
}

// The plug-in's own status texts (7, 9, 13) win over the shared ones, which
// give 2, 14 and the host's refusal (199); the reader's codes keep theirs.
TEST(IgesPlugin, StatusTextsOwnBeforeShared) {
  const struct {
    qlong status;
    const char* english;
    const char* french;
  } cases[] = {
      {2, "The file could not be opened: it does not exist", "Le fichier n'a pas pu être ouvert : il n'existe pas"},
      {7, "The IGES file could not be closed", "Le fichier IGES n'a pas pu être fermé"},
      {9, "Not enough memory to import the file, or the information window",
       "Mémoire insuffisante pour importer le fichier"},
      {13, "The import was cancelled in the options dialog.", "annulée dans la boîte d'options."},
      {14, "The import was cancelled (Escape was pressed).", "L'importation a été annulée (touche Échap)."},
      {199, "The host application stopped the import", "L'application hôte a interrompu l'importation"},
      {-2000, "Not an IGES file", "Ce n'est pas un fichier IGES"},
  };
  for (const auto& c : cases) {
    // rfind from position 0 matches only at the start, so the English entries are beginnings of
    // the texts. The French entries may stand anywhere in theirs, as "annulée dans la boîte
    // d'options." does.
    EXPECT_EQ(testhost::error_text_of(plugin(), c.status, 0).rfind(c.english, 0), 0u) << c.status;
    EXPECT_NE(testhost::error_text_of(plugin(), c.status, 1).find(c.french), std::string::npos) << c.status;
  }
}

}  // namespace
