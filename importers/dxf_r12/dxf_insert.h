// Block insertion (INSERT expansion with its 4 x 4 transform) and the object
// coordinate system of an extrusion direction (arbitrary axis rule).
//
// Blocks are found by name (letter case ignored) through a hash index in
// constant time on average: the reader calls register_block for every block
// once its name is known (blocks at the head of block_list that were not
// registered are indexed at the next look-up); a later definition of a name
// replaces the earlier.
// A block that inserts itself, directly or through other blocks, is expanded
// once: the INSERT that would re-enter a block under expansion is skipped.
// Nesting is bounded, and so is the number of entities that insertions may
// produce in one import.
#pragma once

#include "dxf_math.h"

struct dxf_entity;
struct dxf_block;

// Insertions under way (0 at top level).
extern long insert_depth;
// Deepest nesting followed: an INSERT at a deeper level is dropped.
constexpr long max_insert_depth = 100;
// Block entities that insertions may output in one import: 64 per byte of
// the file, at least 1,000,000 and at most this. Blocks nested to produce
// more (each inserting the next many times) fail the import: expand_insert
// throws std::length_error.
constexpr long long max_expanded_entities = 20000000;

// Outputs the block's entities: 0 when the depth limit is reached, the
// INSERT is cyclic or the budget is spent, or the block is missing and named
// "VIEWPORT"; -1 when another block is missing; otherwise the result of the
// last entity's output.
long expand_insert(dxf_entity* insert, double elevation, vec3 extrusion);

// Indexes `block` by its name; call once its name is set.
void register_block(dxf_block* block);
// Empties the index (also done by output_begin_parse/output_end_parse).
void clear_block_index();
// The latest block named `name` ignoring letter case, or NULL.
dxf_block* find_block(const char* name);
// 1 when the names are equal after upper-casing both, else 0.
int same_name_nocase(const char* a, const char* b);

// current_matrix := current_matrix x T(p) Rz(angle) S(sx, sy, sz) T(-base).
void insert_matrix(const dxf_block* block, const dxf_entity* insert);
// current_matrix := current_matrix x OCS(extrusion); extrusion normalised in place.
void apply_ocs(vec3* extrusion);
// The OCS axes of `normal` (normalised in place).
void arbitrary_axis(vec3* normal, vec3* x_axis, vec3* y_axis);
