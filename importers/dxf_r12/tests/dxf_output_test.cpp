// Layer, shader and geometry output of the DXF importer, driven through a
// fake request function that records every request with a deep copy.
#include "dxf_dispatch.h"
#include "dxf_insert.h"
#include "dxf_layers.h"
#include "dxf_output.h"
#include "dxf_polyline.h"
#include "dxf_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

using namespace dxf;

namespace {

struct sent {
  std::string code;
  std::vector<vec3> points;
  std::vector<qlong> rings, indices, rings_per_face;
  qlong index = 0, shader = 0, nfaces = 0;
  std::string name;
  std::uint8_t rgb[3] = {0, 0, 0};
  zul_shader shad{};
};

std::vector<sent> log_;

std::string code_text(qulong c) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) s[i] = char((c >> (24 - 8 * i)) & 0xFF);
  return s;
}

qlong fake_request(void* record, qulong code) {
  sent s;
  s.code = code_text(code);
  if (code == req::plgn || code == req::plin) {
    auto* r = static_cast<polygon_record*>(record);
    for (qlong i = 0; i < r->npoints; ++i) s.points.push_back({r->points[i].x, r->points[i].y, r->points[i].z});
    s.shader = r->shader;
  } else if (code == req::plyd) {
    auto* r = static_cast<polyhedron_record*>(record);
    s.nfaces = r->nfaces;
    for (qlong i = 0; i < r->npoints; ++i) s.points.push_back({r->points[i].x, r->points[i].y, r->points[i].z});
    s.rings.assign(r->points_per_ring, r->points_per_ring + r->nrings);
    s.rings_per_face.assign(r->rings_per_face, r->rings_per_face + r->nfaces);
    s.indices.assign(r->indices, r->indices + r->nindices);
    qlong sum = 0;
    for (qlong k : s.rings) sum += k;
    EXPECT_EQ(sum, r->nindices);
    for (qlong k : s.indices) {
      EXPECT_GE(k, 0);
      EXPECT_LT(k, r->npoints);
    }
    EXPECT_EQ(r->face_shaders, nullptr);
    EXPECT_EQ(r->flags, 1);
  } else if (code == req::crla || code == req::crsh) {
    s.index = static_cast<index_record*>(record)->index;
  } else if (code == req::laye) {
    auto* r = static_cast<layer_record*>(record);
    s.name = r->name;
    std::memcpy(s.rgb, r->rgb, 3);
  } else if (code == req::shan) {
    auto* r = static_cast<shader_name_record*>(record);
    s.index = r->index;
    s.name = std::string(r->name, strnlen(r->name, sizeof r->name));
    EXPECT_LT(s.name.size(), 24u);
  } else if (code == req::shad) {
    s.shad = *static_cast<zul_shader*>(record);
  }
  log_.push_back(s);
  return 0;
}

struct fake_host : quilan_callback {
  std::vector<qlong> reports;
  qlong answer = 0;
  qlong progress(qlong percent) override {
    reports.push_back(percent);
    return answer;
  }
  HMODULE error_module() override { return nullptr; }
  qlong cancel() override { return 0; }
  void* allocate(qlong) override { return nullptr; }
};

std::vector<const sent*> of(const std::string& code) {
  std::vector<const sent*> r;
  for (const auto& s : log_)
    if (s.code == code) r.push_back(&s);
  return r;
}

std::vector<std::string> codes() {
  std::vector<std::string> r;
  for (const auto& s : log_) r.push_back(s.code);
  return r;
}

void expect_point(const vec3& p, double x, double y, double z, double tol = 1e-9) {
  EXPECT_NEAR(p.x, x, tol);
  EXPECT_NEAR(p.y, y, tol);
  EXPECT_NEAR(p.z, z, tol);
}

class OutputTest : public ::testing::Test {
 protected:
  dxf_settings settings{};
  fake_host host;
  std::vector<dxf_entity*> contexts;

  void SetUp() override {
    settings = default_dxf_settings();
    settings.shaders_by_layers = 0;
    import_settings = &settings;
    host_request = fake_request;
    host_callback = &host;
    file_size = 0;  // no progress unless a test measures a file
    flatland = 0;
    build_rsqrt_table();
    reset_layer_selection();
    reset_layer_table();
    output_begin_parse();
    clear_block_index();
    reset_expansion();
    log_.clear();
  }
  void TearDown() override {
    for (dxf_entity* c : contexts) {
      free_entity_arrays(c);
      free_entity_context(c);
    }
    clear_block_index();
    reset_expansion();
    output_end_parse();
    import_settings = nullptr;
    host_request = nullptr;
    host_callback = nullptr;
  }

  dxf_entity* entity(int type, std::vector<vec3> pts, qlong layer = 0) {
    dxf_entity* e = new_entity_context();
    alloc_entity_arrays(e, 400, 200);
    contexts.push_back(e);
    e->type = std::int8_t(type);
    e->layer = layer;
    e->color = 1;
    e->scale_x = e->scale_y = e->scale_z = 1.0;
    for (std::size_t i = 0; i < pts.size(); ++i) e->vertices[i] = pts[i];
    e->last_vertex = pts.empty() ? 0 : long(pts.size()) - 1;
    return e;
  }
  long out(dxf_entity* e) { return output_entity(e, e->elevation, e->extrusion); }
  // Layers 0 .. n-1, as the reader makes them.
  void layers(int n) {
    for (int i = 0; i < n; ++i) define_layer(("L" + std::to_string(i)).c_str(), rgb_color{10, 20, 30});
    log_.clear();
  }
};

// --- Colours ---------------------------------------------------------------

TEST(AciToRgb, FixedBandsAndDigits) {
  struct {
    long index;
    int r, g, b;
  } cases[] = {
      {1, 255, 0, 0},     {2, 255, 255, 0},   {3, 0, 255, 0},     {4, 0, 255, 255},  {5, 0, 0, 255},
      {6, 255, 0, 255},   {7, 200, 200, 200}, {8, 80, 80, 80},    {9, 90, 90, 90},   {250, 0, 0, 0},
      {253, 153, 153, 153}, {255, 255, 255, 255}, {10, 255, 0, 0}, {20, 255, 63, 0}, {40, 255, 191, 0},
      {50, 255, 255, 0},  {60, 191, 255, 0},  {90, 0, 255, 0},    {130, 0, 255, 255}, {140, 0, 191, 255},
      {170, 0, 0, 255},   {180, 63, 0, 255},  {210, 255, 0, 255}, {240, 255, 0, 63}, {11, 255, 127, 127},
      {12, 127, 0, 0},    {14, 63, 0, 0},     {16, 42, 0, 0},     {18, 31, 0, 0},    {19, 255, 127, 127},
      {21, 255, 159, 127}, {22, 127, 31, 0},  {241, 255, 127, 159}, {248, 31, 0, 7},
      // Outside the mapping: colour 7's grey, never garbage.
      {0, 200, 200, 200}, {256, 200, 200, 200}, {-5, 200, 200, 200}, {100000, 200, 200, 200},
  };
  for (const auto& c : cases) {
    rgb_color got = aci_to_rgb(c.index);
    EXPECT_EQ(got.r, c.r) << c.index;
    EXPECT_EQ(got.g, c.g) << c.index;
    EXPECT_EQ(got.b, c.b) << c.index;
  }
}

