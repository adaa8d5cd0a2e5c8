// One drawing, two files: each corpus DWG and its DXF twin loaded through the
// kit give the same layers, views and entity lists (model space and every
// block), record by record, numbers equal within a relative 1e-9. The
// differences the files themselves carry are listed below, each with its
// reason; anything else fails.
#include "drawing.h"
#include "kit.h"
#include "kit_test_hooks.h"
#include "testkit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Owns one loaded drawing and unloads it on scope exit. A failed ASSERT returns from the test in
// the middle, so the unload has to sit in the destructor; a null d, from a load that failed, is
// left alone.
struct loaded {
  kit_drawing* d = nullptr;
  ~loaded() {
    if (d) kit_unload_drawing(d);
  }
};

class KitTwin : public ::testing::Test {
 protected:
  // The kit is started once for the suite and the result kept in started, which each test asserts
  // before its first load. Drawings are locals of the tests, so they are unloaded before
  // kit_shutdown runs.
  static void SetUpTestSuite() { started = kit_test::start(); }
  static void TearDownTestSuite() { kit_shutdown(); }
  static bool started;
};
bool KitTwin::started = false;

// One entity read out in full, so that two lists can be compared after the readers are closed. The
// layer is held by name because a handle has meaning only within its own drawing.
struct entity {
  kit_entity_header h;
  kit_entity_record r;
  std::vector<double> data;
  std::string layer;
};

// Reads a block's list from its start, in list order; positions in the result are those the known
// table counts from 0. A block without a list gives an empty vector.
std::vector<entity> list_of(kit_drawing* d, kit_handle block) {
  std::vector<entity> out;
  kit_list* list = kit_block_entity_list(d, block);
  if (!list) return out;
  kit_rewind_list(list);
  // One entity is reused for every turn and copied into out, so data must be cleared each time or
  // a spline's numbers would carry over to the next entity.
  entity e;
  while (kit_next_entity(list, &e.h, &e.r)) {
    e.data.clear();
    // The type decides which member of the record may be read; types other than these two have no
    // variable data and keep an empty vector.
    kit_data data = e.h.type == KIT_TYPE_LWPOLYLINE ? e.r.lwpolyline.data
                    : e.h.type == KIT_TYPE_SPLINE   ? e.r.spline.data
                                                    : nullptr;
    if (data) {
      kit_data_reader* r = kit_open_data_reader(data);
      double v;
      while (r && kit_read_double(r, &v)) e.data.push_back(v);
      if (r) kit_close_data_reader(r);
    }
    kit_table_record t;
    // A layer handle that does not resolve becomes "?", so it shows as a layer difference against
    // a twin whose handle does resolve.
    e.layer = kit_layer_by_handle(d, e.h.layer, &t) ? t.layer.name : "?";
    out.push_back(e);
  }
  return out;
}

// The tolerance is relative above 1 and absolute below it: 1000000 and 1000000.0005 are the same
// (limit 0.001), as are 0 and 5e-10. A NaN equals nothing, itself included, since the comparison
// is then false.
bool same(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::fmax(1.0, std::fmax(std::fabs(a), std::fabs(b))); }

