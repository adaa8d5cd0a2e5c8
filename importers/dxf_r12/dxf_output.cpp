#include "dxf_output.h"

#include "dxf_layers.h"
#include "dxf_state.h"
#include "import_support.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace dxf {

matrix4 current_matrix = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
long insert_depth = 0;

namespace {

// Points one context may hold; a larger entity fails the import instead of
// exhausting memory.
constexpr long max_entity_points = 4000000;
constexpr long max_entity_faces = 4000000;
// Memory the pools and stored block entities may take: a base plus a share
// proportional to the size of the file.
constexpr long long pool_budget_base = 256LL << 20;
constexpr long long pool_budget_per_file_byte = 16;

long long pool_bytes = 0;

void charge_pool(long long bytes) {
  long long budget = pool_budget_base + pool_budget_per_file_byte * (long long)std::max(0L, file_size);
  if (bytes < 0 || pool_bytes + bytes > budget) throw std::bad_alloc();
  pool_bytes += bytes;
}

// Pools of 50 records allocated together; the free list runs through
// `link`. Every block of the pool is kept until the end of the parse.
template <class T, T* T::*link>
struct record_pool {
  std::vector<std::unique_ptr<T[]>> blocks;
  T* free_list = nullptr;

  T* take() {
    if (!free_list) {
      charge_pool((long long)sizeof(T) * 50);
      std::unique_ptr<T[]> block(new T[50]());
      blocks.reserve(blocks.size() + 1);
      for (int i = 49; i >= 0; --i) {
        block[i].*link = free_list;
        free_list = &block[i];
      }
      blocks.push_back(std::move(block));
    }
    T* r = free_list;
    free_list = r->*link;
    std::memset(static_cast<void*>(r), 0, sizeof(T));
    return r;
  }
  void give_back(T* r) {
    r->*link = free_list;
    free_list = r;
  }
  template <class F>
  void release_all(F&& each) {
    for (auto& b : blocks)
      for (int i = 0; i < 50; ++i) each(&b[i]);
    blocks.clear();
    free_list = nullptr;
  }
};

record_pool<dxf_entity, &dxf_entity::pool_next> context_pool;
record_pool<dxf_block, &dxf_block::next> block_pool;
record_pool<dxf_block_entity, &dxf_block_entity::next> stored_pool;

int segments_setting() {
  int s = import_settings ? import_settings->segments : default_segments;
  return std::clamp(s, int(min_segments), int(max_segments));
}

double scale_setting() { return import_settings ? import_settings->scale : 1.0; }

bool same_point(const vec3& a, const vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

template <class T>
T* grow_array(T* old, long old_count, long new_count) {
  void* p = std::realloc(old, sizeof(T) * std::size_t(new_count));
  if (!p) throw std::bad_alloc();
  T* a = static_cast<T*>(p);
  if (new_count > old_count) std::memset(static_cast<void*>(a + old_count), 0, sizeof(T) * std::size_t(new_count - old_count));
  return a;
}

// The points of the entity with runs of repeated points collapsed, and for a
// closed profile without a last point equal to the first.
std::vector<vec3> distinct_profile(const dxf_entity* e, bool closed) {
  std::vector<vec3> out;
  long n = points_in_use(e);
  out.reserve(std::size_t(std::max(0L, n)));
  for (long i = 0; i < n; ++i)
    if (out.empty() || !same_point(e->vertices[i], out.back())) out.push_back(e->vertices[i]);
  if (closed) out.resize(import_support::closed_outline_length(out.data(), out.size(), same_point));
  return out;
}

}  // namespace

// --- Parse lifetime -------------------------------------------------------

void output_begin_parse() {
  matrix_identity(&current_matrix);
  insert_depth = 0;
}

void output_end_parse() {
  context_pool.release_all([](dxf_entity* c) {
    std::free(c->vertices);
    std::free(c->faces);
    c->vertices = nullptr;
    c->faces = nullptr;
  });
  stored_pool.release_all([](dxf_block_entity* s) {
    std::free(s->vertices);
    std::free(s->faces);
  });
  block_pool.release_all([](dxf_block*) {});
  pool_bytes = 0;
  block_list = nullptr;
  matrix_identity(&current_matrix);
  insert_depth = 0;
}

// --- Pools ----------------------------------------------------------------

long points_in_use(const dxf_entity* c) {
  if (!c->vertices) return 0;
  return std::clamp(c->last_vertex + 1, 0L, c->vertex_capacity);
}

dxf_entity* new_entity_context() { return context_pool.take(); }

void free_entity_context(dxf_entity* context) {
  if (context) context_pool.give_back(context);
}

void free_entity_arrays(dxf_entity* c) {
  if (!c) return;
  std::free(c->vertices);
  std::free(c->faces);
  c->vertices = nullptr;
  c->faces = nullptr;
  c->vertex_capacity = 0;
  c->face_capacity = 0;
}

void alloc_entity_arrays(dxf_entity* c, long vertices, long faces) {
  c->growth_step = 10;
  // Arrays large enough already are reused (cleared): block insertion loads
  // one context per stored entity, and reuse spares an allocation each time.
  if (vertices >= 0) {
    long n = std::min(vertices, max_entity_points) + 11;
    if (!c->vertices || c->vertex_capacity < n) {
      std::free(c->vertices);
      c->vertices = nullptr;
      c->vertex_capacity = 0;
      c->vertices = grow_array<vec3>(nullptr, 0, n);
      c->vertex_capacity = n;
    } else {
      std::memset(static_cast<void*>(c->vertices), 0, sizeof(vec3) * std::size_t(n));
    }
  }
  if (faces >= 0) {
    long n = std::min(faces, max_entity_faces) + 11;
    if (!c->faces || c->face_capacity < n) {
      std::free(c->faces);
      c->faces = nullptr;
      c->face_capacity = 0;
      c->faces = grow_array<face_row>(nullptr, 0, n);
      c->face_capacity = n;
    } else {
      std::memset(static_cast<void*>(c->faces), 0, sizeof(face_row) * std::size_t(n));
    }
  }
}

void grow_entity(dxf_entity* c, long vertex_index, long face_index) {
  if (vertex_index >= 0 && vertex_index + 3 >= c->vertex_capacity) {
    if (vertex_index > max_entity_points) throw std::bad_alloc();
    // The step grows by 30 each time, and the array by half at least, so a
    // long polyline reallocates a logarithmic number of times.
    long n = std::max(vertex_index + 3 + c->growth_step + 1, c->vertex_capacity + c->vertex_capacity / 2);
    c->vertices = grow_array(c->vertices, c->vertex_capacity, n);
    c->vertex_capacity = n;
    c->growth_step += 30;
  }
  if (face_index >= 0 && face_index >= c->face_capacity) {
    if (face_index > max_entity_faces) throw std::bad_alloc();
    long n = std::max(face_index + c->growth_step + 1, c->face_capacity + c->face_capacity / 2);
    c->faces = grow_array(c->faces, c->face_capacity, n);
    c->face_capacity = n;
    c->growth_step += 30;
  }
}

dxf_block* new_block() { return block_pool.take(); }

dxf_block_entity* new_block_entity(const dxf_entity* e) {
  dxf_block_entity* s = stored_pool.take();
  s->type = e->type;
  if (e->type == kw_insert) bounded_copy(s->name, e->name, sizeof s->name);
  s->layer = e->layer;
  s->mesh_m = e->mesh_m;
  s->mesh_n = e->mesh_n;
  s->start_angle = e->start_angle;
  s->end_angle = e->end_angle;
  s->scale_x = e->scale_x;
  s->scale_y = e->scale_y;
  s->scale_z = e->scale_z;
  s->radius = e->radius;
  s->elevation = e->elevation;
  s->extrusion = e->extrusion;
  s->thickness = e->thickness;
  s->start_width = e->start_width;
  s->end_width = e->end_width;
  s->flags = e->flags;
  long nv = e->vertices ? std::clamp(e->last_vertex, 0L, std::max(0L, e->vertex_capacity - 1)) + 1 : 0;
  long nf = e->faces ? std::clamp(e->last_face, 0L, std::max(0L, e->face_capacity - 1)) + 1 : 0;
  charge_pool((long long)sizeof(vec3) * nv + (long long)sizeof(face_row) * nf);
  s->vertices = grow_array<vec3>(nullptr, 0, std::max(1L, nv));
  if (nv) std::memcpy(s->vertices, e->vertices, sizeof(vec3) * std::size_t(nv));
  s->last_vertex = std::max(0L, nv - 1);
  s->faces = grow_array<face_row>(nullptr, 0, std::max(1L, nf));
  if (nf) std::memcpy(s->faces, e->faces, sizeof(face_row) * std::size_t(nf));
  s->last_face = std::max(0L, nf - 1);
  s->next = nullptr;
  return s;
}

long load_block_entity(dxf_entity* c, const dxf_block_entity* s) {
  c->layer = s->layer;
  c->mesh_m = s->mesh_m;
  c->mesh_n = s->mesh_n;
  c->start_angle = s->start_angle;
  c->end_angle = s->end_angle;
  c->scale_x = s->scale_x;
  c->scale_y = s->scale_y;
  c->scale_z = s->scale_z;
  c->radius = s->radius;
  c->flags = s->flags;
  c->thickness = s->thickness;
  c->elevation = s->elevation;
  c->extrusion = s->extrusion;
  c->start_width = s->start_width;
  c->end_width = s->end_width;
  c->name[0] = '\0';
  if (s->type == kw_insert) bounded_copy(c->name, s->name, sizeof c->name);
  grow_entity(c, s->last_vertex, s->last_face);
  std::memcpy(c->vertices, s->vertices, sizeof(vec3) * std::size_t(s->last_vertex + 1));
  std::memcpy(c->faces, s->faces, sizeof(face_row) * std::size_t(s->last_face + 1));
  c->last_vertex = s->last_vertex;
  c->last_face = s->last_face;
  c->type = s->type;
  c->color = 0;
  if (c->type == kw_circle || c->type == kw_arc) facet_circle_arc(c);
  return 1;
}

// --- Frame and points -----------------------------------------------------

void transform_vertex(vec3* p) {
  vec3 q;
  matrix_apply_point(&q, &current_matrix, p);
  double s = scale_setting();
  p->x = q.x * s;
  p->y = q.y * s;
  p->z = q.z * s;
}

void apply_ocs(vec3* extrusion) {
  matrix4 a;
  ocs_matrix(extrusion, &a);
  matrix_multiply(&current_matrix, &a, &current_matrix);
}

bool begin_entity_frame(dxf_entity* e, double elevation, matrix4* saved) {
  if (e->layer == -1) return false;
  *saved = current_matrix;
  if (elevation != 0.0 && flatland != 0) current_matrix[11] += elevation;
  if (e->extrusion.x != 0.0 || e->extrusion.y != 0.0 || e->extrusion.z != 0.0) apply_ocs(&e->extrusion);
  select_entity_shader(e);
  return true;
}

void end_entity_frame(const matrix4& saved) {
  current_matrix = saved;  // restored first: a cancel leaves from report_progress
  report_progress();
}

vec3 chord_frame_point(double u, double v, const vec3& from, double dx, double dy) {
  return vec3{from.x + dx * u - dy * v, from.y + dy * u + dx * v, 0.0};
}

// --- Geometry -------------------------------------------------------------

long output_polygon(dxf_entity* e, bool closed, double elevation, bool defer_to_extrusion) {
  matrix4 saved;
  if (!begin_entity_frame(e, elevation, &saved)) return 0;
  const bool send = !(defer_to_extrusion && e->thickness != 0.0);
  long n = send ? points_in_use(e) : 0;  // a deferred outline needs no points
  std::vector<host_point> out;
  out.reserve(std::size_t(std::max(0L, n)));
  for (long i = 0; i < n; ++i) {
    if (i > 0 && same_point(e->vertices[i], e->vertices[i - 1])) continue;
    vec3 p = e->vertices[i];
    transform_vertex(&p);
    out.push_back(host_point{p.x, p.y, p.z});
  }
  if (closed) {
    // A degenerate transform (scale 0) can map distinct points onto the first.
    out.resize(import_support::closed_outline_length(out.data(), out.size(), [](const host_point& a, const host_point& b) {
      return a.x == b.x && a.y == b.y && a.z == b.z;
    }));
  }
  // A single point (a zero-length LINE or 3DLINE, a collapsed face) draws
  // nothing: no request is sent for it.
  // A point that a scale or an insertion made NaN or infinite never reaches
  // the host: the entity is not sent.
  if (send && out.size() >= 2 && import_support::all_finite(out.data(), out.size())) {
    polygon_record r{};
    r.npoints = qlong(out.size());
    r.points = out.data();
    r.shader = -1;
    send_request(&r, closed ? req::plgn : req::plin);
  }
  end_entity_frame(saved);
  return 0;
}

void send_polyhedron(std::vector<qlong>& ring_sizes, std::vector<qlong>& indices, std::vector<host_point>& points) {
  if (!import_support::all_finite(points.data(), points.size())) return;  // as for outlines
  std::vector<qlong> rings_per_face(ring_sizes.size(), 1);
  polyhedron_record r{};
  r.nfaces = qlong(ring_sizes.size());
  r.rings_per_face = rings_per_face.data();
  r.nrings = r.nfaces;
  r.points_per_ring = ring_sizes.data();
  r.nindices = qlong(indices.size());
  r.indices = indices.data();
  r.npoints = qlong(points.size());
  r.points = points.data();
  r.flags = 1;
  r.face_shaders = nullptr;
  send_request(&r, req::plyd);
}

long output_extrusion(dxf_entity* e, double elevation, bool closed) {
  matrix4 saved;
  if (!begin_entity_frame(e, elevation, &saved)) return 0;
  // The profile without repeated points: neither caps nor sides repeat a
  // point, and a closed profile gets no zero-area closing side.
  std::vector<vec3> profile = distinct_profile(e, closed);
  if (closed && profile.size() < 3) closed = false;
  if (profile.size() >= 2) {
    const long n = long(profile.size()) - 1;
    const double t = e->thickness;
    std::vector<host_point> pts(std::size_t(2 * n + 2));
    for (long s = 0; s <= n; ++s) {
      vec3 bottom = profile[std::size_t(s)];
      vec3 top{bottom.x, bottom.y, bottom.z + t};
      transform_vertex(&bottom);
      transform_vertex(&top);
      pts[std::size_t(s)] = host_point{bottom.x, bottom.y, bottom.z};
      pts[std::size_t(2 * n + 1 - s)] = host_point{top.x, top.y, top.z};
    }
    std::vector<qlong> ring_sizes, indices;
    if (closed) {
      ring_sizes.push_back(qlong(n + 1));
      for (long i = 0; i <= n; ++i) indices.push_back(qlong(i));
      ring_sizes.push_back(qlong(n + 1));
      for (long i = n + 1; i <= 2 * n + 1; ++i) indices.push_back(qlong(i));
    }
    for (long r = 0; r < n; ++r) {
      ring_sizes.push_back(4);
      for (long i : {r + 1, r, 2 * n + 1 - r, 2 * n - r}) indices.push_back(qlong(i));
    }
    if (closed) {
      ring_sizes.push_back(4);
      for (long i : {0L, n, n + 1, 2 * n + 1}) indices.push_back(qlong(i));
    }
    send_polyhedron(ring_sizes, indices, pts);
  }
  end_entity_frame(saved);
  return 0;
}

long output_line(dxf_entity* e, double elevation) {
  // A line of zero length draws nothing, with or without thickness.
  if (same_point(e->vertices[0], e->vertices[1])) return 0;
  grow_entity(e, 3, -1);
  if (e->thickness != 0.0) {
    const double t = e->thickness;
    vec3 p0 = e->vertices[0], p1 = e->vertices[1];
    const vec3 x = e->extrusion;
    if (x.x == 0.0 && x.y == 0.0 && x.z == 0.0) {
      e->vertices[2] = vec3{p1.x, p1.y, p1.z + t};
      e->vertices[3] = vec3{p0.x, p0.y, p0.z + t};
    } else {
      e->vertices[2] = vec3{p1.x + t * x.x, p1.y + t * x.y, p1.z + t * x.z};
      e->vertices[3] = vec3{p0.x + t * x.x, p0.y + t * x.y, p0.z + t * x.z};
      e->extrusion = vec3{0, 0, 0};
    }
    e->last_vertex = 3;
    return output_polygon(e, true, elevation, false);
  }
  e->extrusion = vec3{0, 0, 0};
  e->last_vertex = 1;
  return output_polygon(e, false, elevation, false);
}

void facet_circle_arc(dxf_entity* e) {
  const int segments = segments_setting();
  grow_entity(e, 2 * segments, -1);
  const vec3 centre = e->vertices[0];
  long n;
  double start, sweep;
  if (e->type == kw_circle) {
    n = 2 * segments;
    start = 0.0;
    sweep = 2.0 * M_PI;
  } else {
    n = segments;
    if (e->start_angle > e->end_angle) e->end_angle += 360.0;
    sweep = (e->end_angle - e->start_angle) * 2.0 * M_PI / 360.0;
    start = e->start_angle * 2.0 * M_PI / 360.0;
  }
  const double step = sweep / double(n);
  double a = start;
  for (long i = 0; i <= n; ++i) {
    e->vertices[i] = vec3{centre.x + e->radius * std::cos(a), centre.y + e->radius * std::sin(a), centre.z};
    a += step;
  }
  e->last_vertex = n;
}

long output_circle(dxf_entity* e, double elevation) {
  if (insert_depth == 0) facet_circle_arc(e);
  long r = output_polygon(e, false, elevation, true);
  if (r >= 0 && e->thickness != 0.0) r = output_extrusion(e, elevation, false);
  return r;
}

long output_arc(dxf_entity* e, double elevation) { return output_circle(e, elevation); }

long output_solid(dxf_entity* e, double elevation) {
  grow_entity(e, 3, -1);
  std::swap(e->vertices[2], e->vertices[3]);
  e->last_vertex = 3;
  long r = output_polygon(e, true, elevation, true);
  if (r >= 0 && e->thickness != 0.0) r = output_extrusion(e, elevation, true);
  return r;
}

void bulge_to_arc(dxf_entity* e, long to_index, long from_index, double bulge) {
  if (from_index < 0 || to_index < 0 || from_index >= e->vertex_capacity || to_index >= e->vertex_capacity)
    return;
  const int count = segments_setting();
  const vec3 from = e->vertices[from_index];
  const vec3 to = e->vertices[to_index];
  grow_entity(e, from_index + count, -1);
  const double q = std::atan(bulge);
  double dx = to.x - from.x, dy = to.y - from.y;
  const double len = std::sqrt(dx * dx + dy * dy);
  const double s2 = std::sin(2.0 * q);
  if (len == 0.0 || s2 == 0.0 || !std::isfinite(len)) {
    // No arc through two equal points or with no bulge: the straight segment.
    e->vertices[from_index] = from;
    e->vertices[from_index + 1] = to;
    e->last_vertex = from_index + 1;
    return;
  }
  dx /= len;
  dy /= len;
  const double centre_v = len / 2.0 * std::cos(2.0 * q) / s2;
  const double radius = std::fabs(len / 2.0 / s2);
  double a = q >= 0 ? -M_PI / 2.0 - 2.0 * q : M_PI / 2.0 - 2.0 * q;
  const double step = 4.0 * q / count;
  long w = from_index;
  for (int i = 0; i <= count; ++i) {
    vec3 p = chord_frame_point(len / 2.0 + radius * std::cos(a), centre_v + radius * std::sin(a), from, dx, dy);
    // The arc lies at the height of its segment (a 2D polyline's elevation is
    // in every vertex), not in the plane z = 0; its ends are the vertices.
    p.z = from.z + (to.z - from.z) * double(i) / double(count);
    if (i == 0) p = from;
    if (i == count) p = to;
    e->vertices[w++] = p;
    a += step;
  }
  e->last_vertex = w - 1;
}

}  // namespace dxf
