// The converters end to end: small drawings imported through dxfreader14.
#include "dwgdxf_fixture.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>

using namespace dwgdxf_test;
using testhost::received;

namespace {

// Writes small drawings with dxf_text, imports them into a test host and checks the requests that
// the host recorded, in the order they came. Four-letter codes tell the requests apart: laye
// carries a layer, shad and shan a shader and its name, crla and crsh select a layer or shader by
// index, and plin, plgn and plyd carry geometry. Most tests end in expect_clean, which also
// requires that no sending rule was broken; tests that script a refusal check the statuses
// themselves. Imports share one process, so a setting made in one, such as the dialog's scale, can
// reach the next.
constexpr double pi = 3.14159265358979323846;

// The default colour 256 means "by layer" in DXF and 0 means "by block", so callers pick the
// shader path through this one number.
dxf_text one_line(int colour = 256, const std::string& layer = "0") {
  dxf_text d;
  d.entity("LINE", layer).gi(62, colour).p(10, 0, 0, 0).p(11, 1, 2, 3);
  return d;
}

TEST(DwgdxfWalk, ProgressPerEntityThenOneHundred) {
  dxf_text d;
  for (int i = 0; i < 4; ++i) d.entity("LINE").p(10, i, 0, 0).p(11, i, 1, 0);
  const auto r = import_drawing(d);
  expect_clean(r);
  // Four entities give a step of 25 each, and the closing 100 comes on top of the last entity's
  // own 100, so n entities give n + 1 values.
  EXPECT_EQ(r.progress, (std::vector<qlong>{25, 50, 75, 100, 100}));
  EXPECT_EQ(geometry(r).size(), 4u);
}

TEST(DwgdxfWalk, EmptyModelSpaceStillSendsLayersAndOneProgress) {
  dxf_text d;
  d.layer("Walls", 3);
  const auto r = import_drawing(d);
  expect_clean(r);
  ASSERT_FALSE(r.of("laye").empty());
  // With no entities only the closing 100 is left.
  EXPECT_EQ(r.progress, (std::vector<qlong>{100}));
}

TEST(DwgdxfLayers, OffLayerKeepsItsColourAndEntitiesSelectTheirLayer) {
  dxf_text d;
  // DXF marks a layer as off by a negative colour number, so -3 is colour 3 switched off. The
  // table order gives the indices 0, 1 and 2 that crla refers to below.
  d.layer("0", 7).layer("Off", -3).layer("Red", 1);
  d.entity("LINE", "Red").p(10, 0, 0, 0).p(11, 1, 0, 0);
  d.entity("LINE", "Off").p(10, 0, 0, 0).p(11, 1, 0, 0);
  const auto r = import_drawing(d);
  expect_clean(r);
  const auto layers = r.of("laye");
  ASSERT_EQ(layers.size(), 3u);
  EXPECT_EQ(layers[1]->name, "Off");
  const auto& off = layers[1]->as<layer_record>();
  EXPECT_EQ(off.rgb[0], 0);
  EXPECT_EQ(off.rgb[1], 255);  // colour 3, green, though the layer is off
  EXPECT_EQ(off.rgb[2], 0);
  const auto crla = r.of("crla");
  ASSERT_EQ(crla.size(), 2u);
  // The first line is on "Red", third in the table, and the second on "Off", second in the table:
  // the index follows the layer table, not the order of use.
  EXPECT_EQ(crla[0]->index, 2);
  EXPECT_EQ(crla[1]->index, 1);
  // The layer shader of the off layer is green too.
  const auto shad = r.of("shad");
  ASSERT_EQ(shad.size(), 2u);
  // Shaders are made in the order entities first need them, unlike layers: "Red" is used first and
  // gets shad[0], "Off" gets shad[1].
  EXPECT_EQ(shad[1]->as<zul_shader>().rgb[1], 255);
}

TEST(DwgdxfShaders, OneColourShaderPerColourAndLayerShadersCutTo23) {
  // 30 characters, longer than the 23 that a shader name keeps, so the layer name and the shader
  // name made from it must differ.
  const std::string long_name(30, 'L');
  dxf_text d;
  d.layer(long_name, 2);
  d.entity("LINE", long_name).gi(62, 5).p(10, 0, 0, 0).p(11, 1, 0, 0);
  d.entity("LINE", long_name).gi(62, 5).p(10, 0, 0, 0).p(11, 2, 0, 0);
  // No colour of its own, so this line takes the layer's shader, while the two before it share
  // "Color5".
  d.entity("LINE", long_name).p(10, 0, 0, 0).p(11, 3, 0, 0);
  const auto r = import_drawing(d);
  expect_clean(r);
  ASSERT_EQ(r.of("laye").size(), 1u);
  EXPECT_EQ(r.of("laye")[0]->name, long_name);  // sent whole
  const auto shan = r.of("shan");
  ASSERT_EQ(shan.size(), 2u);
  EXPECT_EQ(shan[0]->name, "Color5");
  EXPECT_EQ(shan[0]->index, 0);
  EXPECT_EQ(shan[1]->name, long_name.substr(0, 23));
  EXPECT_EQ(shan[1]->index, 1);
  const auto crsh = r.of("crsh");
  // A selection is sent for each of the three lines even when the shader stays the same; only the
  // making of a shader is shared.
  ASSERT_EQ(crsh.size(), 3u);
  EXPECT_EQ(crsh[0]->index, 0);
  EXPECT_EQ(crsh[1]->index, 0);
  EXPECT_EQ(crsh[2]->index, 1);
  const auto& shader = r.of("shad")[0]->as<zul_shader>();
  EXPECT_EQ(shader.rgb[2], 255);
  EXPECT_EQ(shader.rgb[3], 20);
  EXPECT_DOUBLE_EQ(shader.param[1], 1.2);
}

TEST(DwgdxfShaders, ByblockAtTopLevelTakesTheDefaultColourShader) {
  // Colour 0 takes its colour from the enclosing insert. Here there is none, so the converter has
  // to fall back to a shader of its own.
  const auto r = import_drawing(one_line(0));
  expect_clean(r);  // no shader is used before it exists
  ASSERT_EQ(r.of("shan").size(), 1u);
  EXPECT_EQ(r.of("shan")[0]->name, "Color7");
}

TEST(DwgdxfShaders, RefusedShaderCountsAndTheEntityIsStillSent) {
  dxf_text d;
  d.entity("LINE").gi(62, 1).p(10, 0, 0, 0).p(11, 1, 0, 0);
  d.entity("LINE").gi(62, 2).p(10, 0, 0, 0).p(11, 1, 0, 0);
  testhost::options o;
  // Answers are keyed by request code and then by the ordinal of that request, counted from 1: the
  // first shad is answered with 3.
  o.request_answers["shad"][1] = 3;
  const auto r = import_drawing(d, o);
  EXPECT_TRUE(r.breaches.empty()) << (r.breaches.empty() ? "" : r.breaches[0]);
  EXPECT_EQ(r.action_status, 0);
  ASSERT_EQ(geometry(r).size(), 2u);
  // With its shader refused, the first line goes out with none selected, and the import still ends
  // with status 0.
  EXPECT_EQ(geometry(r)[0]->shader, -1);
  // The host numbered the refused shader 0: the next one is 1.
  ASSERT_EQ(r.of("shan").size(), 1u);
  EXPECT_EQ(r.of("shan")[0]->index, 1);
  EXPECT_EQ(geometry(r)[1]->shader, 1);
}

TEST(DwgdxfShaders, EachImportNumbersItsShadersFromZero) {
  testhost::options o;
  // Ending in the middle, after a shader was already made, is the harder case: a counter left over
  // from this import would start the next one at 1.
  o.request_answers["plin"][1] = 7;  // the first import ends refused
  const auto first = import_drawing(one_line(1), o);
  EXPECT_EQ(first.action_status, 7);
  const auto second = import_drawing(one_line(1));
  expect_clean(second);
  ASSERT_EQ(second.of("shan").size(), 1u);
  EXPECT_EQ(second.of("shan")[0]->index, 0);
}

TEST(DwgdxfViews, FirstViewIsCurrentEyeIsAPointNamesCut) {
  dxf_text d;
  // DXF gives the view direction relative to the target, so target (1, 2, 3) and direction (0, 0,
  // 10) put the eye at (1, 2, 13).
  d.view(std::string(30, 'V'), 1, 2, 3, 0, 0, 10, 50);
  d.view("Side", 0, 0, 0, 5, 0, 0, 35);
  const auto r = import_drawing(d);
  expect_clean(r);
  const auto came = r.of("came");
  ASSERT_EQ(came.size(), 2u);
  const auto& a = came[0]->as<camera_record>();
  const auto& b = came[1]->as<camera_record>();
  EXPECT_EQ(a.flags, 1u);
  EXPECT_EQ(b.flags, 0u);
  // The name is cut to 23 characters, as shader names are.
  EXPECT_EQ(std::string(a.name), std::string(23, 'V'));
  EXPECT_DOUBLE_EQ(a.lens, 50);
  EXPECT_DOUBLE_EQ(a.eye.z, 13);  // target plus direction
  EXPECT_DOUBLE_EQ(a.eye.x, 1);
  EXPECT_DOUBLE_EQ(a.target.y, 2);
  EXPECT_DOUBLE_EQ(a.aux_a.z, 10);
  EXPECT_DOUBLE_EQ(a.up.y, 1);
  EXPECT_DOUBLE_EQ(b.eye.x, 5);
}

TEST(DwgdxfEntities, LineAndLineWithThickness) {
  const auto r = import_drawing(one_line());
  expect_clean(r);
  ASSERT_EQ(geometry(r).size(), 1u);
  EXPECT_EQ(geometry(r)[0]->code, "plin");
  EXPECT_TRUE(near_point(geometry(r)[0]->points[1], 1, 2, 3));

  dxf_text d;
  d.entity("LINE").g(39, 2.0).p(10, 0, 0, 0).p(11, 1, 0, 0);
  const auto t = import_drawing(d);
  expect_clean(t);
  ASSERT_EQ(geometry(t).size(), 1u);
  const received& q = *geometry(t)[0];
  EXPECT_EQ(q.code, "plgn");
  // The corners run round the rectangle: start, end, end raised by 2, start raised by 2. Swapping
  // the last two would give a crossed polygon.
  ASSERT_EQ(q.points.size(), 4u);
  EXPECT_TRUE(near_point(q.points[2], 1, 0, 2));
  EXPECT_TRUE(near_point(q.points[3], 0, 0, 2));
}

// Lines of zero length draw nothing (nor a shader for them), with or
// without thickness, in model space and in a block.
TEST(DwgdxfEntities, ZeroLengthLinesSendNothing) {
  dxf_text d;
  // The INSERT further down draws this block, so the zero-length test must also hold for lines
  // reached through an insert.
  d.block("B");
  d.entity("LINE").gi(62, 2).p(10, 1, 1, 1).p(11, 1, 1, 1);
  d.end_block();
  d.entity("LINE").gi(62, 3).p(10, 2, 3, 4).p(11, 2, 3, 4);
  d.entity("LINE").gi(62, 4).g(39, 5.0).p(10, 0, 0, 0).p(11, 0, 0, 0);
  d.entity("INSERT").g(2, "B").p(10, 5, 0, 0);
  d.entity("LINE").gi(62, 5).p(10, 0, 0, 0).p(11, 1e-12, 0, 0);  // short, not zero: drawn
  const auto r = import_drawing(d);
  expect_clean(r);
  ASSERT_EQ(geometry(r).size(), 1u);
  // The tolerance is 0 because the default of 1e-9 would also accept a line collapsed to zero
  // length.
  EXPECT_TRUE(near_point(geometry(r)[0]->points[1], 1e-12, 0, 0, 0));
  // Shaders for colours 2, 3 and 4 would mean one was made before the line was found to be empty.
  // The layer shader "0" is allowed because the INSERT has no colour of its own.
  for (const received* s : r.of("shan")) EXPECT_TRUE(s->name == "Color5" || s->name == "0") << s->name;
}

// An extrusion direction is normalised before the object coordinates are
// built: its length scales nothing. A zero one is +z.
TEST(DwgdxfEntities, ExtrusionOfAnyLengthIsADirection) {
  struct extrusion_case {
    double x, y, z;
    double px, py, pz;  // where the circle's point at angle 0 lands
  };
  // The expected points follow DXF's arbitrary axis rule. For -z the object x axis is world -x, so
  // (1, 0, 0) lands on (-1, 0, 0); for +x it is world y, giving (0, 1, 0). Squaring 1e300
  // overflows and squaring 1e-310 gives 0, so a length taken from plain squares would fail on the
  // last two.
  const extrusion_case cases[] = {{0, 0, 2, 1, 0, 0},  {0, 0, 0, 1, 0, 0},    {0, 0, -3, -1, 0, 0},
                                  {5, 0, 0, 0, 1, 0},  {0, 0, 1e300, 1, 0, 0}, {0, 0, 1e-310, 1, 0, 0}};
  for (const extrusion_case& c : cases) {
    dxf_text d;
    d.entity("CIRCLE").p(10, 0, 0, 0).g(40, 1.0).p(210, c.x, c.y, c.z);
    d.entity("INSERT").g(2, "B").p(10, 0, 0, 0).p(210, c.x, c.y, c.z);
    // Defining the block after its INSERT is fine: dxf_text collects blocks and entities apart and
    // writes the BLOCKS section first.
    d.block("B");
    d.entity("LINE").p(10, 0, 0, 0).p(11, 1, 0, 0);
    d.end_block();
    const auto r = import_drawing(d);
    expect_clean(r);
    const auto g = geometry(r);
    ASSERT_EQ(g.size(), 2u);
    for (const received* q : g) {
      // A circle's point at angle 0 is its first, while the inserted line has its (1, 0, 0) end
      // second; both must land on the object x axis.
      const testhost::point3& p = q->code == "plgn" ? q->points[0] : q->points[1];
      EXPECT_TRUE(near_point(p, c.px, c.py, c.pz, 1e-12)) << q->code << " extrusion " << c.x << " " << c.y << " " << c.z;
    }
    // Had the direction's length leaked into the axes, an extrusion of (0, 0, -3) could leave
    // point 0 right and still distort the others, so the whole ring is measured.
    for (const testhost::point3& p : g[0]->points)
      EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 1.0, 1e-12) << "extrusion " << c.z;
  }
}

