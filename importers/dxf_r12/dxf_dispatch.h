// Entity dispatch and block insertion. A block that inserts itself,
// directly or through other blocks, is expanded once: the INSERT that would
// re-enter a block under expansion is skipped. Nesting is bounded, and so is
// the number of entities that insertions may produce in one import.
#pragma once

#include "dxf_math.h"

namespace dxf {

struct dxf_entity;

// Deepest nesting followed: an INSERT at a deeper level is dropped.
constexpr long max_insert_depth = 100;
// Block entities that insertions may output in one import: 64 per byte of
// the file, at least 1,000,000 and at most this. Blocks nested to produce
// more (each inserting the next many times) fail the import: expand_insert
// throws std::length_error.
constexpr long long max_expanded_entities = 20000000;

// Dispatches on entity->type; returns 1 for what it does not output, the
// result of the output otherwise (negative: a missing block).
long output_entity(dxf_entity* entity, double elevation, vec3 extrusion);

// Outputs the block's entities: 0 when the depth limit is reached, the
// INSERT is cyclic or the budget is spent, or the block is missing and named
// "VIEWPORT"; -1 when another block is missing; otherwise the result of the
// last entity's output.
long expand_insert(dxf_entity* insert, double elevation, vec3 extrusion);

// No expansion under way, the entity budget untouched (start and end of the parse).
void reset_expansion();

}  // namespace dxf
