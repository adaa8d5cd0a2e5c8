// What the exporter sends for the entities of an object, read from fixture
// files in both byte orders: faces with holes, polylines, meshes, the rules
// for degenerate rings, undefined shaders, and hostile indices and lists.
#include "vmd_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace {

using namespace vmd_test;

vmd_file one_object(const object& o, int shaders = 2) {
  vmd_file f;
  f.extras = false;
  for (int i = 0; i < shaders; ++i) f.shaders.push_back(plain_shader("s" + std::to_string(i)));
  f.objects.push_back(o);
  return f;
}

// Both orders, no breach of the sending rules; the little-endian outcome.
outcome convert(const object& o, int shaders = 2, const testhost::options& opts = {}) {
  std::string difference;
  outcome r = run_both(one_object(o, shaders), &difference, opts);
  EXPECT_EQ(difference, "");
  EXPECT_TRUE(r.result.breaches.empty()) << r.result.breaches[0];
  return r;
}

std::vector<std::string> geometry(const outcome& r) {
  std::vector<std::string> out;
  for (const std::string& c : r.codes)
    if (c == "gpgn" || c == "plin" || c == "plsm" || c == "plyd") out.push_back(c);
  return out;
}

TEST(VmdExporter, quadrilateral_of_five_items) {
  object o;
  square(o, 0, 0, 0, 1);
  const outcome r = convert(o);
  ASSERT_EQ(r.result.of("gpgn").size(), 1u);
  const auto& g = *r.result.of("gpgn")[0];
  EXPECT_EQ(g.counts, (std::vector<qlong>{4}));
  EXPECT_EQ(g.points.size(), 4u);
  EXPECT_EQ(g.shader, 1);
  EXPECT_EQ(g.as<holed_polygon_record>().flags, 1);
}

TEST(VmdExporter, holes_and_degenerate_rings) {
  object o;
  std::vector<std::uint32_t> v;
  for (int i = 0; i < 12; ++i) v.push_back(o.vertex_at(i, i * i, 0));
  auto ring = [&](std::initializer_list<int> ids) {
    std::vector<item> items;
    for (int id : ids) items.push_back({0, v[std::size_t(id)]});
    return items;
  };
  // Outline, a hole, an empty ring, a ring of two items (one point), a hole
  // whose trailing items repeat its first point.
  o.entities.face(o.lists.rings({ring({0, 1, 2, 3, 0}), ring({4, 5, 6, 4}), {}, ring({7, 8}),
                                 ring({8, 9, 10, 8, 8, 8})}));
  // An outline of two points: the face is not sent at all.
  o.entities.face(o.lists.rings({ring({0, 1, 0}), ring({4, 5, 6, 4})}));
  // A one-ring face of no items.
  o.entities.face(o.lists.ring({}));
  const outcome r = convert(o);
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(r.result.of("gpgn").size(), 1u);
  EXPECT_EQ(r.result.of("gpgn")[0]->counts, (std::vector<qlong>{4, 3, 3}));
  EXPECT_EQ(r.result.progress, (std::vector<qlong>{1, 2, 3, 100}));
}

TEST(VmdExporter, polylines_of_several_rings) {
  object o;
  for (int i = 0; i < 6; ++i) o.vertex_at(i, 0, 0);
  o.entities.face(o.lists.rings({{{0, 0}, {0, 1}, {0, 2}}, {{0, 3}, {0, 4}, {0, 5}}}), 0, 0x01);
  o.entities.entity(3, 0, 1, o.lists.ring({{0, 5}, {0, 4}, {0, 3}}), seq().u32(0));
  o.entities.face(o.lists.ring({{0, 0}, {0, 1}}), 0, 0x01);  // a single point: nothing
  const outcome r = convert(o);
  const auto lines = r.result.of("plin");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]->points.size(), 4u);
  EXPECT_EQ(lines[0]->points[2].x, 3);
  EXPECT_EQ(lines[1]->points.size(), 2u);
  EXPECT_EQ(lines[1]->shader, 1);
}

