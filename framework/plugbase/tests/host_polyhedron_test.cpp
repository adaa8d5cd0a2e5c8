// A "plyd" record filled from its arrays: every count is its array's length.
#include "host_polyhedron.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The arrays fit together: 1 + 2 = 3 rings, and 3 + 4 + 3 = 10 indices. These name 8 points, since
// both faces use points 0 and 1. The record must carry these lengths and the callers' own
// pointers, so the arrays have to outlive it.
TEST(PlugbaseFillPolyhedron, CountsAreTheArraysLengths) {
  // Two faces: a triangle, and a square with a triangular hole.
  std::vector<qlong> rings_per_face{1, 2}, points_per_ring{3, 4, 3}, indices{0, 1, 2, 0, 1, 3, 4, 5, 6, 7};
  std::vector<host_point> points(8);
  std::vector<qlong> shaders{4, -1};
  const struct {
    qlong flags;
    qlong* face_shaders;
  } cases[] = {{1, nullptr}, {0, shaders.data()}};
  for (const auto& c : cases) {
    polyhedron_parts parts;
    parts.rings_per_face = {rings_per_face.data(), rings_per_face.size()};
    parts.points_per_ring = {points_per_ring.data(), points_per_ring.size()};
    parts.indices = {indices.data(), indices.size()};
    parts.points = {points.data(), points.size()};
    parts.flags = c.flags;
    parts.face_shaders = c.face_shaders;
    polyhedron_record r;
    // Filled with a pattern so that a field left unset cannot pass as zero or null.
    std::memset(&r, 0xA5, sizeof r);
    ASSERT_TRUE(fill_polyhedron(parts, &r));
    EXPECT_EQ(r.nfaces, 2);
    EXPECT_EQ(r.rings_per_face, rings_per_face.data());
    EXPECT_EQ(r.nrings, 3);
    EXPECT_EQ(r.points_per_ring, points_per_ring.data());
    EXPECT_EQ(r.nindices, 10);
    EXPECT_EQ(r.indices, indices.data());
    EXPECT_EQ(r.npoints, 8);
    EXPECT_EQ(r.points, points.data());
    EXPECT_EQ(r.flags, c.flags);
    EXPECT_EQ(r.face_shaders, c.face_shaders);
  }
}

// A count past the 32-bit long of the record is refused and nothing written.
TEST(PlugbaseFillPolyhedron, RefusesCountsPastALong) {
  // One more than the largest count that fits, 2147483648.
  const std::size_t too_many = std::size_t(INT32_MAX) + 1;
  qlong one = 1;
  host_point p{};
  // Each round makes one of the four counts too large and leaves the others at 1. The arrays
  // really hold one element, so the refusal must come from the count alone, without reading the
  // elements.
  for (int which = 0; which < 4; ++which) {
    polyhedron_parts parts;
    parts.rings_per_face = {&one, which == 0 ? too_many : 1};
    parts.points_per_ring = {&one, which == 1 ? too_many : 1};
    parts.indices = {&one, which == 2 ? too_many : 1};
    parts.points = {&p, which == 3 ? too_many : 1};
    polyhedron_record r;
    std::memset(&r, 0xA5, sizeof r);
    polyhedron_record before = r;
    EXPECT_FALSE(fill_polyhedron(parts, &r)) << which;
    // Comparing the whole record also catches one that was partly filled before the refusal.
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0) << which;
  }
  // The limit itself, 2147483647, is still accepted.
  polyhedron_parts at_most;
  at_most.indices = {&one, std::size_t(INT32_MAX)};
  polyhedron_record r{};
  EXPECT_TRUE(fill_polyhedron(at_most, &r));
  EXPECT_EQ(r.nindices, INT32_MAX);
}

}  // namespace
