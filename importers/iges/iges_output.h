// Group boundaries and output: rational B-spline surfaces sent as "nurb" as
// soon as they are read; after the Parameter section, groups (402 form 7) of
// copious-data curves (106 form 12) chained end to end into closed polygons
// ("plgn"). Every surface and every group sent gets a shader of its own from
// a rolling colour; the member groups of a group of groups share one.
#pragma once

#include "iges_entries.h"
#include "iges_reader.h"

#include <cstddef>
#include <vector>

namespace iges {

// A rational B-spline surface as its decoder read it.
struct bspline_surface {
  qlong k1 = 0, k2 = 0, m1 = 0, m2 = 0;  // k1, k2: control points - 1 in u and v; m1, m2: degrees
  std::vector<double> u_knots, v_knots;
  std::vector<double> points;  // (x, y, z, w) per control point, the first index fastest
  double u0 = 0, u1 = 0, v0 = 0, v1 = 0;
};

// The scale factor of the import, applied to the points sent (not to the
// weights).
extern double iges_scale;
// The shader sent before each surface and group: the rolling colour in
// triplet 0. It lives as long as the library: a second import goes on with
// the colours after those of the first.
extern zul_shader iges_shader_record;
// The number the host gives the next shader.
extern qlong shader_counter;

bool same_point(const host_point& a, const host_point& b);
void iges_next_shader(int step);
// Chains the curves of a group into its boundary (the entry's points).
void iges_build_boundary(de_record& group);
// Sends the points of the current entry as one polygon (nothing for fewer
// than three), after a new shader when asked; true when it was sent.
bool iges_send_polygon(bool new_shader);
void iges_send_nurbs(bspline_surface& s);
// The output pass after the Terminate section, over `count` entries.
void iges_send_groups(std::size_t count);

}  // namespace iges
