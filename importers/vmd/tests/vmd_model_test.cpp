// The vector and matrix library, the object view's questions, the camera
// conversion and the model walker's own dispatch.
#include "vmd_run.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace vmd_test;
using namespace vmd;

// Compared exactly with EXPECT_EQ below, so the literal has to round to the same double that
// clamped_acos returns.
const double pi = 3.141592653589793;

TEST(VmdMath, vectors) {
  // Cosines this close to 1 or -1 snap to the end of the range: the true arc cosine of 0.99996 is
  // about 0.0089, yet exactly 0 is expected. Values beyond 1 give 0 too, not NaN.
  EXPECT_EQ(clamped_acos(0.99996), 0.0);
  EXPECT_EQ(clamped_acos(-0.99996), pi);
  EXPECT_EQ(clamped_acos(1.5), 0.0);
  EXPECT_NEAR(clamped_acos(0.5), pi / 3, 1e-12);
  vector3 small{0.001, 0, 0};
  vector_normalize(small);
  // A vector as short as 0.001 stays as it is instead of being scaled to length 1, so callers
  // cannot count on a unit vector afterwards.
  EXPECT_EQ(small.x, 0.001);
  vector3 v{3, 0, 4};
  vector_normalize(v);
  EXPECT_DOUBLE_EQ(v.x, 0.6);
  EXPECT_DOUBLE_EQ(vector_length(v), 1.0);
  // A zero vector has no direction; its cosine is defined as 1, which reads as parallel rather
  // than perpendicular.
  EXPECT_EQ(vector_cosine(vector3{0, 0, 0}, vector3{1, 0, 0}), 1.0);
  EXPECT_DOUBLE_EQ(vector_cosine(vector3{1, 0, 0}, vector3{0, 2, 0}), 0.0);
  vector3 c;
  vector_cross(c, vector3{1, 0, 0}, vector3{0, 1, 0});
  EXPECT_EQ(c.z, 1.0);
  vector_set(c, 1, 2, 3);
  EXPECT_EQ(vector_dot(c, c), 14.0);
}

TEST(VmdMath, matrices) {
  matrix4 a, b, t, out;
  for (int i = 0; i < 16; ++i) a.m[i] = i + 1;
  matrix_identity(b);
  matrix_multiply(a, b, out);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(out.m[i], a.m[i]);
  matrix_transpose(a, t);
  // Storage is row by row: element 1 of the transpose is element 4 of a, which holds 5.
  EXPECT_EQ(t.m[1], 5.0);
  EXPECT_EQ(t.m[4], 2.0);
  matrix_multiply(a, t, out);
  EXPECT_EQ(out.m[0], 1 + 4 + 9 + 16.0);  // row 0 . row 0
  matrix_translation(t, 1, 2, 3);
  const double p[4] = {1, 1, 1, 1};
  double q[4];
  matrix_apply(q, p, t);
  // Points are column vectors, and the translation sits in the last column: 1 + 1 = 2 for x, 1 + 3
  // = 4 for z.
  EXPECT_EQ(q[0], 2.0);
  EXPECT_EQ(q[2], 4.0);
  EXPECT_EQ(q[3], 1.0);
  matrix_identity(b);
  matrix_pretranslate(5, 0, 0, b);
  matrix_apply(q, p, b);
  EXPECT_EQ(q[0], 6.0);
  matrix_copy(out, a);
  matrix_premultiply(t, out);  // translation x a
  // Row 0 of the translation is (1, 0, 0, 1), so the result is row 0 plus row 3 of a: 1 + 13 = 14.
  // With the factors swapped, element 0 would stay 1.
  EXPECT_EQ(out.m[0], a.m[0] + 1 * a.m[12]);
}

TEST(VmdCamera, roll) {
  struct row {
    vector3 up;
    double roll;
  };
  // Roll is reported from 0 up to a full turn, never negative here: an up vector leaning 45
  // degrees towards +x gives 7 pi / 4 rather than -pi / 4, and one leaning towards -x gives pi /
  // 4.
  for (const row& r : {row{{0, 0, 1}, 0}, row{{1, 0, 1}, 7 * pi / 4}, row{{-1, 0, 1}, pi / 4}})
    EXPECT_NEAR(camera_roll(vector3{0, 0, 0}, vector3{0, 1, 0}, r.up), r.roll, 1e-9) << r.up.x;
  // An up vector along the viewing direction: s = (1, 0, 0).
  const matrix4 view = camera_view_matrix(vector3{0, 0, 0}, vector3{0, 0, 5}, vector3{0, 0, 1});
  EXPECT_EQ(view.m[0], 1.0);
  EXPECT_EQ(view.m[1], 0.0);
  EXPECT_EQ(view.m[2], 0.0);
  const matrix4 moved = camera_view_matrix(vector3{1, 2, 3}, vector3{1, 3, 3}, vector3{0, 0, 1});
  EXPECT_DOUBLE_EQ(moved.m[3], -1.0);  // s . -eye with s = (1, 0, 0)
}

