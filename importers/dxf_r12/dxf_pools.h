// Pools of entity contexts, blocks and stored block entities, with the
// arrays of points and face rows they carry. Memory: a growth or allocation
// that fails, or one past the pools' budget (a base plus a share of the
// file's size), throws std::bad_alloc.
#pragma once

namespace dxf {

struct dxf_entity;
struct dxf_block;
struct dxf_block_entity;

// A zeroed context from the pool (blocks of 50); never NULL (throws when
// memory is short).
dxf_entity* new_entity_context();
// Back to the pool; its arrays must have been freed by free_entity_arrays.
void free_entity_context(dxf_entity* context);
// growth_step := 10; vertices >= 0: room for vertices + 11 points, cleared;
// faces >= 0: faces + 11 cleared rows. Arrays large enough are reused.
void alloc_entity_arrays(dxf_entity* context, long vertices, long faces);
void free_entity_arrays(dxf_entity* context);
// Makes vertex `vertex_index` + 3 and face row `face_index` addressable
// (a negative index means no need); contents kept.
void grow_entity(dxf_entity* context, long vertex_index, long face_index);
// Points of the context in use: last_vertex + 1, never beyond its array.
long points_in_use(const dxf_entity* context);

// A zeroed block from the pool; never NULL (throws when memory is short).
dxf_block* new_block();
// A stored copy of `entity` (points 0 .. last_vertex, face rows
// 0 .. last_face, name only for an INSERT), `next` empty; throws when memory
// is short.
dxf_block_entity* new_block_entity(const dxf_entity* entity);

// Frees every pool allocation (contexts with their arrays, blocks, stored
// entities with their arrays); the end of the parse.
void release_pools();

}  // namespace dxf
