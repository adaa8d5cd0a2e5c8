#include "dxf_polyline.h"

#include "dxf_output.h"
#include "dxf_state.h"
#include "import_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace dxf {

namespace {

bool close_polylines_on() { return import_settings && import_settings->close_polylines; }

// Faces over shared points: each distinct point once, in order of first use,
// found by a hash of its coordinates (exact equality, as -0.0 == 0.0).
struct shared_mesh {
  struct key {
    double x, y, z;
    bool operator==(const key& o) const { return x == o.x && y == o.y && z == o.z; }
  };
  struct key_hash {
    std::size_t operator()(const key& k) const {
      std::uint64_t h = 1469598103934665603ull;
      for (double d : {k.x, k.y, k.z}) {
        double v = d + 0.0;  // -0.0 hashes as 0.0
        std::uint64_t b;
        std::memcpy(&b, &v, 8);
        h = (h ^ b) * 1099511628211ull;
        h ^= h >> 29;
      }
      return std::size_t(h);
    }
  };
  std::vector<vec3> points;
  std::unordered_map<key, qlong, key_hash> index;
  std::vector<qlong> ring_sizes;
  std::vector<qlong> indices;
  // Shared index of each source vertex once looked up (-1: not yet), so a
  // vertex used by four faces is hashed once.
  const vec3* source = nullptr;
  std::vector<qlong> by_vertex;

  explicit shared_mesh(const vec3* vertices = nullptr, std::size_t count = 0)
      : source(vertices), by_vertex(count, -1) {
    index.reserve(count);
  }

  qlong point_index(const vec3& p) {
    if (source && &p >= source && &p < source + by_vertex.size()) {
      qlong& cached = by_vertex[std::size_t(&p - source)];
      if (cached < 0) cached = lookup(p);
      return cached;
    }
    return lookup(p);
  }

  qlong lookup(const vec3& p) {
    bool nan = std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z);
    if (!nan) {
      auto it = index.find(key{p.x, p.y, p.z});
      if (it != index.end()) return it->second;
    }
    qlong i = qlong(points.size());
    points.push_back(p);
    if (!nan) index.emplace(key{p.x, p.y, p.z}, i);
    return i;
  }

  // Adds one face ring from the given points: consecutive repeats (also the
  // last against the first) are merged; a ring of fewer than three points
  // spans no surface and is dropped.
  void add_ring(const vec3* const* corners, int count) {
    qlong ring[4];
    int n = 0;
    for (int i = 0; i < count; ++i) {
      qlong k = point_index(*corners[i]);
      if (n == 0 || ring[n - 1] != k) ring[n++] = k;
    }
    n = int(import_support::closed_ring_length(ring, std::size_t(n)));
    if (n < 3) return;
    ring_sizes.push_back(n);
    indices.insert(indices.end(), ring, ring + n);
  }

  long send(dxf_entity* frame, double elevation) {
    if (ring_sizes.empty()) return 0;
    matrix4 saved;
    if (!begin_entity_frame(frame, elevation, &saved)) return 0;
    std::vector<host_point> pts(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
      vec3 p = points[i];
      transform_vertex(&p);
      pts[i] = host_point{p.x, p.y, p.z};
    }
    send_polyhedron(ring_sizes, indices, pts);
    end_entity_frame(saved);
    return 0;
  }
};

}  // namespace

long output_polyline(dxf_entity* e, double elevation) {
  if (e->flags & 16) return output_polygon_mesh(e, elevation);
  if (e->flags & 64) return output_polyface(e, elevation);
  if (!(e->flags & 1) && !close_polylines_on()) return output_polyline_profile(e, elevation, false);
  e->last_vertex = points_in_use(e) - 1;
  if (e->last_vertex < 0) return 0;
  // Closed: the first point once more at the end; output_polygon drops it
  // from the outline again.
  grow_entity(e, e->last_vertex + 1, -1);
  const vec3 first = e->vertices[0];
  e->last_vertex += 1;
  e->vertices[e->last_vertex] = first;
  return output_polyline_profile(e, elevation, true);
}

long output_polyline_profile(dxf_entity* e, double elevation, bool closed) {
  if (e->start_width != 0.0 && e->end_width == e->start_width) return output_wide_polyline(e, elevation);
  long r = output_polygon(e, closed, elevation, true);
  if (r >= 0 && e->thickness != 0.0) r = output_extrusion(e, elevation, closed);
  return r;
}

void offset_segment_right(double width, const vec3& from, const vec3& to, vec3* start, vec3* end) {
  double dx = to.x - from.x, dy = to.y - from.y;
  double m = std::sqrt(dx * dx + dy * dy);
  if (m != 0.0) {
    dx /= m;
    dy /= m;
  }
  *start = chord_frame_point(0.0, -width / 2.0, from, dx, dy);
  *end = chord_frame_point(m, -width / 2.0, from, dx, dy);
}

bool intersect_lines_2d(const vec3& p1, const vec3& p2, const vec3& p3, const vec3& p4, vec3* out) {
  double d = (p2.x - p1.x) * (p3.y - p4.y) - (p3.x - p4.x) * (p2.y - p1.y);
  if (d == 0.0) return false;
  double t = ((p3.y - p4.y) * (p3.x - p1.x) - (p3.x - p4.x) * (p3.y - p1.y)) / d;
  *out = vec3{p1.x + t * (p2.x - p1.x), p1.y + t * (p2.y - p1.y), 0.0};
  return true;
}

