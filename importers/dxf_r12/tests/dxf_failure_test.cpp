// Files that used to fail whole for a few lines, files that are no regular
// files, and the error text a user gets for each failure.
#include "dxf_test_drawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using dxf_test::group;
using dxf_test::groups;

// One test compares this text whole and another as the start of the status 2 text, so a change of
// wording in the plug-in has to be made here too, to the letter.
const char status2_english[] =
    "The file could not be opened: it does not exist, it is not a regular file (a folder, pipe or device), or you "
    "are not allowed to read it.";

// Error texts in English (country block 0); the host's default country is 1.
testhost::options english() {
  // Only the country differs from the host's defaults, so these options suit any test that
  // compares an error text with English words.
  testhost::options o;
  o.country = 0;
  return o;
}

// The requests of an import apart from progress (which follows the file
// position, and so the file's length).
std::vector<std::string> request_lines(const testhost::import_result& r) {
  // The lines stay in the order of sending, so comparing two of these lists finds a request that
  // is missing, added, changed or out of place.
  std::vector<std::string> lines;
  for (const auto& q : r.requests) lines.push_back(q.line);
  return lines;
}

// A drawing with a LAYER table, a block and entities; with `stray`, groups
// of later releases in every section, as DXF libraries and exporters write
// into release 12 files.
std::string drawing_with(bool stray) {
  // The list comes in by value, so the caller's groups stay as they are. The position counts
  // groups, not text lines, and must not exceed the list's size.
  auto add = [stray](groups g, const groups& extra, std::size_t at) {
    if (stray) g.insert(g.begin() + long(at), extra.begin(), extra.end());
    return g;
  };
  // Counting from 0, position 6 is the ENDSEC group, so the stray pairs land behind the value of
  // $DIMSTYLE and still inside the section.
  groups header = add({{0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, "AC1009"}, {9, "$DIMSTYLE"},
                       {2, "STANDARD"}, {0, "ENDSEC"}},
                      {{148, "0.0"}, {149, "1"}, {290, "1"}}, 6);
  // Here position 6 is the name WALLS. The stray pairs stand between the start of the LAYER record
  // and its name, so a reader that gave up at the first of them would lose the layer's name and
  // colour.
  groups tables = add({{0, "SECTION"}, {2, "TABLES"}, {0, "TABLE"}, {2, "LAYER"}, {70, "1"}, {0, "LAYER"},
                       {2, "WALLS"}, {70, "0"}, {62, "5"}, {6, "CONTINUOUS"}, {0, "ENDTAB"}, {0, "ENDSEC"}},
                      {{5, "2A"}, {330, "2"}, {100, "AcDbSymbolTableRecord"}, {100, "AcDbLayerTableRecord"}}, 6);
  // The stray groups go in before the BLOCK groups are put in front, because position 2 counts
  // from the start of the face. In the other order they would land in the block's own header.
  groups block = add(dxf_test::face("WALLS", 3), {{100, "AcDbEntity"}, {370, "-1"}, {330, "1F"}}, 2);
  block.insert(block.begin(), {{0, "BLOCK"}, {8, "0"}, {2, "B"}, {70, "0"}, {10, "0"}, {20, "0"}, {30, "0"}});
  block.push_back({0, "ENDBLK"});
  groups ents = add(dxf_test::face("WALLS", 0), {{100, "AcDbEntity"}, {347, "0"}, {370, "25"}, {440, "0"}}, 2);
  // Position 3 lies between the block name and the insertion point, so both sides of the stray
  // pairs hold values that the import needs.
  groups insert = add({{0, "INSERT"}, {8, "WALLS"}, {2, "B"}, {10, "5"}, {20, "0"}, {30, "0"}},
                      {{100, "AcDbBlockReference"}, {148, "2.5"}}, 3);
  ents.insert(ents.end(), insert.begin(), insert.end());
  groups all = header;
  all.insert(all.end(), tables.begin(), tables.end());
  // HEADER and TABLES are turned into text first and stand in front of the blocks and entities, so
  // layer WALLS is defined before any entity names it.
  return dxf_test::text_of(all) + dxf_test::drawing({}, block, ents);
}