TEST(VmdExporterValues, conversions) {
  // Conversions cut off the fraction: 50 percent is 127.5 and becomes 127.
  EXPECT_EQ(percent_to_byte(50), 127);
  EXPECT_EQ(percent_to_byte(100), 255);
  EXPECT_EQ(percent_to_byte(0), 0);
  EXPECT_EQ(percent_to_byte(-50), 129);  // low 8 bits of -127
  EXPECT_EQ(colour_to_byte(65535), 255);
  // 32768 * 255 / 65535 is about 127.502, hence 127; keeping just the high byte would give 128.
  EXPECT_EQ(colour_to_byte(32768), 127);
  EXPECT_EQ(fraction_to_byte(1.0), 255);
  EXPECT_EQ(fraction_to_byte(0.5), 127);
  // NaN and values far too large for an integer give 0, while a moderate excess such as 2.0 wraps
  // round instead of stopping at 255.
  EXPECT_EQ(fraction_to_byte(std::nan("")), 0);
  EXPECT_EQ(fraction_to_byte(1e300), 0);
  EXPECT_EQ(fraction_to_byte(2.0), 254);  // 510 & 255
  char field[24];
  const std::uint8_t long_name[24] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l',
                                      'm', 'n', 'o', 'p', 'q', 'r', 's', 't', 'u', 'v', 'w', 'x'};
  // The source fills all 24 bytes without a terminator. The copy keeps 23 characters and drops the
  // final x, so that the field ends with a zero.
  copy_text24(field, long_name);
  EXPECT_EQ(std::string(field), "abcdefghijklmnopqrstuvw");
}

TEST(VmdView, questions) {
  object o;
  const std::uint32_t v0 = o.vertex_at(0, 0, 2, 0x08), v1 = o.vertex_at(1, 0, 2, 0x08), v2 = o.vertex_at(1, 1, 2, 0x08);
  const std::uint32_t v3 = o.vertex_at(5, 5, 5);
  const std::uint32_t flagged = o.entities.face(o.lists.ring({{0, v0}, {0, v1}, {0, v2}, {0, v0}}), 0, 0, 0, 0, 4);
  const std::uint32_t zero = o.entities.face(o.lists.ring({{0, v3}, {0, v1}, {0, v2}}), 0, 0, 0, 0, 0);
  const std::uint32_t outline = o.entities.face(o.lists.ring({{0, v3}, {0, v1}}), 0, 0x01);
  // Builds a type 6 entity turning a profile about the axis from (0, 0, axis_z) to (1, 1, axis_z).
  // The flagged profile lies at z = 2, so axis_z alone decides whether the axis is in its plane.
  auto revolution = [&](std::uint32_t profile, double angle, double axis_z, unsigned flag) {
    seq f;
    f.u32(profile).point(0, 0, axis_z).point(1, 1, axis_z).f64(angle).u16(0).u16(flag);
    return o.entities.entity(6, 0, 0, 0, f);
  };
  // A full turn is about 6.28319. 6.2822 falls short by less than 0.001 and counts as full; 6.28
  // falls short by about 0.003 and counts as partial.
  const std::uint32_t near_full = revolution(flagged, 6.2822, 2, 0), partial = revolution(flagged, 6.28, 2, 1),
                      off_plane = revolution(flagged, 1, 3, 0), of_outline = revolution(outline, 1, 2, 0),
                      unflagged = revolution(zero, 1, 5, 0);
  auto object = make_object(o);
  object_view view(*object);
  EXPECT_FALSE(view.is_partial_revolution(near_full));
  EXPECT_TRUE(view.is_partial_revolution(partial));
  // An angle of 1 is far from a full turn, but an outline profile is still not a partial
  // revolution.
  EXPECT_FALSE(view.is_partial_revolution(of_outline));
  EXPECT_TRUE(view.revolution_flagged(partial));
  EXPECT_FALSE(view.revolution_flagged(near_full));
  const face_plane_result plane = view.face_plane(flagged);
  EXPECT_EQ(plane.normal.z, 1.0);  // (0, 0, 4) divided by its length
  // d makes normal . point + d zero on the face: 1 * 2 - 2 = 0.
  EXPECT_EQ(plane.d, -2.0);
  const face_plane_result flat = view.face_plane(zero);
  // A zero normal is returned as zero, not divided by its length.
  EXPECT_EQ(flat.normal.z, 0.0);
  EXPECT_EQ(flat.d, 0.0);
  // The tolerance lies between these two distances, 0.00005 and 0.001.
  EXPECT_TRUE(view.point_in_face_plane(flagged, vector3{7, 8, 2.00005}));
  EXPECT_FALSE(view.point_in_face_plane(flagged, vector3{7, 8, 2.001}));
  EXPECT_TRUE(view.single_ring_flagged(flagged));
  EXPECT_FALSE(view.single_ring_flagged(zero));
  EXPECT_TRUE(view.axis_in_profile_plane(near_full));
  EXPECT_FALSE(view.axis_in_profile_plane(off_plane));
  // With a zero normal the plane equation gives 0 for every point, so it could not reject this
  // axis by itself; the profile's ring is not flagged either.
  EXPECT_FALSE(view.axis_in_profile_plane(unflagged));
  EXPECT_THROW(view.entity_type(999), bad_reference);
  // Four vertices were added, numbered 0 to 3, so 4 is the first bad index.
  EXPECT_THROW(view.vertex(4), bad_reference);
}