TEST(AutoColor, SequenceThenTwelveCycle) {
  reset_layer_selection();
  const int want[][3] = {{64, 0, 0},     {128, 0, 0},    {192, 0, 0},    {64, 64, 0},    {128, 64, 0},
                         {192, 64, 0},   {64, 128, 0},   {128, 128, 0},  {192, 128, 0},  {64, 64, 64},
                         {128, 64, 64},  {192, 64, 64},  {64, 128, 64},  {128, 128, 64}, {192, 128, 64},
                         {64, 64, 128},  {128, 64, 128}, {192, 64, 128}, {64, 128, 128}, {128, 128, 128},
                         {192, 128, 128}};
  for (const auto& w : want) {
    rgb_color c = next_auto_color();
    EXPECT_EQ(c.r, w[0]);
    EXPECT_EQ(c.g, w[1]);
    EXPECT_EQ(c.b, w[2]);
  }
  // The cycle repeats and never returns to the first nine.
  for (int i = 0; i < 120; ++i) {
    rgb_color c = next_auto_color();
    EXPECT_TRUE(c.g >= 64 && c.b >= 64) << i;
    EXPECT_LE(c.g, 128);
    EXPECT_LE(c.b, 128);
  }
  zul_shader s = new_auto_shader();
  EXPECT_EQ(s.rgb[3], 160);
  EXPECT_EQ(s.rgb[5], 160);
  EXPECT_EQ(s.rgb[6], 0);
  EXPECT_EQ(s.pad, 0);
  EXPECT_EQ(s.param[0], 6.0);
  EXPECT_EQ(s.param[1], 2.0);
  EXPECT_EQ(s.param[2], 1.0);
}

// --- Layers and selection ----------------------------------------------------

TEST_F(OutputTest, LayerDefinitionSendsLayeShadShan) {
  settings.shaders_by_layers = 1;
  qlong a = define_layer("WALLS_WITH_A_VERY_LONG_NAME_BEYOND", rgb_color{1, 2, 3});
  EXPECT_EQ(a, 0);
  EXPECT_EQ(codes(), (std::vector<std::string>{"laye", "shad", "shan"}));
  EXPECT_EQ(log_[0].name, "WALLS_WITH_A_VERY_LONG_");  // 23 characters
  EXPECT_EQ(log_[0].rgb[2], 3);
  EXPECT_EQ(log_[1].shad.rgb[0], 1);
  EXPECT_EQ(log_[2].index, 0);
  EXPECT_EQ(log_[2].name, "WALLS_WITH_A_VERY_LONG_");
  // Names equal in their first 23 characters are one layer.
  EXPECT_EQ(find_layer_slot("WALLS_WITH_A_VERY_LONG_NAME_OTHER"), 0);
  EXPECT_EQ(find_layer_slot("walls_with_a_very_long_"), -1);  // case-sensitive
  EXPECT_EQ(host_layer_count, 1);
  EXPECT_EQ(shader_count, 1);
}

TEST_F(OutputTest, MillionLayersIndexedBeyondSixteenBits) {
  char name[32];
  for (int i = 0; i < 1000000; ++i) {
    qlong s = new_layer_slot();
    ASSERT_EQ(s, i);
    std::snprintf(name, sizeof name, "layer-%d", i);
    set_layer_slot_name(s, name);
  }
  EXPECT_EQ(find_layer_slot("layer-999999"), 999999);
  EXPECT_EQ(find_layer_slot("layer-70000"), 70000);
  EXPECT_EQ(find_layer_slot("layer-1000000"), -1);
  EXPECT_EQ(layer_table_size(), 1000000ul * sizeof(layer_slot));
  // An entity on a layer above 65535 is selected by its full number.
  dxf_entity* e = entity(kw_3dface, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 70000);
  out(e);
  ASSERT_FALSE(of("crla").empty());
  EXPECT_EQ(of("crla")[0]->index, 70000);
  reset_layer_table();
  EXPECT_EQ(find_layer_slot("layer-5"), -1);
}

TEST_F(OutputTest, LayerSelectionOnlyOnChangeAndFirstAlways) {
  layers(3);
  out(entity(kw_3dface, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, 0));
  out(entity(kw_3dface, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, 0));
  out(entity(kw_3dface, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, 2));
  auto crla = of("crla");
  ASSERT_EQ(crla.size(), 2u);
  EXPECT_EQ(crla[0]->index, 0);  // forced on the first entity, even on layer 0
  EXPECT_EQ(crla[1]->index, 2);
  EXPECT_EQ(current_layer, 2);
}

TEST_F(OutputTest, ShadersByColourNumber) {
  layers(1);
  struct {
    const char* what;
    bool by_layers;
    std::vector<long> colours;
    int shad;
    std::vector<qlong> crsh;
  } cases[] = {
      {"one colour, one shader", false, {1, 1, 1}, 1, {1, 1, 1}},
      {"no colour, a shader each", false, {-1, -1, -1}, 3, {1, 2, 3}},
      {"BYBLOCK and BYLAYER share the layer's shader", false, {0, 256, 0, 300}, 1, {1, 1, 1, 1}},
      {"shaders by layers", true, {1, -1, 5}, 0, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    reset_layer_selection();
    reset_layer_table();
    settings.shaders_by_layers = 0;
    layers(1);
    shader_count = 1;  // one shader already made with the layer
    settings.shaders_by_layers = c.by_layers;
    for (long colour : c.colours) {
      dxf_entity* e = entity(kw_3dface, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
      e->color = colour;
      out(e);
    }
    EXPECT_EQ(int(of("shad").size()), c.shad) << c.what;
    std::vector<qlong> crsh;
    for (auto* s : of("crsh")) crsh.push_back(s->index);
    EXPECT_EQ(crsh, c.crsh) << c.what;
    log_.clear();
  }
}

TEST_F(OutputTest, AutomaticShadersTakeTheFirstAutoColours) {
  layers(1);
  for (int i = 0; i < 3; ++i) {
    dxf_entity* e = entity(kw_3dface, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    e->color = -1;
    out(e);
  }
  auto shad = of("shad");
  ASSERT_EQ(shad.size(), 3u);
  EXPECT_EQ(shad[0]->shad.rgb[0], 64);
  EXPECT_EQ(shad[1]->shad.rgb[0], 128);
  EXPECT_EQ(shad[2]->shad.rgb[0], 192);
  // Each geometry request comes right after its selection, with the current shader.
  EXPECT_EQ(codes(), (std::vector<std::string>{"crla", "shad", "crsh", "plgn", "shad", "crsh", "plgn", "shad",
                                               "crsh", "plgn"}));
  EXPECT_EQ(of("plgn")[0]->shader, -1);
}

// --- Polygons and faceting ---------------------------------------------------

TEST_F(OutputTest, PolygonsDropRepeatedPointsAndNeverRepeatTheFirst) {
  layers(1);
  struct {
    const char* what;
    int type;
    bool lines;
    std::vector<vec3> in;
    std::string code;
    std::vector<vec3> want;
  } cases[] = {
      {"LINE off by default", kw_line, false, {{0, 0, 0}, {1, 0, 0}}, "", {}},
      {"LINE as plin", kw_line, true, {{0, 0, 0}, {1, 0, 0}}, "plin", {{0, 0, 0}, {1, 0, 0}}},
      {"3DLINE closed", kw_3dline, true, {{0, 0, 0}, {1, 2, 3}}, "plgn", {{0, 0, 0}, {1, 2, 3}}},
      {"3DLINE off", kw_3dline, false, {{0, 0, 0}, {1, 2, 3}}, "", {}},
      {"3DFACE four corners", kw_3dface, false, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, "plgn",
       {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}},
      {"3DFACE fourth repeats third", kw_3dface, false, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 0}}, "plgn",
       {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}},
      {"3DFACE fourth repeats first", kw_3dface, false, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}}, "plgn",
       {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}},
      {"all points equal: nothing", kw_3dface, false, {{5, 5, 5}, {5, 5, 5}, {5, 5, 5}, {5, 5, 5}}, "", {}},
      {"zero-length LINE: nothing", kw_line, true, {{2, 3, 4}, {2, 3, 4}}, "", {}},
      {"zero-length 3DLINE: nothing", kw_3dline, true, {{2, 3, 4}, {2, 3, 4}}, "", {}},
      {"SOLID corner order", kw_solid, false, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, "plgn",
       {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}},
      {"POINT is not drawn", kw_point, true, {{0, 0, 0}}, "", {}},
  };
  for (const auto& c : cases) {
    log_.clear();
    settings.read_lines = c.lines;
    out(entity(c.type, c.in));
    std::vector<const sent*> geo;
    for (const auto& s : log_)
      if (s.code == "plgn" || s.code == "plin" || s.code == "plyd") geo.push_back(&s);
    if (c.code.empty()) {
      EXPECT_TRUE(geo.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(geo.size(), 1u) << c.what;
    EXPECT_EQ(geo[0]->code, c.code) << c.what;
    ASSERT_EQ(geo[0]->points.size(), c.want.size()) << c.what;
    for (std::size_t i = 0; i < c.want.size(); ++i) expect_point(geo[0]->points[i], c.want[i].x, c.want[i].y, c.want[i].z);
  }
}

TEST_F(OutputTest, ScaleZeroNeverRepeatsTheFirstPoint) {
  layers(1);
  settings.scale = 0;
  out(entity(kw_3dface, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}));
  // Every corner lands on one point: nothing is left to draw.
  EXPECT_TRUE(of("plgn").empty());
}

