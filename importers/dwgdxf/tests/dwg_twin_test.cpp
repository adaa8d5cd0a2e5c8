// One drawing, two files: each DWG of the corpus imported with dwgreader and
// its DXF twin imported with dxfreader14 send the same request stream (the
// same codes in the same order, the same texts, every number equal within a
// relative 1e-9). The stream is compared entity by entity (the requests
// between two progress reports); the few entities whose requests differ
// because the two files differ are listed below with the reason, and the
// test checks that they still differ, so that the list stays true.
#include "testhost.h"
#include "testkit.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string plugin(const char* name) { return testhost::plugin_dir() + "/" + name; }

// The requests of an import as their transcript lines.
std::vector<std::string> requests_of(const testhost::import_result& r) {
  std::vector<std::string> out;
  bool started = false;
  for (const std::string& line : r.transcript) {
    if (line.rfind("dialog ", 0) == 0) {
      started = true;
      continue;
    }
    if (!started || line.rfind("progress ", 0) == 0) continue;
    if (line.rfind("init ", 0) == 0) break;
    out.push_back(line);
  }
  return out;
}

// A transcript line as its text with the numbers taken out.
struct split_line {
  std::string text;
  std::vector<double> numbers;
};

split_line split(const std::string& line) {
  split_line s;
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    const bool starts_number =
        (std::isdigit(static_cast<unsigned char>(c)) ||
         ((c == '-' || c == '.') && i + 1 < line.size() && std::isdigit(static_cast<unsigned char>(line[i + 1])))) &&
        (i == 0 || !std::isalpha(static_cast<unsigned char>(line[i - 1])));
    if (starts_number) {
      char* end = nullptr;
      double v = std::strtod(line.c_str() + i, &end);
      s.numbers.push_back(v);
      s.text += '#';
      i = static_cast<size_t>(end - line.c_str());
    } else {
      s.text += c;
      ++i;
    }
  }
  return s;
}

bool same_number(double a, double b) {
  return std::fabs(a - b) <= 1e-9 * std::fmax(1.0, std::fmax(std::fabs(a), std::fabs(b)));
}

bool same_request(const split_line& x, const split_line& y) {
  if (x.text != y.text || x.numbers.size() != y.numbers.size()) return false;
  for (size_t k = 0; k < x.numbers.size(); ++k)
    if (!same_number(x.numbers[k], y.numbers[k])) return false;
  return true;
}

// A run of requests where the two streams part: `dwg` requests of the DWG's
// stream from `at_dwg` stand where the DXF's has `dxf` from `at_dxf`.
struct hunk {
  size_t at_dwg, dwg, at_dxf, dxf;
};

// The streams compared in order; after a difference they are taken up again
// at the nearest point where three requests in a row agree.
std::vector<hunk> differences(const std::vector<split_line>& a, const std::vector<split_line>& b) {
  const size_t na = a.size(), nb = b.size(), run = 3, window = 800;
  auto agree = [&](size_t p, size_t q) {
    if (p == na || q == nb) return p == na && q == nb;
    for (size_t k = 0; k < run && p + k < na && q + k < nb; ++k)
      if (!same_request(a[p + k], b[q + k])) return false;
    return true;
  };
  std::vector<hunk> out;
  size_t i = 0, j = 0;
  while (i < na || j < nb) {
    if (i < na && j < nb && same_request(a[i], b[j])) {
      ++i;
      ++j;
      continue;
    }
    hunk h{i, na - i, j, nb - j};
    bool found = false;
    for (size_t d = 1; d <= 2 * window && !found; ++d)
      for (size_t di = 0; di <= d && !found; ++di) {
        size_t dj = d - di;
        if (i + di <= na && j + dj <= nb && agree(i + di, j + dj)) {
          h.dwg = di;
          h.dxf = dj;
          found = true;
        }
      }
    out.push_back(h);
    i += h.dwg;
    j += h.dxf;
  }
  return out;
}

// An entity (by its position in the DWG's model space) whose requests differ.
struct known_difference {
  const char* drawing;
  size_t entity;
  bool only_in_dwg;  // the DXF has no counterpart for it
  const char* why;
};

