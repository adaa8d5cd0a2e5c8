// Output of polyline runs: thin runs as polylines, polygons or extruded
// walls; wide runs as the outline their widths sweep (quadrilaterals, one
// holed polygon for a closed polyline of one wide run, or boxes).
#include "dwgdxf_converter.h"
#include "dwgdxf_polyline.h"
#include "import_support.h"

#include <cmath>

namespace dwgdxf {

namespace {

vec3 at(const run_vertex& v) { return {v.x, v.y, v.z}; }
vec2 xy(const run_vertex& v) { return {v.x, v.y}; }
// A quarter turn counter-clockwise, so the result points to the left of v: (1, 0) gives (0, 1).
vec2 perp(const vec2& v) { return {-v.y, v.x}; }
// A zero vector is left as it is, because normalising it would divide by zero. Two coincident
// points therefore give a zero offset, and both corners of an open end fall on the vertex itself.
vec2 scaled_to(vec2 v, double length) {
  if (vec2_length_squared(v) > 0) vec2_normalize(v);
  return vec2_scaled(v, length);
}
// An exact comparison without a tolerance: corners that differ by the last bit count as two
// points.
bool same(const vec2& a, const vec2& b) { return a.x == b.x && a.y == b.y; }
// Both corner pairs of an open end are the same, so no step arises there. For v = (0, 0), a next
// point (10, 0) and a width of 2, k is (0, 1), which gives the corners (0, 1) and (0, -1).
corner_pair open_pair(const vec2& v, const vec2& k) {
  const vec2 l = vec2_add(v, k), r = vec2_subtract(v, k);
  return {l, r, l, r};
}

// The corners of every vertex of a wide run, with the joins of a closed polyline.
struct run_outline {
  std::vector<corner_pair> corners;
  // A polyline of a single run can have both joins, since that run is its first and its last.
  bool first_join = false, last_join = false;
  corner_pair closing{};  // the first vertex's corners at the end of the closing segment
};

// The run needs at least two vertices: v[1] is read for the first corner of an open run. Both
// callers return early for shorter runs. Inner vertices get mitred corners; the two ends get them
// just when the closing join is wide, and square ends otherwise.
run_outline outline_of(const polyline_runs& runs, const polyline_run& run) {
  run_outline o;
  const std::vector<run_vertex>& v = run.vertices;
  const std::size_t n = v.size();
  const bool closing_wide = closing_join_is_wide(runs);
  o.first_join = closing_wide && is_first_run(runs, run);
  o.last_join = closing_wide && is_last_run(runs, run);
  const polyline_run& first = runs.runs.front();
  const polyline_run& last = runs.runs.back();
  o.corners.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0 && i + 1 < n) {
      // Widths belong to segments and are stored at the vertex where the segment starts. The width
      // arriving at vertex i is thus the end width of vertex i - 1, and the width leaving it is
      // its own start width.
      o.corners[i] = mitre_corners(xy(v[i - 1]), xy(v[i]), xy(v[i + 1]), v[i - 1].end_width, v[i].start_width);
    } else if (i == 0) {
      if (o.first_join) {
        const run_vertex& l = last.vertices.back();
        // The closing segment starts at the last vertex of the last run, which may be another run
        // than this one, so the arriving point and width come from there.
        o.corners[0] = mitre_corners(xy(l), xy(v[0]), xy(v[1]), l.end_width, v[0].start_width);
      } else {
        o.corners[0] =
            open_pair(xy(v[0]), scaled_to(perp(vec2_subtract(xy(v[1]), xy(v[0]))), v[0].start_width / 2));
      }
    } else if (o.last_join) {
      const run_vertex& f = first.vertices.front();
      o.corners[i] = mitre_corners(xy(v[i - 1]), xy(v[i]), xy(f), v[i - 1].end_width, v[i].start_width);
    } else {
      // Nothing leaves this vertex, so the direction and the width both come from the segment that
      // arrives.
      o.corners[i] = open_pair(xy(v[i]), scaled_to(perp(vec2_subtract(xy(v[i]), xy(v[i - 1]))),
                                                   v[i - 1].end_width / 2));
    }
  }
  if (o.last_join) {
    const run_vertex& f = first.vertices.front();
    // A first run of one vertex has no second point to aim at; f then stands for its own
    // successor.
    const run_vertex& f_next = first.vertices.size() > 1 ? first.vertices[1] : f;
    o.closing = mitre_corners(xy(v[n - 1]), xy(f), xy(f_next), v[n - 1].end_width, f.start_width);
  }
  return o;
}

}  // namespace