TEST(DxfR12Failure, StrayCodesOfLaterReleasesAreDroppedWithTheirValue) {
  auto clean = dxf_test::import(drawing_with(false));
  auto stray = dxf_test::import(drawing_with(true));
  // The clean drawing is the yardstick for the other one, so the test ends here if it fails to
  // import.
  ASSERT_TRUE(clean.ok());
  EXPECT_TRUE(stray.ok()) << stray.action_status << " " << stray.error_text;
  // One face stands among the entities and one comes from block B through its INSERT. Without this
  // count, two imports that both sent nothing would pass the comparison below.
  EXPECT_EQ(clean.of("plgn").size(), 2u);
  EXPECT_EQ(request_lines(stray), request_lines(clean));
}

TEST(DxfR12Failure, LaterReleaseIsRefusedBeforeAnythingIsSent) {
  for (const char* version : {"AC1012", "AC1015", "AC1018"}) {
    groups g = {{0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, version}, {0, "ENDSEC"}};
    auto r = dxf_test::import(dxf_test::text_of(g) + dxf_test::entities(dxf_test::face("0", 0)), "", english());
    // The file opens as usual, so init succeeds. The release is judged in action, which answers 6
    // after a single err request.
    EXPECT_EQ(r.init_status, 0) << version;
    EXPECT_EQ(r.action_status, 6) << version;
    // This has to be an ASSERT, since the next lines read the first request and would run past the
    // end of an empty list.
    ASSERT_EQ(r.requests.size(), 1u) << version;
    EXPECT_EQ(r.requests[0].code, "err ") << version;
    EXPECT_EQ(r.requests[0].as<error_record>().code, 6);
    EXPECT_NE(r.error_text.find("use the DXF 2000 importer (dxfreader14.plg)"), std::string::npos) << r.error_text;
  }
  // Release 12 and before import.
  for (const char* version : {"AC1009", "AC1006"}) {
    groups g = {{0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, version}, {0, "ENDSEC"}};
    auto r = dxf_test::import(dxf_test::text_of(g) + dxf_test::entities(dxf_test::face("0", 0)));
    EXPECT_TRUE(r.ok()) << version;
    EXPECT_EQ(r.of("plgn").size(), 1u) << version;
  }
  // The drawings of later releases in the corpus.
  const std::string dir = testkit::corpus_dir();
  // A plain return, not a skip: the checks above have already run, and a missing corpus should not
  // mark them as skipped.
  if (dir.empty() || !std::filesystem::exists(dir + "/dxf2000")) return;
  for (const auto& entry : std::filesystem::directory_iterator(dir + "/dxf2000")) {
    // Each entry of the folder is imported, so only drawings of later releases may be kept there.
    auto r = testhost::run_import(dxf_test::plugin(), entry.path().string(), english());
    EXPECT_EQ(r.action_status, 6) << entry.path();
    EXPECT_EQ(r.requests.size(), 1u) << entry.path();
    EXPECT_NE(r.error_text.find("DXF 2000 importer"), std::string::npos) << entry.path();
  }
}

TEST(DxfR12Failure, PairsBetweenSectionsAreSkipped) {
  // Header variables after the HEADER's ENDSEC, and a stray pair before TABLES.
  groups g = {{0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, "AC1009"}, {0, "ENDSEC"},
              {9, "$INSBASE"}, {10, "0"}, {20, "0"}, {30, "0"}, {9, "$CLAYER"}, {8, "STRAY"},
              {0, "LINE"}, {8, "STRAY"}};
  auto r = dxf_test::import(dxf_test::text_of(g) + dxf_test::entities(dxf_test::face("0", 0)));
  ASSERT_TRUE(r.ok()) << r.error_text;
  EXPECT_EQ(r.of("plgn").size(), 1u);
  for (const auto* l : r.of("laye")) EXPECT_NE(l->name, "STRAY");  // skipped pairs create no layer
  // Stray pairs behind the last ENDSEC, and no EOF: the drawing is whole.
  std::string whole = dxf_test::entities(dxf_test::face("0", 0));
  // The text up to the EOF group is kept and the stray pairs take its place. The search must find
  // that group: on npos substr would keep the whole text, and the pairs would stand behind EOF
  // instead.
  whole = whole.substr(0, whole.rfind("0\nEOF\n")) + "9\n$INSBASE\n10\n0.0\n";
  r = dxf_test::import(whole);
  EXPECT_TRUE(r.ok()) << r.error_text;
  EXPECT_EQ(r.of("plgn").size(), 1u);
}

