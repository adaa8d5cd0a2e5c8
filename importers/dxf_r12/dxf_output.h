// Entity output primitives: the entity's frame on the current matrix,
// faceting of circles, arcs and bulges, removal of repeated points,
// "plgn"/"plin" and extruded "plyd" requests, and a context loaded from a
// stored block entity. The contexts, blocks and stored entities come from
// the pools of dxf_pools. Which routine an entity takes is decided in
// dxf_dispatch.
//
// Memory: a growth or allocation that fails throws std::bad_alloc, which the
// import's entry turns into a failed import; no output routine continues on a
// missing array.
#pragma once

#include "dxf_math.h"
#include "dxf_pools.h"

#include "host_records.h"

#include <vector>

namespace dxf {

struct dxf_entity;
struct dxf_block;
struct dxf_block_entity;

// The transform of the enclosing insertion (identity at top level): column
// vectors, translation in elements 3, 7 and 11.
extern matrix4 current_matrix;
// Insertions under way (0 at top level).
extern long insert_depth;
// current_matrix := current_matrix x OCS(extrusion); extrusion normalised in place.
void apply_ocs(vec3* extrusion);

// Called from the start and the end of the parse: the identity matrix, no
// insertion under way; the end also frees every
// pool allocation (release_pools) and empties block_list, so it comes after
// the last use of any context.
void output_begin_parse();
void output_end_parse();

// --- Output primitives ------------------------------------------------------
// Sends the points as "plgn" (closed) or "plin" (open), repeated points
// dropped; with defer_to_extrusion and a thickness the geometry request is
// left to the caller's extrusion (selection and progress still happen).
long output_polygon(dxf_entity* entity, bool closed, double elevation, bool defer_to_extrusion);
// Sends the profile extruded by the thickness as one "plyd".
long output_extrusion(dxf_entity* entity, double elevation, bool closed);
// Sends one "plyd" of faces without holes (flags 1, every face on the
// current shader): ring_sizes[i] points of `indices` per face over `points`.
void send_polyhedron(std::vector<qlong>& ring_sizes, std::vector<qlong>& indices, std::vector<host_point>& points);
long output_line(dxf_entity* entity, double elevation);
long output_circle(dxf_entity* entity, double elevation);
long output_arc(dxf_entity* entity, double elevation);
long output_solid(dxf_entity* entity, double elevation);

// Replaces the entity's points by the facets of its circle or arc (centre
// = point 0), growing the array as needed.
void facet_circle_arc(dxf_entity* entity);
// Replaces the segment from point `from_index` to point `to_index` of
// `entity` by `segments` + 1 arc points written from `from_index` on (the
// array grows as needed; both end points are read before anything is
// written); last_vertex := the index of the arc's last point.
void bulge_to_arc(dxf_entity* entity, long to_index, long from_index, double bulge);
// (from.x + dx u - dy v, from.y + dy u + dx v, 0): a point of a chord frame
// whose unit u axis is (dx, dy).
vec3 chord_frame_point(double u, double v, const vec3& from, double dx, double dy);
// p := current_matrix p, each coordinate times the scale setting.
void transform_vertex(vec3* p);

// Entity frame shared by every geometry request: returns false (nothing to
// send, matrix untouched) on a skipped layer; otherwise saves the matrix into
// *saved, applies elevation and object coordinates and selects the layer and
// shader. end_entity_frame sends progress and restores the matrix.
bool begin_entity_frame(dxf_entity* entity, double elevation, matrix4* saved);
void end_entity_frame(const matrix4& saved);

// --- Stored block entities ------------------------------------------------
// Fills a context from a stored block entity (colour 0); faceted when it
// is a CIRCLE or an ARC.
long load_block_entity(dxf_entity* context, const dxf_block_entity* stored);

}  // namespace dxf
