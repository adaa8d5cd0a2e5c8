// Real drawings: every DXF of the corpus (R12 to 2000, ASCII and binary)
// loads, and its lists hold as many entities as the file's ENTITIES and
// BLOCKS sections, counted here apart from the kit; drawings written by
// ezdxf (the reference reader and writer) load the same from ASCII and
// binary and agree with what ezdxf reads.
#include "kit_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>

using namespace kit_test;

namespace {

// Loads drawings through the kit and compares the lists it hands out with counts and values
// obtained another way. For ASCII files count_ascii pairs up the lines itself; for the others a
// Python script prints what ezdxf sees, and run_ezdxf returns that text. The kit is started before
// a test body and shut down after it, so the loaded drawings, being locals of the body, go out of
// scope first. Tests skip themselves when the corpus or ezdxf is absent.
class KitCorpus : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running; TearDown still runs.
  void SetUp() override { ASSERT_TRUE(start()); }
  void TearDown() override { kit_shutdown(); }
};

std::vector<std::string> corpus_files(const char* folder) {
  std::vector<std::string> out;
  std::string dir = testkit::corpus_dir() + "/" + folder;
  DIR* d = opendir(dir.c_str());
  // A missing folder gives an empty list, which the caller treats as "no corpus" and not as a
  // failure.
  if (!d) return out;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') out.push_back(dir + "/" + e->d_name);
  closedir(d);
  // readdir promises no order; sorted, the files are visited alike on every run.
  std::sort(out.begin(), out.end());
  return out;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// getline splits at "\n" only, so a CR LF file leaves a "\r" on its lines: "  0\r" becomes "0". A
// blank line gives an empty string.
std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r"), e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Counts of an ASCII DXF taken from its group pairs: entities of the
// ENTITIES section, and entities between BLOCK and ENDBLK per block name.
struct section_counts {
  long entities = 0;
  std::map<std::string, long> blocks;
};
// Walks the file as pairs of a code line and a value line. A 0 SECTION pair makes the next group 2
// name the section; from then on each group 0 up to ENDSEC counts as one entity, so a POLYLINE
// with three VERTEX records and a SEQEND counts 5.
section_counts count_ascii(const std::string& text) {
  section_counts c;
  std::istringstream in(text);
  std::string code, value, section, block;
  bool in_block = false, want_name = false, block_header = false;
  // Two lines are taken per turn; skipping or adding a single one would swap codes and values for
  // the rest of the file.
  while (std::getline(in, code) && std::getline(in, value)) {
    code = trim(code);
    value = trim(value);
    if (code == "0") {
      want_name = value == "SECTION";
      if (value == "ENDSEC") section.clear();
      // The header ends at the next group 0, so the group 2 of an INSERT inside the block is not
      // taken for the block's own name.
      block_header = false;
      if (section == "ENTITIES" && value != "ENDSEC") ++c.entities;
      // BLOCK and ENDBLK only switch the counting on and off; neither is counted itself.
      if (section == "BLOCKS") {
        if (value == "BLOCK") in_block = true, block_header = true, block.clear();
        else if (value == "ENDBLK") in_block = false;
        else if (in_block) ++c.blocks[block];
      }
    } else if (code == "2" && want_name) {
      section = value;
      want_name = false;
    } else if (code == "2" && block_header) {
      block = value;
      // Adding 0 creates the entry, so a block without entities is still compared with the kit.
      c.blocks[block] += 0;
    }
  }
  return c;
}

// Compares whole names without case: "*Paper_Space" is a layout, "*Paper_Space0" is not and is
// checked like an ordinary block.
bool layout_name(std::string n) {
  for (char& ch : n) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return n == "*model_space" || n == "*paper_space" || n == "$model_space" || n == "$paper_space";
}

// have_ezdxf and the scripts both take the interpreter from here, so the import check holds for
// the one that runs them.
std::string python() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

bool have_ezdxf() {
  // -1 means not asked yet; the interpreter is started for this once per process.
  static int have = -1;
  if (have < 0) have = std::system((python() + " -c 'import ezdxf' 2>/dev/null").c_str()) == 0;
  return have == 1;
}

// Runs a Python script with ezdxf; its standard output.
std::string run_ezdxf(const std::string& script) {
  testkit::fixture_file s("kit_ezdxf.py", script);
  std::string out_path = testkit::fixture_path("kit_ezdxf.out");
  int rc = std::system((python() + " " + s.path + " > " + out_path).c_str());
  std::string out = read_file(out_path);
  std::remove(out_path.c_str());
  // Not fatal: the caller still gets whatever was printed, and its own comparison goes on from
  // there.
  EXPECT_EQ(rc, 0) << script;
  return out;
}

// The ENTITIES section can hold entities of both model and paper space, so both lists are added up
// to match its count.
long entities_in_lists(const loaded& l) {
  long n = static_cast<long>(l.model().size());
  kit_handle ps;
  if (kit_header_block_handle(l.d, &ps, KIT_PAPER_SPACE)) n += static_cast<long>(l.list(ps).size());
  return n;
}

TEST_F(KitCorpus, EveryDxfLoadsWithTheEntitiesOfItsFile) {
  auto files = corpus_files("dxf2000");
  auto r12 = corpus_files("dxf");
  files.insert(files.end(), r12.begin(), r12.end());
  if (files.empty()) GTEST_SKIP() << "no corpus";
  for (const auto& path : files) {
    loaded l(path);
    ASSERT_NE(l.d, nullptr) << path << ": " << kit_error_text(l.error);
    std::string text = read_file(path);
    // Binary groups are not lines, so count_ascii cannot read them; such a file must still have
    // loaded above.
    if (text.compare(0, 18, "AutoCAD Binary DXF") == 0) continue;  // counted with ezdxf below
    section_counts c = count_ascii(text);
    EXPECT_EQ(entities_in_lists(l), c.entities) << path;
    for (const auto& b : c.blocks) {
      // The layout blocks' entities are covered by the ENTITIES comparison above.
      if (layout_name(b.first)) continue;
      kit_handle h = l.block_named(b.first.c_str());
      // The kit's list also holds the BLOCK and ENDBLK records: three entities in the file make a
      // count of 5.
      EXPECT_EQ(kit_block_entity_count(l.d, h), b.second + 2) << path << " block " << b.first;
    }
  }
}

TEST_F(KitCorpus, TheBinaryR12FileHoldsWhatEzdxfReads) {
  std::string path = testkit::corpus_dir() + "/dxf/ezdxf_bin_dxf_r12.dxf";
  if (access(path.c_str(), R_OK) != 0) GTEST_SKIP() << "no corpus";
  if (!have_ezdxf()) GTEST_SKIP() << "python3-ezdxf is not installed";
  // The script prints an end point for each entity, which suits a drawing of lines only; the type
  // check in the loop below holds the kit to the same.
  std::string out = run_ezdxf("import ezdxf\n"
                              "doc = ezdxf.readfile('" + path + "')\n"
                              "for e in doc.modelspace():\n"
                              "    print(e.dxftype(), e.dxf.layer, '%.17g %.17g %.17g' % tuple(e.dxf.end))\n");
  loaded l(path);
  ASSERT_NE(l.d, nullptr);
  std::ostringstream mine;
  kit_table_record layer;
  for (const auto& e : l.model()) {
    ASSERT_EQ(e.h.type, KIT_TYPE_LINE);
    kit_layer_by_handle(l.d, e.h.layer, &layer);
    // Seventeen significant digits tell any two doubles apart, so equal text means equal values. A
    // number takes at most 24 characters, three with their spaces 74.
    char b[128];
    std::snprintf(b, sizeof b, "%.17g %.17g %.17g", e.r.line.end[0], e.r.line.end[1], e.r.line.end[2]);
    mine << "LINE " << layer.layer.name << " " << b << "\n";
  }
  EXPECT_EQ(mine.str(), out);
}

// A drawing with every entity the converters use, written by ezdxf as R2000
// ASCII and binary DXF.
const char* ezdxf_drawing = R"(
import ezdxf, math, sys
doc = ezdxf.new('R2000')
doc.layers.add('RED', color=1)
doc.layers.add('GONE', color=3).off()
doc.views.new('TOP', dxfattribs={'direction': (0, 0, 1), 'target': (1, 2, 3), 'focal_length': 42})
blk = doc.blocks.new('CHAIR', base_point=(1, 2, 0))
blk.add_line((0, 0), (1, 1))
blk.add_attdef('TAG', (0, 0))
msp = doc.modelspace()
msp.add_line((0, 0, 0), (3, 4, 5), dxfattribs={'layer': 'RED', 'color': 5, 'thickness': 2})
msp.add_circle((1, 2, 3), 4, dxfattribs={'extrusion': (0, 0, -1)})
msp.add_arc((0, 0), 2, 30, 120)
msp.add_ellipse((1, 1, 0), major_axis=(3, 0, 0), ratio=0.5, start_param=0.25, end_param=2.5)
msp.add_solid([(0, 0), (1, 0), (0, 1), (1, 1)])
msp.add_trace([(0, 0), (2, 0), (0, 2)])
msp.add_3dface([(0, 0, 0), (1, 0, 1), (1, 1, 2), (0, 1, 3)], dxfattribs={'invisible': 5})
ins = msp.add_blockref('CHAIR', (10, 20, 0), dxfattribs={'xscale': 2, 'rotation': 90})
ins.add_attrib('TAG', 'value', (10, 20))
msp.add_lwpolyline([(0, 0, 0.5, 1, 0), (4, 0, 0, 0, 0.5), (4, 4, 0, 0, 0)], format='xyseb', dxfattribs={'closed': True})
msp.add_polyline2d([(0, 0), (1, 0), (1, 1)], dxfattribs={'closed': True})
msp.add_polyline3d([(0, 0, 0), (1, 2, 3), (4, 5, 6)])
mesh = msp.add_polymesh((2, 3))
for m in range(2):
    for n in range(3):
        mesh.set_mesh_vertex((m, n), (m, n, m * n))
pface = msp.add_polyface()
pface.append_face([(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)])
msp.add_spline([(0, 0, 0), (1, 2, 0), (3, 1, 0), (4, 4, 0)])
msp.add_rational_spline([(0, 0, 0), (1, 1, 0), (2, 0, 0)], [1, 0.5, 1], degree=2)
msp.add_point((5, 5))
msp.add_text('hello')
msp.add_mtext('multi')
doc.saveas(sys.argv[1] if len(sys.argv) > 1 else 'out.dxf')
)";