// Two quadrilaterals sharing an edge: the shared vertices are sent once.
TEST(VmdExporter, mesh_shares_vertices_and_numbers_each_mesh_from_zero) {
  object o;
  const std::uint32_t a = o.vertex_at(0, 0, 0), b = o.vertex_at(1, 0, 0), c = o.vertex_at(1, 1, 0),
                      d = o.vertex_at(0, 1, 0), e = o.vertex_at(2, 0, 0), f = o.vertex_at(2, 1, 0);
  const std::uint32_t left = o.entities.face(o.lists.ring({{0, a}, {0, b}, {0, c}, {0, d}, {0, a}}), 0, 0x10);
  const std::uint32_t right = o.entities.face(o.lists.ring({{0, b}, {0, e}, {0, f}, {0, c}, {0, b}}), 1, 0x10);
  const std::uint32_t outline = o.entities.face(o.lists.ring({{0, a}, {0, e}, {0, a}}), 0, 0x11);
  o.entities.group(13, o.lists.children({left, right, outline}));
  o.entities.group(9, o.lists.children({right}));
  const outcome r = convert(o);
  EXPECT_EQ(geometry(r), (std::vector<std::string>{"plsm", "plyd", "plsm", "plyd"}));
  const auto meshes = r.result.of("plyd");
  ASSERT_EQ(meshes.size(), 2u);
  EXPECT_EQ(meshes[0]->points.size(), 6u);
  EXPECT_EQ(meshes[0]->indices, (std::vector<qlong>{0, 1, 2, 3, 1, 4, 5, 2}));
  EXPECT_EQ(meshes[0]->face_shaders, (std::vector<qlong>{0, 1}));
  EXPECT_EQ(meshes[1]->indices, (std::vector<qlong>{0, 1, 2, 3}));
  EXPECT_EQ(meshes[1]->points[0].x, 1);
  EXPECT_EQ(r.result.of("plsm")[0]->face_flags, (std::vector<unsigned char>{1, 1}));
}

// Marks of 0x80 stored in the file's vertex flags, and output indices
// stored with them, never reach the host.
TEST(VmdExporter, vertex_marks_from_the_file_are_ignored) {
  object o;
  for (int i = 0; i < 4; ++i) o.vertex_at(i, 1, 0, 0x80 | 0x08);
  const std::uint32_t face = o.entities.face(o.lists.ring({{0, 3}, {0, 2}, {0, 1}, {0, 0}, {0, 3}}), 0, 0x10);
  o.entities.group(13, o.lists.children({face}));
  o.blocks[5] = seq();
  for (int i = 0; i < 4; ++i) o.blocks[5].point(i, 1, 0).u32(1000 + i).u8(0).u8(0x88).u8(0).u8(0);
  const outcome r = convert(o);
  ASSERT_EQ(r.result.of("plyd").size(), 1u);
  EXPECT_EQ(r.result.of("plyd")[0]->indices, (std::vector<qlong>{0, 1, 2, 3}));
}

TEST(VmdExporter, empty_meshes_send_nothing) {
  object o;
  o.vertex_at(0, 0, 0);
  const std::uint32_t empty_face = o.entities.face(o.lists.ring({}), 0, 0x10);
  o.entities.group(13, o.lists.children({}));
  o.entities.group(13, o.lists.children({empty_face}));
  o.entities.group(10, o.lists.children({empty_face}));
  const outcome r = convert(o);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(geometry(r).empty());
  EXPECT_EQ(r.result.progress.size(), 4u);  // three visits, then 100
}