TEST_F(OutputTest, LineWithThicknessIsOneQuadrilateral) {
  layers(1);
  settings.read_lines = 1;
  dxf_entity* e = entity(kw_line, {{0, 0, 0}, {4, 0, 0}});
  e->thickness = 2;
  out(e);
  ASSERT_EQ(of("plgn").size(), 1u);
  EXPECT_TRUE(of("plyd").empty());
  const auto& p = of("plgn")[0]->points;
  ASSERT_EQ(p.size(), 4u);
  expect_point(p[2], 4, 0, 2);
  expect_point(p[3], 0, 0, 2);
  // Along a given extrusion vector, as read.
  log_.clear();
  e = entity(kw_line, {{0, 0, 0}, {4, 0, 0}});
  e->thickness = 2;
  e->extrusion = {0, 1, 0};
  out(e);
  expect_point(of("plgn")[0]->points[2], 4, 2, 0);
}

TEST_F(OutputTest, CircleArcAndTheirExtrusions) {
  layers(1);
  dxf_entity* c = entity(kw_circle, {{1, 2, 3}});
  c->radius = 2;
  out(c);
  ASSERT_EQ(of("plin").size(), 1u);
  const auto& p = of("plin")[0]->points;
  ASSERT_EQ(p.size(), 33u);
  expect_point(p[0], 3, 2, 3);
  expect_point(p[8], 1, 4, 3, 1e-9);
  expect_point(p[32], 3, 2, 3, 1e-9);  // ends on its first point up to rounding

  log_.clear();
  c = entity(kw_circle, {{0, 0, 0}});
  c->radius = 1;
  c->thickness = 5;
  out(c);
  EXPECT_TRUE(of("plin").empty());
  ASSERT_EQ(of("plyd").size(), 1u);
  EXPECT_EQ(of("plyd")[0]->points.size(), 66u);
  EXPECT_EQ(of("plyd")[0]->nfaces, 32);  // sides only, no caps

  log_.clear();
  dxf_entity* a = entity(kw_arc, {{0, 0, 0}});
  a->radius = 1;
  a->start_angle = 350;
  a->end_angle = 10;
  out(a);
  const auto& q = of("plin")[0]->points;
  ASSERT_EQ(q.size(), 17u);
  expect_point(q[0], std::cos(-10 * M_PI / 180), std::sin(-10 * M_PI / 180), 0);
  expect_point(q[16], std::cos(10 * M_PI / 180), std::sin(10 * M_PI / 180), 0, 1e-9);

  log_.clear();
  a = entity(kw_arc, {{0, 0, 0}});
  a->radius = 1;
  a->start_angle = a->end_angle = 45;
  out(a);
  EXPECT_TRUE(of("plin").empty());  // collapses to one point, which draws nothing
}

TEST_F(OutputTest, SegmentsSettingIsClampedWhereverItIsRead) {
  layers(1);
  settings.segments = 1000;
  dxf_entity* c = entity(kw_circle, {{0, 0, 0}});
  c->radius = 1;
  out(c);
  EXPECT_EQ(of("plin")[0]->points.size(), 201u);
}

TEST_F(OutputTest, SolidWithThicknessIsAClosedBox) {
  layers(1);
  dxf_entity* e = entity(kw_solid, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
  e->thickness = 1;
  out(e);
  EXPECT_TRUE(of("plgn").empty());
  ASSERT_EQ(of("plyd").size(), 1u);
  const sent& s = *of("plyd")[0];
  EXPECT_EQ(s.points.size(), 8u);
  EXPECT_EQ(s.nfaces, 6);
  EXPECT_EQ(s.rings, (std::vector<qlong>{4, 4, 4, 4, 4, 4}));
  EXPECT_EQ(s.rings_per_face, (std::vector<qlong>(6, 1)));
  // Bottom ring then top ring: the top points run in reverse order.
  EXPECT_EQ(std::vector<qlong>(s.indices.begin(), s.indices.begin() + 8), (std::vector<qlong>{0, 1, 2, 3, 4, 5, 6, 7}));
  expect_point(s.points[7], 0, 0, 1);
  EXPECT_EQ(std::vector<qlong>(s.indices.end() - 4, s.indices.end()), (std::vector<qlong>{0, 3, 4, 7}));
}

TEST_F(OutputTest, BulgeIsAHalfCircleAndGrowsTheArraySafely) {
  dxf_entity* e = new_entity_context();
  contexts.push_back(e);
  alloc_entity_arrays(e, 0, 0);  // room for 11 points only
  long cap = e->vertex_capacity;
  e->vertices[0] = {0, 0, 0};
  e->vertices[1] = {2, 0, 0};
  e->last_vertex = 1;
  bulge_to_arc(e, 1, 0, 1.0);
  EXPECT_EQ(e->last_vertex, 16);
  EXPECT_GT(e->vertex_capacity, cap);
  EXPECT_GE(e->vertex_capacity, e->last_vertex + 4);
  expect_point(e->vertices[0], 0, 0, 0);
  expect_point(e->vertices[8], 1, -1, 0, 1e-12);
  expect_point(e->vertices[16], 2, 0, 0, 1e-12);
  // Closing bulge from the last point back to point 0, appended after it.
  bulge_to_arc(e, 0, 16, -1.0);
  EXPECT_EQ(e->last_vertex, 32);
  expect_point(e->vertices[24], 1, -1, 0, 1e-12);  // negative: clockwise back along the same circle
  expect_point(e->vertices[32], 0, 0, 0, 1e-12);
  // Coincident end points: no arc, no division by zero.
  e->vertices[33] = e->vertices[32];
  bulge_to_arc(e, 33, 32, 0.5);
  EXPECT_EQ(e->last_vertex, 33);
}

// A 2D polyline carries its elevation in every vertex: its arcs stay at that
// height and end exactly on their vertices.
TEST_F(OutputTest, BulgeArcKeepsTheHeightOfItsSegment) {
  dxf_entity* e = new_entity_context();
  contexts.push_back(e);
  alloc_entity_arrays(e, 0, 0);
  e->vertices[0] = {0, 0, 5};
  e->vertices[1] = {2, 0, 5};
  e->last_vertex = 1;
  bulge_to_arc(e, 1, 0, 1.0);
  ASSERT_EQ(e->last_vertex, 16);
  for (long i = 0; i <= 16; ++i) EXPECT_EQ(e->vertices[i].z, 5) << i;
  expect_point(e->vertices[8], 1, -1, 5, 1e-12);
  EXPECT_EQ(e->vertices[0].y, 0);
  EXPECT_EQ(e->vertices[16].x, 2);
  EXPECT_EQ(e->vertices[16].y, 0);
}

TEST_F(OutputTest, GrowEntityKeepsRoomForThreeMore) {
  dxf_entity* e = new_entity_context();
  contexts.push_back(e);
  alloc_entity_arrays(e, reader_vertex_size, reader_face_size);
  EXPECT_EQ(e->vertex_capacity, 411);
  EXPECT_EQ(e->face_capacity, 211);
  for (long i = 0; i < 5000; ++i) {
    grow_entity(e, i, i);
    ASSERT_GE(e->vertex_capacity, i + 4);
    ASSERT_GT(e->face_capacity, i);
    e->vertices[i + 3] = {double(i), 0, 0};  // the reader stores up to index + 3
    e->faces[i][3] = qlong(i);
  }
  EXPECT_EQ(e->vertices[4002].x, 3999);
  EXPECT_THROW(grow_entity(e, 1L << 40, -1), std::bad_alloc);
}

TEST_F(OutputTest, SkippedLayerSendsNothingAndLeavesTheMatrix) {
  layers(1);
  file_size = 100;
  dxf_entity* e = entity(kw_3dface, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, -1);
  e->extrusion = {0, 0, -1};
  out(e);
  EXPECT_TRUE(log_.empty());
  EXPECT_TRUE(host.reports.empty());
  for (int i = 0; i < 16; ++i) EXPECT_EQ(current_matrix[i], i % 5 == 0 ? 1.0 : 0.0);
}

TEST_F(OutputTest, ProgressAfterEveryGeometryAndCancelStops) {
  layers(1);
  file_size = 100;  // no file read: position 0, so 0 percent
  out(entity(kw_3dface, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}));
  dxf_entity* c = entity(kw_circle, {{0, 0, 0}});
  c->radius = 1;
  c->thickness = 1;
  out(c);  // the deferred "plin" and the "plyd": two reports
  EXPECT_EQ(host.reports.size(), 3u);
  host.answer = 14;
  EXPECT_THROW(out(entity(kw_3dface, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}})), plug_exception);
}

