// POLYLINE output: open and closed polylines (thin, with thickness, with a
// constant width) as "plin"/"plgn"/"plyd", polygon meshes and polyface meshes
// as one "plyd" over shared points.
#pragma once

#include "dxf_math.h"

namespace dxf {

struct dxf_entity;

// Chooses the kind by the flags: 16 polygon mesh, 64 polyface mesh, else a
// polyline (closed by flag 1 or the close_polylines setting).
long output_polyline(dxf_entity* entity, double elevation);
long output_polyline_profile(dxf_entity* entity, double elevation, bool closed);
// The closed outline of a constant-width polyline.
long output_wide_polyline(dxf_entity* entity, double elevation);
long output_polygon_mesh(dxf_entity* entity, double elevation);
long output_polyface(dxf_entity* entity, double elevation);

// The segment from `from` to `to` moved by width / 2 to its right (z = 0).
void offset_segment_right(double width, const vec3& from, const vec3& to, vec3* start, vec3* end);
// Intersection of the line p1 p2 with the line p3 p4 in x and y (z = 0);
// false when they are parallel.
bool intersect_lines_2d(const vec3& p1, const vec3& p2, const vec3& p3, const vec3& p4, vec3* out);

}  // namespace dxf