long output_wide_polyline(dxf_entity* e, double elevation) {
  // A vertex repeated in a row (a closing arc that ends where the closing
  // point is appended, or a vertex written twice) makes a segment of no
  // length, whose offset has no direction: it is dropped first.
  std::vector<vec3> points;
  points.reserve(std::size_t(std::max(0L, points_in_use(e))));
  for (long i = 0; i < points_in_use(e); ++i) {
    const vec3& v = e->vertices[i];
    if (points.empty() || v.x != points.back().x || v.y != points.back().y) points.push_back(v);
  }
  const long n = long(points.size()) - 1;
  if (n < 1) return 0;  // a single vertex has no strip to outline
  const double w = e->start_width;
  const vec3* p = points.data();
  // A closed polyline arrives with its first point repeated at the end: its
  // closing corner is mitred like every other, not capped twice.
  const bool closed = ((e->flags & 1) || close_polylines_on()) && n >= 2 && p[n].x == p[0].x && p[n].y == p[0].y;
  struct seg {
    vec3 a, b;
  };
  std::vector<seg> right(static_cast<std::size_t>(n)), left(static_cast<std::size_t>(n));
  for (long j = 0; j < n; ++j) offset_segment_right(w, p[j], p[j + 1], &right[j].a, &right[j].b);
  for (long i = n, k = 0; i >= 1; --i, ++k)
    offset_segment_right(w, p[i], p[i - 1], &left[std::size_t(k)].a, &left[std::size_t(k)].b);
  // The mitre point of two consecutive offset segments; the end of the first
  // when they are parallel.
  auto joint = [](const seg& s, const seg& t) {
    vec3 q;
    if (!intersect_lines_2d(s.a, s.b, t.a, t.b, &q)) q = s.b;
    return q;
  };
  std::vector<vec3> outline;
  outline.reserve(std::size_t(2 * n + 2));
  outline.push_back(closed ? joint(right[std::size_t(n - 1)], right[0]) : right[0].a);
  for (long j = 1; j < n; ++j) outline.push_back(joint(right[std::size_t(j - 1)], right[std::size_t(j)]));
  outline.push_back(closed ? outline.front() : right[std::size_t(n - 1)].b);
  outline.push_back(closed ? joint(left[std::size_t(n - 1)], left[0]) : left[0].a);
  for (long k = 1; k < n; ++k) outline.push_back(joint(left[std::size_t(k - 1)], left[std::size_t(k)]));
  outline.push_back(closed ? outline[std::size_t(n + 1)] : left[std::size_t(n - 1)].b);
  // The outline lies at the height of its vertices (a 2D polyline's
  // elevation), as the thin polyline does: right side point j at vertex j,
  // left side point k at vertex n - k.
  for (long j = 0; j <= n; ++j) outline[std::size_t(j)].z = p[j].z;
  for (long k = 0; k <= n; ++k) outline[std::size_t(n + 1 + k)].z = p[n - k].z;
  grow_entity(e, long(outline.size()) - 1, -1);
  std::memcpy(e->vertices, outline.data(), sizeof(vec3) * outline.size());
  e->last_vertex = long(outline.size()) - 1;
  long r = output_polygon(e, true, elevation, true);
  if (r >= 0 && e->thickness != 0.0) r = output_extrusion(e, elevation, true);
  return r;
}

long output_polygon_mesh(dxf_entity* e, double elevation) {
  const long long m = e->mesh_m, n = e->mesh_n;
  if (m < 2 || n < 2) return 0;
  const long long have = points_in_use(e);  // points read
  const bool closed_m = (e->flags & 1) || close_polylines_on();
  auto v = [&](long long j, long long k) -> const vec3* { return &e->vertices[j * n + k]; };
  shared_mesh mesh(e->vertices, std::size_t(have));
  // Only rows whose points were all read take part: a mesh announced larger
  // than its vertices loses the faces that would reach beyond them.
  const long long rows = std::min(m, have / n);
  for (long long j = 0; j + 1 < rows; ++j)
    for (long long k = n - 1; k >= 1; --k) {
      const vec3* c[4] = {v(j, k), v(j, k - 1), v(j + 1, k - 1), v(j + 1, k)};
      mesh.add_ring(c, 4);
    }
  if (closed_m && rows == m)
    for (long long k = n - 1; k >= 1; --k) {
      const vec3* c[4] = {v(m - 1, k), v(m - 1, k - 1), v(0, k - 1), v(0, k)};
      mesh.add_ring(c, 4);
    }
  return mesh.send(e, elevation);
}

long output_polyface(dxf_entity* e, double elevation) {
  // Points 0 .. last_vertex - 1; the place at last_vertex belongs to the last
  // face record.
  const long npoints = std::max(0L, points_in_use(e) - 1);
  std::vector<vec3> work(e->vertices, e->vertices + npoints);
  shared_mesh mesh(work.data(), work.size());
  const long last_face = e->faces ? std::min(e->last_face, e->face_capacity - 1) : -1;
  for (long i = 0; i <= last_face; ++i) {
    const vec3* corners[4];
    int count = 0;
    bool in_range = true;
    for (int c = 0; c < 4; ++c) {
      long long number = e->faces[i][c];
      if (number < 0) number = -number;  // a negative number marks an invisible edge
      if (number == 0) break;
      if (number > npoints) {
        in_range = false;  // a vertex that was never read: the face is dropped
        break;
      }
      corners[count++] = &work[std::size_t(number - 1)];
    }
    if (in_range) mesh.add_ring(corners, count);
  }
  return mesh.send(e, elevation);
}

}  // namespace dxf