TEST_F(OutputTest, ScaleFlatlandAndObjectCoordinates) {
  layers(1);
  settings.scale = 2;
  dxf_entity* e = entity(kw_3dface, {{1, 0, 0}, {2, 0, 0}, {2, 1, 0}});
  e->elevation = 5;
  out(e);  // $FLATLAND 0: the elevation is ignored
  expect_point(of("plgn")[0]->points[0], 2, 0, 0);
  flatland = 1;
  log_.clear();
  e = entity(kw_3dface, {{1, 0, 0}, {2, 0, 0}, {2, 1, 0}});
  e->elevation = 5;
  out(e);
  expect_point(of("plgn")[0]->points[0], 2, 0, 10);
  flatland = 0;
  settings.scale = 1;
  log_.clear();
  e = entity(kw_3dface, {{1, 0, 0}, {2, 0, 0}, {2, 1, 0}});
  e->extrusion = {0, 0, -1};  // mirrors x
  out(e);
  expect_point(of("plgn")[0]->points[0], -1, 0, 0);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(current_matrix[i], i % 5 == 0 ? 1.0 : 0.0);
}

TEST(ArbitraryAxis, ExtrusionFrames) {
  build_rsqrt_table();
  struct {
    vec3 n, x, y;
  } cases[] = {
      {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
      {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
      {{0, 0, 7}, {1, 0, 0}, {0, 1, 0}},
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
  };
  for (const auto& c : cases) {
    vec3 n = c.n, ax, ay;
    arbitrary_axis(&n, &ax, &ay);
    expect_point(ax, c.x.x, c.x.y, c.x.z, 1e-7);
    expect_point(ay, c.y.x, c.y.y, c.y.z, 1e-7);
  }
  // (0.01, 0, 1): both below 1/64, so x comes from world y x normal.
  vec3 n{0.01, 0, 1}, ax, ay, want, wy{0, 1, 0};
  arbitrary_axis(&n, &ax, &ay);
  vec3_cross(&wy, &n, &want);
  normalize(&want);
  expect_point(ax, want.x, want.y, want.z, 1e-7);
}

// --- Polylines ---------------------------------------------------------------

TEST_F(OutputTest, PlainAndClosedPolylines) {
  layers(1);
  std::vector<vec3> five = {{0, 0, 0}, {1, 0, 1}, {2, 1, 0}, {3, 0, 2}, {4, 4, 4}};
  struct {
    std::uint8_t flags;
    bool close_all;
    std::string code;
  } cases[] = {{0, false, "plin"}, {1, false, "plgn"}, {0, true, "plgn"}, {8, false, "plin"}};
  for (const auto& c : cases) {
    log_.clear();
    settings.close_polylines = c.close_all;
    dxf_entity* e = entity(kw_polyline, five);
    e->flags = c.flags;
    out(e);
    ASSERT_EQ(of(c.code).size(), 1u) << int(c.flags);
    EXPECT_EQ(of(c.code)[0]->points.size(), 5u);
  }
}

TEST_F(OutputTest, ClosedPolylineWithThicknessHasCapsWithoutRepeats) {
  layers(1);
  dxf_entity* e = entity(kw_polyline, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  e->flags = 1;
  e->thickness = 3;
  out(e);
  EXPECT_TRUE(of("plgn").empty());
  ASSERT_EQ(of("plyd").size(), 1u);
  const sent& s = *of("plyd")[0];
  EXPECT_EQ(s.points.size(), 8u);
  EXPECT_EQ(s.rings, (std::vector<qlong>{4, 4, 4, 4, 4, 4}));
  // No ring names a point twice.
  std::size_t at = 0;
  for (qlong n : s.rings) {
    std::vector<qlong> ring(s.indices.begin() + at, s.indices.begin() + at + n);
    std::sort(ring.begin(), ring.end());
    EXPECT_EQ(std::adjacent_find(ring.begin(), ring.end()), ring.end());
    at += std::size_t(n);
  }
}

TEST_F(OutputTest, WidePolylineOutlines) {
  layers(1);
  dxf_entity* e = entity(kw_polyline, {{0, 0, 0}, {10, 0, 0}});
  e->start_width = e->end_width = 2;
  out(e);
  ASSERT_EQ(of("plgn").size(), 1u);
  const auto& p = of("plgn")[0]->points;
  ASSERT_EQ(p.size(), 4u);
  expect_point(p[0], 0, -1, 0);
  expect_point(p[1], 10, -1, 0);
  expect_point(p[2], 10, 1, 0);
  expect_point(p[3], 0, 1, 0);

  log_.clear();
  e = entity(kw_polyline, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}});
  e->start_width = e->end_width = 2;
  out(e);
  const auto& q = of("plgn")[0]->points;
  ASSERT_EQ(q.size(), 6u);
  expect_point(q[1], 11, -1, 0);  // outer mitre
  expect_point(q[4], 9, 1, 0);    // inner mitre

  // Different start and end widths: sent thin.
  log_.clear();
  e = entity(kw_polyline, {{0, 0, 0}, {10, 0, 0}});
  e->start_width = 1;
  e->end_width = 2;
  out(e);
  EXPECT_EQ(of("plin").size(), 1u);
  // A single wide vertex has no outline.
  log_.clear();
  e = entity(kw_polyline, {{0, 0, 0}});
  e->start_width = e->end_width = 2;
  out(e);
  EXPECT_TRUE(of("plgn").empty());
}

TEST_F(OutputTest, PolygonMeshes) {
  layers(1);
  struct {
    const char* what;
    int m, n;
    long read;
    std::uint8_t flags;
    qlong faces, points;
  } cases[] = {
      {"3 x 4", 3, 4, 12, 16, 6, 12},
      {"closed in M", 3, 4, 12, 16 | 1, 9, 12},
      {"flag 32 changes nothing", 3, 4, 12, 16 | 32, 6, 12},
      {"too few rows read: faces beyond dropped", 3, 4, 9, 16 | 1, 3, 8},
      {"huge announced size", 30000, 30000, 12, 16, 0, 0},
      {"negative size", -3, 4, 12, 16, -1, 0},
      {"one column", 3, 1, 12, 16, -1, 0},
  };
  for (const auto& c : cases) {
    log_.clear();
    std::vector<vec3> pts;
    for (long i = 0; i < c.read; ++i) pts.push_back({double(i % 4), double(i / 4), 0});
    dxf_entity* e = entity(kw_polyline, pts);
    e->flags = c.flags;
    e->mesh_m = std::int16_t(c.m);
    e->mesh_n = std::int16_t(c.n);
    out(e);
    if (c.faces <= 0) {
      EXPECT_TRUE(of("plyd").empty()) << c.what;
      continue;
    }
    ASSERT_EQ(of("plyd").size(), 1u) << c.what;
    EXPECT_EQ(of("plyd")[0]->nfaces, c.faces) << c.what;
    EXPECT_EQ(qlong(of("plyd")[0]->points.size()), c.points) << c.what;
  }
}

TEST_F(OutputTest, MeshMergesEqualPointsAndDropsDegenerateFaces) {
  layers(1);
  // A 2 x 3 mesh whose first row is one point (a pole): its faces are triangles.
  dxf_entity* e = entity(kw_polyline, {{0, 0, 5}, {0, 0, 5}, {0, 0, 5}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}});
  e->flags = 16;
  e->mesh_m = 2;
  e->mesh_n = 3;
  out(e);
  const sent& s = *of("plyd")[0];
  EXPECT_EQ(s.points.size(), 4u);
  EXPECT_EQ(s.rings, (std::vector<qlong>{3, 3}));
}

