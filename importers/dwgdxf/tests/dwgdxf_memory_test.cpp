// The converter on drawings built in memory: what a DWG can hold and a DXF
// cannot say (deleted layers, entities on a layer the table lacks).
#include "dwgdxf_converter.h"
#include "drawing.h"
#include "testkit.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace dwgdxf;

namespace {

struct memory_drawing {
  kit_drawing* d = kit_create_drawing();
  std::uint32_t model = 0;
  memory_drawing() {
    const double origin[3] = {0, 0, 0};
    model = d->add_block(0x1F, "*Model_Space", 12, origin, 0);
    d->set_model_space(model);
  }
  void layer(std::uint64_t handle, const char* name, std::int16_t colour, std::uint8_t deleted = 0) {
    d->add_layer(handle, name, std::strlen(name), colour, 0, 0, 0, deleted);
  }
  void line(std::uint64_t layer, std::int16_t colour = 256) {
    drawingkit::entity_common e;
    e.type = KIT_TYPE_LINE;
    e.colour = colour;
    e.layer = layer;
    kit_line_fields f{{0, 0, 0}, {1, 0, 0}};
    d->add_entity(model, e, &f, sizeof f);
  }
  // Converts the drawing for `host` (the converter unloads it).
  void convert(testkit::unit_host& host, dwg_converter& c) {
    d->finish();
    c.request = host.request_fn();
    ASSERT_EQ(c.attach(d), 0);
    EXPECT_EQ(c.run_conversion(), 0);
  }
};

TEST(DwgdxfMemory, DeletedLayersTakeNoNumberAndUnknownLayersGoOnLayerZero) {
  memory_drawing m;
  m.layer(0x10, "0", 7);
  m.layer(0x11, "Gone", 1, 1);
  m.layer(0x12, "Walls", 5);
  m.line(0x12);
  m.line(0x99);  // no such layer
  m.d->finish();
  testkit::unit_host host;
  dwg_converter c;
  c.request = host.request_fn();
  c.callback = &host;
  ASSERT_EQ(c.attach(m.d), 0);
  EXPECT_EQ(c.run_conversion(), 0);
  const auto& r = host.finish();
  EXPECT_TRUE(r.breaches.empty()) << (r.breaches.empty() ? "" : r.breaches[0]);
  ASSERT_EQ(r.of("laye").size(), 2u);
  EXPECT_EQ(r.of("laye")[1]->name, "Walls");
  const auto crla = r.of("crla");
  ASSERT_EQ(crla.size(), 2u);
  EXPECT_EQ(crla[0]->index, 1);
  EXPECT_EQ(crla[1]->index, 0);
  const auto shan = r.of("shan");
  ASSERT_EQ(shan.size(), 2u);
  EXPECT_EQ(shan[1]->name, "0");  // BYLAYER on the missing layer: layer "0"'s colour
  EXPECT_EQ(r.of("plin").size(), 2u);
}

TEST(DwgdxfMemory, WithoutLayersNothingIsSelectedButTheGeometry) {
  memory_drawing m;
  m.line(0x42, 256);
  testkit::unit_host host;
  dwg_converter c;
  m.convert(host, c);
  const auto& r = host.finish();
  EXPECT_TRUE(r.breaches.empty()) << (r.breaches.empty() ? "" : r.breaches[0]);
  EXPECT_TRUE(r.of("crla").empty());
  ASSERT_EQ(r.of("shan").size(), 1u);
  EXPECT_EQ(r.of("shan")[0]->name, "Color7");
  EXPECT_EQ(r.of("plin").size(), 1u);
}

// A spline that keeps its control points and knots besides its fit points
// (as a DXF writer stores it) is drawn from the stored curve, not rebuilt
// through the fit points.
TEST(DwgdxfMemory, SplineWithControlPointsAndFitPointsDrawsTheStoredCurve) {
  memory_drawing m;
  drawingkit::entity_common e;
  e.type = KIT_TYPE_SPLINE;
  e.colour = 7;
  kit_spline_fields f{};
  f.degree = 3;
  f.flags = 8;
  f.knot_count = 8;
  f.control_count = 4;
  f.fit_count = 3;
  // Knots; a Bezier arch (0, 0) (1, 2) (3, 2) (4, 0); fit points of another curve.
  const double data[] = {0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 1, 2, 0, 3, 2, 0, 4, 0, 0, 0, 0, 0, 2, -5, 0, 4, 0, 0};
  m.d->add_entity(m.model, e, &f, sizeof f, data, sizeof data);
  testkit::unit_host host;
  dwg_converter c;
  m.convert(host, c);
  const auto& r = host.finish();
  const auto plin = r.of("plin");
  ASSERT_EQ(plin.size(), 1u);
  const std::vector<testhost::point3>& s = plin[0]->points;
  ASSERT_EQ(s.size(), 3u * 16u);
  for (std::size_t j = 0; j < s.size(); ++j) {
    const double t = double(j) / double(s.size() - 1), u = 1 - t;
    EXPECT_NEAR(s[j].x, 3 * u * u * t + 9 * u * t * t + 4 * t * t * t, 1e-12) << j;
    EXPECT_NEAR(s[j].y, 6 * u * u * t + 6 * u * t * t, 1e-12) << j;
  }
}

}  // namespace