TEST(VmdView, clear_flag_by_entity_type) {
  object o;
  std::vector<std::uint32_t> v;
  for (int i = 0; i < 6; ++i) v.push_back(o.vertex_at(i, 0, 0, 0xFF));
  // Each edge record takes 10 bytes with its flags at byte 8, and edge i joins vertices i and i +
  // 1. The flags of edges 0 and 2 are therefore bytes 8 and 28 of block 4.
  for (int i = 0; i < 3; ++i) o.blocks[4].u16(v[std::size_t(i)]).u16(v[std::size_t(i) + 1]).u16(0).u16(0).u8(0xFF).u8(0);
  const std::uint32_t face = o.entities.face(o.lists.ring({{0, v[0]}, {1, v[1]}, {2, v[2]}}));
  // The repeated face and the child 999, which names no entity, must do no harm: clear_flag passes
  // over a bad child, whereas entity_type throws for one.
  const std::uint32_t group = o.entities.group(13, o.lists.children({face, face, 999}));
  auto object = make_object(o);
  object_view view(*object);
  view.clear_flag(group, 0, 0x80);
  auto flags = [&](std::size_t i) { return int(view.vertex(i)[29]); };
  EXPECT_EQ(flags(0), 0x7F);
  EXPECT_EQ(flags(1), 0x7F);
  EXPECT_EQ(flags(2), 0x7F);  // the last item clears its vertex, not its edge
  EXPECT_EQ(flags(3), 0xFF);  // edge 2 (vertices 2 and 3) is the last item's: kept
  EXPECT_EQ(flags(4), 0xFF);
  // Read from the object, not the view: clear_flag changes the object's own blocks.
  EXPECT_EQ(int(object->block(4)[8]), 0x7F);
  EXPECT_EQ(int(object->block(4)[28]), 0xFF);  // edge 2 belongs to the ring's last item
  // The second argument picks what the index means: 0 an entity, 1 a vertex, 2 an edge. Clearing
  // an edge also clears the flag on both its end vertices.
  view.clear_flag(5, 1, 0x01);
  EXPECT_EQ(flags(5), 0xFE);
  view.clear_flag(2, 2, 0x02);
  EXPECT_EQ(flags(2), 0x7D);
  EXPECT_EQ(flags(3), 0xFD);
  view.clear_flag(12345, 2, 0x02);  // outside the edges: nothing
}

// The base walker's own dispatch, seen through a walker that records its hooks.
class hook_walker : public model_walker {
 public:
  // Hooks in the order they were called; tests compare the whole list, so an extra or missing call
  // fails as well.
  std::vector<std::string> calls;
  // What the group and revolution hooks answer; 1 makes the walker go on to send_mesh for the same
  // entity.
  walk_result group_answer = 0, revolution_answer = 0;

