/*
 * Turns a vertex list with bulges and widths into runs of plain points that can be drawn as thin
 * lines or wide outlines. build_polyline_runs walks the vertices once, carrying the previous
 * segment's end width and leaving direction, and starts a new run where either no longer fits.
 * Bulged segments are replaced by chord points from bulge_arc_centre and append_bulge_arc. A point
 * where two runs meet is stored in both, so the drawn pieces touch. The remaining functions answer
 * questions about finished runs and outline corners.
 */
#include "dwgdxf_polyline.h"

#include <algorithm>
#include <cmath>

namespace dwgdxf {

namespace {
constexpr double pi = 3.14159265358979323846;
// Compared with the cross product of two unit vectors, which is the sine of the angle between
// them, so it is independent of segment length.
constexpr double collinear_tolerance = 1e-8;

vec2 xy(const vec3& p) { return {p.x, p.y}; }
vec2 perp(const vec2& v) { return {-v.y, v.x}; }
vec2 unit(const vec2& v) { return vec2_unit(v); }
// A negative length reverses the vector; bulge_arc_centre relies on this to put the centre on the
// other side of the chord.
vec2 scaled_to(const vec2& v, double length) { return vec2_scaled(unit(v), length); }

}  // namespace

int arc_quadrants(double sweep) {
  if (sweep <= pi / 2) return 1;
  if (sweep <= pi) return 2;
  if (sweep <= 3 * pi / 2) return 3;
  return 4;
}

// The bulge is the tangent of a quarter of the sweep, so t is the tangent of half the sweep and
// the centre lies (chord / 2) / t from the chord's midpoint, to the left when positive. From (0,0)
// to (2,0) with bulge 0.4142, a quarter turn, t is 1 and the centre is (1,1).
vec3 bulge_arc_centre(const vec3& p1, const vec3& p2, double bulge) {
  const vec2 c = vec2_subtract(xy(p2), xy(p1));
  const double chord = std::sqrt(vec2_length_squared(c));
  vec2 n = perp(c);
  const double t = std::tan(2 * std::atan(bulge));
  const double length = t != 0 ? (chord / 2) / t : 0;
  n = scaled_to(n, length);
  return {p1.x + c.x / 2 + n.x, p1.y + c.y / 2 + n.y, p1.z};
}

void append_bulge_arc(polyline_run& run, const vec3& centre, const vec3& p1, const vec3&, double bulge,
                      double ws, double we, std::int16_t facet_count) {
  const double theta = 4 * std::atan(std::fabs(bulge));
  // Whole quarters times points per quarter: bulge 1 sweeps pi, so 16 facets give 2 * 4 = 8
  // segments. The largest product, 4 * (32767 / 4) = 32764, still fits 16 bits.
  const int segments = int(std::int16_t(arc_quadrants(theta) * (facet_count / 4)));
  // A facet count below 4 leaves no segments; p1 is still stored, so the arc degrades to its
  // chord.
  if (segments <= 0) {
    run.vertices.push_back({p1.x, p1.y, p1.z, ws, we});
    return;
  }
  double step = theta / segments;
  if (bulge < 0) step = -step;
  const vec2 r = vec2_subtract(xy(p1), xy(centre));
  const double radius = std::sqrt(vec2_length_squared(r));
  const double a0 = vec2_angle(r);
  for (int i = 0; i < segments; ++i) {
    const double a = a0 + i * step;
    run_vertex v;
    // The first point is p1 itself, not its recomputation.
    v.x = i == 0 ? p1.x : centre.x + radius * std::cos(a);
    v.y = i == 0 ? p1.y : centre.y + radius * std::sin(a);
    v.z = p1.z;
    // The width runs linearly over the whole arc: from 0 to 8 in 8 segments, the first piece goes
    // 0 to 1 and the last 7 to 8.
    v.start_width = ws + (we - ws) * i / segments;
    v.end_width = ws + (we - ws) * (i + 1) / segments;
    run.vertices.push_back(v);
  }
}

// d must be a unit vector. The arc's starting tangent is the radius at p1 turned a quarter left,
// or right for a negative bulge.
bool arc_keeps_direction(const vec2& d, const vec3& centre, const vec3& p1, double bulge) {
  const vec2 r = vec2_subtract(xy(p1), xy(centre));
  vec2 t = unit(perp(r));
  if (bulge < 0) t = vec2_negate(t);
  const double c = vec2_cross(d, t);
  return c > -collinear_tolerance && c < collinear_tolerance;
}

bool segment_keeps_direction(const vec2& d, const vec3& p, const vec3& q) {
  const vec2 t = unit(vec2_subtract(xy(q), xy(p)));
  const double c = vec2_cross(d, t);
  return c > -collinear_tolerance && c < collinear_tolerance;
}

// Compares addresses, so run must be a reference to an element of runs.runs; a copy is not
// recognised.
bool is_first_run(const polyline_runs& runs, const polyline_run& run) {
  return !runs.runs.empty() && &runs.runs.front() == &run;
}
bool is_last_run(const polyline_runs& runs, const polyline_run& run) {
  return !runs.runs.empty() && &runs.runs.back() == &run;
}
bool closing_join_is_wide(const polyline_runs& runs) {
  return !runs.runs.empty() && runs.closed && runs.runs.front().wide && runs.runs.back().wide;
}

namespace {

// The run builder: the current run is always the last of the `used` first
// runs of out.runs. Runs left there by an earlier polyline are emptied and
// used again, so that their vertex storage is kept.
struct run_builder {
  polyline_runs& out;
  std::int16_t facets;
  std::size_t used = 0;
  // Needs a started run. The reference must not be kept across start_run, whose emplace_back may
  // move the runs.
  polyline_run& current() { return out.runs[used - 1]; }
  void start_run() {
    if (used < out.runs.size()) {
      out.runs[used].vertices.clear();
      out.runs[used].wide = false;
    } else {
      out.runs.emplace_back();
    }
    ++used;
  }
  void append(const vec3& p, double ws, double we) { current().vertices.push_back({p.x, p.y, p.z, ws, we}); }
  // Ends the current run at p and opens an empty one. The caller must then add p again as the new
  // run's first point.
  void split(const vec3& p, double w, bool wide) {
    append(p, w, w);
    start_run();
    current().wide = wide;
  }
  void arc(const vec3& centre, const vec3& p1, const vec3& p2, const polyline_vertex_in& v) {
    append_bulge_arc(current(), centre, p1, p2, v.bulge, v.start_width, v.end_width, facets);
  }
};

bool no_bulges(const std::vector<polyline_vertex_in>& vertices) {
  for (const polyline_vertex_in& v : vertices)
    if (v.bulge != 0) return false;
  return true;
}

vec3 arc_end_tangent(const vec3& centre, const vec3& p2, double bulge) {
  const vec2 r = vec2_subtract(xy(p2), xy(centre));
  const vec2 d = bulge > 0 ? vec2{-r.y, r.x} : vec2{r.y, -r.x};
  const vec2 u = unit(d);
  return {u.x, u.y, 0};
}

}  // namespace

void build_polyline_runs(const std::vector<polyline_vertex_in>& vertices, bool closed, double elevation,
                         std::int16_t facet_count, const polyline_width_rules& rules, polyline_runs& out) {
  // Only closed and runs are written here; thickness and shader keep whatever the caller put in
  // them.
  out.closed = closed;
  if (vertices.empty()) {
    out.runs.clear();
    return;
  }
  const std::size_t n = vertices.size();
  // Without bulges, and with one width for every vertex, nothing splits: one
  // run of the vertices as they come (what the loop below builds then).
  if (!rules.per_vertex && no_bulges(vertices)) {
    if (n < 2) {
      out.runs.clear();
      return;
    }
    out.runs.resize(1);
    polyline_run& run = out.runs[0];
    run.wide = rules.constant_wide;
    run.vertices.resize(n);
    run_vertex* to = run.vertices.data();
    for (const polyline_vertex_in& v : vertices) *to++ = {v.x, v.y, elevation, v.start_width, v.end_width};
    return;
  }
  run_builder b{out, facet_count};
  b.start_run();
  auto point = [&](std::size_t i) { return vec3{vertices[i].x, vertices[i].y, elevation}; };
  // Where the segment leaving vertex i ends: the next vertex, or the first
  // for the closing segment of a closed polyline; false for an open end.
  auto next_point = [&](std::size_t i, vec3* p) {
    if (i + 1 < n) {
      *p = point(i + 1);
      return true;
    }
    // A lone vertex has no closing segment, so its bulge is ignored and it is stored as a plain
    // point.
    if (closed && n > 1) {
      *p = point(0);
      return true;
    }
    return false;
  };
  auto has_width = [](const polyline_vertex_in& v) { return v.start_width > 0 || v.end_width > 0; };

  // The direction the path leaves its last vertex in. After a straight
  // segment it is computed only where a split needs it: it is the unit
  // vector from seg_from to seg_to.
  vec2 d{1, 0};
  bool d_pending = false;
  vec3 seg_from, seg_to;
  auto direction = [&]() {
    if (d_pending) {
      d = unit(vec2_subtract(xy(seg_to), xy(seg_from)));
      d_pending = false;
    }
    return d;
  };
  auto straight = [&](const vec3& from, const vec3& to) {
    seg_from = from;
    seg_to = to;
    d_pending = true;
  };
  bool after_arc = false;
  // An arc segment: the run takes it, and the direction goes on from its end.
  auto arc_to = [&](const vec3& c, const vec3& from, const vec3& to, const polyline_vertex_in& at) {
    b.arc(c, from, to, at);
    const vec3 t = arc_end_tangent(c, to, at.bulge);
    d = {t.x, t.y};
    // Without this, a straight segment recorded earlier would overwrite the arc's end tangent at
    // the next direction() call.
    d_pending = false;
    after_arc = true;
  };
  double w_carried = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const polyline_vertex_in& v = vertices[i];
    const vec3 p = point(i);
    vec3 p2;
    const bool has_next = next_point(i, &p2);
    if (i == 0) {
      if (rules.constant_wide || (rules.per_vertex && has_width(v))) b.current().wide = true;
      if (v.bulge != 0 && has_next) {
        const vec3 c = bulge_arc_centre(p, p2, v.bulge);
        arc_to(c, p, p2, v);
      } else {
        b.append(p, v.start_width, v.end_width);
        if (has_next) straight(p, p2);
      }
      w_carried = v.end_width;
      continue;
    }
    if (rules.per_vertex) {
      // A width that drops to zero or rises from zero at a vertex ends the run there. After an end
      // width of 2, a start width of 0 closes the wide run at p with width 2.
      if (w_carried > 0 && v.start_width == 0) {
        b.split(p, w_carried, false);
      } else if (!b.current().vertices.empty() && w_carried == 0 && v.start_width > 0) {
        b.split(p, w_carried, false);
      }
      if (has_width(v)) b.current().wide = true;
    }
    if (v.bulge != 0 && has_next) {
      const vec3 c = bulge_arc_centre(p, p2, v.bulge);
      // Lightweight polylines split before an arc only inside a wide run, on a width jump or a
      // kink; others split on any width jump. direction() comes last so that it is computed only
      // when the widths agree.
      const bool split = rules.lightweight
                             ? b.current().wide &&
                                   (w_carried != v.start_width || !arc_keeps_direction(direction(), c, p, v.bulge))
                             : w_carried != v.start_width;
      if (split) b.split(p, w_carried, has_width(v));
      arc_to(c, p, p2, v);
    } else {
      if (rules.lightweight && has_next && b.current().wide && after_arc &&
          !segment_keeps_direction(direction(), p, p2))
        b.split(p, w_carried, has_width(v));
      b.append(p, v.start_width, v.end_width);
      if (has_next) straight(p, p2);
      after_arc = false;
    }
    w_carried = v.end_width;
  }
  // A split at the open end's last vertex leaves a run holding that point alone, which draws
  // nothing.
  if (b.current().vertices.size() < 2) --b.used;
  // Removes runs left over from an earlier, longer polyline.
  out.runs.resize(b.used);
}

// Left is the side of the normal, a quarter turn anticlockwise from travel. For (0,0), (4,0),
// (4,4) and both widths 2, the left corner is (3,1) and the right (5,-1).
corner_pair mitre_corners(const vec2& p, const vec2& q, const vec2& r, double w_in, double w_out) {
  return mitre_corners(p, q, edge_of(p, q), edge_of(q, r), w_in, w_out);
}

}  // namespace dwgdxf