TEST_F(OutputTest, PolyfaceMeshes) {
  layers(1);
  // Four points, then the place of the last face record.
  std::vector<vec3> pts = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}};
  struct {
    const char* what;
    std::vector<std::vector<qlong>> rows;
    bool close_all;
    std::vector<qlong> rings;
    qlong points;
  } cases[] = {
      {"shared vertices once", {{1, 2, 3, 0}, {1, 3, 4, 0}}, false, {3, 3}, 4},
      {"closing adds no repeated index", {{1, 2, 3, 0}}, true, {3}, 3},
      {"quad", {{1, 2, 3, 4}}, false, {4}, 4},
      {"invisible edges (negative numbers)", {{-1, 2, -3, 4}}, false, {4}, 4},
      {"out of range number drops the face", {{1, 2, 99, 0}, {2, 3, 4, 0}}, false, {3}, 3},
      {"number of the dummy point drops the face", {{1, 2, 5, 0}}, false, {}, 0},
      {"huge number", {{1, 2, 2147483647, 0}}, false, {}, 0},
      {"empty row", {{0, 0, 0, 0}}, false, {}, 0},
  };
  for (const auto& c : cases) {
    log_.clear();
    settings.close_polylines = c.close_all;
    dxf_entity* e = entity(kw_polyline, pts);
    e->flags = 64;
    e->last_vertex = 4;
    for (std::size_t i = 0; i < c.rows.size(); ++i)
      for (int k = 0; k < 4; ++k) e->faces[i][k] = c.rows[i][k];
    e->last_face = long(c.rows.size()) - 1;
    out(e);
    if (c.rings.empty()) {
      EXPECT_TRUE(of("plyd").empty()) << c.what;
      continue;
    }
    ASSERT_EQ(of("plyd").size(), 1u) << c.what;
    EXPECT_EQ(of("plyd")[0]->rings, c.rings) << c.what;
    EXPECT_EQ(qlong(of("plyd")[0]->points.size()), c.points) << c.what;
  }
  settings.close_polylines = 0;
}


// Entities with arbitrary flags, sizes, face numbers and coordinates, as a
// damaged file may leave them: every request stays inside its arrays (the
// fake request function checks every index) and nothing reads beyond the
// context (AddressSanitizer).
TEST_F(OutputTest, ArbitraryEntitiesStayInBounds) {
  layers(3);
  std::uint64_t seed = 0x9E3779B97F4A7C15ull;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  const double odd_values[] = {0.0, -0.0, 1.0, -1.0, 1e308, -1e308, 1e-310, NAN, INFINITY, 3.5};
  auto value = [&] { return (next() % 4 == 0) ? odd_values[next() % 10] : double(next() % 21) - 10.0; };
  const int types[] = {kw_line, kw_circle, kw_arc, kw_solid, kw_polyline, kw_3dline, kw_3dface, kw_point};
  settings.read_lines = 1;
  for (int round = 0; round < 3000; ++round) {
    log_.clear();
    std::vector<vec3> pts(std::size_t(1 + next() % 40));
    for (auto& p : pts) p = {value(), value(), (next() % 2) ? 0.0 : value()};
    dxf_entity* e = entity(types[next() % 8], pts, qlong(next() % 4) - 1);
    e->flags = std::uint8_t(next());
    e->mesh_m = std::int16_t(next() % 12) - 2;
    e->mesh_n = std::int16_t(next() % 12) - 2;
    e->thickness = (next() % 3 == 0) ? value() : 0.0;
    e->start_width = (next() % 3 == 0) ? value() : 0.0;
    e->end_width = (next() % 2) ? e->start_width : value();
    e->radius = value();
    e->start_angle = value() * 40;
    e->end_angle = value() * 40;
    e->color = long(next() % 300) - 2;
    if (next() % 4 == 0) e->extrusion = {value(), value(), value()};
    e->last_face = long(next() % 30);
    for (long i = 0; i <= e->last_face; ++i)
      for (int k = 0; k < 4; ++k) e->faces[i][k] = qlong(next() % 50) - 5;
    settings.close_polylines = next() % 2;
    settings.segments = std::int16_t(next() % 120);
    out(e);
    for (const auto& r : log_) {
      if (r.code == "plgn" && r.points.size() >= 2) {
        const vec3 &a = r.points.front(), &b = r.points.back();
        EXPECT_FALSE(a.x == b.x && a.y == b.y && a.z == b.z);
      }
    }
    free_entity_arrays(e);
  }
}

// --- Blocks and insertion ----------------------------------------------------

