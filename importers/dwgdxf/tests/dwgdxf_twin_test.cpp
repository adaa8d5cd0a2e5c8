// One drawing, two files: each DWG of the corpus imported with dwgreader and
// its DXF twin imported with dxfreader14 send the same request stream (the
// same codes in the same order, the same texts, every number equal within a
// relative 1e-9; progress reports aside). Where the two streams part, the run
// of differing requests must be one listed below with its cause (a
// difference of the two files themselves), and every listed run must still
// be found, so that the list stays true.
#include "dwgdxf_fixture.h"
#include "testhost.h"
#include "testkit.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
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
// at the nearest point where eight requests in a row agree.
std::vector<hunk> differences(const std::vector<split_line>& a, const std::vector<split_line>& b) {
  const size_t na = a.size(), nb = b.size(), run = 8, window = 800;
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

// A run of requests where the two files' streams differ, by the counts of
// requests on each side and the first request of the run.
struct known_difference {
  const char* drawing;
  size_t dwg, dxf;      // requests in the run, in the DWG's and the DXF's stream
  const char* starts;   // the run's first request (DWG side, or DXF side when the DWG has none)
  const char* why;
};

// In R13 and R14 the DXF writer turned the ARC_DIMENSION 399, of a class these releases
// lack, into an INSERT of an anonymous block of its graphics, and left the LIGHT 75E out;
// the DWG holds the ARC_DIMENSION as a class entity, which no converter draws, and the
// LIGHT, whose layer is selected like any entity's ("crla"). (The ACAD_TABLE 4F2, which
// that DXF writes as an INSERT of its block *T14, the kit reads so from the DWG too.)
// The SPLINE 894 is fit data alone in the DWG and a stored curve in the DXF: the curve
// built through the fit points lies some 0.54 off the stored one (in R13 and R14 its
// run joins the LIGHT's).
const known_difference known[] = {
    {"libredwg_example_r13", 0, 25, "crsh index=0", "ARC_DIMENSION 399: INSERT of *X18 in the DXF"},
    {"libredwg_example_r13", 4, 3, "crla index=4", "LIGHT 75E not in the DXF; SPLINE 894 fit data / stored curve"},
    {"libredwg_example_r14", 0, 25, "crsh index=0", "ARC_DIMENSION 399: INSERT of *X15 in the DXF"},
    {"libredwg_example_r14", 4, 3, "crla index=4", "LIGHT 75E not in the DXF; SPLINE 894 fit data / stored curve"},
    {"libredwg_example_2000", 1, 1, "plin npoints=96", "SPLINE 894 fit data / stored curve"},
};

const char* twins[] = {"libredwg_example_r13", "libredwg_example_r14", "libredwg_example_2000",
                       "libredwg_sample_2000", "libredwg_2000_entities-2d", "libredwg_2000_entities-3d"};

TEST(DwgdxfTwin, SameRequestsFromTheDwgAndItsDxf) {
  const std::string dir = testkit::corpus_dir();
  if (dir.empty()) GTEST_SKIP() << "no corpus";
  for (const char* name : twins) {
    testhost::import_result dwg = testhost::run_import(plugin("dwgreader.plg"), dir + "/dwg/" + name + ".dwg");
    testhost::import_result dxf = testhost::run_import(plugin("dxfreader14.plg"), dir + "/dxf2000/" + name + ".dxf");
    ASSERT_TRUE(dwg.ok()) << name << ": " << dwg.error_text;
    ASSERT_TRUE(dxf.ok()) << name << ": " << dxf.error_text;
    EXPECT_TRUE(dwg.breaches.empty()) << name;
    const std::vector<std::string> a = requests_of(dwg), b = requests_of(dxf);
    std::vector<split_line> sa, sb;
    for (const auto& l : a) sa.push_back(split(l));
    for (const auto& l : b) sb.push_back(split(l));
    EXPECT_GT(a.size(), 10u) << name;
    std::vector<const known_difference*> expected;
    for (const known_difference& k : known)
      if (std::strcmp(k.drawing, name) == 0) expected.push_back(&k);
    std::vector<hunk> found = differences(sa, sb);
    size_t e = 0;
    for (const hunk& h : found) {
      const std::string& first = h.dwg ? a[h.at_dwg] : b[h.at_dxf];
      std::string shown = "DWG request " + std::to_string(h.at_dwg) + " (" + std::to_string(h.dwg) +
                          ") / DXF request " + std::to_string(h.at_dxf) + " (" + std::to_string(h.dxf) +
                          "): " + first.substr(0, 100);
      bool matches = e < expected.size() && expected[e]->dwg == h.dwg && expected[e]->dxf == h.dxf &&
                     first.rfind(expected[e]->starts, 0) == 0;
      EXPECT_TRUE(matches) << name << ": unexplained difference at " << shown;
      if (matches) ++e;
    }
    EXPECT_EQ(e, expected.size()) << name << ": a listed difference is gone";
  }
}

// The DWG keeps a spline of fit points by its fit data alone, where its DXF
// twin stores the control points and knots the CAD program built from it:
// the curve drawn from the fit data must follow the stored one, to within
// the fit tolerance the DXF gives (the stored curve may miss its fit points
// by that much) and a millionth of its length for the sampling.
const char stored_curves_script[] =
    "import sys, ezdxf\n"
    "from ezdxf.math import BSpline\n"
    "doc = ezdxf.readfile(sys.argv[1])\n"
    "for e in doc.modelspace().query('SPLINE'):\n"
    "    if not len(e.fit_points) or not len(e.control_points): continue\n"
    "    c = BSpline(e.control_points, order=e.dxf.degree + 1, knots=e.knots)\n"
    "    pts = list(c.approximate(4000))\n"
    "    print(e.dxf.handle, e.dxf.fit_tolerance, len(pts))\n"
    "    for p in pts: print(repr(p.x), repr(p.y), repr(p.z))\n";

struct stored_curve {
  std::string handle;
  double fit_tolerance = 0;
  std::vector<testhost::point3> points;
};

std::vector<stored_curve> stored_curves(const std::string& py, const std::string& dxf) {
  static testkit::fixture_file script("stored_curves.py", stored_curves_script);
  const std::string command = py + " " + script.path + " '" + dxf + "' 2>/dev/null";
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    pclose(pipe);
  }
  std::istringstream in(text);
  std::vector<stored_curve> out;
  stored_curve c;
  std::size_t count = 0;
  while (in >> c.handle >> c.fit_tolerance >> count) {
    c.points.assign(count, {});
    for (testhost::point3& p : c.points) in >> p.x >> p.y >> p.z;
    out.push_back(c);
  }
  return out;
}

