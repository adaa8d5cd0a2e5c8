// The entity converters: lines, circles, arcs, ellipses, traces, solids,
// 3D faces, meshes and the three polyline kinds.
#include "dwgdxf_converter.h"
#include "dwgdxf_polyline.h"

#include <cmath>
#include <cstring>

namespace dwgdxf {

namespace {

constexpr double two_pi = 6.283185307179586476925286766559;

vec3 v3(const double p[3]) { return {p[0], p[1], p[2]}; }
// The shift runs along z of whatever space p is in, so p must be in object coordinates, before the
// matrix, for a thickness along the extrusion direction.
vec3 lifted(const vec3& p, double t) { return {p.x, p.y, p.z + t}; }

// An end below the start means the arc passes angle 0, so one turn is added: from 6.0 to 1.0 gives
// 1.283. Equal angles give 0, not a full turn.
double arc_sweep(double a0, double a1) { return a0 > a1 ? a1 + two_pi - a0 : a1 - a0; }

// Segments of an arc: a whole number of quarter circles' worth.
int arc_segments(double sweep, std::int16_t n) { return int(std::int16_t(arc_quadrants(sweep) * (n / 4))); }

// Frame points of a spline-fit polyline are dropped when the fitted
// vertices are there: the curve, not its control frame, is drawn.
// A polyline vertex whose values are all finite numbers; one that is not
// leaves its polyline out, widths and bulges included (they shape the
// outline without being points of it).
bool finite_vertex(double x, double y, double bulge, double start_width, double end_width) {
  return std::isfinite(x) && std::isfinite(y) && std::isfinite(bulge) && std::isfinite(start_width) &&
         std::isfinite(end_width);
}

// Every value within +-1 (none NaN).
bool within_one(const std::vector<double>& values) {
  // The test is a negated <= because a NaN fails every comparison; asking for > 1 would let it
  // pass.
  for (double v : values)
    if (!(std::fabs(v) <= 1)) return false;
  return true;
}

// One vertex without bit 16 is enough to drop the frame points. When all carry it, or there are no
// vertices, the answer is false, so a polyline made of frame points alone is still drawn.
bool drops_frames(const std::vector<kit_vertex_fields>& vertices) {
  for (const kit_vertex_fields& v : vertices)
    if (!(v.flags & 16)) return true;
  return false;
}

}  // namespace

// Takes the vertices that follow the polyline's header off the shared entity list, the closing
// SEQEND included. It reads into its own h and r, so header and record still describe the polyline
// afterwards. If the list ends early, the vertices read so far are kept.
void dwg_converter::read_vertices(std::vector<kit_vertex_fields>& out) {
  out.clear();
  kit_entity_header h{};
  kit_entity_record r{};
  // Starts as the polyline's own handle, so that the list can be set back even when the very first
  // entity read is not a vertex.
  kit_handle last = header.handle;
  std::size_t dirty = sizeof r;
  while (kit_next_entity_reusing(list, &h, &r, &dirty)) {
    if (h.type == KIT_TYPE_SEQEND) return;
    if (h.type != KIT_TYPE_VERTEX) {
      // No SEQEND: this entity belongs to the walk, put it back.
      kit_read_entity_at(drawing, list, last, &h, &r);
      return;
    }
    out.push_back(r.vertex);
    last = h.handle;
  }
}

// Maps n points of a circle or arc through m into out, which must have room for them, and returns
// whether all came out finite. When the inputs are small enough to prove this beforehand, a
// shorter loop without the check is used. The caller sets unit only if each cosine and sine lies
// within +-1.
bool dwg_converter::map_circle_points(host_point* out, const double* cosines, const double* sines, bool unit,
                                      std::size_t n, const kit_circle_fields& c, const matrix4& m) {
  point_mapper map(m, working_scale);
  auto x = [&](std::size_t i) { return c.centre[0] + c.radius * cosines[i]; };
  auto y = [&](std::size_t i) { return c.centre[1] + c.radius * sines[i]; };
  const double z = c.centre[2];
  // With cosines and sines within +-1, the centre and radius bound every point.
  const double b = point_mapper::bounded_input / 2;
  bool bounded_matrix;
  // The answer for the matrix own_product points to is worked out once and kept in own_bounded,
  // where a negative value means not yet known. The matrix is recognised by its address, so
  // convert_circle and convert_arc pass on a reference; a copy would be tested anew each time. The
  // kept answer holds only while that matrix is unchanged.
  if (&m == own_product) {
    if (own_bounded < 0) own_bounded = map.bounded();
    bounded_matrix = own_bounded != 0;
  } else {
    bounded_matrix = map.bounded();
  }
  // Centre and radius each get half the allowed range, so their sum stays inside it: at most b + b
  // x 1. A NaN fails these comparisons and goes to the checked loop below.
  if (unit && std::fabs(c.centre[0]) <= b && std::fabs(c.centre[1]) <= b && std::fabs(z) <= b &&
      std::fabs(c.radius) <= b && bounded_matrix) {
    if (map.scaled())
      for (std::size_t i = 0; i < n; ++i) map.put_bounded<true>(out[i], x(i), y(i), z);
    else
      for (std::size_t i = 0; i < n; ++i) map.put_bounded<false>(out[i], x(i), y(i), z);
    return true;
  }
  for (std::size_t i = 0; i < n; ++i) map.put(out[i], x(i), y(i), z);
  return map.finite();
}

// Fills one entry per facet, without repeating the first at the end, since the circle is sent as a
// closed polygon. With 24 facets the step is 15 degrees and the last entry stands at 345.
void dwg_converter::new_circle_table() {
  const int n = facet_count;
  const double step = two_pi / n;
  circle_cos.resize(std::size_t(n));
  circle_sin.resize(std::size_t(n));
  for (int i = 0; i < n; ++i) {
    // Multiplied out from i rather than added up, so rounding errors do not gather along the
    // circle.
    circle_cos[std::size_t(i)] = std::cos(i * step);
    circle_sin[std::size_t(i)] = std::sin(i * step);
  }
  circle_table_facets = n;
}

// Builds a prism from a ring given in the space m maps from. Points 0 to n - 1 are the ring and n
// to 2n - 1 the same ring raised by t, which is the numbering the faces rely on.
qlong dwg_converter::extruded_ring(const std::vector<vec3>& ring, const matrix4& m, double t, qlong shader) {
  // Trailing repeats of the first point are left out.
  std::size_t size = ring.size();
  while (size > 1 && ring[size - 1].x == ring[0].x && ring[size - 1].y == ring[0].y && ring[size - 1].z == ring[0].z)
    --size;
  const qlong n = qlong(size);
  // Fewer than three points span no face, and 0 is returned without anything being sent.
  if (n < 3) return 0;
  std::vector<host_point>& points = points_buffer;
  points.clear();
  for (std::size_t i = 0; i < size; ++i) points.push_back(transform_vertex(ring[i], m));
  for (std::size_t i = 0; i < size; ++i) points.push_back(transform_vertex(lifted(ring[i], t), m));
  std::vector<std::vector<qlong>> faces;
  faces.reserve(std::size_t(n + 2));
  // Each side goes up at k and comes down at k + 1. With n = 4 and k = 1 that is 1, 5, 6, 2; the
  // last side, 3, 7, 4, 0, wraps to the start and is added after the loop.
  for (qlong k = 0; k + 1 < n; ++k) faces.push_back({k, n + k, n + k + 1, k + 1});
  faces.push_back({n - 1, 2 * n - 1, n, 0});
  std::vector<qlong> bottom, top;
  for (qlong k = 0; k < n; ++k) bottom.push_back(k), top.push_back(n + k);
  faces.push_back(bottom);
  faces.push_back(top);
  return send_polyhedron(points, faces, shader);
}

// Sends a flat line as an open polyline of two points, and one with thickness as a four-cornered
// face between the line and its raised copy.
qlong dwg_converter::convert_line(const matrix4& m) {
  const vec3 p0 = v3(record.line.start), p1 = v3(record.line.end);
  // A line of zero length draws nothing, with or without thickness.
  if (p0.x == p1.x && p0.y == p1.y && p0.z == p1.z) return 0;
  const qlong s = entity_shader();
  const double t = header.thickness;
  if (t == 0) {
    host_point line[2];
    point_mapper map(m, working_scale);
    map.put(line[0], p0.x, p0.y, p0.z);
    map.put(line[1], p1.x, p1.y, p1.z);
    return send_polygon(req::plin, line, 2, map.finite(), s);
  }
  std::vector<host_point>& points = points_buffer;
  points.clear();
  points.push_back(transform_vertex(p0, m));
  points.push_back(transform_vertex(p1, m));
  host_point top0, top1;
  // This type is raised along the z axis of the coordinates its end points are in, without regard
  // to the extrusion direction.
  if (header.type == KIT_TYPE_3DLINE) {
    top0 = transform_vertex(lifted(p0, t), m);
    top1 = transform_vertex(lifted(p1, t), m);
  } else {
    // Raised along the extrusion direction: through object coordinates.
    const matrix4 o = object_axis();
    matrix4 inverse = o;
    matrix_invert(inverse);
    // Object coordinates come first and m second, so om takes a raised point all the way in one
    // step. If the object z axis lies along world x, a thickness of 2 raises (5, 0, 0) to (7, 0,
    // 0) before m is applied.
    const matrix4 om = matrix_product(o, m);
    top0 = transform_vertex(lifted(transform_point(p0, inverse), t), om);
    top1 = transform_vertex(lifted(transform_point(p1, inverse), t), om);
  }
  // The far end comes before the near one, so the outline runs round the face; the other order
  // would cross itself.
  points.push_back(top1);
  points.push_back(top0);
  return send_polygon(req::plgn, points, s);
}

qlong dwg_converter::convert_circle(const matrix4& m) {
  const kit_circle_fields& c = record.circle;  // the record stays as read while the entity is converted
  const qlong s = entity_shader();
  // Kept by object_matrix, unchanged until the next entity.
  const matrix4& om = object_matrix(m);
  make_circle_table();
  const std::size_t n = std::size_t(facet_count);
  const double* const cosines = circle_cos.data();
  const double* const sines = circle_sin.data();
  // The ring stays in object coordinates here, because extruded_ring must raise it before the
  // matrix is applied.
  if (header.thickness != 0) {
    ring_buffer.clear();
    for (std::size_t i = 0; i < n; ++i)
      ring_buffer.push_back({c.centre[0] + c.radius * cosines[i], c.centre[1] + c.radius * sines[i], c.centre[2]});
    return extruded_ring(ring_buffer, om, header.thickness, s);
  }
  // A buffer of its own: its size stays that of the last circle.
  std::vector<host_point>& points = circle_buffer;
  points.resize(n);
  // The flag can be true without a test, as the table holds plain cosines and sines.
  const bool finite = map_circle_points(points.data(), cosines, sines, true, n, c, om);
  return send_polygon(req::plgn, points.data(), n, finite, s);
}

// Steps along the arc in equal angles. A flat arc becomes one open polyline, one with thickness a
// strip of separate four-cornered faces. The angle table is kept from arc to arc and rebuilt only
// when the segment count, start angle or step differs.
qlong dwg_converter::convert_arc(const matrix4& m) {
  const kit_circle_fields& c = record.circle;  // the record stays as read while the entity is converted
  const qlong s = entity_shader();
  // Kept by object_matrix, unchanged until the next entity.
  const matrix4& om = object_matrix(m);
  const double sweep = arc_sweep(c.start_angle, c.end_angle);
  const int segments = arc_segments(sweep, facet_count);
  // The count is facet_count / 4, rounded down, times the value of arc_quadrants: 24 facets and a
  // value of 3 give 18 segments. It is narrowed to 16 bits and can come out zero or negative, so
  // this must be tested before the division below.
  if (segments <= 0) return 0;
  const double step = sweep / segments;
  // Compared bit for bit, like the angles they give.
  if (segments != arc_segments_kept || std::memcmp(&arc_start, &c.start_angle, sizeof arc_start) != 0 ||
      std::memcmp(&arc_step, &step, sizeof step) != 0) {
    // One more entry than segments, as both ends of the arc are points: 6 segments need 7.
    arc_cos.resize(std::size_t(segments) + 1);
    arc_sin.resize(std::size_t(segments) + 1);
    for (int j = 0; j <= segments; ++j) {
      const double a = c.start_angle + j * step;
      arc_cos[std::size_t(j)] = std::cos(a);
      arc_sin[std::size_t(j)] = std::sin(a);
    }
    // Angles that are not finite give NaN here, which clears the flag and sends the arc through
    // the checked loop of map_circle_points.
    arc_table_unit = within_one(arc_cos) && within_one(arc_sin);
    arc_start = c.start_angle;
    arc_step = step;
    arc_segments_kept = segments;
  }
  auto at = [&](int j) {
    return vec3{c.centre[0] + c.radius * arc_cos[std::size_t(j)], c.centre[1] + c.radius * arc_sin[std::size_t(j)],
                c.centre[2]};
  };
  const double t = header.thickness;
  if (t == 0) {
    std::vector<host_point>& line = arc_buffer;  // its size stays that of the last arc
    const std::size_t count = std::size_t(segments) + 1;
    line.resize(count);
    const bool finite = map_circle_points(line.data(), arc_cos.data(), arc_sin.data(), arc_table_unit, count, c, om);
    return send_polygon(req::plin, line.data(), count, finite, s);
  }
  std::vector<host_point>& points = points_buffer;
  // Neighbouring faces share the edge at j + 1, which is computed alike both times, so no gap
  // opens between them.
  for (int j = 0; j < segments; ++j) {
    const vec3 a = at(j), b = at(j + 1);
    points.assign({transform_vertex(a, om), transform_vertex(lifted(a, t), om), transform_vertex(lifted(b, t), om),
                   transform_vertex(b, om)});
    // The first result other than 0 ends the arc and is handed to the caller.
    const qlong r = send_polygon(req::plgn, points, s);
    if (r != 0) return r;
  }
  return 0;
}

// Points are centre + major x cos u + minor x sin u, already in world coordinates, so m is applied
// directly and not the object matrix.
qlong dwg_converter::convert_ellipse(const matrix4& m) {
  const kit_ellipse_fields e = record.ellipse;
  const qlong s = entity_shader();
  // Centre and major axis are world coordinates; the minor axis lies in the
  // plane of the extrusion direction, a quarter turn from the major axis.
  vec3 n{header.extrusion[0], header.extrusion[1], header.extrusion[2]};
  if (vec3_length_squared(n) == 0) n = {0, 0, 1};
  // The direction must have length 1, or its length would scale the minor axis made from it below.
  vec3_normalize(n);
  const vec3 c = v3(e.centre), a = v3(e.major_axis);
  // For n = (0, 0, 1), a major axis of (4, 0, 0) and a ratio of 0.5, the cross product is (0, 4,
  // 0) and the minor axis (0, 2, 0).
  vec3 b = vec3_cross(n, a);
  vec3_scale(b, e.ratio);
  auto at = [&](double u) {
    const double cu = std::cos(u), su = std::sin(u);
    return vec3{c.x + a.x * cu + b.x * su, c.y + a.y * cu + b.y * su, c.z + a.z * cu + b.z * su};
  };
  const double u0 = e.start_param, u1 = e.end_param;
  std::vector<host_point>& points = points_buffer;
  points.clear();
  // Only a range from about 0 to about one turn counts as a whole ellipse and is sent closed,
  // without a repeated end point. Other ranges are sent as an open polyline.
  if (u0 > -0.0005 && u0 < 0.0005 && u1 > two_pi - 0.0005 && u1 < two_pi + 0.0005) {
    // The circle table's angles, i x 2 pi / facet_count.
    make_circle_table();
    for (std::size_t i = 0; i < std::size_t(facet_count); ++i) {
      const double cu = circle_cos[i], su = circle_sin[i];
      points.push_back(
          transform_vertex({c.x + a.x * cu + b.x * su, c.y + a.y * cu + b.y * su, c.z + a.z * cu + b.z * su}, m));
    }
    return send_polygon(req::plgn, points, s);
  }
  const double sweep = arc_sweep(u0, u1);
  const int segments = arc_segments(sweep, facet_count);
  if (segments <= 0) return 0;
  points.reserve(std::size_t(segments + 1));
  for (int j = 0; j <= segments; ++j) points.push_back(transform_vertex(at(u0 + j * (sweep / segments)), m));
  return send_polygon(req::plin, points, s);
}

namespace {
// Faces of a box over 8 points (bottom 0..3, top 4..7).
std::vector<std::vector<qlong>> box_faces() {
  // Sides come first, then bottom and top. The four bottom points must go round the outline, with
  // each top point 4 above its bottom one.
  return {{0, 4, 5, 1}, {1, 5, 6, 2}, {2, 6, 7, 3}, {3, 7, 4, 0}, {0, 1, 2, 3}, {4, 5, 6, 7}};
}
}  // namespace

qlong dwg_converter::convert_trace(const matrix4& m) {
  const kit_corner_fields q = record.corners;
  const qlong s = entity_shader();
  // Corners in object coordinates, in outline order.
  const matrix4 om = object_matrix(m);
  // The third and fourth corners are stored crosswise and change places here. Stored as (0, 0),
  // (1, 0), (0, 1), (1, 1), they would draw a bow tie; in the order 0, 1, 3, 2 they go round the
  // square.
  const vec3 c[4] = {v3(q.corner[0]), v3(q.corner[1]), v3(q.corner[3]), v3(q.corner[2])};
  const double t = header.thickness;
  std::vector<host_point>& points = points_buffer;
  points.clear();
  for (const vec3& p : c) points.push_back(transform_vertex(p, om));
  if (t == 0) return send_polygon(req::plgn, points, s);
  for (const vec3& p : c) points.push_back(transform_vertex(lifted(p, t), om));
  return send_polyhedron(points, box_faces(), s);
}

qlong dwg_converter::convert_solid(const matrix4& m) {
  const kit_corner_fields q = record.corners;
  const qlong s = entity_shader();
  const matrix4 om = object_matrix(m);
  // Compared in object coordinates, before m can scale the distance. If the last two corners
  // coincide within the tolerance, only one is kept, and the solid has three corners.
  const bool triangle = vec3_near(v3(q.corner[3]), v3(q.corner[2]), 0.0005);
  std::vector<vec3>& c = ring_buffer;
  c.assign({v3(q.corner[0]), v3(q.corner[1]), v3(q.corner[3])});
  if (!triangle) c.push_back(v3(q.corner[2]));
  std::vector<host_point>& points = points_buffer;
  points.clear();
  for (const vec3& p : c) points.push_back(transform_vertex(p, om));
  const double t = header.thickness;
  if (t == 0) return send_polygon(req::plgn, points, s);
  // Raised along the extrusion direction, whichever way the corners turn.
  for (const vec3& p : c) points.push_back(transform_vertex(lifted(p, t), om));
  if (!triangle) return send_polyhedron(points, box_faces(), s);
  // Three corners give points 0 to 2 below and 3 to 5 above: three sides, then the two ends.
  return send_polyhedron(points, {{0, 3, 4, 1}, {1, 4, 5, 2}, {2, 5, 3, 0}, {0, 1, 2}, {3, 4, 5}}, s);
}

qlong dwg_converter::convert_3dface(const matrix4& m) {
  const kit_corner_fields q = record.corners;
  const qlong s = entity_shader();
  std::vector<host_point>& points = points_buffer;
  points.clear();
  // These corners are world coordinates and already in outline order, so neither the object matrix
  // nor a swap is needed. A point is compared only with the one kept just before it, after
  // mapping.
  for (int i = 0; i < 4; ++i) {
    const host_point p = transform_vertex(v3(q.corner[i]), m);
    // A triangle repeats its third corner as the fourth: each point once.
    if (!points.empty() && p.x == points.back().x && p.y == points.back().y && p.z == points.back().z) continue;
    points.push_back(p);
  }
  return send_polygon(req::plgn, points, s);
}

qlong dwg_converter::convert_polygon_mesh(const matrix4& m) {
  const kit_polyline_fields pl = record.polyline;
  const qlong s = entity_shader();
  std::vector<kit_vertex_fields>& vertices = vertex_buffer;
  // Done before any return, so that the walk goes on behind the vertices even when the mesh itself
  // is not drawn.
  read_vertices(vertices);
  std::vector<host_point>& points = points_buffer;
  points.clear();
  for (const kit_vertex_fields& v : vertices)
    if (v.flags & 64) points.push_back(transform_vertex(v3(v.point), m));
  const qlong cols = pl.n_count;
  if (pl.m_count <= 0 || cols <= 0) return 0;
  // Only the rows whose vertices were all read are meshed.
  qlong rows = pl.m_count;
  // With 5 rows of 4 declared and 14 points read, 14 / 4 leaves 3 whole rows. This also keeps
  // every index below within the points.
  if (qlong(points.size()) / cols < rows) rows = qlong(points.size()) / cols;
  // Joining the last row to the first makes sense only if the true last row was read.
  const bool closed_m = (pl.flags & 1) && rows == pl.m_count, closed_n = (pl.flags & 32) != 0;
  if (rows < 2 || cols < 2) return 0;
  // Cuts off the points of an unfinished row, in the example 14 down to 12; the list can't grow
  // here.
  points.resize(std::size_t(rows * cols));
  std::vector<std::vector<qlong>> faces;
  for (qlong j = 0; j + 1 < rows; ++j) {
    const qlong a = j * cols, b = (j + 1) * cols;
    // Point k of row j has index j x cols + k. With 4 columns, j = 1 and k = 2 the face is 6, 7,
    // 11, 10.
    for (qlong k = 0; k + 1 < cols; ++k) faces.push_back({a + k, a + k + 1, b + k + 1, b + k});
    if (closed_n) faces.push_back({a + cols - 1, a, b, b + cols - 1});
  }
  if (closed_m) {
    const qlong c = (rows - 1) * cols;
    for (qlong k = 0; k + 1 < cols; ++k) faces.push_back({c + k, c + k + 1, k + 1, k});
    if (closed_n) faces.push_back({c + cols - 1, c, 0, cols - 1});
  }
  return send_polyhedron(points, faces, s);
}

// The vertices are of two kinds, points and faces naming points by number. All points are gathered
// first, so a face may refer to any of them wherever it stands in the sequence.
qlong dwg_converter::convert_polyface_mesh(const matrix4& m) {
  std::vector<kit_vertex_fields>& entities = vertex_buffer;
  read_vertices(entities);
  if (entities.size() < 2) return 0;
  const qlong s = entity_shader();
  std::vector<host_point>& points = points_buffer;
  points.clear();
  std::vector<std::vector<qlong>> faces;
  for (const kit_vertex_fields& v : entities)
    if (v.flags & 64) points.push_back(transform_vertex(v3(v.point), m));
  const qlong npoints = qlong(points.size());
  for (const kit_vertex_fields& v : entities) {
    if (!(v.flags & 128) || (v.flags & 64)) continue;
    std::vector<qlong> ring;
    bool valid = true;
    const int count = v.index_count < 0 ? 0 : v.index_count > 4 ? 4 : v.index_count;
    for (int i = 0; i < count; ++i) {
      // The sign is dropped and numbering starts at 1, so -5 means point 4 of the list. A 0 is an
      // unused place: 1, 2, -3, 0 gives the triangle 0, 1, 2.
      const int index = v.indices[i] < 0 ? -v.indices[i] : v.indices[i];
      if (index == 0) continue;
      // An index that names no vertex drops its face.
      if (index > npoints) valid = false;
      ring.push_back(index - 1);
    }
    if (valid && ring.size() >= 3) faces.push_back(ring);
  }
  return send_polyhedron(points, faces, s);
}

qlong dwg_converter::convert_3d_polyline(const matrix4& m) {
  const bool closed = (record.polyline.flags & 1) != 0;
  std::vector<kit_vertex_fields>& vertices = vertex_buffer;
  read_vertices(vertices);
  const bool no_frames = drops_frames(vertices);
  std::vector<host_point>& points = points_buffer;
  points.clear();
  for (const kit_vertex_fields& v : vertices) {
    // Only vertices marked with bit 32 count, and none that also carries a mesh bit, 64 or 128.
    if (!(v.flags & 32) || (v.flags & (64 | 128))) continue;
    if (no_frames && (v.flags & 16)) continue;
    points.push_back(transform_vertex(v3(v.point), m));
  }
  if (points.size() < 2) return 0;
  const qlong s = entity_shader();
  // Two points enclose nothing, so a closed polyline of two is sent as an open one.
  return send_polygon(closed && points.size() >= 3 ? req::plgn : req::plin, points, s);
}

qlong dwg_converter::convert_2d_polyline(const matrix4& m) {
  const kit_polyline_fields pl = record.polyline;
  std::vector<kit_vertex_fields>& vertices = vertex_buffer;
  read_vertices(vertices);
  const bool no_frames = drops_frames(vertices);
  std::vector<polyline_vertex_in>& in = vertex_in_buffer;
  in.clear();
  for (const kit_vertex_fields& v : vertices) {
    // Tested before the values are checked, so a frame point that isn't drawn cannot cause the
    // whole polyline to be left out.
    if (no_frames && (v.flags & 16)) continue;
    if (!finite_vertex(v.point[0], v.point[1], v.bulge, v.start_width, v.end_width)) return 0;
    polyline_vertex_in p;
    p.x = v.point[0];
    p.y = v.point[1];
    p.bulge = v.bulge;
    p.start_width = v.start_width;  // the kit gives the polyline's default where the vertex has none
    p.end_width = v.end_width;
    in.push_back(p);
  }
  if (in.empty()) return 0;
  polyline_runs& runs = runs_buffer;
  runs.thickness = header.thickness;
  runs.shader = entity_shader();
  // The vertices stay in object coordinates while the runs are built; the object matrix is applied
  // when they are emitted.
  build_polyline_runs(in, (pl.flags & 1) != 0, pl.elevation, facet_count, polyline_width_rules{}, runs);
  return emit_polyline_runs(runs, object_matrix(m));
}

// The vertices come from a data reader instead of the entity list. Once it is open, each way out
// has to close it.
qlong dwg_converter::convert_lwpolyline(const matrix4& m) {
  const kit_lwpolyline_fields lw = record.lwpolyline;
  kit_data_reader* reader = kit_open_data_reader(lw.data);
  if (!reader) return 0;
  // These flags also fix the layout of the data: a point, then a bulge if present, then two widths
  // if present, so 5 numbers per vertex with both. Reading must follow that order.
  const bool bulges = (lw.flags & 16) != 0, widths = (lw.flags & 32) != 0;
  const bool constant = (lw.flags & 4) != 0 && lw.constant_width > 0;
  std::vector<polyline_vertex_in>& in = vertex_in_buffer;
  in.clear();
  // Without bulges and widths the points alone are read (the loop below
  // with its bulges and widths 0).
  const double width = constant ? lw.constant_width : 0;
  // The flags let just one of the two loops run. If the data ends early, the vertices read so far
  // are used.
  for (std::int32_t i = 0; !bulges && !widths && i < lw.vertex_count; ++i) {
    double xy[2];
    if (!kit_read_point2(reader, xy)) break;
    if (!std::isfinite(xy[0]) || !std::isfinite(xy[1])) {
      kit_close_data_reader(reader);
      return 0;
    }
    in.push_back({xy[0], xy[1], width, width, 0});
  }
  for (std::int32_t i = 0; (bulges || widths) && i < lw.vertex_count; ++i) {
    double xy[2], w[2] = {0, 0}, bulge = 0;
    // A vertex counts only when all its parts were read; one cut short is not added.
    if (!kit_read_point2(reader, xy)) break;
    if (bulges && !kit_read_double(reader, &bulge)) break;
    if (widths && !kit_read_point2(reader, w)) break;
    if (!finite_vertex(xy[0], xy[1], bulge, w[0], w[1])) {
      kit_close_data_reader(reader);
      return 0;
    }
    polyline_vertex_in p;
    p.x = xy[0];
    p.y = xy[1];
    p.bulge = bulge;
    // Widths stored per vertex take precedence over the constant width.
    p.start_width = widths ? w[0] : width;
    p.end_width = widths ? w[1] : width;
    in.push_back(p);
  }
  kit_close_data_reader(reader);
  // The constant width must be finite even when its flag is not set.
  if (in.empty() || !std::isfinite(lw.constant_width)) return 0;
  polyline_runs& runs = runs_buffer;
  runs.thickness = header.thickness;
  runs.shader = entity_shader();
  polyline_width_rules rules;
  rules.lightweight = true;
  rules.per_vertex = widths;
  rules.constant_wide = constant && !widths;
  // Closed is bit 512 for this entity, where the other polylines use bit 1.
  build_polyline_runs(in, (lw.flags & 512) != 0, lw.elevation, facet_count, rules, runs);
  return emit_polyline_runs(runs, object_matrix(m));
}

}  // namespace dwgdxf