class InsertTest : public OutputTest {
 protected:
  dxf_block* block(const char* name, vec3 base = {0, 0, 0}) {
    dxf_block* b = new_block();
    std::strcpy(b->name, name);
    b->base = base;
    b->next = block_list;
    block_list = b;
    return b;
  }
  void add(dxf_block* b, dxf_entity* e) {
    dxf_block_entity* s = new_block_entity(e);
    s->next = b->entities;
    b->entities = s;
  }
  dxf_entity* insert(const char* name, vec3 at = {0, 0, 0}, qlong layer = 0) {
    dxf_entity* e = entity(kw_insert, {at}, layer);
    std::strcpy(e->name, name);
    return e;
  }
  dxf_entity* face() { return entity(kw_3dface, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}); }
};

TEST_F(InsertTest, TransformOfAnInsert) {
  layers(1);
  settings.read_lines = 1;
  dxf_block* b = block("Part", {1, 0, 0});
  add(b, entity(kw_line, {{1, 0, 0}, {2, 0, 0}}));
  dxf_entity* ins = insert("PART", {10, 0, 0});  // letter case ignored
  ins->start_angle = 90;
  ins->scale_x = ins->scale_y = ins->scale_z = 2;
  EXPECT_EQ(out(ins), 0);
  ASSERT_EQ(of("plin").size(), 1u);
  expect_point(of("plin")[0]->points[0], 10, 0, 0, 1e-12);
  expect_point(of("plin")[0]->points[1], 10, 2, 0, 1e-12);
  EXPECT_EQ(insert_depth, 0);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(current_matrix[i], i % 5 == 0 ? 1.0 : 0.0);
}

TEST_F(InsertTest, LaterDefinitionWinsAndMissingBlocks) {
  layers(1);
  dxf_block* a = block("B");
  add(a, face());
  dxf_block* b = block("b");
  add(b, face());
  add(b, face());
  EXPECT_EQ(find_block("B"), b);
  out(insert("B"));
  EXPECT_EQ(of("plgn").size(), 2u);
  EXPECT_EQ(out(insert("NOPE")), -1);
  EXPECT_EQ(out(insert("VIEWPORT")), 0);
  EXPECT_EQ(out(insert("viewport")), -1);
}

TEST_F(InsertTest, CircleInBlockIsFacetedOnLoad) {
  layers(1);
  dxf_block* b = block("C");
  dxf_entity* c = entity(kw_circle, {{0, 0, 0}});
  c->radius = 1;
  add(b, c);
  out(insert("C", {5, 0, 0}));
  ASSERT_EQ(of("plin").size(), 1u);
  EXPECT_EQ(of("plin")[0]->points.size(), 33u);
  expect_point(of("plin")[0]->points[0], 6, 0, 0);
}

TEST_F(InsertTest, SelfAndMutualInsertionsExpandOnce) {
  layers(1);
  dxf_block* a = block("A");
  add(a, face());
  add(a, insert("A"));  // inserts itself
  out(insert("A"));
  EXPECT_EQ(of("plgn").size(), 1u);

  log_.clear();
  dxf_block* x = block("X");
  dxf_block* y = block("Y");
  add(x, face());
  add(x, insert("Y"));
  add(y, face());
  add(y, insert("X"));
  add(y, insert("X"));
  out(insert("X"));
  // X, then Y inside it; Y's two INSERTs of X would re-enter X and are skipped.
  EXPECT_EQ(of("plgn").size(), 2u);
  EXPECT_EQ(insert_depth, 0);
}

TEST_F(InsertTest, NestingDepthIsBounded) {
  layers(1);
  // A chain of 150 distinct blocks, each inserting the next and holding a face.
  for (int i = 149; i >= 0; --i) {
    dxf_block* b = block(("N" + std::to_string(i)).c_str());
    add(b, face());
    if (i < 149) add(b, insert(("N" + std::to_string(i + 1)).c_str()));
  }
  out(insert("N0"));
  EXPECT_EQ(qlong(of("plgn").size()), max_insert_depth + 1);
}

TEST_F(InsertTest, ExponentialExpansionFailsTheImportInBoundedTime) {
  layers(1);
  // Each block inserts the next one twice: 2^40 leaves.
  const int levels = 40;
  for (int i = levels; i >= 0; --i) {
    dxf_block* b = block(("E" + std::to_string(i)).c_str());
    if (i == levels) {
      add(b, face());
    } else {
      add(b, insert(("E" + std::to_string(i + 1)).c_str()));
      add(b, insert(("E" + std::to_string(i + 1)).c_str()));
    }
  }
  EXPECT_THROW(out(insert("E0")), std::length_error);
  EXPECT_EQ(insert_depth, 0);  // unwound cleanly
  for (int i = 0; i < 16; ++i) EXPECT_EQ(current_matrix[i], i % 5 == 0 ? 1.0 : 0.0);
}

TEST_F(InsertTest, LayersOfInsertedEntities) {
  layers(4);
  dxf_block* b = block("L");
  add(b, entity(kw_3dface, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, 1));
  struct {
    const char* what;
    bool by_blocks;
    qlong insert_layer;
    std::vector<qlong> crla;
    std::size_t faces;
  } cases[] = {
      {"by blocks on slot 3", true, 3, {3}, 1},
      {"by blocks on slot 0: own layer", true, 0, {1}, 1},
      {"own layers", false, 3, {1}, 1},
      {"frozen insert layer", false, -1, {}, 0},
      {"frozen insert layer by blocks", true, -1, {}, 0},
  };
  for (const auto& c : cases) {
    log_.clear();
    force_layer_request = 1;
    settings.layers_by_blocks = c.by_blocks;
    out(insert("L", {0, 0, 0}, c.insert_layer));
    std::vector<qlong> crla;
    for (auto* s : of("crla")) crla.push_back(s->index);
    EXPECT_EQ(crla, c.crla) << c.what;
    EXPECT_EQ(of("plgn").size(), c.faces) << c.what;
  }
}


TEST_F(InsertTest, StoredEntitiesKeepExactCopies) {
  dxf_entity* e = entity(kw_polyline, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, 2);
  std::strcpy(e->name, "not kept");
  e->faces[1][2] = 42;
  e->last_face = 1;
  e->thickness = 3;
  dxf_block_entity* s = new_block_entity(e);
  EXPECT_EQ(s->last_vertex, 2);
  EXPECT_EQ(s->last_face, 1);
  EXPECT_EQ(s->faces[1][2], 42);
  EXPECT_STREQ(s->name, "");  // only an INSERT keeps its name
  EXPECT_EQ(s->vertices[2].z, 9);
  // Changing the reader's context afterwards leaves the copy alone.
  e->vertices[2].z = -1;
  EXPECT_EQ(s->vertices[2].z, 9);

  dxf_entity* ins = insert("BLK");
  EXPECT_STREQ(new_block_entity(ins)->name, "BLK");

  dxf_entity* c = entity(kw_line, {});
  alloc_entity_arrays(c, 4, 0);
  load_block_entity(c, s);
  EXPECT_EQ(c->type, kw_polyline);
  EXPECT_EQ(c->layer, 2);
  EXPECT_EQ(c->color, 0);  // a stored entity has no colour
  EXPECT_EQ(c->thickness, 3);
  EXPECT_EQ(c->last_vertex, 2);
  EXPECT_EQ(c->vertices[1].y, 5);
  EXPECT_EQ(c->faces[1][2], 42);
  EXPECT_GE(c->vertex_capacity, c->last_vertex + 4);
}