double distance_to_segment(const testhost::point3& p, const testhost::point3& a, const testhost::point3& b) {
  const double abx = b.x - a.x, aby = b.y - a.y, abz = b.z - a.z;
  const double l2 = abx * abx + aby * aby + abz * abz;
  double t = l2 > 0 ? ((p.x - a.x) * abx + (p.y - a.y) * aby + (p.z - a.z) * abz) / l2 : 0;
  t = std::fmax(0.0, std::fmin(1.0, t));
  return std::hypot(p.x - a.x - t * abx, p.y - a.y - t * aby, p.z - a.z - t * abz);
}

// The largest distance of a sample to the polyline through the curve's points.
double deviation(const std::vector<testhost::point3>& samples, const std::vector<testhost::point3>& curve) {
  double worst = 0;
  for (const testhost::point3& p : samples) {
    double best = INFINITY;
    for (std::size_t i = 0; i + 1 < curve.size(); ++i) best = std::fmin(best, distance_to_segment(p, curve[i], curve[i + 1]));
    worst = std::fmax(worst, best);
  }
  return worst;
}

double length_of(const std::vector<testhost::point3>& curve) {
  double l = 0;
  for (std::size_t i = 0; i + 1 < curve.size(); ++i)
    l += std::hypot(curve[i + 1].x - curve[i].x, curve[i + 1].y - curve[i].y, curve[i + 1].z - curve[i].z);
  return l;
}

TEST(DwgdxfTwin, SplinesOfFitDataFollowTheCurveTheDxfStores) {
  const std::string dir = testkit::corpus_dir();
  if (dir.empty()) GTEST_SKIP() << "no corpus";
  const std::string py = dwgdxf_test::ezdxf_python();
  if (py.empty()) GTEST_SKIP() << "python3-ezdxf is not installed";
  std::size_t compared = 0;
  for (const char* name : twins) {
    const std::vector<stored_curve> curves = stored_curves(py, dir + "/dxf2000/" + name + ".dxf");
    if (curves.empty()) continue;
    const testhost::import_result dwg = testhost::run_import(plugin("dwgreader.plg"), dir + "/dwg/" + name + ".dwg");
    ASSERT_TRUE(dwg.ok()) << name;
    for (const stored_curve& c : curves) {
      ASSERT_FALSE(c.points.empty());
      // The polyline drawn for it starts where the curve starts.
      const testhost::received* drawn = nullptr;
      for (const testhost::received& q : dwg.requests)
        if (q.code == "plin" && q.points.size() > 2 &&
            std::hypot(q.points[0].x - c.points[0].x, q.points[0].y - c.points[0].y) < 1e-6)
          drawn = &q;
      ASSERT_NE(drawn, nullptr) << name << " spline " << c.handle;
      const double bound = c.fit_tolerance + 1e-6 * length_of(c.points);
      EXPECT_LE(deviation(drawn->points, c.points), bound) << name << " spline " << c.handle;
      ++compared;
    }
  }
  EXPECT_GT(compared, 0u);
}

// Every DWG of the corpus imports through both plug-ins.
TEST(DwgdxfTwin, EveryCorpusDwgImportsThroughBothPlugins) {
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