TEST(DxfR12Failure, PathsOfAnyLengthOpen) {
  // A folder chain making the path far longer than 128 (or 260) characters.
  std::filesystem::path dir = testkit::fixture_path("long");
  // Six names of 60 letters, each with its separator, add 366 characters to the fixture folder's
  // path. The length is spread over several folders because file systems commonly limit a single
  // name to 255 bytes.
  for (int i = 0; i < 6; ++i) dir /= std::string(60, char('a' + i));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "drawing.dxf").string();
  // Checks the premise of the test: with a short path the import below would succeed and prove
  // nothing about length.
  ASSERT_GT(path.size(), 360u);
  {
    // The file must be closed before the import starts, or part of the text could still sit in the
    // stream's buffer and the drawing would look cut short.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string text = dxf_test::entities(dxf_test::face("0", 0));
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  auto r = testhost::run_import(dxf_test::plugin(), path);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.of("plgn").size(), 1u);
  std::filesystem::remove_all(testkit::fixture_path("long"));
}

TEST(DxfR12Failure, OnlyRegularFilesAreOpened) {
  // mkfifo fails if the name already exists, so a pipe left by an earlier run is removed first.
  // The result of unlink does not matter, as normally there is nothing to remove.
  const std::string fifo = testkit::fixture_path("pipe.dxf");
  ::unlink(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = testkit::fixture_path("folder.dxf");
  std::filesystem::create_directories(folder);
  // The content is a whole drawing, so mode 0 alone can be the reason why this file does not open.
  testkit::fixture_file locked("locked.dxf", dxf_test::entities(dxf_test::face("0", 0)));
  ::chmod(locked.path.c_str(), 0);
  // One path for each reason in the error text: a folder, a pipe, a device and a file that does
  // not exist. Reading /dev/zero would never reach an end, so it has to be refused before the
  // first read.
  std::vector<std::string> paths = {folder, fifo, "/dev/zero", testkit::fixture_path("missing.dxf")};
  // Root reads any file whatever its mode.
  if (::geteuid() != 0) paths.push_back(locked.path);
  for (const std::string& path : paths) {
    // Nothing opens the pipe for writing, so an ordinary blocking open for reading would wait for
    // ever and hang the whole test run.
    auto r = testhost::run_import(dxf_test::plugin(), path, english());  // a FIFO must not block here
    EXPECT_EQ(r.init_status, 2) << path;
    EXPECT_EQ(r.action_status, -1) << path;  // action never runs
    // No err request is expected here, unlike in failures during action. The user's text comes
    // from the status of init alone.
    EXPECT_TRUE(r.requests.empty()) << path;
    EXPECT_EQ(r.error_text, status2_english) << path;
  }
  ::unlink(fifo.c_str());
  std::filesystem::remove_all(folder);
}

TEST(DxfR12Failure, EveryFailureTellsWhy) {
  const std::string face = dxf_test::entities(dxf_test::face("0", 0));
  // Blocks that insert the one before them ten times, 40 deep: far more
  // entities than an import admits.
  groups blocks = {{0, "BLOCK"}, {2, "B0"}, {70, "0"}, {10, "0"}, {20, "0"}, {30, "0"}};
  groups f0 = dxf_test::face("0", 0);
  blocks.insert(blocks.end(), f0.begin(), f0.end());
  blocks.push_back({0, "ENDBLK"});
  // The text stays small, with 400 INSERTs in these blocks, while the result explodes: B1 expands
  // to 10 faces, B2 to 100 and B40 to 10 to the power of 40. Only a limit that counts during
  // expansion can stop this.
  for (int b = 1; b <= 40; ++b) {
    blocks.insert(blocks.end(), {{0, "BLOCK"}, {2, "B" + std::to_string(b)}, {70, "0"}, {10, "0"}, {20, "0"},
                                 {30, "0"}});
    for (int k = 0; k < 10; ++k)
      blocks.insert(blocks.end(), {{0, "INSERT"}, {2, "B" + std::to_string(b - 1)}, {10, "0"}, {20, "0"}, {30, "0"}});
    blocks.push_back({0, "ENDBLK"});
  }
  const std::string exponential =
      dxf_test::drawing({}, blocks, {{0, "INSERT"}, {8, "0"}, {2, "B40"}, {10, "0"}, {20, "0"}, {30, "0"}});
  testhost::options stop = english();
  // The host answers a progress report with 14. The import then ends with status 6, like the other
  // cases, and only the text tells that it was stopped.
  stop.progress_answers[1] = 14;
  testhost::options french;
  french.country = 1;
  // Each case holds a fragment that must occur somewhere in the text shown to the user. The binary
  // samples give their length because they contain zero bytes, at the first of which a string made
  // from the bare literal would end.
  struct {
    const char* what;
    std::string text;
    testhost::options opts;
    const char* says;
  } cases[] = {
      {"binary", std::string("AutoCAD Binary DXF\r\n\x1a\0\0SECTION", 31), english(),
       "the file is binary DXF, which this importer does not read"},
      {"cut short", face.substr(0, face.size() / 2), english(), "it was cut short"},
      {"empty", "", english(), "is not a DXF drawing"},
      {"no section", "999\nonly a comment\n", english(), "is not a DXF drawing"},
      {"bad code line", "0\nSECTION\n2\nENTITIES\nten\n3DFACE\n0\nENDSEC\n0\nEOF\n", english(),
       "holds no number"},
      {"unknown section", "0\nSECTION\n2\nNOSUCH\n0\nENDSEC\n0\nEOF\n", english(),
       "a section or table of the file is damaged"},
      {"stopped by the host", face, stop, "The import was stopped."},
      {"too many entities", exponential, english(), "more memory than the import may take"},
      {"French", std::string("AutoCAD Binary DXF\r\n\x1a\0\0SECTION", 31), french, "le fichier est en DXF binaire"},
  };
  for (const auto& c : cases) {
    auto r = dxf_test::import(c.text, "", c.opts);
    EXPECT_EQ(r.action_status, 6) << c.what;
    // Only the err requests are counted, not all requests, because a case such as the stopped
    // import may have sent others before it failed.
    EXPECT_EQ(r.of("err ").size(), 1u) << c.what;
    std::string text = r.error_text;
    // Text and fragment are both put in lower case, so a fragment matches at the start of a
    // sentence as well as inside it. The cast is needed because tolower is undefined for negative
    // values, which the bytes of accented letters can have as plain char.
    for (char& ch : text) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    std::string says = c.says;
    for (char& ch : says) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_NE(text.find(says), std::string::npos) << c.what << ": " << r.error_text;
  }
}

// A scale factor or an insertion that makes a point NaN or infinite drops
// that entity; the others are sent and the import ends with 0.
TEST(DxfR12Failure, NothingInfiniteReachesTheHost) {
  // A coordinate of 1e10 times a scale of 1e300 gives 1e310, above the largest double of about
  // 1.8e308, and so becomes infinite. Either number alone is still finite, so the file's values
  // pass as numbers and only the product shows the trouble.
  groups big_face = dxf_test::face("0", 1e10), small_face = dxf_test::face("0", 0);
  groups block = {{0, "BLOCK"}, {8, "0"}, {2, "B"}, {70, "0"}, {10, "0"}, {20, "0"}, {30, "0"}};
  block.insert(block.end(), big_face.begin(), big_face.end());
  block.push_back({0, "ENDBLK"});
  groups huge_insert = {{0, "INSERT"}, {8, "0"}, {2, "B"}, {10, "0"}, {20, "0"}, {30, "0"},
                        {41, "1e300"}, {42, "1e300"}, {43, "1e300"}};
  // The small face follows the bad entity here and in the two other drawings. It can only arrive
  // if the import goes on after dropping the one before it.
  huge_insert.insert(huge_insert.end(), small_face.begin(), small_face.end());
  groups scaled = big_face;
  scaled.insert(scaled.end(), small_face.begin(), small_face.end());
  // Code 39 gives the circle a thickness, which takes it through the extruding code instead of the
  // plain outline.
  groups cylinder = {{0, "CIRCLE"}, {8, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {40, "1e10"}, {39, "1"}};
  cylinder.insert(cylinder.end(), small_face.begin(), small_face.end());
  const struct {
    const char* what;
    std::string text;
    const char* scale;
  } cases[] = {
      {"a face the scale makes infinite", dxf_test::entities(scaled), "1e300"},
      {"a face of a block inserted with a huge scale", dxf_test::drawing({}, block, huge_insert), "1"},
      {"an extruded circle the scale makes infinite", dxf_test::entities(cylinder), "1e300"},
  };
  for (const auto& c : cases) {
    // Control 1002 holds the scale factor of the import, and enter closes the dialog. The block
    // case keeps a scale of 1, so that the INSERT's own factors alone cause the overflow.
    const auto r = dxf_test::import(c.text, std::string("set 1002 ") + c.scale + "; enter");
    EXPECT_EQ(r.action_status, 0) << c.what;
    EXPECT_EQ(r.of("plgn").size(), 1u) << c.what;  // the small face
    // The circle could come out under either of these codes, so both must be absent for it to
    // count as dropped whole.
    EXPECT_TRUE(r.of("plin").empty() && r.of("plyd").empty()) << c.what;
    // Looks at the points of all requests, whatever their code, and at each axis by itself, since
    // one bad coordinate is enough to spoil a point.
    for (const auto& q : r.requests)
      for (const auto& p : q.points) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << c.what;
    dxf_test::expect_sound(r);
  }
}

// A file whose size reads 0 and whose reads fail ends with 6 and a text that
// names the read error, not as a damaged drawing.
TEST(DxfR12Failure, AFailingReadIsAReadError) {
  // Gives pairs of a country and the result of its import, so one call covers both the English and
  // the French text.
  const std::vector<testkit::country_import> runs = testkit::failing_read_imports(dxf_test::plugin(), ".dxf");
  if (runs.empty()) GTEST_SKIP() << "no file here whose reads fail";
  for (const auto& [country, r] : runs) {
    // Opening succeeds, so init reports nothing. The failure appears only when action reads, and
    // therefore also brings an err request.
    EXPECT_EQ(r.init_status, 0);
    EXPECT_EQ(r.action_status, 6);
    EXPECT_EQ(r.of("err ").size(), 1u);
    EXPECT_NE(r.error_text.find(country == 0 ? "A read error occurred" : "Une erreur de lecture"), std::string::npos)
        << r.error_text;
  }
}

// Every status has a text: the plug-in's own (6, 9, 13) win over the shared
// ones, which give 2, 7, 14 and the host's refusal (199).
TEST(DxfR12Failure, StatusTextsOwnBeforeShared) {
  // The texts are asked for by status and country, without importing anything. That covers
  // statuses such as 7 and 9, which are hard to bring about with a drawing.
  const struct {
    qlong status;
    const char* english;
    const char* french;
  } cases[] = {
      {2, status2_english, "Le fichier n'a pas pu être ouvert : il n'existe pas"},
      {6, "The drawing could not be read: the file is damaged", "Le dessin n'a pas pu être lu : le fichier"},
      {9, "Not enough memory to start the import.", "Pas assez de mémoire pour commencer l'importation."},
      {13, "The import was cancelled in the conversion options.", "annulée dans les options de conversion."},
      {7, "The file was read but could not be closed afterwards.", "n'a pas pu être fermé ensuite."},
      {14, "The import was cancelled (Escape was pressed).", "L'importation a été annulée (touche Échap)."},
      {199, "The host application stopped the import", "L'application hôte a interrompu l'importation"},
  };
  for (const auto& c : cases) {
    // A search from the end that may start only at position 0 succeeds just when the text begins
    // with the fragment. The French fragments may stand anywhere, as some of them start in the
    // middle of a sentence.
    EXPECT_EQ(testhost::error_text_of(dxf_test::plugin(), c.status, 0).rfind(c.english, 0), 0u) << c.status;
    EXPECT_NE(testhost::error_text_of(dxf_test::plugin(), c.status, 1).find(c.french), std::string::npos) << c.status;
  }
}

}  // namespace
