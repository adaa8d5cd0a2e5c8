// Layer, shader and geometry output of the DXF importer, called directly,
// with the requests received by the test kit's unit host.
#include "dxf_output_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace {

// --- Colours ---------------------------------------------------------------

TEST(DxfR12AciToRgb, FixedBandsAndDigits) {
  // Between 10 and 249 the tens choose the hue and the last digit the shade. Even digits divide
  // the full colour: 22 is the (255, 63, 0) of 20 halved to (127, 31, 0), and 248 is the (255, 0,
  // 63) of 240 divided by 8. Odd digits give pale tints, such as 11 with (255, 127, 127).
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

TEST(DxfR12AutoColor, SequenceThenTwelveCycle) {
  // The position in the colour sequence is global, so it is set back to the start before the first
  // colour is compared.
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
  // The loop above ran through ten whole cycles of twelve, so this shader starts from the cycle's
  // first colour, (64, 64, 64).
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

TEST_F(DxfR12Output, LayerDefinitionSendsLayeShadShan) {
  // With shaders by layers one call sends three requests: the layer, a shader in the layer's
  // colour and the name for that shader. Slot, layer and shader all get number 0 here.
  settings.shaders_by_layers = 1;
  qlong a = define_layer("WALLS_WITH_A_VERY_LONG_NAME_BEYOND", rgb_color{1, 2, 3});
  EXPECT_EQ(a, 0);
  EXPECT_EQ(codes(), (std::vector<std::string>{"laye", "shad", "shan"}));
  EXPECT_EQ(requests[0].name, "WALLS_WITH_A_VERY_LONG_");  // 23 characters
  EXPECT_EQ(layer_rgb(&requests[0])[2], 3);
  EXPECT_EQ(shader_of(&requests[1]).rgb[0], 1);
  EXPECT_EQ(requests[2].index, 0);
  EXPECT_EQ(requests[2].name, "WALLS_WITH_A_VERY_LONG_");
  // Names equal in their first 23 characters are one layer.
  EXPECT_EQ(find_layer_slot("WALLS_WITH_A_VERY_LONG_NAME_OTHER"), 0);
  EXPECT_EQ(find_layer_slot("walls_with_a_very_long_"), -1);  // case-sensitive
  EXPECT_EQ(host_layer_count, 1);
  EXPECT_EQ(shader_count, 1);
}

TEST_F(DxfR12Output, MillionLayersIndexedBeyondSixteenBits) {
  check_rules = false;  // slots made without their "laye"
  char name[32];
  for (int i = 0; i < 1000000; ++i) {
    qlong s = new_layer_slot();
    ASSERT_EQ(s, i);
    std::snprintf(name, sizeof name, "layer-%d", i);
    set_layer_slot_name(s, name);
  }
  EXPECT_EQ(find_layer_slot("layer-999999"), 999999);
  // Kept in 16 bits, 70000 would become 4464 and the lookup would return another layer.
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

TEST_F(DxfR12Output, LayerSelectionOnlyOnChangeAndFirstAlways) {
  layers(3);
  out(entity(kw_3dface, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, 0));
  out(entity(kw_3dface, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, 0));
  out(entity(kw_3dface, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, 2));
  auto crla = of("crla");
  // Three entities give two selections: the second one lies on the layer already selected, so
  // nothing is sent for it.
  ASSERT_EQ(crla.size(), 2u);
  EXPECT_EQ(crla[0]->index, 0);  // forced on the first entity, even on layer 0
  EXPECT_EQ(crla[1]->index, 2);
  EXPECT_EQ(current_layer, 2);
}

TEST_F(DxfR12Output, ShadersByColourNumber) {
  check_rules = false;  // a shader counted that was never sent
  layers(1);
  // Number 0 stands for the layer's shader, so new shaders start at 1. Entities with the same
  // colour share shader 1, while entities without a colour get 1, 2 and 3. Numbers 0, 256 and 300
  // do not name a colour of their own and share one shader. With shaders by layers nothing is made
  // and 0 is selected each time.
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
    // The setting is off while the layer is defined and takes the case's value only afterwards.
    // The count is set by hand, which leaves number 0 to the layer's shader.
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
    requests.clear();
  }
}

TEST_F(DxfR12Output, AutomaticShadersTakeTheFirstAutoColours) {
  // SetUp has reset the colour sequence, so the three shaders take its first entries, whose red
  // values are 64, 128 and 192.
  layers(1);
  for (int i = 0; i < 3; ++i) {
    dxf_entity* e = entity(kw_3dface, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    e->color = -1;
    out(e);
  }
  auto shad = of("shad");
  ASSERT_EQ(shad.size(), 3u);
  EXPECT_EQ(shader_of(shad[0]).rgb[0], 64);
  EXPECT_EQ(shader_of(shad[1]).rgb[0], 128);
  EXPECT_EQ(shader_of(shad[2]).rgb[0], 192);
  // Each geometry request comes right after its selection, with the current shader.
  EXPECT_EQ(codes(), (std::vector<std::string>{"crla", "shad", "crsh", "plgn", "shad", "crsh", "plgn", "shad",
                                               "crsh", "plgn"}));
  EXPECT_EQ(of("plgn")[0]->shader, -1);
}

// --- Polygons and faceting ---------------------------------------------------

TEST_F(DxfR12Output, PolygonsDropRepeatedPointsAndNeverRepeatTheFirst) {
  layers(1);
  // A SOLID lists its corners in a zigzag. The last two are swapped on output, so (0, 1) and (1,
  // 1) come out as (1, 1) and (0, 1) and the outline does not cross itself. A 3DLINE counts as a
  // closed outline even with its two points.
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
    requests.clear();
    settings.read_lines = c.lines;
    out(entity(c.type, c.in));
    std::vector<const received*> geo;
    // Gathering the three kinds of geometry catches a request of the wrong kind, or a second one,
    // as well as a missing one.
    for (const std::string code : {"plgn", "plin", "plyd"})
      for (const received* s : of(code)) geo.push_back(s);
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

TEST_F(DxfR12Output, ScaleZeroNeverRepeatsTheFirstPoint) {
  layers(1);
  // The corners differ in the drawing and coincide only after scaling, so repeated points have to
  // be looked for in the scaled coordinates.
  settings.scale = 0;
  out(entity(kw_3dface, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}));
  // Every corner lands on one point: nothing is left to draw.
  EXPECT_TRUE(of("plgn").empty());
}

TEST_F(DxfR12Output, LineWithThicknessIsOneQuadrilateral) {
  layers(1);
  settings.read_lines = 1;
  dxf_entity* e = entity(kw_line, {{0, 0, 0}, {4, 0, 0}});
  e->thickness = 2;
  out(e);
  ASSERT_EQ(of("plgn").size(), 1u);
  EXPECT_TRUE(of("plyd").empty());
  const auto& p = of("plgn")[0]->points;
  ASSERT_EQ(p.size(), 4u);
  // The outline runs along the line and comes back lifted by the thickness, so point 2 stands
  // above the end and point 3 above the start.
  expect_point(p[2], 4, 0, 2);
  expect_point(p[3], 0, 0, 2);
  // Along a given extrusion vector, as read.
  requests.clear();
  e = entity(kw_line, {{0, 0, 0}, {4, 0, 0}});
  e->thickness = 2;
  e->extrusion = {0, 1, 0};
  out(e);
  // For a LINE the extrusion only steers the thickness: (4, 0, 0) + 2 (0, 1, 0) = (4, 2, 0). Its
  // end points are not turned into the frame of that vector, which would have made x negative.
  expect_point(of("plgn")[0]->points[2], 4, 2, 0);
}

TEST_F(DxfR12Output, CircleArcAndTheirExtrusions) {
  layers(1);
  const double c10 = std::cos(10 * M_PI / 180), s10 = std::sin(10 * M_PI / 180);
  // A full circle has 32 pieces here, hence 33 points, and point 8 is a quarter turn on. With a
  // thickness there are two rings, 66 points, and one wall for each piece. An arc gets 16 pieces
  // however small its sweep, so 17 points cover the 20 degrees.
  struct {
    const char* what;
    int type;
    vec3 centre;
    double radius, start, end, thickness;
    const char* code;  // "" for nothing sent
    std::size_t points;
    qlong faces;                                  // of the "plyd"
    std::vector<std::pair<std::size_t, vec3>> at;  // points expected at these places
  } cases[] = {
      {"circle: 33 points, ending on its first up to rounding", kw_circle, {1, 2, 3}, 2, 0, 0, 0, "plin", 33, 0,
       {{0, {3, 2, 3}}, {8, {1, 4, 3}}, {32, {3, 2, 3}}}},
      {"circle with thickness: sides only, no caps", kw_circle, {0, 0, 0}, 1, 0, 0, 5, "plyd", 66, 32, {}},
      {"arc from 350 to 10 degrees sweeps 20 degrees through 0", kw_arc, {0, 0, 0}, 1, 350, 10, 0, "plin", 17, 0,
       {{0, {c10, -s10, 0}}, {16, {c10, s10, 0}}}},
      {"arc of equal angles collapses to one point, which draws nothing", kw_arc, {0, 0, 0}, 1, 45, 45, 0, "", 0, 0,
       {}},
  };
  for (const auto& c : cases) {
    requests.clear();
    dxf_entity* e = entity(c.type, {c.centre});
    e->radius = c.radius;
    e->start_angle = c.start;
    e->end_angle = c.end;
    e->thickness = c.thickness;
    out(e);
    // Requests for the selection of layer or shader may still go out in this case, so only the two
    // kinds of geometry are checked.
    if (!*c.code) {
      EXPECT_TRUE(requests.of("plin").empty() && requests.of("plyd").empty()) << c.what;
      continue;
    }
    // With a thickness the outline itself is not sent.
    if (c.thickness != 0) {
      EXPECT_TRUE(of("plin").empty()) << c.what;
    }
    ASSERT_EQ(of(c.code).size(), 1u) << c.what;
    const received* r = of(c.code)[0];
    ASSERT_EQ(r->points.size(), c.points) << c.what;
    if (c.faces) {
      EXPECT_EQ(face_count(r), c.faces) << c.what;
    }
    for (const auto& [k, want] : c.at) expect_point(r->points[k], want.x, want.y, want.z);
  }
}

TEST_F(DxfR12Output, SegmentsSettingIsClampedWhereverItIsRead) {
  layers(1);
  settings.segments = 1000;
  dxf_entity* c = entity(kw_circle, {{0, 0, 0}});
  c->radius = 1;
  out(c);
  // The 1000 segments are cut to 200, and the closing point makes 201.
  EXPECT_EQ(of("plin")[0]->points.size(), 201u);
}

TEST_F(DxfR12Output, SolidWithThicknessIsAClosedBox) {
  layers(1);
  dxf_entity* e = entity(kw_solid, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
  e->thickness = 1;
  out(e);
  EXPECT_TRUE(of("plgn").empty());
  ASSERT_EQ(of("plyd").size(), 1u);
  const received& s = *of("plyd")[0];
  EXPECT_EQ(s.points.size(), 8u);
  EXPECT_EQ(face_count(&s), 6);
  EXPECT_EQ(s.counts, (std::vector<qlong>{4, 4, 4, 4, 4, 4}));
  EXPECT_EQ(s.rings_per_face, (std::vector<qlong>(6, 1)));
  // Bottom ring then top ring: the top points run in reverse order.
  EXPECT_EQ(std::vector<qlong>(s.indices.begin(), s.indices.begin() + 8), (std::vector<qlong>{0, 1, 2, 3, 4, 5, 6, 7}));
  expect_point(s.points[7], 0, 0, 1);
  // Because the top ring runs backwards, point 7 - k stands above point k. The last wall therefore
  // joins 0 and 3 at the bottom with 4 and 7 at the top.
  EXPECT_EQ(std::vector<qlong>(s.indices.end() - 4, s.indices.end()), (std::vector<qlong>{0, 3, 4, 7}));
}

TEST_F(DxfR12Output, BulgeIsAHalfCircleAndGrowsTheArraySafely) {
  dxf_entity* e = new_entity_context();
  contexts.push_back(e);
  alloc_entity_arrays(e, 0, 0);  // room for 11 points only
  long cap = e->vertex_capacity;
  e->vertices[0] = {0, 0, 0};
  e->vertices[1] = {2, 0, 0};
  e->last_vertex = 1;
  // The arguments are the end index, the start index and the bulge. Sixteen pieces replace the
  // single segment, so the old end moves from index 1 to 16 and the array has to grow. A positive
  // bulge runs counterclockwise from (0, 0) to (2, 0), which takes the middle through (1, -1).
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
  // The start and end coincide, so there is no chord to build a circle on. The call moves
  // last_vertex from 32 to 33, the end point itself, and adds nothing between.
  bulge_to_arc(e, 33, 32, 0.5);
  EXPECT_EQ(e->last_vertex, 33);
}

// A 2D polyline carries its elevation in every vertex: its arcs stay at that
// height and end exactly on their vertices.
TEST_F(DxfR12Output, BulgeArcKeepsTheHeightOfItsSegment) {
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
  // The ends are compared exactly: they must be the vertices as given, since a sine or cosine
  // could miss them by a rounding error.
  EXPECT_EQ(e->vertices[0].y, 0);
  EXPECT_EQ(e->vertices[16].x, 2);
  EXPECT_EQ(e->vertices[16].y, 0);
}

TEST_F(DxfR12Output, GrowEntityKeepsRoomForThreeMore) {
  dxf_entity* e = new_entity_context();
  contexts.push_back(e);
  alloc_entity_arrays(e, reader_vertex_size, reader_face_size);
  // Both arrays get 11 places more than asked for: 400 and 200 are the sizes behind 411 and 211.
  EXPECT_EQ(e->vertex_capacity, 411);
  EXPECT_EQ(e->face_capacity, 211);
  for (long i = 0; i < 5000; ++i) {
    // Growing has to come before the writes below, which reach vertex i + 3 and face row i.
    grow_entity(e, i, i);
    ASSERT_GE(e->vertex_capacity, i + 4);
    ASSERT_GT(e->face_capacity, i);
    e->vertices[i + 3] = {double(i), 0, 0};  // the reader stores up to index + 3
    e->faces[i][3] = qlong(i);
  }
  // This value was written at i = 3999, long before the last growth, so it shows that growing
  // keeps the old contents.
  EXPECT_EQ(e->vertices[4002].x, 3999);
  // A size that cannot be met has to throw; a wrapped or failed allocation must not be written to.
  EXPECT_THROW(grow_entity(e, 1L << 40, -1), std::bad_alloc);
}

TEST_F(DxfR12Output, SkippedLayerSendsNothingAndLeavesTheMatrix) {
  layers(1);
  // A nonzero size switches progress reports on, so their absence below means something. The
  // extrusion would change the matrix if the entity were placed before its layer is checked.
  file_size = 100;
  dxf_entity* e = entity(kw_3dface, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, -1);
  e->extrusion = {0, 0, -1};
  out(e);
  EXPECT_TRUE(requests.empty());
  EXPECT_TRUE(requests.reports().empty());
  for (int i = 0; i < 16; ++i) EXPECT_EQ(current_matrix[i], i % 5 == 0 ? 1.0 : 0.0);
}

TEST_F(DxfR12Output, ProgressAfterEveryGeometryAndCancelStops) {
  check_rules = false;  // the second host never saw the layer and shaders defined
  layers(1);
  file_size = 100;  // no file read: position 0, so 0 percent
  out(entity(kw_3dface, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}));
  dxf_entity* c = entity(kw_circle, {{0, 0, 0}});
  c->radius = 1;
  c->thickness = 1;
  out(c);  // the deferred "plin" and the "plyd": two reports
  EXPECT_EQ(requests.reports().size(), 3u);
  testhost::options stop;
  // The first progress report is answered with 14, which makes the output throw. The exception has
  // to leave output_entity and reach the caller for the import to stop.
  stop.progress_answers[0] = 14;
  requests.reset(stop);
  EXPECT_THROW(out(entity(kw_3dface, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}})), plug_exception);
}

TEST_F(DxfR12Output, ScaleFlatlandAndObjectCoordinates) {
  layers(1);
  // The elevation is scaled along with the corners: 5 becomes 10 in the second case. In the third,
  // the frame for (0, 0, -1) has its x axis at (-1, 0, 0), so the corner (1, 0, 0) lands on x =
  // -1.
  struct {
    const char* what;
    double scale;
    long flatland;
    double elevation;
    vec3 extrusion;
    vec3 first;  // where the face's first corner (1, 0, 0) lands
  } cases[] = {
      {"scale 2; $FLATLAND 0 ignores the elevation", 2, 0, 5, {0, 0, 0}, {2, 0, 0}},
      {"scale 2; $FLATLAND 1 lifts by the elevation", 2, 1, 5, {0, 0, 0}, {2, 0, 10}},
      {"extrusion (0, 0, -1) mirrors x", 1, 0, 0, {0, 0, -1}, {-1, 0, 0}},
  };
  for (const auto& c : cases) {
    requests.clear();
    settings.scale = c.scale;
    flatland = c.flatland;
    dxf_entity* e = entity(kw_3dface, {{1, 0, 0}, {2, 0, 0}, {2, 1, 0}});
    e->elevation = c.elevation;
    e->extrusion = c.extrusion;
    out(e);
    ASSERT_EQ(of("plgn").size(), 1u) << c.what;
    expect_point(of("plgn")[0]->points[0], c.first.x, c.first.y, c.first.z);
    // The entity's frame is undone after it.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(current_matrix[i], i % 5 == 0 ? 1.0 : 0.0) << c.what;
  }
  flatland = 0;
}

TEST(DxfR12ArbitraryAxis, ExtrusionFrames) {
  // This test has no fixture, so it builds the table for the roots itself before the axes are
  // normalized.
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
  // The expected axis is (1, 0, -0.01) at unit length. Starting from world z instead would give
  // (0, 1, 0), a quarter turn away, so the choice at the 1/64 limit decides how a nearly flat
  // entity is turned. Normalizing also makes the length of n irrelevant.
  normalize(&want);
  expect_point(ax, want.x, want.y, want.z, 1e-7);
}

// --- Polylines ---------------------------------------------------------------

TEST_F(DxfR12Output, PlainAndClosedPolylines) {
  layers(1);
  std::vector<vec3> five = {{0, 0, 0}, {1, 0, 1}, {2, 1, 0}, {3, 0, 2}, {4, 4, 4}};
  // Flag 1 or the setting that closes polylines is enough to make a closed outline; flag 8 alone
  // leaves it open. Closing adds no point, so both kinds have five.
  struct {
    std::uint8_t flags;
    bool close_all;
    std::string code;
  } cases[] = {{0, false, "plin"}, {1, false, "plgn"}, {0, true, "plgn"}, {8, false, "plin"}};
  for (const auto& c : cases) {
    requests.clear();
    settings.close_polylines = c.close_all;
    dxf_entity* e = entity(kw_polyline, five);
    e->flags = c.flags;
    out(e);
    ASSERT_EQ(of(c.code).size(), 1u) << int(c.flags);
    EXPECT_EQ(of(c.code)[0]->points.size(), 5u);
  }
}

TEST_F(DxfR12Output, ClosedPolylineWithThicknessHasCapsWithoutRepeats) {
  layers(1);
  dxf_entity* e = entity(kw_polyline, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  e->flags = 1;
  e->thickness = 3;
  out(e);
  EXPECT_TRUE(of("plgn").empty());
  ASSERT_EQ(of("plyd").size(), 1u);
  const received& s = *of("plyd")[0];
  EXPECT_EQ(s.points.size(), 8u);
  // Four walls and two caps, each with four corners. The closed outline itself is not sent as a
  // polygon as well.
  EXPECT_EQ(s.counts, (std::vector<qlong>{4, 4, 4, 4, 4, 4}));
  // No ring names a point twice.
  std::size_t at = 0;
  for (qlong n : s.counts) {
    std::vector<qlong> ring(s.indices.begin() + at, s.indices.begin() + at + n);
    // Sorting brings equal indices together, so a repeat is found anywhere in the ring and not
    // only between neighbours. The ring is a copy, so the request stays as received.
    std::sort(ring.begin(), ring.end());
    EXPECT_EQ(std::adjacent_find(ring.begin(), ring.end()), ring.end());
    at += std::size_t(n);
  }
}

TEST_F(DxfR12Output, WidePolylineOutlines) {
  layers(1);
  // The outline lies half the width to each side. It follows the right side forward and the left
  // side back, so with n vertices the partner of point k is 2n - 1 - k. At the corner (10, 0) of
  // the second case these are point 1 at (11, -1) and point 4 at (9, 1).
  struct {
    const char* what;
    std::vector<vec3> points;
    double start_width, end_width;
    const char* code;  // "" for nothing sent
    std::size_t count;
    std::vector<std::pair<std::size_t, vec3>> at;
  } cases[] = {
      {"one segment of width 2: a rectangle", {{0, 0, 0}, {10, 0, 0}}, 2, 2, "plgn", 4,
       {{0, {0, -1, 0}}, {1, {10, -1, 0}}, {2, {10, 1, 0}}, {3, {0, 1, 0}}}},
      {"a right-angle corner: outer and inner mitre", {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, 2, 2, "plgn", 6,
       {{1, {11, -1, 0}}, {4, {9, 1, 0}}}},
      {"different start and end widths: sent thin", {{0, 0, 0}, {10, 0, 0}}, 1, 2, "plin", 2, {}},
      {"a single wide vertex has no outline", {{0, 0, 0}}, 2, 2, "", 0, {}},
  };
  for (const auto& c : cases) {
    requests.clear();
    dxf_entity* e = entity(kw_polyline, c.points);
    e->start_width = c.start_width;
    e->end_width = c.end_width;
    out(e);
    if (!*c.code) {
      // For this entity not even a layer or shader selection goes out, so the whole list has to be
      // empty.
      EXPECT_TRUE(requests.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(of(c.code).size(), 1u) << c.what;
    const auto& p = of(c.code)[0]->points;
    ASSERT_EQ(p.size(), c.count) << c.what;
    for (const auto& [k, want] : c.at) expect_point(p[k], want.x, want.y, want.z);
  }
}

TEST_F(DxfR12Output, PolygonMeshes) {
  layers(1);
  // An open 3 x 4 mesh has 2 x 3 = 6 faces, and closing it in M adds a row of 3. With 9 vertices
  // read, the third row has one vertex: the faces that need the rest of it are dropped, the
  // closing row included, which leaves 3 faces on 8 points.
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
    requests.clear();
    std::vector<vec3> pts;
    for (long i = 0; i < c.read; ++i) pts.push_back({double(i % 4), double(i / 4), 0});
    dxf_entity* e = entity(kw_polyline, pts);
    e->flags = c.flags;
    e->mesh_m = std::int16_t(c.m);
    e->mesh_n = std::int16_t(c.n);
    out(e);
    // Both 0 and -1 in the table mean that no polyhedron may be sent.
    if (c.faces <= 0) {
      EXPECT_TRUE(of("plyd").empty()) << c.what;
      continue;
    }
    ASSERT_EQ(of("plyd").size(), 1u) << c.what;
    EXPECT_EQ(face_count(of("plyd")[0]), c.faces) << c.what;
    EXPECT_EQ(qlong(of("plyd")[0]->points.size()), c.points) << c.what;
  }
}

TEST_F(DxfR12Output, MeshMergesEqualPointsAndDropsDegenerateFaces) {
  layers(1);
  // A 2 x 3 mesh whose first row is one point (a pole): its faces are triangles.
  dxf_entity* e = entity(kw_polyline, {{0, 0, 5}, {0, 0, 5}, {0, 0, 5}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}});
  e->flags = 16;
  e->mesh_m = 2;
  e->mesh_n = 3;
  out(e);
  const received& s = *of("plyd")[0];
  // The three equal points of the first row become one, so four remain. Each quadrilateral loses
  // one corner and is sent as a triangle.
  EXPECT_EQ(s.points.size(), 4u);
  EXPECT_EQ(s.counts, (std::vector<qlong>{3, 3}));
}

TEST_F(DxfR12Output, PolyfaceMeshes) {
  layers(1);
  // Four points, then the place of the last face record.
  std::vector<vec3> pts = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}};
  // A row holds point numbers counting from 1, with 0 for an unused corner, and the sign does not
  // affect which point is meant. Numbers 1 to 4 are valid here, as the fifth point only marks the
  // place of a face record. A bad number drops its whole face, and points that no remaining face
  // uses are not sent.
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
    requests.clear();
    settings.close_polylines = c.close_all;
    dxf_entity* e = entity(kw_polyline, pts);
    e->flags = 64;
    e->last_vertex = 4;
    for (std::size_t i = 0; i < c.rows.size(); ++i)
      for (int k = 0; k < 4; ++k) e->faces[i][k] = c.rows[i][k];
    // last_face is the index of the last row and not a count, so one row gives 0.
    e->last_face = long(c.rows.size()) - 1;
    out(e);
    if (c.rings.empty()) {
      EXPECT_TRUE(of("plyd").empty()) << c.what;
      continue;
    }
    ASSERT_EQ(of("plyd").size(), 1u) << c.what;
    EXPECT_EQ(of("plyd")[0]->counts, c.rings) << c.what;
    EXPECT_EQ(qlong(of("plyd")[0]->points.size()), c.points) << c.what;
  }
  settings.close_polylines = 0;
}