// Runs are sent in order, and the first non-zero result ends the loop and is returned. A closed
// wide polyline of one run goes out as a single ring when it has no thickness; with a thickness it
// takes the box path below.
qlong dwg_converter::emit_polyline_runs(const polyline_runs& runs, const matrix4& m) {
  if (runs.closed && runs.runs.size() == 1 && runs.thickness == 0 && runs.runs[0].wide)
    return emit_wide_ring(runs, runs.runs[0], m);
  qlong result = 0;
  for (const polyline_run& run : runs.runs) {
    if (result != 0) break;
    if (run.wide)
      result = runs.thickness == 0 ? emit_wide_run(runs, run, m) : emit_wide_run_solid(runs, run, m);
    else
      result = runs.thickness == 0 ? emit_thin_run(runs, run, m) : emit_thin_run_solid(runs, run, m);
  }
  return result;
}

qlong dwg_converter::emit_thin_run(const polyline_runs& runs, const polyline_run& run, const matrix4& m) {
  // The emitters here share this buffer, so its points last until the next of them fills it.
  std::vector<host_point>& points = points_buffer;
  points.clear();
  for (const run_vertex& v : run.vertices) points.push_back(transform_vertex(at(v), m));
  // A closed polyline of two points is drawn as its one segment.
  if (runs.closed && runs.runs.size() == 1 && points.size() >= 3) return send_polygon(req::plgn, points, runs.shader);
  if (runs.closed && runs.runs.size() == 1) return send_polygon(req::plin, points, runs.shader);
  // With several runs, each is drawn open. The last one adds the first vertex of the polyline,
  // which draws the closing segment.
  if (runs.closed && is_last_run(runs, run))
    points.push_back(transform_vertex(at(runs.runs.front().vertices.front()), m));
  return send_polygon(req::plin, points, runs.shader);
}

qlong dwg_converter::emit_thin_run_solid(const polyline_runs& runs, const polyline_run& run, const matrix4& m) {
  const std::vector<run_vertex>& v = run.vertices;
  if (runs.closed && runs.runs.size() == 1 && v.size() >= 3) {
    std::vector<vec3>& ring = ring_buffer;
    ring.clear();
    for (const run_vertex& p : v) ring.push_back(at(p));
    return extruded_ring(ring, m, runs.thickness, runs.shader);
  }
  // The corners go round the wall: a below, a above, b above, b below. The thickness is added to z
  // before the matrix applies, so the wall rises along the polyline's own z axis, whatever way m
  // turns it.
  auto wall = [&](const run_vertex& a, const run_vertex& b) {
    std::vector<host_point>& quad = points_buffer;
    quad.assign({transform_vertex(at(a), m), transform_vertex({a.x, a.y, a.z + runs.thickness}, m),
                 transform_vertex({b.x, b.y, b.z + runs.thickness}, m), transform_vertex(at(b), m)});
    return send_polygon(req::plgn, quad, runs.shader);
  };
  qlong result = 0;
  // Written as i + 1 < size because size - 1 would wrap round for an empty run.
  for (std::size_t i = 0; i + 1 < v.size() && result == 0; ++i) result = wall(v[i], v[i + 1]);
  // The closing wall; a closed run of two points has its one wall already.
  const bool two_points = runs.runs.size() == 1 && v.size() == 2;
  if (result == 0 && runs.closed && is_last_run(runs, run) && !v.empty() && !two_points)
    result = wall(v.back(), runs.runs.front().vertices.front());
  return result;
}

