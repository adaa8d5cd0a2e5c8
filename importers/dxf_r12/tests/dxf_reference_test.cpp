// Drawings written by ezdxf (an open DXF library, here the reference
// reader): every LINE and straight POLYLINE, with every INSERT expanded,
// must come back where ezdxf puts it. Skipped where python3 has no ezdxf.
#include "dxf_test_drawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Writes the drawing to argv[1]; prints one line per reference polyline:
// its point count, then x y z of every point.
const char reference_script[] = R"PY(
import sys
import ezdxf
from ezdxf import disassemble, path

doc = ezdxf.new('R12')
msp = doc.modelspace()
b = doc.blocks.new('B', base_point=(1, 0, 0))
b.add_line((0, 0, 0), (2, 1, 0))
b.add_line((1, 1, 1), (3, 0, 2))
b.add_polyline2d([(0, 0), (2, 0), (2, 2)], dxfattribs={'elevation': (0, 0, 1.5)})
c = doc.blocks.new('C', base_point=(0, 0, 0))
c.add_blockref('B', (1, 2, 3), dxfattribs={'rotation': 45, 'xscale': 0.5, 'yscale': 0.5, 'zscale': 2})
c.add_line((0, 0, 0), (0, 0, 4))
msp.add_blockref('B', (10, 5, 2), dxfattribs={'xscale': 2, 'yscale': 3, 'zscale': 1, 'rotation': 30})
msp.add_blockref('C', (-4, 3, 1), dxfattribs={'rotation': 90, 'xscale': 1.5, 'yscale': 1.5, 'zscale': 1.5})
msp.add_polyline2d([(0, 0), (4, 0), (4, 3), (1, 5)], dxfattribs={'elevation': (0, 0, 5)})
msp.add_polyline3d([(0, 0, 1), (1, 2, 3), (4, 4, -2)])
msp.add_line((7, 7, 7), (8, 9, 10))
doc.saveas(sys.argv[1])
for e in disassemble.recursive_decompose(msp):
    if e.dxftype() == 'LINE':
        pts = [e.dxf.start, e.dxf.end]
    elif e.dxftype() == 'POLYLINE':
        pts = list(path.make_path(e).control_vertices())
    else:
        continue
    print(len(pts), ' '.join('%.17g %.17g %.17g' % tuple(p) for p in pts))
)PY";

// The Python that has ezdxf: the system one first.
std::string python_with_ezdxf() {
  for (const char* python : {"/usr/bin/python3", "python3"}) {
    const std::string probe = std::string(python) + " -c 'import ezdxf' > /dev/null 2>&1";
    if (std::system(probe.c_str()) == 0) return python;
  }
  return "";
}

std::string run(const std::string& command) {
  std::string out;
  if (std::FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

using polyline = std::vector<testhost::point3>;

bool same(const polyline& a, const polyline& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::fabs(a[i].x - b[i].x) > 1e-9 || std::fabs(a[i].y - b[i].y) > 1e-9 || std::fabs(a[i].z - b[i].z) > 1e-9)
      return false;
  return true;
}

TEST(DxfR12Reference, LinesAndPolylinesLandWhereEzdxfPutsThem) {
  const std::string python = python_with_ezdxf();
  if (python.empty()) GTEST_SKIP() << "no python3 with ezdxf";
  testkit::fixture_file script("dxf_reference.py", reference_script);
  const std::string drawing = testkit::fixture_path("dxf_reference.dxf");
  std::istringstream lines(run(python + " " + script.path + " " + drawing));
  std::vector<polyline> want;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::size_t n = 0;
    in >> n;
    polyline p(n);
    for (auto& q : p) in >> q.x >> q.y >> q.z;
    if (n) want.push_back(p);
  }
  ASSERT_EQ(want.size(), 10u) << "the reference script failed";
  testhost::options opts;
  opts.dialog_scripts[0] = "check 1007 1";  // LINE entities read
  auto r = testhost::run_import(dxf_test::plugin(), drawing, opts);
  std::remove(drawing.c_str());
  ASSERT_TRUE(r.ok());
  // Each reference polyline once among the "plin" requests (block entities
  // come in their own order).
  std::vector<polyline> got;
  for (const auto* p : r.of("plin")) got.push_back(p->points);
  EXPECT_EQ(got.size(), want.size());
  for (const polyline& w : want) {
    auto it = std::find_if(got.begin(), got.end(), [&](const polyline& g) { return same(g, w); });
    EXPECT_NE(it, got.end()) << "not sent: " << w.size() << " points from (" << w[0].x << ", " << w[0].y << ", "
                             << w[0].z << ")";
    if (it != got.end()) got.erase(it);
  }
  dxf_test::expect_sound(r);
}

}  // namespace