// A shader byte beyond the shaders the document defined: the current shader.
TEST(VmdExporter, undefined_shaders) {
  object o;
  square(o, 0, 0, 0, 5);
  const std::uint32_t f1 = square(o, 0, 0, 1, 0, 0x10), f2 = square(o, 0, 0, 2, 200, 0x10);
  o.entities.group(13, o.lists.children({f1, f2}));
  const outcome r = convert(o, 2);
  EXPECT_EQ(r.result.of("gpgn")[0]->shader, -1);
  ASSERT_EQ(r.result.of("plyd").size(), 1u);
  EXPECT_TRUE(r.result.of("plyd")[0]->face_shaders.empty());  // NULL: every face the current shader
  const outcome none = convert(o, 0);
  EXPECT_EQ(none.result.of("gpgn")[0]->shader, -1);
}

TEST(VmdExporter, sub_entities_before_their_mesh) {
  object o;
  const std::uint32_t top = square(o, 0, 0, 5, 0, 0x10);
  const std::uint32_t side = square(o, 0, 0, 6, 0, 0x10);
  const std::uint32_t children = o.lists.children({side});
  o.entities.entity(4, 0, 0, children, seq().u32(side).u32(top));
  // A revolution: the profile first when the turn is partial.
  seq partial;
  partial.u32(top).point(0, 0, 0).point(0, 0, 1).f64(3.0).u16(0).u16(0);
  o.entities.entity(6, 0, 0, children, partial);
  seq full;
  full.u32(top).point(0, 0, 0).point(0, 0, 1).f64(6.2822).u16(0).u16(0);
  o.entities.entity(6, 0, 0, children, full);
  o.entities.entity(20, 0, 0, children, seq().u32(children));
  o.entities.entity(11, 0, 0, 0);
  const outcome r = convert(o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(geometry(r), (std::vector<std::string>{"gpgn", "plsm", "plyd", "gpgn", "plsm", "plyd", "plsm", "plyd",
                                                   "plsm", "plyd"}));
  EXPECT_EQ(r.result.progress.size(), 8u);  // 4, its sub-entity, 6, its profile, 6, 20, 11, then 100
}

TEST(VmdExporter, refused_plsm_suppresses_its_plyd) {
  object o;
  const std::uint32_t f = square(o, 0, 0, 0, 0, 0x10);
  o.entities.group(13, o.lists.children({f}));
  square(o, 0, 0, 1);
  testhost::options opts;
  opts.request_answers["plsm"][1] = 2;
  const outcome r = convert(o, 1, opts);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(geometry(r), (std::vector<std::string>{"plsm"}));
}

// Any non-zero answer stops, one whose low 16 bits are 0 too.
TEST(VmdExporter, answers_are_not_cut_to_16_bits) {
  object o;
  square(o, 0, 0, 0);
  square(o, 0, 0, 1);
  testhost::options opts;
  opts.request_answers["gpgn"][1] = 0x10000;
  const outcome r = convert(o, 1, opts);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.result.of("gpgn").size(), 1u);
}

TEST(VmdExporter, unconverted_types_stop_with_3) {
  for (unsigned type : {0u, 8u, 14u, 15u, 17u}) {
    object o;
    square(o, 0, 0, 0);
    o.entities.entity(type, 0, 0, 0);
    square(o, 0, 0, 1);
    const outcome r = convert(o);
    EXPECT_EQ(r.status, 3) << type;
    EXPECT_EQ(geometry(r), (std::vector<std::string>{"gpgn"})) << type;
  }
  // A type without a size ends the walk before its entity.
  object o;
  square(o, 0, 0, 0);
  o.entities.entity(7, 0, 0, 0, seq(), 16);
  EXPECT_EQ(convert(o).status, 3);
}