TEST_F(KitCorpus, AnEzdxfDrawingLoadsTheSameFromAsciiAndBinary) {
  if (!have_ezdxf()) GTEST_SKIP() << "python3-ezdxf is not installed";
  std::string ascii = testkit::fixture_path("ezdxf_all.dxf"), binary = testkit::fixture_path("ezdxf_all_bin.dxf");
  std::string script = std::string(ezdxf_drawing) +
                       "doc.saveas('" + ascii + "')\n"
                       "doc.saveas('" + binary + "', fmt='bin')\n"
                       "for e in doc.modelspace():\n"
                       "    n = 1\n"
                       "    if e.dxftype() == 'POLYLINE': n += len(e.vertices) + 1\n"
                       "    if e.dxftype() == 'INSERT' and e.attribs: n += len(e.attribs) + 1\n"
                       "    print(e.dxftype(), n)\n";
  testkit::fixture_file s("kit_ezdxf_all.py", script);
  ASSERT_EQ(std::system((python() + " " + s.path + " x > /dev/null").c_str()), 0);
  // The expected count comes from the saved ASCII file read back by ezdxf. The kit lists vertices,
  // attributes and the closing SEQEND as entities of their own, so the polyline of three points
  // counts 1 + 3 + 1 = 5 and the insert with one attribute 3.
  std::string listing = run_ezdxf(std::string("import ezdxf\n") + "doc = ezdxf.readfile('" + ascii +
                                  "')\nfor e in doc.modelspace():\n"
                                  "    n = 1\n"
                                  "    if e.dxftype() == 'POLYLINE': n += len(e.vertices) + 1\n"
                                  "    if e.dxftype() == 'INSERT' and e.attribs: n += len(e.attribs) + 1\n"
                                  "    print(e.dxftype(), n)\n");
  long expected = 0;
  {
    std::istringstream in(listing);
    std::string type;
    long n;
    while (in >> type >> n) expected += n;
  }
  loaded a(ascii), b(binary);
  ASSERT_NE(a.d, nullptr) << kit_error_text(a.error);
  ASSERT_NE(b.d, nullptr) << kit_error_text(b.error);
  EXPECT_EQ(static_cast<long>(a.model().size()), expected);
  auto ea = a.model(), eb = b.model();
  ASSERT_EQ(ea.size(), eb.size());
  for (size_t i = 0; i < ea.size(); ++i) {
    EXPECT_EQ(ea[i].h.type, eb[i].h.type) << i;
    EXPECT_EQ(kit_handle_value(ea[i].h.handle), kit_handle_value(eb[i].h.handle)) << i;
    // The 24 bytes are the three doubles of the extrusion, compared bit for bit.
    EXPECT_EQ(std::memcmp(ea[i].h.extrusion, eb[i].h.extrusion, 24), 0) << i;
    // Only these two types have variable data to compare here; for others da stays null and the
    // comparison is passed over.
    kit_data da = nullptr, db = nullptr;
    if (ea[i].h.type == KIT_TYPE_LWPOLYLINE) da = ea[i].r.lwpolyline.data, db = eb[i].r.lwpolyline.data;
    if (ea[i].h.type == KIT_TYPE_SPLINE) da = ea[i].r.spline.data, db = eb[i].r.spline.data;
    if (da) {
      // The ASCII file holds the numbers as text: equal within the digits written.
      auto va = blob(da), vb = blob(db);
      ASSERT_EQ(va.size(), vb.size()) << i;
      // The tolerance grows with the value: 1e-9 at 0, about 1e-6 at 1000.
      for (size_t k = 0; k < va.size(); ++k) EXPECT_NEAR(va[k], vb[k], 1e-9 * (1 + std::fabs(vb[k])));
    }
  }

  // Fields as ezdxf wrote them.
  const entity* line = &ea[0];
  EXPECT_EQ(line->h.type, KIT_TYPE_LINE);
  EXPECT_EQ(line->h.colour, 5);
  EXPECT_EQ(line->h.thickness, 2.0);
  EXPECT_EQ(line->r.line.end[2], 5.0);
  EXPECT_EQ(ea[1].h.extrusion[2], -1.0);
  // The script gives the arc in degrees, the kit in radians, within the circle record: 120 becomes
  // about 2.0944.
  EXPECT_NEAR(ea[2].r.circle.end_angle, 120 * 3.14159265358979323846 / 180, 1e-12);
  EXPECT_EQ(ea[6].r.corners.invisible_edges, 5);
  ASSERT_EQ(ea[7].h.type, KIT_TYPE_INSERT);
  EXPECT_EQ(ea[7].r.insert.scale[0], 2.0);
  EXPECT_EQ(ea[8].h.type, KIT_TYPE_ATTRIB);
  EXPECT_EQ(ea[9].h.type, KIT_TYPE_SEQEND);
  auto chair = a.list(ea[7].r.insert.block);
  // Fatal, because front() and back() need a list that is not empty.
  ASSERT_GE(chair.size(), 3u);
  EXPECT_EQ(chair.front().r.block.base[1], 2.0);
  EXPECT_EQ(chair.back().h.type, KIT_TYPE_ENDBLK);
  ASSERT_EQ(ea[10].h.type, KIT_TYPE_LWPOLYLINE);
  EXPECT_EQ(ea[10].r.lwpolyline.flags, 512 | 16 | 32);
  // Five doubles per vertex, in another order than the script's x, y, start width, end width,
  // bulge: here the bulge comes third. (4, 0, 0, 0, 0.5) is expected as 4, 0, 0.5, 0, 0.
  EXPECT_EQ(blob(ea[10].r.lwpolyline.data),
            (std::vector<double>{0, 0, 0, 0.5, 1, 4, 0, 0.5, 0, 0, 4, 4, 0, 0, 0}));
  auto layers = a.layers();
  // Stays false when no layer is named GONE, so a lost layer fails too. DXF marks a layer that is
  // off by a negative colour; the kit is expected to keep the sign, -3, and to set off as well.
  bool gone_off = false;
  for (const auto& r : layers)
    if (std::string(r.layer.name) == "GONE") gone_off = r.layer.colour == -3 && r.layer.off;
  EXPECT_TRUE(gone_off);
  kit_rewind_views(a.d);
  kit_table_record v;
  ASSERT_TRUE(kit_next_view(a.d, &v));
  EXPECT_EQ(v.view.lens, 42.0);
  EXPECT_EQ(v.view.target[2], 3.0);
  // Python wrote these two drawings, not a fixture_file, so they are removed by hand.
  std::remove(ascii.c_str());
  std::remove(binary.c_str());
}

}  // namespace
