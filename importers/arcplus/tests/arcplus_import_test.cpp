// GS1.plg and GSR.plg end to end through the test host.
#include "testhost.h"
#include "testkit.h"

#include "gsr_fixture.h"
#include "standin_control.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

using namespace arcplus_test;

namespace {

const char* const library_folder = "/opt/arcplus/lib";

// The process number keeps test processes that run at the same time out of each other's files.
// Within one process the same name gives the same path, and nothing is created here.
std::string temp_path(const std::string& name) {
  return ::testing::TempDir() + "arcplus_e2e_" + std::to_string(getpid()) + "_" + name;
}

// The GSR library reads its library folder once, when it is loaded: the
// registry file must be in place before any import.
struct registry_setup {
  // Runs while the program's static objects are built, before main and so before any test body.
  // The temporary stream is closed at the end of its statement, so the file is complete when the
  // variable starts to point at it.
  registry_setup() {
    std::string path = temp_path("registry.txt");
    std::ofstream(path) << "[HKEY_LOCAL_MACHINE\\ARCPLUS]\n\"ArcaLib_Path\"=sz:" << library_folder << "\n";
    setenv("QUILAN_REGISTRY_FILE", path.c_str(), 1);
  }
} const registry_setup_instance;

// Writes in binary mode so that the line breaks reach the plug-in just as the test spells them. A
// second call with the same name replaces the earlier file, which the loops over cases rely on.
std::string fixture(const std::string& name, const std::string& text) {
  std::string path = temp_path(name);
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

std::string plugin(const char* name) { return testhost::plugin_dir() + "/" + name; }

// The request codes in the order the host received them, so that one comparison checks kind,
// number and order together.
std::vector<std::string> codes(const testhost::import_result& r) {
  std::vector<std::string> out;
  for (const auto& q : r.requests) out.push_back(q.code);
  return out;
}

// Compares exactly, without a tolerance; the expected values, such as 1 x 2.5 x 100 = 250, have no
// rounding in a double.
bool same(const testhost::point3& p, double x, double y, double z) { return p.x == x && p.y == y && p.z == z; }

const std::string not_opened =
    "The file could not be opened: it does not exist, it is not a regular file (a folder, pipe or device), or you "
    "are not allowed to read it.";
const std::string not_opened_fr =
    "Le fichier n'a pas pu être ouvert : il n'existe pas, ce n'est pas un fichier ordinaire (dossier, tube ou "
    "périphérique), ou vous n'avez pas le droit de le lire.";
const std::string gs1_damaged =
    "The file is not a complete GS1 file: it is empty, it ends inside a record, or it holds a value that is not a "
    "number (or a negative vertex count). The records before the fault were imported.";

// Four records, each a header whose last number counts the vertex lines below it. The first two
// carry colour 3, once as 3 and once as -3; the third has -1 in its header where the others have 1
// and is the invisible one; the fourth has colour 5 and a hole that starts at the -555 line. Tests
// append further records to this text, so it must end with a line break.
const std::string gs1_plan =
    "1\n"
    "1 1 0 5\n0 0 0 0\n3 1 0 0\n0 1 1 0\n0 0 1 0\n0 0 0 0\n"
    "2 1 0 4\n-3 0 0 0\n0 1 0 0\n0 1 1 0\n0 0 0 0\n"
    "3 -1 0 4\n9 0 0 0\n0 1 0 0\n0 1 1 0\n0 0 0 0\n"
    "4 1 0 9\n5 0 0 0\n0 4 0 0\n0 4 4 0\n0 0 4 0\n0 0 0 0\n-555 1 1 0\n0 2 1 0\n0 2 2 0\n0 1 1 0\n";

TEST(Gs1Import, RequestsOfAPlan) {
  testhost::options o;
  // 1006 is the scale field and 1002 the button that starts the conversion.
  o.dialog_scripts[0] = "set 1006 2.5; click 1002";
  testhost::import_result r = testhost::run_import(plugin("GS1.plg"), fixture("plan.gs1", gs1_plan), o);
  ASSERT_TRUE(r.loaded);
  EXPECT_TRUE(r.ok()) << r.init_status << " " << r.action_status << " " << r.terminate_status;
  EXPECT_TRUE(r.breaches.empty()) << (r.breaches.empty() ? "" : r.breaches[0]);
  // The first record sends its shader, a reference to it and the polygon. The second has the same
  // colour and so sends no "shad"; the third sends nothing; the fourth needs a new shader and goes
  // out as "gpgn" because of its hole.
  EXPECT_EQ(codes(r), (std::vector<std::string>{"shad", "crsh", "plgn", "crsh", "plgn", "shad", "crsh", "gpgn"}));
  // An ASSERT, since the lines below index up to request 7 and must not run on a shorter list.
  ASSERT_EQ(r.requests.size(), 8u);
  const auto& shad = r.requests[0].as<zul_shader>();
  EXPECT_EQ(shad.rgb[0], 0);
  EXPECT_EQ(shad.rgb[1], 255);
  EXPECT_EQ(shad.rgb[2], 255);
  EXPECT_EQ(r.requests[1].index, 0);
  // Five vertex lines give four points, as the last repeats the first.
  ASSERT_EQ(r.requests[2].points.size(), 4u);
  EXPECT_TRUE(same(r.requests[2].points[1], 250, 0, 0));  // 1 x 2.5 x 100
  // The polygon itself names no shader; the "crsh" request before it carries the index.
  EXPECT_EQ(r.requests[2].shader, -1);
  EXPECT_EQ(r.requests[3].index, 0);  // colour 3 again
  const auto& magenta = r.requests[5].as<zul_shader>();
  EXPECT_EQ(magenta.rgb[0], 255);
  EXPECT_EQ(magenta.rgb[1], 0);
  EXPECT_EQ(magenta.rgb[2], 255);
  EXPECT_EQ(r.requests[6].index, 1);
  // Nine vertex lines: five for the outline and four for the hole, each contour losing its closing
  // vertex.
  EXPECT_EQ(r.requests[7].counts, (std::vector<qlong>{4, 3}));
  EXPECT_EQ(r.requests[7].points.size(), 7u);
  EXPECT_EQ(r.requests[7].as<holed_polygon_record>().flags, 1);
  ASSERT_FALSE(r.progress.empty());
  EXPECT_EQ(r.progress.front(), 0);
  EXPECT_EQ(r.progress.back(), 100);
  EXPECT_EQ(r.progress.size(), 5u);  // 0, then one per record, the invisible one included
}

TEST(Gs1Import, DefaultValuesPutsTheStartingScaleBack) {
  testhost::options o;
  // Control 2 is clicked after the scale was set to 3 and before the conversion. The point at x =
  // 1 must then come out at 1 x 1 x 100 = 100; a scale still at 3 would give 300.
  o.dialog_scripts[0] = "set 1006 3; click 2; click 1002";
  testhost::import_result r = testhost::run_import(plugin("GS1.plg"), fixture("d.gs1", gs1_plan), o);
  EXPECT_TRUE(r.ok());
  ASSERT_GE(r.requests.size(), 3u);
  EXPECT_TRUE(same(r.requests[2].points[1], 100, 0, 0));
}

TEST(Gs1Import, StatusesOfBadFiles) {
  struct status_case {
    const char* what;
    std::string text;
    qlong action_status;
    std::string error_text;
  };
  // The second case cuts off only the last character, the line break, so the last number ends at
  // the end of the file. The two damaged cases add a fifth record behind a complete plan, and the
  // two last hold no number at all.
  const std::vector<status_case> cases = {
      {"complete, with a final line break", gs1_plan, 0, ""},
      {"complete, without it", gs1_plan.substr(0, gs1_plan.size() - 1), 0, ""},
      {"truncated inside a record", gs1_plan + "5 1 0 4\n0 0 0", 3, gs1_damaged},
      {"a word for a number", gs1_plan + "5 1 x 4\n", 3, gs1_damaged},
      {"empty", "", 3, gs1_damaged},
      {"blanks only", " \n\n", 3, gs1_damaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testhost::options english;
    // Asks for the English block, because the expected texts are English and the plug-ins start
    // out with country 1.
    english.country = 0;
    testhost::import_result r = testhost::run_import(plugin("GS1.plg"), fixture("s.gs1", c.text), english);
    // Damage shows up only in the action step: init has accepted the file, and terminate must
    // still succeed after the failure.
    EXPECT_EQ(r.init_status, 0);
    EXPECT_EQ(r.action_status, c.action_status);
    EXPECT_EQ(r.terminate_status, 0);
    EXPECT_EQ(r.error_text, c.error_text);
  }
  testhost::options english;
  english.country = 0;
  // The path comes straight from temp_path, not from fixture, so no file is written there.
  testhost::import_result missing = testhost::run_import(plugin("GS1.plg"), temp_path("no such file.gs1"), english);
  EXPECT_EQ(missing.init_status, 2);
  EXPECT_EQ(missing.error_text, not_opened);
}

// Anything but a regular file, and a file that may not be read, is refused
// by init at once with 2 and a text that says so; a long path is no reason
// to refuse a file. For each plug-in, in English and French.
TEST(ArcplusImport, FilesThatCannotBeImportedAndLongPaths) {
  testkit::not_regular_files refused;
  // Each plug-in is paired with the contents of a good file, used below for the long path; the GSR
  // text is the entity count 1 and one entity.
  const struct {
    const char* plugin;
    std::string file;
  } plugins[] = {{"GS1.plg", gs1_plan}, {"GSR.plg", "1\n" + gsr_entity_text(1, gsr_square())}};
  for (const auto& p : plugins) {
    SCOPED_TRACE(p.plugin);
    for (const auto& [what, path] : refused.all()) {
      for (qlong country : {0, 1}) {
        testhost::options o;
        o.country = country;
        const auto start = std::chrono::steady_clock::now();
        const testhost::import_result r = testhost::run_import(plugin(p.plugin), path, o);
        // Opening a pipe that has no writer can wait without end, so the refusal is also held to a
        // time limit. Each message names the kind of file, as the loop runs over several.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << what;
        EXPECT_EQ(r.init_status, 2) << what;
        EXPECT_TRUE(r.requests.empty()) << what;
        // GSR has no French block: block 0's text answers.
        const bool french = country == 1 && std::string(p.plugin) == "GS1.plg";
        EXPECT_EQ(r.error_text, french ? not_opened_fr : not_opened) << what;
      }
    }
    // The third character tells the plug-ins apart: "GS1.plg" has '1' there and "GSR.plg" has 'R'.
    testkit::long_path_fixture deep(std::string("plan.") + (p.plugin[2] == '1' ? "gs1" : "gsr"), p.file);
    // Makes sure that the path really is long, beyond the 260 characters of the Windows MAX_PATH,
    // before the import is taken as proof.
    ASSERT_GT(deep.path.size(), 300u);
    const testhost::import_result r = testhost::run_import(plugin(p.plugin), deep.path);
    EXPECT_TRUE(r.ok()) << r.error_text;
    EXPECT_FALSE(r.requests.empty());
  }
}

// Every status the plug-ins end an import with has a text of its own, in
// block 0 and, for GS1, in block 1.
TEST(ArcplusImport, EveryStatusHasItsText) {
  struct text_case {
    const char* what;
    const char* plugin;
    std::string file;
    testhost::options opts;
    qlong status;
    const char* text;  // part of the text
  };
  // The plug-ins' country is 1 (French) until the host sets another.
  testhost::options english, french;
  // Only `english` is changed; `french` relies on the default country.
  english.country = 0;
  // The damage differs from case to case: a file that ends inside its first vertex, an empty file,
  // a count of 2 with one entity behind it, and a count that is no number.
  const std::vector<text_case> cases = {
      {"GS1 damaged", "GS1.plg", "0\n1 1 0 4\n0 0", english, 3, "not a complete GS1 file"},
      {"GS1 damaged, French", "GS1.plg", "", french, 3, "n'est pas un fichier GS1 complet"},
      {"GSR damaged", "GSR.plg", "2\n" + gsr_entity_text(1, gsr_square()), english, 3, "not a valid GSR file"},
      {"GSR damaged, French host", "GSR.plg", "x\n", french, 3, "not a valid GSR file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const testhost::import_result r =
        testhost::run_import(plugin(c.plugin), fixture(std::string("t.") + (c.plugin[2] == '1' ? "gs1" : "gsr"), c.file),
                             c.opts);
    // The status of the step that ended the import: a failed init is reported as it is, otherwise
    // the action's status counts.
    EXPECT_EQ(r.init_status == 0 ? r.action_status : r.init_status, c.status);
    EXPECT_NE(r.error_text.find(c.text), std::string::npos) << r.error_text;
  }
  // Memory, window and closing failures and a dialog left unconfirmed (its
  // Escape restores the defaults) are not made to happen here: their texts
  // are asked for directly.
  const struct {
    const char* plugin;
    qlong status, country;
    const char* text;
  } direct[] = {
      {"GS1.plg", 7, 0, "could not be closed"},       {"GS1.plg", 7, 1, "n'a pas pu être fermé"},
      {"GS1.plg", 9, 0, "Not enough memory"},         {"GS1.plg", 9, 1, "Mémoire insuffisante"},
      {"GS1.plg", 13, 0, "cancelled in its settings"}, {"GS1.plg", 13, 1, "annulée dans sa boîte"},
      {"GSR.plg", 9, 0, "Not enough memory"},         {"GSR.plg", 9, 1, "Not enough memory"},
  };
  // For GSR the same English words are expected for countries 0 and 1, as it has no French texts.
  for (const auto& d : direct) {
    const std::string text = testhost::error_text_of(plugin(d.plugin), d.status, d.country);
    EXPECT_NE(text.find(d.text), std::string::npos) << d.plugin << " " << d.status << ": " << text;
  }
}

TEST(Gs1Import, DialogOfTheHostsCountry) {
  struct country_case {
    qlong country;
    std::int32_t dialog_id;
    const char* convert;
  };
  // The dialog number is 500 x country + 128: 0 gives 128, 2 gives 1128, 9 gives 4628 and 11 gives
  // 5628. Country -1 gives 628, the number of country 1, and so the French dialog.
  const country_case cases[] = {{-1, 628, "Convertir"}, {0, 128, "Convert"}, {9, 4628, "Mετατροπή"},
                                {2, 1128, "OK"}, {11, 5628, "Convert"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.country);
    testhost::options o;
    o.country = c.country;
    testhost::import_result r = testhost::run_import(plugin("GS1.plg"), fixture("c.gs1", gs1_plan), o);
    EXPECT_TRUE(r.ok());
    standin_dialog_report report{};
    // The report describes the latest dialog, so it is read right after the import of the same
    // case.
    ASSERT_NE(standin_last_dialog(&report), 0);
    EXPECT_EQ(report.dialog_id, c.dialog_id);
    const char* text = standin_last_dialog_control(1002, 0);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, c.convert);
    const char* scale = standin_last_dialog_control(1006, 0);
    ASSERT_NE(scale, nullptr);
    // Every dialog opens at 1.00, so a scale entered by an earlier test in this process must not
    // carry over.
    EXPECT_STREQ(scale, "1.00");
  }
}

TEST(Gs1Import, StringTableOfEveryBlock) {
  // Loads the plug-in as a module and reads its string table directly, without running an import.
  HMODULE m = LoadLibraryExA(plugin("GS1.plg").c_str(), nullptr, 0);
  ASSERT_NE(m, nullptr);
  // The buffer starts out empty, so a string number that does not exist reads as "" and not as
  // leftover bytes.
  auto text = [&](UINT id) {
    char out[512];
    out[0] = 0;
    LoadStringA(m, id, out, sizeof out);
    return std::string(out);
  };
  struct block_case {
    int block;
    std::vector<std::string> common;  // entries 1 to 5
    const char* name;
  };
  const std::vector<std::string> english = {"Keyword excepted", "Not enough memory", "File not found",
                                            "Unexpected token", "End of file encountered"};
  // Blocks 4, 9 and 11 are expected to hold the English entries of block 0. Block 2 writes the
  // format name in capitals, which is why each case has its own name.
  const std::vector<block_case> cases = {
      {0, english, "Arc+ (.gs1)"},
      {1,
       {"Mot clef attendu", "Mémoire Insuffisante", "Fichier non trouvé", "mot inattendu", "Fin de fichier rencontrée"},
       "Arc+ (.gs1)"},
      {2,
       {"キーワードが見つかりません。", "メモリが足りません。", "ファイルが見つかりません。",
        "処理できない記述があります。", "ファイルが中途半端で終わっています。"},
       "ARC+ (.GS1)"},
      {3,
       {"Schüsselwort erwartet", "Nicht genug freier Speicher", "Dokument nicht gefunden", "Unerwartetes Zeichen",
        "Endes des Dokuments !"},
       "Arc+ (.gs1)"},
      {8,
       {"Falta palabra clave", "Mémoria Insuficiente", "No encuentro el archivo", "Palabra clave equivocada",
        "Archivo truncado"},
       "Arc+ (.gs1)"},
      {4, english, "Arc+ (.gs1)"},
      {9, english, "Arc+ (.gs1)"},
      {11, english, "Arc+ (.gs1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block);
    // Each block takes 500 numbers. Block 3 starts at 1500, so its common entries are 1501 to 1505
    // and its name is 1601.
    const UINT base = UINT(500 * c.block);
    for (UINT e = 1; e <= 5; ++e) EXPECT_EQ(text(base + e), c.common[e - 1]) << e;
    EXPECT_EQ(text(base + 101), c.name);
  }
  // Block 11 keeps its identity text under 5620, so it shows block 0's.
  EXPECT_EQ(text(5602), "");
  EXPECT_EQ(text(5620), text(102));
  // Without this check the comparison above would also hold if both strings were missing.
  EXPECT_NE(text(102), "");
}

// Four entities behind the count 4: a textured square; a holed one without a texture and with its
// own colour; one with REV 1, for which the tests expect no request; and one whose path has a
// backslash and whose SCX is 2. The extra line break after the first entity puts an empty line
// between two entities, which the reader has to skip.
std::string gsr_plan() {
  std::vector<gsr_v> square = gsr_square();
  std::vector<gsr_v> holed = square;
  // The hole is a triangle written as four vertices: the separator flag -555 marks its first point
  // and the last vertex repeats that point.
  for (gsr_v v : {gsr_v{-555, .2, .2, 0}, {0, .5, .2, 0}, {0, .5, .5, 0}, {0, .2, .2, 0}}) holed.push_back(v);
  return "4\n" + gsr_entity_text(1, square, {{"PATH", "textures/bois"}, {"AUTO", "1"}}) + "\n" +
         gsr_entity_text(1, holed, {{"PATH", "NULL"}, {"RGB", "1"}, {"R", "255"}}) +
         gsr_entity_text(1, square, {{"PATH", "textures/bois"}, {"REV", "1"}}) +
         gsr_entity_text(1, square, {{"PATH", "textures\\bois"}, {"SCX", "2"}});
}

TEST(GsrImport, MaterialsAndPolygons) {
  testhost::import_result r = testhost::run_import(plugin("GSR.plg"), fixture("plan.gsr", gsr_plan()));
  ASSERT_TRUE(r.loaded);
  EXPECT_TRUE(r.ok()) << r.init_status << " " << r.action_status << " " << r.terminate_status;
  EXPECT_TRUE(r.breaches.empty()) << (r.breaches.empty() ? "" : r.breaches[0]);
  // Three pairs for four entities: the third one sends neither a material nor a polygon. Requests
  // 4 and 5 below therefore belong to the fourth entity.
  EXPECT_EQ(codes(r), (std::vector<std::string>{"mate", "gpgn", "mate", "gpgn", "mate", "gpgn"}));
  ASSERT_EQ(r.requests.size(), 6u);
  const std::string sep(1, OS_PATH_SEPARATOR);
  const auto& textured = r.requests[0].as<material_record>();
  ASSERT_EQ(r.requests[0].raw.size(), sizeof(material_record));
  EXPECT_STREQ(textured.texture_name, "bois");
  // The path is made of the library folder, the entity's path with its '/' turned into the
  // platform's separator, and ".BMP". The texture name keeps only the last part, "bois".
  EXPECT_EQ(std::string(textured.texture.path), std::string(library_folder) + sep + "textures" + sep + "bois.BMP");
  EXPECT_EQ(textured.texture.mapping, 19);
  EXPECT_EQ(textured.texture.repeat_u, 0.5);
  EXPECT_EQ(textured.colour.kind, 1);
  EXPECT_EQ(textured.colour.rgb[0], 150);
  EXPECT_EQ(r.requests[1].shader, 0);
  EXPECT_EQ(r.requests[1].counts, (std::vector<qlong>{4}));
  EXPECT_TRUE(same(r.requests[1].points[2], 100, 100, 0));
  const auto& red = r.requests[2].as<material_record>();
  // A path of "NULL" stands for no texture, so the name is empty and the colour comes from the
  // entity's own R, G and B.
  EXPECT_EQ(red.texture_name[0], 0);
  EXPECT_EQ(red.colour.rgb[0], 255);
  EXPECT_EQ(red.colour.rgb[1], 0);
  EXPECT_EQ(r.requests[3].shader, 1);
  EXPECT_EQ(r.requests[3].counts, (std::vector<qlong>{4, 3}));
  // "textures\bois" is another name than "textures/bois": a material of its own, the same image
  const auto& again = r.requests[4].as<material_record>();
  EXPECT_EQ(std::string(again.texture.path), std::string(textured.texture.path));
  // SCX 2 comes out as 200, the same factor of 100 that the points get.
  EXPECT_EQ(again.texture.scale_u, 200.0);
  EXPECT_EQ(r.requests[5].shader, 2);
  // Progress moves by a quarter per entity, and the entity that sends nothing takes its step too.
  EXPECT_EQ(r.progress, (std::vector<qlong>{0, 25, 50, 75, 100}));
}

TEST(GsrImport, Statuses) {
  const std::string good = gsr_entity_text(1, gsr_square());
  struct status_case {
    const char* what;
    std::string text;
    qlong action_status;
    std::size_t polygons;
  };
  // Entities are sent as they are read, so the good entity before a fault has already produced its
  // polygon. The second case leaves out one key, which is enough for read_keys to refuse the
  // header; the last fails at the count, before an entity is read.
  const std::vector<status_case> cases = {
      {"count 0", "0\n", 0, 0},
      {"a header without TRPIX:", "2\n" + good + gsr_header(1, 5, {}, {"TRPIX"}) + "\n" + gsr_vertices(gsr_square()),
       3, 1},
      {"fewer entities than counted", "3\n" + good, 3, 1},
      {"count not a number", "x\n" + good, 3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testhost::import_result r = testhost::run_import(plugin("GSR.plg"), fixture("s.gsr", c.text));
    EXPECT_EQ(r.init_status, 0);
    EXPECT_EQ(r.action_status, c.action_status);
    EXPECT_EQ(r.terminate_status, 0);
    EXPECT_EQ(r.of("gpgn").size(), c.polygons);
  }
  testhost::import_result missing = testhost::run_import(plugin("GSR.plg"), temp_path("no such file.gsr"));
  EXPECT_EQ(missing.init_status, 2);
  // No country is set here, and the English text is still expected, since GSR has block 0 only.
  EXPECT_EQ(missing.error_text, not_opened);
}

TEST(GsrImport, MaterialNumbersStartAgainWithEveryImport) {
  for (int i = 0; i < 2; ++i) {
    testhost::import_result r = testhost::run_import(plugin("GSR.plg"), fixture("n.gsr", gsr_plan()));
    ASSERT_EQ(r.requests.size(), 6u);
    // The plan makes three materials, numbered 0 to 2. A counter carried over from the first
    // import would start the second one at 3.
    EXPECT_EQ(r.requests[1].shader, 0);
  }
}

TEST(GsrImport, LibraryFolderIsReadOnceWhenTheLibraryIsLoaded) {
  const std::string sep(1, OS_PATH_SEPARATOR);
  const std::string expected = std::string(library_folder) + sep + "textures" + sep + "bois.BMP";
  testhost::import_result first = testhost::run_import(plugin("GSR.plg"), fixture("once.gsr", gsr_plan()));
  ASSERT_FALSE(first.requests.empty());
  EXPECT_EQ(std::string(first.requests[0].as<material_record>().texture.path), expected);
  // Another folder in the registry now: the loaded library keeps the one it read.
  const char* saved = std::getenv("QUILAN_REGISTRY_FILE");
  ASSERT_NE(saved, nullptr);
  // Copied into a string because the pointer from getenv need not stay valid once setenv changes
  // the same variable.
  const std::string saved_path = saved;
  const std::string other = temp_path("registry_other.txt");
  // The value name is in capitals here and in mixed case in registry_setup.
  std::ofstream(other) << "[HKEY_LOCAL_MACHINE\\ARCPLUS]\n\"ARCALIB_PATH\"=sz:/elsewhere\n";
  setenv("QUILAN_REGISTRY_FILE", other.c_str(), 1);
  testhost::import_result second = testhost::run_import(plugin("GSR.plg"), fixture("once.gsr", gsr_plan()));
  // Put back before the checks below, so that a failing ASSERT cannot leave the other registry
  // file in place for later tests.
  setenv("QUILAN_REGISTRY_FILE", saved_path.c_str(), 1);
  ASSERT_FALSE(second.requests.empty());
  EXPECT_EQ(std::string(second.requests[0].as<material_record>().texture.path), expected);
}

TEST(GsrImport, NoSettingsDialog) {
  standin_reset();
  testhost::import_result r = testhost::run_import(plugin("GSR.plg"), fixture("x.gsr", gsr_plan()));
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(standin_dialog_count(), 0);
}

// Looks at the points of the requests only; the numbers inside material records need a check of
// their own.
bool all_points_finite(const testhost::import_result& r) {
  for (const auto& q : r.requests)
    for (const auto& p : q.points)
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
  return true;
}

// A record holding a NaN or infinite coordinate ("%lf" reads "nan", "inf",
// "infinity" and an overflowing 1e999 as numbers), or one that the scale
// factor makes infinite, is not sent, nor its shader; the records after it
// are, and the import ends with 0.
TEST(Gs1Import, ARecordWithANonFiniteValueIsNotSent) {
  // Colour 3, while the faulty record before it has colour 5, so the two would need different
  // shaders.
  const std::string good = "1 1 0 4\n3 0 0 0\n0 1 0 0\n0 1 1 0\n0 0 0 0\n";
  const struct {
    const char* what;
    std::string vertex;  // the second vertex of the first record
    const char* scale;
  } cases[] = {
      {"nan", "0 nan 0 0", "1"},           {"inf", "0 1 inf 0", "1"},         {"-Infinity", "0 1 0 -Infinity", "1"},
      {"NAN", "0 NAN 0 0", "1"},           {"1e999", "0 1e999 0 0", "1"},     {"-1e999", "0 1 -1e999 0", "1"},
      {"scaled to infinity", "0 1e10 0 0", "1e300"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both records are well formed line by line; only the value in the second vertex of the first
    // one is out of the ordinary.
    const std::string file = "1\n1 1 0 4\n5 0 0 0\n" + c.vertex + "\n0 1 1 0\n0 0 0 0\n" + good;
    testhost::options o;
    // The last case has finite input: 1e10 times a scale of 1e300 is already 1e310, above the
    // largest double of about 1.8e308.
    o.dialog_scripts[0] = std::string("set 1006 ") + c.scale + "; click 1002";
    const testhost::import_result r = testhost::run_import(plugin("GS1.plg"), fixture("nf.gs1", file), o);
    EXPECT_EQ(r.action_status, 0) << r.error_text;
    // A shader sent for the skipped record would show up as an extra "shad" at the front.
    EXPECT_EQ(codes(r), (std::vector<std::string>{"shad", "crsh", "plgn"}));  // the second record's, colour 3
    EXPECT_TRUE(all_points_finite(r));
    EXPECT_TRUE(r.breaches.empty());
  }
  // Words that are no number stay bad data.
  for (const char* word : {"nanx", "in", "infinit", "infinityy", "x"}) {
    // Near misses of "nan", "inf" and "infinity", cut short or with a letter too many. Unlike a
    // non-finite number, such a word ends the import, so the good record behind it is not reached
    // and nothing is sent.
    const std::string file = "1\n1 1 0 4\n5 0 0 0\n0 " + std::string(word) + " 0 0\n0 1 1 0\n0 0 0 0\n" + good;
    testhost::import_result r = testhost::run_import(plugin("GS1.plg"), fixture("w.gs1", file));
    EXPECT_EQ(r.action_status, 3) << word;
    EXPECT_TRUE(r.requests.empty()) << word;
  }
}

// An entity holding a NaN or infinite value that its polygon or a new
// material would carry is not sent (neither "mate" nor "gpgn"); the next
// entity is, and the import ends with 0. A value the record does not take
// (a texture origin of a material that already exists, or without a
// texture) does not matter.
TEST(GsrImport, AnEntityWithANonFiniteValueIsNotSent) {
  // Has a colour of its own, so it needs a new material in each case; its "mate" and "gpgn" close
  // every expected list and show that reading went on.
  const std::string next = gsr_entity_text(1, gsr_square(), {{"PATH", "NULL"}, {"RGB", "1"}, {"G", "9"}});
  std::string nan_vertex = gsr_header(1, 5) + "\n0 0 0 0\n0 nan 0 0\n0 1 1 0\n0 0 1 0\n0 0 0 0\n";
  std::string big_vertex = gsr_header(1, 5) + "\n0 0 0 0\n0 1 0 0\n0 1 1e999 0\n0 0 1 0\n0 0 0 0\n";
  const std::map<std::string, std::string> textured = {{"PATH", "textures/bois"}, {"RELAT", "1"}};
  // Starts from the textured entity each time and replaces or adds a single key, so a case differs
  // from a good entity in that one value.
  auto with = [&](const char* key, const char* value) {
    std::map<std::string, std::string> m = textured;
    m[key] = value;
    return gsr_entity_text(1, gsr_square(), m);
  };
  // A list of just "mate" and "gpgn" means that the faulty entity sent nothing. In the last two
  // cases it is sent: once with a material that has no texture, and once as a lone "gpgn" that
  // reuses the material made by the entity before it.
  const struct {
    const char* what;
    std::string entity;
    std::vector<std::string> codes;
  } cases[] = {
      {"vertex nan", nan_vertex, {"mate", "gpgn"}},
      {"vertex 1e999", big_vertex, {"mate", "gpgn"}},
      {"texture origin inf", with("ORIGX", "inf"), {"mate", "gpgn"}},
      {"texture origin 1e999", with("ORIGZ", "1e999"), {"mate", "gpgn"}},
      {"texture scale nan", with("SCY", "nan"), {"mate", "gpgn"}},
      {"texture axis -inf", with("YDIRX", "-inf"), {"mate", "gpgn"}},
      {"transparency nan", gsr_entity_text(1, gsr_square(), {{"TRPOL", "1"}, {"TRANSG", "nan"}}), {"mate", "gpgn"}},
      {"texture origin inf without a texture", gsr_entity_text(1, gsr_square(), {{"RELAT", "1"}, {"ORIGX", "inf"}}),
       {"mate", "gpgn", "mate", "gpgn"}},
      {"texture origin inf, material already made", with("ORIGY", "1") + with("ORIGY", "inf"),
       {"mate", "gpgn", "gpgn", "mate", "gpgn"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The count must match the entities in the text. The last case holds two textured entities and
    // `next`, and with a count of 2 the third would not be read.
    const std::size_t entities = c.what == std::string("texture origin inf, material already made") ? 3 : 2;
    const std::string file = std::to_string(entities) + "\n" + c.entity + next;
    const testhost::import_result r = testhost::run_import(plugin("GSR.plg"), fixture("nf.gsr", file));
    EXPECT_EQ(r.action_status, 0);
    EXPECT_EQ(codes(r), c.codes);
    EXPECT_TRUE(all_points_finite(r));
    for (const auto& q : r.requests) {
      if (q.code != "mate") continue;
      const material_texture_layer& t = q.as<material_record>().texture;
      // All texture numbers of the material are checked, not just the one that the case changed.
      const double values[] = {t.origin.x, t.origin.y, t.origin.z, t.scale_u,  t.scale_v,  t.x_axis.x,
                               t.x_axis.y, t.x_axis.z, t.y_axis.x, t.y_axis.y, t.y_axis.z};
      for (double v : values) EXPECT_TRUE(std::isfinite(v));
    }
    EXPECT_TRUE(r.breaches.empty());
  }
}

// A file whose size reads 0 and whose reads fail ends with 3, as a file that
// cannot be read whole, and a text that names the read error.
TEST(ArcplusImport, AFailingReadIsAReadError) {
  const struct {
    const char* plugin;
    const char* extension;
    // Indexed by the country number in the check below, so the order of the two texts matters.
    const char* text[2];  // countries 0 and 1
  } plugins[] = {
      {"GS1.plg", ".gs1", {"A read error occurred", "Une erreur de lecture"}},
      {"GSR.plg", ".gsr", {"A read error occurred", "A read error occurred"}},  // GSR has block 0 only
  };
  for (const auto& c : plugins) {
    const std::vector<testkit::country_import> runs = testkit::failing_read_imports(plugin(c.plugin), c.extension);
    // The skip leaves the whole test, including the check after the loop.
    if (runs.empty()) GTEST_SKIP() << "no file here whose reads fail";
    for (const auto& [country, r] : runs) {
      // Opening such a file succeeds; the failure comes only when the action step reads it.
      EXPECT_EQ(r.init_status, 0) << c.plugin;
      EXPECT_EQ(r.action_status, 3) << c.plugin;
      EXPECT_TRUE(r.requests.empty()) << c.plugin;
      EXPECT_NE(r.error_text.find(c.text[country]), std::string::npos) << c.plugin << ": " << r.error_text;
    }
  }
  // A damaged file keeps its own text.
  testhost::options english;
  english.country = 0;
  // An empty file also has size 0 and also ends with 3, so only the text tells the user which of
  // the two happened.
  EXPECT_EQ(testhost::run_import(plugin("GS1.plg"), fixture("e.gs1", ""), english).error_text, gs1_damaged);
}

}  // namespace