// Indices taken from the file are checked: a bad one ends the conversion
// with 3 and nothing wrong is sent.
TEST(VmdExporter, hostile_indices) {
  struct row {
    const char* what;
    void (*build)(object&);
  };
  const row rows[] = {
      {"vertex", [](object& o) { o.entities.face(o.lists.ring({{0, 0}, {0, 1}, {0, 99}, {0, 0}})); }},
      {"list", [](object& o) { o.entities.face(5000); }},
      {"list past the block", [](object& o) { o.entities.face(o.lists.words() - 1); }},
      {"child entity", [](object& o) { o.entities.group(13, o.lists.children({4000})); }},
      {"child inside an entity", [](object& o) { o.entities.group(13, o.lists.children({1})); }},
      {"mesh face", [](object& o) { o.entities.group(10, o.lists.children({77})); }},
      {"ring count", [](object& o) {
         o.lists.s.u16(2).u8(0).u8(1).u32(0).u32(1000).u16(0).u16(0);
         o.entities.face(o.lists.words() - 4);
       }},
      {"sub-entity", [](object& o) { o.entities.entity(4, 0, 0, o.lists.children({}), seq().u32(0).u32(999)); }},
      {"cycle", [](object& o) { o.entities.group(13, o.entities.words() == 0 ? o.lists.children({0}) : 0); }},
  };
  for (const row& r : rows) {
    object o;
    for (int i = 0; i < 3; ++i) o.vertex_at(i, 0, 0);
    r.build(o);
    const outcome got = convert(o);
    EXPECT_EQ(got.status, 3) << r.what;
    EXPECT_TRUE(geometry(got).empty()) << r.what;
  }
}

// Child lists that share one another grow the work of a walk exponentially
// in their depth; the walk's budget ends it with 3, quickly.
TEST(VmdExporter, shared_child_lists_cannot_run_away) {
  object o;
  const std::uint32_t leaf = square(o, 0, 0, 0, 0, 0x10);
  // Level 0 is a mesh of 50 faces; every level above visits its 50
  // children, all the one group below.
  std::uint32_t below = leaf;
  for (int level = 0; level < 20; ++level) {
    const std::uint32_t list = o.lists.children(std::vector<std::uint32_t>(50, below));
    below = o.entities.group(13, list, level < 19 ? 0x10 : 0);
  }
  const auto start = std::chrono::steady_clock::now();
  const outcome r = convert(o);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(r.status, 3);
  EXPECT_GT(r.result.of("plyd").size(), 0u);
  EXPECT_LT(r.result.of("plyd").size(), 200u);
}

// Progress counts every visited entity modulo 100, then 100.
TEST(VmdExporter, progress_wraps_at_100) {
  object o;
  for (int i = 0; i < 101; ++i) square(o, i, 0, 0);
  const outcome r = convert(o, 1);
  ASSERT_EQ(r.result.progress.size(), 102u);
  EXPECT_EQ(r.result.progress[98], 99);
  EXPECT_EQ(r.result.progress[99], 0);
  EXPECT_EQ(r.result.progress[100], 1);
  EXPECT_EQ(r.result.progress[101], 100);
}

TEST(VmdExporter, layers_for_every_object_visible_or_not) {
  vmd_file f;
  f.extras = false;
  for (int i = 0; i < 3; ++i) {
    object o;
    o.name = i == 2 ? std::string(24, 'x') : "layer " + std::to_string(i);
    o.descriptor_flags = i == 1 ? 0 : 0x04;
    o.rgb[0] = 0;
    o.rgb[1] = 32768;
    o.rgb[2] = 65535;
    square(o, 0, 0, i);
    f.objects.push_back(o);
  }
  std::string difference;
  const outcome r = run_both(f, &difference);
  EXPECT_EQ(difference, "");
  EXPECT_EQ(r.codes, (std::vector<std::string>{"laye", "crla", "gpgn", "laye", "crla", "laye", "crla", "gpgn"}));
  const auto layers = r.result.of("laye");
  EXPECT_EQ(layers[2]->name, std::string(23, 'x'));
  const auto& rec = layers[0]->as<layer_record>();
  EXPECT_EQ(std::vector<int>(rec.rgb, rec.rgb + 3), (std::vector<int>{0, 127, 255}));
  EXPECT_EQ(r.result.of("crla")[2]->index, 2);
  testhost::options opts;
  opts.request_answers["laye"][2] = 4;
  const outcome refused = run(f.write(false), opts);
  EXPECT_EQ(refused.codes, (std::vector<std::string>{"laye", "crla", "gpgn", "laye"}));
}

