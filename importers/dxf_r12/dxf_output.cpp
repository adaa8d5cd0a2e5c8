#include "dxf_output.h"

#include "dxf_layers.h"
#include "dxf_state.h"
#include "host_polyhedron.h"
#include "import_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace dxf {

matrix4 current_matrix = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
long insert_depth = 0;

namespace {

int segments_setting() {
  int s = import_settings ? import_settings->segments : default_segments;
  return std::clamp(s, int(min_segments), int(max_segments));
}

double scale_setting() { return import_settings ? import_settings->scale : 1.0; }

bool same_point(const vec3& a, const vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Buffers every entity reuses (cleared, not freed, between entities), so
// that an entity allocates nothing once they have grown; freed at the end of
// the parse.
std::vector<host_point> outline_buffer;
std::vector<vec3> profile_buffer;
std::vector<host_point> extrusion_buffer;
std::vector<qlong> ring_buffer, index_buffer, rings_per_face_buffer;

template <class T>
void free_buffer(std::vector<T>& v) {
  std::vector<T>().swap(v);
}

// The points of the entity with runs of repeated points collapsed, and for a
// closed profile without a last point equal to the first, into `out`.
void distinct_profile(const dxf_entity* e, bool closed, std::vector<vec3>& out) {
  out.clear();
  long n = points_in_use(e);
  out.reserve(std::size_t(std::max(0L, n)));
  for (long i = 0; i < n; ++i)
    if (out.empty() || !same_point(e->vertices[i], out.back())) out.push_back(e->vertices[i]);
  if (closed) out.resize(import_support::closed_outline_length(out.data(), out.size(), same_point));
}

// m p, each coordinate times s: the arithmetic of matrix_apply_point and the
// scale, in the same order, without a call per point.
// Written field by field where the point goes: a point built elsewhere and
// copied whole would be read back before its parts are stored.
inline void transform_into(const vec3& p, const matrix4& m, double s, host_point* q) {
  const double* e = m.m;
  const double x = (e[0] * p.x + e[1] * p.y + e[2] * p.z + e[3]) * s;
  const double y = (e[4] * p.x + e[5] * p.y + e[6] * p.z + e[7]) * s;
  const double z = (e[8] * p.x + e[9] * p.y + e[10] * p.z + e[11]) * s;
  q->x = x;
  q->y = y;
  q->z = z;
}
inline host_point transformed(const vec3& p, const matrix4& m, double s) {
  host_point q;
  transform_into(p, m, s, &q);
  return q;
}

// Cosines and sines of the angles a, a + step, ... (n + 1 of them, each the
// sum of the one before and step, as a facet loop adds them up), kept for
// the last few (start, step, n): circles of one segment count, and arcs and
// bulges that repeat, share one table. The values are those the loop would
// compute, so the points are the same to the bit.
struct angle_table {
  double start = 0, step = 0;
  long n = -1;
  std::vector<double> cos, sin;
};
constexpr int angle_table_count = 8;
angle_table angle_tables[angle_table_count];
int next_angle_table = 0;

const angle_table& angles_of(double start, double step, long n) {
  for (const angle_table& t : angle_tables)
    if (t.n == n && t.start == start && t.step == step && std::signbit(t.start) == std::signbit(start) &&
        std::signbit(t.step) == std::signbit(step))
      return t;
  angle_table& t = angle_tables[next_angle_table];
  next_angle_table = (next_angle_table + 1) % angle_table_count;
  t.n = -1;  // unusable until filled (an allocation may fail)
  t.cos.resize(std::size_t(n + 1));
  t.sin.resize(std::size_t(n + 1));
  double a = start;
  for (long i = 0; i <= n; ++i) {
    t.cos[std::size_t(i)] = std::cos(a);
    t.sin[std::size_t(i)] = std::sin(a);
    a += step;
  }
  t.start = start;
  t.step = step;
  t.n = n;
  return t;
}

}  // namespace

// --- Parse lifetime -------------------------------------------------------

void output_begin_parse() {
  matrix_identity(&current_matrix);
  insert_depth = 0;
}

void output_end_parse() {
  free_buffer(outline_buffer);
  free_buffer(profile_buffer);
  free_buffer(extrusion_buffer);
  free_buffer(ring_buffer);
  free_buffer(index_buffer);
  free_buffer(rings_per_face_buffer);
  for (angle_table& t : angle_tables) t = angle_table{};
  release_pools();
  block_list = nullptr;
  matrix_identity(&current_matrix);
  insert_depth = 0;
}

// --- Stored block entities ------------------------------------------------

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
  const host_point q = transformed(*p, current_matrix, scale_setting());
  *p = vec3{q.x, q.y, q.z};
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
  std::vector<host_point>& out = outline_buffer;
  out.clear();
  out.reserve(std::size_t(std::max(0L, n)));
  const matrix4 m = current_matrix;
  const double scale = scale_setting();
  for (long i = 0; i < n; ++i) {
    if (i > 0 && same_point(e->vertices[i], e->vertices[i - 1])) continue;
    out.emplace_back();
    transform_into(e->vertices[i], m, scale, &out.back());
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
  // One ring per face.
  std::vector<qlong>& rings_per_face = rings_per_face_buffer;
  rings_per_face.assign(ring_sizes.size(), 1);
  polyhedron_parts parts;
  parts.rings_per_face = {rings_per_face.data(), rings_per_face.size()};
  parts.points_per_ring = {ring_sizes.data(), ring_sizes.size()};
  parts.indices = {indices.data(), indices.size()};
  parts.points = {points.data(), points.size()};
  parts.flags = 1;
  polyhedron_record r{};
  // Counts past a record's long are a limit of the import passed.
  if (!fill_polyhedron(parts, &r)) throw std::bad_alloc();
  send_request(&r, req::plyd);
}

long output_extrusion(dxf_entity* e, double elevation, bool closed) {
  matrix4 saved;
  if (!begin_entity_frame(e, elevation, &saved)) return 0;
  // The profile without repeated points: neither caps nor sides repeat a
  // point, and a closed profile gets no zero-area closing side.
  std::vector<vec3>& profile = profile_buffer;
  distinct_profile(e, closed, profile);
  if (closed && profile.size() < 3) closed = false;
  if (profile.size() >= 2) {
    const long n = long(profile.size()) - 1;
    const double t = e->thickness;
    std::vector<host_point>& pts = extrusion_buffer;
    pts.resize(std::size_t(2 * n + 2));
    const matrix4 m = current_matrix;
    const double scale = scale_setting();
    for (long s = 0; s <= n; ++s) {
      const vec3 bottom = profile[std::size_t(s)];
      const vec3 top{bottom.x, bottom.y, bottom.z + t};
      transform_into(bottom, m, scale, &pts[std::size_t(s)]);
      transform_into(top, m, scale, &pts[std::size_t(2 * n + 1 - s)]);
    }
    std::vector<qlong>& ring_sizes = ring_buffer;
    std::vector<qlong>& indices = index_buffer;
    ring_sizes.clear();
    indices.clear();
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
  const angle_table& t = angles_of(start, step, n);
  const double* cos_a = t.cos.data();
  const double* sin_a = t.sin.data();
  const double radius = e->radius;
  for (long i = 0; i <= n; ++i)
    e->vertices[i] = vec3{centre.x + radius * cos_a[i], centre.y + radius * sin_a[i], centre.z};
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
  const double a = q >= 0 ? -M_PI / 2.0 - 2.0 * q : M_PI / 2.0 - 2.0 * q;
  const double step = 4.0 * q / count;
  const angle_table& t = angles_of(a, step, count);
  const double* cos_a = t.cos.data();
  const double* sin_a = t.sin.data();
  long w = from_index;
  for (int i = 0; i <= count; ++i) {
    vec3 p = chord_frame_point(len / 2.0 + radius * cos_a[i], centre_v + radius * sin_a[i], from, dx, dy);
    // The arc lies at the height of its segment (a 2D polyline's elevation is
    // in every vertex), not in the plane z = 0; its ends are the vertices.
    p.z = from.z + (to.z - from.z) * double(i) / double(count);
    if (i == 0) p = from;
    if (i == count) p = to;
    e->vertices[w++] = p;
  }
  e->last_vertex = w - 1;
}

}  // namespace dxf