// Entities with arbitrary flags, sizes, face numbers and coordinates, as a
// damaged file may leave them: every request stays inside its arrays (the
// fake request function checks every index) and nothing reads beyond the
// context (AddressSanitizer).
TEST_F(DxfR12Output, ArbitraryEntitiesStayInBounds) {
  layers(3);
  // The fixed seed gives the same entities on each run, so a failure can be repeated. The
  // generator must not start at 0, because shifts and exclusive ors would keep it there.
  std::uint64_t seed = 0x9E3779B97F4A7C15ull;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  // The list holds values that break ordinary arithmetic: 1e308 overflows when doubled, 1e-310 is
  // below the normal range, and NaN compares unequal even to itself.
  const double odd_values[] = {0.0, -0.0, 1.0, -1.0, 1e308, -1e308, 1e-310, NAN, INFINITY, 3.5};
  auto value = [&] { return (next() % 4 == 0) ? odd_values[next() % 10] : double(next() % 21) - 10.0; };
  const int types[] = {kw_line, kw_circle, kw_arc, kw_solid, kw_polyline, kw_3dline, kw_3dface, kw_point};
  settings.read_lines = 1;
  for (int round = 0; round < 3000; ++round) {
    requests.clear();
    std::vector<vec3> pts(std::size_t(1 + next() % 40));
    for (auto& p : pts) p = {value(), value(), (next() % 2) ? 0.0 : value()};
    // The layer runs from -1 to 2: three defined layers, and -1 for an entity to be skipped.
    dxf_entity* e = entity(types[next() % 8], pts, qlong(next() % 4) - 1);
    e->flags = std::uint8_t(next());
    // The sizes run from -2 to 9, so their product may well exceed the points present, and it may
    // be zero or negative.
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
    // Up to 30 face rows are filled, well within the 200 that entity() asks for. Their numbers run
    // from -5 to 44 and so include 0, negative ones and ones beyond the last point.
    e->last_face = long(next() % 30);
    for (long i = 0; i <= e->last_face; ++i)
      for (int k = 0; k < 4; ++k) e->faces[i][k] = qlong(next() % 50) - 5;
    settings.close_polylines = next() % 2;
    // The range starts at 0, so the faceting also has to cope with a setting that gives no
    // segments at all.
    settings.segments = std::int16_t(next() % 120);
    out(e);
    for (std::size_t k = 0; k < requests.size(); ++k) {
      const received& r = requests[k];
      if (r.code == "plgn" && r.points.size() >= 2) {
        const auto &a = r.points.front(), &b = r.points.back();
        EXPECT_FALSE(a.x == b.x && a.y == b.y && a.z == b.z);
      }
    }
    // The arrays are released in each round to keep 3000 entities from piling up in memory.
    // TearDown calls the same function on these entities again, so it has to accept arrays that
    // are already freed.
    free_entity_arrays(e);
  }
}

}  // namespace