qlong dwg_converter::emit_wide_run(const polyline_runs& runs, const polyline_run& run, const matrix4& m) {
  const std::vector<run_vertex>& v = run.vertices;
  if (v.size() < 2) return 0;
  const run_outline o = outline_of(runs, run);
  auto quad = [&](const vec2& a, const vec2& b, const vec2& c, const vec2& d, double za, double zb) {
    std::vector<host_point>& q = points_buffer;
    q.assign({transform_vertex({a.x, a.y, za}, m), transform_vertex({b.x, b.y, zb}, m),
              transform_vertex({c.x, c.y, zb}, m), transform_vertex({d.x, d.y, za}, m)});
    return send_polygon(req::plgn, q, runs.shader);
  };
  qlong result = 0;
  for (std::size_t i = 0; i + 1 < v.size() && result == 0; ++i) {
    // A segment runs from the out corners of its start to the in corners of its end. An open
    // segment from (0, 0) to (10, 0) of width 2 gives (0, 1), (10, 1), (10, -1), (0, -1).
    const corner_pair &s = o.corners[i], &t = o.corners[i + 1];
    result = quad(s.out_left, t.in_left, t.in_right, s.out_right, v[i].z, v[i + 1].z);
  }
  if (result == 0 && o.last_join) {
    const corner_pair& t = o.corners.back();
    result = quad(t.out_left, o.closing.in_left, o.closing.in_right, t.out_right, v.back().z,
                  runs.runs.front().vertices.front().z);
  }
  return result;
}

// Finds the mitred corners of every vertex, then writes two contours of opposite direction into
// one buffer: the outer side forwards and the inner side backwards. Fewer than three vertices
// enclose nothing and are drawn as plain segments.
qlong dwg_converter::emit_wide_ring(const polyline_runs& runs, const polyline_run& run, const matrix4& m) {
  const std::vector<run_vertex>& vertices = run.vertices;
  const std::size_t n = vertices.size();
  if (n < 3) return emit_wide_run(runs, run, m);
  // The buffer grows but does not shrink, so entries from n on may be left from a longer polyline.
  if (corner_buffer.size() < n) corner_buffer.resize(n);
  corner_pair* const corners = corner_buffer.data();
  const run_vertex* const v = vertices.data();
  double area = 0;
  // The segment into vertex i, then the one out of it (the next vertex's in).
  outline_edge in = edge_of(xy(v[n - 1]), xy(v[0]));
  const run_vertex* u = v + (n - 1);
  for (std::size_t i = 0; i < n; ++i) {
    const vec2 p = xy(v[i]), next = xy(v[i + 1 < n ? i + 1 : 0]);
    const outline_edge out = edge_of(p, next);
    corners[i] = mitre_corners(xy(*u), p, in, out, u->end_width, v[i].start_width);
    in = out;
    // The sum is twice the signed area, and its sign is all that counts. The square (0, 0), (1,
    // 0), (1, 1), (0, 1) adds 0 + 1 + 1 + 0 = 2, so it runs counter-clockwise. A sum of 0 is
    // treated as clockwise.
    area += vec2_cross(p, next);
    u = v + i;
  }
  // The outer contour first: the right side of a path running
  // counter-clockwise. Each side holds a vertex's in corner, then its out
  // corner where that is another point.
  const bool ccw = area > 0;
  vec2 corner_pair::*const outer_in = ccw ? &corner_pair::in_right : &corner_pair::in_left;
  vec2 corner_pair::*const outer_out = ccw ? &corner_pair::out_right : &corner_pair::out_left;
  vec2 corner_pair::*const inner_in = ccw ? &corner_pair::in_left : &corner_pair::in_right;
  vec2 corner_pair::*const inner_out = ccw ? &corner_pair::out_left : &corner_pair::out_right;
  // The outer contour, then the inner one (backwards) behind it in the same
  // buffer, which holds the at most 4 n points without shrinking.
  std::vector<host_point>& buffer = points_buffer;
  if (buffer.size() < 4 * n) buffer.resize(4 * n);
  host_point* const points = buffer.data();
  host_point* end = points;
  // Every point put is checked: those that closed_outline_length drops
  // repeat the first point of their contour.
  point_mapper map(m, working_scale);
  for (std::size_t i = 0; i < n; ++i) {
    const vec2 p = corners[i].*outer_in, q = corners[i].*outer_out;
    map.put(*end++, p.x, p.y, v[i].z);
    if (!same(p, q)) map.put(*end++, q.x, q.y, v[i].z);
  }
  auto same_point = [](const host_point& p, const host_point& q) { return p.x == q.x && p.y == q.y && p.z == q.z; };
  const std::size_t outer = import_support::closed_outline_length(points, std::size_t(end - points), same_point);
  // The end moves back over the dropped points, so that the inner contour follows the outer one
  // without a gap, as the record's single point array needs.
  end = points + outer;
  // Walking backwards also swaps the order within a vertex: its out corner comes before its in
  // corner.
  for (std::size_t i = n; i-- > 0;) {
    const vec2 p = corners[i].*inner_in, q = corners[i].*inner_out;
    if (!same(p, q)) map.put(*end++, q.x, q.y, v[i].z);
    map.put(*end++, p.x, p.y, v[i].z);
  }
  const std::size_t inner = import_support::closed_outline_length(points + outer, std::size_t(end - points) - outer, same_point);
  const std::size_t total = outer + inner;
  // Nothing is sent for a collapsed outline or a coordinate that is not finite. The 0 returned
  // lets the import go on.
  if (outer < 3 || !map.finite()) return 0;
  // An inner side that has shrunk to fewer than three points leaves no hole, so the outer contour
  // is sent alone.
  if (inner < 3) return send_polygon(req::plgn, points, outer, true, runs.shader);
  qlong sizes[2] = {qlong(outer), qlong(inner)};
  holed_polygon_record r{};
  r.ncontours = 2;
  r.contour_sizes = sizes;
  r.npoints = qlong(total);
  r.points = points;
  r.flags = 0;
  r.shader = runs.shader;
  return send(&r, req::gpgn);
}