TEST_F(InsertTest, PoolsHandOutZeroedRecordsAndReuseThem) {
  std::vector<dxf_entity*> taken;
  for (int i = 0; i < 120; ++i) {  // more than two pool blocks
    dxf_entity* c = new_entity_context();
    EXPECT_EQ(c->vertices, nullptr);
    EXPECT_EQ(c->last_vertex, 0);
    c->last_vertex = 7;
    taken.push_back(c);
  }
  dxf_entity* back = taken.back();
  taken.pop_back();
  free_entity_context(back);
  dxf_entity* again = new_entity_context();
  EXPECT_EQ(again, back);
  EXPECT_EQ(again->last_vertex, 0);
  for (dxf_entity* c : taken) free_entity_context(c);
  free_entity_context(again);
  dxf_block* b = new_block();
  EXPECT_EQ(b->entities, nullptr);
  EXPECT_EQ(b->name[0], '\0');
}

TEST_F(InsertTest, InsertWithObjectCoordinatesAndBase) {
  layers(1);
  dxf_block* b = block("O", {0, 0, 0});
  add(b, face());
  dxf_entity* ins = insert("O", {1, 2, 3});
  ins->extrusion = {0, 0, -1};  // the insertion point is in object coordinates too
  out(ins);
  expect_point(of("plgn")[0]->points[0], -1, 2, -3, 1e-9);
  expect_point(of("plgn")[0]->points[1], -2, 2, -3, 1e-9);
}

}  // namespace

// --- End to end through the test host -----------------------------------------

#include "testhost.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>
#include <unistd.h>

namespace {

struct group {
  int code;
  std::string value;
};

std::string dxf_text(const std::vector<group>& groups) {
  std::ostringstream s;
  for (const auto& g : groups) s << g.code << "\n" << g.value << "\n";
  return s.str();
}

class OutputImportTest : public ::testing::Test {
 protected:
  std::filesystem::path dir;
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("dxf_output_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  testhost::import_result import_text(const std::string& text, const std::string& script = "") {
    auto file = dir / "drawing.dxf";
    std::ofstream(file, std::ios::binary) << text;
    testhost::options o;
    if (!script.empty()) o.dialog_scripts[0] = script;
    return testhost::run_import(testhost::plugin_dir() + "/DXF.plg", file.string(), o);
  }
};

// A drawing of blocks and entities, sections as R12 writes them.
std::string drawing(const std::vector<group>& blocks, const std::vector<group>& entities) {
  std::vector<group> g = {{0, "SECTION"}, {2, "BLOCKS"}};
  g.insert(g.end(), blocks.begin(), blocks.end());
  g.push_back({0, "ENDSEC"});
  g.push_back({0, "SECTION"});
  g.push_back({2, "ENTITIES"});
  g.insert(g.end(), entities.begin(), entities.end());
  g.push_back({0, "ENDSEC"});
  g.push_back({0, "EOF"});
  return dxf_text(g);
}

std::vector<group> face_at(double x) {
  std::string s = std::to_string(x), t = std::to_string(x + 1);
  return {{0, "3DFACE"}, {8, "0"}, {10, s}, {20, "0"}, {30, "0"}, {11, t}, {21, "0"}, {31, "0"},
          {12, t},      {22, "1"}, {32, "0"}, {13, t}, {23, "1"}, {33, "0"}};
}

std::vector<group> block_of(const std::string& name, std::vector<group> body) {
  std::vector<group> g = {{0, "BLOCK"}, {8, "0"}, {2, name}, {70, "0"}, {10, "0"}, {20, "0"}, {30, "0"}};
  g.insert(g.end(), body.begin(), body.end());
  g.push_back({0, "ENDBLK"});
  return g;
}

std::vector<group> insert_of(const std::string& name, double x, double angle = 0) {
  return {{0, "INSERT"}, {8, "0"}, {2, name}, {10, std::to_string(x)}, {20, "0"}, {30, "0"},
          {50, std::to_string(angle)}};
}

// Every closed outline and every polyhedron ring keeps the closed-outline
// rule, and every index lies inside its points.
void expect_sound_geometry(const testhost::import_result& r) {
  for (const auto* p : r.of("plgn")) {
    if (p->points.size() < 2) continue;
    const auto &a = p->points.front(), &b = p->points.back();
    EXPECT_FALSE(a.x == b.x && a.y == b.y && a.z == b.z) << p->line;
  }
  for (const auto* p : r.of("plyd")) {
    std::size_t at = 0;
    for (qlong n : p->counts) {
      ASSERT_LE(at + std::size_t(n), p->indices.size());
      EXPECT_GE(n, 3) << p->line;
      if (n > 1) {
        EXPECT_NE(p->indices[at], p->indices[at + std::size_t(n) - 1]) << p->line;
      }
      for (std::size_t i = at; i < at + std::size_t(n); ++i) {
        EXPECT_GE(p->indices[i], 0);
        EXPECT_LT(p->indices[i], qlong(p->points.size()));
      }
      at += std::size_t(n);
    }
  }
  EXPECT_TRUE(r.breaches.empty()) << (r.breaches.empty() ? "" : r.breaches[0]);
}

TEST_F(OutputImportTest, NestedInsertsComposeTheirTransforms) {
  auto blocks = block_of("INNER", face_at(0));
  auto outer = block_of("OUTER", insert_of("INNER", 10));
  blocks.insert(blocks.end(), outer.begin(), outer.end());
  auto r = import_text(drawing(blocks, insert_of("OUTER", 100, 90)));
  ASSERT_TRUE(r.ok()) << r.init_status << " " << r.action_status;
  auto faces = r.of("plgn");
  ASSERT_EQ(faces.size(), 1u);
  // INNER's (0, 0) goes to OUTER's (10, 0), turned by 90 and moved to (100, 0).
  EXPECT_NEAR(faces[0]->points[0].x, 100, 1e-9);
  EXPECT_NEAR(faces[0]->points[0].y, 10, 1e-9);
  expect_sound_geometry(r);
}

TEST_F(OutputImportTest, CyclicBlocksEndWithAStatusInBoundedTime) {
  struct {
    const char* what;
    std::vector<group> blocks;
  } cases[] = {
      {"self", [] {
         auto b = face_at(0);
         auto i = insert_of("SELF", 5);
         b.insert(b.end(), i.begin(), i.end());
         return block_of("SELF", b);
       }()},
      {"through another", [] {
         auto a = face_at(0);
         auto ia = insert_of("B", 1);
         a.insert(a.end(), ia.begin(), ia.end());
         auto b = face_at(2);
         for (int k = 0; k < 10; ++k) {
           auto ib = insert_of("A", k);
           b.insert(b.end(), ib.begin(), ib.end());
         }
         auto g = block_of("A", a);
         auto gb = block_of("B", b);
         g.insert(g.end(), gb.begin(), gb.end());
         return g;
       }()},
  };
  for (const auto& c : cases) {
    std::string first = c.blocks[2].value;
    auto r = import_text(drawing(c.blocks, insert_of(first, 0)));
    EXPECT_TRUE(r.ok()) << c.what;
    EXPECT_LE(r.of("plgn").size(), 2u) << c.what;
    EXPECT_GE(r.of("plgn").size(), 1u) << c.what;
  }
}

TEST_F(OutputImportTest, ExponentialBlocksFailTheImport) {
  std::vector<group> blocks = block_of("L20", {{0, "POINT"}, {8, "0"}, {10, "0"}, {20, "0"}, {30, "0"}});
  for (int i = 19; i >= 0; --i) {
    std::vector<group> body;
    for (int k = 0; k < 4; ++k) {
      auto ins = insert_of("L" + std::to_string(i + 1), k);
      body.insert(body.end(), ins.begin(), ins.end());
    }
    auto b = block_of("L" + std::to_string(i), body);
    blocks.insert(blocks.end(), b.begin(), b.end());
  }
  auto r = import_text(drawing(blocks, insert_of("L0", 0)));  // 4^20 points
  EXPECT_EQ(r.init_status, 0);
  EXPECT_EQ(r.action_status, 6);
  ASSERT_FALSE(r.of("err ").empty());
}

TEST_F(OutputImportTest, PolylinesFromTheFile) {
  std::vector<group> e = {{0, "POLYLINE"}, {8, "0"}, {66, "1"}, {70, "1"}, {39, "2"}};
  for (auto [x, y, bulge] : std::vector<std::tuple<int, int, double>>{{0, 0, 1.0}, {2, 0, 0}, {2, 2, 0}}) {
    std::vector<group> v = {{0, "VERTEX"}, {8, "0"}, {10, std::to_string(x)}, {20, std::to_string(y)},
                            {30, "0"}, {42, std::to_string(bulge)}};
    e.insert(e.end(), v.begin(), v.end());
  }
  e.push_back({0, "SEQEND"});
  // A polyface whose second face names a vertex that does not exist.
  std::vector<group> pf = {{0, "POLYLINE"}, {8, "0"}, {66, "1"}, {70, "64"}, {71, "3"}, {72, "2"}};
  for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {1, 1}}) {
    std::vector<group> v = {{0, "VERTEX"}, {8, "0"}, {10, std::to_string(x)}, {20, std::to_string(y)},
                            {30, "0"}, {70, "192"}};
    pf.insert(pf.end(), v.begin(), v.end());
  }
  for (auto [a, b, c] : std::vector<std::tuple<int, int, int>>{{1, 2, 3}, {1, 3, 1000}}) {
    std::vector<group> f = {{0, "VERTEX"}, {8, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {70, "128"},
                            {71, std::to_string(a)}, {72, std::to_string(b)}, {73, std::to_string(c)}};
    pf.insert(pf.end(), f.begin(), f.end());
  }
  pf.push_back({0, "SEQEND"});
  e.insert(e.end(), pf.begin(), pf.end());
  auto r = import_text(drawing({}, e), "check 1003 0");
  ASSERT_TRUE(r.ok());
  auto plyd = r.of("plyd");
  ASSERT_EQ(plyd.size(), 2u);
  // The closed, bulged polyline extruded: half circle (17 points) and two
  // straight sides, each point once in the caps: 18 points, top and bottom.
  EXPECT_EQ(plyd[0]->points.size(), 2u * 18u);
  EXPECT_EQ(plyd[1]->counts, (std::vector<qlong>{3}));
  EXPECT_EQ(plyd[1]->points.size(), 3u);
  expect_sound_geometry(r);
}

