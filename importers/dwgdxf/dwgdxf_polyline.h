// Runs of 2D and lightweight polylines: the vertex sequence cut into stretches
// drawn the same way, thin (a polyline) or wide (the outline of its widths),
// and the bulge-arc, direction and corner helpers that build and draw them.
#pragma once

#include "dwgdxf_math.h"
#include "host_records.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace dwgdxf {

// One point of a run, in the polyline's object coordinates.
struct run_vertex {
  double x = 0, y = 0, z = 0;
  double start_width = 0;  // where the segment leaving this vertex begins
  double end_width = 0;    // where it ends, at the next vertex
};

// A stretch of vertices drawn one way: thin (a polyline) or wide (an outline).
struct polyline_run {
  std::vector<run_vertex> vertices;
  bool wide = false;
};

// A polyline cut into runs, with what all its runs share.
struct polyline_runs {
  std::vector<polyline_run> runs;
  double thickness = 0;
  qlong shader = -1;
  bool closed = false;
};

// A vertex as the file gives it.
struct polyline_vertex_in {
  double x = 0, y = 0;
  double start_width = 0, end_width = 0, bulge = 0;
};

// How the vertices' widths are read.
struct polyline_width_rules {
  bool lightweight = false;     // LWPOLYLINE: splits where a wide run kinks into or out of an arc
  bool per_vertex = true;       // widths given per vertex (always for a 2D POLYLINE); otherwise
                                // every vertex carries the polyline's one width
  bool constant_wide = false;   // LWPOLYLINE with one constant width: the first run is wide
};

// Cuts the vertices into runs; a closed polyline's last bulge arcs back to the
// first vertex. The last run is dropped when it has fewer than 2 vertices.
void build_polyline_runs(const std::vector<polyline_vertex_in>& vertices, bool closed, double elevation,
                         std::int16_t facet_count, const polyline_width_rules& rules, polyline_runs& out);

vec3 bulge_arc_centre(const vec3& p1, const vec3& p2, double bulge);
// The arc's points from p1 (included) towards p2 (not included).
void append_bulge_arc(polyline_run& run, const vec3& centre, const vec3& p1, const vec3& p2, double bulge,
                      double start_width, double end_width, std::int16_t facet_count);
bool arc_keeps_direction(const vec2& d, const vec3& centre, const vec3& p1, double bulge);
bool segment_keeps_direction(const vec2& d, const vec3& p, const vec3& q);
// 1 up to pi/2, 2 up to pi, 3 up to 3 pi/2, else 4.
int arc_quadrants(double sweep);

bool is_first_run(const polyline_runs& runs, const polyline_run& run);
bool is_last_run(const polyline_runs& runs, const polyline_run& run);
bool closing_join_is_wide(const polyline_runs& runs);

// The outline corners at a vertex: where the incoming edge ends and where the
// outgoing edge starts (the same points unless the segments are parallel,
// where a change of width makes a step).
struct corner_pair {
  vec2 in_left, in_right, out_left, out_right;
};
// a + da x (b - a) . db / (da . db), where the lines a + s da and b + t db meet.
inline vec2 intersect_lines(const vec2& a, const vec2& da, const vec2& b, const vec2& db) {
  return vec2_add(a, vec2_scaled(da, vec2_cross(vec2_subtract(b, a), db) / vec2_cross(da, db)));
}
// v divided by its length; a zero vector stays zero.
inline vec2 vec2_unit(vec2 v) {
  if (vec2_length_squared(v) > 0) vec2_normalize(v);
  return v;
}
// Corners at q between p -> q (offset w_in / 2) and q -> r (offset w_out / 2).
// A mitre reaching further than twice the larger width from q is cut back to
// that distance along its own direction.
corner_pair mitre_corners(const vec2& p, const vec2& q, const vec2& r, double w_in, double w_out);
// One segment of an outline: from a to b, its direction b - a and the unit
// normal of that direction (zero for a segment of zero length); zero: the
// squared length of d is 0.
struct outline_edge {
  vec2 d, normal;
  bool zero;
};
inline outline_edge edge_of(const vec2& a, const vec2& b) {
  const vec2 d = vec2_subtract(b, a);
  // The normal's squared length is d's: the same two squares, summed the other way round.
  const double l2 = vec2_length_squared({-d.y, d.x});
  const vec2 n = l2 > 0 ? vec2_scaled({-d.y, d.x}, 1.0 / std::sqrt(l2)) : vec2{-d.y, d.x};
  return {d, n, l2 == 0};
}
// mitre_corners(p, q, r, w_in, w_out) for in = edge_of(p, q) and
// out = edge_of(q, r): the same corners, each normal computed once for the
// two vertices of its segment. Inline: a wide outline takes it at every vertex.
inline __attribute__((always_inline)) corner_pair mitre_corners(const vec2& p, const vec2& q, const outline_edge& in,
                                                                const outline_edge& out, double w_in, double w_out) {
  // A mitre corner never lies further from its vertex than this many widths.
  constexpr double mitre_limit = 2.0;
  vec2 d1 = in.d, d2 = out.d;
  vec2 n1 = in.normal, n2 = out.normal;
  const bool no_in = in.zero, no_out = out.zero;
  if (no_in && no_out) return {q, q, q, q};
  if (no_in) d1 = d2, n1 = n2;
  if (no_out) d2 = d1, n2 = n1;
  const vec2 h = vec2_scaled(n1, w_in / 2), f = vec2_scaled(n2, w_out / 2);
  corner_pair c;
  if (vec2_cross(d1, d2) != 0) {
    vec2 left = intersect_lines(vec2_add(p, h), d1, vec2_add(q, f), d2);
    vec2 right = intersect_lines(vec2_subtract(p, h), d1, vec2_subtract(q, f), d2);
    const double limit = mitre_limit * (w_in < w_out ? w_out : w_in);  // std::max
    auto cut = [&](vec2& corner) {
      const vec2 off = vec2_subtract(corner, q);
      const double l = std::sqrt(vec2_length_squared(off));
      if (!(l <= limit)) corner = vec2_add(q, std::isfinite(l) && l > 0 ? vec2_scaled(off, limit / l) : h);
    };
    cut(left);
    cut(right);
    c.in_left = c.out_left = left;
    c.in_right = c.out_right = right;
  } else {
    c.in_left = vec2_add(q, h);
    c.in_right = vec2_subtract(q, h);
    c.out_left = vec2_add(q, f);
    c.out_right = vec2_subtract(q, f);
  }
  return c;
}

}  // namespace dwgdxf