// Names of the fields in which two entities differ.
std::vector<std::string> differences(const entity& a, const entity& b) {
  // Names are added in the order of the checks below, and the known table spells them in that
  // order, so moving a check or renaming a field means changing the table too.
  std::vector<std::string> out;
  auto num = [&](const char* name, double x, double y) {
    if (!same(x, y)) out.push_back(name);
  };
  auto whole = [&](const char* name, long x, long y) {
    if (x != y) out.push_back(name);
  };
  // Gives the name once, at the first coordinate that differs, however many others do.
  auto pts = [&](const char* name, const double* x, const double* y, int n) {
    for (int i = 0; i < n; ++i)
      if (!same(x[i], y[i])) {
        out.push_back(name);
        return;
      }
  };
  whole("type", a.h.type, b.h.type);
  // Entities of different types share no fields worth comparing, and the switch below relies on
  // both having a's type. Such a pair therefore reports "type" and nothing more.
  if (!out.empty()) return out;
  whole("colour", a.h.colour, b.h.colour);
  whole("invisible", a.h.invisible, b.h.invisible);
  if (a.layer != b.layer) out.push_back("layer");
  num("thickness", a.h.thickness, b.h.thickness);
  pts("extrusion", a.h.extrusion, b.h.extrusion, 3);
  const kit_entity_record &x = a.r, &y = b.r;
  switch (a.h.type) {
    case KIT_TYPE_LINE:
      pts("start", x.line.start, y.line.start, 3);
      pts("end", x.line.end, y.line.end, 3);
      break;
    // Arcs use the circle member as well; the angles are compared for arcs alone.
    case KIT_TYPE_CIRCLE:
    case KIT_TYPE_ARC:
      pts("centre", x.circle.centre, y.circle.centre, 3);
      num("radius", x.circle.radius, y.circle.radius);
      if (a.h.type == KIT_TYPE_ARC) {
        num("start angle", x.circle.start_angle, y.circle.start_angle);
        num("end angle", x.circle.end_angle, y.circle.end_angle);
      }
      break;
    case KIT_TYPE_ELLIPSE:
      pts("centre", x.ellipse.centre, y.ellipse.centre, 3);
      pts("major axis", x.ellipse.major_axis, y.ellipse.major_axis, 3);
      num("ratio", x.ellipse.ratio, y.ellipse.ratio);
      num("start", x.ellipse.start_param, y.ellipse.start_param);
      num("end", x.ellipse.end_param, y.ellipse.end_param);
      break;
    case KIT_TYPE_TRACE:
    case KIT_TYPE_SOLID:
    case KIT_TYPE_3DFACE:
      // The corners are compared as one run of 12 doubles, four corners of three coordinates each.
      pts("corners", &x.corners.corner[0][0], &y.corners.corner[0][0], 12);
      whole("edges", x.corners.invisible_edges, y.corners.invisible_edges);
      break;
    // The inserted block is not compared here, as its handle may differ between the files. The
    // test collects the pair of handles and compares the contents of the two blocks.
    case KIT_TYPE_INSERT:
      pts("point", x.insert.point, y.insert.point, 3);
      pts("scale", x.insert.scale, y.insert.scale, 3);
      num("rotation", x.insert.rotation, y.insert.rotation);
      whole("attribs", x.insert.has_attribs, y.insert.has_attribs);
      whole("columns", x.insert.columns, y.insert.columns);
      whole("rows", x.insert.rows, y.insert.rows);
      break;
    case KIT_TYPE_BLOCK:
      pts("base", x.block.base, y.block.base, 3);
      break;
    case KIT_TYPE_POLYLINE:
      whole("flags", x.polyline.flags, y.polyline.flags);
      whole("m", x.polyline.m_count, y.polyline.m_count);
      whole("n", x.polyline.n_count, y.polyline.n_count);
      whole("curve type", x.polyline.curve_type, y.polyline.curve_type);
      num("elevation", x.polyline.elevation, y.polyline.elevation);
      num("start width", x.polyline.start_width, y.polyline.start_width);
      num("end width", x.polyline.end_width, y.polyline.end_width);
      break;
    case KIT_TYPE_VERTEX:
      pts("point", x.vertex.point, y.vertex.point, 3);
      whole("flags", x.vertex.flags, y.vertex.flags);
      whole("index count", x.vertex.index_count, y.vertex.index_count);
      // Unlike pts, this adds "indices" once for each index that differs, so the name can appear
      // up to four times.
      for (int i = 0; i < 4; ++i) whole("indices", x.vertex.indices[i], y.vertex.indices[i]);
      num("start width", x.vertex.start_width, y.vertex.start_width);
      num("end width", x.vertex.end_width, y.vertex.end_width);
      num("bulge", x.vertex.bulge, y.vertex.bulge);
      break;
    case KIT_TYPE_LWPOLYLINE:
      whole("vertex count", x.lwpolyline.vertex_count, y.lwpolyline.vertex_count);
      whole("flags", x.lwpolyline.flags, y.lwpolyline.flags);
      num("elevation", x.lwpolyline.elevation, y.lwpolyline.elevation);
      num("constant width", x.lwpolyline.constant_width, y.lwpolyline.constant_width);
      break;
    case KIT_TYPE_SPLINE:
      whole("degree", x.spline.degree, y.spline.degree);
      whole("flags", x.spline.flags, y.spline.flags);
      whole("knots", x.spline.knot_count, y.spline.knot_count);
      whole("control points", x.spline.control_count, y.spline.control_count);
      whole("fit points", x.spline.fit_count, y.spline.fit_count);
      break;
    // Other types are compared by the common header fields above only.
    default: break;
  }
  // The sizes are settled first, so the loop can index both vectors by a's size. A spline with fit
  // data on one side and control points on the other gives "data size" and never "data" as well.
  if (a.data.size() != b.data.size()) {
    out.push_back("data size");
  } else {
    for (size_t i = 0; i < a.data.size(); ++i)
      if (!same(a.data[i], b.data[i])) {
        out.push_back("data");
        break;
      }
  }
  return out;
}

