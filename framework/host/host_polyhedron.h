// Filling a "plyd" record from the arrays an importer has built: each count
// is the length of its array, so a count and its array cannot disagree.
#pragma once

#include "host_records.h"

#include <cstddef>
#include <cstdint>

// An array the record points into, with its length.
template <class T>
struct host_array {
  T* data = nullptr;
  std::size_t count = 0;
};

struct polyhedron_parts {
  host_array<qlong> rings_per_face;   // one entry per face
  host_array<qlong> points_per_ring;  // one entry per ring
  host_array<qlong> indices;          // into points
  host_array<host_point> points;
  qlong flags = 0;
  qlong* face_shaders = nullptr;  // one per face, or NULL: every face takes the current shader
};

// Fills *out from `parts`. A count that does not fit the record's 32-bit
// long returns false and leaves *out as it was. The arrays must outlive the
// request.
inline bool fill_polyhedron(const polyhedron_parts& parts, polyhedron_record* out) {
  constexpr std::size_t most = std::size_t(INT32_MAX);
  if (parts.rings_per_face.count > most || parts.points_per_ring.count > most || parts.indices.count > most ||
      parts.points.count > most)
    return false;
  out->nfaces = qlong(parts.rings_per_face.count);
  out->rings_per_face = parts.rings_per_face.data;
  out->nrings = qlong(parts.points_per_ring.count);
  out->points_per_ring = parts.points_per_ring.data;
  out->nindices = qlong(parts.indices.count);
  out->indices = parts.indices.data;
  out->npoints = qlong(parts.points.count);
  out->points = parts.points.data;
  out->flags = parts.flags;
  out->face_shaders = parts.face_shaders;
  return true;
}