// Builds one polyhedron from a box per segment. An open run of two vertices gives 8 points and 6
// faces: four sides and two caps.
qlong dwg_converter::emit_wide_run_solid(const polyline_runs& runs, const polyline_run& run, const matrix4& m) {
  const std::vector<run_vertex>& v = run.vertices;
  const std::size_t n = v.size();
  if (n < 2) return 0;
  const run_outline o = outline_of(runs, run);
  const double t = runs.thickness;
  std::vector<host_point> points;
  // Adds four points and returns the index of the first: left below, left above, right above,
  // right below. The faces rely on this order through the offsets 0 to 3.
  auto add_set = [&](const vec2& l, const vec2& r, double z) {
    const qlong first = qlong(points.size());
    points.push_back(transform_vertex({l.x, l.y, z}, m));
    points.push_back(transform_vertex({l.x, l.y, z + t}, m));
    points.push_back(transform_vertex({r.x, r.y, z + t}, m));
    points.push_back(transform_vertex({r.x, r.y, z}, m));
    return first;
  };
  std::vector<qlong> in(n), out(n);
  std::vector<std::vector<qlong>> faces;
  for (std::size_t i = 0; i < n; ++i) {
    const corner_pair& c = o.corners[i];
    in[i] = add_set(c.in_left, c.in_right, v[i].z);
    const bool step = !same(c.in_left, c.out_left) || !same(c.in_right, c.out_right);
    // Without a step, both neighbouring boxes share one set of points.
    out[i] = step ? add_set(c.out_left, c.out_right, v[i].z) : in[i];
    // Where the corners step, a left and a right face bridge the gap between the two boxes. This
    // needs a segment on both sides of the vertex, so an open end gets none.
    if (step && (i > 0 || o.first_join) && (i + 1 < n || o.last_join)) {
      const qlong a = in[i], b = out[i];
      faces.push_back({a, a + 1, b + 1, b});
      faces.push_back({a + 3, a + 2, b + 2, b + 3});
    }
  }
  // The left, top, right and bottom faces between two sets. The ends stay open and are capped
  // separately.
  auto segment = [&](qlong a, qlong b) {
    faces.push_back({a, b, b + 1, a + 1});
    faces.push_back({a + 1, b + 1, b + 2, a + 2});
    faces.push_back({a + 2, b + 2, b + 3, a + 3});
    faces.push_back({a + 3, b + 3, b, a});
  };
  for (std::size_t i = 0; i + 1 < n; ++i) segment(out[i], in[i + 1]);
  if (!o.first_join) faces.push_back({out[0], out[0] + 1, out[0] + 2, out[0] + 3});
  if (o.last_join) {
    // The first vertex may belong to another run, whose points are not in this array, so its
    // corners are added anew.
    const qlong f = add_set(o.closing.in_left, o.closing.in_right, runs.runs.front().vertices.front().z);
    segment(out[n - 1], f);
  } else {
    faces.push_back({in[n - 1], in[n - 1] + 1, in[n - 1] + 2, in[n - 1] + 3});
  }
  return send_polyhedron(points, faces, runs.shader);
}

}  // namespace dwgdxf