// The drawing as binary DXF (two-byte group codes): real values as doubles,
// 16- and 32-bit integers, the rest as strings.
std::string binary_of(const std::string& ascii) {
  // The explicit length of 21 takes in the control characters; the zero byte added next completes
  // the 22-byte signature of binary DXF.
  std::string out("AutoCAD Binary DXF\r\n\x1a", 21);
  out.push_back('\0');
  std::istringstream in(ascii);
  std::string code_line, value;
  // Group code and value stand on alternate lines, so they are read in pairs and the loop ends
  // when either is missing.
  while (std::getline(in, code_line) && std::getline(in, value)) {
    const int c = std::stoi(code_line);
    // The low byte goes first: code 210 becomes the bytes D2 00.
    out.push_back(char(c & 255));
    out.push_back(char(c >> 8));
    const bool real = (c >= 10 && c <= 59) || (c >= 110 && c <= 149) || (c >= 210 && c <= 239);
    const bool i16 = (c >= 60 && c <= 79) || (c >= 170 && c <= 179) || (c >= 270 && c <= 289);
    const bool i32 = c >= 90 && c <= 99;
    if (real) {
      // strtod turns "1e999" into infinity and reads "nan" and "inf", where std::stod would throw
      // on the first. The binary cases depend on this to carry such values into the file.
      const double v = std::strtod(value.c_str(), nullptr);
      char b[8];
      // The bytes are copied in the machine's own order, so the result is a valid binary DXF only
      // on a little-endian machine.
      std::memcpy(b, &v, 8);
      out.append(b, 8);
    } else if (i16 || i32) {
      const long v = std::stol(value);
      // Two or four bytes, low byte first. A negative value keeps its two's complement form: -3 as
      // 16 bits is FD FF.
      for (int k = 0; k < (i16 ? 2 : 4); ++k) out.push_back(char((v >> (8 * k)) & 255));
    } else {
      out += value;
      out.push_back('\0');
    }
  }
  return out;
}