const known_difference known[] = {
    // The DWG keeps a fit-point spline as its fit points only; AutoCAD's DXF also gives the
    // control points and knots it computed, and the converter samples those instead of fitting.
    {"libredwg_example_2000", 86, false, "SPLINE 894 of fit points"},
    {"libredwg_example_r14", 86, false, "SPLINE 894 of fit points"},
    {"libredwg_example_r13", 3809, false, "SPLINE 894 of fit points"},
    // The DXF of R13 and R14 writes entities of classes those releases lack as INSERTs of
    // anonymous blocks holding their graphics; the DWG keeps the class entity, which no
    // converter draws.
    {"libredwg_example_r14", 47, false, "ARC_DIMENSION 399, an INSERT of *X15 in the DXF"},
    {"libredwg_example_r14", 77, false, "ACAD_TABLE 4F2, an INSERT of *T14 in the DXF"},
    {"libredwg_example_r13", 128, false, "ARC_DIMENSION 399, an INSERT of *X18 in the DXF"},
    {"libredwg_example_r13", 164, false, "ACAD_TABLE 4F2, an INSERT of *T14 in the DXF"},
    // The DXF of R13 and R14 leaves the LIGHT out; in the DWG it is one more entity on its own
    // layer (one "crla" more).
    {"libredwg_example_r14", 85, true, "LIGHT 75E, not in the DXF"},
    {"libredwg_example_r13", 3808, true, "LIGHT 75E, not in the DXF"},
};

const char* twins[] = {"libredwg_example_r13", "libredwg_example_r14", "libredwg_example_2000",
                       "libredwg_sample_2000", "libredwg_2000_entities-2d", "libredwg_2000_entities-3d"};

TEST(DwgTwin, SameRequestsFromTheDwgAndItsDxf) {
  const std::string dir = testkit::corpus_dir();
  if (dir.empty()) GTEST_SKIP() << "no corpus";
  for (const char* name : twins) {
    testhost::import_result dwg = testhost::run_import(plugin("dwgreader.plg"), dir + "/dwg/" + name + ".dwg");
    testhost::import_result dxf = testhost::run_import(plugin("dxfreader14.plg"), dir + "/dxf2000/" + name + ".dxf");
    ASSERT_TRUE(dwg.ok()) << name << ": " << dwg.error_text;
    ASSERT_TRUE(dxf.ok()) << name << ": " << dxf.error_text;
    EXPECT_TRUE(dwg.breaches.empty()) << name;
    auto a = entity_requests(dwg), b = entity_requests(dxf);
    size_t j = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      const known_difference* k = nullptr;
      for (const known_difference& d : known)
        if (std::strcmp(d.drawing, name) == 0 && d.entity == i) k = &d;
      if (k && k->only_in_dwg) {
        EXPECT_FALSE(a[i].empty()) << name << ": " << k->why;
        continue;
      }
      ASSERT_LT(j, b.size()) << name << ": the DWG has more entities";
      std::string diff = compare(a[i], b[j]);
      if (k)
        EXPECT_NE(diff, "") << name << " entity " << i << " now matches: " << k->why;
      else
        EXPECT_EQ(diff, "") << name << " entity " << i;
      ++j;
    }
    EXPECT_EQ(j, b.size()) << name << ": the DXF has more entities";
  }
}

// Every DWG of the corpus imports through both plug-ins.
TEST(DwgTwin, EveryCorpusDwgImportsThroughBothPlugins) {
  const std::string dir = testkit::corpus_dir();
  if (dir.empty()) GTEST_SKIP() << "no corpus";
  for (const char* name : {"libredwg_example_r13", "libredwg_example_r14", "libredwg_example_2000",
                           "libredwg_sample_2000", "libredwg_2000_entities-2d", "libredwg_2000_entities-3d",
                           "libredwg_r14_v", "ixmilia_R14"}) {
    for (const char* plug : {"dwgreader.plg", "dxfreader14.plg"}) {
      testhost::import_result r = testhost::run_import(plugin(plug), dir + "/dwg/" + name + ".dwg");
      EXPECT_TRUE(r.ok()) << name << " with " << plug << ": " << r.error_text;
      EXPECT_TRUE(r.breaches.empty()) << name << " with " << plug;
      EXPECT_FALSE(r.of("crla").empty()) << name << " with " << plug;
    }
  }
}

}  // namespace