TEST_F(OutputImportTest, MeshAnnouncedLargerThanItsVertices) {
  // A 2 x 30000 mesh announced, three rows of two read: the complete rows
  // make faces; nothing beyond the vertices read is touched.
  std::vector<group> e = {{0, "POLYLINE"}, {8, "0"}, {66, "1"}, {70, "16"}, {71, "30000"}, {72, "2"}};
  for (int i = 0; i < 6; ++i) {
    std::vector<group> v = {{0, "VERTEX"}, {8, "0"}, {10, std::to_string(i % 2)}, {20, std::to_string(i / 2)},
                            {30, "0"}, {70, "64"}};
    e.insert(e.end(), v.begin(), v.end());
  }
  e.push_back({0, "SEQEND"});
  auto r = import_text(drawing({}, e));
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.of("plyd").size(), 1u);
  EXPECT_EQ(r.of("plyd")[0]->counts, (std::vector<qlong>{4, 4}));
  EXPECT_EQ(r.of("plyd")[0]->points.size(), 6u);
  expect_sound_geometry(r);
}

TEST_F(OutputImportTest, CorpusFilesGiveSoundGeometry) {
  const char* dir = std::getenv("QUILAN_CORPUS_DIR");
  if (!dir) GTEST_SKIP() << "QUILAN_CORPUS_DIR not set";
  std::filesystem::path d = std::filesystem::path(dir) / "dxf";
  if (!std::filesystem::exists(d)) GTEST_SKIP() << "no corpus";
  for (const char* name : {"ezdxf_POLI-ALL210_12.DXF", "assimp_PinkEggFromLW.dxf", "libredwg_r11_entities-3d.dxf",
                           "skymakerolof_openscad_export.dxf"}) {
    // Lines read, with shaders by layers and then by colour numbers.
    for (const char* script : {"check 1007 1", "check 1007 1; check 1008 0; check 1003 1"}) {
      testhost::options o;
      o.dialog_scripts[0] = script;
      auto r = testhost::run_import(testhost::plugin_dir() + "/DXF.plg", (d / name).string(), o);
      EXPECT_TRUE(r.ok()) << name << " " << script;
      EXPECT_FALSE(r.of("plgn").empty() && r.of("plin").empty() && r.of("plyd").empty()) << name;
      expect_sound_geometry(r);
    }
  }
}

}  // namespace

// A 3DFACE, SOLID or TRACE without groups 13, 23, 33 has its fourth corner on
// its third: a triangle, never a corner at the origin.
TEST_F(OutputImportTest, OmittedFourthCornerEqualsTheThird) {
  for (const char* type : {"3DFACE", "SOLID", "TRACE"}) {
    std::vector<group> e = {{0, type}, {8, "0"}, {10, "5"}, {20, "5"}, {30, "2"}, {11, "9"},
                            {21, "5"}, {31, "2"}, {12, "7"}, {22, "8"}, {32, "2"}};
    auto r = import_text(drawing({}, e));
    ASSERT_TRUE(r.ok()) << type;
    auto faces = r.of("plgn");
    ASSERT_EQ(faces.size(), 1u) << type;
    const auto& pts = faces[0]->points;
    ASSERT_EQ(pts.size(), 3u) << type << " " << faces[0]->line;
    EXPECT_EQ(pts[0].x, 5) << type;
    EXPECT_EQ(pts[1].x, 9) << type;
    EXPECT_EQ(pts[2].x, 7) << type;
    EXPECT_EQ(pts[2].y, 8) << type;
    for (const auto& p : pts) EXPECT_EQ(p.z, 2) << type;
  }
  // A fourth corner given in the file is kept, also when only its x is given.
  std::vector<group> e = {{0, "3DFACE"}, {8, "0"}, {10, "0"}, {20, "0"}, {11, "4"}, {21, "0"},
                          {12, "4"},     {22, "4"}, {13, "1"}};
  auto r = import_text(drawing({}, e));
  ASSERT_EQ(r.of("plgn").size(), 1u);
  const auto& pts = r.of("plgn")[0]->points;
  ASSERT_EQ(pts.size(), 4u);
  EXPECT_EQ(pts[3].x, 1);
  EXPECT_EQ(pts[3].y, 0);
}

// An INSERT followed by an entity that the importer does not know (SHAPE of
// R12, LWPOLYLINE of later releases) keeps its block name and is placed.
TEST_F(OutputImportTest, InsertBeforeAnUnknownEntityKeepsItsBlock) {
  for (const char* next : {"SHAPE", "LWPOLYLINE", "MTEXT"}) {
    auto ents = insert_of("B", 10);
    ents.push_back({0, next});
    ents.push_back({8, "0"});
    ents.push_back({2, "OTHER"});
    auto r = import_text(drawing(block_of("B", face_at(0)), ents));
    ASSERT_TRUE(r.ok()) << next;
    auto faces = r.of("plgn");
    ASSERT_EQ(faces.size(), 1u) << next;
    EXPECT_NEAR(faces[0]->points[0].x, 10, 1e-9) << next;
  }
}