bool every_number_finite(const outcome& r) {
  for (const auto& q : r.result.requests)
    for (const auto& p : q.points)
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
  for (const auto* c : r.result.of("came")) {
    const camera_record& k = c->as<camera_record>();
    if (!std::isfinite(k.roll) || !std::isfinite(k.lens) || !std::isfinite(k.eye.x + k.target.y + k.up.z)) return false;
  }
  for (const auto* l : r.result.of("ligh")) {
    const light_record& k = l->as<light_record>();
    if (!std::isfinite(k.cone_angle + k.cone_cos + k.param + k.intensity + k.range_a + k.range_b + k.point_a.x +
                       k.point_b.y + k.point_c.z))
      return false;
  }
  return true;
}

// A face, polyline or mesh with a NaN or infinite vertex is not sent (a mesh
// neither its plsm); the entities beside it are, and the import ends with 0.
TEST(VmdExporter, entities_with_a_non_finite_vertex_are_not_sent) {
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  for (double bad : {nan, inf, -inf}) {
    object o;
    square(o, 0, 0, 0, 1);
    o.vertices[2].y = bad;  // the first square
    square(o, 5, 5, 5, 1);
    // An outline over a bad vertex, and a mesh whose hidden face uses one.
    const std::uint32_t p = o.vertex_at(9, 9, 9), q = o.vertex_at(8, bad, 8), r = o.vertex_at(7, 7, 7);
    o.entities.face(o.lists.ring({{0, p}, {0, q}, {0, r}, {0, p}}), 0, 0x01);
    const std::uint32_t a = o.vertex_at(0, 0, 1), b = o.vertex_at(1, 0, 1), c = o.vertex_at(1, 1, bad);
    const std::uint32_t hidden = o.entities.face(o.lists.ring({{0, a}, {0, b}, {0, c}, {0, a}}), 0, 0x10);
    o.entities.group(13, o.lists.children({hidden}));
    const outcome got = convert(o);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(geometry(got), (std::vector<std::string>{"gpgn"})) << bad;
    EXPECT_TRUE(every_number_finite(got));
  }
}

// A light or camera with a NaN or infinite number is not sent (a light
// neither its "mlgt"); the others are.
TEST(VmdExporter, lights_and_cameras_with_non_finite_numbers_are_not_sent) {
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  const light good_light{2, "sun", {1, 0.5, 0}, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {30, 0.8, 1, 2, 3, 4}, 1, 1};
  const camera good_camera{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 50, "front", {1, 0, 1}};
  std::vector<light> lights;
  for (int field = 0; field < 4; ++field) {
    light l = good_light;
    if (field == 0) l.rgb[1] = nan;
    if (field == 1) l.b[2] = inf;
    if (field == 2) l.values[3] = -inf;
    if (field == 3) l.values[5] = nan;
    lights.push_back(l);
  }
  lights.push_back(good_light);
  std::vector<camera> cameras;
  for (int field = 0; field < 3; ++field) {
    camera c = good_camera;
    if (field == 0) c.eye[0] = inf;
    if (field == 1) c.up[2] = nan;
    if (field == 2) c.lens = inf;
    cameras.push_back(c);
  }
  cameras.push_back(good_camera);
  vmd_file f = one_object(object{});
  f.extras = true;
  f.lights = lights;
  f.cameras = cameras;
  std::string difference;
  const outcome got = run_both(f, &difference);
  EXPECT_EQ(difference, "");
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.result.of("ligh").size(), 1u);
  EXPECT_EQ(got.result.of("mlgt").size(), 1u);
  EXPECT_EQ(got.result.of("came").size(), 1u);
  EXPECT_TRUE(every_number_finite(got));
  EXPECT_TRUE(got.result.breaches.empty());
}

}  // namespace