  walk_result begin_object(vmd_object&) override {
    calls.push_back("object");
    return 0;
  }
  void begin_entity(std::uint32_t e, object_view&) override { calls.push_back("begin " + std::to_string(e)); }
  walk_result send_face(std::uint32_t e, object_view&) override {
    calls.push_back("face " + std::to_string(e));
    return 0;
  }
  walk_result send_mesh(std::uint32_t e, object_view&) override {
    calls.push_back("mesh " + std::to_string(e));
    return 0;
  }
  walk_result on_type2_group(std::uint32_t e, std::uint32_t c, object_view&) override {
    calls.push_back("group2 " + std::to_string(e) + " " + std::to_string(c));
    return group_answer;
  }
  walk_result on_flagged_revolution(std::uint32_t e, object_view&) override {
    calls.push_back("flagged " + std::to_string(e));
    return revolution_answer;
  }
  walk_result on_planar_revolution(std::uint32_t e, object_view&) override {
    calls.push_back("planar " + std::to_string(e));
    return revolution_answer;
  }
};

TEST(VmdWalker, default_dispatch) {
  object o;
  const std::uint32_t v0 = o.vertex_at(0, 0, 0, 0x08), v1 = o.vertex_at(1, 0, 0, 0x08), v2 = o.vertex_at(0, 1, 0, 0x08);
  const std::uint32_t ring = o.lists.ring({{0, v0}, {0, v1}, {0, v2}, {0, v0}});
  // Entity references are word offsets into the entity block, not running numbers, so the size of
  // each entity fixes the reference of the next.
  const std::uint32_t face = o.entities.face(ring);                        // 0
  const std::uint32_t hidden = o.entities.face(ring, 0, 0x10);             // 10
  o.entities.face(ring, 0, 0x01);                                          // 20: outline, nothing
  seq five;
  five.point(0, 0, 1).f64(0).f64(0).u16(0).zeros(6);
  const std::uint32_t type5 = o.entities.entity(5, 0x10, 0, ring, five);  // 30, hidden
  const std::uint32_t group = o.entities.group(2, o.lists.children({type5}));
  // Its child is a plain face, so this type 2 group goes straight to send_mesh without
  // on_type2_group.
  const std::uint32_t meshed = o.entities.group(2, o.lists.children({face}));
  seq rev;
  rev.u32(face).point(0, 0, 0).point(1, 0, 0).f64(1).u16(0).u16(1);
  const std::uint32_t flagged = o.entities.entity(6, 0, 0, 0, rev);
  seq planar;
  // Same profile and axis as the revolution above, differing in the last field alone. Both axes
  // lie in the profile plane, so the flag must be tested before the plane.
  planar.u32(face).point(0, 0, 0).point(1, 0, 0).f64(1).u16(0).u16(0);
  const std::uint32_t in_plane = o.entities.entity(6, 0, 0, 0, planar);
  // The hidden face is not visited on its own, only through this type 13 group, which is why it
  // comes last in the expected calls. The group itself gets no begin_entity.
  const std::uint32_t set = o.entities.group(13, o.lists.children({hidden}));
  auto object = make_object(o);
  hook_walker w;
  w.group_answer = 1;  // 1: then the mesh
  w.revolution_answer = 1;
  EXPECT_EQ(w.walk_object(*object), 0);
  const std::vector<std::string> expected = {
      "object",
      "begin " + std::to_string(face), "face " + std::to_string(face),
      "begin " + std::to_string(group), "group2 " + std::to_string(group) + " " + std::to_string(type5),
      "mesh " + std::to_string(group),
      "begin " + std::to_string(meshed), "mesh " + std::to_string(meshed),
      "begin " + std::to_string(flagged), "flagged " + std::to_string(flagged), "mesh " + std::to_string(flagged),
      "begin " + std::to_string(in_plane), "planar " + std::to_string(in_plane), "mesh " + std::to_string(in_plane),
      "begin " + std::to_string(hidden), "face " + std::to_string(hidden)};
  EXPECT_EQ(w.calls, expected);
  // The group takes 4 words and was added last.
  EXPECT_EQ(set, o.entities.words() - 4);

  // An invisible object: begin_object and nothing else.
  object->descriptor[30] = 0;
  hook_walker quiet;
  EXPECT_EQ(quiet.walk_object(*object), 0);
  EXPECT_EQ(quiet.calls, (std::vector<std::string>{"object"}));
}

TEST(VmdWalker, unconverted_type_ends_with_3) {
  object o;
  o.entities.entity(8, 0, 0, 0);
  auto object = make_object(o);
  hook_walker w;
  // Every hook here returns 0, so the 3 comes from the base walker, which also keeps it as its
  // fault status.
  EXPECT_EQ(w.walk_object(*object), 3);
  EXPECT_EQ(w.fault_status(), 3);
}

}  // namespace
