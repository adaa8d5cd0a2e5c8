// Real drawings written by CAD programs: every DXF of releases R12 to 2000
// imports with status 0, and every model-space entity reaches the host. The
// entities are counted independently by ezdxf (python3-ezdxf, test only).
#include "dwgdxf_fixture.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

using namespace dwgdxf_test;

namespace {

// Prints one type name per line. An INSERT with two attributes gives four lines: INSERT, ATTRIB,
// ATTRIB, SEQEND. A POLYLINE gives one, its vertices being part of it, so the importer has to
// report progress once for the whole POLYLINE too.
const char walk_script[] =
    "import sys, ezdxf\n"
    "doc = ezdxf.readfile(sys.argv[1])\n"
    "for e in doc.modelspace():\n"
    "    t = e.dxftype()\n"
    "    print(t)\n"
    "    if t == 'INSERT' and len(e.attribs):\n"
    "        for a in e.attribs: print('ATTRIB')\n"
    "        print('SEQEND')\n";

// The model-space entities of the file in walk order, as ezdxf reads them (an
// INSERT's attributes and their SEQEND follow it).
std::vector<std::string> ezdxf_walk(const std::string& py, const std::string& file) {
  // Static, so the script is written at the first call and serves the files after it.
  static testkit::fixture_file script("walk.py", walk_script);
  std::vector<std::string> out;
  // The quotes keep a path with spaces in one piece. Error output is dropped, so a failing script
  // shows only as missing lines; check_file therefore refuses an empty walk.
  const std::string command = py + " " + script.path + " '" + file + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char line[256];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    out.push_back(s);
  }
  pclose(pipe);
  return out;
}

std::vector<std::string> files_of(const std::string& folder) {
  std::vector<std::string> out;
  DIR* d = opendir(folder.c_str());
  // A folder that cannot be opened looks like an empty one; the tests assert on the list before
  // they use it.
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    // Leaves out ".", ".." and hidden files, and names too short for a letter, a dot and a
    // three-letter extension. The extension itself is not checked.
    if (n.size() > 4 && n[0] != '.') out.push_back(folder + "/" + n);
  }
  closedir(d);
  // readdir gives no fixed order; sorting makes each run take the files in the same one.
  std::sort(out.begin(), out.end());
  return out;
}

// Geometry requests per model-space entity: the transcript between two progress reports.
std::vector<int> geometry_per_entity(const testhost::import_result& r) {
  // Starts with the first entity's counter; each progress line closes one entity and opens the
  // next counter.
  std::vector<int> out(1, 0);
  for (const std::string& line : r.transcript) {
    if (line.rfind("progress ", 0) == 0) {
      out.push_back(0);
    } else if (line.rfind("plgn ", 0) == 0 || line.rfind("plin ", 0) == 0 || line.rfind("plyd ", 0) == 0 ||
               line.rfind("gpgn ", 0) == 0) {
      ++out.back();
    }
  }
  // Three entities give four reports and so five counters: the last entity's report and the
  // closing one each open a counter that belongs to no entity. The subtraction needs at least one
  // progress line.
  out.resize(out.size() - 2);  // after the last entity: the closing report of 100
  return out;
}

// Types in neither set, such as INSERT, count towards the number of entities but may send any
// amount of geometry.
const std::set<std::string> drawn = {"LINE",  "CIRCLE", "ARC",    "ELLIPSE",  "SPLINE",    "TRACE",
                                      "SOLID", "3DFACE", "POLYLINE", "LWPOLYLINE"};
const std::set<std::string> not_drawn = {"TEXT",   "MTEXT",   "POINT",  "ATTRIB", "SEQEND",  "DIMENSION",
                                         "REGION", "3DSOLID", "BODY",   "VIEWPORT", "ATTDEF", "HATCH",
                                         "RAY",    "XLINE",   "LEADER", "TOLERANCE", "MLINE", "IMAGE"};

// The two lists are paired by position alone, so their sizes must agree before any entity is
// judged. A failed ASSERT leaves only this function, and the caller goes on with the next file.
void check_file(const std::string& py, const std::string& file) {
  SCOPED_TRACE(file);
  const testhost::import_result r = testhost::run_import(dxf_plugin(), file);
  expect_clean(r);
  const std::vector<std::string> walk = ezdxf_walk(py, file);
  ASSERT_FALSE(walk.empty());
  const std::vector<int> per_entity = geometry_per_entity(r);
  ASSERT_EQ(per_entity.size(), walk.size());
  for (std::size_t i = 0; i < walk.size(); ++i) {
    if (drawn.count(walk[i])) {
      EXPECT_GT(per_entity[i], 0) << "entity " << i << " " << walk[i] << " sent nothing";
    } else if (not_drawn.count(walk[i])) {
      EXPECT_EQ(per_entity[i], 0) << "entity " << i << " " << walk[i];
    }
  }
}

TEST(DwgdxfCorpus, Dxf2000FilesImportWithEveryEntity) {
  const std::string corpus = testkit::corpus_dir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus";
  const std::string py = ezdxf_python();
  if (py.empty()) GTEST_SKIP() << "python3-ezdxf is not installed";
  const auto files = files_of(corpus + "/dxf2000");
  // An exact number, so that a file missing from the corpus fails the test instead of narrowing
  // it.
  ASSERT_EQ(files.size(), 6u);
  for (const std::string& f : files) check_file(py, f);
}

TEST(DwgdxfCorpus, R12FilesImportThroughDxfreader14) {
  const std::string corpus = testkit::corpus_dir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus";
  const std::string py = ezdxf_python();
  if (py.empty()) GTEST_SKIP() << "python3-ezdxf is not installed";
  const auto files = files_of(corpus + "/dxf");
  ASSERT_FALSE(files.empty());
  bool binary = false;
  for (const std::string& f : files) {
    // A binary DXF begins with this text. At least one must be among the files, or the binary form
    // would go untested unnoticed.
    binary |= testkit::read_file(f).rfind("AutoCAD Binary DXF", 0) == 0;
    check_file(py, f);
  }
  EXPECT_TRUE(binary);
}

TEST(DwgdxfCorpus, DwgFilesImportThroughBothPlugins) {
  const std::string corpus = testkit::corpus_dir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus";
  const auto files = files_of(corpus + "/dwg");
  ASSERT_FALSE(files.empty());
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    for (const std::string& plugin : {dwg_plugin(), dxf_plugin()}) {
      const auto r = testhost::run_import(plugin, f);
      expect_clean(r);
      // The closing report comes even without entities, so more than one report means that at
      // least one entity was walked. ezdxf reads no DWG by itself, hence no comparison entity by
      // entity.
      EXPECT_GT(r.progress.size(), 1u);
    }
  }
}

}  // namespace