// A difference the two files carry, by the DWG entity's position in its list.
struct known_difference {
  // The name without folder or extension, spelled as in twins.
  const char* file;
  size_t position;  // in the model-space list of the DWG
  // Matched whole against the joined names, so it must list every differing field, in order, with
  // single spaces.
  const char* what;  // the differing fields, or "missing" (no counterpart in the DXF)
  const char* why;
};

// R13 and R14: the DXF of these releases turned entities of later classes
// into INSERTs of anonymous blocks made of their graphics (ARC_DIMENSION 399)
// or an ACAD_PROXY_ENTITY (MULTILEADER 640 in R14), and dropped the LIGHT 75E;
// the DWG holds them as class entities (kit type OTHER). (The ACAD_TABLE 4F2,
// an INSERT of its block *T in that DXF, is read so from the DWG too; in 2000
// both files hold an ACAD_TABLE, and both are read as that INSERT.)
const known_difference known[] = {
    {"libredwg_example_r13", 128, "type", "ARC_DIMENSION as INSERT *X18 in the DXF"},
    {"libredwg_example_r13", 3808, "missing", "LIGHT left out of the DXF"},
    {"libredwg_example_r14", 47, "type", "ARC_DIMENSION as INSERT *X15 in the DXF"},
    {"libredwg_example_r14", 78, "type", "MULTILEADER as ACAD_PROXY_ENTITY in the DXF"},
    {"libredwg_example_r14", 85, "missing", "LIGHT left out of the DXF"},
    // SPLINEs of fit data alone in the DWG, stored with their control points
    // and knots (built from the fit data) in the DXF.
    {"libredwg_example_r13", 53, "knots control points data size", "SPLINE 16E: fit data in the DWG"},
    {"libredwg_example_r13", 3809, "knots control points data size", "SPLINE 894: fit data in the DWG"},
    {"libredwg_example_r14", 7, "knots control points data size", "SPLINE 16E: fit data in the DWG"},
    {"libredwg_example_r14", 86, "knots control points data size", "SPLINE 894: fit data in the DWG"},
    {"libredwg_example_2000", 7, "knots control points data size", "SPLINE 16E: fit data in the DWG"},
    {"libredwg_example_2000", 86, "knots control points data size", "SPLINE 894: fit data in the DWG"},
};

// No differences give an empty string, which is what an entity without a known entry must produce.
// Field names hold spaces themselves, so the result is for comparing whole, not for splitting.
std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += (s.empty() ? "" : " ") + x;
  return s;
}

// Each name serves for both paths, dwg/ and dxf2000/, and as the key into the known table.
const char* twins[] = {"libredwg_example_r13", "libredwg_example_r14", "libredwg_example_2000",
                       "libredwg_sample_2000", "libredwg_2000_entities-2d", "libredwg_2000_entities-3d"};