bool finite(const testhost::point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// A value that is not a finite number, in the file or once transformed,
// never reaches the host: the item that holds it is left out, the import
// goes on (the LINE after each damaged entity is drawn).
TEST(DwgdxfEntities, NonFiniteNumbersNeverReachTheHost) {
  struct bad_case {
    const char* what;
    std::function<void(dxf_text&)> add;
    bool ascii = true;  // the kit refuses an ASCII value out of range ("1e999") as damage
  };
  const std::vector<bad_case> cases = {
      {"arc radius nan", [](dxf_text& d) { d.entity("ARC").p(10, 0, 0, 0).g(40, "nan").g(50, 0.0).g(51, 90.0); }},
      {"circle centre inf", [](dxf_text& d) { d.entity("CIRCLE").g(10, "inf").g(20, 0.0).g(30, 0.0).g(40, 1.0); }},
      {"line end -inf", [](dxf_text& d) { d.entity("LINE").p(10, 0, 0, 0).g(11, "-inf").g(21, 0.0).g(31, 0.0); }},
      {"line end 1e999 (binary: inf)",
       [](dxf_text& d) { d.entity("LINE").p(10, 0, 0, 0).g(11, "1e999").g(21, 0.0).g(31, 0.0); }, false},
      {"ellipse ratio nan",
       [](dxf_text& d) { d.entity("ELLIPSE").p(10, 0, 0, 0).p(11, 1, 0, 0).g(40, "nan").g(41, 0.0).g(42, 6.0); }},
      {"circle extrusion nan", [](dxf_text& d) { d.entity("CIRCLE").p(10, 0, 0, 0).g(40, 1.0).g(210, "nan"); }},
      {"circle thickness inf", [](dxf_text& d) { d.entity("CIRCLE").g(39, "inf").p(10, 0, 0, 0).g(40, 1.0); }},
      {"lwpolyline bulge nan",
       [](dxf_text& d) { d.entity("LWPOLYLINE").gi(90, 2).gi(70, 0).g(10, 0.0).g(20, 0.0).g(42, "nan").g(10, 1.0).g(20, 0.0); }},
      {"lwpolyline width inf",
       [](dxf_text& d) {
         // Each group 10 starts a new vertex, so the widths written between the two belong to the
         // first vertex.
         d.entity("LWPOLYLINE").gi(90, 2).gi(70, 0).g(10, 0.0).g(20, 0.0).g(40, "inf").g(41, 1.0).g(10, 1.0).g(20, 0.0);
       }},
      {"polyline vertex nan",
       [](dxf_text& d) {
         d.entity("POLYLINE").gi(66, 1).gi(70, 0).p(10, 0, 0, 0);
         d.entity("VERTEX").g(10, "nan").g(20, 0.0).g(30, 0.0);
         d.entity("VERTEX").p(10, 1, 0, 0);
         d.entity("SEQEND");
       }},
      {"spline knot nan",
       [](dxf_text& d) {
         // Degree 3 with 4 control points needs 4 + 3 + 1 = 8 knots. The counts agree with the
         // data, which leaves the NaN knot as the only damage.
         d.entity("SPLINE").gi(70, 8).gi(71, 3).gi(72, 8).gi(73, 4).gi(74, 0);
         for (const char* k : {"0", "0", "0", "0", "nan", "1", "1", "1"}) d.g(40, k);
         for (int i = 0; i < 4; ++i) d.p(10, i, i % 2, 0);
       }},
      {"spline weight inf",
       [](dxf_text& d) {
         // Flag 4 marks the spline as rational, so that its weights count.
         d.entity("SPLINE").gi(70, 8 | 4).gi(71, 3).gi(72, 8).gi(73, 4).gi(74, 0);
         for (double k : {0, 0, 0, 0, 1, 1, 1, 1}) d.g(40, k);
         for (const char* w : {"1", "inf", "1", "1"}) d.g(41, w);
         for (int i = 0; i < 4; ++i) d.p(10, i, i % 2, 0);
       }},
      {"insert scale overflows",
       [](dxf_text& d) {
         d.block("Far");
         // Both numbers in the file are finite. Only their product, 1e300 times the insert's scale
         // of 1e300, passes the largest double, so a test of the values as read would not catch
         // it.
         d.entity("LINE").p(10, 0, 0, 0).p(11, 1e300, 0, 0);
         d.end_block();
         d.entity("INSERT").g(2, "Far").p(10, 0, 0, 0).g(41, 1e300);
       }},
  };
  for (const bad_case& c : cases) {
    dxf_text d;
    c.add(d);
    // Exactly this line must be left over, which shows that the damaged entity was dropped whole
    // and that the walk went on after it.
    d.entity("LINE").p(10, 0, 0, 0).p(11, 2, 0, 0);
    d.view("Bad", 0, 0, 0, 0, 0, 1, std::nan(""));
    for (bool binary : {false, true}) {
      // A value marked as not for ASCII is tried only in the binary form, where it arrives as a
      // double that is already infinite.
      if (!binary && !c.ascii) continue;
      const auto r = import_text(binary ? binary_of(d.str()) : d.str());
      expect_clean(r);
      const auto g = geometry(r);
      ASSERT_EQ(g.size(), 1u) << c.what << (binary ? " (binary)" : "");
      EXPECT_TRUE(near_point(g[0]->points[1], 2, 0, 0)) << c.what;
      EXPECT_TRUE(r.of("came").empty()) << c.what;  // the view's lens is no number
      for (const received& q : r.requests)
        for (const testhost::point3& p : q.points) EXPECT_TRUE(finite(p)) << c.what << ": " << q.line.substr(0, 80);
    }
  }
  // A scale factor that takes a coordinate past the largest double.
  dxf_text d;
  // 1e10 times the scale of 1e300 is 1e310, past the largest double of about 1.8e308, so this line
  // is dropped. The next one reaches 2e300 and is sent.
  d.entity("LINE").p(10, 0, 0, 0).p(11, 1e10, 0, 0);
  d.entity("LINE").p(10, 0, 0, 0).p(11, 2, 0, 0);
  testhost::options o;
  o.dialog_scripts[0] = "set 1001 1e300;enter";
  const auto r = import_drawing(d, o);
  expect_clean(r);
  ASSERT_EQ(geometry(r).size(), 1u);
  // Neighbouring doubles near 2e300 lie about 1e284 apart, so the tolerance has to be of that
  // size; the default of 1e-9 would demand the exact value.
  EXPECT_TRUE(near_point(geometry(r)[0]->points[1], 2e300, 0, 0, 1e285));
  // The scale stays for the next import in this process: back to 1.
  o.dialog_scripts[0] = "set 1001 1;enter";
  // This import is run for its side effect as much as for its result: tests after it in the same
  // process count on a scale of 1.
  expect_clean(import_drawing(d, o));
}

TEST(DwgdxfEntities, CircleAndCylinder) {
  dxf_text d;
  d.entity("CIRCLE").p(10, 1, 1, 0).g(40, 2.0);
  d.entity("CIRCLE").g(39, 3.0).p(10, 0, 0, 0).g(40, 1.0);
  const auto r = import_drawing(d);
  expect_clean(r);
  ASSERT_EQ(geometry(r).size(), 2u);
  EXPECT_EQ(geometry(r)[0]->code, "plgn");
  // A full circle has 16 points with the first not repeated at the end. It starts at angle 0:
  // centre (1, 1) plus radius 2 gives (3, 1).
  EXPECT_EQ(geometry(r)[0]->points.size(), 16u);
  EXPECT_TRUE(near_point(geometry(r)[0]->points[0], 3, 1, 0));
  const received& c = *geometry(r)[1];
  EXPECT_EQ(c.code, "plyd");
  EXPECT_EQ(c.points.size(), 32u);
  // Two rings of 16 points give 16 four-sided faces and 2 caps, 18 in all, with 16 x 4 + 2 x 16 =
  // 96 indices. The upper ring starts at point 16.
  EXPECT_EQ(c.counts.size(), 18u);
  EXPECT_EQ(c.indices.size(), 96u);
  EXPECT_TRUE(near_point(c.points[16], 1, 0, 3));
}

TEST(DwgdxfEntities, EachEntityTakesItsOwnExtrusionLayerAndColour) {
  // Circles, arcs, ellipses and traces on alternating layers, colours and
  // extrusions (the same ones again after others; arcs of the same start,
  // sweep or radius): each gives the points and requests it gives imported
  // alone.
  struct item {
    const char* type;
    const char* layer;
    int colour;
    double nx, ny, nz;
    double a0 = 0, a1 = 0;  // ARC: degrees
  };
  // Neighbours differ in type, layer, colour or extrusion, and earlier combinations come back
  // later, so anything the converter keeps from one entity to the next would show up as a wrong
  // result. The arcs from 10 to 100 and from 20 to 110 share a sweep of 90 degrees but not a
  // start.
  const item items[] = {{"CIRCLE", "A", 1, 0, 0, 1},         {"CIRCLE", "B", 256, 0, 1, 1},
                        {"ELLIPSE", "A", 2, 0, 0, 1},        {"CIRCLE", "A", 1, 0, 1, 1},
                        {"TRACE", "B", 256, 0, 0, 1},        {"CIRCLE", "0", 3, 1, 0, 0},
                        {"CIRCLE", "B", 1, 0, 0, 1},         {"ELLIPSE", "B", 2, 1, 0, 0},
                        {"CIRCLE", "A", 256, 1, 0, 0},       {"ARC", "A", 1, 0, 0, 1, 10, 200},
                        {"ARC", "A", 1, 0, 0, 1, 10, 200},   {"ARC", "B", 1, 0, 0, 1, 10, 100},
                        {"ARC", "B", 5, 0, 1, 1, 20, 110},   {"ARC", "0", 256, 0, 0, 1, 10, 200},
                        {"ARC", "A", 1, 0, 0, 1, 10, 250}};
  const int count = int(sizeof items / sizeof items[0]);
  auto add = [](dxf_text& d, const item& e, int k) {
    d.entity(e.type, e.layer).gi(62, e.colour);
    if (std::string(e.type) == "CIRCLE") d.p(10, k, 1, 2).g(40, 0.5 + k);
    // k % 3 makes radii come round again: items 9 and 12 both have 0.5, while items 9 and 10 have
    // the same angles but radii of 0.5 and 1.5.
    if (std::string(e.type) == "ARC") d.p(10, k, 1, 2).g(40, 0.5 + k % 3).g(50, e.a0).g(51, e.a1);
    if (std::string(e.type) == "ELLIPSE") d.p(10, k, 1, 2).p(11, 2, 1, 0).g(40, 0.5).g(41, 0.0).g(42, 2 * pi);
    if (std::string(e.type) == "TRACE") d.p(10, 0, 0, k).p(11, 1, 0, k).p(12, 0, 1, k).p(13, 1, 1, k);
    d.p(210, e.nx, e.ny, e.nz);
  };
  // Both drawings get the same full layer table, so that layer indices can be compared directly.
  auto layers = [](dxf_text& d) { d.layer("0", 7).layer("A", 4).layer("B", 5); };
  dxf_text all;
  layers(all);
  for (int k = 0; k < count; ++k) add(all, items[k], k);
  const auto r = import_drawing(all);
  expect_clean(r);
  const auto g = geometry(r);
  const auto crla = r.of("crla");
  ASSERT_EQ(g.size(), std::size_t(count));
  ASSERT_EQ(crla.size(), std::size_t(count));
  for (int k = 0; k < count; ++k) {
    dxf_text one;
    layers(one);
    add(one, items[k], k);
    const auto alone = import_drawing(one);
    expect_clean(alone);
    ASSERT_EQ(geometry(alone).size(), 1u) << k;
    const received& a = *geometry(alone)[0];
    EXPECT_EQ(g[std::size_t(k)]->code, a.code) << k;
    ASSERT_EQ(g[std::size_t(k)]->points.size(), a.points.size()) << k;
    for (std::size_t i = 0; i < a.points.size(); ++i)
      EXPECT_TRUE(testkit::same_point(g[std::size_t(k)]->points[i], a.points[i].x, a.points[i].y, a.points[i].z))
          << k << ", " << i;
    EXPECT_EQ(crla[std::size_t(k)]->index, alone.of("crla")[0]->index) << k;
    // The shader selected last before the item has the item's shader's name.
    std::string selected, selected_alone;
    // Shader indices depend on what was imported before, so the names are compared instead.
    // "Color2" of item 2 has index 2 in the full drawing, after "Color1" and layer B's shader, but
    // index 0 when imported alone.
    for (const auto* q : {&r, &alone}) {
      std::string& name = q == &r ? selected : selected_alone;
      const received* item_request = q == &r ? g[std::size_t(k)] : &a;
      qlong current = -1;
      for (const received& x : q->requests) {
        // geometry() returns pointers into the result's own requests, so comparing addresses finds
        // the exact request and the last crsh before it.
        if (&x == item_request) break;
        if (x.code == "crsh") current = x.index;
      }
      for (const received& x : q->requests)
        if (x.code == "shan" && x.index == current) name = x.name;
    }
    EXPECT_EQ(selected, selected_alone) << k;
    // Two empty names would also be equal, so this makes sure that a named shader was in fact
    // selected.
    EXPECT_FALSE(selected.empty()) << k;
  }
}

TEST(DwgdxfEntities, ArcSegmentCounts) {
  struct arc_case {
    double a0, a1;  // degrees
    std::size_t points;
  };
  // The counts fit four segments for each quarter turn begun, plus one end point: 90 degrees gives
  // 4 + 1, 270.573 just enters the fourth quarter and gives 16 + 1. From 350 to 10 the arc passes
  // through 0, a sweep of 20 degrees and not of -340.
  const arc_case cases[] = {{0, 90, 5}, {0, 270.573, 17}, {350, 10, 5}, {0, 180, 9}};
  for (const arc_case& c : cases) {
    dxf_text d;
    d.entity("ARC").p(10, 0, 0, 0).g(40, 1.0).g(50, c.a0).g(51, c.a1);
    const auto r = import_drawing(d);
    expect_clean(r);
    ASSERT_EQ(geometry(r).size(), 1u);
    EXPECT_EQ(geometry(r)[0]->points.size(), c.points) << c.a0 << " to " << c.a1;
    EXPECT_TRUE(near_point(geometry(r)[0]->points[0], std::cos(c.a0 * pi / 180), std::sin(c.a0 * pi / 180), 0));
  }
}

TEST(DwgdxfEntities, EllipseInWorldCoordinatesWhateverItsExtrusion) {
  dxf_text d;
  // Seen from below (extrusion -z): centre and axis are world points all the same.
  d.entity("ELLIPSE").p(10, 5, 0, 0).p(11, 2, 0, 0).p(210, 0, 0, -1).g(40, 0.5).g(41, 0.0).g(42, 2 * pi);
  d.entity("ELLIPSE").p(10, 0, 0, 0).p(11, 2, 0, 0).g(40, 0.5).g(41, 0.0).g(42, pi / 2);
  const auto r = import_drawing(d);
  expect_clean(r);
  ASSERT_EQ(geometry(r).size(), 2u);
  const received& full = *geometry(r)[0];
  EXPECT_EQ(full.code, "plgn");
  ASSERT_EQ(full.points.size(), 16u);
  EXPECT_TRUE(near_point(full.points[0], 7, 0, 0));
  // A quarter of the way round: (0, 0, -1) x (2, 0, 0) is (0, -2, 0), and the ratio of 0.5 makes
  // it (0, -1, 0) from the centre. Had the centre been taken as an object point, point 0 would not
  // be at x = 7.
  EXPECT_TRUE(near_point(full.points[4], 5, -1, 0));  // minor axis: extrusion x major
  const received& part = *geometry(r)[1];
  EXPECT_EQ(part.code, "plin");
  // A partial ellipse goes out as an open line whose both ends count: four segments, five points.
  EXPECT_EQ(part.points.size(), 5u);
  EXPECT_TRUE(near_point(part.points[4], 0, 1, 0));
}

TEST(DwgdxfEntities, TraceInObjectCoordinatesRaisedByItsThickness) {
  dxf_text d;
  d.entity("TRACE").g(39, 3.0).p(10, 0, 0, 1).p(11, 1, 0, 1).p(12, 0, 1, 1).p(13, 1, 1, 1).p(210, 0, 0, -1);
  const auto r = import_drawing(d);
  expect_clean(r);
  ASSERT_EQ(geometry(r).size(), 1u);
  const received& box = *geometry(r)[0];
  EXPECT_EQ(box.code, "plyd");
  ASSERT_EQ(box.points.size(), 8u);
  // Object x is world -x, object z world -z.
  EXPECT_TRUE(near_point(box.points[1], -1, 0, -1));
  // Points 4 to 7 are points 0 to 3 raised by the thickness. Object z goes from 1 to 1 + 3 = 4,
  // which is -4 in world coordinates.
  EXPECT_TRUE(near_point(box.points[5], -1, 0, -4));
  EXPECT_EQ(box.counts.size(), 6u);
}

TEST(DwgdxfEntities, SolidTriangleAndClockwiseSolidRaisedAlongItsExtrusion) {
  dxf_text d;
  // The fourth corner lies 0.0004 from the third, close enough to count as the same point, so a
  // triangle is sent.
  d.entity("SOLID").p(10, 0, 0, 0).p(11, 1, 0, 0).p(12, 0, 1, 0).p(13, 0.0004, 1, 0);
  // Clockwise corners (0,0) (0,1) (1,0) (1,1) with thickness 2.
  d.entity("SOLID").g(39, 2.0).p(10, 0, 0, 0).p(11, 0, 1, 0).p(12, 1, 0, 0).p(13, 1, 1, 0);
  const auto r = import_drawing(d);
  expect_clean(r);
  ASSERT_EQ(geometry(r).size(), 2u);
  EXPECT_EQ(geometry(r)[0]->code, "plgn");
  EXPECT_EQ(geometry(r)[0]->points.size(), 3u);
  const received& box = *geometry(r)[1];
  EXPECT_EQ(box.code, "plyd");
  ASSERT_EQ(box.points.size(), 8u);
  // The thickness follows the extrusion, here +z, whichever way the corners turn. A direction
  // taken from the corner order would put these points at -2.
  for (int i = 4; i < 8; ++i) EXPECT_DOUBLE_EQ(box.points[std::size_t(i)].z, 2.0);
}

TEST(DwgdxfEntities, FaceTriangleSendsEachPointOnce) {
  dxf_text d;
  // DXF writes a triangular face by repeating the third corner as the fourth; the repeat must not
  // reach the host.
  d.entity("3DFACE").p(10, 0, 0, 0).p(11, 1, 0, 0).p(12, 0, 1, 1).p(13, 0, 1, 1);
  d.entity("3DFACE").p(10, 0, 0, 0).p(11, 1, 0, 0).p(12, 1, 1, 0).p(13, 0, 1, 0);
  const auto r = import_drawing(d);
  expect_clean(r);
  ASSERT_EQ(geometry(r).size(), 2u);
  EXPECT_EQ(geometry(r)[0]->points.size(), 3u);
  EXPECT_EQ(geometry(r)[1]->points.size(), 4u);
}

TEST(DwgdxfEntities, RegionsAndTextSendNothing) {
  dxf_text d;
  d.entity("TEXT").p(10, 0, 0, 0).g(40, 1.0).g(1, "hello");
  d.entity("POINT").p(10, 0, 0, 0);
  const auto r = import_drawing(d);
  expect_clean(r);
  EXPECT_TRUE(geometry(r).empty());
  // Entities that draw nothing still count as progress: two steps and the closing 100.
  EXPECT_EQ(r.progress.size(), 3u);
}

TEST(DwgdxfEntities, RefusedGeometryEndsTheImportWithTheAnswer) {
  dxf_text d;
  for (int i = 0; i < 3; ++i) d.entity("LINE").p(10, 0, 0, 0).p(11, 1, i, 0);
  testhost::options o;
  o.request_answers["plin"][2] = 42;
  const auto r = import_drawing(d, o);
  EXPECT_EQ(r.init_status, 0);
  EXPECT_EQ(r.action_status, 42);
  // The refused second line is among those recorded, and the third is never sent. Terminating
  // still succeeds, since the refusal is reported by the action alone.
  EXPECT_EQ(geometry(r).size(), 2u);
  EXPECT_EQ(r.terminate_status, 0);
}

}  // namespace