TEST_F(KitTwin, TablesAndListsMatch) {
  if (testkit::corpus_dir().empty()) GTEST_SKIP() << "no corpus";
  ASSERT_TRUE(started);
  for (const char* name : twins) {
    const std::string dir = testkit::corpus_dir();
    // Declared inside the loop, so both drawings are unloaded before the next pair is loaded.
    loaded dwg, dxf;
    dwg.d = kit_load_drawing((dir + "/dwg/" + name + ".dwg").c_str(), 1, 1);
    ASSERT_TRUE(dwg.d) << name << ": " << kit_error_text(kit_last_error());
    dxf.d = kit_load_drawing((dir + "/dxf2000/" + name + ".dxf").c_str(), 1, 1);
    ASSERT_TRUE(dxf.d) << name << ": " << kit_error_text(kit_last_error());

    // Layers and views in table order.
    ASSERT_EQ(kit_layer_count(dwg.d), kit_layer_count(dxf.d)) << name;
    // Each drawing keeps its own place in its table. The counts were asserted equal, so one loop
    // steps both, and the ASSERT on the next calls stops the test before an unfilled record is
    // compared.
    kit_rewind_layers(dwg.d);
    kit_rewind_layers(dxf.d);
    for (short i = 0; i < kit_layer_count(dwg.d); ++i) {
      kit_table_record a, b;
      ASSERT_TRUE(kit_next_layer(dwg.d, &a) && kit_next_layer(dxf.d, &b));
      EXPECT_STREQ(a.layer.name, b.layer.name) << name;
      EXPECT_EQ(a.layer.colour, b.layer.colour) << name << " " << a.layer.name;
      EXPECT_EQ(a.layer.frozen, b.layer.frozen) << name << " " << a.layer.name;
      EXPECT_EQ(a.layer.deleted, b.layer.deleted) << name << " " << a.layer.name;
    }
    ASSERT_EQ(kit_view_count(dwg.d), kit_view_count(dxf.d)) << name;
    kit_rewind_views(dwg.d);
    kit_rewind_views(dxf.d);
    for (short i = 0; i < kit_view_count(dwg.d); ++i) {
      kit_table_record a, b;
      ASSERT_TRUE(kit_next_view(dwg.d, &a) && kit_next_view(dxf.d, &b));
      EXPECT_STREQ(a.view.name, b.view.name) << name;
      for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(same(a.view.direction[k], b.view.direction[k])) << name;
        EXPECT_TRUE(same(a.view.target[k], b.view.target[k])) << name;
      }
      EXPECT_TRUE(same(a.view.lens, b.view.lens)) << name;
    }

    // Model space, entity by entity.
    kit_handle ms_a, ms_b;
    // Model space is looked up in each file separately, so its handle need not be the same in
    // both.
    ASSERT_TRUE(kit_header_block_handle(dwg.d, &ms_a, KIT_MODEL_SPACE));
    ASSERT_TRUE(kit_header_block_handle(dxf.d, &ms_b, KIT_MODEL_SPACE));
    std::vector<entity> a = list_of(dwg.d, ms_a), b = list_of(dxf.d, ms_b);
    // Index into the DXF list, which falls one behind i for each missing entity. In the R14
    // example position 85 is missing, so DWG entity 86 is compared with DXF entity 85.
    size_t j = 0;
    // A set, so that a block inserted many times is compared once. It holds plain handle values,
    // which can be ordered.
    std::set<std::pair<uint64_t, uint64_t>> inserted;  // the block each file's INSERT names
    for (size_t i = 0; i < a.size(); ++i) {
      const known_difference* k = nullptr;
      for (const auto& kd : known)
        if (std::strcmp(kd.file, name) == 0 && kd.position == i) k = &kd;
      // Leaves j where it is: the DXF entity there belongs to the next DWG entity.
      if (k && std::strcmp(k->what, "missing") == 0) continue;
      ASSERT_LT(j, b.size()) << name << " entity " << i;
      std::string diff = joined(differences(a[i], b[j]));
      // Works both ways: an unlisted difference fails, and so does a listed one that no longer
      // occurs or has changed its fields.
      EXPECT_EQ(diff, k ? k->what : "") << name << " entity " << i << " handle " << std::hex
                                        << kit_handle_value(a[i].h.handle) << (k ? k->why : "");
      // A pair known to differ in type has an INSERT on one side at most, hence no two blocks to
      // compare.
      if (a[i].h.type == KIT_TYPE_INSERT && b[j].h.type == KIT_TYPE_INSERT)
        inserted.emplace(kit_handle_value(a[i].r.insert.block), kit_handle_value(b[j].r.insert.block));
      ++j;
    }
    // Catches entities left over at the end of the DXF list, which the loop over the DWG list
    // would not reach.
    EXPECT_EQ(j, b.size()) << name;

    // The blocks model space inserts, entity by entity.
    for (const auto& blocks : inserted) {
      std::vector<entity> ba = list_of(dwg.d, kit_make_handle(blocks.first));
      std::vector<entity> bb = list_of(dxf.d, kit_make_handle(blocks.second));
      // Must stop the test, as the loop below indexes bb by ba's size. The known table covers
      // model space only, so inside blocks any difference fails.
      ASSERT_EQ(ba.size(), bb.size()) << name << " block " << std::hex << blocks.first;
      for (size_t i = 0; i < ba.size(); ++i)
        EXPECT_EQ(joined(differences(ba[i], bb[i])), "") << name << " block " << std::hex << blocks.first
                                                          << " entity " << std::dec << i;
    }
  }
}

// The corpus DWGs without a twin load too.
TEST_F(KitTwin, EveryCorpusDwgLoads) {
  if (testkit::corpus_dir().empty()) GTEST_SKIP() << "no corpus";
  ASSERT_TRUE(started);
  for (const char* name : {"libredwg_r14_v", "ixmilia_R14"}) {
    loaded dwg;
    dwg.d = kit_load_drawing((testkit::corpus_dir() + "/dwg/" + name + ".dwg").c_str(), 1, 1);
    ASSERT_TRUE(dwg.d) << name << ": " << kit_error_text(kit_last_error());
    kit_handle ms;
    ASSERT_TRUE(kit_header_block_handle(dwg.d, &ms, KIT_MODEL_SPACE));
    // With no twin to compare against, a model space that is not empty is all that is asked of the
    // contents.
    EXPECT_GT(kit_block_entity_count(dwg.d, ms), 0) << name;
  }
}

}  // namespace
